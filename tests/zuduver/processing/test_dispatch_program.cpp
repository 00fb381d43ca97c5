// The headless road end to end: the real program on an installation of its own, job documents in
// its XML folder, the PDFs it writes read back with pdftotext.
#include "testservers.h"
#include "testtools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray document(const QString &form, const QString &file, const QString &action, const QString &data)
{
    return (
        u"<HEADER><RECORD><FORM>%1</FORM><FORM_PROPERTIES version=\"1.0\" filename=\"%2\" format=\"FR3\" "
        u"copies=\"1\"/><FORM_ACTION>%3</FORM_ACTION><DATA>%4</DATA></RECORD></HEADER>"_s.arg(form, file, action, data))
        .toUtf8();
}

} // namespace

class DispatchProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORDESKTOP_BIN), install.filePath(u"quordesktop"_s)));
        ASSERT_EQ(QProcess::execute(QStringLiteral(QUORMKDB_BIN),
                      {install.filePath(u"quordesktop.mdb"_s), u"--report"_s, u"invoice:1.0:FR3:Invoice"_s,
                          u"--report"_s, u"manifest:1.0:FR3:Manifest"_s, u"--report"_s, u"ghost:1.0:FR3:Ghost"_s}),
            0);
        QDir().mkpath(install.filePath(u"templates"_s));
        QDir().mkpath(install.filePath(u"XMLs"_s));
        for (const QString &name : {u"invoice.fr3"_s, u"manifest.fr3"_s})
            ASSERT_TRUE(QFile::copy(
                QStringLiteral(QUOR_EXAMPLES) + u"/templates/"_s + name, install.filePath(u"templates/"_s + name)));
        saved = home.filePath(u"Documents/QuorUserSave"_s);
    }
    void put(const QString &name, const QByteArray &xml)
    {
        ASSERT_TRUE(writeFile(install.filePath(u"XMLs/"_s + name), xml));
    }
    // Runs the program to its end; returns its standard error.
    QString run(const QStringList &args = {})
    {
        QProcess p;
        p.setProcessEnvironment(programEnvironment(home.path()));
        p.setWorkingDirectory(install.path());
        p.start(install.filePath(u"quordesktop"_s), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return u"<did not end>"_s;
        }
        return QString::fromLocal8Bit(p.readAllStandardError());
    }
    QStringList savedPdfs() const { return QDir(saved).entryList({u"*.pdf"_s}, QDir::Files, QDir::Name); }
    // The roster's rows after the run, read from the database file.
    QStringList rosterRows()
    {
        QStringList result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"readback"_s);
            db.setDatabaseName(install.filePath(u"quordesktop.mdb"_s));
            if (db.open())
                result = tableRows(db, u"SELECT FILENAME, PRINT, SAVE, WANTEMAIL FROM roster ORDER BY rowid"_s);
            else
                result = {u"<cannot open> "_s + db.lastError().text()};
        }
        QSqlDatabase::removeDatabase(u"readback"_s);
        return result;
    }

    QTemporaryDir install;
    QTemporaryDir home;
    QString saved;
};

TEST_F(DispatchProgramTest, SavesEveryJobAndGoesOnPastAMissingTemplate)
{
    put(u"a.xml"_s, document(u"invoice"_s, u"INV7"_s, u"SAVE"_s, u"<INVOICE_NO>7007</INVOICE_NO>"_s));
    put(u"b.xml"_s, document(u"ghost"_s, u"G1"_s, u"SAVE"_s, u"<X>1</X>"_s));
    put(u"c.xml"_s, document(u"manifest"_s, u"MAN8"_s, u"SAVE"_s, u"<VESSEL>MV Unit Test</VESSEL>"_s));

    const QString err = run();
    EXPECT_FALSE(err.contains(u"unprocessed"_s)) << err.toStdString();
    EXPECT_EQ(savedPdfs(), QStringList({u"ghost_G1.pdf"_s, u"invoice_INV7.pdf"_s, u"manifest_MAN8.pdf"_s}))
        << err.toStdString();
    EXPECT_TRUE(pdfText(saved + u"/invoice_INV7.pdf"_s).contains(u"7007"_s));
    EXPECT_TRUE(pdfText(saved + u"/manifest_MAN8.pdf"_s).contains(u"MV Unit Test"_s));
    // The missing template renders an empty report.
    EXPECT_TRUE(pdfText(saved + u"/ghost_G1.pdf"_s).trimmed().isEmpty());
}

TEST_F(DispatchProgramTest, WithoutADisplayTheRosterIsNotShownAndTheRunEnds)
{
    put(u"a.xml"_s, document(u"invoice"_s, u"INV1"_s, u"PRINT"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s));
    put(u"b.xml"_s, document(u"invoice"_s, u"INV2"_s, u"SAVE"_s, u"<INVOICE_NO>2</INVOICE_NO>"_s));

    const QString err = run({u"/brw"_s});
    EXPECT_TRUE(err.contains(u"2 job(s) of this batch left unprocessed: the roster window, where they are chosen, "
                             u"cannot be shown without a display"_s))
        << err.toStdString();
    EXPECT_TRUE(savedPdfs().isEmpty());
    // The jobs wait in the roster table with the marks their documents asked for.
    EXPECT_EQ(rosterRows(), QStringList({u"INV1|1|0|0"_s, u"INV2|0|1|0"_s}));
}

