#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// A program running on a pseudo-terminal of its own. The program's output arrives through
// received(); finished() comes once the program has ended and has been reaped. Destroying a
// running session hangs up on the program and reaps it, so no session ever leaves a zombie.
class PtySession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PtySession)

public:
    explicit PtySession(QObject *parent = nullptr);
    ~PtySession() override;

    // Starts the program of `commandLine` (its first element, looked up on PATH, and its
    // arguments) on a new pseudo-terminal of the given size, with TERM set to `terminalType`.
    // False, with the reason in `error`, when the program cannot be started.
    bool start(const QStringList &commandLine, int rows, int columns, const QString &terminalType, QString *error);
    bool running() const { return m_pid > 0; }
    pid_t processId() const { return m_pid; }

    void write(const char *bytes, size_t length);
    void write(const QByteArray &bytes) { write(bytes.constData(), size_t(bytes.size())); }
    // Gives the pseudo-terminal a new size; the program gets SIGWINCH.
    void resize(int rows, int columns);
    // Ends the program: hang-up, then a kill when it does not go, and reaps it.
    void hangUp();

Q_SIGNALS:
    void received(const QByteArray &bytes);
    // `description` says how the program ended: "exit code 0", "signal 9".
    void finished(int exitCode, const QString &description);

private:
    bool drain();
    void readAvailable();
    void checkEnded();
    void closeMaster();

    int m_master = -1;
    pid_t m_pid = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_reaper = nullptr;
};
