#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

// Readable gtest output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}

// A real server started on 127.0.0.1 for the length of a test, stopped by the destructor. The
// server binds a port the system chooses and prints it on its first line of output (see the
// scripts in tests/fixtures), so no other process can take the port between choosing and binding
// it. The servers come from Debian's Python packages, so /usr/bin/python3 is used rather than
// whatever python3 happens to be first on PATH.
class TestServer
{
public:
    virtual ~TestServer();

    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

protected:
    // Runs fixtures/<script> with `arguments` and reads the port it reports.
    bool start(const QString &script, const QStringList &arguments);
    // The next line the server prints after its port (a second port, say), trimmed; empty when
    // none comes within a few seconds.
    QByteArray readLine();

private:
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

// pyftpdlib serving `root` to one user with full rights. With a `readLimit` it reads uploads at
// that many bytes a second at most.
class FtpTestServer : public TestServer
{
public:
    FtpTestServer(const QString &root, const QString &user, const QString &password, int readLimit = 0);
    QString url(const QString &path = {}) const;
};

// Python's http.server serving `root`.
class HttpTestServer : public TestServer
{
public:
    explicit HttpTestServer(const QString &root);
    QString url(const QString &path = {}) const;
};

// slapd with a configuration of its own in `folder` and the entries of `ldif` (by default
// fixtures/ldap/people.ldif: users in two organisational units of dc=corp,dc=com, a machine
// account, an entry without a principal name) under dc=corp,dc=com. The manager is
// cn=admin,dc=corp,dc=com with the password "secret"; everyone may read. With `certificates` it
// offers StartTLS. Needs /usr/sbin/slapd.
class TestCertificates;
class LdapTestServer : public TestServer
{
public:
    explicit LdapTestServer(
        const QString &folder, const QString &ldif = {}, const TestCertificates *certificates = nullptr);
    // "127.0.0.1:<port>"
    QString server() const;
    // With certificates: the port of ldaps://, TLS from the first byte; 0 otherwise.
    quint16 tlsPort() const { return m_tlsPort; }

private:
    quint16 m_tlsPort = 0;
};

// A certificate authority of the test's own and a server certificate it signed for 127.0.0.1 and
// localhost, made with openssl in `folder`: caFile() is what a client must trust.
class TestCertificates
{
public:
    explicit TestCertificates(const QString &folder);
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    QString certificateFile() const { return m_folder + QStringLiteral("/server.pem"); }
    QString keyFile() const { return m_folder + QStringLiteral("/server.key"); }

private:
    QString m_folder;
    QString m_error;
};

// aiosmtpd storing every message it accepts in `folder` (see fixtures/smtpserver.py). With a user
// and password it offers AUTH and requires that login. Recipients whose address starts with
// "refused" are rejected.
class SmtpTestServer : public TestServer
{
public:
    enum class Tls {
        None, // plain SMTP, no STARTTLS offered
        StartTls, // STARTTLS offered
        Implicit, // TLS from the first byte
    };
    struct Options
    {
        QString user;
        QString password;
        Tls tls = Tls::None;
        const TestCertificates *certificates = nullptr; // for StartTls and Implicit
        double delaySeconds = 0; // before each RCPT answer and the end of DATA
    };
    explicit SmtpTestServer(const QString &folder, const QString &user = {}, const QString &password = {});
    SmtpTestServer(const QString &folder, const Options &options);
    // The JSON summaries of the messages received so far (msgNNN.json), in the order received.
    QStringList received() const;
    // Every line clients sent, each prefixed "tls " or "plain " by how it arrived.
    QStringList transcript() const;
    // One of those summaries, read.
    static QJsonObject summary(const QString &path);

private:
    QString m_folder;
};

// Dovecot's POP3 service with a configuration of its own in `folder`, for one user (see
// fixtures/pop3server.py). Needs /usr/sbin/dovecot.
class Pop3TestServer : public TestServer
{
public:
    Pop3TestServer(const QString &folder, const QString &user, const QString &password);
};

// The strings of a JSON array, such as a summary's "rcpt_tos".
QStringList jsonStrings(const QJsonValue &value);

// Writes `bytes` to `path`, creating missing folders; returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
