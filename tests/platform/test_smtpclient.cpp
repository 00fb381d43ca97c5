#include "testservers.h"
#include "testtools.h"
#include <quor/platform/maillogin.h>
#include <quor/platform/smtpclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

#include <curl/curl.h>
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
        // The test server offers no STARTTLS: the login in clear has to be allowed.
        net::SmtpClient wrong({u"127.0.0.1"_s, server.port(), u"mailer"_s, u"guess"_s, net::SmtpSecurity::None});
        EXPECT_FALSE(wrong.send(message));
        EXPECT_NE(wrong.errorCode(), 0);
        // What failed, where, for which account, and the server's own answer.
        EXPECT_EQ(wrong.errorString(),
            u"The outgoing mail server 127.0.0.1:%1 refused the login of the account \"mailer\". The server answered: "
            "535 5.7.8 Authentication credentials invalid"_s.arg(server.port()));
        EXPECT_FALSE(wrong.errorString().contains(u"guess"_s)); // the password is never repeated
        net::SmtpClient anonymous({u"127.0.0.1"_s, server.port(), {}, {}});
        EXPECT_FALSE(anonymous.send(message)); // the server requires a login
        EXPECT_TRUE(anonymous.errorString().startsWith(
            u"The outgoing mail server 127.0.0.1:%1 refused the sender desk@example.org. The server answered: 530"_s
                .arg(server.port())))
            << anonymous.errorString().toStdString();
        EXPECT_TRUE(server.received().isEmpty());
    }

    // The host may name its own port.
    net::SmtpClient client(
        {u"127.0.0.1:%1"_s.arg(server.port()), 1, u"mailer"_s, u"pa55word"_s, net::SmtpSecurity::None});
    ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();
    ASSERT_EQ(server.received().size(), 1);
    const QJsonObject mail = SmtpTestServer::summary(server.received().first());
    EXPECT_EQ(jsonStrings(mail[u"logins"_s]), QStringList {u"mailer"_s});
    EXPECT_EQ(mail[u"body_type"_s].toString(), u"text/html"_s);
    EXPECT_EQ(mail[u"body"_s].toString().trimmed(), u"<html><body>hello</body></html>"_s);

    // A recipient the server refuses, and a server that is not there.
    message.to = {u"refused@example.org"_s};
    EXPECT_FALSE(client.send(message));
    EXPECT_EQ(client.errorString(),
        u"The outgoing mail server 127.0.0.1:%1 refused the recipient refused@example.org. The server answered: 550 "
        "5.1.1 Mailbox unavailable"_s.arg(server.port()));
    net::SmtpClient nobody({u"127.0.0.1"_s, 1, {}, {}}); // nothing listens on port 1
    EXPECT_FALSE(nobody.send(message));
    // The last words are the transfer library's own and differ between its versions.
    EXPECT_EQ(withoutDuration(nobody.errorString()),
        u"Cannot connect to the outgoing mail server 127.0.0.1:1: Failed to connect to 127.0.0.1 port 1 after N ms: "_s
            + QString::fromLatin1(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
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

namespace {

// A message with one attachment of each kind the client types, and a date in a given zone.
TEST_F(SmtpClientTest, HeadersAndAttachmentsReadStrictly)
{
    SmtpTestServer server(m_inbox.path());
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    struct Attachment
    {
        QString name;
        QString type;
    };
    const QList<Attachment> files {
        {u"INVOICE_J100.pdf"_s, u"application/pdf"_s},
        {u"letter.DOC"_s, u"application/msword"_s},
        {u"letter.docx"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s},
        {u"book.xls"_s, u"application/vnd.ms-excel"_s},
        {u"book.xlsx"_s, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s},
        {u"page.htm"_s, u"text/html"_s},
        {u"notes.txt"_s, u"text/plain"_s},
        {u"Facture \u00e9t\u00e9 n\u00b0 7 \u201cfinal\u201d.pdf"_s, u"application/pdf"_s},
        {u"report \"quoted\".FRX"_s, u"application/octet-stream"_s},
    };
    net::MailMessage message;
    message.from = u"Desk <desk@Example.org>"_s;
    message.to = {u"one@example.org"_s};
    // Longer than one encoded word can carry.
    message.subject
        = u"Rechnung f\u00fcr die Lieferung \u00fcber M\u00fcnchen nach K\u00f6ln, Stra\u00dfe 12 \u2013 Teil 2"_s;
    for (const Attachment &a : files) {
        ASSERT_TRUE(writeFile(m_files.filePath(a.name), a.name.toUtf8()));
        message.attachments.append(m_files.filePath(a.name));
    }

    struct Zone
    {
        QByteArray id;
        QString iso; // what the receiver reads back
    };
    const QList<Zone> zones {
        {"Europe/Paris", u"2026-01-15T10:30:05+01:00"_s},
        {"America/New_York", u"2026-01-15T10:30:05-05:00"_s},
        {"Asia/Kolkata", u"2026-01-15T10:30:05+05:30"_s},
    };
    for (const Zone &zone : zones) {
        const QTimeZone tz(zone.id);
        ASSERT_TRUE(tz.isValid()) << zone.id.constData();
        message.date = QDateTime(QDate(2026, 1, 15), QTime(10, 30, 5), tz);
        net::SmtpClient client({u"127.0.0.1"_s, server.port(), {}, {}});
        ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();
    }
    message.date = QDateTime(); // now, in local time
    net::SmtpClient client({u"127.0.0.1"_s, server.port(), {}, {}});
    ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();

    const QStringList received = server.received();
    ASSERT_EQ(received.size(), zones.size() + 1);
    QStringList ids;
    for (qsizetype i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject mail = SmtpTestServer::summary(received[i]);
        EXPECT_EQ(mail[u"strict_error"_s].toString(), QString());
        EXPECT_EQ(jsonStrings(mail[u"header_defects"_s]), QStringList());
        if (i < zones.size()) {
            EXPECT_EQ(mail[u"date"_s].toString(), zones[i].iso);
        } else {
            EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"_s)
                            .match(mail[u"date"_s].toString())
                            .hasMatch())
                << mail[u"date"_s].toString().toStdString();
        }
        const QString id = mail[u"message_id"_s].toString();
        EXPECT_TRUE(QRegularExpression(u"^<[0-9a-f.]+@example\\.org>$"_s).match(id).hasMatch()) << id.toStdString();
        ids.append(id);
        EXPECT_EQ(mail[u"subject"_s].toString(), message.subject);
        const QJsonArray attachments = mail[u"attachments"_s].toArray();
        ASSERT_EQ(attachments.size(), files.size());
        for (qsizetype j = 0; j < files.size(); ++j) {
            SCOPED_TRACE(files[j].name.toStdString());
            EXPECT_EQ(attachments[j][u"filename"_s].toString(), files[j].name);
            EXPECT_EQ(attachments[j][u"content_type"_s].toString(), files[j].type);
            EXPECT_EQ(attachments[j][u"disposition"_s].toString(), u"attachment"_s);
            EXPECT_EQ(QByteArray::fromBase64(attachments[j][u"data"_s].toString().toLatin1()), files[j].name.toUtf8());
        }
    }
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), received.size()); // every message has its own
}

