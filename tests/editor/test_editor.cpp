/*
 * Tests the editor window, built in this process and driven through its named child widgets, plus
 * one run of the real program. EditorTest gives each test a fresh program folder:
 * txt/quoreditor.txt is the host file, txt/body.txt is the body the window writes, and
 * txt/editorrunning.txt is the marker that lives as long as the window. SetUp installs the
 * scripted UI backend first, so every message box is recorded in m_ui->messages. EditorFtpTest
 * adds a local FTP test server and quorexceldis.ini, so that leaving the window in FTP mode
 * uploads the body and deletes the remote marker.
 */
#include "testservers.h"
#include "testtools.h"
#include <quor/editor/quoreditor.h>
#include <quor/platform/ui.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The single text the window shows for every FTP failure; each case in
// FailuresEndWithTheFtpErrorAndKeepTheBody compares against it.
const QString ftpError = u"FTP Error at Up/Download/ChangeDir/DoCommand"_s;
// Eighteen bytes, ending in one NUL. The explicit length keeps that NUL, which a plain C-string
// constructor would stop at. Marker checks compare whole files byte for byte.
const QByteArray marker("Editor is running\0", 18);

// A program folder with its "txt" folder, the scripted message boxes, and helpers to open the
// window and reach its controls.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh temporary folder, removed with the fixture, so no files carry
        // over between tests.
        ASSERT_TRUE(m_program.isValid());
        ASSERT_TRUE(QDir(m_program.path()).mkpath(u"txt"_s));
        m_ui = &ui::useScripted();
    }

    // The trailing slash lets file() append a bare name.
    QString fileFolder() const { return m_program.path() + u"/txt/"_s; }
    QString file(const QString &name) const { return fileFolder() + name; }
    bool exists(const QString &name) const { return QFileInfo::exists(file(name)); }
    // An ASSERT inside a helper only returns from the helper. The failure is recorded, but the
    // calling test goes on.
    void writeHostFile(const QByteArray &bytes) { ASSERT_TRUE(writeFile(file(u"quoreditor.txt"_s), bytes)); }

    std::unique_ptr<TfrmQuorEditor> open(bool ftpMode = false)
    {
        // The window takes the program folder and reads the txt folder under it, which SetUp has
        // already made.
        auto form = std::make_unique<TfrmQuorEditor>(m_program.path());
        form->setSessionWait(20);
        // Counts terminateRequested per fixture. The FTP failure cases reset the count before each
        // case and expect exactly one.
        QObject::connect(form.get(), &TfrmQuorEditor::terminateRequested, form.get(), [this] { ++m_terminations; });
        form->show();
        form->setFtpMode(ftpMode);
        return form;
    }

    // The child widget of that name. A missing one ends the test with a failure, as an ASSERT
    // would, before anything uses the pointer (gtest reports the exception).
    template<typename T> static T *child(TfrmQuorEditor &form, const QString &name)
    {
        // It throws rather than using ASSERT_*, because those macros can only be used in functions
        // that return void.
        T *widget = form.findChild<T *>(name);
        if (!widget)
            throw std::runtime_error("no child widget named " + name.toStdString());
        return widget;
    }
    static QString label(TfrmQuorEditor &form, const QString &name) { return child<QLabel>(form, name)->text(); }
    static QPlainTextEdit *texto(TfrmQuorEditor &form) { return child<QPlainTextEdit>(form, u"texto"_s); }
    static void click(TfrmQuorEditor &form, const QString &button) { child<QPushButton>(form, button)->click(); }
    static void pressEscape(TfrmQuorEditor &form)
    {
        // sendEvent delivers the key synchronously, so the window has already reacted to Escape
        // when this returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &press);
    }

    QTemporaryDir m_program;
    ui::ScriptedBackend *m_ui = nullptr;
    int m_terminations = 0;
};

