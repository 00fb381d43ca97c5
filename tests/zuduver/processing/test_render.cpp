// The renderer without widgets: routing through the outputs by job class, the host it asks for
// windows, printing and mail, and the real FR3 output writing PDFs.
#include "docxfixture.h"
#include "testservers.h"
#include "testtools.h"
#include <quor/docmerge/officebridge.h>
#include <quor/platform/ui.h>
#include <quor/report/prepared.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/joboutput.h>
#include <quor/zuduver/processing/renderhost.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A host that records what the renderer asks of it. The mail of a job is rendered as the real
// host renders it, so the mail copy shows up in the log.
class RecordingHost final : public RenderHost
{
public:
    void showPreview(
        const quor::report::PreparedReport &prepared, const PreviewJob &job, PreviewActions &actions) override
    {
        log.append(u"host preview "_s + job.form + u' ' + job.file);
        shownText = prepared.pages.empty() ? QString() : prepared.pages.front().text();
        shownJob = job;
        if (onPreview)
            onPreview(actions);
    }
    bool printPages(const quor::report::PreparedReport &prepared, const PrintRequest &request) override
    {
        log.append(
            u"host print %1x%2 on '%3'"_s.arg(prepared.pages.size()).arg(request.copies).arg(request.printerName));
        return true;
    }
    void mailJob(const std::function<QString()> &render, const MailDefaults &defaults) override
    {
        log.append(u"host mail"_s);
        mailDefaults.append(defaults);
        const QString path = render();
        if (!path.isEmpty())
            log.append(u"host mail attaches "_s + QFileInfo(path).fileName());
    }
    void mailFiles(const QStringList &files, const QString &address, const QString &subject) override
    {
        log.append(u"host mail files "_s + files.join(u',') + u" to "_s + address);
        batchSubject = subject;
    }

    QStringList log;
    QList<MailDefaults> mailDefaults;
    QString batchSubject;
    QString shownText;
    PreviewJob shownJob;
    std::function<void(PreviewActions &)> onPreview;
};

// An output that records each call into a shared log and writes a small file when exporting.
class FakeOutput final : public JobOutput
{
public:
    FakeOutput(QStringList &log, bool viewsWhenMailed)
        : m_log(log)
        , m_viewsWhenMailed(viewsWhenMailed)
    { }
    QString extension() const override { return u".fake"_s; }
    bool viewsWhenMailedAsOne() const override { return m_viewsWhenMailed; }
    bool prepare(const QString &form, const QString &file, Use use) override
    {
        static const char *const uses[] = {"file", "print", "preview"};
        m_log.append(u"prepare "_s + form + u' ' + file + u" for "_s + QLatin1String(uses[int(use)]));
        return true;
    }
    bool exportTo(const QString &path) override
    {
        m_log.append(u"export "_s + QFileInfo(path).dir().dirName() + u'/' + QFileInfo(path).fileName());
        return writeFile(path, "fake");
    }
    bool print(int copies) override
    {
        m_log.append(u"print %1"_s.arg(copies));
        return true;
    }
    void preview() override { m_log.append(u"preview"_s); }

private:
    QStringList &m_log;
    bool m_viewsWhenMailed;
};

