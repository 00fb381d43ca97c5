/*
 * Checks the download alert with a template address whose scheme cannot be requested. The failure
 * is expected to be shown once, the download left unsuccessful, the tray switched off once, and
 * the alert closed with Cancel.
 */
#include "intakefixture.h"
#include <quor/zuduver/intake/alertfordown.h>

TEST_F(IntakeTest, AlertShowsARequestThatCannotBeMadeOnceAndCancels)
{
    settings.UpdateVia = 0;
    settings.httpServerPath = u"gopher://127.0.0.1/templates"_s;
    TemplateDownload download(settings);
    download.templateFileName = u"INVOICE.fr3"_s;
    TfrmAlertforDownload alert(download);
    int trayOffCalls = 0;
    alert.trayOff = [&] { ++trayOffCalls; };
    alert.BitBtn1Click();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().text,
        u"Error downloading gopher://127.0.0.1/templates/INVOICE.fr3\nUnsupported or malformed URL\n"_s);
    EXPECT_EQ(scripted->messages.first().style, 16);
    EXPECT_FALSE(download.success);
    EXPECT_EQ(trayOffCalls, 1);
    EXPECT_EQ(alert.result(), int(TfrmAlertforDownload::ModalCancel));
}
