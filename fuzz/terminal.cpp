// The terminal shows whatever the host's programs print: any bytes, in any pieces, at any size of
// the window, must leave a screen and a scroll-back that read and paint, and no title or
// scroll-back may grow past its limit.
//   build-fuzz/fuzz/fuzz_terminal -max_total_time=180 fuzz/corpus-terminal
// The first byte chooses the set-up: bit 0 8-bit text, bits 1-2 the scroll-back limit, bits 3-7
// the size after the second half of the input. Then the bytes go in as two halves.
#include "amplify.h"
#include <quor/terminal/terminalscreen.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    static TerminalScreen::PaintOptions options = [] {
        TerminalScreen::PaintOptions o;
        o.font = QFont(QStringLiteral("monospace"), 9);
        return o;
    }();
    Q_UNUSED(app);
    if (size == 0)
        return 0;
    const uint8_t setup = data[0];
    const QByteArray bytes = amplified(data + 1, size - 1);
    static const int scrollbackLimits[] = {0, 3, 50, 1000};
    const int limit = scrollbackLimits[(setup >> 1) & 3];

    TerminalScreen screen(4, 12);
    screen.setUtf8((setup & 1) == 0);
    screen.setScrollbackLimit(limit);
    QByteArray answers;
    screen.output = [&](const char *out, size_t length) {
        if (answers.size() < (1 << 20))
            answers.append(out, qsizetype(length));
    };
    const qsizetype half = bytes.size() / 2;
    screen.write(bytes.left(half));
    screen.resize(1 + (setup >> 3) % 7, 1 + (setup >> 3) * 3 % 40);
    screen.write(bytes.mid(half));
    screen.paste(QString::fromUtf8(bytes.left(64)));
    screen.key(VTERM_KEY_UP, VTERM_MOD_NONE);

    if (screen.scrollbackLines() > limit)
        std::abort();
    for (int line = -screen.scrollbackLines(); line < screen.rows(); ++line) {
        if (screen.lineText(line).size() > screen.columns() * 2 * VTERM_MAX_CHARS_PER_CELL)
            std::abort();
    }
    screen.text();
    screen.textBetween(QPoint(-screen.scrollbackLines(), 0), QPoint(screen.rows() - 1, screen.columns() - 1));
    screen.textBetween(QPoint(screen.rows() + 3, 5), QPoint(-screen.scrollbackLines() - 2, -1));
    if (screen.title().size() > bytes.size())
        std::abort();

    QImage image(
        screen.columns() * options.cellWidth, screen.rows() * options.cellHeight, QImage::Format_ARGB32_Premultiplied);
    options.scrollOffset = screen.scrollbackLines() / 2;
    options.selectionFrom = QPoint(-1, 2);
    options.selectionTo = QPoint(screen.rows() - 1, 3);
    QPainter painter(&image);
    screen.paint(painter, options);
    return 0;
}