// The sender's name goes with the address, encoded or quoted as it needs; long headers are folded
// so that no line of the header is longer than 78 characters, and read back whole.
TEST_F(SmtpClientTest, SenderNameAndFoldedHeaders)
{
    SmtpTestServer server(m_inbox.path());
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    struct Case
    {
        QString name;
        QString subject;
        QString from; // as the receiver reads it
    };
    const QString accents = u"Factura número 7 de la mercancía enviada desde A Coruña hacia "
                            "München über Köln, Straße 12 – envío urgente"_s;
    const QList<Case> cases {
        {u"Zoë Müller"_s, accents, u"Zoë Müller <desk@example.org>"_s},
        {u"Desk, Quor"_s, QString(u"Invoice "_s).repeated(15).trimmed(), u"\"Desk, Quor\" <desk@example.org>"_s},
        {u"Quor Desk"_s, u"Short"_s, u"Quor Desk <desk@example.org>"_s},
        {QString(), u"No name"_s, u"desk@example.org"_s},
    };
    for (const Case &c : cases) {
        net::MailMessage message;
        message.from = u"desk@example.org"_s;
        message.fromName = c.name;
        message.to = {u"one@example.org"_s};
        message.subject = c.subject;
        net::SmtpClient client({u"127.0.0.1"_s, server.port(), {}, {}});
        ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();
    }
    const QStringList received = server.received();
    ASSERT_EQ(received.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].subject.toStdString());
        const QJsonObject mail = SmtpTestServer::summary(received[i]);
        EXPECT_EQ(mail[u"strict_error"_s].toString(), QString());
        EXPECT_EQ(jsonStrings(mail[u"header_defects"_s]), QStringList());
        EXPECT_EQ(mail[u"subject"_s].toString(), cases[i].subject);
        EXPECT_EQ(mail[u"from"_s].toString(), cases[i].from);
        EXPECT_EQ(mail[u"mail_from"_s].toString(), u"desk@example.org"_s);
        QString eml = received[i];
        eml.replace(u".json"_s, u".eml"_s);
        const QByteArray raw = readFile(eml);
        const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
        ASSERT_FALSE(head.isEmpty());
        // Every line we write; the transfer library's own multipart line (its boundary) is 80 long.
        for (const QByteArray &line : head.split('\n')) {
            if (!line.startsWith("Content-Type: multipart/mixed; boundary=")) {
                EXPECT_LE(line.trimmed().size(), 78) << line.constData();
            }
        }
    }
    // The long subject of accented words took several lines.
    EXPECT_GE(readFile(QString(received[0]).replace(u".json"_s, u".eml"_s)).count("\r\n =?UTF-8?B?"), 2);
}

