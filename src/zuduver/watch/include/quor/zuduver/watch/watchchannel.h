#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// How the watcher and the other runs of the same user meet: the watcher listens on a local socket;
// another run that starts takes a lease on it for its whole life. A plain batch of the watcher's
// own folder hands its documents over (the watcher carries them out as they come); any other run
// (the full desktop, a browsing run, a batch of another folder) makes the watcher finish its
// current job, let go of the job database and wait until that run has ended.
class WatchChannel final : public QObject
{
    Q_OBJECT
public:
    explicit WatchChannel(QObject *parent = nullptr);
    ~WatchChannel() override;

    // The socket's name, one a user.
    static QString serverName();
    // Starts listening; false when another watcher of this user already answers.
    bool listen();
    // A folder as both sides compare it: its canonical path when it exists.
    static QString canonicalFolder(const QString &folder);
    // Answers a request: "handover" or "paused".
    static void answer(QLocalSocket *client, const QByteArray &word);

Q_SIGNALS:
    // A run asks for the folder. `plainBatch` is a headless run that neither browses nor fetches.
    void requested(QLocalSocket *client, bool plainBatch, const QString &folder);
    // A run that held a lease ended (or never finished asking).
    void released(QLocalSocket *client);

private:
    void accept();

    QLocalServer *m_server = nullptr;
};

// A run's lease on a running watcher, held for the run's whole life: when the run ends (however
// it ends) the socket closes and the watcher goes on.
class WatcherLease
{
public:
    enum class Outcome { NoWatcher, HandedOver, Paused, NoAnswer };

    // Asks the watcher of this user, if one runs, for the folder `xmlFolder`. Waits for the
    // watcher to finish its current job, at most `timeoutMs`.
    static std::unique_ptr<WatcherLease> take(const QString &xmlFolder, bool plainBatch, int timeoutMs = 90000);
    ~WatcherLease();

    Outcome outcome() const { return m_outcome; }
    bool handedOver() const { return m_outcome == Outcome::HandedOver; }

private:
    WatcherLease() = default;
    Outcome m_outcome = Outcome::NoWatcher;
    std::unique_ptr<QLocalSocket> m_socket;
};
