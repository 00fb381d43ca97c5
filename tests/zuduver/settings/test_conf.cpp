/*
 * Drives the client configuration window and its download settings window against a temporary
 * install folder, a freshly created database and, where a test needs one, a local HTTP, FTP, POP3
 * or SMTP test server. The fixture gives each test new settings, a database whose reports
 * catalogue starts empty, and the scripted message backend, so every message box is recorded
 * rather than shown and tests check its text, caption and style afterwards. Modal windows the form
 * opens are answered by whenModal or ModalWatcher handlers registered before the click that opens
 * them. A test whose server cannot be started is skipped through QUOR_SKIP_UNLESS_REQUIRED unless
 * servers are required.
 */
#include "scriptedmessages.h"
#include "testservers.h"
#include "testtools.h"
#include "testwindows.h"
#include <quor/platform/ftpclient.h>
#include <quor/platform/ini.h>
#include <quor/platform/maillogin.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/mail/auth.h>
#include <quor/zuduver/settings/conf.h>
#include <quor/zuduver/settings/frmDwnlSettings.h>
#include <quor/zuduver/settings/settings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets its own temporary folder, used as both the install and the dependencies folder,
// with the database file and the templates folder inside it.
class ConfTest : public ::testing::Test
{
protected:
    // Folders are set on the settings before the database is created, since dm holds those
    // settings; an ASSERT stops the test if the database cannot be created or opened.
    void SetUp() override
    {
        // The scripted backend records every message the code under test shows; tests read and
        // clear its messages list.
        scripted = &ui::useScripted();
        // A zero pause here, and the nonzero one put back in TearDown, keep the setting from
        // carrying over to later tests in the same process.
        Useful::setDownloadPause(0);
        // The trailing slash is part of the value; tests then look for downloaded files under
        // dir/templates and dir/help.
        settings.InstallFolder = settings.DependenciesFolder = dir.path() + u'/';
        settings.TemplatesFolder = dir.filePath(u"templates"_s);
        ASSERT_TRUE(TDatafiles::createDatabase(dir.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(dm.open(dir.filePath(u"quordesktop.mdb"_s)));
        // Emptied so that catalogue() returns only rows a test inserts or an update writes,
        // whatever createDatabase put in the table.
        QSqlQuery(dm.database()).exec(u"DELETE FROM reports"_s);
    }
    void TearDown() override { Useful::setDownloadPause(3800); }

    // The window over the settings as they are now.
    std::unique_ptr<TConfForm> makeForm()
    {
        // Tests change settings after this call and the form acts on the new values, for example
        // the FTP password in FtpFormsUpdateAndTheSavedRemotePath.
        auto form = std::make_unique<TConfForm>(settings);
        form->setDatabase(&dm);
        // Each request the form makes to the tray is recorded;
        // MalformedDescriptorIsUpdatedUpToItsError expects exactly one, with false.
        form->setTray = [this](bool on) { tray.append(on); };
        return form;
    }
    // One string per catalogue row in insertion order, fields joined by '|', as in
    // "A|A.fr3|1.0|FR3|NULL|0".
    QStringList catalogue()
    {
        return tableRows(dm.database(),
            u"SELECT REPORTNAME, REPORTFILE, VERSION, Class, DESCRIP, logoRTF FROM reports ORDER BY rowid"_s);
    }
    // A cell with no item counts as an empty string, so the list always has one entry per grid
    // row; NAME.FR3's empty status in HttpFormsUpdate depends on this.
    QStringList column(const QTableWidget *grid, int c)
    {
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row)
            texts.append(grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return texts;
    }

    // Declaration order matters: dm is built from settings, so settings must come first, and
    // members are destroyed in reverse, so the database is gone before the temporary folder is
    // removed.
    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm {settings};
    ui::ScriptedBackend *scripted = nullptr;
    QList<bool> tray;
};

// Empty when the server runs; otherwise the server's name and its error, which becomes the skip
// reason.
QString startedServerOrSkipReason(const TestServer &server, const QString &what)
{
    return server.isRunning() ? QString() : what + u" could not be started: "_s + server.errorString();
}

} // namespace

// Checks the window's fixed layout: title, size, the help context of the window and of each page,
// and the labels and visibility of controls before any action.
TEST_F(ConfTest, PagesCaptionsAndHelpContexts)
{
    auto form = makeForm();
    EXPECT_EQ(form->windowTitle(), u"Quor Zuduver Client Configuration "_s);
    EXPECT_EQ(form->size(), QSize(590, 371));
    EXPECT_EQ(form->property("helpContext").toInt(), 1020);
    // In tab order; the terminal transfer page is the only one with help context 0.
    const QList<std::pair<QString, int>> pages = {{u"General"_s, 1020}, {u"Email settings"_s, 1023},
        {u"Update Quor Zuduver Client from Internet"_s, 1024}, {u"Test Bar Code font instalation"_s, 1026},
        {u"PDF exporter settings"_s, 1027}, {u"Transferences between your terminal and PC"_s, 0}};
    // ASSERT rather than EXPECT so the loop below never asks for a page that is not there.
    ASSERT_EQ(form->PageControl1->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(form->PageControl1->tabText(i), pages.at(i).first);
        EXPECT_EQ(form->PageControl1->widget(i)->property("helpContext").toInt(), pages.at(i).second);
    }
    // It opens on its first page.
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form->BitBtn1->text(), u"&OK - Save all settings"_s);
    EXPECT_EQ(form->BitBtn7->property("helpContext").toInt(), 1032);
    EXPECT_EQ(form->log->size(), QSize(205, 89));
    EXPECT_EQ(form->Iemaillogpass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->localFtp_pass->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(form->Label19->text().contains(u"To determine if the '3 of 9' bar code is loaded"_s));
    EXPECT_TRUE(form->barcodeFontState->text().contains(u"'3 of 9' bar-code font is"_s));
    EXPECT_EQ(form->StringGrid1->columnCount(), 5);
    // The grid and the progress bar stay hidden until an update runs; HttpFormsUpdate checks they
    // are hidden again after one.
    EXPECT_TRUE(form->StringGrid1->isHidden());
    EXPECT_TRUE(form->bar->isHidden());
    EXPECT_TRUE(form->CheckBox1->isHidden() && form->walls->isHidden() && form->FileListBox1->isHidden());
    EXPECT_EQ(form->ToolButton2->text(), u"Update help system"_s);
    EXPECT_EQ(form->btnUpload->text(), u"Update forms"_s);
    EXPECT_EQ(form->btnHostDirectory->toolTip(), u"Test settings"_s);

    // The download settings window is reachable without opening it modally, so tests can fill and
    // click it directly.
    TfrmDwnSettings &downloads = form->downloadSettingsWindow();
    EXPECT_EQ(downloads.windowTitle(), u"HTTP and FTP download and updates settings"_s);
    EXPECT_EQ(downloads.size(), QSize(461, 225));
    EXPECT_EQ(downloads.property("helpContext").toInt(), 1022);
    EXPECT_EQ(downloads.BitBtn1->text(), u"&Ok"_s);
    EXPECT_EQ(downloads.SpeedButton1->toolTip(), u"Test settings"_s);

    // The font check shows the font dialog; its choice is not used.
    int fontDialogs = 0;
    // Registered before the click that opens the dialog; rejecting it shows that nothing depends
    // on the chosen font.
    whenModal<QFontDialog>([&](QFontDialog &dialog) {
        ++fontDialogs;
        dialog.reject();
    });
    form->Button1->click();
    EXPECT_EQ(fontDialogs, 1);
}

// The enabled state of the mail controls, first as the form is built from the settings, then as
// the two check boxes are clicked.
TEST_F(ConfTest, MailEnablingRules)
{
    // never and composer are the two settings; fields and outlookTest are the expected enabled
    // states.
    struct Case
    {
        bool never, composer;
        bool fields, outlookTest;
    };
    // The fields follow "Never send mails"; "MS Outlook test" also needs the composer off.
    const QList<Case> cases = {
        {true, false, false, false},
        {true, true, false, false},
        {false, false, true, true},
        {false, true, true, false},
    };
    // A new form for each case, since the states checked here are those the form takes when it is
    // built.
    for (const Case &c : cases) {
        settings.dontwannasendmails = c.never;
        settings.AllwaysUseOurMailDispatcher = c.composer;
        auto form = makeForm();
        for (QWidget *w : std::initializer_list<QWidget *> {form->Iemailusername, form->Iemailaddress,
                 form->Iemailincoming, form->Iemailoutgoing, form->Iemailloguser, form->BitBtn6, form->BitBtn3,
                 form->AllwaysUseOurMailDispatcher})
            EXPECT_EQ(w->isEnabled(), c.fields) << w->objectName().toStdString() << c.never << c.composer;
        EXPECT_EQ(form->BitBtn7->isEnabled(), c.outlookTest) << c.never << c.composer;
        // The password field is enabled in every case; the rule does not reach it.
        EXPECT_TRUE(form->Iemaillogpass->isEnabled());
    }
    // Unchecking "Never send mails" enables the Outlook test whatever the composer setting.
    settings.dontwannasendmails = true;
    settings.AllwaysUseOurMailDispatcher = true;
    auto form = makeForm();
    // Disabled by hand so the later check can show that the click handlers leave this field alone.
    form->Iemaillogpass->setEnabled(false);
    form->dontwannasendmails->click();
    EXPECT_TRUE(form->BitBtn7->isEnabled());
    EXPECT_FALSE(form->Iemaillogpass->isEnabled()); // never touched
    // With "Never send mails" off, the composer box alone decides the Outlook test: off enables
    // it, on again disables it.
    form->AllwaysUseOurMailDispatcher->click();
    EXPECT_TRUE(form->BitBtn7->isEnabled());
    form->AllwaysUseOurMailDispatcher->click();
    EXPECT_FALSE(form->BitBtn7->isEnabled());
}

// Values come from the ini file through LoadINI into the form; closing drops edits, OK writes
// them.
TEST_F(ConfTest, LoadEditKeepAndSave)
{
    IniFile ini(settings.iniPath());
    ini.writeString(u"email"_s, u"incomingserver"_s, u"pop.example.com"_s);
    ini.writeString(u"email"_s, u"smtpsecurity"_s, u"tls"_s);
    ini.writeInteger(u"update"_s, u"updatevia"_s, 1);
    ini.writeBool(u"general"_s, u"preview"_s, true);
    // The argument to save is passed as it stands; the test only needs the file on disk before
    // LoadINI.
    ASSERT_TRUE(ini.save(true));
    settings.LoadINI(dir.path());
    auto form = makeForm();
    EXPECT_TRUE(form->preview->isChecked());
    EXPECT_EQ(form->Iemailincoming->text(), u"pop.example.com"_s);
    EXPECT_EQ(form->smtpsecurity->currentData().toString(), u"tls"_s);
    EXPECT_EQ(form->updateViaIndex(), 1);
    // These three were not written to the ini, so they show the values LoadINI gives when a key is
    // absent.
    EXPECT_TRUE(form->dontwannasendmails->isChecked());
    EXPECT_TRUE(form->localFtp_passive->isChecked());
    EXPECT_TRUE(form->Compressed->isChecked() && form->Enhanced->isChecked() && !form->FontsInside->isChecked());

    // Edited (here and in the download settings) and closed with the window's close button: the
    // edits are dropped, from the run, from the file and from the next opening.
    const QString tarmel = settings.TarmelServerPath;
    const QString site = settings.httpServerPath;
    form->show();
    form->preview->setChecked(false);
    form->TarmelServerPath->setText(u"/srv/share"_s);
    form->smtpsecurity->setCurrentIndex(form->smtpsecurity->findData(u"starttls"_s));
    // Written straight into the settings; close still restores it, so cancelling also undoes what
    // the download settings window stored.
    settings.httpServerPath = u"http://unsaved.example.org"_s; // as the download settings store it
    form->close();
    EXPECT_TRUE(settings.preview);
    EXPECT_EQ(settings.TarmelServerPath, tarmel);
    EXPECT_EQ(settings.smtpsecurity, u"tls"_s);
    EXPECT_EQ(settings.httpServerPath, site);
    // Closing did not write the file: preview is still true there.
    EXPECT_TRUE(IniFile(settings.iniPath()).readBool(u"general"_s, u"preview"_s, false));
    // Shown again, the form reloads its controls from the restored settings, not from the dropped
    // edits.
    form->show();
    EXPECT_TRUE(form->preview->isChecked());
    EXPECT_EQ(form->TarmelServerPath->text(), tarmel);
    EXPECT_EQ(form->smtpsecurity->currentData().toString(), u"tls"_s);

    // "&OK - Save all settings" writes and closes.
    form->preview->setChecked(false);
    form->TarmelServerPath->setText(u"/srv/share"_s);
    form->smtpsecurity->setCurrentIndex(form->smtpsecurity->findData(u"starttls"_s));
    form->FontsInside->setChecked(true);
    // BitBtn1 writes each edited value to its section of the ini and hides the window, with no
    // message shown.
    form->BitBtn1->click();
    EXPECT_FALSE(form->isVisible());
    const IniFile saved(settings.iniPath());
    EXPECT_FALSE(saved.readBool(u"general"_s, u"preview"_s, true));
    EXPECT_TRUE(saved.readBool(u"PDF Exporter"_s, u"FontsInside"_s, false));
    EXPECT_EQ(saved.readString(u"ServerPath"_s, u"TarmelServerPath"_s), u"/srv/share"_s);
    EXPECT_EQ(saved.readString(u"email"_s, u"smtpsecurity"_s), u"starttls"_s);
    EXPECT_TRUE(scripted->messages.isEmpty()) << messageTexts(*scripted).join(u'\n').toStdString();
}

// BitBtn3Click opens the SMTP authentication dialog filled from the settings; its Button1 writes
// the dialog's fields back into the same settings.
TEST_F(ConfTest, AdvancedSettingsEditTheSettings)
{
    settings.au_user = u"old"_s;
    auto form = makeForm();
    whenModal<TfrmSMTPauthentication>([](TfrmSMTPauthentication &dialog) {
        EXPECT_EQ(dialog.au_user->text(), u"old"_s);
        dialog.enableAUTH->setChecked(true);
        dialog.au_user->setText(u"relay"_s);
        dialog.au_pass->setText(u"pw"_s);
        dialog.Button1->click();
    });
    form->BitBtn3Click();
    EXPECT_TRUE(settings.enableAUTH);
    EXPECT_EQ(settings.au_user, u"relay"_s);
    EXPECT_EQ(settings.au_pass, u"pw"_s);
}

// The wallpaper list is filled only while CheckBox1 is checked; a choice goes to WallIndex at
// once, and unchecking sets WallIndex to -1 and empties the list.
TEST_F(ConfTest, WallpaperHandlers)
{
    settings.WallpaperFiles = {u"blue.jpg"_s, u"green.jpg"_s};
    auto form = makeForm();
    EXPECT_FALSE(form->walls->isEnabled());
    form->CheckBox1->setChecked(true);
    EXPECT_TRUE(form->walls->isEnabled());
    EXPECT_EQ(form->walls->count(), 2);
    form->walls->setCurrentIndex(1);
    EXPECT_EQ(settings.WallIndex, 1);
    form->CheckBox1->setChecked(false);
    EXPECT_EQ(settings.WallIndex, -1);
    EXPECT_EQ(form->walls->count(), 0);
    EXPECT_FALSE(form->walls->isEnabled());
}

// QUOR_OPENER names the program used to open the terminal folder; the script appends its first
// argument to "<script>.out", so the file shows exactly what was passed.
TEST_F(ConfTest, OpenerGetsTheTerminalFolder)
{
    const QString script = dir.filePath(u"opener.sh"_s);
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.out\"\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUOR_OPENER", script.toLocal8Bit());
    settings.httpServerPath = u"http://127.0.0.1:9/Zuduver/templates"_s;
    auto form = makeForm();
    form->TarmelServerPath->setText(u"/srv/tarmel xml"_s);
    form->SpeedButton2->click();
    // The opener may still be running when click returns, so the test polls until the output file
    // holds one line.
    EXPECT_TRUE(waitUntil([&] { return readFile(script + u".out"_s).count('\n') == 1; }));
    // A path with a space arrives as a single argument, unsplit.
    EXPECT_EQ(readFile(script + u".out"_s), "/srv/tarmel xml\n");
    // Set to a command that does nothing, so later tests start no opener of their own.
    qputenv("QUOR_OPENER", "true");
}

