#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

// An FTP client with the calls the programs make of one: log in, change the remote folder, list,
// download, upload, delete, send a raw command. The transfer library keeps no session between
// calls that the server could tell apart from a new one, so connect() logs in once to check the
// login, the client remembers the current remote folder, and every later call reaches its file by
// the absolute path built from that folder (an open control connection is reused where it can be).
// Window events are processed while a transfer runs; a second transfer is refused meanwhile.
//
// Remote names given to get, put and remove are plain names inside the current folder: a path
// separator, "..", a control character or an empty name is refused before anything is sent.
// Passwords are never logged.
namespace net {

class TransferHandle;

class FtpClient
{
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Connection settings; port 21 by default, passive mode by default, binary transfers by
    // default. A change takes effect at the next connect(). A host written "name:port" or
    // "[address]:port" names its own port, which then wins over setPort().
    void setHost(const QString &host) { m_host = host; }
    void setPort(int port) { m_port = port; }
    void setUsername(const QString &user) { m_user = user; }
    void setPassword(const QString &password) { m_password = password; }
    void setPassive(bool passive) { m_passive = passive; }
    void setBinary(bool binary) { m_binary = binary; }
    QString host() const { return m_host; }
    int port() const { return m_port; }

    // Logs in and checks the login; the current folder becomes the login folder. False with
    // errorString() when the server cannot be reached or refuses the login.
    bool connect();
    bool connected() const { return m_connected; }
    // Closes the control connection; connected() is false afterwards.
    void disconnect();

    // Changes the current remote folder, relative to the current one or absolute (starting with
    // "/"); the server is asked to enter it, and the folder stays unchanged when it refuses.
    bool changeDir(const QString &dir);
    // The current remote folder as an absolute path ("/" for the root); empty before connect().
    QString currentDir() const { return m_dir; }

    // The names in the current folder (NLST), in the server's order.
    bool list(QStringList *names);
    // The detailed listing of the current folder (LIST), as the server sends it: one item a line,
    // in the Unix "ls -l" style or the Windows style, as the server chooses.
    bool listDetails(QByteArray *listing);
    // Downloads `remoteName` to `localPath` through a temporary file renamed into place when the
    // transfer is complete. With `overwrite` false an existing local file is an error and is left
    // alone.
    bool get(const QString &remoteName, const QString &localPath, bool overwrite);
    // Uploads a local file, or bytes, under `remoteName`, replacing the remote file (STOR).
    bool put(const QString &localPath, const QString &remoteName);
    bool put(const QByteArray &data, const QString &remoteName);
    // Deletes a remote file (DELE).
    bool remove(const QString &remoteName);
    // Sends one raw command (such as "SITE CHMOD 600 x") in the current folder; true on a
    // positive reply.
    bool sendCommand(const QString &command);

    // The transfer library's or the server's text of the last failure.
    QString errorString() const { return m_error; }
    // The last reply line the server sent (for instance "226 Transfer complete.").
    QString lastReply() const { return m_lastReply; }

    // True when `name` can be used as a remote file name inside the current folder.
    static bool isPlainRemoteName(const QString &name);

private:
    struct Request;
    bool run(const Request &request);
    bool requireConnection();
    bool checkName(const QString &name);
    bool upload(QIODevice *source, const QString &remoteName);
    QString serverUrl() const;
    QString urlFor(const QString &absolutePath) const;
    QString pathOf(const QString &name) const;
    void fail(const QString &error);

    std::unique_ptr<TransferHandle> m_handle;
    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    bool m_passive = true;
    bool m_binary = true;
    bool m_connected = false;
    bool m_busy = false;
    QString m_dir;
    QString m_error;
    QString m_lastReply;
    QString m_entryPath;
    QString m_serverHost; // the host and port of the current connection, from m_host and m_port
    int m_serverPort = 21;
};

} // namespace net
