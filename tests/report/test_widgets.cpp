/*
 * Checks the report widgets against a small prepared list: PreviewPage renders a page into an
 * image whose pixels are sampled, and printReport prints a two-page list to a PDF file whose text
 * is pulled out with pdftotext. The text checks go through QUOR_SKIP_UNLESS_REQUIRED when
 * pdftotext is not found.
 */
#include "reporttestutil.h"
#include <quor/report/widgets/previewpage.h>
#include <quor/report/widgets/reportprinter.h>

#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

namespace {

// Builds a one-column data set DS holding 1 to rows and prepares it with one master band 100 high,
// so each row prints "Row N" in white (16777215) on a black (0) fill.
Report preparedList(int rows)
{
    Report report;
    DataSet ds(u"DS"_s, {u"N"_s});
    for (int i = 1; i <= rows; ++i)
        ds.addRow(QStringList {QString::number(i)});
    report.setDataSet(ds);
    prepare(report,
        page(u"<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"100\" Width=\"718\" DataSetName=\"DS\">"
             u"<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"40\" Font.Height=\"-30\" "
             u"ParentFont=\"False\" Fill.BackColor=\"0\" Font.Color=\"16777215\" Text=\"Row [DS.&#34;N&#34;]\"/>"
             u"</TfrxMasterData>"_s));
    return report;
}

} // namespace

TEST(PreviewPage, PaintsThePageScaledIntoTheWidget)
{
    const Report report = preparedList(1);
    ASSERT_EQ(report.pageCount(), 1);
    PreviewPage view;
    view.setPage(report.prepared().pages[0]);
    view.setZoom(0.5);
    // At 3.78 px per mm, as the comment below uses, a 210 x 297 mm page is about 794 x 1123 px; at
    // zoom 0.5 that rounds to 397 x 561.
    EXPECT_EQ(view.sizeHint(), QSize(397, 561));
    view.resize(view.sizeHint());
    QImage shot(view.size(), QImage::Format_RGB32);
    view.render(&shot);
    // The black filled memo starts at the 10 mm margin: 18.9 px at 50 %.
    EXPECT_EQ(shot.pixelColor(30, 25), QColor(Qt::black));
    // This point lies well below the single 100-high band, so only the white page shows there.
    EXPECT_EQ(shot.pixelColor(300, 400), QColor(Qt::white));
}

TEST(ReportPrinter, PrintsCopiesToAFilePrinter)
{
    const Report report = preparedList(12); // two pages
    ASSERT_EQ(report.pageCount(), 2);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(u"printed.pdf"_s));
    QString error;
    // Two copies are asked for, so every row should appear twice in the PDF text.
    ASSERT_TRUE(printReport(report.prepared(), &printer, 2, &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    const QString text = pdfText(printer.outputFileName());
    // The newline keeps Row 10, Row 11 and Row 12 from matching the Row 1 count.
    EXPECT_EQ(text.count(u"Row 1\n"_s), 2) << text.toStdString();
    EXPECT_EQ(text.count(u"Row 12"_s), 2) << text.toStdString();
}
