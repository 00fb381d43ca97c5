/*
 * Tests of the mail code against a local SMTP test server and shell scripts on PATH that answer
 * the desktop's mail handler lookup and act as the mail program. They cover the SMTP settings file
 * search, the composer TfrmMailer, the mail form TfrmMailForm with its status window, hand-off to
 * the desktop mail program, the job, batch and roster mailing functions with their outcomes, the
 * support bundle, and the settings dialogs. Message boxes go through the scripted backend, whose
 * recorded messages and queued answers the tests read and set. Modal windows are driven by
 * whenModal callbacks registered before the call that opens them.
 */
#include "scriptedmessages.h"
#include "testservers.h"
#include "testtools.h"
#include "testwindows.h"
#include <quor/platform/ui.h>
#include <quor/zuduver/mail/MailUnit.h>
#include <quor/zuduver/mail/MailerCode.h>
#include <quor/zuduver/mail/auth.h>
#include <quor/zuduver/mail/jobmail.h>
#include <quor/zuduver/mail/logmail.h>
#include <quor/zuduver/mail/mailer.h>
#include <quor/zuduver/mail/mailform.h>
#include <quor/zuduver/mail/outlook_set.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <curl/curl.h>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A temporary world for the mail code: QUOR_SMTP.INI in a program folder, an SMTP server that
// keeps what it receives, the current folder with QUOR/QUOR_EXTENSIONS.INI, and stand-ins for
// the desktop's xdg-mime and for Thunderbird first on PATH. Thunderbird records every argument
// it gets in "compose.log", one per line after a "--" line per call; each call's lines are
// appended in one write, so a call that is counted is complete.
class MailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_ui = &ui::useScripted();
        // Interactive mode lets the forms wait for a person; the slow-send test turns it off to
        // check the unattended path.
        m_ui->setInteractive(true);
        // The old folder is saved so TearDown can return to it; the tests then run inside the
        // temporary folder.
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // Points the SMTP settings search at two folders under the temporary one, with the
        // program-files folder searched first.
        setSmtpSettingsFoldersForTesting(path(u"programfiles"_s), path(u"program"_s));
        QDir().mkpath(path(u"programfiles"_s));
        QDir().mkpath(path(u"users/"_s));
        // UsersPath puts the composer's temporary HTML pages under users/, as the HTML body test
        // checks.
        ASSERT_TRUE(writeFile(
            path(u"QUOR/QUOR_EXTENSIONS.INI"_s), "[UsersPath]\r\nUsersPath=" + path(u"users"_s).toUtf8() + "\r\n"));

        // PATH is saved before the bin folder is put in front of it, and TearDown restores it.
        m_oldPath = qgetenv("PATH");
        const QString bin = path(u"bin"_s);
        // xdg-mime exits with status 4 when the handler file is missing or empty, and otherwise
        // prints the handler name, so setHandler({}) makes the lookup fail.
        ASSERT_TRUE(writeFile(bin + u"/xdg-mime"_s,
            "#!/bin/sh\n[ -s " + path(u"handler"_s).toUtf8() + " ] || exit 4\ncat " + path(u"handler"_s).toUtf8()
                + "\n"));
        // The script collects "--" and each argument, one per line, into one shell variable, so
        // the append to the log is a single printf.
        ASSERT_TRUE(writeFile(bin + u"/thunderbird"_s,
            "#!/bin/sh\ncall=$({ echo --; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; })\n"
            "printf '%s\\n' \"$call\" >> "
                + path(u"compose.log"_s).toUtf8() + "\n"));
        // Owner read and execute permission is enough for the shell to run the scripts.
        for (const QString &name : {u"xdg-mime"_s, u"thunderbird"_s})
            QFile::setPermissions(bin + u"/"_s + name, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.toLocal8Bit() + ":" + m_oldPath);
        // Each test starts with the handler the compose calls go through; tests switch to other
        // handlers to reach the form paths.
        setHandler(u"thunderbird.desktop"_s);

        conf.DependenciesFolder = path(u"work/"_s);
        conf.XmlFolder = path(u"work/XMLs"_s);
        conf.AttachmentsFolder = path(u"attachments"_s);
        // Both switches start off, so mail goes to the desktop mail program unless a test changes
        // them.
        conf.dontwannasendmails = false;
        conf.AllwaysUseOurMailDispatcher = false;
        conf.Iemailaddress = u"desk@example.org"_s;
        QDir().mkpath(conf.XmlFolder);
    }

    void TearDown() override
    {
        // Undoes SetUp, so the next test sees the original PATH, folder and settings search.
        qputenv("PATH", m_oldPath);
        QDir::setCurrent(m_oldCwd);
        setSmtpSettingsFoldersForTesting({}, {});
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    void setHandler(const QString &handler) { ASSERT_TRUE(writeFile(path(u"handler"_s), handler.toUtf8())); }

    void startServer(const QString &user = {}, const QString &password = {})
    {
        // The server keeps what it receives under inbox/, which is created here as well.
        m_server = std::make_unique<SmtpTestServer>(path(u"inbox"_s), user, password);
        ASSERT_TRUE(QDir().mkpath(path(u"inbox"_s)));
        ASSERT_TRUE(m_server->isRunning()) << m_server->errorString().toStdString();
    }
    // QUOR_SMTP.INI in the program folder (the program-files one is looked at first).
    void writeSmtpIni(quint16 port, const QByteArray &from = "desk@example.org")
    {
        // INI lines end in CR LF; HOST is always the loopback address, and only the port and the
        // sender vary.
        ASSERT_TRUE(writeFile(path(u"program/QUOR_SMTP.INI"_s),
            "[QUORSMTP]\r\nHOST=127.0.0.1\r\nPORT=" + QByteArray::number(port) + "\r\nFROM=" + from + "\r\n"));
    }
    // Empty when no server was started, so tests without one can still check that nothing arrived.
    QStringList received() const { return m_server ? m_server->received() : QStringList(); }

    // The mail form's settings for the test server, logging in as "mailer" with `password`.
    void configureMailForm(const QString &password)
    {
        conf.Iemailincoming = u"pop.example.org"_s;
        conf.Iemailoutgoing = u"127.0.0.1:%1"_s.arg(m_server->port());
        conf.Iemailloguser = u"desk"_s;
        conf.Iemaillogpass = u"incoming-secret"_s;
        conf.Iemailusername = u"Desk"_s;
        conf.enableAUTH = true;
        conf.au_user = u"mailer"_s;
        conf.au_pass = password;
        // The test server offers no STARTTLS: the password may go in clear only when allowed.
        conf.smtpsecurity = u"none"_s;
    }

    // The argument lists Thunderbird was called with, waiting a while for `expected` calls (the
    // program is started without waiting for it).
    QList<QStringList> composeCalls(int expected = 0) const
    {
        // Counts the "--" lines, one per call, until at least `expected` are logged; with the
        // default of 0 the condition holds at once and the log is read as it stands.
        waitUntil([&] { return readFile(path(u"compose.log"_s)).count("--\n") >= expected; });
        QList<QStringList> calls;
        // Each "--" starts a new call; lines before the first "--" and blank lines are ignored.
        for (const QString &line : QString::fromUtf8(readFile(path(u"compose.log"_s))).split(u'\n')) {
            if (line == u"--"_s)
                calls.append(QStringList());
            else if (!calls.isEmpty() && !line.isEmpty())
                calls.last().append(line);
        }
        return calls;
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        // Attachments go under attachments/, the folder set as AttachmentsFolder.
        const QString p = path(u"attachments/"_s + name);
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    }

    QStringList warnings() const { return messageTexts(*m_ui); }
    // What a server that refuses the login of `user` makes the client say.
    QString loginRefusal(const QString &user = u"mailer"_s) const
    {
        // Two arg calls fill in the port and the account; the 535 reply is the test server's
        // refusal.
        return u"The outgoing mail server 127.0.0.1:%1 refused the login of the account \"%2\". The server answered: "
               "535 5.7.8 Authentication credentials invalid"_s.arg(m_server->port())
                   .arg(user);
    }

    QTemporaryDir m_dir;
    ui::ScriptedBackend *m_ui = nullptr;
    std::unique_ptr<SmtpTestServer> m_server;
    TConfSettings conf;
    // The run's status window, which every mail form of a test logs its send to.
    TfrmEmailStatus emailStatus;
    QString m_oldCwd;
    QByteArray m_oldPath;
};

