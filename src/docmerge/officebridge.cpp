#include <quor/docmerge/officebridge.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace quor::docmerge {

namespace {

constexpr auto ScriptName = "quor-office-bridge.py";

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

OfficeBridge::OfficeBridge(const QString &script)
    : m_script(script)
{ }

OfficeBridge::~OfficeBridge()
{
    stop();
}

QString OfficeBridge::defaultScript()
{
    const QString fromEnvironment = qEnvironmentVariable("QUOR_OFFICE_BRIDGE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + QLatin1StringView(ScriptName);
    if (QFileInfo::exists(beside))
        return beside;
    return QStringLiteral(QUOR_OFFICE_BRIDGE_INSTALLED);
}

bool OfficeBridge::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_officePid > 0;
}

QString OfficeBridge::readLine(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        m_pending += m_process->readAllStandardOutput();
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            return line;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || m_process->state() != QProcess::Running)
            return {};
        QEventLoop loop;
        QTimer::singleShot(int(qMin<qint64>(left, 100)), &loop, &QEventLoop::quit);
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool OfficeBridge::start(QString *error)
{
    if (isRunning())
        return true;
    kill();
    if (m_script.isEmpty())
        m_script = defaultScript();
    if (!QFileInfo::exists(m_script))
        return fail(error, u"the office bridge %1 is missing"_s.arg(m_script));
    if (!m_profile)
        m_profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/quor-office-XXXXXX"_s);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(u"/usr/bin/python3"_s, {m_script, m_profile->path()});
    if (!m_process->waitForStarted(10000)) {
        const QString why = m_process->errorString();
        m_process.reset();
        return fail(error, u"the office bridge cannot be started: %1"_s.arg(why));
    }
    const QString line = readLine(m_timeoutMs);
    const QStringList fields = line.split(u'\t');
    if (fields.value(0) == "ready"_L1 && fields.value(1).toLongLong() > 0) {
        m_officePid = fields.value(1).toLongLong();
        return true;
    }
    kill();
    if (fields.value(0) == "error"_L1)
        return fail(error, fields.value(1));
    return fail(error, line.isNull() ? u"LibreOffice did not start in time"_s : u"the office bridge failed"_s);
}

void OfficeBridge::kill()
{
    if (m_officePid > 0)
        ::kill(-pid_t(m_officePid), SIGKILL);
    m_officePid = 0;
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    m_pending.clear();
}

void OfficeBridge::stop()
{
    if (m_process && m_process->state() == QProcess::Running) {
        m_process->write("quit\n");
        m_process->closeWriteChannel();
        // The bridge ends the office and waits for it; past that the office is killed.
        if (m_process->waitForFinished(15000))
            m_officePid = 0;
    }
    kill();
}

bool OfficeBridge::convert(const QString &source, const QString &target, QString *error)
{
    if (!QFileInfo(source).isFile())
        return fail(error, u"%1 does not exist"_s.arg(source));
    if (!start(error))
        return false;
    const QFileInfo out(target);
    // The office writes beside the target under a name of its own, which then replaces the target.
    const QString partial
        = out.absolutePath() + u"/.~"_s + QString::number(QCoreApplication::applicationPid()) + u'-' + out.fileName();
    QFile::remove(partial);
    m_process->write(u"convert\t%1\t%2\n"_s.arg(QFileInfo(source).absoluteFilePath(), partial).toUtf8());
    const QString line = readLine(m_timeoutMs);
    if (line.isNull()) {
        const bool stopped = m_process->state() != QProcess::Running;
        kill();
        QFile::remove(partial);
        return fail(error,
            stopped ? u"LibreOffice stopped during the conversion"_s
                    : u"LibreOffice did not finish the conversion in %1 s; it was restarted"_s.arg(
                        (m_timeoutMs + 999) / 1000));
    }
    if (line != "ok"_L1) {
        QFile::remove(partial);
        if (line.startsWith("stopped"_L1))
            kill();
        return fail(error, line.section(u'\t', 1));
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return fail(error, u"%1 cannot be written"_s.arg(target));
    }
    return true;
}

QString OfficeBridge::docxCopy(const QString &source, const QString &cacheFolder, QString *error)
{
    const QFileInfo info(source);
    if (!info.isFile()) {
        fail(error, u"%1 does not exist"_s.arg(source));
        return {};
    }
    const QByteArray key = info.absoluteFilePath().toUtf8() + '\n' + QByteArray::number(info.size()) + '\n'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    const QString copy = cacheFolder + u'/'
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) + u".docx"_s;
    if (QFileInfo(copy).isFile())
        return copy;
    if (!QDir().mkpath(cacheFolder)) {
        fail(error, u"the cache folder %1 cannot be made"_s.arg(cacheFolder));
        return {};
    }
    return convert(source, copy, error) ? copy : QString();
}

} // namespace quor::docmerge
