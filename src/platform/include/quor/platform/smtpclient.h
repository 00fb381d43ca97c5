#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Sends one mail message over SMTP: login when a user name is given, the message as MIME with
// the body as its first part and each attachment as a base64 part typed from its file name. How
// the connection is secured is the server's `security`; certificates are always checked, against
// the system's authorities and an extra file of our own when one is named. Window events are
// processed while the transfer runs; a second transfer is refused meanwhile. Passwords are never
// logged nor repeated in error texts.
namespace net {

struct MailMessage
{
    QString from;
    QString fromName; // the sender's name shown with the address; empty: the address alone
    QStringList to;
    QStringList cc;
    QStringList bcc; // receive the message without appearing in its header
    QString subject;
    QString body;
    QString contentType = QStringLiteral("text/plain"); // or "text/html"
    QStringList attachments; // full paths of the files sent along
    QDateTime date; // the "Date" header, in its own time zone; invalid: now, in local time
};

enum class SmtpSecurity {
    // Plain connection upgraded with STARTTLS when the server offers it. Without a login the
    // message goes in clear to a server that offers none; with a login STARTTLS is required, so
    // the password never goes in clear.
    StartTlsIfOffered,
    StartTls, // STARTTLS required: nothing, the login least of all, goes over a plain connection
    Tls, // TLS from the first byte (implicit TLS, usually port 465)
    None, // never encrypted: the login, password included, goes in clear; only when set explicitly
};

// The words of the setting: "starttls-if-offered", "starttls", "tls", "none" (case and surrounding
// blanks ignored; empty is the first). Any other word is taken as "starttls": a mistyped wish for
// more protection must not send a password in clear.
SmtpSecurity smtpSecurityFromText(const QString &text);
QString smtpSecurityText(SmtpSecurity security);

struct SmtpServer
{
    SmtpServer() = default;
    SmtpServer(QString host, int port, QString user = {}, QString password = {},
        SmtpSecurity security = SmtpSecurity::StartTlsIfOffered, QString caFile = {})
        : host(std::move(host))
        , port(port)
        , user(std::move(user))
        , password(std::move(password))
        , security(security)
        , caFile(std::move(caFile))
    { }

    QString host; // "name", "name:port" or "[address]:port"; a port given here wins over `port`
    int port = 0; // 0: the default of the security, 25 or (implicit TLS) 465
    QString user; // empty: no login
    QString password;
    SmtpSecurity security = SmtpSecurity::StartTlsIfOffered;
    // A PEM file of certificate authorities trusted besides the system's. Empty: the file named
    // by the environment variable QUOR_SMTP_CA_FILE, if any.
    QString caFile;
    // The setting that would allow a login without encryption, as the refusal names it.
    QString clearLoginSetting = QStringLiteral("smtpsecurity=none");
};

class SmtpClient
{
public:
    explicit SmtpClient(const SmtpServer &server)
        : m_server(server)
    { }

    // Sends `message`; false with errorString() and errorCode() (the transfer library's code)
    // when the server cannot be reached or trusted, offers no encryption where it is required,
    // refuses the login or the message, or an attachment cannot be read.
    bool send(const MailMessage &message);

    QString errorString() const { return m_error; }
    int errorCode() const { return m_code; }

    // The server URL the client talks to, without credentials.
    QString serverUrl() const;
    // The server as people name it: "host:port".
    QString serverName() const;

    // While send() runs: how far it is, from 0 to 100 (100 once the server took the message), and
    // a line for a log at each step (connected, encrypted, logged in, sending). Neither ever
    // carries a password.
    std::function<void(int percent)> onProgress;
    std::function<void(const QString &step)> onStep;

private:
    bool fail(int code, const QString &text);
    SmtpServer m_server;
    QString m_error;
    int m_code = 0;
};

// A header value as it may be written into a message: line breaks become spaces (so outside text
// cannot add header lines), and text outside ASCII is encoded as RFC 2047 UTF-8 words, each short
// enough to stand on a line of its own after the header's name.
QByteArray headerValue(const QString &text);
// A whole header line "Name: value", folded at blanks (CR LF and a blank) so that no line is
// longer than 78 characters where the value allows it.
QByteArray foldedHeader(const QByteArray &name, const QByteArray &value);
// The "From" header's value: `address`, or `name <address>` with the name quoted or encoded as
// it needs.
QByteArray mailboxValue(const QString &name, const QString &address);
// The "Date" header's value for `when`: "Sun, 13 Dec 2026 04:53:10 +0100", the offset of its
// own time zone.
QByteArray dateHeaderValue(const QDateTime &when);
// A new "Message-ID" value, "<unique@domain>" with the domain of the sender's address (the
// machine's name when it has none).
QByteArray newMessageId(const QString &from);
// The MIME type an attachment is sent as, from its file name's extension (case ignored);
// "application/octet-stream" for an extension not listed.
QByteArray attachmentType(const QString &fileName);

} // namespace net
