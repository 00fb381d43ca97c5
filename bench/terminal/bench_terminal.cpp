// Feeds 10 MB of typical terminal output (coloured listings, prompts, progress lines, cursor
// movement, all scrolling) through the console's terminal screen, painting the screen into an
// image every 16 ms as the widget does, and through libvterm alone (parser and screen, nothing
// drawn), and prints both times.
#include <quor/terminal/terminalscreen.h>

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <random>

namespace {

constexpr qsizetype TotalBytes = 10 * 1024 * 1024;
constexpr qsizetype ChunkBytes = 4096; // what one read from the pseudo-terminal brings, at most
constexpr int Rows = 24;
constexpr int Columns = 80;

QByteArray typicalOutput()
{
    std::mt19937 random(11);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const char *const words[] = {"invoice", "freight", "customs", "manifest", "lib", "share", "bin",
        "quordesktop", "report", "job", "x86_64-linux-gnu", "README", "2026"};
    static const char *const colours[] = {"\x1b[0m", "\x1b[01;34m", "\x1b[01;32m", "\x1b[01;36m", "\x1b[31m",
        "\x1b[1;33m", "\x1b[38;5;208m", "\x1b[38;2;120;200;80m", "\x1b[7m"};
    QByteArray out;
    out.reserve(TotalBytes + 1024);
    while (out.size() < TotalBytes) {
        switch (pick(10)) {
        case 0: // a prompt and a command
            out += "\x1b[01;32muser@host\x1b[00m:\x1b[01;34m~/jobs\x1b[00m$ ls --color=always\r\n";
            break;
        case 1: // a progress line redrawn in place
            for (int p = 0; p <= 100; p += 10)
                out += "\r\x1b[K[" + QByteArray(p / 5, '#') + QByteArray(20 - p / 5, ' ') + "] " + QByteArray::number(p)
                    + "%";
            out += "\r\n";
            break;
        case 2: // a status line painted with cursor addressing, as full-screen programs do
            out += "\x1b"
                   "7\x1b[1;1H\x1b[7m top - "
                + QByteArray::number(pick(100000))
                + " tasks \x1b[K\x1b[0m\x1b"
                  "8";
            break;
        default: { // a coloured listing line
            int width = 0;
            while (width < 70) {
                const QByteArray word = words[pick(13)];
                out += colours[pick(9)] + word + "\x1b[0m  ";
                width += int(word.size()) + 2;
            }
            out += "\r\n";
        }
        }
    }
    return out;
}

double libvtermAlone(const QByteArray &bytes, bool scrollback = false)
{
    QElapsedTimer timer;
    timer.start();
    VTerm *vt = vterm_new(Rows, Columns);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    // A scroll-back that keeps nothing: what libvterm itself spends handing over scrolled lines.
    // Set by name: later libvterm versions add callbacks.
    static const VTermScreenCallbacks dropLines = [] {
        VTermScreenCallbacks c {};
        c.sb_pushline = [](int, const VTermScreenCell *, void *) { return 1; };
        return c;
    }();
    if (scrollback)
        vterm_screen_set_callbacks(screen, &dropLines, nullptr);
    vterm_screen_reset(screen, 1);
    for (qsizetype at = 0; at < bytes.size(); at += ChunkBytes)
        vterm_input_write(vt, bytes.constData() + at, size_t(std::min(ChunkBytes, bytes.size() - at)));
    vterm_free(vt);
    return double(timer.nsecsElapsed()) / 1e6;
}

double ourScreen(const QByteArray &bytes, int *frames, double *paintMs)
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(font);
    TerminalScreen::PaintOptions options;
    options.font = font;
    options.cellWidth = metrics.horizontalAdvance(QLatin1Char('M'));
    options.cellHeight = metrics.height();
    options.ascent = metrics.ascent();
    QImage image(Columns * options.cellWidth, Rows * options.cellHeight, QImage::Format_ARGB32_Premultiplied);

    QElapsedTimer timer;
    timer.start();
    TerminalScreen screen(Rows, Columns);
    screen.setScrollbackLimit(1000);
    qint64 nextFrame = 16;
    *frames = 0;
    QElapsedTimer paintTimer;
    qint64 painting = 0;
    auto paint = [&] {
        paintTimer.start();
        QPainter painter(&image);
        screen.paint(painter, options);
        screen.clearDamage();
        painter.end();
        painting += paintTimer.nsecsElapsed();
        ++*frames;
    };
    for (qsizetype at = 0; at < bytes.size(); at += ChunkBytes) {
        screen.write(bytes.constData() + at, size_t(std::min(ChunkBytes, bytes.size() - at)));
        if (timer.elapsed() >= nextFrame && screen.damaged()) {
            paint();
            nextFrame = timer.elapsed() + 16;
        }
    }
    paint(); // the last state is shown too
    *paintMs = double(painting) / 1e6;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QByteArray bytes = typicalOutput();

    // The best of five runs of each, alternating, so both see the same machine.
    double alone = 1e18;
    double ours = 1e18;
    int frames = 0;
    double paintMs = 0;
    double handOver = 1e18;
    for (int run = 0; run < 5; ++run) {
        alone = std::min(alone, libvtermAlone(bytes));
        handOver = std::min(handOver, libvtermAlone(bytes, true));
        int f = 0;
        double p = 0;
        const double t = ourScreen(bytes, &f, &p);
        if (t < ours) {
            ours = t;
            frames = f;
            paintMs = p;
        }
    }
    std::printf("terminal: %.1f MB of terminal output, %dx%d\n", double(bytes.size()) / 1048576.0, Columns, Rows);
    std::printf("terminal: libvterm alone                    %8.1f ms\n", alone);
    std::printf("terminal: libvterm handing over scrolled lines %8.1f ms\n", handOver);
    std::printf(
        "terminal: our screen, painted every 16 ms   %8.1f ms, %.2f times libvterm alone\n", ours, ours / alone);
    std::printf("terminal:   of which painting %d frames    %8.1f ms (%.2f ms a frame)\n", frames, paintMs,
        paintMs / std::max(frames, 1));
    return 0;
}