TEST(SmtpSecurityText, ReadsTheSettingsWords)
{
    const QList<std::pair<QString, net::SmtpSecurity>> cases {
        {u""_s, net::SmtpSecurity::StartTlsIfOffered},
        {u"starttls-if-offered"_s, net::SmtpSecurity::StartTlsIfOffered},
        {u" StartTLS "_s, net::SmtpSecurity::StartTls},
        {u"TLS"_s, net::SmtpSecurity::Tls},
        {u"ssl"_s, net::SmtpSecurity::StartTls}, // unknown: the strict reading, never the clear one
        {u" None"_s, net::SmtpSecurity::None},
        {u"no"_s, net::SmtpSecurity::StartTls},
    };
    for (const auto &[text, security] : cases) {
        EXPECT_EQ(net::smtpSecurityFromText(text), security) << text.toStdString();
        EXPECT_EQ(net::smtpSecurityFromText(net::smtpSecurityText(security)), security);
    }
    EXPECT_EQ(net::SmtpClient({u"mail.example.org"_s, 0, {}, {}, net::SmtpSecurity::Tls}).serverUrl(),
        u"smtps://mail.example.org:465"_s);
    EXPECT_EQ(net::SmtpClient({u"mail.example.org:2465"_s, 0, {}, {}, net::SmtpSecurity::Tls}).serverUrl(),
        u"smtps://mail.example.org:2465"_s);
    EXPECT_EQ(net::SmtpClient({u"mail.example.org"_s, 0, {}, {}, net::SmtpSecurity::StartTls}).serverUrl(),
        u"smtp://mail.example.org:25"_s);
}