// A working folder with the demo invoice template, a job database and the demo invoice job loaded
// by the real loader; a renderer without a host and with a printer.
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        work = dir.path() + u'/';
        settings.InstallFolder = settings.DependenciesFolder = work;
        settings.XmlFolder = work + u"XMLs"_s;
        settings.TemplatesFolder = work + u"templates"_s;
        settings.SavedReportsFolder = work + u"Saved"_s;
        settings.AttachmentsFolder = work + u"Attachments"_s;
        settings.dontwannasendmails = false;
        for (const QString &folder : {settings.XmlFolder, settings.TemplatesFolder})
            ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(TDatafiles::createDatabase(work + u"quordesktop.mdb"_s));
        ASSERT_TRUE(dm.open(work + u"quordesktop.mdb"_s));
        QSqlQuery q(dm.database());
        ASSERT_TRUE(q.exec(u"INSERT INTO reports (REPORTNAME, VERSION, Class) VALUES ('invoice', '1.0', 'FR3')"_s));
        const QString examples = QStringLiteral(QUOR_EXAMPLES);
        ASSERT_TRUE(QFile::copy(examples + u"/templates/invoice.fr3"_s, settings.TemplatesFolder + u"/invoice.fr3"_s));
        ASSERT_TRUE(
            QFile::copy(examples + u"/XMLs/job-invoice-1001.xml"_s, settings.XmlFolder + u"/job-invoice-1001.xml"_s));
        ASSERT_TRUE(loader.Analize());
        reporting.printerCheck = [this] { return printerInstalled; };
        for (const bool views : {true, false})
            reporting.outputs.add(views ? u"FAKE"_s : u"FAKE-NOVIEW"_s,
                [this, views](Reporting &) { return std::make_unique<FakeOutput>(outputLog, views); });
    }

    // Everything written below the output folders, as folder/name.
    QStringList written() const
    {
        QStringList found;
        for (const QString &folder : {settings.SavedReportsFolder, settings.AttachmentsFolder}) {
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                found.append(QFileInfo(folder).fileName() + u'/' + name);
        }
        return found;
    }

    QTemporaryDir dir;
    QString work;
    TConfSettings settings;
    TDatafiles dm {settings};
    TfrmParsingXML loader {settings, dm};
    TfrmFRF frf {dm};
    Reporting reporting {settings, dm, frf};
    ui::ScriptedBackend *scripted = nullptr;
    bool printerInstalled = true;
    QStringList outputLog;
};

} // namespace

// Each action for one job, with and without one mail for the batch, seen from what the output
// and the host were asked to do.
TEST_F(RenderTest, ActionsRouteThroughTheOutputOfTheClass)
{
    RecordingHost host;
    reporting.setHost(&host);
    const QString prepPrint = u"prepare F J for print"_s, print = u"print 2"_s;
    const QString prepView = u"prepare F J for preview"_s, preview = u"preview"_s;
    const QString prepFile = u"prepare F J for file"_s;
    const QString save = u"export Saved/F_J.fake"_s, mailCopy = u"export Attachments/F_J.fake"_s;
    struct Row
    {
        int action;
        QString cls;
        bool mailAsOne;
        QStringList output, host;
    };
    const Row rows[] = {
        {Reporting::Print, u"FAKE"_s, false, {prepPrint, print}, {}},
        {Reporting::Print, u"FAKE"_s, true, {prepPrint, print}, {}},
        {Reporting::View, u"FAKE"_s, false, {prepView, preview}, {}},
        {Reporting::View, u"FAKE"_s, true, {prepView, preview}, {}},
        {Reporting::View, u"FAKE-NOVIEW"_s, false, {prepView, preview}, {}},
        {Reporting::View, u"FAKE-NOVIEW"_s, true, {}, {}},
        {Reporting::Email, u"FAKE"_s, false, {prepFile, mailCopy}, {u"host mail"_s, u"host mail attaches F_J.fake"_s}},
        {Reporting::Email, u"FAKE"_s, true, {}, {}},
        {Reporting::Save, u"FAKE"_s, false, {prepFile, save}, {}},
        {Reporting::Save, u"FAKE"_s, true, {prepFile, save}, {}},
        {Reporting::PrintAndEmail, u"FAKE"_s, false, {prepPrint, print, prepFile, mailCopy},
            {u"host mail"_s, u"host mail attaches F_J.fake"_s}},
        {Reporting::PrintAndEmail, u"FAKE"_s, true, {prepPrint, print}, {}},
        {Reporting::PrintAndSave, u"FAKE"_s, false, {prepPrint, print, prepFile, save}, {}},
        {Reporting::PrintAndSave, u"FAKE"_s, true, {prepPrint, print, prepFile, save}, {}},
        {0, u"FAKE"_s, false, {}, {}},
        {5, u"FAKE"_s, false, {}, {}},
        {32, u"FAKE"_s, false, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(
            u"action %1 class %2 mail as one %3"_s.arg(row.action).arg(row.cls).arg(row.mailAsOne).toStdString());
        outputLog.clear();
        host.log.clear();
        reporting.MailAsOne = row.mailAsOne;
        reporting.ProcessJob(u"F"_s, row.action, row.cls, u"J"_s, 2);
        EXPECT_EQ(outputLog, row.output);
        EXPECT_EQ(host.log, row.host);
    }
    EXPECT_TRUE(scripted->messages.isEmpty());

    // The batch's mail goes to the host with its files and address.
    reporting.BatchFileList = QStringList {u"a.pdf"_s, u"b.pdf"_s};
    reporting.BatchEmailAddress = u"ops@example.com"_s;
    host.log.clear();
    reporting.MailBatchAsOne();
    EXPECT_EQ(host.log, QStringList {u"host mail files a.pdf,b.pdf to ops@example.com"_s});
}

// Without a printer the question comes before anything is printed: Yes saves the job through the
// same output, No ends the run.
TEST_F(RenderTest, NoPrinterQuestionUsesTheJobsOutput)
{
    printerInstalled = false;
    scripted->queueAnswer(ui::IDYES);
    reporting.ProcessJob(u"F"_s, Reporting::Print, u"FAKE"_s, u"J"_s, 1);
    EXPECT_EQ(
        outputLog, QStringList({u"prepare F J for print"_s, u"prepare F J for file"_s, u"export Saved/F_J.fake"_s}));
    const QString question = u"You do not have printers installed. Do you want to save the printed report?"_s;
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].caption, u"Printer trouble"_s);
    EXPECT_EQ(scripted->messages[0].text, question);
    EXPECT_FALSE(dm.EndRun);

    outputLog.clear();
    scripted->queueAnswer(ui::IDNO);
    reporting.ProcessJob(u"F"_s, Reporting::PrintAndSave, u"FAKE"_s, u"J"_s, 1);
    EXPECT_TRUE(dm.EndRun);
    ASSERT_EQ(scripted->messages.size(), 3);
    EXPECT_EQ(scripted->messages[1].text, question);
    EXPECT_EQ(scripted->messages[2].text, u"Print job aborted. The application will terminate"_s);
    EXPECT_EQ(outputLog.first(), u"prepare F J for print"_s);
    EXPECT_FALSE(outputLog.contains(u"print 1"_s));
}

