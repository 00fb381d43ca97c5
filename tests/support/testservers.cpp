#include "testservers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

quint16 freeLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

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

bool TestServer::start(const QStringList &pythonArguments)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // A test that crashes must not leave its server running (and holding the test's output).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(u"/usr/bin/python3"_s, pythonArguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        m_port = 0;
        return false;
    }
    // Ready once it accepts a connection.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            m_error = u"server exited with code %1"_s.arg(m_process->exitCode());
            m_port = 0;
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200)) {
            socket.disconnectFromHost();
            return true;
        }
        QThread::msleep(50);
    }
    m_error = u"server did not accept connections in time"_s;
    m_port = 0;
    return false;
}

FtpTestServer::FtpTestServer(const QString &root, const QString &user, const QString &password)
{
    m_port = freeLocalPort();
    start({u"-m"_s, u"pyftpdlib"_s, u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port), u"-w"_s, u"-d"_s, root,
        u"-u"_s, user, u"-P"_s, password});
}

QString FtpTestServer::url(const QString &path) const
{
    return u"ftp://127.0.0.1:%1/%2"_s.arg(m_port).arg(path);
}

HttpTestServer::HttpTestServer(const QString &root)
{
    m_port = freeLocalPort();
    start({u"-m"_s, u"http.server"_s, QString::number(m_port), u"--bind"_s, u"127.0.0.1"_s, u"--directory"_s, root});
}

QString HttpTestServer::url(const QString &path) const
{
    return u"http://127.0.0.1:%1/%2"_s.arg(m_port).arg(path);
}

SmtpTestServer::SmtpTestServer(const QString &folder, const QString &user, const QString &password)
    : m_folder(folder)
{
    m_port = freeLocalPort();
    QStringList arguments {QStringLiteral(QUOR_TEST_FIXTURES "/smtpserver.py"), QString::number(m_port), folder};
    if (!user.isEmpty())
        arguments << user << password;
    start(arguments);
}

QStringList SmtpTestServer::received() const
{
    QStringList paths;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({u"msg*.json"_s}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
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
