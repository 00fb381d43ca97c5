#include "testservers.h"
#include "testtools.h"
#include <quor/platform/instancechannel.h>
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/startup.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CommandLine, ArgumentsInOrder)
{
    struct Case
    {
        QStringList args;
        bool fullDesktop, browse, localFtp;
        QString xml, pdf;
    } cases[] = {
        {{}, false, false, false, {}, {}},
        {{u"/brw"_s, u"/quor"_s}, true, false, false, {}, {}},
        {{u"/quor"_s, u"/BRW"_s}, false, true, false, {}, {}},
        {{u"/PATHXML=/In/Jobs"_s}, false, false, false, u"/In/Jobs"_s, {}}, // the path keeps its case
        {{u"/ftp"_s, u"/pathxml="_s}, false, false, false, {}, {}}, // empty path still clears /ftp
        {{u"/pathxml=/a"_s, u"/FTP"_s}, false, false, true, u"/a"_s, {}},
        {{u"/pathpdfout=/srv/pdf/"_s}, false, false, false, {}, u"/srv/pdf/"_s},
        {{u"/quorx"_s, u"quor"_s, u"/unknown"_s}, false, false, false, {}, {}},
    };
    for (const Case &c : cases) {
        const CommandLine line = CommandLine::parse(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(line.fullDesktop, c.fullDesktop) << what;
        EXPECT_EQ(line.browse, c.browse) << what;
        EXPECT_EQ(line.localFtp, c.localFtp) << what;
        EXPECT_EQ(line.xmlPath, c.xml) << what;
        EXPECT_EQ(line.pdfOutPath, c.pdf) << what;
    }
}

class RecordingMenu : public MenuLimiter
{
public:
    void limitToUserAdministration() override { limited = true; }
    bool limited = false;
};

class DatabasePathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        settings.InstallFolder = dir.path() + u'/';
        settings.DependenciesFolder = settings.InstallFolder + u"ADSuserProfiles/jdoe/"_s;
        QDir().mkpath(settings.DependenciesFolder);
    }
    QStringList texts() const
    {
        QStringList list;
        for (const ui::Message &m : scripted->messages)
            list.append(m.caption + u'|' + m.text);
        return list;
    }

    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm {settings};
    RecordingMenu menu;
    ui::ScriptedBackend *scripted = nullptr;
};

TEST_F(DatabasePathTest, SharedInstallation)
{
    openDesktopDatabase(settings, dm, false, u"jdoe"_s, false, &menu);
    const QString path = settings.InstallFolder + u"quordesktop.mdb"_s;
    EXPECT_TRUE(dm.EndRun);
    EXPECT_EQ(dm.DatabasePath, path);
    EXPECT_EQ(texts(),
        (QStringList {u"Attention|"_s + path + u" does not exist"_s,
            u"Attention|Program Error: unable to open internal Zuduver database.  It may be a MS "
            u"DAO error. \nPlease contact Quor at support@example.com for further assistance."_s}));

    scripted->messages.clear();
    dm.EndRun = false;
    ASSERT_TRUE(TDatafiles::createDatabase(path));
    openDesktopDatabase(settings, dm, false, u"jdoe"_s, false, &menu);
    EXPECT_FALSE(dm.EndRun);
    EXPECT_TRUE(dm.isOpen());
    EXPECT_TRUE(texts().isEmpty());
}

TEST_F(DatabasePathTest, PerUserFullDesktop)
{
    settings.TerminalServices = true;
    openDesktopDatabase(settings, dm, true, u"jdoe"_s, false, &menu);
    EXPECT_TRUE(dm.EndRun);
    EXPECT_FALSE(dm.isOpen());
    EXPECT_EQ(texts(),
        QStringList {u"Error|Installation not found for the current user [jdoe]. Contact your System "
                     u"Administrator (0002)\nPath: "_s
            + settings.DependenciesFolder});
    ASSERT_FALSE(scripted->messages.isEmpty());
    EXPECT_EQ(scripted->messages.first().style, 16);

    // An administrator works on the shared installation with only user administration usable.
    scripted->messages.clear();
    dm.EndRun = false;
    ASSERT_TRUE(TDatafiles::createDatabase(settings.InstallFolder + u"quordesktop.mdb"_s));
    openDesktopDatabase(settings, dm, true, u"root"_s, true, &menu);
    EXPECT_FALSE(dm.EndRun);
    EXPECT_TRUE(menu.limited);
    EXPECT_EQ(dm.DatabasePath, settings.InstallFolder + u"quordesktop.mdb"_s);
    EXPECT_TRUE(texts().isEmpty());
}

