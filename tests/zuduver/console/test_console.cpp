/*
 * Tests the console child window end to end. Each test writes an ini file into a temporary folder
 * and opens a TfrmQuorConsole in the test frame from that folder. It then drives the shell by
 * typing keys into WSession1 and polls the screen text for the expected output. SetUp installs the
 * scripted backend before any console opens, so every message meant for the user lands in a list
 * that the tests inspect. The last two tests call ConsoleSettings' command-line builder and the
 * load and save functions directly, with no window.
 */
#include <quor/terminal/terminalwidget.h>
#include <quor/zuduver/console/QuorConsole.h>
#include <quor/zuduver/frame/mainframe.h>

#include "testframe.h"
#include "testtools.h"
#include "testwindows.h"

#include <quor/platform/ui.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The file is opened write-only and so replaced, not appended to. A failed ASSERT_TRUE here
// returns only from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// True once a line of the console's screen ends with `text`. Lines typed end otherwise, and a
// prompt may stand before the output (keys typed before the shell is ready are echoed first).
bool shows(const TfrmQuorConsole &console, const QString &text)
{
    // The screen is split into lines and each is tested with endsWith, so output after a prompt or
    // an echoed line still counts. The answer is whatever waitUntil reports for this repeated
    // check.
    return waitUntil([&] {
        const QStringList lines = console.WSession1->screen().text().split(QLatin1Char('\n'));
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.endsWith(text); });
    });
}

// Keys go to the terminal widget itself, and the Return key hands the whole line to the shell.
void type(TfrmQuorConsole &console, const QString &line)
{
    QTest::keyClicks(console.WSession1, line);
    QTest::keyClick(console.WSession1, Qt::Key_Return);
}

class ConsoleTest : public ::testing::Test
{
protected:
    // The default file asks for sh on a vt220 of 90 columns and 20 rows, with background #102030.
    // The first test checks each of these values.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The backend is returned by reference and kept as a pointer, and messages() dereferences
        // it for the tests.
        m_ui = &ui::useScripted();
        // Lower case: the program finds the file whatever the case of its name.
        writeFile(m_folder.filePath(QStringLiteral("quorconsole.ini")),
            "; the console of the tests\n"
            "[Session]\nProtocol=command\nCommand=sh\n"
            "[Terminal]\nType=vt220\nColumns=90\nRows=20\n"
            "[Colors]\nBackground=#102030\n");
    }
    QString folder() const { return m_folder.path(); }

    ui::ScriptedBackend &messages() { return *m_ui; }

    // Members are destroyed in reverse order, so m_frame and its windows go before the temporary
    // folder is removed.
    QTemporaryDir m_folder;
    ui::ScriptedBackend *m_ui = nullptr;
    TestFrame m_frame;
};

} // namespace

TEST_F(ConsoleTest, RunsTheSessionOfTheSettingsInAChildWindow)
{
    TfrmQuorConsole *console = TfrmQuorConsole::open(m_frame, folder());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->windowTitle(), QStringLiteral("Quor Console"));
    EXPECT_EQ(m_frame.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(console->settings().Background, QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(console->WSession1->columns(), 90);
    EXPECT_EQ(console->WSession1->rows(), 20);
    ASSERT_TRUE(console->WSession1->running());
    // The pid is kept so that, after exit, kill with signal 0 can confirm the process is gone.
    const pid_t pid = pid_t(console->WSession1->processId());

    // The shell must evaluate $TERM and 2*21 to print vt220-42. The echoed command line ends in
    // $((2*21)), so it cannot satisfy the check by itself.
    type(*console, QStringLiteral("echo $TERM-$((2*21))"));
    EXPECT_TRUE(shows(*console, QStringLiteral("vt220-42"))) << console->WSession1->screen().text().toStdString();
    type(*console, QStringLiteral("stty size"));
    // stty size prints rows first, so 20 rows and 90 columns read "20 90".
    EXPECT_TRUE(shows(*console, QStringLiteral("20 90")));

    // A larger window gives the session a larger terminal.
    console->parentWidget()->resize(console->parentWidget()->size() + QSize(200, 100));
    // The exact size depends on the font, so the new values are only compared with the old ones
    // and then reused in the expected text.
    const int columns = console->WSession1->columns();
    const int rows = console->WSession1->rows();
    ASSERT_GT(columns, 90);
    ASSERT_GT(rows, 20);
    // clear removes the earlier output, so the match has to come from this stty run.
    type(*console, QStringLiteral("clear; stty size"));
    EXPECT_TRUE(shows(*console, QStringLiteral("%1 %2").arg(rows).arg(columns)));

    type(*console, QStringLiteral("exit"));
    EXPECT_TRUE(shows(*console, QStringLiteral("[Session ended (exit code 0).]")));
    // ESRCH from kill means no such process exists any longer.
    EXPECT_TRUE(waitUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; }));
    // A normal end of the session is reported on the screen only, never as a message.
    EXPECT_TRUE(messages().messages.isEmpty());

    // The window stays usable: opening a session starts again.
    const QString session = folder() + QStringLiteral("/again.ini");
    // The file names only a Command, and openSession starts it in the same window that was just
    // used.
    writeFile(session, "[Session]\nCommand=sh -c \"echo started again\"\n");
    ASSERT_TRUE(console->openSession(session));
    EXPECT_TRUE(shows(*console, QStringLiteral("started again")));
}

