// The headless road end to end: the real program on an installation of its own, job documents in
// its XML folder, the PDFs it writes read back with pdftotext.
#include "docxfixture.h"
#include "testservers.h"
#include "testtools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray document(const QString &form, const QString &file, const QString &action, const QString &data,
    const QString &format = u"FR3"_s)
{
    return (u"<HEADER><RECORD><FORM>%1</FORM><FORM_PROPERTIES version=\"1.0\" filename=\"%2\" format=\"%5\" "
            u"copies=\"1\"/><FORM_ACTION>%3</FORM_ACTION><DATA>%4</DATA></RECORD></HEADER>"_s.arg(
                form, file, action, data, format))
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
    // Runs the program to its end; returns its standard error (and its exit code in `exitCode`).
    QString run(const QStringList &args = {}, const QProcessEnvironment &env = {}, int *exitCode = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? programEnvironment(home.path()) : env);
        p.setWorkingDirectory(install.path());
        p.start(install.filePath(u"quordesktop"_s), args);
        if (!p.waitForFinished(100000)) {
            p.kill();
            p.waitForFinished();
            return u"<did not end>"_s;
        }
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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

// A killed run leaves the work folder of its Word job in the temporary folder; the next run
// removes it, and only it: not the folder of a run still working (its owner file is locked), nor a
// fresh folder without an owner file, whose run may be making it right now.
TEST_F(DispatchProgramTest, WorkFoldersOfKilledRunsAreRemovedAtStart)
{
    const QString temp = home.path(); // the program's TMPDIR
    for (const QString &name : {u"quor-word-killed"_s, u"quor-word-living"_s, u"quor-word-making"_s})
        ASSERT_TRUE(writeFile(temp + u'/' + name + u"/merged.docx"_s, "x"));
    for (const QString &name : {u"quor-word-killed"_s, u"quor-word-living"_s})
        ASSERT_TRUE(writeFile(temp + u'/' + name + u"/.quor-owner"_s, ""));
    const int living = ::open(QFile::encodeName(temp + u"/quor-word-living/.quor-owner"_s).constData(), O_RDWR);
    ASSERT_GE(living, 0);
    ASSERT_EQ(::flock(living, LOCK_EX | LOCK_NB), 0);

    const QString err = run();
    ::close(living);
    EXPECT_TRUE(err.contains(u"No documents found to be processed"_s)) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp + u"/quor-word-killed"_s));
    EXPECT_TRUE(QFileInfo::exists(temp + u"/quor-word-living/merged.docx"_s));
    EXPECT_TRUE(QFileInfo::exists(temp + u"/quor-word-making/merged.docx"_s));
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

