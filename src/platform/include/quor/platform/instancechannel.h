#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Lets a starting program ask a running instance of itself to close. A running instance listens
// on a local socket named after its window title and the user, so only the same user's instance
// is reached; the request is answered once the running instance has handled it.
class InstanceChannel final : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(const QString &title, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening; false when the name cannot be taken.
    bool listen();
    QString serverName() const { return m_serverName; }

    // Sends the close request to a running instance, if any, and waits until it has been
    // handled. Returns true when an instance was found and answered.
    static bool askRunningInstanceToClose(const QString &title, int timeoutMs = 5000);
    static QString serverNameFor(const QString &title);

    // The message number the request stands for.
    static constexpr int InstanceCloseMessage = 16024;

Q_SIGNALS:
    // Raised for every request; the answer is sent when the connected slots have returned.
    void closeRequested();

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};