// The HTTP test reads the site's list of templates and says what came of it; it opens no browser.
TEST_F(ConfTest, HttpDownloadTestSaysWhetherTheSiteAnswers)
{
    QTemporaryDir site;
    HttpTestServer http(site.path());
    if (!http.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(http, u"http.server"_s).toStdString());
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/templates/templates.xml"_s), "<templates/>"));
    // Any opener started would exit at once, so the test cannot open a browser.
    qputenv("QUOR_OPENER", "false");
    settings.UpdateVia = 0;
    auto form = makeForm();
    TfrmDwnSettings &downloads = form->downloadSettingsWindow();
    downloads.show();
    struct Case
    {
        QString path;
        int style;
        QString said;
    };
    // The first case passes good with a trailing slash and expects good + "/templates.xml", so the
    // slash is not doubled.
    const QString good = http.url(u"Zuduver/templates"_s);
    const QList<Case> cases = {
        {good + u'/', ui::MB_OK_INFORMATION, u"The download site answers: "_s + good + u"/templates.xml was read."_s},
        {http.url(u"Zuduver/nothing"_s), -1,
            u"The download site does not answer: "_s + http.url(u"Zuduver/nothing/templates.xml"_s)
                + u"\nthe server answered HTTP 404"_s},
        {u"http://127.0.0.1:1/Zuduver"_s, -1,
            u"The download site does not answer: http://127.0.0.1:1/Zuduver/templates.xml\n"_s},
    };
    // Each case starts with no recorded messages and must end with exactly one.
    for (const Case &c : cases) {
        scripted->messages.clear();
        downloads.httpServerPath->setText(c.path);
        downloads.SpeedButton2->click();
        ASSERT_EQ(scripted->messages.size(), 1) << c.path.toStdString();
        const QString text = scripted->messages.first().text;
        // A refused connection is named by the transfer library in its own words.
        EXPECT_TRUE(text.startsWith(c.said)) << text.toStdString();
        // The refused-connection case gives only the prefix; the transfer library's own words
        // follow the newline.
        EXPECT_GT(text.size(), c.said.size() - 1);
        // -1 marks the failure cases, where any style except information is accepted.
        if (c.style >= 0)
            EXPECT_EQ(scripted->messages.first().style, c.style);
        else
            EXPECT_NE(scripted->messages.first().style, ui::MB_OK_INFORMATION);
    }
    qputenv("QUOR_OPENER", "true");
}