TEST_F(MailTest, SettingsFileSearchOrder)
{
    // While only the program folder has the file, that file is used; unset keys such as USER read
    // as empty.
    writeSmtpIni(2525);
    const TSmtpSettings program = LoadSmtpSettings();
    EXPECT_EQ(SmtpSettingsPath(), path(u"program/QUOR_SMTP.INI"_s));
    EXPECT_EQ(program.PORT, u"2525"_s);
    EXPECT_EQ(program.USER, QString());
    // Once the program-files file exists it takes precedence, and its lowercase section and key
    // names still load.
    ASSERT_TRUE(writeFile(path(u"programfiles/QuoriSMTP/QUOR_SMTP.INI"_s),
        "[quorsmtp]\r\nhost=smtp.example.org\r\nUSER=u\r\nPASSWORD=p\r\nSCPATH=x\r\n"));
    // Keys missing from this file read as empty, as PORT shows, even though the other file set
    // one.
    const TSmtpSettings shared = LoadSmtpSettings();
    EXPECT_EQ(SmtpSettingsPath(), path(u"programfiles/QuoriSMTP/QUOR_SMTP.INI"_s));
    EXPECT_EQ(shared.HOST, u"smtp.example.org"_s);
    EXPECT_EQ(shared.PORT, QString());
    EXPECT_EQ(shared.PASSWORD, u"p"_s);
    EXPECT_EQ(shared.SCPATH, u"x"_s);
}

TEST_F(MailTest, ComposerRefusesBadAddresses)
{
    startServer();
    writeSmtpIni(m_server->port());
    struct Case
    {
        QString from, to, cc, bc, warning;
    };
    // One expected warning per case: an invalid From adds the advice to contact the administrator,
    // a blank To is required, a To holding two addresses is refused as one invalid address, and CC
    // and BC are checked the same way.
    const QList<Case> cases {
        {u"not an address"_s, u"a@example.org"_s, {}, {},
            u"Field \"From\": not an address is not a valid e-mail address.\r\nPlease contact your system administrator."_s},
        {u"desk@example.org"_s, u"  "_s, {}, {}, u"Field \"To\" is required."_s},
        {u"desk@example.org"_s, u"a@example.org,b@example.org"_s, {}, {},
            u"Field \"To\": a@example.org,b@example.org is not a valid e-mail address."_s},
        {u"desk@example.org"_s, u"a@example.org"_s, u"c@"_s, {}, u"Field \"CC\": c@ is not a valid e-mail address."_s},
        {u"desk@example.org"_s, u"a@example.org"_s, {}, u"bc.example.org"_s,
            u"Field \"BC\": bc.example.org is not a valid e-mail address."_s},
    };
    for (const Case &c : cases) {
        m_ui->messages.clear();
        TfrmMailer mailer;
        mailer.edtFrom->setText(c.from);
        mailer.edtTo->setText(c.to);
        mailer.edtCC->setText(c.cc);
        mailer.edtBC->setText(c.bc);
        mailer.edtSubject->setText(u"kept"_s);
        // btnSendClick is called directly, so the check runs without showing the form.
        mailer.btnSendClick();
        ASSERT_EQ(m_ui->messages.size(), 1) << c.warning.toStdString();
        EXPECT_EQ(m_ui->messages[0].text, c.warning);
        EXPECT_EQ(m_ui->messages[0].style, ui::MB_OK_WARNING);
        EXPECT_FALSE(mailer.Sent);
        EXPECT_EQ(mailer.edtTo->text(), c.to); // the input stays for correcting
        EXPECT_EQ(mailer.edtSubject->text(), u"kept"_s);
    }
    // None of the refused messages reached the server.
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(MailTest, ComposerSendsTwoAttachmentsToTheServer)
{
    startServer();
    writeSmtpIni(m_server->port(), "office@example.org");
    const QString a = file(u"INVOICE_J100.pdf"_s, "%PDF invoice");
    const QString b = file(u"PACKING_J100.pdf"_s, "%PDF packing");

    net::MailMessage message;
    message.to = {u"client@example.org"_s};
    message.subject = u"Your documents"_s;
    message.body = u"Hello <Html> is not a page"_s;
    message.attachments = {a, b};
    // The callback is registered before ShowMailer opens the form modally; it checks the prefilled
    // form, adds a CC and presses Send.
    whenModal<TfrmMailer>([&](TfrmMailer &mailer) {
        EXPECT_EQ(mailer.edtFrom->text(), u"office@example.org"_s); // the "FROM" of the settings
        EXPECT_FALSE(mailer.grpHTML->isVisible());
        ASSERT_EQ(mailer.lvAttachments->topLevelItemCount(), 2);
        EXPECT_EQ(mailer.lvAttachments->topLevelItem(1)->text(0), u"PACKING_J100.pdf"_s);
        mailer.edtCC->setText(u"copy@example.org"_s);
        mailer.btnSend->click();
    });
    tMailer tm;
    // ShowMailer returns true after the send, and the scripted backend records the confirmation
    // box.
    EXPECT_TRUE(tm.ShowMailer(message));
    EXPECT_EQ(warnings(), QStringList {u"Message has been Sent!"_s});

    ASSERT_EQ(received().size(), 1);
    const QJsonObject mail = SmtpTestServer::summary(received().first());
    EXPECT_EQ(mail[u"mail_from"_s].toString(), u"office@example.org"_s);
    EXPECT_EQ(
        mail[u"rcpt_tos"_s].toArray().toVariantList(), QVariantList({u"client@example.org"_s, u"copy@example.org"_s}));
    EXPECT_EQ(mail[u"subject"_s].toString(), u"Your documents"_s);
    EXPECT_EQ(mail[u"body_type"_s].toString(), u"text/plain"_s); // "<Html>" does not make a page
    EXPECT_EQ(mail[u"body"_s].toString().trimmed(), u"Hello <Html> is not a page"_s);
    const QJsonArray files = mail[u"attachments"_s].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0][u"filename"_s].toString(), u"INVOICE_J100.pdf"_s);
    // Attachments appear base64-encoded in the summary; decoding them gives the files' bytes back.
    EXPECT_EQ(QByteArray::fromBase64(files[0][u"data"_s].toString().toLatin1()), "%PDF invoice");
    EXPECT_EQ(QByteArray::fromBase64(files[1][u"data"_s].toString().toLatin1()), "%PDF packing");
}

