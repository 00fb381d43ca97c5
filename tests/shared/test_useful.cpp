/*
 * Tests the Useful helpers: substrings by position, address validation, replacing non-letters,
 * listing, copying and deleting files by wildcard, a Delay that keeps events running, user
 * identity and version text, the administrator check, and DownloadURL. The DownloadTest fixture
 * serves a temporary folder over HTTP. It replaces the wait that DownloadURL does after a transfer
 * with a hook that records the pause length and what the destination held at that moment. The
 * tests can then check when and how long DownloadURL pauses without sleeping.
 */
#include "testservers.h"
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Useful;
using namespace Qt::StringLiterals;

TEST(Useful, SubStr)
{
    // Positions are 1-based and both ends count: in "/pathxml=/srv/in" characters 10 to 16 are
    // "/srv/in". A start of 0 acts like 1, an end past the text is clamped, and a start past the
    // end or a negative end gives an empty string.
    EXPECT_EQ(SubStr(u"/pathxml=/srv/in"_s, 10, 16), u"/srv/in"_s);
    EXPECT_EQ(SubStr(u"abc"_s, 5, 3), QString());
    EXPECT_EQ(SubStr(u"abc"_s, 0, 2), u"ab"_s);
    EXPECT_EQ(SubStr(u"abc"_s, 2, -1), QString());
    EXPECT_EQ(SubStr(u"abcdef"_s, 3, 100), u"cdef"_s);
}

// The domain needs at least two labels. A label may not start with a digit or end with a hyphen,
// but may hold a double hyphen or a digit later on. A trailing dot, doubled dots or an unquoted
// space in the local part are rejected, while a quoted local part may hold a space or an escaped
// quote.
TEST(Useful, IsValidEmail)
{
    struct Case
    {
        QString address;
        bool valid;
    } cases[] = {
        {u"a@example.com"_s, true},
        {u"a@localhost"_s, false}, // one label
        {u"a@1example.com"_s, false}, // label starts with a digit
        {u"\"john smith\"@example.com"_s, true},
        {u"john..smith@example.com"_s, false},
        {u"a@example-.com"_s, false}, // label ends in a hyphen
        {QString(), false},
        {u"first.last@sub.example.org"_s, true},
        {u"a@ex--ample.com"_s, true},
        {u"a@example.com."_s, false},
        {u"a b@example.com"_s, false},
        {u"\"a\\\"b\"@example.com"_s, true}, // escaped quote inside the quoted local part
        {u"a@example.c0m"_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidEmail(c.address), c.valid) << c.address.toStdString();
}

TEST(Useful, UnderscoreNonLetters)
{
    // The argument is changed in place and also returned: the digit and the space each become an
    // underscore.
    QString text = u"word1 word"_s;
    EXPECT_EQ(UnderscoreNonLetters(text), u"word__word"_s);
    EXPECT_EQ(text, u"word__word"_s);
    QString kept = u"a[b]^_`z"_s;
    // [, ], ^, _ and ` are kept as they are, like letters.
    EXPECT_EQ(UnderscoreNonLetters(kept), u"a[b]^_`z"_s);
}

// ListFiles appends to the list without clearing it and matches the wildcard ignoring case. It
// includes hidden files and skips folders. Within one call the names come back in case-insensitive
// order.
TEST(Useful, ListFilesAppendsMatchesIgnoringCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(u"b.xml"_s), "x"));
    ASSERT_TRUE(writeFile(dir.filePath(u"A.XML"_s), "x"));
    ASSERT_TRUE(writeFile(dir.filePath(u".hidden.xml"_s), "x"));
    ASSERT_TRUE(writeFile(dir.filePath(u"c.txt"_s), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.xml"_s));

    QStringList list {u"kept"_s};
    ListFiles(dir.filePath(u"*.none"_s), list);
    EXPECT_EQ(list, QStringList {u"kept"_s});
    ListFiles(dir.filePath(u"*.xml"_s), list);
    ListFiles(dir.filePath(u"*.txt"_s), list);
    EXPECT_EQ(list, (QStringList {u"kept"_s, u".hidden.xml"_s, u"A.XML"_s, u"b.xml"_s, u"c.txt"_s}));
}

TEST(Useful, CopyAndDeleteFiles)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(u"src"_s);
    ASSERT_TRUE(writeFile(src + u"/one.fr3"_s, "1"));
    ASSERT_TRUE(writeFile(src + u"/two.FR3"_s, "2"));
    ASSERT_TRUE(writeFile(src + u"/sub.fr3/inner.txt"_s, "3"));
    // An older file already at the destination shows that copying overwrites without asking.
    ASSERT_TRUE(writeFile(dir.filePath(u"dst/one.fr3"_s), "old"));

    // Here *.fr3 also matches two.FR3, and the folder sub.fr3 is not copied even though its name
    // matches.
    EXPECT_TRUE(CopyFilesOnly(src + u"/*.fr3"_s, dir.filePath(u"dst"_s)));
    EXPECT_EQ(readFile(dir.filePath(u"dst/one.fr3"_s)), "1"); // replaced without a question
    EXPECT_EQ(readFile(dir.filePath(u"dst/two.FR3"_s)), "2");
    EXPECT_FALSE(QFile::exists(dir.filePath(u"dst/sub.fr3"_s)));

    // CopyFiles copies the whole tree, subfolders included.
    EXPECT_TRUE(CopyFiles(nullptr, src, dir.filePath(u"copy"_s)));
    EXPECT_EQ(readFile(dir.filePath(u"copy/sub.fr3/inner.txt"_s)), "3");
    // A pattern that matches no file makes CopyFilesOnly return false.
    EXPECT_FALSE(CopyFilesOnly(src + u"/missing.txt"_s, dir.filePath(u"dst"_s)));

    // The pattern matches ignoring case and also removes the matching folder sub.fr3 with its
    // contents. A plain folder path removes that folder.
    DeleteFiles(dir.filePath(u"copy/*.FR3"_s));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"copy/one.fr3"_s)));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"copy/sub.fr3/inner.txt"_s)));
    DeleteFiles(dir.filePath(u"copy"_s));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"copy"_s)));
}