// UpdateVia 0 enables only the HTTP group, 1 only the FTP group, -1 neither; the index set on the
// main form carries into the download window BitBtn2 opens.
TEST_F(ConfTest, DownloadSettingsGroupsFollowUpdateVia)
{
    auto form = makeForm();
    struct Case
    {
        int via;
        bool ftp, http;
    };
    for (const Case &c : {Case {0, false, true}, Case {1, true, false}, Case {-1, false, false}}) {
        form->setUpdateViaIndex(c.via);
        EXPECT_EQ(form->updateViaIndex(), c.via);
        whenModal<TfrmDwnSettings>([&](TfrmDwnSettings &window) {
            EXPECT_EQ(window.FtpGroup->isEnabled(), c.ftp) << c.via;
            EXPECT_EQ(window.HttpGroup->isEnabled(), c.http) << c.via;
            window.ftpserver->setText(u"ftp%1.example.com"_s.arg(c.via));
            window.BitBtn1->click();
        });
        form->BitBtn2->click();
        // The typed FTP server is stored even when the FTP group is disabled, as cases 0 and -1
        // show.
        EXPECT_EQ(settings.ftpserver, u"ftp%1.example.com"_s.arg(c.via));
    }
}

// The terminal FTP button connects with the host:port, user and password typed on the page; the
// download window's button does the same with its own fields.
TEST_F(ConfTest, TerminalAndDownloadFtpTests)
{
    QTemporaryDir root;
    FtpTestServer server(root.path(), u"host"_s, u"hostpw"_s);
    if (!server.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(server, u"pyftpdlib"_s).toStdString());
    const QString host = u"127.0.0.1:%1"_s.arg(server.port());
    auto form = makeForm();
    form->localFtp_host->setText(host);
    form->localFtp_user->setText(u"host"_s);
    form->localFtp_pass->setText(u"hostpw"_s);
    form->btnHostDirectory->click();
    EXPECT_TRUE(form->LocalFTP().connected());
    EXPECT_TRUE(scripted->messages.isEmpty());
    form->localFtp_pass->setText(u"wrong-secret"_s);
    form->btnHostDirectory->click();
    EXPECT_FALSE(form->LocalFTP().connected());
    ASSERT_EQ(scripted->messages.size(), 1);
    // The failure message must not contain the password typed.
    EXPECT_FALSE(scripted->messages.first().text.contains(u"wrong-secret"_s));

    scripted->messages.clear();
    settings.UpdateVia = 1; // the FTP group is enabled only then
    TfrmDwnSettings &downloads = form->downloadSettingsWindow();
    downloads.show();
    downloads.ftpserver->setText(host);
    downloads.ftpuser->setText(u"host"_s);
    downloads.ftppass->setText(u"hostpw"_s);
    downloads.SpeedButton1->click();
    EXPECT_TRUE(downloads.ftpClient().connected());
    EXPECT_TRUE(scripted->messages.isEmpty());
    // A server that cannot be reached also gives exactly one message and leaves the client
    // disconnected.
    downloads.ftpserver->setText(u"127.0.0.1:1"_s);
    downloads.SpeedButton1->click();
    EXPECT_FALSE(downloads.ftpClient().connected());
    EXPECT_EQ(scripted->messages.size(), 1);
}