// Each security setting against servers with and without encryption. The transcript shows what
// reached the server and whether it came encrypted.
TEST_F(SmtpClientTest, SecuritySettingsAgainstRealServers)
{
    TestCertificates certificates(m_files.filePath(u"tls"_s));
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();
    using Tls = SmtpTestServer::Tls;
    using net::SmtpSecurity;
    struct Case
    {
        const char *name;
        Tls server;
        SmtpSecurity security;
        bool trustTestAuthority;
        QString error; // empty: delivered; %1 stands for "127.0.0.1:port"
    };
    const QList<Case> cases {
        {"plain server, starttls required", Tls::None, SmtpSecurity::StartTls, true,
            u"The outgoing mail server %1 offers no encryption (STARTTLS), which the settings require: nothing was "
            "sent, neither the login nor the message."_s},
        // With a login the password never goes in clear unless the setting says "none".
        {"plain server, starttls if offered", Tls::None, SmtpSecurity::StartTlsIfOffered, true,
            u"The outgoing mail server %1 offers no encryption (STARTTLS), and the password is never sent in clear: "
            "nothing was sent. smtpsecurity=none allows a login without encryption."_s},
        {"plain server, none", Tls::None, SmtpSecurity::None, true, {}},
        {"starttls server, none", Tls::StartTls, SmtpSecurity::None, false, {}},
        {"starttls server, starttls required", Tls::StartTls, SmtpSecurity::StartTls, true, {}},
        {"starttls server, starttls if offered", Tls::StartTls, SmtpSecurity::StartTlsIfOffered, true, {}},
        {"starttls server, unknown authority", Tls::StartTls, SmtpSecurity::StartTls, false,
            u"The certificate of the outgoing mail server %1 cannot be trusted: SSL certificate problem: unable to get "
            "local issuer certificate"_s},
        {"implicit tls", Tls::Implicit, SmtpSecurity::Tls, true, {}},
        {"implicit tls, unknown authority", Tls::Implicit, SmtpSecurity::Tls, false,
            u"The certificate of the outgoing mail server %1 cannot be trusted: SSL certificate problem: unable to get "
            "local issuer certificate"_s},
    };
    const QByteArray secret = "pa55word";
    const QByteArray plainLogin = QByteArray("\0mailer\0pa55word", 16).toBase64();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir inbox;
        SmtpTestServer server(inbox.path(), {u"mailer"_s, QString::fromLatin1(secret), c.server, &certificates});
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        net::MailMessage message;
        message.from = u"desk@example.org"_s;
        message.to = {u"one@example.org"_s};
        message.subject = QString::fromLatin1(c.name);
        net::SmtpServer settings {u"127.0.0.1"_s, server.port(), u"mailer"_s, QString::fromLatin1(secret), c.security,
            c.trustTestAuthority ? certificates.caFile() : QString()};
        net::SmtpClient client(settings);
        const bool sent = client.send(message);
        const QStringList transcript = server.transcript();
        const QString name = u"127.0.0.1:%1"_s.arg(server.port());
        if (c.error.isEmpty()) {
            EXPECT_TRUE(sent) << client.errorString().toStdString();
            EXPECT_EQ(server.received().size(), 1);
            const bool encrypted = c.server != Tls::None && c.security != SmtpSecurity::None;
            for (const QString &line : transcript) {
                if (line.contains(u"AUTH"_s) || line.contains(QString::fromLatin1(plainLogin))) {
                    EXPECT_EQ(line.startsWith(u"tls "_s), encrypted) << line.toStdString();
                }
            }
        } else {
            EXPECT_FALSE(sent);
            EXPECT_EQ(client.errorString(), c.error.arg(name));
            EXPECT_TRUE(server.received().isEmpty());
            // Neither the login nor its password reached the server, in any form.
            for (const QString &line : transcript) {
                EXPECT_FALSE(line.contains(u"AUTH"_s)) << line.toStdString();
                EXPECT_FALSE(line.contains(QString::fromLatin1(plainLogin))) << line.toStdString();
                EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
            }
        }
    }

    // The extra authority may come from the environment instead.
    QTemporaryDir inbox;
    SmtpTestServer server(inbox.path(), {{}, {}, Tls::Implicit, &certificates});
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = {u"one@example.org"_s};
    qputenv("QUOR_SMTP_CA_FILE", certificates.caFile().toLocal8Bit());
    net::SmtpClient client({u"127.0.0.1:%1"_s.arg(server.port()), 0, {}, {}, net::SmtpSecurity::Tls});
    EXPECT_TRUE(client.send(message)) << client.errorString().toStdString();
    qputenv("QUOR_SMTP_CA_FILE", m_files.filePath(u"missing.pem"_s).toLocal8Bit());
    EXPECT_FALSE(client.send(message));
    EXPECT_TRUE(client.errorString().startsWith(u"Cannot read the certificate authorities file "_s))
        << client.errorString().toStdString();
    qunsetenv("QUOR_SMTP_CA_FILE");
    EXPECT_EQ(server.received().size(), 1);
}

// A server that takes its time: the progress climbs step by step, the window keeps processing
// events meanwhile, and the log lines never carry the password.
TEST_F(SmtpClientTest, ReportsProgressWhileTheServerIsSlow)
{
    SmtpTestServer server(m_inbox.path(), {u"mailer"_s, u"pa55word"_s, SmtpTestServer::Tls::None, nullptr, 0.4});
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    ASSERT_TRUE(writeFile(m_files.filePath(u"big.pdf"_s), QByteArray(512 * 1024, 'x')));
    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = {u"one@example.org"_s};
    message.attachments = {m_files.filePath(u"big.pdf"_s)};
    net::SmtpClient client({u"127.0.0.1"_s, server.port(), u"mailer"_s, u"pa55word"_s, net::SmtpSecurity::None});
    QList<int> percents;
    QStringList steps;
    client.onProgress = [&](int percent) { percents.append(percent); };
    client.onStep = [&](const QString &step) { steps.append(step); };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
    timer.start(20);
    ASSERT_TRUE(client.send(message)) << client.errorString().toStdString();
    timer.stop();

    // About 0.8 s of waiting: the timer fires all along, not once a second (about 40 times on an
    // idle machine; a loaded one lets fewer through).
    EXPECT_GE(ticks, 8);
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.last(), 100);
    EXPECT_GE(QSet<int>(percents.begin(), percents.end()).size(), 6) << percents.size();
    const QString name = u"127.0.0.1:%1"_s.arg(server.port());
    EXPECT_EQ(steps,
        QStringList({u"Connecting to %1..."_s.arg(name), u"Connected to %1"_s.arg(name), u"Logging in as mailer"_s,
            u"Sending the message"_s}));
}

} // namespace