TEST_F(ConsoleTest, EachCallOpensOneMoreIndependentWindow)
{
    TfrmQuorConsole *first = TfrmQuorConsole::open(m_frame, folder());
    TfrmQuorConsole *second = TfrmQuorConsole::open(m_frame, folder());
    ASSERT_NE(first, second);
    EXPECT_EQ(m_frame.mdiArea()->subWindowList().size(), 2);
    ASSERT_TRUE(first->WSession1->running());
    ASSERT_TRUE(second->WSession1->running());
    // Distinct process ids show that each window started a shell of its own.
    EXPECT_NE(first->WSession1->processId(), second->WSession1->processId());

    // Different sums make each output appear only if that window's own shell ran the line.
    type(*first, QStringLiteral("echo one$((0+1))"));
    type(*second, QStringLiteral("echo two$((1+1))"));
    EXPECT_TRUE(shows(*first, QStringLiteral("one1")));
    EXPECT_TRUE(shows(*second, QStringLiteral("two2")));
    EXPECT_FALSE(first->WSession1->screen().text().contains(QStringLiteral("two2")));
    EXPECT_FALSE(second->WSession1->screen().text().contains(QStringLiteral("one1")));

    // Closing one ends its session only.
    const pid_t firstPid = pid_t(first->WSession1->processId());
    // QPointer turns null when the console is deleted, so the test can wait for deletion without
    // holding a dangling pointer.
    QPointer<TfrmQuorConsole> closed = first;
    // The MDI subwindow that holds the console is closed, not the console widget.
    first->parentWidget()->close();
    EXPECT_TRUE(waitUntil([&] { return closed.isNull(); }));
    EXPECT_TRUE(waitUntil([&] { return kill(firstPid, 0) != 0 && errno == ESRCH; }));
    EXPECT_TRUE(second->WSession1->running());
    type(*second, QStringLiteral("echo still$((2+1))"));
    EXPECT_TRUE(shows(*second, QStringLiteral("still3")));
}

// telnet is made impossible to start by setting PATH to the temporary folder, which holds only ini
// files.
TEST_F(ConsoleTest, ShowsACommandThatCannotStart)
{
    writeFile(
        m_folder.filePath(QStringLiteral("quorconsole.ini")), "[Session]\nProtocol=telnet\nHost=host.example.com\n");
    // A PATH without telnet.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder()));
    TfrmQuorConsole *console = TfrmQuorConsole::open(m_frame, folder());
    // PATH is restored right after open, so the start attempt must already have happened inside
    // open.
    qputenv("PATH", path);
    EXPECT_FALSE(console->WSession1->running());
    // The failure shows as bracketed text on the screen, and no message is raised.
    EXPECT_TRUE(console->WSession1->screen().text().contains(
        QStringLiteral("[The session command could not be started: telnet: No such file or directory]")));
    EXPECT_TRUE(messages().messages.isEmpty());
}