// The mail test logs in to POP3 first and goes on to SMTP only when that succeeds, writing one log
// line per step.
TEST_F(ConfTest, MailTestLogsInToPop3ThenSmtp)
{
    if (!QFile::exists(u"/usr/sbin/dovecot"_s))
        QUOR_SKIP_UNLESS_REQUIRED("dovecot-pop3d is not installed");
    QTemporaryDir work;
    Pop3TestServer pop3(work.filePath(u"pop3"_s), u"alice"_s, u"pop-secret"_s);
    SmtpTestServer smtp(work.filePath(u"smtp"_s), u"alice"_s, u"pop-secret"_s);
    QDir().mkpath(work.filePath(u"smtp"_s));
    if (!pop3.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(pop3, u"dovecot"_s).toStdString());
    if (!smtp.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(smtp, u"aiosmtpd"_s).toStdString());

    settings.dontwannasendmails = false;
    auto form = makeForm();
    form->Iemailincoming->setText(u"127.0.0.1:%1"_s.arg(pop3.port()));
    form->Iemailoutgoing->setText(u"127.0.0.1:%1"_s.arg(smtp.port()));
    form->Iemailloguser->setText(u"alice"_s);
    form->Iemaillogpass->setText(u"pop-secret"_s);
    const QString bothLines = u"Connecting POP3...\nConnecting SMTP..."_s;

    // Neither test server offers encryption: unless the settings allow a log-in in clear, the
    // POP3 step stops before the password is sent, and so does it when encryption is required.
    const QString refusal = u"POP3 server 127.0.0.1:%1: the server offers no encryption (STARTTLS), and the password "
                            "is never sent in clear. smtpsecurity=none in [email] of quordesktop.ini allows a log-in "
                            "without encryption."_s.arg(pop3.port());
    // Both values need encryption the test servers cannot offer, so the POP3 step stops with the
    // same refusal and only its line in the log.
    for (const QString &security : {u"starttls-if-offered"_s, u"starttls"_s}) {
        form->smtpsecurity->setCurrentIndex(form->smtpsecurity->findData(security));
        form->BitBtn6->click();
        EXPECT_EQ(form->log->toPlainText(), u"Connecting POP3..."_s);
        EXPECT_EQ(messageTexts(*scripted), QStringList {refusal});
        EXPECT_FALSE(form->POP3().connected());
        scripted->messages.clear();
    }

    // Passing once allowed: both lines, no message, and no mail sent.
    form->smtpsecurity->setCurrentIndex(form->smtpsecurity->findData(u"none"_s));
    ASSERT_EQ(form->smtpsecurity->currentData().toString(), u"none"_s);
    form->BitBtn6->click();
    EXPECT_EQ(form->log->toPlainText(), bothLines);
    EXPECT_TRUE(scripted->messages.isEmpty()) << messageTexts(*scripted).join(u'\n').toStdString();
    EXPECT_TRUE(form->POP3().connected());
    EXPECT_TRUE(form->SMTP().connected());
    // The test only logs in: the SMTP server receives no mail.
    EXPECT_TRUE(smtp.received().isEmpty());

    // The SMTP log-in refused: both lines, one error without the password.
    SmtpTestServer otherSmtp(work.filePath(u"smtp2"_s), u"alice"_s, u"another-secret"_s);
    ASSERT_TRUE(otherSmtp.isRunning());
    form->Iemailoutgoing->setText(u"127.0.0.1:%1"_s.arg(otherSmtp.port()));
    form->BitBtn6->click();
    EXPECT_EQ(form->log->toPlainText(), bothLines);
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(scripted->messages.first().text.startsWith(u"SMTP server 127.0.0.1:"_s))
        << scripted->messages.first().text.toStdString();
    EXPECT_FALSE(scripted->messages.first().text.contains(u"secret"_s));
    EXPECT_FALSE(form->SMTP().connected());

    // The POP3 log-in refused: the SMTP step is not tried.
    scripted->messages.clear();
    // A POP3 refusal stops the test before SMTP, so the log holds one line.
    form->Iemaillogpass->setText(u"wrong-secret"_s);
    form->BitBtn6->click();
    EXPECT_EQ(form->log->toPlainText(), u"Connecting POP3..."_s);
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(scripted->messages.first().text.startsWith(u"POP3 server 127.0.0.1:"_s));
    EXPECT_FALSE(scripted->messages.first().text.contains(u"wrong-secret"_s));

    // An empty incoming server fails at POP3 too.
    scripted->messages.clear();
    // An empty incoming server is caught before any connection is tried.
    form->Iemailincoming->clear();
    form->BitBtn6->click();
    EXPECT_EQ(form->log->toPlainText(), u"Connecting POP3..."_s);
    EXPECT_EQ(messageTexts(*scripted), QStringList {u"No POP3 server given"_s});
    EXPECT_FALSE(form->SMTP().connected());
}