TEST_F(EditorTest, WindowAsTheUserSeesIt)
{
    writeHostFile("Heading one\r\nHeading two\r\nbody\r\n");
    auto form = open();
    EXPECT_EQ(form->windowTitle(), u"Quor Text Editor"_s);
    EXPECT_EQ(form->minimumSize(), form->maximumSize()); // fixed size
    EXPECT_TRUE(form->windowFlags() & Qt::WindowContextHelpButtonHint);
    // The mask holds all of these flags, so a false result means neither a close button nor
    // min/max buttons are present.
    EXPECT_FALSE(form->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    for (const QString &name : {u"Label1"_s, u"Label2"_s, u"texto"_s}) {
        const QFont font = child<QWidget>(*form, name)->font();
        EXPECT_EQ(font.family(), u"Courier New"_s) << name.toStdString();
        EXPECT_EQ(font.pixelSize(), 12) << name.toStdString();
    }
    EXPECT_EQ(texto(*form)->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(texto(*form)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(child<QPushButton>(*form, u"BitBtn1"_s)->text(), u"&Save and exit"_s);
    EXPECT_EQ(child<QPushButton>(*form, u"BitBtn2"_s)->text(), u"&Cancel"_s);
    EXPECT_TRUE(child<QStatusBar>(*form, u"sstatus"_s)->currentMessage().isEmpty());
    EXPECT_EQ(form->focusWidget(), texto(*form));
}

// The first host line goes to Label1, the second to Label2, and the rest to texto and body.txt.
// Each of LF, CR and CRLF ends a line, and the body is rewritten with CRLF after every line.
TEST_F(EditorTest, ShowsTheHostFileAndWritesTheBody)
{
    struct Case
    {
        const char *name;
        QByteArray hostFile;
        QString label1, label2, text;
        QByteArray body;
    };
    // Tracing "mixed line ends": "a\nb\rc\r\nd" splits into a, b, c, d, so the text is "c\nd" and
    // the body is "c\r\nd\r\n". With no body lines, the body is empty, with no lone CRLF.
    const Case cases[] = {
        {"three parts", "Heading one\r\nHeading two\r\nline a\r\n\r\nline c\r\n", u"Heading one"_s, u"Heading two"_s,
            u"line a\n\nline c"_s, "line a\r\n\r\nline c\r\n"},
        {"one line", "Only heading", u"Only heading"_s, {}, {}, ""},
        {"two lines", "One\nTwo\n", u"One"_s, u"Two"_s, {}, ""},
        {"empty file", "", {}, {}, {}, ""},
        {"mixed line ends", "a\nb\rc\r\nd", u"a"_s, u"b"_s, u"c\nd"_s, "c\r\nd\r\n"},
        {"trailing empty line", "a\nb\nc\n\n", u"a"_s, u"b"_s, u"c\n"_s, "c\r\n\r\n"},
        // A host writing Latin-1 gets Latin-1 back.
        {"latin-1", "Caf\xe9\nR\xe9sum\xe9\nna\xefve\n", u"Caf\u00e9"_s, u"R\u00e9sum\u00e9"_s, u"na\u00efve"_s,
            "na\xefve\r\n"},
        {"utf-8",
            "\xef\xbb\xbf\xc3\x9c"
            "ber\nzwei\nna\xc3\xafve",
            u"\u00dcber"_s, u"zwei"_s, u"na\u00efve"_s, "na\xc3\xafve\r\n"},
        {"markup stays text", "<b>bold</b>\n&amp;\n<i>x</i>", u"<b>bold</b>"_s, u"&amp;"_s, u"<i>x</i>"_s,
            "<i>x</i>\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeHostFile(c.hostFile);
        // A stale body.txt is written first. Every case must replace it, including the cases where
        // the new body is empty.
        ASSERT_TRUE(writeFile(file(u"body.txt"_s), "left from an earlier run"));
        auto form = open();
        EXPECT_EQ(label(*form, u"Label1"_s), c.label1);
        EXPECT_EQ(label(*form, u"Label2"_s), c.label2);
        EXPECT_EQ(texto(*form)->toPlainText(), c.text);
        EXPECT_EQ(child<QLabel>(*form, u"Label1"_s)->textFormat(), Qt::PlainText);
        EXPECT_TRUE(exists(u"body.txt"_s));
        EXPECT_EQ(readFile(file(u"body.txt"_s)), c.body);
        // txt keeps every decoded host line, headings included, not just the body.
        EXPECT_EQ(form->txt.size(), editor::decodeHostText(c.hostFile).lines.size());
    }
}

// The window writes the marker when it opens and removes it when it closes, whether by Cancel or
// by destruction.
TEST_F(EditorTest, MarkerLivesExactlyAsLongAsTheWindow)
{
    writeHostFile("h1\nh2\ntext\n");
    {
        auto form = open();
        EXPECT_EQ(readFile(file(u"editorrunning.txt"_s)), marker);
        click(*form, u"BitBtn2"_s);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(exists(u"editorrunning.txt"_s));
        // Cancel keeps the body as loaded.
        EXPECT_EQ(readFile(file(u"body.txt"_s)), QByteArray("text\r\n"));
    }
    {
        // A stale marker is overwritten whole; a window that goes without closing takes it along.
        ASSERT_TRUE(writeFile(file(u"editorrunning.txt"_s), "a much longer stale marker text"));
        auto form = open();
        EXPECT_EQ(readFile(file(u"editorrunning.txt"_s)), marker);
    }
    EXPECT_FALSE(exists(u"editorrunning.txt"_s));
}

// With no host file, the stale body.txt is deleted at open and only reappears, empty, when the
// user saves.
TEST_F(EditorTest, WithoutHostFileNothingIsShownUntilSaved)
{
    ASSERT_TRUE(writeFile(file(u"body.txt"_s), "left from an earlier run"));
    auto form = open();
    EXPECT_TRUE(label(*form, u"Label1"_s).isEmpty());
    EXPECT_TRUE(label(*form, u"Label2"_s).isEmpty());
    EXPECT_TRUE(texto(*form)->toPlainText().isEmpty());
    EXPECT_FALSE(exists(u"body.txt"_s));
    EXPECT_EQ(readFile(file(u"editorrunning.txt"_s)), marker);

    click(*form, u"BitBtn1"_s);
    EXPECT_TRUE(exists(u"body.txt"_s));
    EXPECT_EQ(readFile(file(u"body.txt"_s)), QByteArray());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(m_ui->messages.isEmpty());
}

TEST_F(EditorTest, SaveKeepsWhatWasTypedAndKeepsTheWindowWhenItCannotWrite)
{
    writeHostFile("h1\nh2\nold\n");
    auto form = open();
    texto(*form)->setPlainText(u"Dear Sir,\n\nthank you \u20ac."_s);
    // The folder disappears under the window: the save fails and the window stays with the text.
    ASSERT_TRUE(QDir(fileFolder()).removeRecursively());
    click(*form, u"BitBtn1"_s);
    ASSERT_EQ(m_ui->messages.size(), 1);
    EXPECT_EQ(m_ui->messages[0].text, u"Cannot save "_s + file(u"body.txt"_s) + u": No such file or directory"_s);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(texto(*form)->toPlainText(), u"Dear Sir,\n\nthank you \u20ac."_s);

    ASSERT_TRUE(QDir(m_program.path()).mkpath(u"txt"_s));
    click(*form, u"BitBtn1"_s);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The euro sign is saved as the UTF-8 bytes e2 82 ac, and a final CRLF is added.
    EXPECT_EQ(readFile(file(u"body.txt"_s)), QByteArray("Dear Sir,\r\n\r\nthank you \xe2\x82\xac.\r\n"));
}

TEST_F(EditorTest, LargeFileIsShownAndSavedWhole)
{
    // More lines than a 16-bit index can count.
    const int lines = 70000;
    QByteArray host = "Heading\r\nSecond\r\n";
    QByteArray expected;
    for (int i = 1; i <= lines; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\r\n";
        host += line;
        expected += line;
    }
    writeHostFile(host);
    auto form = open();
    // txt holds the two headings plus every body line. The editor shows exactly the body lines,
    // because the host's last CRLF adds no empty block.
    EXPECT_EQ(form->txt.size(), lines + 2);
    EXPECT_EQ(texto(*form)->blockCount(), lines);
    EXPECT_EQ(readFile(file(u"body.txt"_s)), expected);
    texto(*form)->moveCursor(QTextCursor::End);
    // Typing "\nadded" after the last line adds one line, which is saved as "added\r\n".
    texto(*form)->insertPlainText(u"\nadded"_s);
    click(*form, u"BitBtn1"_s);
    EXPECT_EQ(readFile(file(u"body.txt"_s)), expected + "added\r\n");
}

// Only an argument exactly equal to "/ftp", at any position, switches FTP on. Other cases, other
// prefixes, a trailing space or extra letters all leave it off.
TEST(EditorSwitch, OnlyTheExactLowerCaseSwitch)
{
    struct Case
    {
        QStringList arguments;
        bool ftp;
    };
    const Case cases[] = {
        {{u"/opt/quor/quoredt"_s, u"/ftp"_s}, true},
        {{u"/opt/quor/quoredt"_s, u"x"_s, u"/ftp"_s, u"y"_s}, true},
        {{u"/opt/quor/quoredt"_s}, false},
        {{u"/opt/quor/quoredt"_s, u"/FTP"_s}, false},
        {{u"/opt/quor/quoredt"_s, u"/Ftp"_s}, false},
        {{u"/opt/quor/quoredt"_s, u"ftp"_s}, false},
        {{u"/opt/quor/quoredt"_s, u"-ftp"_s}, false},
        {{u"/opt/quor/quoredt"_s, u"/ftp "_s}, false},
        {{u"/opt/quor/quoredt"_s, u"/ftpx"_s}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrmQuorEditor::hasFtpSwitch(c.arguments), c.ftp) << c.arguments.join(u' ').toStdString();
}

// The same, with the host's FTP server: a pyftpdlib root whose "outbox" folder holds the remote
// marker, and quorexceldis.ini pointing at it.
class EditorFtpTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first, for the txt folder and the scripted backend. The remote
        // marker is written before the server starts serving its root.
        EditorTest::SetUp();
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(writeFile(remote(u"editorrunning.txt"_s), marker));
        // The password contains a space and goes into the ini unquoted, so the reader must keep
        // the space.
        m_server = std::make_unique<FtpTestServer>(m_root.path(), u"host"_s, u"pa ss"_s);
        ASSERT_TRUE(m_server->isRunning()) << m_server->errorString().toStdString();
        // writeIni needs the server's port, so it can only run after the server exists.
        writeIni(u"host"_s, u"pa ss"_s, u"outbox"_s);
    }

    void writeIni(const QString &user, const QString &password, const QString &dir)
    {
        // ftpip holds "address:port". The port is taken from the running server each time.
        const QString ini = u"[general]\r\nftpip=127.0.0.1:%1\r\nftpuser=%2\r\nftppass=%3\r\nftpremotedir=%4\r\n"_s.arg(
            QString::number(m_server->port()), user, password, dir);
        ASSERT_TRUE(writeFile(m_program.path() + u"/quorexceldis.ini"_s, ini.toUtf8()));
    }
    QString remote(const QString &name) const { return m_root.path() + u"/outbox/"_s + name; }

    QTemporaryDir m_root;
    std::unique_ptr<FtpTestServer> m_server;
};

// Save and exit in FTP mode uploads the edited body with CRLF line ends. It then removes the
// remote marker and the local one, without asking the host to terminate.
TEST_F(EditorFtpTest, SaveAndExitUploadsTheEditedBody)
{
    writeHostFile("To: host\nRe: order 7\nfirst\nsecond\n");
    auto form = open(true);
    texto(*form)->setPlainText(u"edited\ntext"_s);
    click(*form, u"BitBtn1"_s);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(m_ui->messages.isEmpty()) << m_ui->messages.value(0).text.toStdString();
    EXPECT_EQ(m_terminations, 0);
    EXPECT_EQ(readFile(remote(u"body.txt"_s)), QByteArray("edited\r\ntext\r\n"));
    EXPECT_FALSE(QFileInfo::exists(remote(u"editorrunning.txt"_s)));
    EXPECT_FALSE(exists(u"editorrunning.txt"_s));
}

// Cancel still uploads the body, but the body as loaded, lines three and four of the host file,
// not the typed text.
TEST_F(EditorFtpTest, CancelUploadsTheTextAsLoaded)
{
    writeHostFile("To: host\nRe: order 7\nfirst\nsecond\n");
    auto form = open(true);
    texto(*form)->setPlainText(u"typed but cancelled"_s);
    pressEscape(*form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(m_ui->messages.isEmpty()) << m_ui->messages.value(0).text.toStdString();
    EXPECT_EQ(readFile(remote(u"body.txt"_s)), QByteArray("first\r\nsecond\r\n"));
    EXPECT_FALSE(QFileInfo::exists(remote(u"editorrunning.txt"_s)));
}

// Without FTP mode, only the local files change, and the remote marker keeps its bytes.
TEST_F(EditorFtpTest, WithoutTheSwitchNothingIsSent)
{
    writeHostFile("h1\nh2\nlocal only\n");
    auto form = open(false);
    click(*form, u"BitBtn1"_s);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readFile(file(u"body.txt"_s)), QByteArray("local only\r\n"));
    EXPECT_FALSE(exists(u"editorrunning.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(remote(u"body.txt"_s)));
    EXPECT_EQ(readFile(remote(u"editorrunning.txt"_s)), marker);
    EXPECT_TRUE(m_ui->messages.isEmpty());
}

TEST_F(EditorFtpTest, FailuresEndWithTheFtpErrorAndKeepTheBody)
{
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        QByteArray remoteBody; // empty: nothing uploaded
    };
    // Each case first restores a working setup (host file, ini, remote marker, no remote body, no
    // messages, a zero count) and then breaks one thing.
    const Case cases[] = {
        {"no host file", [this] { QFile::remove(file(u"quoreditor.txt"_s)); }, {}},
        {"login refused", [this] { writeIni(u"host"_s, u"wrong"_s, u"outbox"_s); }, {}},
        {"no settings", [this] { QFile::remove(m_program.path() + u"/quorexceldis.ini"_s); }, {}},
        {"no remote folder", [this] { writeIni(u"host"_s, u"pa ss"_s, u"missing"_s); }, {}},
        {"no remote marker", [this] { QFile::remove(remote(u"editorrunning.txt"_s)); }, "kept\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeHostFile("h1\nh2\nkept\n");
        writeIni(u"host"_s, u"pa ss"_s, u"outbox"_s);
        QFile::remove(remote(u"body.txt"_s));
        ASSERT_TRUE(writeFile(remote(u"editorrunning.txt"_s), marker));
        m_ui->messages.clear();
        m_terminations = 0;
        c.prepare();

        auto form = open(true);
        click(*form, u"BitBtn2"_s);
        ASSERT_EQ(m_ui->messages.size(), 1);
        EXPECT_EQ(m_ui->messages[0].text, ftpError);
        // Every failure gives one message box in style 0, one terminate request, a hidden window
        // and no local marker.
        EXPECT_EQ(m_ui->messages[0].style, 0);
        EXPECT_EQ(m_terminations, 1);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(exists(u"editorrunning.txt"_s));
        EXPECT_EQ(readFile(remote(u"body.txt"_s)), c.remoteBody);
        // Checks that a file exists, not just its bytes, so the other cases prove that no empty
        // body.txt was created remotely.
        EXPECT_EQ(QFileInfo::exists(remote(u"body.txt"_s)), !c.remoteBody.isEmpty());
    }
}

// The real program: started in a program folder of its own, it shows the host's text (the
// marker and the body appear) and ends when asked to.
TEST(EditorProgram, StartsAndEnds)
{
    QTemporaryDir program;
    // The binary is copied into a temporary folder, which then serves as its program folder, with
    // txt/ under it.
    const QString binary = program.filePath(u"quoredt"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUOREDT_BINARY), binary));
    ASSERT_TRUE(writeFile(program.filePath(u"txt/quoreditor.txt"_s), "h1\nh2\nfrom the host\n"));

    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(programEnvironment(home.path()));
    process.start(binary, {});
    ASSERT_TRUE(process.waitForStarted(5000));
    // The body is written (and renamed into place) once the window shows the host's text.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(program.filePath(u"txt/body.txt"_s)); }, 20000));
    EXPECT_EQ(readFile(program.filePath(u"txt/editorrunning.txt"_s)), marker);
    EXPECT_EQ(readFile(program.filePath(u"txt/body.txt"_s)), QByteArray("from the host\r\n"));
    EXPECT_EQ(process.state(), QProcess::Running);
    // The program must end on terminate() within five seconds, with no window interaction.
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(5000));
}

} // namespace