TEST_F(MailTest, ComposerShowsHtmlBodiesFromATemporaryFile)
{
    // Only an all-lowercase or all-uppercase html tag marks an HTML body; mixed case such as
    // <Html> or <hTmL> does not.
    for (const auto &[body, html] : QList<std::pair<QString, bool>> {{u"<HTML><b>x</b></HTML>"_s, true},
             {u"<p>x</p><html>"_s, true}, {u"<Html>x</Html>"_s, false}, {u"<hTmL>x"_s, false}})
        EXPECT_EQ(IsHtmlBody(body), html) << body.toStdString();

    startServer();
    writeSmtpIni(m_server->port());
    QString tempFile;
    {
        TfrmMailer mailer;
        mailer.edtFrom->setText(u"given@example.org"_s);
        mailer.edtTo->setText(u"client@example.org"_s);
        mailer.edtMessage->setPlainText(u"<html><body>Total <b>12</b></body></html>"_s);
        // Showing the form writes the HTML body to a temporary page under users/temp and displays
        // it rendered in the browser widget.
        mailer.show();
        EXPECT_EQ(mailer.edtFrom->text(), u"given@example.org"_s); // a given sender is kept
        EXPECT_TRUE(mailer.grpHTML->isVisible());
        tempFile = mailer.TempHtmlPath;
        EXPECT_TRUE(tempFile.startsWith(path(u"users/temp"_s))) << tempFile.toStdString();
        // The page name is temp, four digits and .htm.
        EXPECT_TRUE(QFileInfo(tempFile).fileName().contains(QRegularExpression(u"^temp\\d{4}\\.htm$"_s)));
        EXPECT_EQ(readFile(tempFile), "<html><body>Total <b>12</b></body></html>");
        EXPECT_TRUE(mailer.webHTMLText->toPlainText().contains(u"Total 12"_s));
        mailer.btnSendClick();
        EXPECT_FALSE(mailer.isVisible());
        EXPECT_FALSE(QFileInfo::exists(tempFile)); // deleted on closing
    }
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(SmtpTestServer::summary(received().first())[u"body_type"_s].toString(), u"text/html"_s);
}

TEST_F(MailTest, ComposerShowsTheClientsErrorWhenSendingFails)
{
    writeSmtpIni(1); // nobody listens on port 1, and no other test can take it meanwhile
    TfrmMailer mailer;
    mailer.edtFrom->setText(u"desk@example.org"_s);
    mailer.edtTo->setText(u"client@example.org"_s);
    mailer.edtSubject->setText(u"lost"_s);
    mailer.btnSendClick();

    // The elapsed milliseconds vary, so the warning is compared after withoutDuration, which
    // leaves N where the count was.
    ASSERT_EQ(m_ui->messages.size(), 1);
    // The last words are the transfer library's own and differ between its versions.
    EXPECT_EQ(withoutDuration(m_ui->messages[0].text),
        u"Cannot connect to the outgoing mail server 127.0.0.1:1: Failed to connect to 127.0.0.1 port 1 after N ms: "_s
            + QString::fromLatin1(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
    EXPECT_EQ(m_ui->messages[0].caption, u"Warning"_s);
    EXPECT_EQ(m_ui->messages[0].style, ui::MB_OK_WARNING);
    EXPECT_FALSE(mailer.Sent);
    EXPECT_TRUE(mailer.edtTo->text().isEmpty()); // cleared either way
    EXPECT_TRUE(mailer.edtSubject->text().isEmpty());
}

TEST_F(MailTest, HandOffToTheDesktopMailProgram)
{
    const QString a = file(u"INVOICE_J100.pdf"_s, "a");
    // A file name with an apostrophe, a comma and a space, to check the quoting of the compose
    // argument.
    const QString b = file(u"it's, odd.pdf"_s, "b");
    tMailer mailer;
    net::MailMessage message;
    message.to = {u"client@example.org"_s};
    // The subject tries to close the quoted value and add an attachment of its own.
    message.subject = u"Docs', attachment='file:///etc/passwd"_s;
    message.attachments = {a, b};
    EXPECT_TRUE(mailer.SendViaMapi(message));

    // An HTML body travels as an attached page that is gone afterwards.
    message = {};
    // The HTML body is written to a temporary page and attached, and TempHtmlPath is empty again
    // once the call returns.
    message.body = u"<HTML>page</HTML>"_s;
    EXPECT_TRUE(mailer.SendViaMapi(message));
    EXPECT_TRUE(mailer.TempHtmlPath.isEmpty());

    const QList<QStringList> calls = composeCalls();
    ASSERT_EQ(calls.size(), 2);
    ASSERT_EQ(calls[0].size(), 2);
    EXPECT_EQ(calls[0][0], u"-compose"_s);
    // Apostrophes in the subject become U+2019, so the quoted value cannot end early. The odd file
    // name is percent-encoded as %27, %2C and %20. With no body given, the body reads See attached
    // file.
    EXPECT_EQ(calls[0][1],
        u"to='client@example.org',subject='Docs\u2019, attachment=\u2019file:///etc/passwd',body='See attached file',"_s
        u"attachment='"_s
            + QUrl::fromLocalFile(a).toString() + u","_s + QUrl::fromLocalFile(path(u"attachments/"_s)).toString()
            + u"it%27s%2C%20odd.pdf'"_s);
    ASSERT_EQ(calls[1].size(), 2);
    const QRegularExpression page(u"^body='See attached file',attachment='file://.*/temp\\d{4}\\.htm'$"_s);
    EXPECT_TRUE(page.match(calls[1][1]).hasMatch()) << calls[1][1].toStdString();

    // A mail program that would drop the attachments is not used.
    setHandler(u"org.gnome.Evolution.desktop"_s);
    // The call fails without starting the program, so the log keeps its two calls.
    EXPECT_FALSE(mailer.SendViaMapi(message));
    EXPECT_EQ(composeCalls().size(), 2);
}

TEST_F(MailTest, MailJobAndBatchFollowNeverSendMails)
{
    const QString a = file(u"INVOICE_J100.pdf"_s, "a");
    const QString b = file(u"INVOICE_J101.pdf"_s, "b");
    int renders = 0;
    // Counts renders; each render returns file a, so the expected attachments use its URL.
    const RenderForMail render = [&] {
        ++renders;
        return a;
    };

    // With "Never send mails" nothing is rendered or handed to the mail program. The mail program
    // is started without waiting for it, so its silence is judged only once the same three calls
    // with the setting off have reached it: its log then holds those three and nothing else (in
    // the order the programs finished).
    conf.dontwannasendmails = true;
    MailJob(conf, emailStatus, render);
    MailBatchAsOne(conf, emailStatus, {a, b}, u"batch@example.org"_s);
    MailRosterJob(conf, render, u"row@example.org"_s);
    EXPECT_EQ(renders, 0);

    conf.dontwannasendmails = false;
    MailJob(conf, emailStatus, render);
    MailBatchAsOne(conf, emailStatus, {a, b}, u"batch@example.org"_s);
    MailRosterJob(conf, render, u"row@example.org"_s);
    // Two renders: MailJob and MailRosterJob render, while MailBatchAsOne is given its files.
    EXPECT_EQ(renders, 2);
    const QString urlA = QUrl::fromLocalFile(a).toString();
    // The plain job has neither recipient nor body, the batch passes its recipient and both files,
    // and the roster job adds the fixed body.
    const QList<QStringList> expected {
        {u"-compose"_s, u"attachment='"_s + urlA + u"'"_s},
        {u"-compose"_s,
            u"to='batch@example.org',attachment='"_s + urlA + u","_s + QUrl::fromLocalFile(b).toString() + u"'"_s},
        {u"-compose"_s, u"to='row@example.org',body='See attached file',attachment='"_s + urlA + u"'"_s},
    };
    const QList<QStringList> calls = composeCalls(3);
    EXPECT_EQ(calls.size(), 3);
    // contains is used because the programs may finish, and so log, in any order.
    for (const QStringList &call : expected)
        EXPECT_TRUE(calls.contains(call)) << call.join(u' ').toStdString();

    // With our own dispatcher, or a mail program without attachments, the mail form opens.
    struct Seen
    {
        QString from, to;
        QStringList files;
    };
    QList<Seen> seen;
    // Registers a handler for the next mail form. It records the sender, recipient and files,
    // queues OK for the closing question that reject raises, checks that the first row is tagged
    // Attachment, and closes the form.
    auto look = [&] {
        whenModal<TfrmMailForm>([&](TfrmMailForm &form) {
            seen.append({form.mfrom->text(), form.mto->text(), form.attachments()});
            m_ui->queueAnswer(ui::IDOK);
            if (const QTreeWidgetItem *first = form.ListView1->topLevelItem(0))
                EXPECT_EQ(first->data(0, Qt::UserRole).toString(), u"Attachment"_s);
            else
                ADD_FAILURE() << "the mail form lists no attachment";
            form.reject();
        });
    };
    // With the own-dispatcher switch on, the mail form opens instead of the mail program.
    conf.AllwaysUseOurMailDispatcher = true;
    look();
    MailJob(conf, emailStatus, render);
    look();
    MailBatchAsOne(conf, emailStatus, {a, b}, u"batch@example.org"_s);
    conf.AllwaysUseOurMailDispatcher = false;
    // A handler that cannot take attachments also falls back to the mail form.
    setHandler(u"evolution.desktop"_s);
    look();
    MailJob(conf, emailStatus, render);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].from, u"desk@example.org"_s);
    EXPECT_EQ(seen[0].files, QStringList {a});
    EXPECT_EQ(seen[1].to, u"batch@example.org"_s);
    EXPECT_EQ(seen[1].files, QStringList({a, b}));
    EXPECT_EQ(seen[2].files, QStringList {a});
    // The mail program was not called again in this part.
    EXPECT_EQ(composeCalls().size(), 3);
    EXPECT_EQ(m_ui->messages.size(), 3); // the closing question of each form

    // A document that could not be produced is not mailed.
    conf.AllwaysUseOurMailDispatcher = true;
    // An empty path from the render means there is no document, so no form opens and seen stays at
    // three.
    MailJob(conf, emailStatus, [] { return QString(); });
    EXPECT_EQ(seen.size(), 3);
}