namespace {

// Five records: "ok" twice, "missing" with no file on the site, "NAME" with an upper-case format,
// and "../escape", whose name leaves the templates folder. The grid names are FORM plus '.' plus
// format, so "NAME" becomes "NAME.FR3".
const char *const UpdateDescriptor = R"(<?xml version="1.0"?>
<TEMPLATES>
<RECORD><FORM>ok</FORM><FORM_PROPERTIES version="2.1" description="Okay" format="fr3"/></RECORD>
<RECORD><FORM>missing</FORM><FORM_PROPERTIES version="1" description="Gone" format="fr3"/></RECORD>
<RECORD><FORM>NAME</FORM><FORM_PROPERTIES version="1" description="Upper" format="FR3"/></RECORD>
<RECORD><FORM>ok</FORM><FORM_PROPERTIES version="2.1" description="Okay" format="fr3"/></RECORD>
<RECORD><FORM>../escape</FORM><FORM_PROPERTIES version="1" description="Hostile" format="fr3"/></RECORD>
</TEMPLATES>
)";

} // namespace

TEST_F(ConfTest, HttpFormsUpdate)
{
    QTemporaryDir site;
    HttpTestServer http(site.path());
    if (!http.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(http, u"http.server"_s).toStdString());
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/templates/templates.xml"_s), UpdateDescriptor));
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/templates/ok.fr3"_s), "<TfrxReport/>"));
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/templates/NAME.FR3"_s), "upper"));
    // The file exists one level up on the site, so only the name check keeps "../escape.fr3" from
    // being fetched.
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/escape.fr3"_s), "outside"));
    // A template that cannot be fetched is left as it was.
    ASSERT_TRUE(writeFile(dir.filePath(u"templates/missing.fr3"_s), "old"));
    // A catalogue row for the same form in other case, with logoRTF 1, checks that an update edits
    // this row rather than adding one.
    QSqlQuery(dm.database())
        .exec(
            u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class, logoRTF) VALUES ('Ok', 'Ok.fr3', '1.0', 'FR3', 1)"_s);
    settings.httpServerPath = http.url(u"Zuduver/templates"_s);
    settings.UpdateVia = 0;
    auto form = makeForm();
    form->show();
    form->btnUpload->click();

    // One grid row per record, the repeated "ok" included.
    EXPECT_EQ(column(form->StringGrid1, 0),
        QStringList({u"ok.fr3"_s, u"missing.fr3"_s, u"NAME.FR3"_s, u"ok.fr3"_s, u"../escape.fr3"_s}));
    EXPECT_EQ(column(form->StringGrid1, 1), QStringList({u"Okay"_s, u"Gone"_s, u"Upper"_s, u"Okay"_s, u"Hostile"_s}));
    // NAME.FR3's row has no status and its file is not written, though the site holds it.
    EXPECT_EQ(column(form->StringGrid1, 4),
        QStringList({u"Ok"_s, u"Error downloading"_s, QString(), u"Ok"_s, u"Error downloading"_s}));
    EXPECT_EQ(readFile(dir.filePath(u"templates/ok.fr3"_s)), "<TfrxReport/>");
    EXPECT_FALSE(QFile::exists(dir.filePath(u"templates/NAME.FR3"_s)));
    EXPECT_EQ(readFile(dir.filePath(u"templates/missing.fr3"_s)), "old");
    EXPECT_FALSE(QFile::exists(dir.filePath(u"escape.fr3"_s)));
    // The descriptor is downloaded into the templates folder (the parse error in
    // MalformedDescriptorIsUpdatedUpToItsError names that path) and is not left there after a good
    // run.
    EXPECT_FALSE(QFile::exists(dir.filePath(u"templates/templates.xml"_s)));
    // The existing row (found ignoring case) is edited, its other fields kept; no duplicate.
    EXPECT_EQ(catalogue(), QStringList {u"OK|OK.FR3|2.1|FR3|Okay|1"_s});
    // The settings are saved and the window closed; the toolbar is usable again.
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QFile::exists(settings.iniPath()));
    EXPECT_TRUE(form->ToolBar1->isEnabled());
    EXPECT_TRUE(form->StringGrid1->isHidden());
    EXPECT_TRUE(form->bar->isHidden());
    // The templates that could not be fetched, each with its reason.
    EXPECT_EQ(messageTexts(*scripted),
        QStringList {u"Some files could not be updated:\nmissing.fr3: The server answered 404 Not Found\n"
                     "../escape.fr3: the name reaches outside the templates folder"_s});
    scripted->messages.clear();

    // Every template failing still saves and closes; a new template is appended.
    QFile::remove(settings.iniPath());
    // Root and properties elements have other names here; letter still reaches the catalogue with
    // its format and version, while gone has no file on the site.
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/templates/templates.xml"_s),
        R"(<T><FORM>gone</FORM><P format="doc" version="3"/><FORM>letter</FORM><P format="doc" version="4"/></T>)"));
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/templates/letter.doc"_s), "doc"));
    form->show();
    form->btnUpload->click();
    EXPECT_EQ(column(form->StringGrid1, 4), QStringList({u"Error downloading"_s, u"Ok"_s}));
    // The new row: name and file upper-cased, version 4, class DOC, empty description, logoRTF 0.
    EXPECT_EQ(catalogue(), QStringList({u"OK|OK.FR3|2.1|FR3|Okay|1"_s, u"LETTER|LETTER.DOC|4|DOC||0"_s}));
    QFile::remove(settings.iniPath());
    // The only form fails; the settings are still saved and the window closed.
    ASSERT_TRUE(
        writeFile(site.filePath(u"Zuduver/templates/templates.xml"_s), R"(<T><FORM>gone</FORM><P format="doc"/></T>)"));
    form->show();
    form->btnUpload->click();
    EXPECT_EQ(column(form->StringGrid1, 4), QStringList {u"Error downloading"_s});
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QFile::exists(settings.iniPath()));

    // No descriptor on the site: said with the server's answer; nothing is saved and the window
    // stays.
    QFile::remove(settings.iniPath());
    QFile::remove(site.filePath(u"Zuduver/templates/templates.xml"_s));
    form->show();
    scripted->messages.clear();
    form->btnUpload->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(QFile::exists(settings.iniPath()));
    EXPECT_TRUE(form->ToolBar1->isEnabled());
    EXPECT_EQ(messageTexts(*scripted),
        QStringList {u"Error downloading "_s + http.url(u"Zuduver/templates/templates.xml"_s)
            + u"\nThe server answered 404 Not Found"_s});

    // The help file missing on the site, and a site that cannot be reached: both said.
    scripted->messages.clear();
    // VendorSite without its trailing slash; the help file is not on the site, so its download
    // reports the 404.
    settings.VendorSite = http.url().chopped(1);
    form->ToolButton2->click();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(scripted->messages[0].text.endsWith(u"\nThe server answered 404 Not Found"_s))
        << scripted->messages[0].text.toStdString();
    scripted->messages.clear();
    settings.httpServerPath = u"http://127.0.0.1:1/Zuduver/templates"_s; // nothing listens on port 1
    form->btnUpload->click();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(scripted->messages[0].text.startsWith(
        u"Error downloading http://127.0.0.1:1/Zuduver/templates/templates.xml\nFailed to connect to 127.0.0.1 port 1"_s))
        << scripted->messages[0].text.toStdString();
}

