#include "testservers.h"
#include <quor/platform/ini.h>
#include <quor/platform/secrets.h>
#include <quor/platform/ui.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Secrets, MasksPasswordsInAddressesSettingsAndKnownValues)
{
    struct Case
    {
        QString text;
        QStringList known;
        QString masked;
    };
    const QList<Case> cases {
        {u"Error downloading ftp://host:Pa55@ftp.example.org/forms/a.fr3"_s, {},
            u"Error downloading ftp://host:********@ftp.example.org/forms/a.fr3"_s},
        // A password holding '@', ':' and '/'-free punctuation is taken whole, up to the last '@'.
        {u"http://joe:p@ss:w0rd!@web.example.org:8080/x?y=1"_s, {},
            u"http://joe:********@web.example.org:8080/x?y=1"_s},
        {u"two: ftp://a:one@h1/ and https://b:two@h2"_s, {}, u"two: ftp://a:********@h1/ and https://b:********@h2"_s},
        {u"Cannot load \"ftp://a:x@h/f.xml\": refused"_s, {}, u"Cannot load \"ftp://a:********@h/f.xml\": refused"_s},
        // A user name alone, an address without credentials and a port are no secrets.
        {u"ftp://anonymous@h/ http://h:8080/a@b"_s, {}, u"ftp://anonymous@h/ http://h:8080/a@b"_s},
        {u"Provider=ADsDSOObject;User ID=cn=r;Password=s3cret;Encrypt Password=False"_s, {},
            u"Provider=ADsDSOObject;User ID=cn=r;Password=********;Encrypt Password=********"_s},
        {u"au_pass=abc\r\nftppassword = xyz\nPWD=q"_s, {},
            u"au_pass=********\r\nftppassword = ********\nPWD=********"_s},
        {u"passive=1"_s, {}, u"passive=1"_s},
        // A server's reply that repeats the password; short known values are left alone.
        {u"530 Login incorrect for s3cret-Word"_s, {u"s3cret-Word"_s, u"x"_s, QString()},
            u"530 Login incorrect for ********"_s},
        {u"port 21 refused"_s, {u"21"_s}, u"port 21 refused"_s},
        {QString(), {u"abc"_s}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(secrets::masked(c.text, c.known), c.masked) << c.text.toStdString();
}

// Every message goes through the mask: the scripted record and, unattended, standard error.
TEST(Secrets, MessagesAndNotesNeverShowAPassword)
{
    const QString text = u"Error downloading ftp://host:Pa55-w0rd@127.0.0.1/forms"_s;
    ui::ScriptedBackend &scripted = ui::useScripted();
    ui::errorDialog(text);
    ui::attention(text);
    ui::messageBox(text, u"ftp://u:Pa55-w0rd@h"_s, 0);
    ui::note(text);
    ASSERT_EQ(scripted.messages.size(), 3);
    for (const ui::Message &m : scripted.messages) {
        EXPECT_EQ(m.text, u"Error downloading ftp://host:********@127.0.0.1/forms"_s);
        EXPECT_FALSE(m.caption.contains(u"Pa55-w0rd"_s)) << m.caption.toStdString();
    }
    EXPECT_EQ(scripted.notes, QStringList {u"Error downloading ftp://host:********@127.0.0.1/forms"_s});

    // Standard error, caught in a file for the length of two messages.
    QTemporaryDir dir;
    const QByteArray log = dir.filePath(u"stderr.txt"_s).toLocal8Bit();
    ui::setBackend(std::make_unique<ui::UnattendedBackend>());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_NE(std::freopen(log.constData(), "w", stderr), nullptr);
    ui::errorDialog(text);
    ui::note(text);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ui::useScripted();
    const QByteArray written = readFile(QString::fromLocal8Bit(log));
    EXPECT_TRUE(written.contains("ftp://host:********@127.0.0.1/forms")) << written.toStdString();
    EXPECT_FALSE(written.contains("Pa55-w0rd")) << written.toStdString();
}

// A file that holds passwords is never readable by other accounts; in a folder whose group is
// inherited (the shared installation's data folder) the group keeps the access it had.
TEST(Secrets, SettingsFilesKeepTheirPasswordsFromOtherAccounts)
{
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"shared"_s));
    const QByteArray shared = dir.filePath(u"shared"_s).toLocal8Bit();
    ASSERT_EQ(::chmod(shared.constData(), 02775), 0);
    struct Case
    {
        QString path;
        int modeBefore; // -1: no file yet
        fs::perms expected;
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms grw = fs::perms::group_read | fs::perms::group_write;
    const QList<Case> cases {
        {dir.filePath(u"new.ini"_s), -1, rw},
        {dir.filePath(u"old.ini"_s), 0664, rw},
        {dir.filePath(u"shared/new.ini"_s), -1, rw | grw},
        {dir.filePath(u"shared/server.ini"_s), 0664, rw | grw},
        {dir.filePath(u"shared/readonly.ini"_s), 0644, rw | fs::perms::group_read},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (c.modeBefore >= 0) {
            ASSERT_TRUE(writeFile(c.path, "[a]\r\n"));
            ASSERT_EQ(::chmod(c.path.toLocal8Bit().constData(), mode_t(c.modeBefore)), 0);
        }
        IniFile ini(c.path);
        ini.writeString(u"ActiveDirectoryServices"_s, u"StrConn"_s, u"User ID=r;Password=s"_s);
        QString error;
        ASSERT_TRUE(ini.save(true, &error)) << error.toStdString();
        EXPECT_EQ(fs::status(c.path.toStdString()).permissions(), c.expected);
    }
}

} // namespace
