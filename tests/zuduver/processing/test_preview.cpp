/*
 * Tests the report preview window through the processing fixture, whose scripted backend records
 * every message box, so each test can count and read them. The first test drives the window on
 * hand-built reports and checks that the buttons, the page panels, the keys, Find and zoom all
 * follow the page count. The second renders a VIEW job so the preview opens modally, then presses
 * "Save report" from inside it. The third runs the support command twice, with "Never send mails"
 * on and then off, and compares what each run wrote and which mail forms it opened.
 */
#include "processingfixture.h"
#include "testwindows.h"
#include <quor/zuduver/mail/mailform.h>

#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace {

// Builds one page per text, each page holding a single "Memo" item at a fixed place, so the page
// count always equals the number of texts and Find can only match those texts.
quor::report::PreparedReport pages(const QStringList &texts)
{
    quor::report::PreparedReport report;
    for (const QString &text : texts) {
        quor::report::PreparedPage page;
        quor::report::PreparedItem item;
        item.name = u"Memo"_s;
        item.text = text;
        item.rect = QRectF(40, 40, 300, 20);
        page.items.push_back(item);
        report.pages.push_back(page);
    }
    return report;
}

} // namespace

TEST_F(ProcessingTest, PreviewNavigationState)
{
    TfrmOurPreview window(settings, reporting, emailStatus);
    window.resize(800, 600);
    window.show();
    const auto navigation = [&] {
        QList<bool> enabled;
        for (QToolButton *b : {window.tope, window.back, window.next, window.ending})
            enabled.append(b->isEnabled());
        return enabled;
    };
    // With one page, all four navigation buttons are disabled; Panels[1] tracks the current page
    // and Panels[3] the page count.
    window.setReport(pages({u"only page"_s}));
    EXPECT_EQ(navigation(), QList<bool>({false, false, false, false}));
    EXPECT_EQ(window.Panels[1]->text(), u"1"_s);
    EXPECT_EQ(window.Panels[3]->text(), u"1"_s);

    // A second setReport replaces the first report; with two pages, all four buttons are enabled
    // even on page 1.
    window.setReport(pages({u"first"_s, u"second freight"_s}));
    EXPECT_EQ(navigation(), QList<bool>({true, true, true, true}));
    EXPECT_EQ(window.Panels[3]->text(), u"2"_s);
    window.next->click();
    EXPECT_EQ(window.Preview->page(), 2);
    EXPECT_EQ(window.Panels[1]->text(), u"2"_s);
    window.tope->click();
    EXPECT_EQ(window.Panels[1]->text(), u"1"_s);
    window.ending->click();
    EXPECT_EQ(window.Preview->page(), 2);
    window.back->click();
    EXPECT_EQ(window.Preview->page(), 1);

    // Page Down and Page Up reach the window before the preview control; other keys pass on.
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    // Page Down is sent to the preview itself and Page Up to its viewport; both must move the
    // page, which shows that keys reach the window from either widget.
    QApplication::sendEvent(window.Preview, &pageDown);
    EXPECT_EQ(window.Preview->page(), 2);
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QApplication::sendEvent(window.Preview->viewport(), &pageUp);
    EXPECT_EQ(window.Preview->page(), 1);

    // Find goes to the page holding the text and marks it; many pages puts both in a row.
    window.askFindText = [] { return u"FREIGHT"_s; };
    // "FREIGHT" matches "second freight" on page 2, so the search ignores case, while the
    // highlight keeps the text as it was entered.
    window.Find->click();
    EXPECT_EQ(window.Preview->page(), 2);
    EXPECT_EQ(window.Preview->highlight(), u"FREIGHT"_s);
    window.askFindText = [] { return u"nowhere"_s; };
    window.Find->click();
    // This is the first message box of the test, so the failed search must add exactly one, and
    // the page stays at 2.
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].text, u"Text not found: nowhere"_s);
    EXPECT_EQ(scripted->messages[0].caption, u"Find"_s);
    EXPECT_EQ(scripted->messages[0].style, ui::MB_OK_INFORMATION);
    EXPECT_EQ(window.Preview->page(), 2);
    // With two pages, "many pages" lays them out in 2 columns; 100% zoom restores a zoom of 1.0
    // and a single column.
    window.zoomManyPages->click();
    EXPECT_EQ(window.Preview->columns(), 2);
    window.Zoom100p->click();
    EXPECT_DOUBLE_EQ(window.Preview->zoom(), 1.0);
    EXPECT_EQ(window.Preview->columns(), 1);
}

