#include "processingfixture.h"
#include "testwindows.h"
#include <quor/zuduver/mail/mailform.h>

// The demo invoice, loaded by the loader, rendered to PDF from a template whose name differs in
// case: the job's row and the rows of its ITEMS table appear, with the report's total.
TEST_F(ProcessingTest, RenderToFileWritesTheJobRowAndItsItems)
{
    putTemplate(u"invoice.fr3"_s, u"Invoice.FR3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);

    const QString path = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false);
    EXPECT_EQ(path, settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s);
    const QString text = pdfText(path);
    for (const QString &expected : {u"COMMERCIAL INVOICE"_s, u"Invoice no. 1001"_s, u"Northwind Traders"_s,
             u"Rotterdam"_s, u"Steel fittings"_s, u"Copper wire"_s, u"860.50"_s, u"2,060.50"_s, u"Page 1 of 1"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " missing in\n" << text.toStdString();
    EXPECT_TRUE(pdfInfo(path).contains(u"Quor Zuduver Client"_s));
    EXPECT_TRUE(scripted->messages.isEmpty());

    // For mail the same document goes to the attachments folder.
    const QString forMail = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, true);
    EXPECT_EQ(forMail, settings.AttachmentsFolder + u"/invoice_INV1001.pdf"_s);
    EXPECT_TRUE(pdfText(forMail).contains(u"Steel fittings"_s));

    // Saved once more, the document takes the place of the first one, and that is told; the
    // first save and the one for mail replaced nothing.
    EXPECT_TRUE(reporting.takeReplacedFiles().isEmpty());
    EXPECT_EQ(reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false), path);
    EXPECT_EQ(reporting.takeReplacedFiles(), QStringList {path});
    EXPECT_TRUE(reporting.takeReplacedFiles().isEmpty());
}