TEST_F(ConsoleTest, RefusesACorruptSessionFileNamingTheLine)
{
    TfrmQuorConsole *console = TfrmQuorConsole::open(m_frame, folder());
    const QString bad = folder() + QStringLiteral("/bad.ini");
    struct Case
    {
        QByteArray text;
        QString reason;
    };
    const QList<Case> cases = {
        {"[Session]\nCommand=sh\n\n[Terminal]\nColumns=wide\n",
            QStringLiteral("line 5: Columns must be a whole number from 20 to 500")},
        {"[Session]\nColour=red\n", QStringLiteral("line 2: unknown key \"Colour\" in section [Session]")},
        {"; comment\n[Screen]\n", QStringLiteral("line 2: unknown section \"Screen\"")},
        {"Command=sh\n", QStringLiteral("line 1: a key before the first section")},
        {"[Session]\nthis is no session file\n", QStringLiteral("line 2: neither a section nor a key=value line")},
        {"[Colors]\nForeground=red\n", QStringLiteral("line 2: Foreground must be a colour written #rrggbb")},
        {"[Keyboard\n", QStringLiteral("line 1: a section name without its closing \"]\"")},
        {"[Session]\nCommand=ssh 'host\n",
            QStringLiteral("line 2: Command must be a command line whose quotes are closed")},
    };
    // Snapshots taken before the loop let the end of the test check that no failed open touched
    // the running session.
    const ConsoleSettings before = console->settings();
    const qint64 pid = console->WSession1->processId();
    for (const Case &c : cases) {
        writeFile(bad, c.text);
        // The list is cleared each round, so the single message belongs to this case.
        messages().messages.clear();
        EXPECT_FALSE(console->openSession(bad));
        ASSERT_EQ(messages().messages.size(), 1);
        EXPECT_EQ(messages().messages.first().text,
            QStringLiteral("The session file \"%1\" cannot be opened: %2").arg(bad, c.reason));
    }
    messages().messages.clear();
    // The reason for a missing file is not fixed here, so only the prefix of the message is
    // compared.
    EXPECT_FALSE(console->openSession(folder() + QStringLiteral("/missing.ini")));
    ASSERT_EQ(messages().messages.size(), 1);
    EXPECT_TRUE(messages().messages.first().text.startsWith(
        QStringLiteral("The session file \"%1/missing.ini\" cannot be opened: ").arg(folder())));
    // The current session goes on untouched.
    EXPECT_EQ(console->settings(), before);
    EXPECT_EQ(console->WSession1->processId(), pid);
}

TEST_F(ConsoleTest, ReportsACorruptSettingsFileAndUsesTheBuiltInSettings)
{
    writeFile(m_folder.filePath(QStringLiteral("quorconsole.ini")), "[Session]\nCommand=sh\nRows=12\n");
    TfrmQuorConsole *console = TfrmQuorConsole::open(m_frame, folder());
    ASSERT_EQ(messages().messages.size(), 1);
    EXPECT_EQ(messages().messages.first().text,
        QStringLiteral("The console settings \"%1/quorconsole.ini\" cannot be used: line 3: unknown key "
                       "\"Rows\" in section [Session]")
            .arg(folder()));
    // The whole file is rejected: the settings equal a default ConsoleSettings, not the lines read
    // before the bad one.
    EXPECT_EQ(console->settings(), ConsoleSettings());
}

