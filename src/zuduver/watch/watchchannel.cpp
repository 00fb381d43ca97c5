/*
 * Implements both ends of the per-user local-socket exchange between the watcher and other runs.
 * The watcher's server reads one tab-separated request line per client: "yield", the kind ("batch"
 * or "session") and the canonical folder. It passes that on in requested and later answers with
 * one word. A lease connects, sends that line, blocks for the answer and then keeps the socket
 * open, so the socket's closing is the release. Signals carry the client pointer so the watcher
 * can answer whenever it is ready; the socket is deleted after it disconnects.
 */
#include <quor/zuduver/watch/watchchannel.h>

#include <quor/platform/system.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

using namespace Qt::StringLiterals;

WatchChannel::WatchChannel(QObject *parent)
    : QObject(parent)
{ }

WatchChannel::~WatchChannel() = default;

QString WatchChannel::canonicalFolder(const QString &folder)
{
    // canonicalFilePath is empty when the path does not exist, so the fallback still gives both
    // sides one absolute, cleaned form: "xml/../in/" run from /home/u becomes /home/u/in.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

QString WatchChannel::serverName()
{
    // Hashing gives a fixed-length name without the login name in it: the prefix and 16 hex
    // digits.
    const QByteArray key = (u"quordesktop --watch\n"_s + sys::loginName()).toUtf8();
    return u"quor-watch-"_s
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

bool WatchChannel::listen()
{
    // Qt binds a restricted socket beside its name and renames it into place, which would replace
    // the socket of a watcher that runs: ask first whether one answers.
    {
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(500))
            return false;
    }
    m_server = new QLocalServer(this);
    // UserAccessOption limits connections to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The probe above found nobody answering, so a failure here is taken to be a leftover socket
    // file, removed before one more try.
    if (!m_server->listen(serverName())) {
        // A socket left by a watcher that was killed: nobody answers on it any more.
        QLocalServer::removeServer(serverName());
        if (!m_server->listen(serverName()))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &WatchChannel::accept);
    return true;
}

void WatchChannel::accept()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            // The "asked" property makes only the first complete line of a connection count; a
            // partial line waits for more data, and later lines are ignored.
            if (!client->canReadLine() || client->property("asked").toBool())
                return;
            client->setProperty("asked", true);
            const QList<QByteArray> parts = client->readLine().trimmed().split('\t');
            // A malformed request drops the connection, which reaches the disconnected handler
            // below and so emits released.
            if (parts.size() < 3 || parts.at(0) != "yield") {
                client->disconnectFromServer();
                return;
            }
            // Any kind other than "batch" counts as a full run.
            Q_EMIT requested(client, parts.at(1) == "batch", QString::fromUtf8(parts.at(2)));
        });
        connect(client, &QLocalSocket::disconnected, this, [this, client] {
            Q_EMIT released(client);
            client->deleteLater();
        });
    }
}

void WatchChannel::answer(QLocalSocket *client, const QByteArray &word)
{
    client->write(word + '\n');
    client->flush();
}

std::unique_ptr<WatcherLease> WatcherLease::take(const QString &xmlFolder, bool plainBatch, int timeoutMs)
{
    std::unique_ptr<WatcherLease> lease(new WatcherLease);
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(WatchChannel::serverName());
    // With nobody listening the outcome stays NoWatcher and no socket is kept.
    if (!socket->waitForConnected(1000))
        return lease;
    socket->write("yield\t" + QByteArray(plainBatch ? "batch" : "session") + '\t'
        + WatchChannel::canonicalFolder(xmlFolder).toUtf8() + '\n');
    // From here a watcher exists, so any failure to get its answer reports NoAnswer.
    lease->m_outcome = Outcome::NoAnswer;
    if (!socket->waitForBytesWritten(timeoutMs))
        return lease;
    // Each wait has its own timeout, so when data arrives in pieces the total wait can exceed
    // timeoutMs.
    while (!socket->canReadLine() && socket->waitForReadyRead(timeoutMs)) { }
    const QByteArray word = socket->readLine().trimmed();
    // An empty or unknown word leaves NoAnswer.
    if (word == "handover")
        lease->m_outcome = Outcome::HandedOver;
    else if (word == "paused")
        lease->m_outcome = Outcome::Paused;
    // Kept even without an answer, because closing this socket when the lease is destroyed is what
    // lets the watcher go on.
    lease->m_socket = std::move(socket);
    return lease;
}

WatcherLease::~WatcherLease() = default;
