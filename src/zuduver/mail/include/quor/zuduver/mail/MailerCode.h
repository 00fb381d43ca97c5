#pragma once

#include <quor/platform/smtpclient.h>
#include <quor/zuduver/mail/mailclient.h>

#include <QString>

class QWidget;

// The SMTP settings of QUOR_SMTP.INI, the sending of one message over SMTP, and the mail object
// that either opens the composer window on a prepared message or hands it to the desktop's mail
// program.

// The values of section "QUORSMTP".
struct TSmtpSettings
{
    QString HOST;
    QString PORT;
    QString USER;
    QString PASSWORD;
    QString FROM;
    QString SCPATH;
    // How the connection is secured, as the setting [email] smtpsecurity: "starttls-if-offered"
    // (also when empty), "starttls" or "tls".
    QString SECURITY;
};

// The file the settings come from: the program-files folder + "/QuoriSMTP/QUOR_SMTP.INI" when
// it exists, else the program's own folder + "QUOR_SMTP.INI".
QString SmtpSettingsPath();
// Reads the values from that file; a missing file or key leaves them empty.
TSmtpSettings LoadSmtpSettings();
// Tests: the program-files and program folders the settings file is looked for in. Empty
// strings restore the real ones.
void setSmtpSettingsFoldersForTesting(const QString &programFiles, const QString &programFolder);

// True when the body is HTML, recognised by the two spellings "<HTML>" and "<html>" only.
bool IsHtmlBody(const QString &body);
// Writes `body` into `folder` + "/temp" + four random digits + ".htm", choosing another number
// while one is taken; returns the path, or empty with `error`.
QString WriteTempHtml(const QString &folder, const QString &body, QString *error);

// Sends `message` through the server and login of `settings`; true when it went out. A failure
// shows nothing: `error` gets the client's text, which the caller shows as a warning.
bool SendSmtpMessage(const net::MailMessage &message, const TSmtpSettings &settings, QString *error);
// Sends `message` through `server`. A failure shows nothing: `errorText` and `errorCode` get the
// client's text and code.
bool SendSmtpMessage(
    const net::MailMessage &message, const net::SmtpServer &server, QString *errorText, int *errorCode = nullptr);

// A prepared message on its way to the user: in the composer window or in the desktop mail
// program's compose window.
class tMailer
{
public:
    QWidget *Owner = nullptr; // the window the composer belongs to
    QString UserSubfolder; // appended to the "UsersPath" folder by the composer
    QString TempHtmlPath; // the HTML body written for the desktop mail program, while it exists
    // After ShowMailer: whether the composer was shown, and whether a send was tried and failed
    // (shown and neither sent nor failed: the user closed it).
    bool Shown = false;
    bool Failed = false;
    // After SendViaMapi: what the desktop mail program did with the message.
    mailclient::Status HandOff = mailclient::Status::CannotStart;

    // Opens the composer window on the message, modally; true when it sent the message.
    bool ShowMailer(const net::MailMessage &message);
    // Opens the desktop mail program's compose window on the message; true when the program
    // accepted it. An HTML body goes as an attached file; a message with files and no text
    // carries "See attached file".
    bool SendViaMapi(net::MailMessage message);
    // The folder of the HTML file of SendViaMapi: the system's temporary folder.
    static QString TempHtmlFolder();
};