// Word jobs whose template needs LibreOffice: "memo" is an RTF template, which the office converts;
// "letter" is a .docx, merged without it. The office is made to die (SIGSEGV) as it loads the memo
// template, in the office the run keeps and, for the second case, in the office's command-line
// converter as well.
class OfficeCrashTest : public DispatchProgramTest
{
protected:
    void SetUp() override
    {
        DispatchProgramTest::SetUp();
        const QString missing = missingTools({u"soffice"_s});
        if (!missing.isEmpty())
            QUOR_SKIP_UNLESS_REQUIRED("LibreOffice (soffice) is not installed");
        if (!QFileInfo::exists(u"/usr/lib/python3/dist-packages/uno.py"_s))
            QUOR_SKIP_UNLESS_REQUIRED("python3-uno is not installed");
        ASSERT_EQ(QProcess::execute(QStringLiteral(QUORMKDB_BIN),
                      {install.filePath(u"quordesktop.mdb"_s) + u".word"_s, u"--report"_s, u"letter:1.0:DOC:Letter"_s,
                          u"--report"_s, u"memo:1.0:DOC:Memo"_s}),
            0);
        ASSERT_TRUE(QFile::remove(install.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(
            QFile::rename(install.filePath(u"quordesktop.mdb"_s) + u".word"_s, install.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(writeFile(install.filePath(u"templates/letter.docx"_s),
            docxfixture::docx(u"<w:p><w:r><w:t>Letter &lt;#REF&gt;</w:t></w:r></w:p>"_s)));
        ASSERT_TRUE(writeFile(install.filePath(u"templates/memo.rtf"_s),
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 Memo <#REF>\\par}"));
        ASSERT_TRUE(writeFile(install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n"));
    }
    QProcessEnvironment faults(bool converterToo) const
    {
        QProcessEnvironment env = programEnvironment(home.path());
        env.insert(u"QUOR_OFFICE_BRIDGE"_s, QStringLiteral(QUOR_OFFICE_BRIDGE_SOURCE));
        env.insert(u"QUOR_OFFICE_FAULT_ON"_s, u"memo"_s);
        if (converterToo)
            env.insert(u"QUOR_CONVERTER_FAULT_ON"_s, u"memo"_s);
        return env;
    }
    QByteArray word(const QString &form, const QString &file) const
    {
        return document(form, file, u"SAVE"_s, u"<REF>"_s + file + u"</REF>"_s, u"DOC"_s);
    }
    QStringList xmlFolder() const { return QDir(install.filePath(u"XMLs"_s)).entryList(QDir::Files, QDir::Name); }
    QStringList savedFiles() const { return QDir(saved).entryList(QDir::Files, QDir::Name); }
    QByteArray savedFile(const QString &name) const
    {
        QFile f(saved + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// An office that dies on the job in hand, every way it is tried: the jobs before and after it are
// made, the failed one is named with its document, which stays for the next run, and the exit
// code says a job failed.
TEST_F(OfficeCrashTest, AJobTheOfficeDiesOnEveryTryIsNamedAndItsDocumentKept)
{
    put(u"a.xml"_s, word(u"letter"_s, u"L1"_s));
    put(u"b.xml"_s, word(u"memo"_s, u"M1"_s));
    put(u"c.xml"_s, word(u"letter"_s, u"L2"_s));

    int code = 0;
    const QString err = run({}, faults(true), &code);
    EXPECT_EQ(code, 4) << err.toStdString();
    EXPECT_TRUE(err.contains(u"quordesktop: the job memo (job M1) failed: its document could not be made; its job "
                             u"document is kept: b.xml"_s))
        << err.toStdString();
    EXPECT_TRUE(err.contains(u"quordesktop: kept b.xml: its job memo (job M1) failed"_s)) << err.toStdString();
    EXPECT_TRUE(err.contains(u"LibreOffice stopped"_s)) << err.toStdString();
    EXPECT_EQ(xmlFolder(), QStringList {u"b.xml"_s});
    EXPECT_EQ(savedFiles(), QStringList({u"letter_L1.docx"_s, u"letter_L2.docx"_s}));
    EXPECT_EQ(docxfixture::paragraphs(docxfixture::partOf(savedFile(u"letter_L2.docx"_s), u"word/document.xml"_s)),
        QStringList {u"Letter L2"_s});
}

// An office that dies on the job in hand is replaced, and the job goes to the office's own
// converter when the fresh office dies too: the job is made and the run ends as a finished one.
TEST_F(OfficeCrashTest, AJobTheOfficeDiesOnIsMadeByTheConverter)
{
    put(u"b.xml"_s, word(u"memo"_s, u"M1"_s));

    int code = -1;
    const QString err = run({}, faults(false), &code);
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_FALSE(err.contains(u"failed"_s)) << err.toStdString();
    EXPECT_EQ(xmlFolder(), QStringList {});
    ASSERT_EQ(savedFiles(), QStringList {u"memo_M1.rtf"_s}) << err.toStdString();
    EXPECT_TRUE(savedFile(u"memo_M1.rtf"_s).contains("Memo M1"));
}