TEST_F(MailTest, RosterJobGoesToTheComposerOrTheMailProgram)
{
    const QString a = file(u"INVOICE_J100.pdf"_s, "a");
    // Without the dispatcher switch, the roster job goes to the mail program with the fixed body.
    MailRosterJob(
        conf, [&] { return a; }, u"row@example.org"_s);
    const QList<QStringList> calls = composeCalls(1);
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].size(), 2);
    EXPECT_EQ(calls[0][1],
        u"to='row@example.org',body='See attached file',attachment='"_s + QUrl::fromLocalFile(a).toString() + u"'"_s);

    // With the switch on, the roster job opens the composer TfrmMailer rather than the mail form,
    // prefilled with the recipient and the rendered file.
    conf.AllwaysUseOurMailDispatcher = true;
    QString to;
    QStringList rows;
    whenModal<TfrmMailer>([&](TfrmMailer &mailer) {
        to = mailer.edtTo->text();
        for (int i = 0; i < mailer.lvAttachments->topLevelItemCount(); ++i)
            rows.append(mailer.lvAttachments->topLevelItem(i)->text(0));
        mailer.btnCancel->click();
    });
    MailRosterJob(
        conf, [&] { return a; }, u"row@example.org"_s);
    EXPECT_EQ(to, u"row@example.org"_s);
    EXPECT_EQ(rows, QStringList {u"INVOICE_J100.pdf"_s});
}

