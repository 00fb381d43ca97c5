#include "testservers.h"
#include "testtools.h"
#include <quor/platform/ftpclient.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <curl/curl.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A pyftpdlib server over a temporary root, and a client logged in to it.
class FtpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid() && m_local.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(u"inbox/deep"_s));
        m_server = std::make_unique<FtpTestServer>(m_root.path(), u"host"_s, u"s3cret"_s);
        ASSERT_TRUE(m_server->isRunning()) << m_server->errorString().toStdString();
        m_ftp.setHost(u"127.0.0.1"_s);
        m_ftp.setPort(m_server->port());
        m_ftp.setUsername(u"host"_s);
        m_ftp.setPassword(u"s3cret"_s);
    }

    void login() { ASSERT_TRUE(m_ftp.connect()) << m_ftp.errorString().toStdString(); }
    QString remote(const QString &path) const { return m_root.filePath(path); }
    QString local(const QString &name) const { return m_local.filePath(name); }

    QTemporaryDir m_root;
    QTemporaryDir m_local;
    std::unique_ptr<FtpTestServer> m_server;
    net::FtpClient m_ftp;
};

TEST_F(FtpClientTest, LogsInAndReportsRefusedLogins)
{
    m_ftp.setPassword(u"wrong"_s);
    EXPECT_FALSE(m_ftp.connect());
    EXPECT_FALSE(m_ftp.connected());
    EXPECT_EQ(m_ftp.errorString(), u"Access denied: 530 (server: 530 Authentication failed.)"_s);
    EXPECT_FALSE(m_ftp.errorString().contains(u"wrong"_s)); // the password is never repeated

    m_ftp.setPassword(u"s3cret"_s);
    EXPECT_TRUE(m_ftp.connect()) << m_ftp.errorString().toStdString();
    EXPECT_TRUE(m_ftp.connected());
    EXPECT_EQ(m_ftp.currentDir(), u"/"_s);

    // A host that names its port wins over the port setting.
    m_ftp.setPort(21);
    for (const QString &host : {u"127.0.0.1:%1"_s, u"[127.0.0.1]:%1"_s}) {
        m_ftp.setHost(host.arg(m_server->port()));
        EXPECT_TRUE(m_ftp.connect()) << m_ftp.errorString().toStdString();
    }

    m_ftp.disconnect();
    EXPECT_FALSE(m_ftp.connected());
    EXPECT_FALSE(m_ftp.put(QByteArray("x"), u"x.txt"_s));
    EXPECT_EQ(m_ftp.errorString(), u"Not connected"_s);
    EXPECT_FALSE(QFileInfo::exists(remote(u"x.txt"_s)));
}