TEST_F(DispatchProgramTest, APreviewIsSkippedWithoutADisplayAndTheRestIsDone)
{
    // One view job and one print job go straight through; with no printer the print question's
    // default answer saves the report instead.
    put(u"a.xml"_s, document(u"invoice"_s, u"INV1"_s, u"VIEW"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s));
    put(u"b.xml"_s, document(u"invoice"_s, u"INV2"_s, u"PRINT"_s, u"<INVOICE_NO>4242</INVOICE_NO>"_s));

    const QString err = run();
    EXPECT_TRUE(err.contains(u"1 job(s) of this batch left unprocessed: a preview cannot be shown without a display"_s))
        << err.toStdString();
    EXPECT_EQ(savedPdfs(), QStringList {u"invoice_INV2.pdf"_s}) << err.toStdString();
    EXPECT_TRUE(pdfText(saved + u"/invoice_INV2.pdf"_s).contains(u"4242"_s));
}

namespace {

struct EraseCase
{
    const char *name;
    QByteArray ini; // lines of [general] besides eraseXML=1
    QList<std::pair<QString, QByteArray>> documents;
    // The documents left in the XML folder, each with the reason the run gave for keeping it.
    QList<std::pair<QString, QString>> kept;
    QStringList pdfs;
};

QByteArray malformed()
{
    return "<HEADER><RECORD><FORM>invoice</FORM>";
}

void PrintTo(const EraseCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

// "Erase XML files after processing" erases what the run is done with and keeps every job document
// whose jobs it did not carry out. Every case also holds a file that is not a job document, a
// sample document the batch skips and a file in the debug folder: those always go.
class EraseXmlTest : public DispatchProgramTest, public ::testing::WithParamInterface<EraseCase>
{
};

TEST_P(EraseXmlTest, KeepsTheDocumentsOfJobsNotCarriedOut)
{
    const EraseCase &c = GetParam();
    ASSERT_TRUE(writeFile(install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n" + c.ini));
    for (const auto &[name, xml] : c.documents)
        put(name, xml);
    put(u"notes.txt"_s, "not a job document");
    put(u"aaSample.xml"_s, document(u"invoice"_s, u"S1"_s, u"SAVE"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s));
    ASSERT_TRUE(writeFile(install.filePath(u"debug/trace.log"_s), "x"));

    const QString err = run();
    QStringList left, notes;
    for (const auto &[name, reason] : c.kept) {
        left.append(name);
        notes.append(u"quordesktop: kept "_s + name + u": "_s + reason);
    }
    EXPECT_EQ(QDir(install.filePath(u"XMLs"_s)).entryList(QDir::Files, QDir::Name), left) << err.toStdString();
    QStringList reported;
    for (const QString &line : err.split(u'\n'))
        if (line.startsWith(u"quordesktop: kept "_s))
            reported.append(line);
    EXPECT_EQ(reported, notes) << err.toStdString();
    EXPECT_FALSE(QFile::exists(install.filePath(u"debug/trace.log"_s)));
    EXPECT_EQ(savedPdfs(), c.pdfs) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shutdown, EraseXmlTest,
    ::testing::Values(
        EraseCase {"BatchStopsAtAMalformedDocument", "",
            {{u"a-broken.xml"_s, malformed()},
                {u"b-good.xml"_s, document(u"invoice"_s, u"INV1"_s, u"SAVE"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s)}},
            {{u"a-broken.xml"_s, u"it could not be loaded"_s},
                {u"b-good.xml"_s, u"the batch stopped before it was loaded"_s}},
            {}},
        EraseCase {"BatchStopsAfterAGoodDocument", "",
            {{u"a-good.xml"_s, document(u"invoice"_s, u"INV1"_s, u"SAVE"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s)},
                {u"b-broken.xml"_s, malformed()}},
            {{u"a-good.xml"_s, u"the batch stopped before its jobs were carried out"_s},
                {u"b-broken.xml"_s, u"it could not be loaded"_s}},
            {}},
        EraseCase {"PreviewAlwaysLeavesTheJobsForTheRoster", "preview=1\r\n",
            {{u"a.xml"_s, document(u"invoice"_s, u"INV1"_s, u"SAVE"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s)},
                {u"b.xml"_s, document(u"manifest"_s, u"MAN2"_s, u"PRINT"_s, u"<VESSEL>V</VESSEL>"_s)}},
            {{u"a.xml"_s, u"its jobs were left unprocessed"_s}, {u"b.xml"_s, u"its jobs were left unprocessed"_s}}, {}},
        EraseCase {"APreviewNotShownKeepsOnlyItsDocument", "",
            {{u"a.xml"_s, document(u"invoice"_s, u"INV1"_s, u"VIEW"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s)},
                {u"b.xml"_s, document(u"invoice"_s, u"INV2"_s, u"PRINT"_s, u"<INVOICE_NO>2</INVOICE_NO>"_s)}},
            {{u"a.xml"_s, u"its jobs were left unprocessed"_s}}, {u"invoice_INV2.pdf"_s}},
        EraseCase {"EveryJobSavedErasesEverything", "",
            {{u"a.xml"_s, document(u"invoice"_s, u"INV1"_s, u"SAVE"_s, u"<INVOICE_NO>1</INVOICE_NO>"_s)},
                {u"b.xml"_s, document(u"manifest"_s, u"MAN2"_s, u"SAVE"_s, u"<VESSEL>V</VESSEL>"_s)}},
            {}, {u"invoice_INV1.pdf"_s, u"manifest_MAN2.pdf"_s}}),
    [](const ::testing::TestParamInfo<EraseCase> &info) { return std::string(info.param.name); });