// A descriptor that breaks after its first form: the forms read before the error are updated,
// those after are not, and two messages are shown.
TEST_F(ConfTest, MalformedDescriptorIsUpdatedUpToItsError)
{
    QTemporaryDir site;
    HttpTestServer http(site.path());
    if (!http.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(http, u"http.server"_s).toStdString());
    ASSERT_TRUE(writeFile(site.filePath(u"t/templates.xml"_s),
        R"(<T><FORM>ok</FORM><P format="fr3" version="1"/><FORM>late</FORM><broken></T>)"));
    ASSERT_TRUE(writeFile(site.filePath(u"t/ok.fr3"_s), "ok"));
    settings.httpServerPath = http.url(u"t"_s);
    auto form = makeForm();
    form->btnUpload->click();
    ASSERT_EQ(scripted->messages.size(), 2);
    EXPECT_TRUE(scripted->messages.at(0).text.startsWith(u"An error occurred while parsing the XML file document: "_s));
    EXPECT_EQ(scripted->messages.at(0).caption, u"Attention"_s);
    EXPECT_TRUE(scripted->messages.at(1).text.startsWith(u"An error occurred while parsing the template document "_s
        + dir.filePath(u"templates/templates.xml"_s) + u"\r\n"_s));
    EXPECT_TRUE(scripted->messages.at(1).text.endsWith(u"\r\n"_s));
    // Exactly one tray request, with false, during the update.
    EXPECT_EQ(tray, QList<bool> {false});
    EXPECT_EQ(readFile(dir.filePath(u"templates/ok.fr3"_s)), "ok");
    // Only "ok" reaches the catalogue; "late" came after the parse error.
    EXPECT_EQ(catalogue(), QStringList {u"OK|OK.FR3|1|FR3||0"_s});
}

