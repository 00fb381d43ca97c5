#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Lets a starting program ask a running instance of itself to close. A running instance listens
// on a local socket named after its window title and the user, in a folder only the user may
// enter (the session's runtime folder, else /run/user/UID, else /tmp/quor-UID), so only the same
// user's instance is reached and the path always fits a socket address; the request is answered
// once the running instance has handled it.
class InstanceChannel final : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(const QString &title, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening; false with errorString() when the socket cannot be made.
    bool listen();
    QString serverName() const { return m_serverName; }
    QString errorString() const { return m_error; }

    // Sends the close request to a running instance, if any, and waits until it has been
    // handled. Returns true when an instance was found and answered.
    static bool askRunningInstanceToClose(const QString &title, int timeoutMs = 5000);
    // The socket's path for `title`; empty, with the reason in `error`, when no private folder
    // can hold it.
    static QString serverNameFor(const QString &title, QString *error = nullptr);
    // The folder of the sockets (see the class comment); empty with the reason when none is usable.
    static QString channelFolder(QString *error = nullptr);

    // The message number the request stands for.
    static constexpr int InstanceCloseMessage = 16024;

Q_SIGNALS:
    // Raised for every request; the answer is sent when the connected slots have returned.
    void closeRequested();

private:
    void acceptConnections();

    QString m_error;
    QString m_serverName;
    QLocalServer *m_server = nullptr;
};
