#pragma once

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

// A real server started on 127.0.0.1 and a free port for the length of a test, stopped by the
// destructor. The servers come from Debian's Python packages, so /usr/bin/python3 is used
// rather than whatever python3 happens to be first on PATH.
class TestServer
{
public:
    virtual ~TestServer();

    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

protected:
    bool start(const QStringList &pythonArguments);
    quint16 m_port = 0;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

// pyftpdlib serving `root` to one user with full rights.
class FtpTestServer : public TestServer
{
public:
    FtpTestServer(const QString &root, const QString &user, const QString &password);
    QString url(const QString &path = {}) const;
};

// python3 -m http.server serving `root`.
class HttpTestServer : public TestServer
{
public:
    explicit HttpTestServer(const QString &root);
    QString url(const QString &path = {}) const;
};

// aiosmtpd storing every message it accepts in `folder` (see fixtures/smtpserver.py). With a user
// and password it offers AUTH and requires that login. Recipients whose address starts with
// "refused" are rejected.
class SmtpTestServer : public TestServer
{
public:
    explicit SmtpTestServer(const QString &folder, const QString &user = {}, const QString &password = {});
    // The JSON summaries of the messages received so far (msgNNN.json), in the order received.
    QStringList received() const;

private:
    QString m_folder;
};

// A free TCP port on 127.0.0.1, as the system hands it out at this moment.
quint16 freeLocalPort();

// Writes `bytes` to `path`, creating missing folders; returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