// The FTP route lists the remote forms folder and fetches each template file, reporting per entry
// whether it was fetched.
TEST_F(ConfTest, FtpFormsUpdateAndTheSavedRemotePath)
{
    QTemporaryDir root;
    ASSERT_TRUE(writeFile(root.filePath(u"forms/A.fr3"_s), "a"));
    ASSERT_TRUE(writeFile(root.filePath(u"forms/notes.txt"_s), "not a template"));
    ASSERT_TRUE(writeFile(root.filePath(u"forms/B.doc"_s), "b"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"forms/sub.fr3"_s)));
    // A name with a control character, which must not be written locally.
    ASSERT_TRUE(writeFile(root.filePath(u"forms/bad\x01.fr3"_s), "hostile"));
    ASSERT_TRUE(writeFile(root.filePath(u"forms2/C.rtf"_s), "c"));
    FtpTestServer server(root.path(), u"vendor"_s, u"vendorpw"_s);
    if (!server.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED(startedServerOrSkipReason(server, u"pyftpdlib"_s).toStdString());
    settings.UpdateVia = 1;
    settings.ftpserver = u"127.0.0.1:%1"_s.arg(server.port());
    settings.ftpuser = u"vendor"_s;
    settings.ftppass = u"vendorpw"_s;
    // RemotePathForms is the folder read; Edit1 is the download window's field for it, which
    // counts only after the settings are saved.
    settings.RemotePathForms = settings.Edit1 = u"forms"_s;
    auto form = makeForm();
    form->show();
    // The update page, where the button is.
    form->PageControl1->setCurrentIndex(2);
    form->btnUpload->click();

    QStringList results;
    for (int row = 0; row < form->StringGrid1->rowCount(); ++row)
        results.append(form->StringGrid1->item(row, 0)->text()
            + u'|'
            // a folder's size depends on the file system
            + (form->StringGrid1->item(row, 3)->text().startsWith(u'd') ? u"dir"_s
                                                                        : form->StringGrid1->item(row, 1)->text())
            + u'|' + form->StringGrid1->item(row, 3)->text().left(1) + u'|'
            + (form->StringGrid1->item(row, 4) ? form->StringGrid1->item(row, 4)->text() : QString()));
    // Sorted because the order of the listing comes from the server.
    results.sort();
    // notes.txt is listed but not fetched, so its status is empty; the folder named sub.fr3 and
    // the control-character name are refused.
    EXPECT_EQ(results,
        QStringList({u"A.fr3|1|-|YES"_s, u"B.doc|1|-|YES"_s, u"bad\x01.fr3|7|-|NO"_s, u"notes.txt|14|-|"_s,
            u"sub.fr3|dir|d|NO"_s}));
    // What could not be fetched is said, each with its reason.
    const QStringList told = messageTexts(*scripted);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(u"Some files could not be updated:\n"_s)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(u"bad\x01.fr3: the name reaches outside the folder"_s)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(u"\nsub.fr3: "_s)) << told[0].toStdString();
    EXPECT_EQ(readFile(dir.filePath(u"templates/A.fr3"_s)), "a");
    EXPECT_EQ(readFile(dir.filePath(u"templates/B.doc"_s)), "b");
    EXPECT_FALSE(QFile::exists(dir.filePath(u"templates/notes.txt"_s)));
    // Only the two fetched templates are in the folder.
    EXPECT_EQ(QDir(dir.filePath(u"templates"_s)).entryList(QDir::Files), QStringList({u"A.fr3"_s, u"B.doc"_s}));
    // FTP rows take the file name without extension as REPORTNAME, version 1.0, no description and
    // logoRTF 0.
    EXPECT_EQ(catalogue(), QStringList({u"A|A.fr3|1.0|FR3|NULL|0"_s, u"B|B.doc|1.0|DOC|NULL|0"_s}));
    // The FTP route neither saves nor closes; the grid keeps its results.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->StringGrid1->isVisible());
    EXPECT_FALSE(QFile::exists(settings.iniPath()));
    // The update connection is closed once the pass ends.
    EXPECT_FALSE(form->UpdateNowFTP().connected());

    // A new forms folder typed in the download settings counts once the settings are saved.
    whenModal<TfrmDwnSettings>([](TfrmDwnSettings &window) {
        window.Edit1->setText(u"forms2"_s);
        window.BitBtn1->click();
    });
    form->BitBtn2->click();
    form->btnUpload->click();
    // Not saved yet: the old folder is still read.
    EXPECT_EQ(column(form->StringGrid1, 0).size(), 5);
    form->show();
    // Saving copies the download window's folder into RemotePathForms.
    form->BitBtn1->click();
    EXPECT_EQ(settings.RemotePathForms, u"forms2"_s);
    form->show();
    form->btnUpload->click();
    EXPECT_EQ(column(form->StringGrid1, 0), QStringList {u"C.rtf"_s});
    EXPECT_EQ(column(form->StringGrid1, 4), QStringList {u"YES"_s});
    EXPECT_EQ(readFile(dir.filePath(u"templates/C.rtf"_s)), "c");

    // A refused log-in is shown and the toolbar comes back.
    settings.ftppass = u"wrong"_s;
    scripted->messages.clear();
    form->btnUpload->click();
    EXPECT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(form->ToolBar1->isEnabled());
}