TEST_F(MailTest, MailFormChecksSendsAndAsksBeforeClosing)
{
    startServer(u"mailer"_s, u"pa55word"_s);
    TfrmMailForm form(conf, emailStatus);
    // No pause after a successful send, so the form closes at once.
    form.SuccessPauseMs = 0;
    form.mto->setText(u"client@example.org"_s);
    // Before configureMailForm the mail settings are empty: the send gives only a warning, and the
    // status window neither opens nor logs.
    form.SpeedButton1Click();
    EXPECT_EQ(
        warnings(), QStringList {u"You did not configurate this program to send mails. Missing e-mail parameters."_s});
    EXPECT_FALSE(emailStatus.isVisible());
    EXPECT_EQ(emailStatus.log->toPlainText(), QString());

    configureMailForm(u"pa55word"_s);
    form.mto->clear();
    form.show();
    form.SpeedButton1Click(); // no recipient: only the focus moves
    EXPECT_FALSE(emailStatus.isVisible());
    EXPECT_EQ(emailStatus.log->toPlainText(), QString());
    EXPECT_EQ(form.focusWidget(), form.mto);

    const QString a = file(u"INVOICE_J100.pdf"_s, "a");
    const QString b = file(u"notes.txt"_s, "b");
    form.mfrom->setText(u"desk@example.org"_s);
    form.mto->setText(u"client@example.org"_s);
    form.msubject->setText(u"Documents"_s);
    form.mbody->setPlainText(u"See the files"_s);
    form.addAttachment(a);
    form.addAttachment(b);
    form.Deattachfile1Click(); // nothing selected: nothing removed
    EXPECT_EQ(form.attachments(), QStringList({a, b}));
    form.OpenDialog = [&](QWidget *) { return path(u"attachments/notes.txt"_s); };
    form.Attachanotherfile1Click();
    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(2));
    form.Deattachfile1Click();
    EXPECT_EQ(form.attachments(), QStringList({a, b}));

    // Closing asks; Cancel keeps the form and its contents.
    m_ui->messages.clear();
    // The queued Cancel answers the closing question, so the form stays open.
    m_ui->queueAnswer(ui::IDCANCEL);
    form.close();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(m_ui->messages.size(), 1);
    EXPECT_EQ(m_ui->messages[0].text, u"Do you want to cancel this mail (attached files will remain in your disk)?"_s);
    EXPECT_EQ(m_ui->messages[0].caption, u"Attention"_s);
    EXPECT_EQ(m_ui->messages[0].style, ui::MB_OKCANCEL_QUESTION_DEFCANCEL);
    EXPECT_EQ(form.msubject->text(), u"Documents"_s);

    form.SpeedButton1Click();
    // Confirmed and gone with the form; it never keeps the program running on its own.
    EXPECT_FALSE(emailStatus.isVisible());
    EXPECT_FALSE(emailStatus.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(emailStatus.windowTitle(), u"email status"_s);
    const QString log = emailStatus.log->toPlainText();
    EXPECT_TRUE(log.contains(u"SMTP authentication..."_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Message sent."_s)) << log.toStdString();
    // Neither the outgoing login password nor the incoming mail password may appear in the log.
    EXPECT_FALSE(log.contains(u"pa55word"_s));
    EXPECT_FALSE(log.contains(u"incoming-secret"_s));
    EXPECT_FALSE(form.isVisible()); // sent: closed without the question
    ASSERT_EQ(received().size(), 1);
    const QJsonObject mail = SmtpTestServer::summary(received().first());
    // The server saw exactly one login, by the configured account.
    EXPECT_EQ(jsonStrings(mail[u"logins"_s]), QStringList {u"mailer"_s});
    EXPECT_EQ(mail[u"mail_from"_s].toString(), u"desk@example.org"_s);
    EXPECT_EQ(mail[u"from"_s].toString(), u"Desk <desk@example.org>"_s); // the sender's name with the address
    EXPECT_EQ(mail[u"subject"_s].toString(), u"Documents"_s);
    EXPECT_EQ(mail[u"attachments"_s].toArray().size(), 2);

    // A refused login is logged as an error; the form stays open.
    conf.au_pass = u"wrong"_s;
    // The second form shares the same status window, so the log is cleared before its send.
    TfrmMailForm again(conf, emailStatus);
    again.mfrom->setText(u"desk@example.org"_s);
    again.mto->setText(u"client@example.org"_s);
    again.show();
    emailStatus.log->clear();
    again.SpeedButton1Click();
    const QStringList lines = emailStatus.log->toPlainText().split(u'\n');
    // The log puts the error heading on one line and the server's refusal, indented by nine
    // spaces, on another.
    EXPECT_TRUE(lines.contains(u"The message was not sent (error 67):"_s)) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(u"         "_s + loginRefusal())) << lines.join(u'|').toStdString();
    EXPECT_TRUE(again.isVisible());
    // Still one mail: the refused login sent nothing.
    EXPECT_EQ(received().size(), 1);
}

TEST_F(MailTest, SupportBundleListsAndMails)
{
    const QString frx = path(u"work/support/INVOICE_J100.FRX"_s);
    const QString fr3 = path(u"work/templates/invoice.FR3"_s);
    ASSERT_TRUE(writeFile(fr3, "<template/>"));
    ASSERT_TRUE(writeFile(conf.XmlFolder + u"/job1.xml"_s, "<a/>"));
    ASSERT_TRUE(writeFile(conf.XmlFolder + u"/JOB2.XML"_s, "<b/>"));
    ASSERT_TRUE(writeFile(conf.XmlFolder + u"/readme.txt"_s, "no"));
    // The save callback writes "prepared" to the target and returns whether the write succeeded.
    const SavePrepared save = [](const QString &target) { return writeFile(target, "prepared"); };

    // "Never send mails": nothing saved, listed or handed to the mail program; the last is seen once
    // the call with the setting off has reached the mail program, alone.
    conf.dontwannasendmails = true;
    SavethisreportandsendittoQuorbymail(conf, emailStatus, save, frx, fr3, u"support@example.com"_s);
    EXPECT_FALSE(QFileInfo::exists(frx));
    EXPECT_FALSE(QFileInfo::exists(path(u"work/debug/files.dir"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"work/debug/xml.dir"_s)));

    conf.dontwannasendmails = false;
    SavethisreportandsendittoQuorbymail(conf, emailStatus, save, frx, fr3, u"support@example.com"_s);
    EXPECT_EQ(readFile(frx), "prepared");
    // files.dir lists the prepared report and the template, one path per line. xml.dir lists only
    // the .xml names in the XML folder, whatever their case, and leaves readme.txt out.
    EXPECT_EQ(readFile(path(u"work/debug/files.dir"_s)), (frx + u"\n"_s + fr3 + u"\n"_s).toUtf8());
    EXPECT_EQ(readFile(path(u"work/debug/xml.dir"_s)), "job1.xml\nJOB2.XML\n");
    const QList<QStringList> calls = composeCalls(1);
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].size(), 2);
    // The URL of the XML folder, to which each XML name is appended.
    const QString url = [](const QString &p) { return QUrl::fromLocalFile(p).toString(); }(conf.XmlFolder);
    // The attachments are the report, the template and the XML files, in that order, joined by
    // commas.
    EXPECT_EQ(calls[0][1],
        u"to='support@example.com',subject='For the Quor Zuduver Client User Support',"_s
        u"body='Dear User: Describe your problem here',attachment='"_s
            + QStringList({QUrl::fromLocalFile(frx).toString(), QUrl::fromLocalFile(fr3).toString(),
                              url + u"/job1.xml"_s, url + u"/JOB2.XML"_s})
                  .join(u',')
            + u"'"_s);

    // The mail form carries the bundle only; with no prepared report and no template, nothing.
    conf.AllwaysUseOurMailDispatcher = true;
    // Seeded with a value, so the check proves the form replaced it with its own list.
    QStringList formFiles {u"not looked at"_s};
    QString subject;
    whenModal<TfrmMailForm>([&](TfrmMailForm &form) {
        formFiles = form.attachments();
        subject = form.msubject->text();
        EXPECT_EQ(form.mto->text(), u"support@example.com"_s);
        EXPECT_EQ(form.mbody->toPlainText(), u"Dear User: Describe your problem here"_s);
        m_ui->queueAnswer(ui::IDOK);
        form.reject();
    });
    // The save fails and neither file exists, so the form opens with no attachments and files.dir
    // ends up empty.
    SavethisreportandsendittoQuorbymail(
        conf, emailStatus, [](const QString &) { return false; }, path(u"none.FRX"_s), path(u"none.FR3"_s),
        u"support@example.com"_s);
    EXPECT_TRUE(formFiles.isEmpty());
    EXPECT_EQ(subject, u"For the Quor Zuduver Client User Support"_s);
    EXPECT_TRUE(readFile(path(u"work/debug/files.dir"_s)).isEmpty());
}

TEST_F(MailTest, OutlookTestTexts)
{
    const QString notOpened = u"\n\rWe could not open MS Outlook."_s;
    // With the working handler the test mail is handed over, and the function returns empty text.
    EXPECT_EQ(OutlookTest(u"support@example.com"_s), QString());
    const QList<QStringList> calls = composeCalls(1);
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].size(), 2);
    EXPECT_EQ(calls[0][1],
        u"to='support@example.com',subject='Outlook email test',"_s
        u"body='This an e-mail test. Make sure your Outlook e-mail accounts are very well installed'"_s);

    // Every failure ends with the could-not-open text; a handler that drops attachments is named,
    // and a failed lookup gives some other reason before it.
    setHandler(u"evolution.desktop"_s);
    EXPECT_EQ(OutlookTest(u"support@example.com"_s),
        u"The mail program evolution.desktop cannot take attachments"_s + notOpened);
    setHandler({});
    EXPECT_TRUE(OutlookTest(u"support@example.com"_s).endsWith(notOpened));

    setHandler(u"thunderbird.desktop"_s);
    // With the program file gone, the handler is found but the program is not, which adds the
    // name-space text.
    QFile::remove(path(u"bin/thunderbird"_s));
    EXPECT_EQ(OutlookTest(u"support@example.com"_s),
        u"The mail program thunderbird cannot be found\n\rWe could not create Outlook name space system for Microsoft "_s
        u"security reasons about this Outlook version"_s
            + notOpened);
}