TEST(Useful, DelayKeepsEventsFlowing)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    // The 10 ms timer can only fire if Delay runs the event loop. The 55 ms lower bound leaves
    // room for timer coarseness.
    Delay(60);
    EXPECT_TRUE(fired);
    EXPECT_GE(clock.elapsed(), 55);
}

TEST(Useful, IdentityAndVersion)
{
    EXPECT_FALSE(CurrentUserName().isEmpty());
    overrideCurrentUserNameForTesting(u"jdoe"_s);
    EXPECT_EQ(CurrentUserName(), u"jdoe"_s);
    // An empty override goes back to the real login name.
    overrideCurrentUserNameForTesting({});
    EXPECT_TRUE(VersionText().startsWith(u" Version "_s));
    // mid(9) skips the 9 characters of " Version ", leaving four dot-separated numbers.
    EXPECT_EQ(VersionText().mid(9).split(u'.').size(), 4);
    EXPECT_FALSE(MyDocumentsPath().endsWith(u'/'));
    EXPECT_EQ(ProgramFilesPath(), u"/opt"_s);
}

TEST(Useful, IsAdministratorIsPrivilegeNotAName)
{
    // Whatever the login name, root is an administrator and an unknown group makes nobody one.
    setAdministratorsGroup(u"no-such-group-quor"_s);
    EXPECT_EQ(IsAdministrator(), geteuid() == 0);
    setAdministratorsGroup(u"sudo"_s);
}

class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(root.filePath(u"templates/invoice.fr3"_s), "<TfrxReport/>"));
        server = std::make_unique<HttpTestServer>(root.path());
        ASSERT_TRUE(server->isRunning()) << server->errorString().toStdString();
        setDownloadPause(20);
        // The pause is recorded, with whether the file was complete by then, instead of waited.
        setDownloadWait([this](int ms) { waits.append({ms, readFile(target.filePath(u"invoice.fr3"_s))}); });
        scripted = &ui::useScripted();
    }
    void TearDown() override
    {
        // The hook is cleared and the pause set back to 3800 so later tests wait normally.
        setDownloadWait({});
        setDownloadPause(3800);
    }

    QTemporaryDir root;
    QTemporaryDir target;
    std::unique_ptr<HttpTestServer> server;
    ui::ScriptedBackend *scripted = nullptr;
    // Each pause DownloadURL waited, with what the destination held when it began.
    QList<std::pair<int, QByteArray>> waits;
};