// Over HTTP the help file is fetched from VendorSite; over FTP only the .chm and .html files of
// RemotePathHelp are copied, and neither route touches the catalogue.
TEST_F(ConfTest, HelpUpdatesOverHttpAndFtp)
{
    QTemporaryDir site;
    HttpTestServer http(site.path());
    QTemporaryDir root;
    FtpTestServer ftp(root.path(), u"vendor"_s, u"vendorpw"_s);
    if (!http.isRunning() || !ftp.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED("the HTTP or FTP test server could not be started");
    ASSERT_TRUE(writeFile(site.filePath(u"Zuduver/help/quordesktop.chm"_s), "ITSF help"));
    // Chopped only when the URL ends with a slash, so VendorSite has none.
    settings.VendorSite = http.url().chopped(http.url().endsWith(u'/') ? 1 : 0);
    auto form = makeForm();
    form->setUpdateViaIndex(0);
    form->ToolButton2->click();
    EXPECT_EQ(readFile(dir.filePath(u"help/quordesktop.chm"_s)), "ITSF help");
    EXPECT_TRUE(scripted->messages.isEmpty());
    EXPECT_TRUE(form->ToolBar1->isEnabled());

    ASSERT_TRUE(writeFile(root.filePath(u"hlp/guide.chm"_s), "chm"));
    ASSERT_TRUE(writeFile(root.filePath(u"hlp/index.html"_s), "html"));
    ASSERT_TRUE(writeFile(root.filePath(u"hlp/readme.txt"_s), "txt"));
    ASSERT_TRUE(writeFile(root.filePath(u"hlp/form.fr3"_s), "fr3"));
    settings.ftpserver = u"127.0.0.1:%1"_s.arg(ftp.port());
    settings.ftpuser = u"vendor"_s;
    settings.ftppass = u"vendorpw"_s;
    settings.RemotePathHelp = u"hlp"_s;
    form->setUpdateViaIndex(1);
    form->ToolButton2->click();
    EXPECT_EQ(readFile(dir.filePath(u"help/guide.chm"_s)), "chm");
    EXPECT_EQ(readFile(dir.filePath(u"help/index.html"_s)), "html");
    EXPECT_FALSE(QFile::exists(dir.filePath(u"help/readme.txt"_s)));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"help/form.fr3"_s)));
    EXPECT_TRUE(catalogue().isEmpty());
    EXPECT_TRUE(scripted->messages.isEmpty()) << messageTexts(*scripted).join(u'\n').toStdString();
}

TEST(ConfSettings, VendorSiteFromServerIni)
{
    QTemporaryDir dir;
    IniFile server(dir.filePath(u"server.ini"_s));
    server.writeString(u"Internal"_s, u"VendorSite"_s, u"http://127.0.0.1:8080/"_s);
    ASSERT_TRUE(server.save());
    TConfSettings settings;
    settings.LoadINI(dir.path());
    EXPECT_EQ(settings.helpFileUrl(), u"http://127.0.0.1:8080/Zuduver/help/quordesktop.chm"_s);
    EXPECT_EQ(settings.httpServerPath, u"http://127.0.0.1:8080/Zuduver/templates"_s);
}