// A class without an output (the class names are exact) produces nothing at all; so does a "DOC"
// job without a Word template, which says so for each attempt and writes no file.
TEST_F(RenderTest, UnknownClassesAndWordJobsWithoutTemplate)
{
    RecordingHost host;
    reporting.setHost(&host);
    const QString word = u"An error occurred with the form \r\ninvoice: the Word template does not exist\r\n"_s
        + settings.TemplatesFolder + u"/invoice.doc"_s;
    struct Row
    {
        QString cls;
        int action;
        bool mailAsOne;
        int wordMessages;
        QStringList host;
    };
    const Row rows[] = {
        {u"XLS"_s, Reporting::Print, false, 0, {}},
        {u"XLS"_s, Reporting::View, false, 0, {}},
        {u"XLS"_s, Reporting::Email, false, 0, {}},
        {u"XLS"_s, Reporting::PrintAndSave, false, 0, {}},
        {u"fr3"_s, Reporting::Save, false, 0, {}},
        {u""_s, Reporting::Print, false, 0, {}},
        {u"DOC"_s, Reporting::Print, false, 1, {}},
        {u"DOC"_s, Reporting::View, false, 1, {}},
        {u"DOC"_s, Reporting::View, true, 0, {}},
        {u"DOC"_s, Reporting::Save, false, 1, {}},
        {u"DOC"_s, Reporting::Email, false, 1, {u"host mail"_s}},
        {u"DOC"_s, Reporting::PrintAndSave, false, 2, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(u"class '%1' action %2"_s.arg(row.cls).arg(row.action).toStdString());
        scripted->messages.clear();
        host.log.clear();
        reporting.MailAsOne = row.mailAsOne;
        reporting.ProcessJob(u"invoice"_s, row.action, row.cls, u"INV1001"_s, 1);
        ASSERT_EQ(scripted->messages.size(), row.wordMessages);
        for (const ui::Message &m : std::as_const(scripted->messages))
            EXPECT_EQ(m.text.toStdString(), word.toStdString());
        EXPECT_EQ(host.log, row.host);
        EXPECT_EQ(written(), QStringList());
    }
    EXPECT_EQ(reporting.RenderToFile(u"invoice"_s, u"XLS"_s, u"INV1001"_s, false), QString());
    EXPECT_EQ(reporting.RenderToFile(u"invoice"_s, u"DOC"_s, u"INV1001"_s, true), QString());
    EXPECT_EQ(reporting.outputs.forClass(u"DOC"_s, reporting)->extension(), u".doc"_s);
    EXPECT_EQ(reporting.outputs.forClass(u"FR3"_s, reporting)->extension(), u".pdf"_s);
    EXPECT_EQ(reporting.outputs.forClass(u"XLS"_s, reporting), nullptr);
}

namespace {

// A .docx template over the demo invoice: values, a multi-line address and a row per item.
QByteArray invoiceDocx()
{
    const auto p = [](const QString &text) { return u"<w:p><w:r><w:t>"_s + text + u"</w:t></w:r></w:p>"_s; };
    const auto cell = [&](const QString &text) { return u"<w:tc>"_s + p(text) + u"</w:tc>"_s; };
    return docxfixture::docx(p(u"Invoice &lt;#INVOICE_NO&gt; to &lt;#consignee&gt;"_s) + p(u"&lt;#ADDRESS&gt;"_s)
        + u"<w:tbl><w:tr>"_s + cell(u"&lt;#ITEMS.code&gt;"_s) + cell(u"&lt;#ITEMS.qty&gt;"_s) + u"</w:tr></w:tbl>"_s
        + p(u"&lt;#UNKNOWN_TAG&gt;"_s));
}

} // namespace

// A "DOC" job on a .docx template: merged in process and saved, mailed and shown (through the
// opener) without any office; a broken template is reported and the next job is still done.
TEST_F(RenderTest, WordJobsOnADocxTemplate)
{
    RecordingHost host;
    reporting.setHost(&host);
    const QString templ = settings.TemplatesFolder + u"/Invoice.DOCX"_s;
    ASSERT_TRUE(writeFile(templ, invoiceDocx()));
    const QString opened = work + u"opened.txt"_s;
    ASSERT_TRUE(writeFile(work + u"opener.sh"_s, "#!/bin/sh\necho \"$1\" >> \"" + opened.toUtf8() + "\"\n"));
    QFile::setPermissions(work + u"opener.sh"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUOR_OPENER", (work + u"opener.sh"_s).toLocal8Bit());

    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"DOC"_s, u"INV1001"_s, 1);
    const QString saved = settings.SavedReportsFolder + u"/invoice_INV1001.docx"_s;
    EXPECT_EQ(docxfixture::paragraphs(docxfixture::partOf(readFile(saved), u"word/document.xml"_s)),
        (QStringList {u"Invoice 1001 to Northwind Traders"_s, u"12 Harbour Road\nPort District\nRotterdam"_s,
            u"A-100"_s, u"40"_s, u"B-220"_s, u"15"_s, u"<#UNKNOWN_TAG>"_s}));
    ASSERT_FALSE(scripted->notes.isEmpty());
    EXPECT_TRUE(scripted->notes.last().endsWith(u"has tags the job does not fill: UNKNOWN_TAG"_s))
        << scripted->notes.last().toStdString();

    reporting.ProcessJob(u"invoice"_s, Reporting::Email, u"DOC"_s, u"INV1001"_s, 1);
    EXPECT_EQ(host.log, (QStringList {u"host mail"_s, u"host mail attaches invoice_INV1001.docx"_s}));

    reporting.MailAsOne = true;
    reporting.ProcessJob(u"invoice"_s, Reporting::View, u"DOC"_s, u"INV1001"_s, 1);
    EXPECT_FALSE(QFileInfo::exists(opened));
    reporting.MailAsOne = false;
    reporting.ProcessJob(u"invoice"_s, Reporting::View, u"DOC"_s, u"INV1001"_s, 1);
    const QString shown = settings.AttachmentsFolder + u"/invoice_INV1001.docx"_s;
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(opened).size() > 0; }));
    EXPECT_EQ(QString::fromLocal8Bit(readFile(opened)).trimmed(), shown);
    EXPECT_TRUE(scripted->messages.isEmpty());

    // A template that is not a document: a message names form, reason and template; nothing is written.
    ASSERT_TRUE(writeFile(templ, "just text"));
    ASSERT_TRUE(QFile::remove(saved));
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"DOC"_s, u"INV1001"_s, 1);
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().text.toStdString(),
        (u"An error occurred with the form \r\ninvoice: the file is not a Word document (.docx)\r\n"_s + templ)
            .toStdString());
    EXPECT_FALSE(QFileInfo::exists(saved));
    ASSERT_TRUE(writeFile(templ, invoiceDocx()));
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"DOC"_s, u"INV1001"_s, 1);
    EXPECT_TRUE(QFileInfo::exists(saved));
    qunsetenv("QUOR_OPENER");
}