TEST_F(ConsoleTest, SavesTheSessionAndOpensItAgain)
{
    TfrmQuorConsole *console = TfrmQuorConsole::open(m_frame, folder());
    // Every field is changed, so the save and reopen round trip covers all of them.
    ConsoleSettings changed = console->settings();
    changed.Protocol = QStringLiteral("command");
    // Both kinds of quote test the saved Command. exec sh keeps the session running after the
    // echo.
    changed.Command = QStringLiteral("sh -c 'echo \"saved session\"; exec sh'");
    changed.Host = QStringLiteral("host.example.com");
    changed.Port = 2222;
    changed.User = QStringLiteral("quor");
    changed.Columns = 100;
    changed.Rows = 30;
    changed.Encoding = QStringLiteral("ISO-8859-1");
    changed.FontSize = 13;
    changed.Foreground = QColor(1, 2, 3);
    changed.Palette = QList<QColor>(16, QColor(0x11, 0x22, 0x33));
    changed.ScrollBack = 5000;
    changed.Bell = QStringLiteral("none");
    changed.Backspace = QStringLiteral("BS");
    changed.Enter = QStringLiteral("CRLF");
    console->applySettings(changed, false);
    const QString path = folder() + QStringLiteral("/saved.ini");
    ASSERT_TRUE(console->saveSession(path));

    TfrmQuorConsole *other = TfrmQuorConsole::open(m_frame, folder());
    // The second window loads the folder's ini, so it must differ from the changed settings before
    // the saved file is opened.
    ASSERT_NE(other->settings(), changed);
    ASSERT_TRUE(other->openSession(path));
    EXPECT_EQ(other->settings(), changed);
    EXPECT_TRUE(shows(*other, QStringLiteral("saved session"))) << other->WSession1->screen().text().toStdString();
    EXPECT_EQ(other->WSession1->columns(), 100);
    EXPECT_EQ(other->WSession1->rows(), 30);
    EXPECT_TRUE(messages().messages.isEmpty());

    // A folder that cannot be written to is reported.
    EXPECT_FALSE(console->saveSession(folder() + QStringLiteral("/no/such/folder/s.ini")));
    EXPECT_EQ(messages().messages.size(), 1);
}

TEST_F(ConsoleTest, SetupDialogsEditTheirGroup)
{
    TfrmQuorConsole *console = TfrmQuorConsole::open(m_frame, folder());
    struct Case
    {
        QAction *item;
        QString title;
        // edit changes a named field in the dialog, and check then tests the resulting settings.
        std::function<void(TfrmConsoleSetup &)> edit;
        std::function<bool(const ConsoleSettings &)> check;
    };
    // Each menu action opens a TfrmConsoleSetup with its own title. The Colors case edits nothing
    // and checks that the background from the ini survives an accept.
    const QList<Case> cases = {
        {console->erminal1, QStringLiteral("Terminal"),
            [](TfrmConsoleSetup &d) { d.findChild<QSpinBox *>(QStringLiteral("Columns"))->setValue(70); },
            [&](const ConsoleSettings &s) { return s.Columns == 70 && console->WSession1->columns() == 70; }},
        {console->Preferences1, QStringLiteral("Preferences"),
            [](TfrmConsoleSetup &d) { d.findChild<QSpinBox *>(QStringLiteral("ScrollBack"))->setValue(50); },
            [](const ConsoleSettings &s) { return s.ScrollBack == 50; }},
        {console->Keyboard1, QStringLiteral("Keyboard"),
            [](TfrmConsoleSetup &d) {
                d.findChild<QComboBox *>(QStringLiteral("Backspace"))->setCurrentText(QStringLiteral("BS"));
            },
            [](const ConsoleSettings &s) { return s.Backspace == QLatin1String("BS"); }},
        {console->Character1, QStringLiteral("Character"),
            [](TfrmConsoleSetup &d) { d.findChild<QSpinBox *>(QStringLiteral("FontSize"))->setValue(14); },
            [](const ConsoleSettings &s) { return s.FontSize == 14; }},
        {console->Colors1, QStringLiteral("Colors"), [](TfrmConsoleSetup &) {},
            [](const ConsoleSettings &s) { return s.Background == QColor(0x10, 0x20, 0x30); }},
        {console->Comunications1, QStringLiteral("Comunications"),
            [](TfrmConsoleSetup &d) {
                d.findChild<QLineEdit *>(QStringLiteral("Command"))->setText(QStringLiteral("sh -c 'echo new'"));
            },
            [](const ConsoleSettings &s) { return s.Command == QLatin1String("sh -c 'echo new'"); }},
    };
    for (const Case &c : cases) {
        QString title;
        // The handler is set up before trigger, because the modal dialog has to be answered while
        // trigger runs.
        whenModal<TfrmConsoleSetup>([&](TfrmConsoleSetup &dialog) {
            title = dialog.windowTitle();
            c.edit(dialog);
            dialog.accept();
        });
        c.item->trigger();
        EXPECT_EQ(title, c.title);
        EXPECT_TRUE(c.check(console->settings())) << c.title.toStdString();
    }
    // The running session was asked about before the new command replaced it (default: no).
    ASSERT_EQ(messages().messages.size(), 1);
    EXPECT_EQ(
        messages().messages.first().text, QStringLiteral("End the running session and connect with the new settings?"));
    EXPECT_FALSE(console->WSession1->screen().text().contains(QStringLiteral("\nnew")));
}

