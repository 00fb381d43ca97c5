#include "testservers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

TestServer::~TestServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

bool TestServer::start(const QString &script, const QStringList &arguments)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its server running (and holding the test's output).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(u"/usr/bin/python3"_s, QStringList {QStringLiteral(QUOR_TEST_FIXTURES "/") + script} + arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    // The first line is the port, printed once the server listens on it.
    QDeadlineTimer deadline(10000);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || !m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = m_process->state() == QProcess::Running
                ? u"the server did not report its port in time"_s
                : u"the server exited with code %1"_s.arg(m_process->exitCode());
            return false;
        }
    }
    bool ok = false;
    const uint port = m_process->readLine().trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        m_error = u"the server reported no port"_s;
        return false;
    }
    m_port = quint16(port);
    return true;
}

FtpTestServer::FtpTestServer(const QString &root, const QString &user, const QString &password, int readLimit)
{
    QStringList arguments {root, user, password};
    if (readLimit > 0)
        arguments << QString::number(readLimit);
    start(u"ftpserver.py"_s, arguments);
}

QString FtpTestServer::url(const QString &path) const
{
    return u"ftp://127.0.0.1:%1/%2"_s.arg(port()).arg(path);
}

Pop3TestServer::Pop3TestServer(const QString &folder, const QString &user, const QString &password)
{
    start(u"pop3server.py"_s, {folder, user, password});
}

HttpTestServer::HttpTestServer(const QString &root)
{
    start(u"httpserver.py"_s, {root});
}

QString HttpTestServer::url(const QString &path) const
{
    return u"http://127.0.0.1:%1/%2"_s.arg(port()).arg(path);
}

SmtpTestServer::SmtpTestServer(const QString &folder, const QString &user, const QString &password)
    : m_folder(folder)
{
    QStringList arguments {folder};
    if (!user.isEmpty())
        arguments << user << password;
    start(u"smtpserver.py"_s, arguments);
}

QStringList SmtpTestServer::received() const
{
    QStringList paths;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({u"msg*.json"_s}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

QJsonObject SmtpTestServer::summary(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QStringList jsonStrings(const QJsonValue &value)
{
    QStringList result;
    for (const QJsonValue &item : value.toArray())
        result.append(item.toString());
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