// Two jobs of one document: each PDF carries its own row only; a job without a DataSet gets an
// empty item list, not the other job's items.
TEST_F(ProcessingTest, EachJobReadsOnlyItsOwnRows)
{
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    putTemplate(u"manifest.fr3"_s, u"manifest.fr3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);
    loadDocument(u"job-manifest-2002.xml"_s);

    const QString manifest = pdfText(reporting.RenderToFile(u"manifest"_s, u"FR3"_s, u"MAN2002"_s, false));
    EXPECT_TRUE(manifest.contains(u"CARGO MANIFEST"_s));
    EXPECT_TRUE(manifest.contains(u"MV Demo Star"_s));
    EXPECT_TRUE(manifest.contains(u"Felixstowe"_s));
    const QString invoice = pdfText(reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV2003"_s, false));
    EXPECT_TRUE(invoice.contains(u"Contoso Imports"_s));
    EXPECT_FALSE(invoice.contains(u"Northwind"_s));
    EXPECT_FALSE(invoice.contains(u"Steel fittings"_s));
}

TEST_F(ProcessingTest, OutputNames)
{
    EXPECT_EQ(
        reporting.savedPath(u"INVOICE"_s, u"J100"_s, u".pdf"_s), settings.SavedReportsFolder + u"/INVOICE_J100.pdf"_s);
    EXPECT_EQ(
        reporting.mailPath(u"INVOICE"_s, u"J100"_s, u".pdf"_s), settings.AttachmentsFolder + u"/INVOICE_J100.pdf"_s);
    EXPECT_EQ(reporting.preparedCopyPath(u"INVOICE"_s, u"J100"_s), work + u"support/INVOICE_J100.FRX"_s);
    // A file name from a job document cannot lead out of the folder.
    EXPECT_EQ(reporting.savedPath(u"INVOICE"_s, u"../../etc/J1"_s, u".pdf"_s),
        settings.SavedReportsFolder + u"/INVOICE_.._.._etc_J1.pdf"_s);
    // The PDF output folder is a plain prefix: without a trailing separator the names run together.
    settings.PdfOutFolder = work + u"pathpdfout"_s;
    EXPECT_EQ(reporting.savedPath(u"INVOICE"_s, u"J100"_s, u".pdf"_s), work + u"pathpdfoutINVOICE_J100.pdf"_s);
    EXPECT_EQ(
        reporting.mailPath(u"INVOICE"_s, u"J100"_s, u".pdf"_s), settings.AttachmentsFolder + u"/INVOICE_J100.pdf"_s);
    settings.PdfOutFolder = work + u"pdfout/"_s;
    EXPECT_EQ(reporting.savedPath(u"INVOICE"_s, u"J100"_s, u".pdf"_s), work + u"pdfout/INVOICE_J100.pdf"_s);

    // The template is looked for lower-cased, whatever the case on disk; the output keeps the form's.
    putTemplate(u"invoice.fr3"_s, u"INVOICE.Fr3"_s);
    EXPECT_EQ(reporting.templatePath(u"INVOICE"_s), settings.TemplatesFolder + u"/INVOICE.Fr3"_s);
    EXPECT_EQ(reporting.templatePath(u"manifest"_s), settings.TemplatesFolder + u"/manifest.fr3"_s);
    loadDocument(u"j.xml"_s,
        "<HEADER><RECORD><FORM>INVOICE</FORM><FORM_PROPERTIES version=\"1.0\" filename=\"J100\" format=\"FR3\" "
        "copies=\"1\"/><FORM_ACTION>SAVE</FORM_ACTION><DATA><INVOICE_NO>100</INVOICE_NO></DATA></RECORD></HEADER>");
    const QString path = reporting.RenderToFile(u"INVOICE"_s, u"FR3"_s, u"J100"_s, false);
    EXPECT_EQ(path, work + u"pdfout/INVOICE_J100.pdf"_s);
    EXPECT_TRUE(pdfText(path).contains(u"Invoice no. 100"_s));
}

TEST_F(ProcessingTest, PictureVariables)
{
    // Without an images folder all three are empty.
    Reporting::Pictures none = reporting.pictures(u"invoice"_s);
    EXPECT_EQ(QStringList({none.logo, none.watermark, none.signature}), QStringList({{}, {}, {}}));

    putPictures();
    // Looked up by the lower-cased form name; the first watermark and signature file of any type.
    const Reporting::Pictures p = reporting.pictures(u"INVOICE"_s);
    EXPECT_EQ(p.logo, work + u"images/invoice_logo.rtf"_s);
    EXPECT_EQ(p.watermark, work + u"images/invoice_watermark.png"_s);
    EXPECT_EQ(p.signature, work + u"images/invoice_signature.png"_s);
    ASSERT_TRUE(QFile::remove(work + u"images/manifest_signature.png"_s));
    const Reporting::Pictures m = reporting.pictures(u"manifest"_s);
    EXPECT_EQ(m.watermark, work + u"images/manifest_watermark.png"_s);
    EXPECT_EQ(m.signature, QString());

    // The pictures reach the PDF: the demo template draws them, and only them.
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);
    const auto imageCount = [](const QString &pdf) {
        QProcess p;
        p.start(u"pdfimages"_s, {u"-list"_s, pdf});
        p.waitForFinished(30000);
        // Two heading lines, then one line per image (a soft mask counts as its own line).
        int images = 0;
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n').mid(2))
            images += line.contains(u" image "_s) ? 1 : 0;
        return images;
    };
    const QString with = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false);
    const int withPictures = imageCount(with);
    // The logo is an RTF document holding a PNG picture: it counts among the images.
    ASSERT_TRUE(QFile::remove(work + u"images/invoice_logo.rtf"_s));
    const int withoutLogo = imageCount(reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false));
    EXPECT_LT(withoutLogo, withPictures);
    QDir(work + u"images"_s).removeRecursively();
    const QString without = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, true);
    EXPECT_EQ(imageCount(without), 0);
    EXPECT_GE(withoutLogo, 2);
}

// A missing template renders an empty report, without a message.
TEST_F(ProcessingTest, MissingTemplateRendersAnEmptyReport)
{
    loadDocument(u"job-invoice-1001.xml"_s);
    const QString path = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false);
    ASSERT_EQ(path, settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s);
    EXPECT_EQ(pdfPages(path), 1);
    EXPECT_EQ(pdfText(path).trimmed(), QString());
    EXPECT_TRUE(scripted->messages.isEmpty());
}

