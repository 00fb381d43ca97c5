#include <quor/platform/instancechannel.h>

#include <quor/platform/system.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A socket's path must fit the 108 bytes of sun_path, its terminating zero included.
constexpr qsizetype MaxSocketPath = 107;

// A folder of this user's that nobody else may enter: a socket in it cannot be replaced or
// reached by another account.
bool isPrivateFolder(const QString &folder)
{
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString socketName(const QString &title)
{
    // Hash the title so any title gives a short, valid file name.
    const QByteArray key = (title + u'\n' + sys::loginName()).toUtf8();
    return u"quor-"_s + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace

InstanceChannel::InstanceChannel(const QString &title, QObject *parent)
    : QObject(parent)
    , m_serverName(serverNameFor(title, &m_error))
{ }

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::channelFolder(QString *error)
{
    const QString name = socketName({});
    auto fits
        = [&](const QString &folder) { return QFile::encodeName(folder).size() + 1 + name.size() <= MaxSocketPath; };
    // The session's runtime folder first; the temporary folder is never used, as its path may be
    // long and differs between programs started by a host and by the desktop.
    QStringList candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        candidates.append(QDir::cleanPath(runtime));
    const QString uid = QString::number(::geteuid());
    candidates.append(u"/run/user/"_s + uid);
    for (const QString &folder : std::as_const(candidates)) {
        if (fits(folder) && isPrivateFolder(folder))
            return folder;
    }
    const QString fallback = u"/tmp/quor-"_s + uid;
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = u"%1 cannot be made: %2"_s.arg(fallback, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!isPrivateFolder(fallback)) {
        if (error)
            *error = u"%1 is not a folder of this user's that only this user may enter"_s.arg(fallback);
        return {};
    }
    return fallback;
}

QString InstanceChannel::serverNameFor(const QString &title, QString *error)
{
    const QString folder = channelFolder(error);
    return folder.isEmpty() ? QString() : folder + u'/' + socketName(title);
}

bool InstanceChannel::listen()
{
    if (m_serverName.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // A socket left by an instance that crashed: nobody answers on it any more.
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(200)) {
            m_error = u"another instance listens on %1"_s.arg(m_serverName);
            return false;
        }
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName)) {
            m_error = m_serverName + u": "_s + m_server->errorString();
            return false;
        }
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
    const QString name = serverNameFor(title);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(qMin(timeoutMs, 1000)))
        return false;
    socket.write(QByteArray::number(InstanceCloseMessage) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("done");
}
