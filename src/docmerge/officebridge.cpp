/*
 * Keeps one bridge script running under python3; the script starts an office process and converts
 * documents on request through one-line commands and tab-separated replies on its standard input
 * and output. start() launches the bridge and waits for its started and ready lines, recording the
 * office's process group so that kill() can end it together with the bridge. convert() makes up to
 * two bridge attempts, then a one-shot run of the same script, and renames the finished file into
 * place. The profile folder is taken once per object and kept across office restarts, and docxCopy
 * adds a cache keyed on the source's path, size and modification time.
 */
#include <quor/docmerge/officebridge.h>
#include <quor/docmerge/ownedtemporarydir.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr auto ProfilePrefix = "quor-office-";

// Ends every process of this user whose command line names `profile`: an office left running on
// a profile whose owner is gone.
void endOfficesOn(const QString &profile)
{
    // Compared as raw bytes, because /proc/<pid>/cmdline holds the arguments in file-system
    // encoding, separated by NUL bytes.
    const QByteArray needle = QFile::encodeName(profile);
    const uid_t me = ::geteuid();
    // Each numeric entry in /proc is a process id; the process itself is skipped so that it never
    // kills itself.
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        struct stat st;
        // The owner of /proc/<pid> is the process's user, so only this user's processes are
        // matched.
        if (::stat(QFile::encodeName(u"/proc/"_s + entry).constData(), &st) != 0 || st.st_uid != me)
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            ::kill(pid, SIGKILL);
    }
}

} // namespace

OfficeBridge::OfficeBridge(const QString &script)
    : m_script(script)
{ }

OfficeBridge::~OfficeBridge()
{
    // The office is ended before the profile is released, so the folder is not removed while the
    // office may still be using it.
    stop();
    releaseProfile();
}

int OfficeBridge::removeStaleProfiles(const QString &folder)
{
    // An office may still run on a profile whose owner was killed: it is ended first.
    return OwnedTemporaryDir::removeStale(folder, QLatin1StringView(ProfilePrefix), &endOfficesOn);
}

QString OfficeBridge::profileFolder() const
{
    return m_profile ? m_profile->path() : QString();
}

bool OfficeBridge::takeProfile(QString *error)
{
    // kill() and stop() leave the profile in place, so a restarted office reuses it; only the
    // destructor releases it.
    if (m_profile)
        return true;
    removeStaleProfiles(QDir::tempPath());
    auto profile
        = std::make_unique<OwnedTemporaryDir>(QDir::tempPath() + u'/' + QLatin1StringView(ProfilePrefix) + u"XXXXXX"_s);
    if (!profile->isValid())
        return fail(error, u"no profile folder for LibreOffice: %1"_s.arg(profile->errorString()));
    m_profile = std::move(profile);
    return true;
}

void OfficeBridge::releaseProfile()
{
    m_profile.reset();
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
    // A bridge that is running but has not yet reported an office id does not count, so start()
    // kills it and begins again.
    return m_process && m_process->state() == QProcess::Running && m_officePid > 0;
}

QString OfficeBridge::readLine(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Buffered output is consumed before the state check below, so a last line written just
        // before the bridge ended is still returned. A read may carry half a line or several
        // lines; everything after the first newline stays in m_pending for the next call.
        m_pending += m_process->readAllStandardOutput();
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            // A blank line gives an empty but non-null string, which callers can tell apart from
            // the null string of a time-out.
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            return line;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || m_process->state() != QProcess::Running)
            return {};
        QEventLoop loop;
        // Each wait lasts at most 100 ms and is cut short by new output or the process ending; the
        // clock is checked every round, so the total stays within timeoutMs.
        QTimer::singleShot(int(qMin<qint64>(left, 100)), &loop, &QEventLoop::quit);
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

