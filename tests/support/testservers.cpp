/*
 * Starts fixture servers as child Python processes for tests and reads back what they leave on
 * disk. TestServer::start runs a script and takes its first standard-output line as the listening
 * port. Subclass constructors build each script's arguments and ignore the result of start, so
 * callers check isRunning() or errorString(). TestCertificates uses openssl to make the CA and
 * server files that the LDAP and SMTP servers are given.
 */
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
    // terminate() sends SIGTERM, and kill() follows only when the process has not ended within
    // three seconds; each wait is bounded, so teardown cannot hang.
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
    // m_port stays 0 until start() parses one, so a server that never reported its port counts as
    // not running.
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

bool TestServer::start(const QString &script, const QStringList &arguments)
{
    m_process = std::make_unique<QProcess>();
    // Standard error goes to the test's own stderr, which leaves standard output for the lines
    // that start() and readLine() parse.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its server running (and holding the test's output).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(u"/usr/bin/python3"_s, QStringList {QStringLiteral(QUOR_TEST_FIXTURES "/") + script} + arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    // The first line is the port, printed once the server listens on it (and, for some, answers
    // as it should): a server that cannot start ends, so the wait is long only on a loaded machine.
    QDeadlineTimer deadline(60000);
    // Only a whole line counts, and each wait gets just what remains of the 60 seconds.
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || !m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            // A process that has exited can print nothing more, so its exit code is reported
            // instead of a timeout.
            m_error = m_process->state() == QProcess::Running
                ? u"the server did not report its port in time"_s
                : u"the server exited with code %1"_s.arg(m_process->exitCode());
            return false;
        }
    }
    bool ok = false;
    // A first line "40123\n" trims to "40123" and gives port 40123; anything that is not a number
    // sets ok to false.
    const uint port = m_process->readLine().trimmed().toUInt(&ok);
    // m_port is written only after this check, so a failed start leaves it 0.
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

QByteArray TestServer::readLine()
{
    QDeadlineTimer deadline(5000);
    // Without a process, or when no whole line arrives within five seconds, the result is empty.
    while (m_process && !m_process->canReadLine()) {
        if (deadline.hasExpired() || !m_process->waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return m_process ? m_process->readLine().trimmed() : QByteArray();
}

LdapTestServer::LdapTestServer(const QString &folder, const QString &ldif, const TestCertificates *certificates)
{
    QStringList arguments {folder, ldif.isEmpty() ? QStringLiteral(QUOR_TEST_FIXTURES "/ldap/people.ldif") : ldif};
    if (certificates)
        arguments.append(QFileInfo(certificates->caFile()).path());
    // The TLS port is the second line, and it is read only after a successful start with
    // certificates; an empty line parses as 0.
    if (start(u"ldapserver.py"_s, arguments) && certificates)
        m_tlsPort = quint16(readLine().toUInt());
}

QString LdapTestServer::server() const
{
    return u"127.0.0.1:%1"_s.arg(port());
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

TestCertificates::TestCertificates(const QString &folder)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    // Once a step fails the remaining steps are skipped, so m_error keeps the first failure.
    const auto run = [this](const QStringList &arguments) {
        if (!m_error.isEmpty())
            return;
        QProcess openssl;
        // Relative names such as ca.pem resolve in the certificates folder.
        openssl.setWorkingDirectory(m_folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(u"openssl"_s, arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            m_error = u"openssl "_s + arguments.join(u' ') + u": "_s + QString::fromLocal8Bit(openssl.readAll())
                + openssl.errorString();
    };
    const QStringList ecKey {u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    // Order matters: the final step signs server.csr with ca.pem and ca.key and reads server.ext,
    // and all of these are made before it.
    run(QStringList {u"req"_s, u"-x509"_s} + ecKey
        + QStringList {u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s,
            u"/CN=Quor test authority"_s});
    run(QStringList {u"req"_s} + ecKey
        + QStringList {u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s, u"/CN=127.0.0.1"_s});
    if (m_error.isEmpty() && !writeFile(folder + u"/server.ext"_s, "subjectAltName=IP:127.0.0.1,DNS:localhost\n"))
        m_error = u"cannot write server.ext"_s;
    run({u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s, u"ca.key"_s,
        u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"2"_s, u"-extfile"_s, u"server.ext"_s});
}

SmtpTestServer::SmtpTestServer(const QString &folder, const QString &user, const QString &password)
    : SmtpTestServer(folder, Options {user, password})
{ }

SmtpTestServer::SmtpTestServer(const QString &folder, const Options &options)
    : m_folder(folder)
{
    QStringList arguments {folder};
    if (!options.user.isEmpty())
        arguments << options.user << options.password;
    // TLS flags are passed only when certificates are given as well; a TLS mode without them
    // starts the server plain.
    if (options.tls != Tls::None && options.certificates) {
        arguments << (options.tls == Tls::StartTls ? u"--starttls"_s : u"--tls"_s)
                  << options.certificates->certificateFile() << options.certificates->keyFile();
    }
    if (options.delaySeconds > 0)
        arguments << u"--delay"_s << QString::number(options.delaySeconds);
    start(u"smtpserver.py"_s, arguments);
}

QStringList SmtpTestServer::transcript() const
{
    // A missing transcript reads as empty and gives an empty list.
    return QString::fromUtf8(readFile(m_folder + u"/transcript.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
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
    // An unreadable file or invalid JSON yields a null document, whose object() is empty.
    return QJsonDocument::fromJson(readFile(path)).object();
}

QStringList jsonStrings(const QJsonValue &value)
{
    QStringList result;
    // A value that is not an array gives an empty list; an item that is not a string adds an empty
    // string.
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
    // A short write counts as a failure.
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
