#pragma once

#include <QString>
#include <QStringList>

// Sends one mail message over SMTP: plain connection upgraded with STARTTLS whenever the server
// offers it (the login then only ever travels encrypted), login when a user name is given, the
// message as MIME with the body as its first part and each attachment as a base64 part. Window
// events are processed while the transfer runs; a second transfer is refused meanwhile.
// Passwords are never logged nor repeated in error texts.
namespace net {

struct MailMessage
{
    QString from;
    QStringList to;
    QStringList cc;
    QStringList bcc; // receive the message without appearing in its header
    QString subject;
    QString body;
    QString contentType = QStringLiteral("text/plain"); // or "text/html"
    QStringList attachments; // full paths of the files sent along
};

struct SmtpServer
{
    QString host; // "name", "name:port" or "[address]:port"; a port given here wins over `port`
    int port = 0; // 0: the SMTP default, 25
    QString user; // empty: no login
    QString password;
};

class SmtpClient
{
public:
    explicit SmtpClient(const SmtpServer &server)
        : m_server(server)
    { }

    // Sends `message`; false with errorString() and errorCode() (the transfer library's code)
    // when the server cannot be reached, refuses the login or the message, or an attachment
    // cannot be read.
    bool send(const MailMessage &message);

    QString errorString() const { return m_error; }
    int errorCode() const { return m_code; }

    // The server URL the client talks to, without credentials.
    QString serverUrl() const;

private:
    bool fail(int code, const QString &text);
    SmtpServer m_server;
    QString m_error;
    int m_code = 0;
};

// A header value as it may be written into a message: line breaks become spaces (so outside text
// cannot add header lines), and text outside ASCII is encoded as RFC 2047 UTF-8 words.
QByteArray headerValue(const QString &text);

} // namespace net
