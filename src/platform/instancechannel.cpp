#include <quor/platform/instancechannel.h>

#include <quor/platform/system.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

using namespace Qt::StringLiterals;

InstanceChannel::InstanceChannel(const QString &title, QObject *parent)
    : QObject(parent)
    , m_serverName(serverNameFor(title))
{ }

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::serverNameFor(const QString &title)
{
    // Socket names are file names: hash the title so any title gives a valid one.
    const QByteArray key = (title + u'\n' + sys::loginName()).toUtf8();
    return u"quor-instance-"_s
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

bool InstanceChannel::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // A socket left by an instance that crashed: nobody answers on it any more.
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(200))
            return false;
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray request = socket->readAll();
            if (!request.startsWith(QByteArray::number(InstanceCloseMessage)))
                return;
            Q_EMIT closeRequested();
            socket->write("done\n");
            socket->flush();
        });
    }
}

bool InstanceChannel::askRunningInstanceToClose(const QString &title, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverNameFor(title));
    if (!socket.waitForConnected(qMin(timeoutMs, 1000)))
        return false;
    socket.write(QByteArray::number(InstanceCloseMessage) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("done");
}