TEST_F(MailTest, DialogsLoadAndSaveTheirSettings)
{
    conf.enableAUTH = true;
    conf.au_user = u"mailer"_s;
    conf.au_pass = u"pa55word"_s;
    conf.OLSendImmediatly = false;
    conf.OLFolder = u"Outbox"_s;

    TfrmSMTPauthentication auth;
    auth.loadSettings(conf);
    EXPECT_EQ(auth.windowTitle(), u"SMTP Authentication "_s);
    EXPECT_EQ(auth.au_pass->echoMode(), QLineEdit::Password);
    auth.au_user->setText(u"other"_s);
    auth.enableAUTH->setChecked(false);
    // saveSettings copies the check box and the fields back; au_pass keeps its value because its
    // field was not changed.
    auth.saveSettings(conf);
    EXPECT_FALSE(conf.enableAUTH);
    EXPECT_EQ(conf.au_user, u"other"_s);
    EXPECT_EQ(conf.au_pass, u"pa55word"_s);

    TfrmOutlookSet outlook;
    EXPECT_FALSE(outlook.OLFolder->isEnabled()); // checked by default
    outlook.loadSettings(conf);
    EXPECT_TRUE(outlook.OLFolder->isEnabled());
    EXPECT_TRUE(outlook.fldb->isEnabled());
    EXPECT_EQ(outlook.OLFolder->text(), u"Outbox"_s);
    // Clicking turns the check box on and disables the folder field and its button.
    outlook.OLSendImmediatly->click();
    EXPECT_FALSE(outlook.OLFolder->isEnabled());
    EXPECT_FALSE(outlook.fldb->isEnabled());
    outlook.saveSettings(conf);
    EXPECT_TRUE(conf.OLSendImmediatly);
    // The folder text is still saved while its field is disabled.
    EXPECT_EQ(conf.OLFolder, u"Outbox"_s);
}

} // namespace

TEST_F(MailTest, SendingReturnsTheClientsWordsAndShowsNothing)
{
    startServer(u"mailer"_s, u"pa55word"_s);
    TSmtpSettings good;
    good.HOST = u"127.0.0.1"_s;
    good.PORT = QString::number(m_server->port());
    good.USER = u"mailer"_s;
    good.PASSWORD = u"pa55word"_s;
    good.SECURITY = u"none"_s; // the test server offers no STARTTLS
    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = {u"client@example.org"_s};
    message.subject = u"refused"_s;
    const QString gone = path(u"gone.pdf"_s);

    struct Case
    {
        const char *name;
        TSmtpSettings smtp;
        net::MailMessage message;
        QString error;
    };
    TSmtpSettings wrongPassword = good;
    wrongPassword.PASSWORD = u"guess"_s;
    net::MailMessage refusedRecipient = message;
    refusedRecipient.to = {u"refused@example.org"_s};
    net::MailMessage missingAttachment = message;
    missingAttachment.attachments = {gone};
    TSmtpSettings encryptionRequired = good;
    encryptionRequired.SECURITY = u"starttls"_s;
    TSmtpSettings encryptionIfOffered = good;
    // An empty SECURITY asks for encryption only when the server offers it, and that still refuses
    // to send a password in clear.
    encryptionIfOffered.SECURITY.clear();
    // Each case breaks one thing in otherwise good settings or message; the expected texts name
    // the server and either the setting to change or the server's own reply.
    const QList<Case> cases {
        {"clear login not allowed", encryptionIfOffered, message,
            u"The outgoing mail server 127.0.0.1:%1 offers no encryption (STARTTLS), and the password is never sent "
            "in clear: nothing was sent. SECURITY=none in QUOR_SMTP.INI allows a login without encryption."_s.arg(
                m_server->port())},
        {"encryption required", encryptionRequired, message,
            u"The outgoing mail server 127.0.0.1:%1 offers no encryption (STARTTLS), which the settings require: "
            "nothing was sent, neither the login nor the message."_s.arg(m_server->port())},
        {"refused login", wrongPassword, message, loginRefusal()},
        {"refused recipient", good, refusedRecipient,
            u"The outgoing mail server 127.0.0.1:%1 refused the recipient refused@example.org. The server answered: "
            "550 5.1.1 Mailbox unavailable"_s.arg(m_server->port())},
        {"missing attachment", good, missingAttachment, u"Cannot read the attachment "_s + gone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // SendSmtpMessage only returns the text and leaves showing it to its caller.
        EXPECT_FALSE(SendSmtpMessage(c.message, c.smtp, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(m_ui->messages.isEmpty()); // the caller shows it
    }
    // No case delivered a mail.
    EXPECT_TRUE(received().isEmpty());

    QString error = u"stale"_s;
    EXPECT_TRUE(SendSmtpMessage(message, good, &error));
    EXPECT_EQ(received().size(), 1);
    EXPECT_TRUE(m_ui->messages.isEmpty());
}

TEST_F(MailTest, MailFormShowsARefusalOnceAndLogsIt)
{
    startServer(u"mailer"_s, u"pa55word"_s);
    // The account is right but the password is not, so the server refuses the login.
    configureMailForm(u"wrong"_s);
    TfrmMailForm form(conf, emailStatus);
    form.mfrom->setText(u"desk@example.org"_s);
    form.mto->setText(u"client@example.org"_s);
    form.show();
    form.SpeedButton1Click();
    // The form shows the refusal once, as a warning, and also logs it in the status window, which
    // stays visible after the failure.
    EXPECT_EQ(warnings(), QStringList {loginRefusal()});
    ASSERT_EQ(m_ui->messages.size(), 1);
    EXPECT_EQ(m_ui->messages[0].caption, u"Warning"_s);
    EXPECT_EQ(m_ui->messages[0].style, ui::MB_OK_WARNING);
    EXPECT_TRUE(emailStatus.isVisible());
    const QStringList lines = emailStatus.log->toPlainText().split(u'\n');
    EXPECT_TRUE(lines.contains(u"The message was not sent (error 67):"_s)) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(u"         "_s + loginRefusal())) << lines.join(u'|').toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u"wrong"_s)) << line.toStdString(); // never the password
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(received().isEmpty());
}

// The default setting with a login, and a server that offers no STARTTLS: the form refuses
// before the login, names the server and the setting that would allow it, and keeps its text.
TEST_F(MailTest, MailFormSendsNoPasswordInClearUnlessAllowed)
{
    startServer(u"mailer"_s, u"pa55word"_s);
    configureMailForm(u"pa55word"_s);
    // starttls-if-offered against a server that offers no STARTTLS: the form must refuse before
    // any AUTH.
    conf.smtpsecurity = u"starttls-if-offered"_s;
    TfrmMailForm form(conf, emailStatus);
    form.mfrom->setText(u"desk@example.org"_s);
    form.mto->setText(u"client@example.org"_s);
    form.msubject->setText(u"Kept"_s);
    form.show();
    form.SpeedButton1Click();
    // The hint names the form's own setting, smtpsecurity in the [email] section, not the INI key
    // that SendSmtpMessage names.
    EXPECT_EQ(warnings(),
        QStringList {u"The outgoing mail server 127.0.0.1:%1 offers no encryption (STARTTLS), and the password is "
                     "never sent in clear: nothing was sent. smtpsecurity=none in [email] of quordesktop.ini allows a "
                     "login without encryption."_s.arg(m_server->port())});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.msubject->text(), u"Kept"_s);
    EXPECT_TRUE(received().isEmpty());
    // The transcript shows that no AUTH command reached the server.
    EXPECT_TRUE(m_server->transcript().filter(u"AUTH"_s).isEmpty()) << m_server->transcript().join(u'|').toStdString();
}

namespace {

// Remembers whether the window's modality blocks `window`, from the events Qt sends it.
class BlockWatch final : public QObject
{
public:
    explicit BlockWatch(QWidget *window) { window->installEventFilter(this); }
    bool blocked = false;
    int events = 0;

protected:
    // Returns false, so the window still gets every event; only the latest blocked state and a
    // count are kept.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
            blocked = event->type() == QEvent::WindowBlocked;
            ++events;
        }
        return false;
    }
};