// "Save report" from the preview of a job: the saved PDF, the message naming it and its folder,
// and the preview closed.
TEST_F(ProcessingTest, PreviewSaveReport)
{
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    loadDocument(u"j.xml"_s,
        "<HEADER><RECORD><FORM>INVOICE</FORM><FORM_PROPERTIES version=\"1.0\" filename=\"J100\" format=\"FR3\" "
        "copies=\"1\"/><FORM_ACTION>VIEW</FORM_ACTION><DATA><INVOICE_NO>100</INVOICE_NO>"
        "<SHIPPER>Quor Freight</SHIPPER></DATA></RECORD></HEADER>");
    // Interactive mode lets the preview open modally; the callback runs while that window is open.
    scripted->setInteractive(true);
    bool shown = false, stillOpen = false;
    whenModal<TfrmOurPreview>([&](TfrmOurPreview &w) {
        shown = true;
        EXPECT_EQ(w.windowTitle(), u"Quor Zuduver Client"_s);
        EXPECT_EQ(w.exportit->toolTip(), u"Save report, exporting it to a PDF file"_s);
        EXPECT_EQ(w.Print->toolTip(), u"Print "_s);
        w.exportit->click();
        // Read straight after the click, inside the callback, so it shows whether the save closed
        // the window.
        stillOpen = w.isVisible();
    });
    // The callback runs during this call, so `shown` and `stillOpen` are already set when it
    // returns.
    reporting.RenderReport(u"INVOICE"_s, true, u"J100"_s, 1);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(stillOpen);
    // The name is the form and the file joined by an underscore, with the form's case as the job
    // gave it: INVOICE and J100 give INVOICE_J100.pdf.
    const QString saved = settings.SavedReportsFolder + u"/INVOICE_J100.pdf"_s;
    EXPECT_TRUE(pdfText(saved).contains(u"Quor Freight"_s));
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].caption, u"Report saved"_s);
    EXPECT_EQ(scripted->messages[0].text, u"Report saved as INVOICE_J100.pdf in "_s + settings.SavedReportsFolder);
    EXPECT_EQ(scripted->messages[0].style, ui::MB_OK_INFORMATION);
}

// The support command: nothing at all with "Never send mails"; otherwise the prepared pages are
// saved where the bundle list says, beside the template.
TEST_F(ProcessingTest, PreviewSupportBundle)
{
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    TfrmOurPreview window(settings, reporting, emailStatus);
    window.setReport(pages({u"one"_s, u"two"_s}));
    // The prepared copy has no file yet; only the support command writes it, which is what the
    // never-send checks rely on.
    const QString frx = reporting.preparedCopyPath(u"invoice"_s, u"INV1001"_s);
    window.setJob(u"invoice"_s, true, u"INV1001"_s, frx, reporting.templateCopyPath(u"invoice"_s));

    // The mail form that carries the bundle is recorded and dismissed; the same command with the
    // setting off, the control, shows that it would open.
    settings.AllwaysUseOurMailDispatcher = true;
    scripted->setInteractive(true);
    QList<QStringList> mailForms;
    // Each mail form that opens has its attachments recorded and is rejected; the queued IDOK
    // answers the cancel question that the rejection raises.
    ModalWatcher<TfrmMailForm> watcher([&](TfrmMailForm &form) {
        mailForms.append(form.attachments());
        scripted->queueAnswer(ui::IDOK); // "Do you want to cancel this mail": yes
        form.reject();
    });
    settings.dontwannasendmails = true;
    window.SavethisreportandsendittoQuorbymail1->trigger();
    // These are taken before the second trigger, which writes the debug folder and the prepared
    // copy itself.
    const bool neverSendWroteDebug = QFileInfo::exists(work + u"debug"_s);
    const bool neverSendWroteFrx = QFileInfo::exists(frx);
    const qsizetype neverSendForms = mailForms.size();

    settings.dontwannasendmails = false;
    window.SavethisreportandsendittoQuorbymail1->trigger();
    // A single mail form opens, carrying the prepared copy first and then the template.
    EXPECT_EQ(mailForms, (QList<QStringList> {QStringList {frx, settings.TemplatesFolder + u"/invoice.fr3"_s}}));
    EXPECT_FALSE(neverSendWroteDebug);
    EXPECT_FALSE(neverSendWroteFrx);
    EXPECT_EQ(neverSendForms, 0);
    // files.dir lists the same two paths in the same order, one per line, with a final newline.
    EXPECT_EQ(QString::fromLocal8Bit(readFile(work + u"debug/files.dir"_s)),
        frx + u'\n' + settings.TemplatesFolder + u"/invoice.fr3\n"_s);
    EXPECT_EQ(readFile(work + u"debug/xml.dir"_s), QByteArray());
    quor::report::PreparedReport back;
    // Loading the prepared copy back shows that both pages were saved and that the second still
    // reads "two".
    ASSERT_TRUE(back.load(frx, nullptr));
    ASSERT_EQ(back.pages.size(), 2u);
    EXPECT_EQ(back.pages[1].text().trimmed(), u"two"_s);
}