OfficeBridge::Attempt OfficeBridge::start(QString *error)
{
    if (isRunning())
        return Attempt::Done;
    kill();
    if (m_script.isEmpty())
        m_script = defaultScript();
    if (!QFileInfo::exists(m_script)) {
        fail(error, u"the office bridge %1 is missing"_s.arg(m_script));
        return Attempt::Failed;
    }
    if (!takeProfile(error))
        return Attempt::Failed;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(u"/usr/bin/python3"_s, {m_script, m_profile->path()});
    if (!m_process->waitForStarted(10000)) {
        const QString why = m_process->errorString();
        m_process.reset();
        fail(error, u"the office bridge cannot be started: %1"_s.arg(why));
        return Attempt::Failed;
    }
    // The office's process group comes first, so that an office that never gets ready (hung, say,
    // after a crash) is ended with the bridge below; the bridge itself is killed, and could not.
    QElapsedTimer clock;
    clock.start();
    QString line = readLine(m_timeoutMs);
    // The expected replies are "started\t<group>" then "ready\t<pid>", or "stopped\t<reason>" or
    // "error\t<reason>".
    QStringList fields = line.split(u'\t');
    if (fields.value(0) == "started"_L1 && fields.value(1).toLongLong() > 0) {
        m_officePid = fields.value(1).toLongLong();
        // The second wait gets only what remains of the time-out: with 60000 ms and "started"
        // arriving after 45000 ms, "ready" has 15000 ms.
        line = readLine(int(qMax<qint64>(0, m_timeoutMs - clock.elapsed())));
        fields = line.split(u'\t');
    }
    if (fields.value(0) == "ready"_L1 && fields.value(1).toLongLong() > 0) {
        m_officePid = fields.value(1).toLongLong();
        return Attempt::Done;
    }
    // An office (or bridge) that died while it started may have been killed or have crashed: it
    // counts as one that stopped on the document, so a fresh one is tried.
    const bool bridgeEnded = line.isNull() && m_process->state() != QProcess::Running;
    // kill() resets m_process, which is why the bridge's state is read just before this call.
    // Stopped tells convert() to try a fresh office, while Failed ends the call.
    kill();
    if (fields.value(0) == "stopped"_L1) {
        fail(error, fields.value(1));
        return Attempt::Stopped;
    }
    if (bridgeEnded) {
        fail(error, u"the office bridge stopped while LibreOffice started"_s);
        return Attempt::Stopped;
    }
    if (fields.value(0) == "error"_L1)
        fail(error, fields.value(1));
    else
        fail(error, line.isNull() ? u"LibreOffice did not start in time"_s : u"the office bridge failed"_s);
    return Attempt::Failed;
}

void OfficeBridge::kill()
{
    // A negative pid sends the signal to the whole process group, so the office and any children
    // it started go with it.
    if (m_officePid > 0)
        ::kill(-pid_t(m_officePid), SIGKILL);
    m_officePid = 0;
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    // Leftover output from the old bridge is dropped, so the next bridge's first line is read
    // cleanly.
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
    // If the bridge ended within 15 s, m_officePid is already zero and the group is not signalled;
    // otherwise both the group and the bridge are killed.
    kill();
}

bool OfficeBridge::convert(const QString &source, const QString &target, QString *error)
{
    if (!QFileInfo(source).isFile())
        return fail(error, u"%1 does not exist"_s.arg(source));
    // The partial file sits in the target's own folder, keeping the target's file name and
    // extension at its end, so the final rename stays on one file system: target /out/a.pdf from
    // process 1234 gives /out/.~1234-a.pdf.
    const QFileInfo out(target);
    // The office writes beside the target under a name of its own, which then replaces the target.
    const QString partial
        = out.absolutePath() + u"/.~"_s + QString::number(QCoreApplication::applicationPid()) + u'-' + out.fileName();
    QFile::remove(partial);
    // An office that had died since the last document, or dies on this one, is replaced by a fresh
    // one for a second try; a document that stops the fresh office too goes to the office's own
    // command-line converter, which loads documents its own way.
    Attempt result = Attempt::Stopped;
    QString why;
    // Because result starts as Stopped, the first round always runs, and a second runs only after
    // a Stopped result; a Failed result is neither retried nor sent to the fallback.
    for (int round = 0; round < 2 && result == Attempt::Stopped; ++round)
        result = convertThroughBridge(source, partial, &why);
    if (result == Attempt::Stopped) {
        QString fallbackWhy;
        if (convertOnce(source, partial, &fallbackWhy)) {
            result = Attempt::Done;
        } else {
            // The bridge's reason and the fallback's are both kept, joined by a semicolon.
            why += u"; "_s + fallbackWhy;
        }
    }
    if (result != Attempt::Done) {
        QFile::remove(partial);
        return fail(error, why);
    }
    // On POSIX, rename replaces an existing target in one step, so the target is only ever the old
    // file or the complete new one.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return fail(error, u"%1 cannot be written"_s.arg(target));
    }
    return true;
}