namespace {

// The connection test's SMTP log-in: a server without STARTTLS gets the password only when the
// settings say "none"; otherwise the refusal names the server and that setting.
TEST_F(SmtpClientTest, ConnectionTestLogsInInClearOnlyWhenAllowed)
{
    SmtpTestServer server(m_inbox.path(), u"mailer"_s, u"pa55word"_s);
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    const QString host = u"127.0.0.1:%1"_s.arg(server.port());
    struct Case
    {
        QString security;
        QString error; // empty: logged in
    };
    const QList<Case> cases {
        {u"starttls-if-offered"_s,
            u"SMTP server %1: the server offers no encryption (STARTTLS), and the password is never sent in clear. "
            "SECURITY=none allows a log-in without encryption."_s.arg(host)},
        {u"none"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.security.toStdString());
        net::MailLogin login(net::MailLogin::Protocol::Smtp);
        login.setHost(host);
        login.setUsername(u"mailer"_s);
        login.setPassword(u"pa55word"_s);
        login.setSecurity(c.security);
        login.setClearLoginSetting(u"SECURITY=none"_s);
        EXPECT_EQ(login.connect(), c.error.isEmpty());
        EXPECT_EQ(login.errorString(), c.error);
        const QStringList auth = server.transcript().filter(u"AUTH"_s);
        EXPECT_EQ(auth.isEmpty(), !c.error.isEmpty()) << auth.join(u'|').toStdString();
    }
}

// The connection test checks the server's certificate as sending does: the authority named by
// QUOR_SMTP_CA_FILE (a company's own) is trusted, an unknown one is not, and an unreadable file is
// named. The log-in goes over TLS only.
TEST_F(SmtpClientTest, ConnectionTestTrustsTheAuthoritySendingTrusts)
{
    TestCertificates certificates(m_files.filePath(u"tls"_s));
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();
    using Tls = SmtpTestServer::Tls;
    struct Case
    {
        const char *name;
        Tls server;
        QString security;
        QString caFile; // QUOR_SMTP_CA_FILE; empty: unset
        QString error; // empty: logged in; %1 stands for "127.0.0.1:port"
    };
    const QString missing = m_files.filePath(u"missing.pem"_s);
    const QList<Case> cases {
        {"starttls, company authority", Tls::StartTls, u"starttls-if-offered"_s, certificates.caFile(), {}},
        {"implicit tls, company authority", Tls::Implicit, u"tls"_s, certificates.caFile(), {}},
        {"starttls, authority unknown", Tls::StartTls, u"starttls"_s, {},
            u"SMTP server %1: SSL certificate problem: unable to get local issuer certificate"_s},
        {"implicit tls, authority unknown", Tls::Implicit, u"tls"_s, {},
            u"SMTP server %1: SSL certificate problem: unable to get local issuer certificate"_s},
        {"authorities file missing", Tls::Implicit, u"tls"_s, missing,
            u"SMTP server %1: Cannot read the certificate authorities file "_s + missing
                + u": No such file or directory"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir inbox;
        SmtpTestServer server(inbox.path(), {u"mailer"_s, u"pa55word"_s, c.server, &certificates});
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        if (c.caFile.isEmpty())
            qunsetenv("QUOR_SMTP_CA_FILE");
        else
            qputenv("QUOR_SMTP_CA_FILE", c.caFile.toLocal8Bit());
        const QString host = u"127.0.0.1:%1"_s.arg(server.port());
        net::MailLogin login(net::MailLogin::Protocol::Smtp);
        login.setHost(host);
        login.setUsername(u"mailer"_s);
        login.setPassword(u"pa55word"_s);
        login.setSecurity(c.security);
        const bool connected = login.connect();
        qunsetenv("QUOR_SMTP_CA_FILE");
        EXPECT_EQ(connected, c.error.isEmpty());
        EXPECT_EQ(login.errorString(), c.error.isEmpty() ? QString() : c.error.arg(host));
        // The log-in reached the server exactly when the certificate was trusted, and encrypted.
        const QStringList auth = server.transcript().filter(u"AUTH"_s);
        EXPECT_EQ(auth.isEmpty(), !connected) << auth.join(u'|').toStdString();
        for (const QString &line : auth) {
            EXPECT_TRUE(line.startsWith(u"tls "_s)) << line.toStdString();
        }
    }
}

} // namespace
