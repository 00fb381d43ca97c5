#pragma once

#include <QString>

#include <memory>

// A log-in to a mail server without reading or sending mail, for the connection test of the
// configuration window: the client reaches the server, secures the connection as configured, logs
// in and sends one command that changes nothing (POP3 "STAT", SMTP "NOOP"). The connection stays
// open in the client until disconnect() or the next connect(). Window events are processed while
// it works. Neither the password nor a URL holding it ever appears in errorString().
namespace net {

class TransferHandle;

class MailLogin
{
public:
    enum class Protocol { Pop3, Smtp };

    explicit MailLogin(Protocol protocol);
    ~MailLogin();
    MailLogin(const MailLogin &) = delete;
    MailLogin &operator=(const MailLogin &) = delete;

    // "name", "name:port" or "[address]:port"; without a port the protocol's default (110, 25;
    // 995 and 465 for implicit TLS).
    void setHost(const QString &host) { m_host = host; }
    void setUsername(const QString &user) { m_user = user; }
    void setPassword(const QString &password) { m_password = password; }
    // How the connection is secured, with the words of the mail settings: "starttls-if-offered"
    // (the default: encrypt whenever the server offers it, and refuse to send a password to a
    // server that offers no encryption), "starttls" (refuse to go on without encryption), "tls"
    // (implicit TLS from the first byte) or "none" (never encrypt: the password goes in clear).
    void setSecurity(const QString &security) { m_security = security; }
    // A file of certificate authorities trusted besides the system's, as for sending mail; empty:
    // the file QUOR_SMTP_CA_FILE names, if any.
    void setCaFile(const QString &caFile) { m_caFile = caFile; }
    // The setting that allows a log-in without encryption, as the refusal names it.
    void setClearLoginSetting(const QString &setting) { m_clearLoginSetting = setting; }

    // Connects and logs in; false with errorString() when the server cannot be reached, refuses
    // the encryption asked for, or refuses the log-in.
    bool connect();
    bool connected() const { return m_connected; }
    void disconnect();

    QString errorString() const { return m_error; }
    // The URL the client talks to, without credentials; empty for a host that cannot be one.
    QString serverUrl() const;

private:
    bool fail(const QString &text);

    Protocol m_protocol;
    std::unique_ptr<TransferHandle> m_handle;
    QString m_host;
    QString m_user;
    QString m_password;
    QString m_caFile;
    QString m_security = QStringLiteral("starttls-if-offered");
    QString m_clearLoginSetting = QStringLiteral("smtpsecurity=none");
    QString m_error;
    bool m_connected = false;
};

} // namespace net
