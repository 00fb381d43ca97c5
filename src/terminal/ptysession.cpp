#include <quor/terminal/ptysession.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

QString describeStatus(int status, int *exitCode)
{
    if (WIFEXITED(status)) {
        *exitCode = WEXITSTATUS(status);
        return QStringLiteral("exit code %1").arg(*exitCode);
    }
    *exitCode = -1;
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

} // namespace

PtySession::PtySession(QObject *parent)
    : QObject(parent)
{ }

PtySession::~PtySession()
{
    hangUp();
}

bool PtySession::start(
    const QStringList &commandLine, int rows, int columns, const QString &terminalType, QString *error)
{
    QString unused; // the caller may not want the reason
    if (!error)
        error = &unused;
    if (running()) {
        *error = QStringLiteral("a session is already running");
        return false;
    }
    if (commandLine.isEmpty() || commandLine.first().isEmpty()) {
        *error = QStringLiteral("no command");
        return false;
    }

    // Everything the child needs is built before the fork: after it only async-signal-safe calls.
    std::vector<std::string> arguments;
    for (const QString &argument : commandLine)
        arguments.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TERM=", 0) == 0 || entry.rfind("COLUMNS=", 0) == 0 || entry.rfind("LINES=", 0) == 0)
            continue;
        environment.push_back(entry);
    }
    environment.push_back("TERM=" + terminalType.toStdString());
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        close(execPipe[0]);
        close(execPipe[1]);
        return false;
    }
    if (pid == 0) {
        close(execPipe[0]);
        // The session starts with the signals as a login would give them, whatever this process
        // ignores or blocks.
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvpe(argv[0], argv.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] const ssize_t written = ::write(execPipe[1], &failure, sizeof failure);
        _exit(127);
    }

    close(execPipe[1]);
    int failure = 0;
    ssize_t got;
    do
        got = read(execPipe[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(execPipe[0]);
    if (got == ssize_t(sizeof failure)) {
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }

    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_pid = pid;
    m_notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtySession::readAvailable);
    // The program may end while something it started keeps the terminal open, so the end is
    // looked for on a timer as well as at the end of the output.
    m_reaper = new QTimer(this);
    m_reaper->setInterval(100);
    connect(m_reaper, &QTimer::timeout, this, &PtySession::checkEnded);
    m_reaper->start();
    return true;
}

void PtySession::write(const char *bytes, size_t length)
{
    while (m_master >= 0 && length > 0) {
        const ssize_t n = ::write(m_master, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // The program does not read fast enough: wait for room rather than drop keys.
                fd_set set;
                FD_ZERO(&set);
                FD_SET(m_master, &set);
                timeval timeout {1, 0};
                if (select(m_master + 1, nullptr, &set, nullptr, &timeout) <= 0)
                    return;
                continue;
            }
            return;
        }
        bytes += n;
        length -= size_t(n);
    }
}

void PtySession::resize(int rows, int columns)
{
    if (m_master < 0)
        return;
    winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(m_master, TIOCSWINSZ, &size);
}

bool PtySession::drain()
{
    char buffer[65536];
    while (m_master >= 0) {
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            Q_EMIT received(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: nothing more for now; 0 or EIO (once no process holds the terminal open): the end.
        return n < 0 && errno == EAGAIN;
    }
    return false;
}

void PtySession::readAvailable()
{
    if (!drain()) {
        closeMaster();
        checkEnded();
    }
}

void PtySession::checkEnded()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0)
        return;
    m_pid = -1;
    m_reaper->stop();
    // Whatever the program wrote before it ended is shown before its end. The terminal passes
    // output on asynchronously, so the last of it may still be on its way: read up to the end of
    // the output, waiting a short while at most (something the program started may hold the
    // terminal open).
    QElapsedTimer waited;
    waited.start();
    while (m_master >= 0 && drain() && waited.elapsed() < 250) {
        pollfd ready {m_master, POLLIN, 0};
        poll(&ready, 1, 25);
    }
    closeMaster();
    int exitCode = -1;
    const QString description = done < 0 ? QStringLiteral("ended") : describeStatus(status, &exitCode);
    Q_EMIT finished(exitCode, description);
}

void PtySession::closeMaster()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

void PtySession::hangUp()
{
    if (m_pid <= 0)
        return;
    closeMaster();
    const pid_t pid = m_pid;
    m_pid = -1;
    if (m_reaper)
        m_reaper->stop();
    kill(pid, SIGHUP);
    int status = 0;
    for (int i = 0; i < 20; ++i) {
        if (waitpid(pid, &status, WNOHANG) != 0)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}
