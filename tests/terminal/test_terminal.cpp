#include <quor/terminal/ptysession.h>
#include <quor/terminal/terminalscreen.h>
#include <quor/terminal/terminalwidget.h>

#include "testtools.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/wait.h>

namespace {

QByteArray lines(int from, int to)
{
    QByteArray bytes;
    for (int i = from; i <= to; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    return bytes;
}

// True when `pid` no longer exists, not even as a zombie.
bool reaped(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

TerminalScreen::PaintOptions paintOptions()
{
    TerminalScreen::PaintOptions options;
    options.cellWidth = 10;
    options.cellHeight = 20;
    options.ascent = 15;
    return options;
}

// The colour in the top left corner of a cell, where no glyph reaches.
QColor cellColor(const QImage &image, int column, int row)
{
    return image.pixelColor(column * 10 + 1, row * 20 + 1);
}

} // namespace

TEST(TerminalScreen, KeepsScrolledLinesUpToItsLimitAndGivesThemBackWhenTaller)
{
    TerminalScreen screen(5, 20);
    screen.setScrollbackLimit(10);
    screen.write(lines(0, 99));
    // The screen holds lines 96 to 99 and the empty line under them.
    EXPECT_EQ(screen.lineText(0), QStringLiteral("line 96"));
    EXPECT_EQ(screen.lineText(4), QString());
    ASSERT_EQ(screen.scrollbackLines(), 10);
    EXPECT_EQ(screen.lineText(-1), QStringLiteral("line 95"));
    EXPECT_EQ(screen.lineText(-10), QStringLiteral("line 86"));
    EXPECT_EQ(screen.textBetween(QPoint(5, -2), QPoint(3, -1)), QStringLiteral("94\nline"));

    screen.resize(8, 20);
    EXPECT_EQ(screen.scrollbackLines(), 7);
    EXPECT_EQ(screen.lineText(0), QStringLiteral("line 93"));
    EXPECT_EQ(screen.lineText(-1), QStringLiteral("line 92"));

    screen.setScrollbackLimit(3);
    EXPECT_EQ(screen.scrollbackLines(), 3);
    EXPECT_EQ(screen.lineText(-3), QStringLiteral("line 90"));
    screen.write(lines(100, 100));
    EXPECT_EQ(screen.lineText(-1), QStringLiteral("line 93"));
    EXPECT_EQ(screen.lineText(-3), QStringLiteral("line 91"));
}

// The host sets the window title with OSC 0 or 2, and each new title replaces the last one whole.
// From libvterm 0.2 on its bytes may also arrive over several writes, even splitting a UTF-8
// sequence (libvterm 0.1 drops a string that spans writes).
TEST(TerminalScreen, TakesTheTitleWhateverWritesItArrivesIn)
{
    TerminalScreen screen(5, 20);
    QStringList titles;
    screen.titleChanged = [&](const QString &title) { titles.append(title); };
    QStringList expected;

    screen.write("\x1b]2;Host session\x07");
    EXPECT_EQ(screen.title(), QStringLiteral("Host session"));
    expected.append(QStringLiteral("Host session"));

#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
    const QByteArray parts[] = {"\x1b]0;Stra", "\xc3",
        "\x9f"
        "e 1",
        "2\x1b\\"};
    for (const QByteArray &part : parts)
        screen.write(part);
    EXPECT_EQ(screen.title(), QStringLiteral("Stra\u00dfe 12"));
    expected.append(QStringLiteral("Stra\u00dfe 12"));
#endif

    screen.write("\x1b]0;Stra\xc3\x9f"
                 "e\x1b\\");
    EXPECT_EQ(screen.title(), QStringLiteral("Stra\u00dfe"));
    expected.append(QStringLiteral("Stra\u00dfe"));

    screen.write("\x1b]2;X\x07"
                 "after");
    EXPECT_EQ(screen.title(), QStringLiteral("X"));
    expected.append(QStringLiteral("X"));
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(screen.lineText(0), QStringLiteral("after"));
}

// Sixteen megabytes of one sequence in a single write (a title that never ends until then) parse
// as they would in pieces: the screen goes on with what follows.
TEST(TerminalScreen, TakesOneLongSequenceInASingleWrite)
{
    TerminalScreen screen(5, 20);
    screen.write("\x1b]0;" + QByteArray(16 << 20, 'a') + "\x07next");
    EXPECT_EQ(screen.lineText(0), QStringLiteral("next"));
    EXPECT_LE(screen.title().size(), 4096);
    EXPECT_TRUE(screen.title().isEmpty() || screen.title().startsWith(u'a'));
}

// A window made as narrow as it goes keeps two columns, so a double-width character arriving in
// pieces around the resize still has its two cells.
TEST(TerminalScreen, KeepsRoomForAWideCharacterAtAnyWidth)
{
    TerminalScreen screen(4, 12);
    screen.write(QByteArray("\xe4"));
    screen.resize(1, 1);
    EXPECT_EQ(screen.columns(), 2);
    screen.write(QByteArray("\xa6\xa7"));
    EXPECT_EQ(screen.lineText(0), QString::fromUtf8("\xe4\xa6\xa7"));
    TerminalScreen narrow(1, 0);
    EXPECT_EQ(narrow.columns(), 2);
}

#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
// A title that goes on for megabytes, in many writes, keeps its first 4096 bytes (a character cut
// there is left out); the screen and the next title work as before.
TEST(TerminalScreen, KeepsALongTitleToItsLimit)
{
    TerminalScreen screen(5, 20);
    screen.write("\x1b]0;\xc3\x9f");
    const QByteArray chunk(64 * 1024, 'a');
    for (int i = 0; i < 64; ++i)
        screen.write(chunk);
    screen.write("\x07next line");
    EXPECT_EQ(screen.title(), QStringLiteral("\u00df") + QString(4094, u'a'));
    screen.write("\x1b]0;");
    screen.write(QByteArray(4095, 'b') + "\xc3\x9f\x07");
    EXPECT_EQ(screen.title(), QString(4095, u'b')); // the last character did not fit whole
    screen.write("\x1b]2;Host\x07");
    EXPECT_EQ(screen.title(), QStringLiteral("Host"));
    EXPECT_EQ(screen.lineText(0), QStringLiteral("next line"));
}
#endif

TEST(TerminalScreen, PaintsColoursReverseAndTheCursor)
{
    TerminalScreen screen(3, 10);
    screen.setColors(QColor(200, 200, 200), QColor(0, 0, 0), QColor(0, 255, 0));
    // Blue background, then reverse video of the default colours, then the cursor after them.
    screen.write("\x1b[44mAB\x1b[0m\x1b[7mC\x1b[0m\r\n\x1b[1;4;31mbold\x1b[0m ");
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    screen.paint(painter, paintOptions());
    painter.end();

    const QColor blue = TerminalScreen::readablePalette().at(4);
    EXPECT_EQ(cellColor(image, 0, 0), blue);
    EXPECT_EQ(cellColor(image, 1, 0), blue);
    EXPECT_EQ(cellColor(image, 2, 0), QColor(200, 200, 200)); // reversed
    EXPECT_EQ(cellColor(image, 3, 0), QColor(0, 0, 0));
    EXPECT_EQ(screen.cursor(), QPoint(5, 1));
    EXPECT_EQ(cellColor(image, 5, 1), QColor(0, 255, 0));
    // The red bold text is painted in red somewhere in its cells.
    bool red = false;
    for (int x = 0; x < 40 && !red; ++x)
        for (int y = 20; y < 40 && !red; ++y)
            red = image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 80;
    EXPECT_TRUE(red);
    // The underline: one pixel row in red right across the four cells of "bold".
    bool underline = false;
    for (int y = 20; y < 40 && !underline; ++y) {
        underline = true;
        for (int x = 0; x < 40 && underline; ++x)
            underline = image.pixelColor(x, y) == TerminalScreen::readablePalette().at(1);
    }
    EXPECT_TRUE(underline);
    EXPECT_EQ(screen.lineText(1), QStringLiteral("bold"));
    // Nothing of the magenta fill is left: every cell was painted.
    for (int y = 0; y < 60; y += 5)
        for (int x = 0; x < 100; x += 5)
            ASSERT_NE(image.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every colour of the built-in palette reads on the console's black background (black itself on
// white), bold blue as `ls --color` writes directories included.
TEST(TerminalScreen, BuiltInPaletteReadsOnTheDarkBackground)
{
    const QList<QColor> palette = TerminalScreen::readablePalette();
    ASSERT_EQ(palette.size(), 16);
    for (int i = 1; i < 16; ++i)
        EXPECT_GE(contrast(palette.at(i), Qt::black), 4.5) << i << " " << palette.at(i).name().toStdString();
    EXPECT_GE(contrast(palette.at(0), palette.at(7)), 4.5);

    TerminalScreen screen(2, 10);
    screen.setColors(QColor(229, 229, 229), Qt::black, Qt::green);
    screen.write("\x1b[1;34mdocs\x1b[0m");
    QImage image(100, 40, QImage::Format_RGB32);
    QPainter painter(&image);
    screen.paint(painter, paintOptions());
    painter.end();
    // The brightest pixel of the word is the palette's blue, not libvterm's dark one.
    QColor brightest = Qt::black;
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 20; ++y)
            if (image.pixelColor(x, y).lightness() > brightest.lightness())
                brightest = image.pixelColor(x, y);
    EXPECT_GE(contrast(brightest, Qt::black), 4.5) << brightest.name().toStdString();
}

TEST(TerminalScreen, PaintsTheSelectionReversedAndTheScrollBackAboveTheScreen)
{
    TerminalScreen screen(2, 10);
    screen.setColors(QColor(200, 200, 200), QColor(0, 0, 0), QColor(0, 255, 0));
    screen.write("\x1b[42mold\x1b[0m\r\nb\r\nc");
    ASSERT_EQ(screen.lineText(-1), QStringLiteral("old"));
    TerminalScreen::PaintOptions options = paintOptions();
    options.scrollOffset = 1;
    options.selectionFrom = QPoint(0, 0);
    options.selectionTo = QPoint(1, 0);
    QImage image(100, 40, QImage::Format_RGB32);
    QPainter painter(&image);
    screen.paint(painter, options);
    painter.end();
    EXPECT_EQ(cellColor(image, 0, 0), TerminalScreen::readablePalette().at(2)); // "old" on green, from the scroll-back
    EXPECT_EQ(cellColor(image, 0, 1), QColor(200, 200, 200)); // "b", selected
    EXPECT_EQ(cellColor(image, 1, 1), QColor(200, 200, 200));
    EXPECT_EQ(cellColor(image, 2, 1), QColor(0, 0, 0));
}

TEST(TerminalScreen, EncodesKeysAndPastesForTheHost)
{
    struct Case
    {
        const char *name;
        std::function<void(TerminalScreen &)> act;
        QByteArray expected;
    };
    const QList<Case> cases = {
        {"up", [](TerminalScreen &s) { s.key(VTERM_KEY_UP, VTERM_MOD_NONE); }, "\x1b[A"},
        {"application cursor keys",
            [](TerminalScreen &s) {
                s.write("\x1b[?1h");
                s.key(VTERM_KEY_LEFT, VTERM_MOD_NONE);
            },
            "\x1bOD"},
        {"F1", [](TerminalScreen &s) { s.key(VTermKey(VTERM_KEY_FUNCTION(1)), VTERM_MOD_NONE); }, "\x1bOP"},
        {"F5", [](TerminalScreen &s) { s.key(VTermKey(VTERM_KEY_FUNCTION(5)), VTERM_MOD_NONE); }, "\x1b[15~"},
        {"delete", [](TerminalScreen &s) { s.key(VTERM_KEY_DEL, VTERM_MOD_NONE); }, "\x1b[3~"},
        {"backspace", [](TerminalScreen &s) { s.key(VTERM_KEY_BACKSPACE, VTERM_MOD_NONE); }, "\x7f"},
        {"ctrl+c", [](TerminalScreen &s) { s.character('c', VTERM_MOD_CTRL); }, "\x03"},
        {"alt+x", [](TerminalScreen &s) { s.character('x', VTERM_MOD_ALT); }, "\x1bx"},
        {"e acute in UTF-8", [](TerminalScreen &s) { s.character(0xe9, VTERM_MOD_NONE); }, "\xc3\xa9"},
        {"e acute in Latin-1",
            [](TerminalScreen &s) {
                s.setUtf8(false);
                s.character(0xe9, VTERM_MOD_NONE);
            },
            "\xe9"},
        {"paste", [](TerminalScreen &s) { s.paste(QStringLiteral("a\nb\r\nc")); }, "a\rb\rc"},
        {"bracketed paste",
            [](TerminalScreen &s) {
                s.write("\x1b[?2004h");
                s.paste(QStringLiteral("ls"));
            },
            "\x1b[200~ls\x1b[201~"},
        {"mouse click reported",
            [](TerminalScreen &s) {
                s.write("\x1b[?1000h\x1b[?1006h");
                s.mouseMove(2, 4, VTERM_MOD_NONE);
                s.mouseButton(1, true, VTERM_MOD_NONE);
            },
            "\x1b[<0;5;3M"},
    };
    for (const Case &c : cases) {
        TerminalScreen screen(5, 20);
        QByteArray sent;
        screen.output = [&](const char *bytes, size_t length) { sent.append(bytes, qsizetype(length)); };
        c.act(screen);
        EXPECT_EQ(sent, c.expected) << c.name;
    }
}

TEST(PtySession, RunsAProgramOfTheGivenSizeAndReapsIt)
{
    PtySession session;
    QString error;
    ASSERT_TRUE(session.start({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("stty size; echo $TERM")}, 30,
        100, QStringLiteral("vt220"), &error))
        << error.toStdString();
    const pid_t pid = session.processId();
    QByteArray output;
    QObject::connect(&session, &PtySession::received, &session, [&](const QByteArray &b) { output += b; });
    QSignalSpy finished(&session, &PtySession::finished);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(output, "30 100\r\nvt220\r\n");
    EXPECT_EQ(finished.first().at(0).toInt(), 0);
    EXPECT_EQ(finished.first().at(1).toString(), QStringLiteral("exit code 0"));
    EXPECT_FALSE(session.running());
    EXPECT_TRUE(reaped(pid));
}

TEST(PtySession, ReportsAProgramThatCannotStart)
{
    PtySession session;
    QString error;
    EXPECT_FALSE(session.start({QStringLiteral("/nonexistent/quor-host")}, 24, 80, QStringLiteral("xterm"), &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
    EXPECT_FALSE(session.running());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // no child left to reap
    EXPECT_FALSE(session.start({}, 24, 80, QStringLiteral("xterm"), &error));
    // A caller that wants no reason passes none.
    EXPECT_FALSE(session.start({QStringLiteral("/nonexistent/quor-host")}, 24, 80, QStringLiteral("xterm"), nullptr));
    EXPECT_FALSE(session.start({}, 24, 80, QStringLiteral("xterm"), nullptr));
}

TEST(PtySession, HangsUpAndReapsARunningProgramWhenDestroyed)
{
    struct Case
    {
        const char *name;
        QStringList command;
    };
    // A program that ends on the hang-up, and one that ignores it and must be killed. Each says
    // "ready" once it is set up (the trap in place), and the session is destroyed only then.
    const QList<Case> cases = {
        {"sleep", {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo ready; exec sleep 100")}},
        {"ignores SIGHUP",
            {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("trap '' HUP; echo ready; exec sleep 100")}},
    };
    for (const Case &c : cases) {
        pid_t pid = 0;
        {
            PtySession session;
            QByteArray output;
            QObject::connect(
                &session, &PtySession::received, &session, [&output](const QByteArray &bytes) { output += bytes; });
            QString error;
            ASSERT_TRUE(session.start(c.command, 24, 80, QStringLiteral("xterm"), &error)) << c.name;
            pid = session.processId();
            ASSERT_TRUE(waitUntil([&] { return output.contains("ready"); }, 30000)) << c.name;
        }
        EXPECT_TRUE(reaped(pid)) << c.name;
    }
}

TEST(TerminalWidget, RunsAShellThatSeesKeysAndSizeAndShowsItsEnd)
{
    TerminalWidget terminal;
    terminal.resize(terminal.sizeForTerminal(80, 24));
    terminal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&terminal));
    EXPECT_EQ(terminal.columns(), 80);
    EXPECT_EQ(terminal.rows(), 24);
    ASSERT_TRUE(terminal.start({QStringLiteral("sh")}, QStringLiteral("xterm")));
    const pid_t pid = pid_t(terminal.processId());

    auto type = [&](const QString &line) {
        QTest::keyClicks(&terminal, line);
        QTest::keyClick(&terminal, Qt::Key_Return);
    };
    // True once a line of the screen ends with `text` (the typed lines end otherwise; a prompt may
    // stand before the output).
    auto shows = [&](const QString &text) {
        return waitUntil([&] {
            const QStringList lines = terminal.screen().text().split(QLatin1Char('\n'));
            return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(text); });
        });
    };
    type(QStringLiteral("echo $((6*7))x"));
    EXPECT_TRUE(shows(QStringLiteral("42x"))) << terminal.screen().text().toStdString();

    // Control keys: Ctrl+C interrupts a program that waits.
    type(QStringLiteral("sleep 60; echo $((2*3))slept"));
    QTest::qWait(300);
    QTest::keyClick(&terminal, Qt::Key_C, Qt::ControlModifier);
    type(QStringLiteral("echo after$((1+1))"));
    EXPECT_TRUE(shows(QStringLiteral("after2"))) << terminal.screen().text().toStdString();
    EXPECT_FALSE(terminal.screen().text().contains(QStringLiteral("6slept")));

    terminal.resize(terminal.sizeForTerminal(100, 30));
    EXPECT_EQ(terminal.columns(), 100);
    EXPECT_EQ(terminal.rows(), 30);
    type(QStringLiteral("stty size"));
    EXPECT_TRUE(shows(QStringLiteral("30 100"))) << terminal.screen().text().toStdString();

    // The mouse selects text, which is copied.
    const QString first = terminal.screen().lineText(0);
    ASSERT_GE(first.size(), 4);
    const int cellWidth = terminal.viewport()->width() / terminal.columns();
    const int cellHeight = terminal.viewport()->height() / terminal.rows();
    QTest::mousePress(terminal.viewport(), Qt::LeftButton, {}, QPoint(2, cellHeight / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(3 * cellWidth + 2, cellHeight / 2), QPointF(), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(terminal.viewport(), &move);
    QTest::mouseRelease(terminal.viewport(), Qt::LeftButton, {}, QPoint(3 * cellWidth + 2, cellHeight / 2));
    EXPECT_EQ(terminal.selectedText(), first.left(4));

    QSignalSpy ended(&terminal, &TerminalWidget::sessionEnded);
    type(QStringLiteral("exit 3"));
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.first().first().toString(), QStringLiteral("Session ended (exit code 3)."));
    EXPECT_TRUE(shows(QStringLiteral("[Session ended (exit code 3).]")));
    EXPECT_FALSE(terminal.running());
    EXPECT_TRUE(reaped(pid));
}

TEST(TerminalWidget, ShowsACommandThatCannotStartAndStaysUsable)
{
    TerminalWidget terminal;
    terminal.resize(terminal.sizeForTerminal(80, 24));
    terminal.show();
    QString error;
    EXPECT_FALSE(terminal.start(
        {QStringLiteral("no-such-host-client"), QStringLiteral("host")}, QStringLiteral("xterm"), &error));
    const QString expected
        = QStringLiteral("The session command could not be started: no-such-host-client: No such file or directory");
    EXPECT_EQ(error, expected);
    // The notice is wider than the screen: the terminal wraps it.
    const auto unwrapped = [](QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
    EXPECT_TRUE(unwrapped(terminal.screen().text()).contains(unwrapped(QLatin1Char('[') + expected + QLatin1Char(']'))))
        << terminal.screen().text().toStdString();
    EXPECT_FALSE(terminal.running());

    ASSERT_TRUE(terminal.start(
        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo again")}, QStringLiteral("xterm")));
    EXPECT_TRUE(waitUntil([&] { return terminal.screen().text().contains(QStringLiteral("\nagain")); }));
}

TEST(TerminalWidget, ScrollsBackAndStaysOnItsLinesWhileOutputGoesOn)
{
    TerminalWidget terminal;
    terminal.resize(terminal.sizeForTerminal(40, 10));
    terminal.show();
    ASSERT_EQ(terminal.rows(), 10);
    ASSERT_TRUE(terminal.start(
        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("seq 1 100; read go; seq 101 120; sleep 10")},
        QStringLiteral("xterm")));
    // The scroll bar follows the screen at the next frame.
    auto scrollBarFollows
        = [&] { return terminal.verticalScrollBar()->maximum() == terminal.screen().scrollbackLines(); };
    ASSERT_TRUE(waitUntil([&] { return terminal.screen().lineText(8) == QLatin1String("100") && scrollBarFollows(); }));

    QTest::keyClick(&terminal, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(terminal.scrollOffset(), 9);
    const QString top = terminal.screen().lineText(-terminal.scrollOffset());
    EXPECT_EQ(top, QStringLiteral("83"));

    // Typing returns the view to the screen; the Return lets the output go on.
    QTest::keyClick(&terminal, Qt::Key_Return);
    EXPECT_EQ(terminal.scrollOffset(), 0);
    QTest::keyClick(&terminal, Qt::Key_PageUp, Qt::ShiftModifier);
    const QString before = terminal.screen().lineText(-terminal.scrollOffset());
    ASSERT_TRUE(
        waitUntil([&] { return terminal.screen().text().contains(QStringLiteral("120")) && scrollBarFollows(); }));
    EXPECT_GT(terminal.scrollOffset(), 9);
    EXPECT_EQ(terminal.screen().lineText(-terminal.scrollOffset()), before);

    QTest::keyClick(&terminal, Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(&terminal, Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(&terminal, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(terminal.scrollOffset(), 0);
}

TEST(PtySession, StartsTheProgramWithNoSignalIgnoredOrBlocked)
{
    // This process ignores Ctrl+C and blocks SIGTERM while it starts the session.
    const auto oldInt = signal(SIGINT, SIG_IGN);
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old);
    PtySession session;
    QString error;
    const bool started = session.start({QStringLiteral("grep"), QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk)"),
                                           QStringLiteral("/proc/self/status")},
        24, 80, QStringLiteral("xterm"), &error);
    signal(SIGINT, oldInt);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(started) << error.toStdString();

    QByteArray output;
    QObject::connect(&session, &PtySession::received, &session, [&](const QByteArray &b) { output += b; });
    QSignalSpy finished(&session, &PtySession::finished);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    // Signals 1 to 31 (the C library keeps the two after them for itself: a runner may leave them
    // ignored, and they cannot be reset).
    const QStringList lines = QString::fromLatin1(output).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << output.toStdString();
    for (const QString &line : lines) {
        bool ok = false;
        const quint64 mask = line.section(QLatin1Char('\t'), 1).toULongLong(&ok, 16);
        EXPECT_TRUE(ok) << line.toStdString();
        EXPECT_EQ(mask & 0x7fffffffu, 0u) << line.toStdString();
    }
}