OfficeBridge::Attempt OfficeBridge::convertThroughBridge(const QString &source, const QString &partial, QString *error)
{
    if (const Attempt started = start(error); started != Attempt::Done)
        return started;
    m_process->write(u"convert\t%1\t%2\n"_s.arg(QFileInfo(source).absoluteFilePath(), partial).toUtf8());
    const QString line = readLine(m_timeoutMs);
    if (line.isNull()) {
        // A bridge that died is retried with a fresh office; one still busy past the time-out is
        // killed and reported as failed.
        const bool stopped = m_process->state() != QProcess::Running;
        kill();
        QFile::remove(partial);
        if (stopped) {
            fail(error, u"LibreOffice stopped during the conversion"_s);
            return Attempt::Stopped;
        }
        // (m_timeoutMs + 999) / 1000 rounds up to whole seconds: 60000 ms gives 60, and 1500 ms
        // gives 2.
        fail(error,
            u"LibreOffice did not finish the conversion in %1 s; it was restarted"_s.arg((m_timeoutMs + 999) / 1000));
        return Attempt::Failed;
    }
    if (line == "ok"_L1)
        return Attempt::Done;
    QFile::remove(partial);
    fail(error, line.section(u'\t', 1));
    // Only a reply starting with "stopped" ends the bridge; after other errors it keeps running
    // for the next document.
    if (line.startsWith("stopped"_L1)) {
        kill();
        return Attempt::Stopped;
    }
    return Attempt::Failed;
}

// Every Stopped result kills the bridge first, so no bridge office is using the shared profile
// when this one-shot run starts.
bool OfficeBridge::convertOnce(const QString &source, const QString &partial, QString *error)
{
    if (m_script.isEmpty())
        m_script = defaultScript();
    if (!takeProfile(error))
        return false;
    QProcess once;
    once.setProcessChannelMode(QProcess::SeparateChannels);
    once.start(u"/usr/bin/python3"_s,
        {m_script, u"--convert"_s, m_profile->path(), QFileInfo(source).absoluteFilePath(), partial});
    if (!once.waitForStarted(10000))
        return fail(error, u"the office bridge cannot be started: %1"_s.arg(once.errorString()));
    QElapsedTimer clock;
    clock.start();
    // Polls in 100 ms slices that end early when the process finishes, so events are handled
    // during the wait.
    while (once.state() == QProcess::Running && clock.elapsed() < m_timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        QObject::connect(&once, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (once.state() == QProcess::Running) {
        // The bridge ends its office when asked to end; past that it is killed.
        once.terminate();
        // After SIGTERM the script gets 5 s to end its office before it is killed.
        if (!once.waitForFinished(5000))
            once.kill();
        once.waitForFinished(5000);
        return fail(error, u"the office's converter did not finish in %1 s"_s.arg((m_timeoutMs + 999) / 1000));
    }
    // Only the first line of output is used, and only once the process has ended.
    const QString line = QString::fromUtf8(once.readAllStandardOutput()).section(u'\n', 0, 0);
    if (line == "ok"_L1)
        return true;
    return fail(error, line.isEmpty() ? u"the office's converter failed"_s : line.section(u'\t', 1));
}

QString OfficeBridge::docxCopy(const QString &source, const QString &cacheFolder, QString *error)
{
    const QFileInfo info(source);
    if (!info.isFile()) {
        fail(error, u"%1 does not exist"_s.arg(source));
        return {};
    }
    // Replacing, resizing or touching the source changes the key, so the same path with a new
    // modification time hashes to a different file name.
    const QByteArray key = info.absoluteFilePath().toUtf8() + '\n' + QByteArray::number(info.size()) + '\n'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    const QString copy = cacheFolder + u'/'
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) + u".docx"_s;
    // A file under this name is complete, since convert() writes to a partial file and renames it
    // into place.
    if (QFileInfo(copy).isFile())
        return copy;
    // The folder must exist before convert() puts its partial file there.
    if (!QDir().mkpath(cacheFolder)) {
        fail(error, u"the cache folder %1 cannot be made"_s.arg(cacheFolder));
        return {};
    }
    return convert(source, copy, error) ? copy : QString();
}

} // namespace quor::docmerge
