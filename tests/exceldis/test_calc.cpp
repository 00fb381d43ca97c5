/*
 * Saves a workbook of numbers, formulas and quoted text, converts it to CSV with a headless
 * LibreOffice, and checks that each formula's computed value appears in the CSV.
 */
#include <quor/exceldis/workbook.h>

#include <testservers.h>

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Formula cells are written without a stored result, so LibreOffice Calc shows the values it
// computes when it opens the workbook.
TEST(Calc, ShowsComputedFormulaValues)
{
    QTemporaryDir dir;
    Workbook book;
    book.setNumber(1, 1, 2, nullptr);
    book.setNumber(2, 1, 3.5, nullptr);
    book.setFormula(3, 1, u"=SUM(A1:A2)*2"_s, nullptr);
    // Quoted text keeps its leading zeros, and the formula in row 5 joins that text with "x",
    // giving 00123x.
    book.setQuotedText(4, 1, u"00123"_s, nullptr);
    book.setFormula(5, 1, u"=A4&\"x\""_s, nullptr);
    const QString path = dir.filePath(u"calc.xlsx"_s);
    QString error;
    ASSERT_TRUE(book.save(path, &error)) << error.toStdString();

    QProcess soffice;
    soffice.start(u"soffice"_s,
        {u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s), u"--headless"_s, u"--convert-to"_s, u"csv"_s,
            u"--outdir"_s, dir.path(), path});
    // The waits are in milliseconds; a missing soffice fails here with a hint rather than later at
    // the CSV check.
    ASSERT_TRUE(soffice.waitForStarted(10000)) << "soffice (libreoffice-calc-nogui) is needed";
    ASSERT_TRUE(soffice.waitForFinished(90000));
    // Row 3 is (2 + 3.5) * 2 = 11, so a wrong or missing calculation shows up in that line.
    EXPECT_EQ(readFile(dir.filePath(u"calc.csv"_s)), QByteArray("2\n3.5\n11\n00123\n00123x\n"));
}
