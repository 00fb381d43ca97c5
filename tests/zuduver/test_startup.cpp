#include "testservers.h"
#include "testtools.h"
#include <quor/platform/instancechannel.h>
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/startup.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    QProcess *start(const QStringList &args, const QProcessEnvironment &env = {})
    {
        auto *process = new QProcess;
        // The instance channel's socket lives in the runtime folder: one of its own per test
        // (`home`) keeps tests that run side by side from closing each other's programs.
        process->setProcessEnvironment(env.isEmpty() ? programEnvironment(home.path()) : env);
        process->start(program, args);
        return process;
    }
    // The socket a program run with programEnvironment(home) listens on.
    QString channelSocket() const
    {
        return home.filePath(QFileInfo(InstanceChannel::serverNameFor(u"Quor Zuduver Client"_s)).fileName());
    }
    bool listening() const
    {
        QLocalSocket probe;
        probe.connectToServer(channelSocket());
        return probe.waitForConnected(100);
    }
    // What a newer instance sends; true when the program answered that it handled it.
    bool sendCloseRequest() const
    {
        QLocalSocket socket;
        socket.connectToServer(channelSocket());
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(QByteArray::number(InstanceChannel::InstanceCloseMessage) + '\n');
        return socket.waitForBytesWritten(5000) && socket.waitForReadyRead(20000)
            && socket.readAll().startsWith("done");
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
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), ExitCode::Finished);
}

// Qt's own warnings stay off the terminal of an unattended run unless QUOR_DEBUG asks for them;
// the run closes its database connections in order, so even then Qt has nothing to say about them.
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
        EXPECT_FALSE(err.contains(u"removeDatabase"_s)) << err.toStdString();
    }
}

// A newer instance closes the running one; the channel's socket path fits however long the
// temporary folder's path is.
TEST_F(ProgramTest, ANewInstanceClosesTheRunningOne)
{
    ASSERT_TRUE(writeFile(install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n"));
    ASSERT_TRUE(writeFile(install.filePath(u"XMLs/job.xml"_s), "<job/>"));
    QTemporaryDir emptyXml;
    const QString longTemp = home.filePath(QString(120, u'd'));
    ASSERT_TRUE(QDir().mkpath(longTemp));
    QProcessEnvironment env = programEnvironment(home.path());
    env.insert(u"TMPDIR"_s, longTemp);

    std::unique_ptr<QProcess> first(start({u"/quor"_s}, env));
    ASSERT_TRUE(first->waitForStarted());
    // Ready once its instance channel takes connections.
    ASSERT_TRUE(waitUntil([&] { return listening(); }, 20000)) << first->readAllStandardError().toStdString();
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();

    std::unique_ptr<QProcess> second(start({u"/pathxml="_s + emptyXml.path()}, env));
    ASSERT_TRUE(second->waitForFinished(30000));
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), ExitCode::ClosedByNewerInstance);
    const QString err = QString::fromLocal8Bit(second->readAllStandardError());
    // The second one got the database, so it went on to its (empty) batch.
    EXPECT_TRUE(err.contains(u"No documents found to be processed"_s)) << err.toStdString();
    EXPECT_EQ(second->exitCode(), ExitCode::Finished);
    // Closed by the newer instance: the work folders were not cleaned.
    EXPECT_TRUE(QFile::exists(install.filePath(u"XMLs/job.xml"_s)));
}

// The close request is answered at every step of start-up and shutdown, before the data module
// exists and after it is gone: the program ends normally and its exit code says whether it was
// cut short. A request before the database is opened leaves the job documents untouched.
TEST_F(ProgramTest, CloseRequestAtEveryStep)
{
    ASSERT_TRUE(writeFile(install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n"));
    const struct
    {
        const char *step;
        int exitCode;
        bool documentsUntouched;
    } cases[] = {
        {"start", ExitCode::ClosedByNewerInstance, true},
        {"data-module", ExitCode::ClosedByNewerInstance, true},
        {"windows", ExitCode::ClosedByNewerInstance, true},
        {"database", ExitCode::ClosedByNewerInstance, true},
        {"batch", ExitCode::Finished, false},
        {"database-closed", ExitCode::Finished, false},
        {"windows-released", ExitCode::Finished, false},
        {"data-module-released", ExitCode::Finished, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(writeFile(install.filePath(u"XMLs/job.xml"_s), "<job/>"));
        QProcessEnvironment env = programEnvironment(home.path());
        env.insert(u"QUOR_PAUSE_AT"_s, QString::fromLatin1(c.step));
        std::unique_ptr<QProcess> run(start({}, env));
        QString err;
        const QString paused = u"quordesktop: paused at "_s + QLatin1StringView(c.step);
        ASSERT_TRUE(waitUntil(
            [&] {
                err += QString::fromLocal8Bit(run->readAllStandardError());
                return err.contains(paused) || run->state() == QProcess::NotRunning;
            },
            30000));
        ASSERT_TRUE(err.contains(paused)) << err.toStdString();
        EXPECT_TRUE(sendCloseRequest());
        ASSERT_TRUE(run->waitForFinished(30000));
        err += QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(run->exitCode(), c.exitCode) << err.toStdString();
        if (c.documentsUntouched) {
            EXPECT_TRUE(QFile::exists(install.filePath(u"XMLs/job.xml"_s)));
            EXPECT_FALSE(err.contains(u"No documents found"_s)) << err.toStdString();
        }
    }
}

// A new instance waits for the closing one to release the job database. When it never does, the
// new one says so on its log, without a box to wait on, and exits with a code of its own; every job
// document stays for the next run.
TEST_F(ProgramTest, ANewInstanceWaitsForTheDatabaseAndSaysWhenItGivesUp)
{
    ASSERT_TRUE(writeFile(
        install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n[Internal]\r\nDatabaseWait=1500\r\n"));
    ASSERT_TRUE(writeFile(install.filePath(u"XMLs/job.xml"_s), "<job/>"));
    const QString database = install.filePath(u"quordesktop.mdb"_s);
    TConfSettings holderSettings;
    TDatafiles holder(holderSettings);
    ASSERT_TRUE(holder.open(database));

    std::unique_ptr<QProcess> refused(start({}));
    ASSERT_TRUE(refused->waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(refused->readAllStandardError());
    EXPECT_EQ(refused->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(refused->exitCode(), ExitCode::DatabaseInUse) << err.toStdString();
    EXPECT_TRUE(err.contains(databaseBusyMessage(database, 1500))) << err.toStdString();
    EXPECT_FALSE(err.contains(u"Program Error"_s)) << err.toStdString();
    EXPECT_TRUE(QFile::exists(install.filePath(u"XMLs/job.xml"_s)));

    // Released within the wait: the new instance goes on with its batch.
    ASSERT_TRUE(writeFile(
        install.filePath(u"quordesktop.ini"_s), "[general]\r\neraseXML=1\r\n[Internal]\r\nDatabaseWait=20000\r\n"));
    QTemporaryDir emptyXml;
    std::unique_ptr<QProcess> waiting(start({u"/pathxml="_s + emptyXml.path()}));
    waitUntil([] { return false; }, 2000);
    holder.EndZuduver();
    ASSERT_TRUE(waiting->waitForFinished(30000));
    const QString waited = QString::fromLocal8Bit(waiting->readAllStandardError());
    EXPECT_EQ(waiting->exitCode(), ExitCode::Finished) << waited.toStdString();
    EXPECT_TRUE(waited.contains(u"No documents found to be processed"_s)) << waited.toStdString();
}
