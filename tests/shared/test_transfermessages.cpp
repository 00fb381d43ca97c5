/*
 * Makes downloads and FTP client calls fail in many ways while a password sits in the address or
 * on the client, and checks that no error text, dialog or note built from them holds it. The
 * fixture serves one temporary folder over both a local HTTP and a local FTP server. It sets the
 * download pause to zero so failures return at once, and switches the ui layer to a scripted
 * backend that records messages and notes. Each test then passes its errors through the ui calls
 * the program uses and inspects what was recorded.
 */
#include "closedport.h"
#include "testservers.h"
#include <quor/platform/ftpclient.h>
#include <quor/platform/httpdownload.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// expectNoSecret looks for this raw, percent-encoded and by its first four characters, so a
// password cut short still fails the test.
const QString Secret = u"Pa55-w0rd!x"_s;

// Every way a transfer can fail, with the password in the address or the client: the error
// texts, and the messages that show them, never carry it.
class TransferMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(root.filePath(u"forms/invoice.fr3"_s), "<TfrxReport/>"));
        http = std::make_unique<HttpTestServer>(root.path());
        ASSERT_TRUE(http->isRunning()) << http->errorString().toStdString();
        ftp = std::make_unique<FtpTestServer>(root.path(), u"host"_s, Secret);
        ASSERT_TRUE(ftp->isRunning()) << ftp->errorString().toStdString();
        // TearDown sets the pause back to 3800 for the tests that run after this one.
        Useful::setDownloadPause(0);
        scripted = &ui::useScripted();
    }
    void TearDown() override { Useful::setDownloadPause(3800); }

    // Fails the test when `text` holds the password in any form it could be written in.
    static void expectNoSecret(const QString &text)
    {
        EXPECT_FALSE(text.contains(Secret)) << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromLatin1(QUrl::toPercentEncoding(Secret)))) << text.toStdString();
        EXPECT_FALSE(text.contains(u"Pa55"_s)) << text.toStdString();
    }

    QTemporaryDir root;
    QTemporaryDir target;
    std::unique_ptr<HttpTestServer> http;
    std::unique_ptr<FtpTestServer> ftp;
    ui::ScriptedBackend *scripted = nullptr;
};

