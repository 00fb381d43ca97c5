#include "testservers.h"
#include "testtools.h"
#include <quor/platform/smtpclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SmtpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_inbox.isValid() && m_files.isValid()); }
    QTemporaryDir m_inbox;
    QTemporaryDir m_files;
};

TEST_F(SmtpClientTest, DeliversHeadersBodyAndAttachments)
{
    SmtpTestServer server(m_inbox.path());
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    static const char bytes[] = "%PDF-1.4\n\x00\x01\x02\xff binary\r\n.\r\n";
    const QByteArray pdf(bytes, sizeof bytes - 1);
    ASSERT_TRUE(writeFile(m_files.filePath(u"INVOICE_J100.pdf"_s), pdf));
    ASSERT_TRUE(writeFile(m_files.filePath(u"notes.txt"_s), "first line\n.\nlast"));

    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = {u"one@example.org"_s};
    message.cc = {u"copy@example.org"_s, u""_s};
    message.bcc = {u"hidden@example.org"_s};
    // A line break in outside text must not start a header of its own.
    message.subject = u"Invoice J100 \u00e9t\u00e9\r\nBcc: evil@example.org"_s;
    message.body = u"Dear customer,\r\n.\nSee attached file"_s;
    message.attachments = {m_files.filePath(u"INVOICE_J100.pdf"_s), m_files.filePath(u"notes.txt"_s)};

    net::SmtpServer settings {u"127.0.0.1"_s, server.port(), {}, {}};
    net::SmtpClient client(settings);
    ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();

    const QStringList received = server.received();
    ASSERT_EQ(received.size(), 1);
    const QJsonObject mail = SmtpTestServer::summary(received.first());
    EXPECT_EQ(mail[u"mail_from"_s].toString(), u"desk@example.org"_s);
    EXPECT_EQ(jsonStrings(mail[u"rcpt_tos"_s]),
        QStringList({u"one@example.org"_s, u"copy@example.org"_s, u"hidden@example.org"_s}));
    EXPECT_EQ(mail[u"to"_s].toString(), u"one@example.org"_s);
    EXPECT_EQ(mail[u"cc"_s].toString(), u"copy@example.org"_s);
    EXPECT_FALSE(jsonStrings(mail[u"headers"_s]).contains(u"bcc"_s));
    EXPECT_EQ(mail[u"subject"_s].toString(), u"Invoice J100 \u00e9t\u00e9  Bcc: evil@example.org"_s);
    EXPECT_EQ(mail[u"body_type"_s].toString(), u"text/plain"_s);
    EXPECT_EQ(mail[u"body"_s].toString().trimmed(), u"Dear customer,\n.\nSee attached file"_s);
    const QJsonArray attachments = mail[u"attachments"_s].toArray();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0][u"filename"_s].toString(), u"INVOICE_J100.pdf"_s);
    EXPECT_EQ(QByteArray::fromBase64(attachments[0][u"data"_s].toString().toLatin1()), pdf);
    EXPECT_EQ(attachments[1][u"filename"_s].toString(), u"notes.txt"_s);
    EXPECT_EQ(QByteArray::fromBase64(attachments[1][u"data"_s].toString().toLatin1()), "first line\n.\nlast");
}

TEST_F(SmtpClientTest, LogsInAndReportsRefusals)
{
    SmtpTestServer server(m_inbox.path(), u"mailer"_s, u"pa55word"_s);
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = {u"one@example.org"_s};
    message.subject = u"Login"_s;
    message.contentType = u"text/html"_s;
    message.body = u"<html><body>hello</body></html>"_s;

    {
        net::SmtpClient wrong({u"127.0.0.1"_s, server.port(), u"mailer"_s, u"guess"_s});
        EXPECT_FALSE(wrong.send(message));
        EXPECT_NE(wrong.errorCode(), 0);
        EXPECT_EQ(wrong.errorString(), u"Login denied"_s);
        EXPECT_FALSE(wrong.errorString().contains(u"guess"_s)); // the password is never repeated
        net::SmtpClient anonymous({u"127.0.0.1"_s, server.port(), {}, {}});
        EXPECT_FALSE(anonymous.send(message)); // the server requires a login
        EXPECT_TRUE(server.received().isEmpty());
    }

    // The host may name its own port.
    net::SmtpClient client({u"127.0.0.1:%1"_s.arg(server.port()), 1, u"mailer"_s, u"pa55word"_s});
    ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();
    ASSERT_EQ(server.received().size(), 1);
    const QJsonObject mail = SmtpTestServer::summary(server.received().first());
    EXPECT_EQ(jsonStrings(mail[u"logins"_s]), QStringList {u"mailer"_s});
    EXPECT_EQ(mail[u"body_type"_s].toString(), u"text/html"_s);
    EXPECT_EQ(mail[u"body"_s].toString().trimmed(), u"<html><body>hello</body></html>"_s);

    // A recipient the server refuses, and a server that is not there.
    message.to = {u"refused@example.org"_s};
    EXPECT_FALSE(client.send(message));
    EXPECT_EQ(client.errorString(), u"RCPT failed: 550"_s);
    net::SmtpClient nobody({u"127.0.0.1"_s, 1, {}, {}}); // nothing listens on port 1
    EXPECT_FALSE(nobody.send(message));
    EXPECT_EQ(withoutDuration(nobody.errorString()),
        u"Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect to server"_s);
    EXPECT_EQ(server.received().size(), 1);
}

TEST_F(SmtpClientTest, MissingAttachmentSendsNothing)
{
    SmtpTestServer server(m_inbox.path());
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = {u"one@example.org"_s};
    message.attachments = {m_files.filePath(u"gone.pdf"_s)};
    net::SmtpClient client({u"127.0.0.1"_s, server.port(), {}, {}});
    EXPECT_FALSE(client.send(message));
    EXPECT_TRUE(client.errorString().contains(u"gone.pdf"_s));
    EXPECT_TRUE(server.received().isEmpty());
}

} // namespace