// For ssh, -p and the port are added only when the port is non-zero, and a user is joined to the
// host as user@host. For telnet, the order is -l user, then the host, then the port. A command is
// split on runs of spaces with shell-like quoting: a backslash escapes a character inside or
// outside double quotes, quotes next to text join it, and "" alone gives an empty argument, so
// a''b "" becomes ab and an empty string.
TEST(ConsoleSettings, BuildsTheSessionCommandLine)
{
    struct Case
    {
        QString protocol;
        QString command;
        QString host;
        int port;
        QString user;
        QStringList expected;
    };
    const QString host = QStringLiteral("host.example.com");
    const QList<Case> cases = {
        {u"ssh"_s, {}, host, 0, {}, {u"ssh"_s, host}},
        {u"ssh"_s, {}, host, 2222, u"quor"_s, {u"ssh"_s, u"-p"_s, u"2222"_s, u"quor@host.example.com"_s}},
        {u"telnet"_s, {}, host, 0, {}, {u"telnet"_s, host}},
        {u"telnet"_s, {}, host, 23, u"quor"_s, {u"telnet"_s, u"-l"_s, u"quor"_s, host, u"23"_s}},
        {u"command"_s, u"  sh  -c   'echo \"a  b\"; exit'  "_s, {}, 0, {},
            {u"sh"_s, u"-c"_s, u"echo \"a  b\"; exit"_s}},
        {u"command"_s, u"printf \"%s|\\\"q\\\\\\$\" it\\'s a\\ b\"\""_s, {}, 0, {},
            {u"printf"_s, u"%s|\"q\\$"_s, u"it's"_s, u"a b"_s}},
        {u"command"_s, u"a''b \"\""_s, {}, 0, {}, {u"ab"_s, QString()}},
    };
    for (const Case &c : cases) {
        ConsoleSettings s;
        s.Protocol = c.protocol;
        s.Command = c.command;
        s.Host = c.host;
        s.Port = c.port;
        s.User = c.user;
        EXPECT_EQ(s.commandLine(), c.expected) << c.command.toStdString();
    }
}

// A caller that wants no reason passes none: the answer is the same, and nothing is written
// through the missing pointer.
TEST(ConsoleSettings, ReadAndWrittenWithoutAReason)
{
    // Each call passes nullptr as the reason. A failed load must leave the settings as they were,
    // shown by Host staying "kept".
    QTemporaryDir dir;
    ConsoleSettings settings;
    settings.Host = u"kept"_s;
    EXPECT_FALSE(loadConsoleSettings(dir.filePath(u"missing.ini"_s), &settings, nullptr));
    const QString corrupt = dir.filePath(u"corrupt.ini"_s);
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no section\n");
    file.close();
    EXPECT_FALSE(loadConsoleSettings(corrupt, &settings, nullptr));
    EXPECT_EQ(settings.Host, u"kept"_s);
    EXPECT_FALSE(saveConsoleSettings(dir.filePath(u"no/such/folder/session.ini"_s), settings, nullptr));
    const QString saved = dir.filePath(u"session.ini"_s);
    EXPECT_TRUE(saveConsoleSettings(saved, settings, nullptr));
    ConsoleSettings back;
    EXPECT_TRUE(loadConsoleSettings(saved, &back, nullptr));
    // Saving and then loading into a fresh ConsoleSettings gives back an equal value.
    EXPECT_EQ(back, settings);
}