TEST_F(TransferMessagesTest, DownloadsWithCredentialsInTheAddress)
{
    // The bound but non-listening socket makes the "nobody listening" case a refused connection,
    // and it cannot be taken by a server started during the test. A port of 0 means the bind
    // failed.
    const ClosedPort closed;
    const quint16 closedPort = closed.port();
    ASSERT_NE(closedPort, 0);
    // The password is percent-encoded here so the address parses; the "wrong user" and "malformed"
    // cases put it in raw.
    const QString credentials = u"host:"_s + QString::fromLatin1(QUrl::toPercentEncoding(Secret)) + u'@';
    const QString intoMissingFolder = target.filePath(u"no/such/folder/invoice.fr3"_s);
    struct Case
    {
        const char *name;
        QString url;
        QString destination;
        bool succeeds;
    };
    const QString dest = target.filePath(u"invoice.fr3"_s);
    // scheme://host:<password>@127.0.0.1:port/path
    const auto address = [&](const QString &scheme, int port, const QString &path) {
        return scheme + u"://"_s + credentials + u"127.0.0.1:"_s + QString::number(port) + path;
    };
    // Seven cases fail and only the last one succeeds. It writes dest, which is checked once the
    // loop ends.
    const QList<Case> cases {
        {"http, missing file", address(u"http"_s, http->port(), u"/forms/missing.fr3"_s), dest, false},
        {"http, nobody listening", address(u"http"_s, closedPort, u"/forms/invoice.fr3"_s), dest, false},
        {"ftp, missing file", address(u"ftp"_s, ftp->port(), u"/forms/missing.fr3"_s), dest, false},
        {"ftp, wrong user",
            u"ftp://nobody:"_s + Secret + u"@127.0.0.1:"_s + QString::number(ftp->port()) + u"/forms/invoice.fr3"_s,
            dest, false},
        {"ftp, unwritable destination", address(u"ftp"_s, ftp->port(), u"/forms/invoice.fr3"_s), intoMissingFolder,
            false},
        {"unsupported scheme", address(u"gopher"_s, 70, u"/forms"_s), dest, false},
        {"malformed", u"http://host:"_s + Secret + u"@[bad/forms"_s, dest, false},
        {"ftp, delivered", address(u"ftp"_s, ftp->port(), u"/forms/invoice.fr3"_s), dest, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const net::DownloadResult result = net::downloadToFile(c.url, c.destination);
        EXPECT_EQ(result.ok(), c.succeeds) << result.errorText.toStdString();
        expectNoSecret(result.errorText);
        QString error;
        // Each address goes through both net::downloadToFile and Useful::DownloadURL, and both
        // must agree on success.
        EXPECT_EQ(Useful::DownloadURL(c.url, c.destination, &error), c.succeeds);
        expectNoSecret(error);
        // Only the seven failures call errorDialog, which is why exactly seven messages are
        // expected below.
        if (!c.succeeds) {
            // What the callers show: the address with the library's words.
            ui::errorDialog(u"Cannot load %1: %2"_s.arg(c.url, result.errorText));
            ui::note(error.isEmpty() ? c.url : error);
        }
    }
    EXPECT_EQ(readFile(dest), "<TfrxReport/>");
    ASSERT_EQ(scripted->messages.size(), 7);
    for (const ui::Message &message : scripted->messages) {
        expectNoSecret(message.text);
        // Every recorded message must show the user name followed by eight asterisks where the
        // password was.
        EXPECT_TRUE(message.text.contains(u"host:********@"_s) || message.text.contains(u"nobody:********@"_s))
            << message.text.toStdString();
    }
    for (const QString &note : scripted->notes)
        expectNoSecret(note);
}

// One client object runs a bad host, a refused login, then a good login followed by failing
// commands. Each error text is collected and checked at the end.
TEST_F(TransferMessagesTest, FtpClientErrorsNeverRepeatThePassword)
{
    net::FtpClient client;
    client.setUsername(u"host"_s);
    client.setPassword(Secret);
    QStringList errors;

    // Credentials typed into the server's name.
    client.setHost(u"host:%1@127.0.0.1:%2"_s.arg(Secret).arg(ftp->port()));
    EXPECT_FALSE(client.connect());
    EXPECT_EQ(client.errorString(), u"Invalid FTP server name: ********@127.0.0.1:%1"_s.arg(ftp->port()));
    errors << client.errorString();

    // The server refuses the password: it may not come back in the reply either.
    client.setHost(u"127.0.0.1:%1"_s.arg(ftp->port()));
    client.setUsername(u"nobody"_s);
    EXPECT_FALSE(client.connect());
    errors << client.errorString();

    client.setUsername(u"host"_s);
    // The login must succeed here, because the commands after it need an open session to fail on
    // missing files and folders.
    ASSERT_TRUE(client.connect()) << client.errorString().toStdString();
    EXPECT_FALSE(client.changeDir(u"no-such-folder"_s));
    errors << client.errorString();
    EXPECT_FALSE(client.get(u"missing.fr3"_s, target.filePath(u"missing.fr3"_s), true));
    errors << client.errorString();
    EXPECT_FALSE(client.put(target.filePath(u"not-here.txt"_s), u"up.txt"_s));
    errors << client.errorString();
    EXPECT_FALSE(client.remove(u"missing.fr3"_s));
    errors << client.errorString();
    // The password is sent as a command argument, so a reply that echoes the command would leak
    // it.
    EXPECT_FALSE(client.sendCommand(u"SITE "_s + Secret));
    errors << client.errorString();
    // Each error must be non-empty. It is also shown through errorDialog, so the recorded message
    // texts are checked as well.
    for (const QString &error : std::as_const(errors)) {
        EXPECT_FALSE(error.isEmpty());
        expectNoSecret(error);
        ui::errorDialog(error);
    }
    for (const ui::Message &message : scripted->messages)
        expectNoSecret(message.text);
}

} // namespace
