/*
 * Tests for the platform layer, one independent case per check: file lookup by name, handing a URL
 * to an external opener, the single-instance channel and where its socket goes, and reading the
 * machine's accounts, people and domain. Several cases change process environment variables
 * (QUOR_OPENER, XDG_RUNTIME_DIR) and set them back before returning, so that later cases in the
 * same process see the usual setup. Helpers such as writeFile, readFile and waitUntil come from
 * the shared test headers.
 */
#include "testservers.h"
#include "testtools.h"
#include <quor/platform/desktopservices.h>
#include <quor/platform/instancechannel.h>
#include <quor/platform/system.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(System, FindFileNoCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(u"INVOICE.fr3"_s), "x"));
    // The lookup ignores case but returns the name as it is stored on disk. An exact match gives
    // the same result.
    EXPECT_EQ(sys::findFileNoCase(dir.path(), u"invoice.FR3"_s), dir.filePath(u"INVOICE.fr3"_s));
    EXPECT_EQ(sys::findFileNoCase(dir.path(), u"INVOICE.fr3"_s), dir.filePath(u"INVOICE.fr3"_s));
    EXPECT_TRUE(sys::findFileNoCase(dir.path(), u"other.fr3"_s).isEmpty());
    // A name that climbs out of the folder is refused rather than resolved, even though the file
    // it would reach exists.
    EXPECT_TRUE(sys::findFileNoCase(dir.path(), u"../INVOICE.fr3"_s).isEmpty());
    for (const QString &bad : {u""_s, u"."_s, u".."_s, u"a/b"_s, u"a\\b"_s})
        EXPECT_FALSE(sys::isPlainFileName(bad)) << bad.toStdString();
}

TEST(System, OpenerCommandGetsTheTargetAsOneArgument)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(u"opener.sh"_s);
    // The target is written beside and renamed into place, so the file appears complete.
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n"));
    // The script must be executable by its owner, or the opener cannot run it.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUOR_OPENER", script.toLocal8Bit());
    const QString target = u"http://example.com/a b;rm -rf x"_s;
    EXPECT_TRUE(desktop::openUrl(target));
    // The opener runs on its own; its file is the only sign that it has.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(script + u".out"_s); }));
    EXPECT_EQ(readFile(script + u".out"_s), target.toUtf8());
    // Points later opens at the `true` command instead of this script, which goes away with the
    // temporary folder.
    qputenv("QUOR_OPENER", "true");
}

TEST(System, InstanceChannelAnswersAfterHandling)
{
    // Putting the process id in the title keeps test runs that overlap from reaching each other's
    // channel.
    const QString title = u"Quor Test Instance %1"_s.arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(InstanceChannel::askRunningInstanceToClose(title, 300)); // nobody listening

    InstanceChannel channel(title);
    ASSERT_TRUE(channel.listen());
    int handled = 0;
    QObject::connect(&channel, &InstanceChannel::closeRequested, &channel, [&] { ++handled; });
    // The asking side blocks, so it runs in a thread while this one serves the request.
    bool answered = false;
    // The 5000 timeout gives the serving side ample time. The answer must come back only after
    // closeRequested has been handled.
    QThread *asker = QThread::create([&] { answered = InstanceChannel::askRunningInstanceToClose(title, 5000); });
    asker->start();
    EXPECT_TRUE(waitUntil([&] { return asker->isFinished(); }));
    // isFinished only polls; wait() joins the thread so that deleting it afterwards does not
    // destroy a running QThread.
    asker->wait();
    delete asker;
    EXPECT_TRUE(answered);
    // Exactly one handled request shows that a single ask does not fire the signal twice.
    EXPECT_EQ(handled, 1);
}