TEST_F(DatabasePathTest, PerUserHeadless)
{
    settings.TerminalServices = true;
    openDesktopDatabase(settings, dm, false, u"jdoe"_s, true, &menu);
    EXPECT_TRUE(dm.EndRun);
    EXPECT_FALSE(menu.limited);
    EXPECT_EQ(texts(),
        (QStringList {u"Error|Installation not found for the current user [jdoe]. Contact your System "
                      u"Administrator (0001)\nPath: "_s
                + settings.DependenciesFolder,
            u"Attention|Unable to open file quordesktop.mdb. Zuduver will exit"_s}));

    scripted->messages.clear();
    dm.EndRun = false;
    ASSERT_TRUE(TDatafiles::createDatabase(settings.DependenciesFolder + u"quordesktop.mdb"_s));
    openDesktopDatabase(settings, dm, false, u"jdoe"_s, false, &menu);
    EXPECT_FALSE(dm.EndRun);
    EXPECT_TRUE(dm.isOpen());
}

TEST_F(DatabasePathTest, RefusedLoginNeverOpensTheSharedDatabase)
{
    // A login that cannot name a folder leaves the settings on the installation folder, where the
    // shared database lies: it is not this user's installation.
    settings.TerminalServices = true;
    settings.LoginRefused = true;
    settings.DependenciesFolder = settings.InstallFolder;
    ASSERT_TRUE(TDatafiles::createDatabase(settings.InstallFolder + u"quordesktop.mdb"_s));
    const QString notFound = u"Error|Installation not found for the current user [../x]. Contact your System "
                             u"Administrator (%1)\nPath: "_s;

    openDesktopDatabase(settings, dm, false, u"../x"_s, false, &menu);
    EXPECT_TRUE(dm.EndRun);
    EXPECT_FALSE(dm.isOpen());
    EXPECT_EQ(texts(), QStringList {notFound.arg(u"0001"_s) + settings.InstallFolder});

    scripted->messages.clear();
    dm.EndRun = false;
    openDesktopDatabase(settings, dm, true, u"../x"_s, false, &menu);
    EXPECT_TRUE(dm.EndRun);
    EXPECT_FALSE(dm.isOpen());
    EXPECT_EQ(texts(), QStringList {notFound.arg(u"0002"_s) + settings.InstallFolder});
}

// The program itself, in a demo-like installation of its own.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = install.filePath(u"quordesktop"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORDESKTOP_BIN), program));
        ASSERT_EQ(QProcess::execute(QStringLiteral(QUORMKDB_BIN), {install.filePath(u"quordesktop.mdb"_s)}), 0);
    }
    QProcess *start(const QStringList &args)
    {
        auto *process = new QProcess;
        // The instance channel's socket lives in the temporary folder: one of its own per test
        // (`home`) keeps tests that run side by side from closing each other's programs.
        process->setProcessEnvironment(programEnvironment(home.path()));
        process->start(program, args);
        return process;
    }

    QTemporaryDir install;
    QTemporaryDir home;
    QString program;
};

TEST_F(ProgramTest, HeadlessWithNoDocumentsSaysSoAndEnds)
{
    std::unique_ptr<QProcess> run(start({}));
    ASSERT_TRUE(run->waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(run->readAllStandardError());
    EXPECT_TRUE(err.contains(u"Attention: No documents found to be processed\nPath:"_s + install.filePath(u"XMLs"_s)))
        << err.toStdString();
}

// Qt's own warnings stay off the terminal of an unattended run unless QUOR_DEBUG asks for them.
TEST_F(ProgramTest, QtWarningsOnlyWhenDebugging)
{
    for (const bool debug : {false, true}) {
        QProcessEnvironment env = programEnvironment(home.path());
        env.remove(u"XDG_RUNTIME_DIR"_s);
        if (debug)
            env.insert(u"QUOR_DEBUG"_s, u"1"_s);
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(program, {});
        ASSERT_TRUE(run.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(run.readAllStandardError());
        EXPECT_TRUE(err.contains(u"No documents found to be processed"_s)) << err.toStdString();
        EXPECT_EQ(err.contains(u"XDG_RUNTIME_DIR"_s), debug) << err.toStdString();
    }
}

TEST_F(ProgramTest, ANewInstanceClosesTheRunningOne)
{
    ASSERT_TRUE(writeFile(install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n"));
    ASSERT_TRUE(writeFile(install.filePath(u"XMLs/job.xml"_s), "<job/>"));
    QTemporaryDir emptyXml;

    std::unique_ptr<QProcess> first(start({u"/quor"_s}));
    ASSERT_TRUE(first->waitForStarted());
    // Ready once its instance channel takes connections on its socket in the temporary folder.
    const QString socket = home.filePath(InstanceChannel::serverNameFor(u"Quor Zuduver Client"_s));
    const bool listening = waitUntil(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(100);
        },
        20000);
    ASSERT_TRUE(listening) << first->readAllStandardError().toStdString();
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();

    std::unique_ptr<QProcess> second(start({u"/pathxml="_s + emptyXml.path()}));
    ASSERT_TRUE(second->waitForFinished(20000));
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    const QString err = QString::fromLocal8Bit(second->readAllStandardError());
    // The second one got the database, so it went on to its (empty) batch.
    EXPECT_TRUE(err.contains(u"No documents found to be processed"_s)) << err.toStdString();
    // Closed by the newer instance: the work folders were not cleaned.
    EXPECT_TRUE(QFile::exists(install.filePath(u"XMLs/job.xml"_s)));
}