// Word jobs that need the office: a .doc template keeps its format, and printing makes a PDF.
TEST_F(RenderTest, WordJobsThroughTheOffice)
{
    if (!missingTools({u"soffice"_s}).isEmpty() || !QFileInfo::exists(u"/usr/lib/python3/dist-packages/uno.py"_s))
        QUOR_SKIP_UNLESS_REQUIRED("LibreOffice with python3-uno is not installed");
    qputenv("QUOR_OFFICE_BRIDGE", QUOR_OFFICE_BRIDGE_SOURCE);
    qputenv("XDG_CACHE_HOME", (work + u"cache"_s).toLocal8Bit());
    quor::docmerge::OfficeBridge office;
    const QString docx = work + u"invoice-template.docx"_s;
    ASSERT_TRUE(writeFile(docx, invoiceDocx()));
    QString error;
    ASSERT_TRUE(office.convert(docx, settings.TemplatesFolder + u"/invoice.doc"_s, &error)) << error.toStdString();

    reporting.printToFile = work + u"printed.pdf"_s;
    reporting.ProcessJob(u"invoice"_s, Reporting::PrintAndSave, u"DOC"_s, u"INV1001"_s, 1);
    EXPECT_TRUE(scripted->messages.isEmpty());
    const QString printed = pdfText(reporting.printToFile);
    EXPECT_TRUE(printed.contains(u"Invoice 1001 to Northwind Traders"_s)) << printed.toStdString();
    EXPECT_TRUE(printed.contains(u"B-220"_s));
    const QString saved = settings.SavedReportsFolder + u"/invoice_INV1001.doc"_s;
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_TRUE(readFile(saved).startsWith("\xD0\xCF\x11\xE0")); // Word's binary format
    ASSERT_TRUE(office.convert(saved, work + u"back.docx"_s, &error)) << error.toStdString();
    EXPECT_TRUE(docxfixture::paragraphs(docxfixture::partOf(readFile(work + u"back.docx"_s), u"word/document.xml"_s))
                    .contains(u"Invoice 1001 to Northwind Traders"_s));
    qunsetenv("QUOR_OFFICE_BRIDGE");
}