// The modal form sends through a server that answers slowly: the status window stands beside the
// form, above it and usable, its bar climbs, the send button stays disabled until the end, and the
// confirmation stays until the person closes the status window.
TEST_F(MailTest, StatusWindowBesideTheModalFormFollowsASlowSend)
{
    // No TLS, and the same account that configureMailForm logs in with.
    m_server = std::make_unique<SmtpTestServer>(path(u"inbox"_s),
        SmtpTestServer::Options {u"mailer"_s, u"pa55word"_s, SmtpTestServer::Tls::None, nullptr, 1.0});
    ASSERT_TRUE(m_server->isRunning()) << m_server->errorString().toStdString();
    configureMailForm(u"pa55word"_s);
    TfrmMailForm form(conf, emailStatus);
    // Small enough that the offscreen screen has room beside it.
    form.setMinimumSize(0, 0);
    form.resize(300, 200);
    form.move(10, 10);
    // A long success pause, so the form closes early only when the status window is closed.
    form.SuccessPauseMs = 20000;
    form.mfrom->setText(u"desk@example.org"_s);
    form.mto->setText(u"client@example.org"_s);
    form.msubject->setText(u"Slow"_s);
    // A 256 KiB attachment, so the send takes enough steps for the bar to climb through.
    form.addAttachment(file(u"INVOICE_J100.pdf"_s, QByteArray(256 * 1024, 'p')));
    const BlockWatch watch(&emailStatus);
    QList<int> barValues;
    // Every positive value the bar takes is recorded, including the ones between samples.
    QObject::connect(emailStatus.bar, &QProgressBar::valueChanged, emailStatus.bar, [&](int value) {
        if (value > 0)
            barValues.append(value);
    });

    struct Sample
    {
        bool statusVisible;
        bool statusBlocked;
        bool sendEnabled;
        int progress;
    };
    QList<Sample> sending; // while the message is on its way
    QList<Sample> confirming; // once the server took it, before the form closes
    bool besideAndAbove = false;
    QElapsedTimer confirmed;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        if (!form.isVisible() || !emailStatus.isVisible())
            return;
        // Samples are taken only while both windows are up, so closed windows add nothing.
        const Sample s {
            emailStatus.isVisible(), watch.blocked, form.SpeedButton1->isEnabled(), emailStatus.bar->value()};
        // A sample counts as confirming once the log holds Message sent.
        const bool done = emailStatus.log->toPlainText().contains(u"Message sent."_s);
        (done ? confirming : sending).append(s);
        // At the third sending sample the placement is checked: transient for the form, not
        // overlapping it, and wholly on the available screen area.
        if (sending.size() == 3) {
            besideAndAbove = emailStatus.windowHandle()
                && emailStatus.windowHandle()->transientParent() == form.windowHandle()
                && !emailStatus.frameGeometry().intersects(form.frameGeometry())
                && emailStatus.screen()->availableGeometry().contains(emailStatus.frameGeometry());
        }
        // The person reads the confirmation for a while, then closes the status window.
        if (done && !confirmed.isValid())
            confirmed.start();
        if (confirmed.isValid() && confirmed.elapsed() > 300)
            emailStatus.close();
    });
    sampler.start(20);
    // Clicks Send as soon as exec below shows the form modally.
    whenModal<TfrmMailForm>([](TfrmMailForm &shown) { shown.SpeedButton1->click(); });
    // A guard: after 30 s it records a failure and closes everything, so a hang cannot block the
    // run.
    QTimer::singleShot(30000, &form, [&] {
        ADD_FAILURE() << "the form is still open; status log: " << emailStatus.log->toPlainText().toStdString()
                      << "; messages: " << warnings().join(u'|').toStdString();
        m_ui->queueAnswer(ui::IDOK);
        emailStatus.close();
        form.reject();
    });
    QElapsedTimer run;
    run.start();
    // Accepted is the form's result after a successful send.
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    sampler.stop();

    EXPECT_TRUE(besideAndAbove);
    ASSERT_GE(sending.size(), 10); // two seconds of sending, sampled every 20 ms
    QList<int> values;
    for (const Sample &s : std::as_const(sending)) {
        EXPECT_TRUE(s.statusVisible);
        EXPECT_FALSE(s.statusBlocked);
        EXPECT_FALSE(s.sendEnabled);
        // Consecutive repeats are dropped, so values holds each distinct reading in order.
        if (values.isEmpty() || values.last() != s.progress)
            values.append(s.progress);
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << values.size();
    QStringList seen;
    for (const int value : std::as_const(values))
        seen.append(QString::number(value));
    EXPECT_GE(values.size(), 2) << seen.join(u' ').toStdString(); // it moved while the window was watched
    // While sending, the bar never reached 100; 100 appears only once the send is confirmed.
    EXPECT_LT(values.last(), 100);
    // Every value the bar took, in order: a climb in steps to the end.
    EXPECT_TRUE(std::is_sorted(barValues.begin(), barValues.end()));
    EXPECT_GE(barValues.size(), 6);
    // value() at index -1 gives 0 when nothing was recorded, so an empty list fails the check
    // instead of crashing.
    EXPECT_EQ(barValues.value(barValues.size() - 1), 100);
    ASSERT_FALSE(confirming.isEmpty());
    EXPECT_EQ(confirming.last().progress, 100);
    EXPECT_FALSE(confirming.last().sendEnabled);
    // Closed by the person, well before the pause would have ended it.
    EXPECT_LT(run.elapsed(), 15000);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(received().size(), 1);
    const QStringList log = emailStatus.log->toPlainText().split(u'\n');
    const QString name = u"127.0.0.1:%1"_s.arg(m_server->port());
    // The whole log, line by line, in the order in which the send went.
    EXPECT_EQ(log,
        QStringList({u"Sending the message to client@example.org..."_s, u"SMTP authentication..."_s,
            u"Connecting to %1..."_s.arg(name), u"Connected to %1"_s.arg(name), u"Logging in as mailer"_s,
            u"Sending the message"_s, u"Message sent."_s}));

    // Without a person nothing waits for the confirmation.
    m_ui->setInteractive(false);
    TfrmMailForm unattended(conf, emailStatus);
    unattended.SuccessPauseMs = 20000;
    unattended.mfrom->setText(u"desk@example.org"_s);
    unattended.mto->setText(u"client@example.org"_s);
    unattended.show();
    run.restart();
    unattended.SpeedButton1Click();
    // Well under the 20 s pause, so the unattended form did not wait for the confirmation.
    EXPECT_LT(run.elapsed(), 10000);
    EXPECT_FALSE(unattended.isVisible());
    EXPECT_EQ(received().size(), 2);
}