TEST_F(DownloadTest, WritesTheFileAndWaitsThePause)
{
    const QString dest = target.filePath(u"invoice.fr3"_s);
    // The destination is removed before each round so its contents must come from this download.
    // The error starts as "stale" to show that success clears it. Even a pause of 0 is recorded as
    // one wait of 0.
    for (const int pause : {300, 0}) {
        setDownloadPause(pause);
        QFile::remove(dest);
        waits.clear();
        QString error = u"stale"_s;
        EXPECT_TRUE(DownloadURL(server->url(u"templates/invoice.fr3"_s), dest, &error));
        EXPECT_EQ(error, QString());
        EXPECT_EQ(readFile(dest), "<TfrxReport/>");
        // One pause, of the length set, once the file is complete.
        const QList<std::pair<int, QByteArray>> expected = {{pause, "<TfrxReport/>"}};
        EXPECT_EQ(waits, expected) << pause;
    }
    // A refused transfer pauses too; a request that cannot be made returns at once.
    waits.clear();
    // A missing file on a reachable server still pauses once, but a scheme that cannot be
    // requested returns without any pause or message.
    EXPECT_FALSE(DownloadURL(server->url(u"templates/missing.fr3"_s), dest, nullptr));
    EXPECT_EQ(waits.size(), 1);
    waits.clear();
    QString error;
    EXPECT_FALSE(DownloadURL(u"gopher://127.0.0.1/x"_s, dest, &error));
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_TRUE(scripted->messages.isEmpty());
}

TEST_F(DownloadTest, FailureKeepsTheOldFileAndShowsNoDialog)
{
    const QString dest = target.filePath(u"invoice.fr3"_s);
    ASSERT_TRUE(writeFile(dest, "previous"));
    QString error;
    EXPECT_FALSE(DownloadURL(server->url(u"templates/missing.fr3"_s), dest, &error));
    // A refused transfer leaves the error empty and the old file in place. The folder listing
    // shows that no partial or temporary file is left beside it.
    EXPECT_EQ(error, QString()); // a refused transfer is not reported
    EXPECT_EQ(readFile(dest), "previous");
    EXPECT_TRUE(scripted->messages.isEmpty());
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList {u"invoice.fr3"_s});
}

TEST_F(DownloadTest, UnusableRequestReturnsTheErrorToShow)
{
    // The reason a file cannot be written, in the words the system gives for it.
    auto cannotWrite = [](const QString &path) {
        QSaveFile probe(path);
        return probe.open(QIODevice::WriteOnly) ? QString() : probe.errorString();
    };
    const QString intoMissingFolder = target.filePath(u"no/such/folder/invoice.fr3"_s);
    const QString url = server->url(u"templates/invoice.fr3"_s);
    struct Case
    {
        const char *name;
        QString url;
        QString destination;
        QString reason;
    };
    const QList<Case> cases {
        {"unsupported scheme", u"gopher://127.0.0.1/x"_s, target.filePath(u"x"_s), u"Unsupported or malformed URL"_s},
        {"destination that cannot be written", url, intoMissingFolder, cannotWrite(intoMissingFolder)},
    };
    setDownloadPause(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.reason.isEmpty());
        QElapsedTimer clock;
        clock.start();
        QString error;
        EXPECT_FALSE(DownloadURL(c.url, c.destination, &error));
        // The error reads "Error downloading ", the address, a newline, the reason and a final
        // newline.
        EXPECT_EQ(error, u"Error downloading "_s + c.url + u"\n"_s + c.reason + u"\n"_s);
        EXPECT_LT(clock.elapsed(), 1000); // no pause after a request that was never made
        EXPECT_TRUE(scripted->messages.isEmpty()); // the caller shows it
        // Nothing is created at the destination, not even the missing folders.
        EXPECT_FALSE(QFileInfo::exists(c.destination));
    }
}