// The FR3 output with a host: printing hands the prepared pages to the host and never opens a
// preview; a preview shows the job's pages, and the window's "save" writes the job's PDF.
TEST_F(RenderTest, Fr3JobsReachTheHost)
{
    RecordingHost host;
    reporting.setHost(&host);
    reporting.currentPrinter = u"Office"_s;
    reporting.ProcessJob(u"invoice"_s, Reporting::Print, u"FR3"_s, u"INV1001"_s, 3);
    EXPECT_EQ(host.log, QStringList {u"host print 1x3 on 'Office'"_s});

    // Without a person the preview is noted, not shown.
    host.log.clear();
    reporting.ProcessJob(u"invoice"_s, Reporting::View, u"FR3"_s, u"INV1001"_s, 1);
    EXPECT_EQ(host.log, QStringList());
    ASSERT_EQ(scripted->notes.size(), 1);
    EXPECT_EQ(
        scripted->notes[0], u"quordesktop: the preview of invoice waits for a person; it is not shown without one"_s);

    scripted->setInteractive(true);
    QString saved;
    host.onPreview = [&](PreviewActions &actions) {
        EXPECT_EQ(actions.printerName(), u"Office"_s);
        EXPECT_EQ(actions.savedFolder(), settings.SavedReportsFolder);
        saved = actions.saveJob(host.shownJob.form, host.shownJob.file);
    };
    reporting.ProcessJob(u"invoice"_s, Reporting::View, u"FR3"_s, u"INV1001"_s, 1);
    EXPECT_EQ(host.log, QStringList {u"host preview invoice INV1001"_s});
    EXPECT_TRUE(host.shownText.contains(u"Northwind Traders"_s));
    EXPECT_EQ(host.shownJob.preparedCopyPath, work + u"support/invoice_INV1001.FRX"_s);
    EXPECT_EQ(host.shownJob.templateCopyPath, settings.TemplatesFolder + u"/invoice.fr3"_s);
    EXPECT_EQ(saved, settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s);
    EXPECT_TRUE(pdfText(saved).contains(u"COMMERCIAL INVOICE"_s));

    // The mail copy is rendered by the host's mail command, into the attachments folder.
    host.log.clear();
    reporting.ProcessJob(u"invoice"_s, Reporting::Email, u"FR3"_s, u"INV1001"_s, 1);
    EXPECT_EQ(host.log, QStringList({u"host mail"_s, u"host mail attaches invoice_INV1001.pdf"_s}));
    EXPECT_TRUE(pdfText(settings.AttachmentsFolder + u"/invoice_INV1001.pdf"_s).contains(u"Steel fittings"_s));
}