// The socket's path fits a socket address whatever the runtime folder's path, and lies in a folder
// only this user may enter.
TEST(System, InstanceChannelPathFitsAndStaysPrivate)
{
    const QString title = u"Quor Test Instance %1"_s.arg(QCoreApplication::applicationPid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    // A 110-character folder name pushes any socket path under it past the size checked below.
    const QString longRuntime = runtime.filePath(QString(110, u'r'));
    ASSERT_TRUE(QDir().mkpath(longRuntime));
    // The long folder is private, so its length alone can force the name elsewhere.
    ASSERT_TRUE(QFile::setPermissions(longRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // With a short, private runtime folder, the socket lies directly inside it.
    EXPECT_EQ(QFileInfo(InstanceChannel::serverNameFor(title)).path(), runtime.path());
    for (const QString &folder : {longRuntime, runtime.path()}) {
        if (folder == runtime.path()) {
            // On the second pass the runtime folder is made readable and enterable by others, so
            // it no longer counts as private.
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        QString error;
        const QString name = InstanceChannel::serverNameFor(title, &error);
        ASSERT_FALSE(name.isEmpty()) << error.toStdString();
        // 107 bytes leaves room for the closing zero in a Unix socket address.
        EXPECT_LE(QFile::encodeName(name).size(), 107) << name.toStdString();
        // In both passes the name must move out of the folder given: the first because of length,
        // the second because of permissions.
        EXPECT_NE(QFileInfo(name).path(), folder) << name.toStdString();
    }

    // Wherever it ended up, the channel can be made there.
    InstanceChannel channel(title);
    EXPECT_TRUE(channel.listen()) << channel.errorString().toStdString();
    // A null saved value means the variable was unset, which differs from set but empty.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SystemTest, LocalAccountsListTheAccountDatabaseOnce)
{
    const QStringList accounts = sys::localAccounts();
    EXPECT_TRUE(accounts.contains(u"root"_s));
    EXPECT_TRUE(accounts.contains(sys::loginName())) << sys::loginName().toStdString();
    // Equal sizes of the list and its set mean no account name is listed twice.
    EXPECT_EQ(QSet<QString>(accounts.cbegin(), accounts.cend()).size(), accounts.size());
}

TEST(SystemTest, PeopleAreAccountsWithALoginShellInThePeoplesUidRange)
{
    QTemporaryDir dir;
    const QString defs = dir.filePath(u"login.defs"_s);
    QFile file(defs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comment line's "UID_MIN 5" must be skipped, tabs and spaces both separate a key from its
    // value, a trailing comment is dropped, and SYS_UID_MIN must not be read as UID_MIN.
    file.write("# comment UID_MIN 5\nUID_MIN\t\t\t 2000\nUID_MAX 3000 # people\nSYS_UID_MIN 100\n");
    file.close();
    const sys::UidRange range = sys::peopleUidRange(defs);
    EXPECT_EQ(range.first, 2000u);
    EXPECT_EQ(range.last, 3000u);
    // With no readable file, the range falls back to 1000 through 60000.
    const sys::UidRange fallback = sys::peopleUidRange(dir.filePath(u"none"_s));
    EXPECT_EQ(fallback.first, 1000u);
    EXPECT_EQ(fallback.last, 60000u);

    struct Case
    {
        uint uid;
        const char *shell;
        bool person;
    };
    // Both ends of the range count as people: 1000 and 60000 pass, while 999 and 65534 fall
    // outside. Inside the range, nologin, false and an empty shell still rule an account out. Each
    // case passes an empty third argument.
    for (const Case &c : {Case {1000, "/bin/bash", true}, Case {60000, "/usr/bin/zsh", true},
             Case {0, "/bin/bash", false}, Case {1, "/usr/sbin/nologin", false}, Case {999, "/bin/sh", false},
             Case {65534, "/usr/sbin/nologin", false}, Case {65534, "/bin/sh", false},
             Case {1001, "/usr/sbin/nologin", false}, Case {1002, "/bin/false", false}, Case {1003, "", false}})
        EXPECT_EQ(sys::isPersonAccount(c.uid, QString::fromLatin1(c.shell), {}), c.person) << c.uid << c.shell;

    // Every person is an account of the machine, and no service account is among them.
    const QStringList people = sys::localPeople();
    const QStringList accounts = sys::localAccounts();
    for (const QString &name : people)
        EXPECT_TRUE(accounts.contains(name)) << name.toStdString();
    for (const QString &service : {u"root"_s, u"daemon"_s, u"bin"_s, u"nobody"_s})
        EXPECT_FALSE(people.contains(service)) << service.toStdString();
}

TEST(SystemTest, WorkstationDomainFromHostThenDirectoryClientThenWorkgroup)
{
    struct Case
    {
        const char *host, *sssd, *krb5, *nis, *domain;
    };
    // First match wins. A host with a dot supplies its own suffix, even if sssd names another
    // domain. Next comes the first entry of sssd's domains list, even when indented. Then the
    // Kerberos realm, lowercased. Then the NIS domain unless it reads "(none)". Otherwise the
    // result is WORKGROUP. "ws01.localdomain" falls through to the realm, so that suffix is not
    // taken.
    const Case cases[] = {
        {"ws01.corp.example.com", "[sssd]\ndomains = other.org\n", "", "", "corp.example.com"},
        {"ws01", "[sssd]\nservices = nss\n domains = ad.corp.com, local\n", "", "", "ad.corp.com"},
        {"ws01.localdomain", "", "[libdefaults]\n  default_realm = CORP.COM\n", "", "corp.com"},
        {"ws01", "", "", "nisdomain", "nisdomain"},
        {"ws01", "", "", "(none)", "WORKGROUP"},
        {"", "", "", "", "WORKGROUP"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sys::workstationDomainFrom(QString::fromUtf8(c.host), QString::fromUtf8(c.sssd),
                      QString::fromUtf8(c.krb5), QString::fromUtf8(c.nis)),
            QString::fromUtf8(c.domain))
            << c.host;
    }
    // On the real machine the fallback guarantees a non-empty answer.
    EXPECT_FALSE(sys::workstationDomain().isEmpty());
}
