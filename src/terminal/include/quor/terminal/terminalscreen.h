#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRawFont>
#include <QString>

#include <functional>
#include <vector>

#include <vterm.h>

class QPainter;

// The screen of a terminal: libvterm's parser and screen, the lines that scrolled off the top
// (the scroll-back) and the painting of both. Bytes from the host go in through write(); keys,
// pastes and mouse reports for the host come out through `output`. Needs no widget, so it can be
// painted into an image as well as onto the screen.
class TerminalScreen
{
public:
    // A double-width character takes two cells; libvterm 0.1 writes past a one-column line for it.
    static constexpr int MinimumColumns = 2;

    TerminalScreen(int rows, int columns);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // Parses bytes from the host and updates the screen.
    void write(const char *bytes, size_t length);
    void write(const QByteArray &bytes) { write(bytes.constData(), size_t(bytes.size())); }
    void resize(int rows, int columns);
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // UTF-8 (the default) or 8-bit text (ISO 8859-1) on both directions.
    void setUtf8(bool on);
    bool utf8() const { return m_utf8; }
    // How many lines the scroll-back keeps; 0 keeps none.
    void setScrollbackLimit(int lines);
    int scrollbackLines() const { return int(m_scrollback.size()); }
    // How many lines have scrolled off the top since the screen was made (a view that shows the
    // scroll-back uses it to stay on the same lines).
    quint64 linesScrolledOff() const { return m_scrolledOff; }

    // The built-in sixteen colours, made for a dark background: each of colours 1 to 15 has a
    // contrast of at least 4.5:1 against black (the blue of directory listings included), and
    // black (0) as much against white (7), the background it is usually drawn on.
    static QList<QColor> readablePalette();

    // Colours of text and background where the host chose none, of the cursor, and the sixteen
    // colours of the basic palette (an empty list: readablePalette()).
    void setColors(
        const QColor &foreground, const QColor &background, const QColor &cursor, const QList<QColor> &palette = {});

    // Lines are numbered from the top of the screen; the scroll-back has the negative numbers,
    // -1 being the line that scrolled off last. Trailing blanks are left out.
    QString lineText(int line) const;
    // The screen's rows, one a line.
    QString text() const;
    // The text between two cells (row, column; rows as in lineText), both included.
    QString textBetween(QPoint from, QPoint to) const;

    QPoint cursor() const { return m_cursor; }
    bool cursorVisible() const { return m_cursorVisible; }
    // True when the host asked for mouse reports.
    bool mouseReporting() const { return m_mouseMode != 0; }
    QString title() const { return m_title; }

    // Input for the host, encoded as the terminal sends it.
    void key(VTermKey key, VTermModifier modifiers);
    void character(uint32_t c, VTermModifier modifiers);
    void paste(const QString &text);
    void mouseMove(int row, int column, VTermModifier modifiers);
    void mouseButton(int button, bool pressed, VTermModifier modifiers);

    // True once the screen changed since the last clearDamage().
    bool damaged() const { return m_damaged; }
    void clearDamage() { m_damaged = false; }

    struct PaintOptions
    {
        QFont font;
        int cellWidth = 8;
        int cellHeight = 16;
        int ascent = 12;
        // How many lines of scroll-back the view shows above the screen (0: the screen itself).
        int scrollOffset = 0;
        // The selected cells, in lineText numbering, first to last; none when `from` comes after `to`.
        QPoint selectionFrom {0, 0};
        QPoint selectionTo {-1, -1};
        bool cursorShown = true;
    };
    // Paints the view (rows() lines, from the scroll offset on) at the painter's origin.
    void paint(QPainter &painter, const PaintOptions &options) const;

    // Bytes for the host.
    std::function<void(const char *bytes, size_t length)> output;
    std::function<void()> bell;
    std::function<void(const QString &title)> titleChanged;

private:
    static int onMoveCursor(VTermPos pos, VTermPos oldPos, int visible, void *user);
    static int onSetTermProp(VTermProp prop, VTermValue *value, void *user);
    static int onBell(void *user);
    static int onPushLine(int columns, const VTermScreenCell *cells, void *user);
    static int onPopLine(int columns, VTermScreenCell *cells, void *user);
    static void onOutput(const char *bytes, size_t length, void *user);

    bool cellAt(int line, int column, VTermScreenCell *cell) const;
    // Paints a run of cells by glyph index on the cell grid; false when a character has no glyph in
    // the font (the caller then lets Qt find a font for it).
    bool drawRun(QPainter &painter, QPoint origin, const QString &run, int style, const PaintOptions &options) const;
    QColor colorOf(VTermColor color, bool foreground) const;

    VTerm *m_vterm = nullptr;
    VTermScreen *m_screen = nullptr;
    VTermState *m_state = nullptr;
    int m_rows = 0;
    int m_columns = 0;
    bool m_utf8 = true;
    bool m_damaged = true;
    QPoint m_cursor;
    bool m_cursorVisible = true;
    int m_mouseMode = 0;
    QString m_title;
    QByteArray m_titleBytes; // the title's fragments so far, while libvterm hands it over in parts
    QColor m_foreground {229, 229, 229};
    QColor m_background {0, 0, 0};
    QColor m_cursorColor {0, 200, 0};

    // The font's four faces (regular, bold, italic, both) and their glyphs of the Latin-1 characters,
    // so that painting needs no text shaping.
    struct Glyphs
    {
        QFont font;
        QRawFont faces[4];
        std::vector<quint32> latin1[4];
    };
    mutable Glyphs m_glyphs;

    // A ring of scrolled-off lines; m_first is the oldest.
    std::vector<std::vector<VTermScreenCell>> m_scrollback;
    size_t m_first = 0;
    quint64 m_scrolledOff = 0;
    size_t m_scrollbackLimit = 1000;
    const std::vector<VTermScreenCell> &scrollbackLine(int fromNewest) const;
};