// Without a host: the FR3 output saves its PDF, prints every copy into the print file (or hands
// one PDF with the number of copies to the print system), notes previews, and mails nothing.
TEST_F(RenderTest, Fr3JobsWithoutAHost)
{
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    const QString text = pdfText(settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s);
    for (const QString &expected : {u"COMMERCIAL INVOICE"_s, u"Invoice no. 1001"_s, u"Copper wire"_s, u"2,060.50"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " missing in\n" << text.toStdString();

    reporting.printToFile = work + u"printed.pdf"_s;
    reporting.ProcessJob(u"invoice"_s, Reporting::Print, u"FR3"_s, u"INV1001"_s, 3);
    EXPECT_EQ(pdfPages(reporting.printToFile), 3);
    EXPECT_EQ(pdfText(reporting.printToFile).count(u"Northwind Traders"_s), 3);

    reporting.ProcessJob(u"invoice"_s, Reporting::Email, u"FR3"_s, u"INV1001"_s, 1);
    EXPECT_FALSE(QFileInfo::exists(settings.AttachmentsFolder));
    scripted->setInteractive(true);
    reporting.ProcessJob(u"invoice"_s, Reporting::View, u"FR3"_s, u"INV1001"_s, 1);
    ASSERT_EQ(scripted->notes.size(), 1);
    EXPECT_EQ(
        scripted->notes[0], u"quordesktop: the preview of invoice waits for a person; it is not shown without one"_s);
    EXPECT_TRUE(scripted->messages.isEmpty());

    // The print system's `lp`, here a script on the PATH that keeps its arguments and the PDF.
    const QString bin = work + u"bin/"_s;
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(writeFile(bin + u"lp"_s,
        "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nfor last; do :; done\n"
        "cp \"$last\" \"$(dirname \"$0\")/job.pdf\"\n"));
    ASSERT_TRUE(QFile::setPermissions(bin + u"lp"_s, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    reporting.printToFile.clear();
    reporting.currentPrinter = u"Office"_s;
    reporting.ProcessJob(u"invoice"_s, Reporting::Print, u"FR3"_s, u"INV1001"_s, 2);
    qputenv("PATH", path);
    const QStringList args = QString::fromLocal8Bit(readFile(bin + u"args"_s)).trimmed().split(u' ');
    ASSERT_EQ(args.size(), 6) << args.join(u' ').toStdString();
    EXPECT_EQ(args.mid(0, 5), QStringList({u"-d"_s, u"Office"_s, u"-n"_s, u"2"_s, u"--"_s}));
    EXPECT_EQ(pdfPages(bin + u"job.pdf"_s), 1);
    EXPECT_TRUE(pdfText(bin + u"job.pdf"_s).contains(u"Northwind Traders"_s));
    EXPECT_TRUE(scripted->messages.isEmpty());
}

// A saved FR3 job is laid out while its PDF is written: a template that cannot be laid out, or a
// file that cannot be written, shows the form's error and leaves no file behind.
TEST_F(RenderTest, Fr3SaveFailuresLeaveNoFile)
{
    const QString templatePath = settings.TemplatesFolder + u"/invoice.fr3"_s;
    const QString saved = settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s;
    struct Case
    {
        QByteArray templateXml; // empty: the demo invoice
        bool savedIsADirectory;
        QString error;
    };
    const QList<Case> cases {
        {"<?xml version=\"1.0\"?><TfrxReport><TfrxDataPage Name=\"Data\"/></TfrxReport>", false,
            u"the template has no report page"_s},
        {{}, true, u"cannot write "_s + saved},
        // A script that would take all memory stops the job, not the batch.
        {"<?xml version=\"1.0\"?><TfrxReport ScriptText.Text=\"var s: String;&#13;&#10;"
         "procedure P1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;s := 'x';&#13;&#10;"
         "while True do s := s + s;&#13;&#10;end;&#13;&#10;begin&#13;&#10;end.\">"
         "<TfrxReportPage Name=\"P1\" OnBeforePrint=\"P1OnBeforePrint\"/></TfrxReport>",
            false,
            u"invoice.fr3: script handler P1OnBeforePrint stopped the report: it would make a text longer than "
            u"4194304 characters"_s},
    };
    const QByteArray invoice = readFile(templatePath);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        scripted->messages.clear();
        ASSERT_TRUE(writeFile(templatePath, c.templateXml.isEmpty() ? invoice : c.templateXml));
        if (c.savedIsADirectory) {
            ASSERT_TRUE(QDir().mkpath(saved));
        }
        reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
        ASSERT_EQ(scripted->messages.size(), 1);
        EXPECT_TRUE(scripted->messages[0].text.startsWith(u"An error occurred with the form \r\n"_s + c.error))
            << scripted->messages[0].text.toStdString();
        EXPECT_TRUE(scripted->messages[0].text.endsWith(templatePath));
        EXPECT_EQ(QFileInfo(saved).isFile(), false);
        EXPECT_EQ(QDir(settings.SavedReportsFolder).entryList(QDir::Files), QStringList());
    }
    // The next job is done.
    scripted->messages.clear();
    ASSERT_TRUE(writeFile(templatePath, invoice));
    QDir(saved).removeRecursively();
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    EXPECT_TRUE(scripted->messages.isEmpty());
    EXPECT_TRUE(pdfText(saved).contains(u"COMMERCIAL INVOICE"_s));
}

// In a batch a saved FR3 document may still be being written while the next job is laid out.
// When the batch ends every file is there and reads as one saved alone, a file saved twice holds
// the later document, and a file that cannot be written has shown the form's error.
TEST_F(RenderTest, BatchSavesAreCompleteWhenTheBatchEnds)
{
    const QString templatePath = settings.TemplatesFolder + u"/invoice.fr3"_s;
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    const QString alone = pdfText(settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s);
    ASSERT_TRUE(alone.contains(u"COMMERCIAL INVOICE"_s)) << alone.toStdString();

    reporting.setWritesInBackground(true);
    for (int i = 0; i < 4; ++i) {
        settings.PdfOutFolder = work + u"out%1/"_s.arg(i);
        reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    }
    // The first of the two takes far longer to finish than the second: its last page embeds
    // every face of eleven families.
    settings.PdfOutFolder = work + u"twice/"_s;
    QByteArray longReport = "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle "
                            "Name=\"T\" Top=\"0\" Height=\"1000\" Width=\"700\">";
    int top = 0;
    for (const char *family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans", "DejaVu Serif",
             "DejaVu Sans Mono", "Carlito", "Caladea", "Noto Sans", "Noto Serif", "Noto Sans Mono"}) {
        for (int style = 0; style < 4; ++style, top += 20)
            longReport += QStringLiteral("<TfrxMemoView Name=\"M%1\" Top=\"%1\" Width=\"400\" Height=\"18\" "
                                         "Font.Name=\"%2\" Font.Style=\"%3\" Text=\"%2 %3\"/>")
                              .arg(top)
                              .arg(QLatin1String(family))
                              .arg(style)
                              .toUtf8();
    }
    longReport += "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
    const QByteArray invoice = readFile(templatePath);
    ASSERT_TRUE(writeFile(templatePath, longReport));
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    ASSERT_TRUE(writeFile(templatePath, invoice));
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    settings.PdfOutFolder = work + u"blocked/"_s;
    ASSERT_TRUE(QDir().mkpath(work + u"blocked/invoice_INV1001.pdf"_s));
    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV1001"_s, 1);
    reporting.setWritesInBackground(false);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pdfText(work + u"out%1/invoice_INV1001.pdf"_s.arg(i)), alone) << "copy " << i;
    EXPECT_EQ(pdfText(work + u"twice/invoice_INV1001.pdf"_s), alone);
    EXPECT_EQ(QDir(work + u"twice"_s).entryList(QDir::Files | QDir::Hidden), QStringList({u"invoice_INV1001.pdf"_s}));
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(scripted->messages[0].text.startsWith(
        u"An error occurred with the form \r\n"_s + u"cannot write "_s + work + u"blocked/invoice_INV1001.pdf"_s))
        << scripted->messages[0].text.toStdString();
    EXPECT_TRUE(scripted->messages[0].text.endsWith(templatePath));
    EXPECT_TRUE(QDir(work + u"blocked"_s).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A job mailed alone starts with the EMAIL its job document named and a subject of the catalogue's
// description of its form and the job's file name; the batch's mail falls back on the address all
// its jobs share.
TEST_F(RenderTest, MailStartsAddressedAndTitled)
{
    QSqlQuery q(dm.database());
    ASSERT_TRUE(q.exec(u"UPDATE reports SET DESCRIP = 'Commercial invoice' WHERE REPORTNAME = 'invoice'"_s));
    ASSERT_TRUE(q.exec(u"INSERT INTO pointer (FORM_NAME, FILENAME, EMAIL, FORM_ACTION, Class) "
                       "VALUES ('INVOICE', 'J7', ' buyer@example.com ', 3, 'FAKE')"_s));
    RecordingHost host;
    reporting.setHost(&host);
    reporting.ProcessJob(u"INVOICE"_s, Reporting::Email, u"FAKE"_s, u"J7"_s, 1);
    reporting.ProcessJob(u"F"_s, Reporting::Email, u"FAKE"_s, u"J"_s, 1); // no EMAIL, not in the catalogue
    ASSERT_EQ(host.mailDefaults.size(), 2);
    EXPECT_EQ(host.mailDefaults[0].to, u"buyer@example.com"_s);
    EXPECT_EQ(host.mailDefaults[0].subject, u"Commercial invoice J7"_s);
    EXPECT_EQ(host.mailDefaults[1].to, QString());
    EXPECT_EQ(host.mailDefaults[1].subject, u"F J"_s);

    struct Case
    {
        QString batch;
        QStringList jobs;
        QString recipient;
    };
    const QList<Case> cases {
        {u"ops@example.com"_s, {u"a@example.com"_s, u"b@example.com"_s}, u"ops@example.com"_s},
        {u""_s, {u"a@example.com"_s, u" a@example.com"_s}, u"a@example.com"_s},
        {u" "_s, {u"a@example.com"_s}, u"a@example.com"_s},
        {u""_s, {u"a@example.com"_s, u"b@example.com"_s}, u""_s},
        {u""_s, {u"a@example.com"_s, u""_s}, u""_s},
        {u""_s, {}, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Reporting::batchRecipient(c.batch, c.jobs), c.recipient) << c.jobs.join(u',').toStdString();
    reporting.BatchFileList = QStringList {u"a.pdf"_s, u"b.pdf"_s};
    reporting.BatchFileEmails = QStringList {u"a@example.com"_s, u"a@example.com"_s};
    reporting.BatchFileSubjects = QStringList {u"Commercial invoice J7"_s, u"F J"_s};
    reporting.BatchEmailAddress.clear();
    host.log.clear();
    reporting.MailBatchAsOne();
    EXPECT_EQ(host.log, QStringList {u"host mail files a.pdf,b.pdf to a@example.com"_s});
    EXPECT_EQ(host.batchSubject, u"Commercial invoice J7; F J"_s);
}