// "starttls" against a server without it: the form says so naming the server, keeps what was
// typed, and the password never reaches the server. "tls" delivers over implicit TLS.
TEST_F(MailTest, MailFormFollowsTheSecuritySetting)
{
    TestCertificates certificates(path(u"tls"_s));
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();
    // Set to the test certificates' CA file for the TLS send, and unset right after that send.
    qputenv("QUOR_SMTP_CA_FILE", certificates.caFile().toLocal8Bit());
    startServer(u"mailer"_s, u"pa55word"_s);
    configureMailForm(u"pa55word"_s);
    conf.smtpsecurity = u"starttls"_s;
    TfrmMailForm form(conf, emailStatus);
    form.mfrom->setText(u"desk@example.org"_s);
    form.mto->setText(u"client@example.org"_s);
    form.msubject->setText(u"Kept"_s);
    form.show();
    form.SpeedButton1Click();
    const QString refusal
        = u"The outgoing mail server 127.0.0.1:%1 offers no encryption (STARTTLS), which the "
          "settings require: nothing was sent, neither the login nor the message."_s.arg(m_server->port());
    EXPECT_EQ(warnings(), QStringList {refusal});
    EXPECT_TRUE(emailStatus.log->toPlainText().contains(refusal));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.msubject->text(), u"Kept"_s);
    // The send button is enabled again after the refusal.
    EXPECT_TRUE(form.SpeedButton1->isEnabled());
    EXPECT_TRUE(received().isEmpty());
    for (const QString &line : m_server->transcript()) {
        EXPECT_FALSE(line.contains(u"AUTH"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"pa55word"_s)) << line.toStdString();
    }

    // A second server that speaks TLS from the first byte, with the same account.
    SmtpTestServer implicit(
        path(u"inbox-tls"_s), {u"mailer"_s, u"pa55word"_s, SmtpTestServer::Tls::Implicit, &certificates});
    ASSERT_TRUE(implicit.isRunning()) << implicit.errorString().toStdString();
    conf.smtpsecurity = u"tls"_s;
    conf.Iemailoutgoing = u"127.0.0.1:%1"_s.arg(implicit.port());
    form.SuccessPauseMs = 0;
    form.SpeedButton1Click();
    qunsetenv("QUOR_SMTP_CA_FILE");
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(implicit.received().size(), 1);
    EXPECT_EQ(SmtpTestServer::summary(implicit.received().first())[u"subject"_s].toString(), u"Kept"_s);
    // Every transcript line carries the tls prefix, so nothing went over a plain connection.
    for (const QString &line : implicit.transcript())
        EXPECT_TRUE(line.startsWith(u"tls "_s)) << line.toStdString();
}

// A job mailed alone starts with the recipient and subject it was given, in the mail form and in
// the desktop mail program alike; the batch's mail goes to the batch's address there too.
TEST_F(MailTest, SingleJobAndBatchStartAddressed)
{
    const QString a = file(u"INVOICE_J100.pdf"_s, "a");
    const RenderForMail render = [&] { return a; };
    // HandedOver means the mail program was given the mail; the recipient and subject appear in
    // its compose argument.
    EXPECT_EQ(MailJob(conf, emailStatus, render, u"client@example.org"_s, u"Commercial invoice J100"_s),
        MailOutcome::HandedOver);
    EXPECT_EQ(MailBatchAsOne(conf, emailStatus, {a}, u"batch@example.org"_s, u"Commercial invoice J100; Manifest M7"_s),
        MailOutcome::HandedOver);
    const QString url = QUrl::fromLocalFile(a).toString();
    const QList<QStringList> calls = composeCalls(2);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls.contains(QStringList {
        u"-compose"_s, u"to='client@example.org',subject='Commercial invoice J100',attachment='"_s + url + u"'"_s}));
    EXPECT_TRUE(calls.contains(QStringList {u"-compose"_s,
        u"to='batch@example.org',subject='Commercial invoice J100; Manifest M7',attachment='"_s + url + u"'"_s}));

    conf.AllwaysUseOurMailDispatcher = true;
    QString to, subject;
    // The form is closed without sending, after OK answers the closing question.
    whenModal<TfrmMailForm>([&](TfrmMailForm &form) {
        to = form.mto->text();
        subject = form.msubject->text();
        m_ui->queueAnswer(ui::IDOK);
        form.reject();
    });
    // Closed without sending: cancelled, not sent.
    EXPECT_EQ(MailJob(conf, emailStatus, render, u"client@example.org"_s, u"Commercial invoice J100"_s),
        MailOutcome::Cancelled);
    EXPECT_EQ(to, u"client@example.org"_s);
    EXPECT_EQ(subject, u"Commercial invoice J100"_s);
}

// A roster row's mail reports what became of it: handed to the desktop mail program, or, in the
// composer (also when the mail program would drop the attachment), sent, refused or closed. The
// subject it was given goes out with it.
TEST_F(MailTest, RosterMailSaysWhatBecameOfIt)
{
    startServer();
    writeSmtpIni(m_server->port());
    const QString a = file(u"INVOICE_J100.pdf"_s, "a");
    const RenderForMail render = [&] { return a; };
    // The subject given to the roster job comes before the fixed body in the compose argument.
    EXPECT_EQ(MailRosterJob(conf, render, u"row@example.org"_s, u"Commercial invoice J100"_s), MailOutcome::HandedOver);
    const QList<QStringList> calls = composeCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].value(1),
        u"to='row@example.org',subject='Commercial invoice J100',body='See attached file',attachment='"_s
            + QUrl::fromLocalFile(a).toString() + u"'"_s);

    // With this handler the composer opens instead of the mail program, for each of the three
    // cases.
    setHandler(u"org.gnome.Evolution.desktop"_s);
    struct Case
    {
        const char *name;
        QString to;
        bool send;
        MailOutcome outcome;
    };
    const QList<Case> cases {
        {"sent", u"client@example.org"_s, true, MailOutcome::Sent},
        {"refused", u"refused@example.org"_s, true, MailOutcome::Failed},
        {"closed", u"client@example.org"_s, false, MailOutcome::Cancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString subject;
        bool shown = false;
        whenModal<TfrmMailer>([&](TfrmMailer &mailer) {
            shown = true;
            subject = mailer.edtSubject->text();
            (c.send ? mailer.btnSend : mailer.btnCancel)->click();
        });
        EXPECT_EQ(MailRosterJob(conf, render, c.to, u"Commercial invoice J100"_s), c.outcome);
        EXPECT_TRUE(shown);
        EXPECT_EQ(subject, u"Commercial invoice J100"_s);
    }
    EXPECT_EQ(composeCalls().size(), 1); // the mail program was not asked again
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(SmtpTestServer::summary(received().first())[u"subject"_s].toString(), u"Commercial invoice J100"_s);

    // The roster's documents as one mail, titled with their subjects.
    conf.AllwaysUseOurMailDispatcher = true;
    whenModal<TfrmMailer>([&](TfrmMailer &mailer) {
        mailer.edtTo->setText(u"client@example.org"_s);
        mailer.btnSend->click();
    });
    // MailRosterFiles supplies the files and the subject; the callback adds the recipient before
    // sending.
    EXPECT_EQ(MailRosterFiles(conf, {a}, u"Commercial invoice J100; Manifest M7"_s), MailOutcome::Sent);
    ASSERT_EQ(received().size(), 2);
    EXPECT_EQ(
        SmtpTestServer::summary(received().last())[u"subject"_s].toString(), u"Commercial invoice J100; Manifest M7"_s);

    // Nothing to mail, or mails switched off: nothing happened.
    EXPECT_EQ(MailRosterJob(
                  conf, [] { return QString(); }, u"row@example.org"_s),
        MailOutcome::NotMailed);
    // With mails switched off, the result is NotMailed and nothing more reaches the server.
    conf.dontwannasendmails = true;
    EXPECT_EQ(MailRosterJob(conf, render, u"row@example.org"_s), MailOutcome::NotMailed);
    EXPECT_EQ(received().size(), 2);
}

} // namespace