// An engine error shows the error dialog and gives no file; the next job still renders.
TEST_F(ProcessingTest, EngineErrorIsShownAndTheCallerGoesOn)
{
    putTemplate(u"manifest.fr3"_s, u"manifest.fr3"_s);
    const QString broken = settings.TemplatesFolder + u"/invoice.fr3"_s;
    ASSERT_TRUE(writeFile(broken, "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView"));
    loadDocument(u"job-manifest-2002.xml"_s);

    EXPECT_EQ(reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV2003"_s, false), QString());
    const QString shown
        = u"An error occurred with the form \r\ninvoice.fr3 is not a readable report template: line 1: unterminated tag "_s
          u"<TfrxMemoView>\r\n"_s
        + broken;
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].text, shown);
    EXPECT_EQ(scripted->messages[0].style, ui::MB_OK_ERROR);
    EXPECT_FALSE(QFileInfo::exists(settings.SavedReportsFolder + u"/invoice_INV2003.pdf"_s));

    reporting.ProcessJob(u"invoice"_s, Reporting::Save, u"FR3"_s, u"INV2003"_s, 1);
    reporting.ProcessJob(u"manifest"_s, Reporting::Save, u"FR3"_s, u"MAN2002"_s, 1);
    ASSERT_EQ(scripted->messages.size(), 2);
    EXPECT_EQ(scripted->messages[1].text, shown);
    EXPECT_TRUE(pdfText(settings.SavedReportsFolder + u"/manifest_MAN2002.pdf"_s).contains(u"MV Demo Star"_s));

    // An export that cannot write its file is an error too, and no path is returned.
    settings.PdfOutFolder = work + u"notafolder/"_s;
    ASSERT_TRUE(writeFile(work + u"notafolder"_s, "a file"));
    EXPECT_EQ(reporting.RenderToFile(u"manifest"_s, u"FR3"_s, u"MAN2002"_s, false), QString());
    ASSERT_EQ(scripted->messages.size(), 3);
    EXPECT_EQ(scripted->messages[2].text,
        u"An error occurred with the form \r\ncannot write "_s + work
            + u"notafolder/manifest_MAN2002.pdf: Not a directory\r\n"_s + settings.TemplatesFolder
            + u"/manifest.fr3"_s);
    EXPECT_EQ(scripted->messages[2].style, ui::MB_OK_ERROR);
}

// Without a printer the question comes; Yes saves the report instead, No ends the run.
TEST_F(ProcessingTest, NoPrinterQuestion)
{
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);
    reporting.printToFile = work + u"printed.pdf"_s;
    const QString saved = settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s;

    scripted->queueAnswer(ui::IDYES);
    reporting.RenderReport(u"invoice"_s, false, u"INV1001"_s, 2);
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].caption, u"Printer trouble"_s);
    EXPECT_EQ(
        scripted->messages[0].text, u"You do not have printers installed. Do you want to save the printed report?"_s);
    EXPECT_EQ(scripted->messages[0].style, ui::MB_YESNO_WARNING);
    EXPECT_TRUE(pdfText(saved).contains(u"Northwind Traders"_s));
    EXPECT_FALSE(QFileInfo::exists(reporting.printToFile));
    EXPECT_FALSE(dm.EndRun);

    ASSERT_TRUE(QFile::remove(saved));
    scripted->queueAnswer(ui::IDNO);
    reporting.RenderReport(u"invoice"_s, false, u"INV1001"_s, 2);
    ASSERT_EQ(scripted->messages.size(), 3);
    EXPECT_EQ(scripted->messages[1].caption, u"Printer trouble"_s);
    EXPECT_EQ(
        scripted->messages[1].text, u"You do not have printers installed. Do you want to save the printed report?"_s);
    EXPECT_EQ(scripted->messages[2].caption, u"Attention"_s);
    EXPECT_EQ(scripted->messages[2].text, u"Print job aborted. The application will terminate"_s);
    EXPECT_TRUE(dm.EndRun);
    EXPECT_FALSE(QFileInfo::exists(saved));
    EXPECT_FALSE(QFileInfo::exists(reporting.printToFile));
}