TEST(FtpClient, FailsWithoutServer)
{
    net::FtpClient ftp;
    EXPECT_FALSE(ftp.connect()); // no host at all
    EXPECT_EQ(ftp.errorString(), u"No FTP server given"_s);

    for (const QString &host : {u"127.0.0.1:"_s, u"127.0.0.1:ftp"_s, u"a/b"_s, u"user@127.0.0.1"_s, u"[::1"_s}) {
        ftp.setHost(host);
        EXPECT_FALSE(ftp.connect()) << host.toStdString();
        EXPECT_TRUE(ftp.errorString().startsWith(u"Invalid FTP server name"_s)) << host.toStdString();
    }

    ftp.setHost(u"127.0.0.1"_s);
    ftp.setPort(1); // nothing listens on port 1
    EXPECT_FALSE(ftp.connect());
    EXPECT_FALSE(ftp.connected());
    // The last words are the transfer library's own and differ between its versions.
    EXPECT_EQ(withoutDuration(ftp.errorString()),
        u"Failed to connect to 127.0.0.1 port 1 after N ms: "_s
            + QString::fromLatin1(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
}

TEST_F(FtpClientTest, UploadsListsDownloadsAndDeletes)
{
    login();
    // Binary by default: line ends and zero bytes arrive as sent.
    const QByteArray bytes("line 1\r\nline 2\n\0tail\xff", 21);
    ASSERT_TRUE(m_ftp.put(bytes, u"data.bin"_s)) << m_ftp.errorString().toStdString();
    EXPECT_EQ(readFile(remote(u"data.bin"_s)), bytes);

    // A second upload replaces the file rather than appending to it.
    ASSERT_TRUE(writeFile(local(u"body.txt"_s), "new body\r\n"));
    ASSERT_TRUE(m_ftp.put(local(u"body.txt"_s), u"data.bin"_s));
    EXPECT_EQ(readFile(remote(u"data.bin"_s)), QByteArray("new body\r\n"));

    QStringList names;
    ASSERT_TRUE(m_ftp.list(&names)) << m_ftp.errorString().toStdString();
    names.sort();
    EXPECT_EQ(names, (QStringList {u"data.bin"_s, u"inbox"_s}));

    ASSERT_TRUE(m_ftp.get(u"data.bin"_s, local(u"copy.bin"_s), false)) << m_ftp.errorString().toStdString();
    EXPECT_EQ(readFile(local(u"copy.bin"_s)), QByteArray("new body\r\n"));

    ASSERT_TRUE(m_ftp.remove(u"data.bin"_s)) << m_ftp.errorString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(remote(u"data.bin"_s)));
    EXPECT_FALSE(m_ftp.remove(u"data.bin"_s)); // already gone
    EXPECT_EQ(m_ftp.errorString(), u"QUOT command failed with 550 (server: 550 No such file or directory.)"_s);

    EXPECT_FALSE(m_ftp.put(local(u"missing.txt"_s), u"missing.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(remote(u"missing.txt"_s)));
}

TEST_F(FtpClientTest, DownloadNeverDestroysTheLocalFile)
{
    login();
    ASSERT_TRUE(writeFile(remote(u"report.txt"_s), "remote text"));
    ASSERT_TRUE(writeFile(local(u"report.txt"_s), "local text"));

    // Without overwrite an existing file is an error and stays as it was.
    EXPECT_FALSE(m_ftp.get(u"report.txt"_s, local(u"report.txt"_s), false));
    EXPECT_EQ(m_ftp.errorString(), u"Destination file already exists: "_s + local(u"report.txt"_s));
    EXPECT_EQ(readFile(local(u"report.txt"_s)), QByteArray("local text"));

    // A failed download leaves the file it would have replaced, and no temporary file behind.
    EXPECT_FALSE(m_ftp.get(u"absent.txt"_s, local(u"report.txt"_s), true));
    EXPECT_EQ(m_ftp.errorString(), u"The file does not exist (server: 550 /absent.txt is not retrievable.)"_s);
    EXPECT_EQ(readFile(local(u"report.txt"_s)), QByteArray("local text"));
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files), QStringList {u"report.txt"_s});

    ASSERT_TRUE(m_ftp.get(u"report.txt"_s, local(u"report.txt"_s), true));
    EXPECT_EQ(readFile(local(u"report.txt"_s)), QByteArray("remote text"));
}

TEST_F(FtpClientTest, ChangesFoldersCheckedByTheServer)
{
    login();
    ASSERT_TRUE(m_ftp.changeDir(u"inbox"_s)) << m_ftp.errorString().toStdString();
    EXPECT_EQ(m_ftp.currentDir(), u"/inbox"_s);
    ASSERT_TRUE(m_ftp.put(QByteArray("a"), u"a.txt"_s));
    EXPECT_EQ(readFile(remote(u"inbox/a.txt"_s)), QByteArray("a"));

    ASSERT_TRUE(m_ftp.changeDir(u"deep"_s));
    EXPECT_EQ(m_ftp.currentDir(), u"/inbox/deep"_s);
    ASSERT_TRUE(m_ftp.changeDir(u".."_s));
    EXPECT_EQ(m_ftp.currentDir(), u"/inbox"_s);

    // A folder the server does not have is refused and the current folder stays.
    EXPECT_FALSE(m_ftp.changeDir(u"nowhere"_s));
    EXPECT_EQ(m_ftp.errorString(),
        u"Server denied you to change to the given directory (server: 550 No such file or directory.)"_s);
    EXPECT_EQ(m_ftp.currentDir(), u"/inbox"_s);
    EXPECT_FALSE(m_ftp.changeDir(QString()));

    ASSERT_TRUE(m_ftp.changeDir(u"/inbox/deep"_s));
    ASSERT_TRUE(m_ftp.put(QByteArray("b"), u"b c#%.txt"_s)); // characters that need quoting in a URL
    EXPECT_EQ(readFile(remote(u"inbox/deep/b c#%.txt"_s)), QByteArray("b"));
    ASSERT_TRUE(m_ftp.remove(u"b c#%.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(remote(u"inbox/deep/b c#%.txt"_s)));

    ASSERT_TRUE(m_ftp.changeDir(u"/"_s));
    QStringList names;
    ASSERT_TRUE(m_ftp.list(&names));
    EXPECT_EQ(names, QStringList {u"inbox"_s});
}

TEST_F(FtpClientTest, RefusesNamesThatLeaveTheFolder)
{
    login();
    ASSERT_TRUE(m_ftp.changeDir(u"inbox"_s));
    ASSERT_TRUE(writeFile(remote(u"keep.txt"_s), "keep"));
    ASSERT_TRUE(writeFile(local(u"in.txt"_s), "x"));
    const QString names[]
        = {u"../keep.txt"_s, u"/keep.txt"_s, u"deep/x"_s, u".."_s, u""_s, u"a\\b"_s, u"x\r\nDELE /keep.txt"_s};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(m_ftp.put(QByteArray("evil"), name));
        EXPECT_FALSE(m_ftp.remove(name));
        EXPECT_FALSE(m_ftp.get(name, local(u"out.txt"_s), true));
        EXPECT_TRUE(m_ftp.errorString().startsWith(u"Invalid remote file name"_s));
    }
    EXPECT_FALSE(m_ftp.sendCommand(u"NOOP\r\nDELE /keep.txt"_s));
    EXPECT_EQ(readFile(remote(u"keep.txt"_s)), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(local(u"out.txt"_s)));
}

TEST_F(FtpClientTest, SendsRawCommandsInTheCurrentFolder)
{
    login();
    ASSERT_TRUE(m_ftp.changeDir(u"inbox"_s));
    ASSERT_TRUE(writeFile(remote(u"inbox/s.txt"_s), "s"));
    ASSERT_TRUE(
        QFile::setPermissions(remote(u"inbox/s.txt"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(m_ftp.sendCommand(u"SITE CHMOD 600 s.txt"_s)) << m_ftp.errorString().toStdString();
    EXPECT_EQ(
        QFileInfo(remote(u"inbox/s.txt"_s)).permissions() & (QFile::ReadOther | QFile::ReadOwner), QFile::ReadOwner);

    EXPECT_FALSE(m_ftp.sendCommand(u"XYZZY"_s));
    EXPECT_EQ(m_ftp.errorString(), u"QUOT command failed with 500 (server: 500 Command \"XYZZY\" not understood.)"_s);

    // The session goes on in the same folder after a raw command.
    ASSERT_TRUE(m_ftp.put(QByteArray("after"), u"after.txt"_s));
    EXPECT_EQ(readFile(remote(u"inbox/after.txt"_s)), QByteArray("after"));
}

TEST_F(FtpClientTest, CallFromAnEventDuringATransferIsRefused)
{
    // A server that reads 256 KiB a second at most (in bursts, then a pause) makes the 640 KiB
    // upload last over a second, long enough for events (let through every 50 ms) to run while it
    // is under way.
    FtpTestServer slow(m_root.path(), u"host"_s, u"s3cret"_s, 256 * 1024);
    ASSERT_TRUE(slow.isRunning()) << slow.errorString().toStdString();
    m_ftp.setPort(slow.port());
    login();
    QByteArray big(640 * 1024, 'x');
    big[big.size() - 1] = 'z';
    bool nestedResult = true;
    QString nestedError;
    int nestedCalls = 0;
    // The first event that runs is one let through by the upload; a second upload from it must
    // fail without disturbing the first.
    QTimer::singleShot(0, [&] {
        ++nestedCalls;
        nestedResult = m_ftp.put(QByteArray("nested"), u"nested.txt"_s);
        nestedError = m_ftp.errorString();
    });
    ASSERT_TRUE(m_ftp.put(big, u"big.bin"_s)) << m_ftp.errorString().toStdString();
    ASSERT_EQ(nestedCalls, 1);
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(nestedError, u"another transfer is still running"_s);
    EXPECT_TRUE(readFile(remote(u"big.bin"_s)) == big);
    EXPECT_FALSE(QFileInfo::exists(remote(u"nested.txt"_s)));
}

} // namespace