// What each action does for each class, seen from its effects: pages printed (into a PDF that
// stands in for the printer), the preview shown, the saved and the mail copy written (and the mail
// form opened with it), the messages about a missing Word template.
TEST_F(ProcessingTest, ProcessJobRouting)
{
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);
    printerInstalled = true;
    reporting.printToFile = work + u"printed.pdf"_s;
    settings.dontwannasendmails = false;
    settings.AllwaysUseOurMailDispatcher = true;
    scripted->setInteractive(true);
    // The preview is closed with its button; the mail form is dismissed. Each is counted.
    ModalWatcher<TfrmOurPreview> previewCloser([](TfrmOurPreview &w) { w.Button1->click(); });
    ModalWatcher<TfrmMailForm> mailCloser([&](TfrmMailForm &form) {
        scripted->queueAnswer(ui::IDOK); // "Do you want to cancel this mail": yes
        form.reject();
    });
    const QString word = u"An error occurred with the form \r\ninvoice: the Word template does not exist\r\n"_s
        + settings.TemplatesFolder + u"/invoice.doc"_s;
    const QString cancelMail = u"Do you want to cancel this mail (attached files will remain in your disk)?"_s;

    struct Row
    {
        int action;
        QString cls;
        bool mailAsOne;
        int printedPages, previews;
        bool saved, mailed;
        int messages;
    };
    const Row rows[] = {
        {1, u"FR3"_s, false, 3, 0, false, false, 0},
        {2, u"FR3"_s, false, 0, 1, false, false, 0},
        {2, u"FR3"_s, true, 0, 1, false, false, 0},
        {3, u"FR3"_s, false, 0, 0, false, true, 0},
        {3, u"FR3"_s, true, 0, 0, false, false, 0},
        {4, u"FR3"_s, false, 0, 0, true, false, 0},
        {31, u"FR3"_s, false, 3, 0, false, true, 0},
        {31, u"FR3"_s, true, 3, 0, false, false, 0},
        {41, u"FR3"_s, false, 3, 0, true, false, 0},
        {0, u"FR3"_s, false, 0, 0, false, false, 0},
        {5, u"FR3"_s, false, 0, 0, false, false, 0},
        {4, u"fr3"_s, false, 0, 0, false, false, 0},
        {1, u"XLS"_s, false, 0, 0, false, false, 0},
        {4, u"XLS"_s, false, 0, 0, false, false, 0},
        {41, u"XLS"_s, false, 0, 0, false, false, 0},
        // Without a Word template each attempt says so and writes nothing.
        {4, u"DOC"_s, false, 0, 0, false, false, 1},
        {2, u"DOC"_s, true, 0, 0, false, false, 0},
        {41, u"DOC"_s, false, 0, 0, false, false, 2},
    };
    const QString saved = settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s;
    const QString mailed = settings.AttachmentsFolder + u"/invoice_INV1001.pdf"_s;
    for (const Row &row : rows) {
        SCOPED_TRACE(QString(u"action %1 class %2 mail as one %3"_s.arg(row.action).arg(row.cls).arg(row.mailAsOne))
                         .toStdString());
        for (const QString &f : {reporting.printToFile, saved, mailed})
            QFile::remove(f);
        scripted->messages.clear();
        const int previewsBefore = previewCloser.count(), mailFormsBefore = mailCloser.count();
        reporting.MailAsOne = row.mailAsOne;
        reporting.ProcessJob(u"invoice"_s, row.action, row.cls, u"INV1001"_s, 3);
        EXPECT_EQ(QFileInfo::exists(reporting.printToFile) ? pdfPages(reporting.printToFile) : 0, row.printedPages);
        EXPECT_EQ(previewCloser.count() - previewsBefore, row.previews);
        EXPECT_EQ(QFileInfo::exists(saved), row.saved);
        EXPECT_EQ(QFileInfo::exists(mailed), row.mailed);
        EXPECT_EQ(mailCloser.count() - mailFormsBefore, row.mailed ? 1 : 0);
        // Every message is the Word template's or the closing question of a dismissed mail form.
        int wordMessages = 0, cancelQuestions = 0;
        for (const ui::Message &m : std::as_const(scripted->messages)) {
            wordMessages += m.text == word ? 1 : 0;
            cancelQuestions += m.text == cancelMail ? 1 : 0;
        }
        EXPECT_EQ(wordMessages, row.messages);
        EXPECT_EQ(cancelQuestions, row.mailed ? 1 : 0);
        EXPECT_EQ(scripted->messages.size(), wordMessages + cancelQuestions);
    }
    EXPECT_EQ(reporting.RenderToFile(u"invoice"_s, u"XLS"_s, u"INV1001"_s, false), QString());
    EXPECT_TRUE(pdfText(reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false)).contains(u"1001"_s));
}
