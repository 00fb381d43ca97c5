#include <quor/terminal/terminalscreen.h>

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t WideCharTail = 0xFFFFFFFF; // the cell after a double-width character
// The longest title kept, in bytes: a host that never ends its title must not fill the memory.
constexpr qsizetype TitleLimit = 4096;

// Alpha is dropped; QColor's components are 0 to 255, so the casts lose nothing.
VTermColor rgbOf(const QColor &color)
{
    VTermColor c;
    vterm_color_rgb(&c, uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
    return c;
}

// A cell with no characters, width 1 and default colours: it stands in for the columns a
// scroll-back line lacks, so those read as spaces and paint in the default background.
VTermScreenCell blankCell()
{
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    cell.width = 1;
    cell.fg.type = VTERM_COLOR_INDEXED | VTERM_COLOR_DEFAULT_FG;
    cell.bg.type = VTERM_COLOR_INDEXED | VTERM_COLOR_DEFAULT_BG;
    return cell;
}

// An empty cell becomes one space so columns stay aligned; otherwise every character of the cell
// (base and combining) is appended, those above U+FFFF as surrogate pairs, so U+1F600 adds two
// QChars.
void appendCell(QString &text, const VTermScreenCell &cell)
{
    if (cell.chars[0] == 0) {
        text += QLatin1Char(' ');
        return;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        const char32_t c = cell.chars[i];
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
    }
}

// Only trailing spaces go: "ab  " becomes "ab", and an all-blank line becomes empty.
void chopBlanks(QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
}

} // namespace

// Sizes are clamped as in resize(): asking for 0 rows and 1 column gives a 1 by 2 screen.
TerminalScreen::TerminalScreen(int rows, int columns)
    : m_rows(std::max(rows, 1))
    , m_columns(std::max(columns, MinimumColumns))
{
    m_vterm = vterm_new(m_rows, m_columns);
    // Matches m_utf8's starting value of true.
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &TerminalScreen::onOutput, this);
    m_screen = vterm_obtain_screen(m_vterm);
    m_state = vterm_obtain_state(m_vterm);

    // Set by name: later libvterm versions add callbacks (sb_clear in 0.3), left null here.
    // Damage is tracked by write() and resize() as a whole: the view is repainted at most once a
    // frame anyway, so libvterm need not work out which cells changed.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c {};
        c.movecursor = &TerminalScreen::onMoveCursor;
        c.settermprop = &TerminalScreen::onSetTermProp;
        c.bell = &TerminalScreen::onBell;
        c.sb_pushline = &TerminalScreen::onPushLine;
        c.sb_popline = &TerminalScreen::onPopLine;
        return c;
    }();
    // `this` is the user pointer through which the static callbacks reach the members; the object
    // owns m_vterm and frees it in its destructor, so the pointer stays valid for as long as
    // libvterm can call back.
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
    // Gives the state the member colours and, since no palette is passed, readablePalette().
    setColors(m_foreground, m_background, m_cursorColor);
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(m_vterm);
}

void TerminalScreen::write(const char *bytes, size_t length)
{
    // An empty write leaves the damage flag as it was.
    if (length == 0)
        return;
    // libvterm 0.1 keeps a string sequence (a title, say) of one call on the stack: megabytes in a
    // single call overflow it. The session reads the host's output in pieces of at most 64 KB, so
    // pieces of that size change nothing for it.
    constexpr size_t Piece = 65536;
    // 150000 bytes, for instance, go in as pieces of 65536, 65536 and 18928.
    for (size_t at = 0; at < length; at += Piece)
        vterm_input_write(m_vterm, bytes + at, std::min(Piece, length - at));
    m_damaged = true;
}

void TerminalScreen::resize(int rows, int columns)
{
    // Same clamps as the constructor; an unchanged size returns before touching libvterm or the
    // damage flag, so repeated resizes from the widget cost nothing.
    rows = std::max(rows, 1);
    columns = std::max(columns, MinimumColumns);
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    // Changing the row count may make libvterm call onPushLine or onPopLine, moving lines between
    // the screen and the scroll-back.
    vterm_set_size(m_vterm, rows, columns);
    m_damaged = true;
}

void TerminalScreen::setUtf8(bool on)
{
    m_utf8 = on;
    // Only the decoding of host bytes and libvterm's own key encoding follow this; character() and
    // paste() read m_utf8 themselves.
    vterm_set_utf8(m_vterm, on ? 1 : 0);
}

void TerminalScreen::setScrollbackLimit(int lines)
{
    // Unroll the ring so the oldest line comes first, then drop what no longer fits.
    std::rotate(m_scrollback.begin(), m_scrollback.begin() + qsizetype(m_first), m_scrollback.end());
    // A ring [D, E, C] whose oldest line is at index 2 becomes [C, D, E]; a limit of 2 then erases
    // C, leaving [D, E].
    m_first = 0;
    // A negative limit counts as 0, which empties the ring and makes onPushLine keep nothing.
    m_scrollbackLimit = size_t(std::max(lines, 0));
    if (m_scrollback.size() > m_scrollbackLimit)
        m_scrollback.erase(m_scrollback.begin(), m_scrollback.end() - qsizetype(m_scrollbackLimit));
    m_damaged = true;
}

QList<QColor> TerminalScreen::readablePalette()
{
    static const char *const colors[16] = {"#000000", "#f0524f", "#4ec94e", "#d7c34a", "#6c8cff", "#d670d6", "#45c8d0",
        "#d0d0d0", "#8a8a8a", "#ff7b72", "#7ee787", "#f2e35c", "#8fb0ff", "#f09cf0", "#7ee0e8", "#ffffff"};
    QList<QColor> palette;
    for (const char *name : colors)
        palette.append(QColor::fromString(QLatin1StringView(name)));
    return palette;
}

void TerminalScreen::setColors(
    const QColor &foreground, const QColor &background, const QColor &cursor, const QList<QColor> &chosen)
{
    // Only the first 16 colours of a longer list are used; a shorter list leaves the higher
    // palette entries as they were.
    const QList<QColor> palette = chosen.isEmpty() ? readablePalette() : chosen;
    m_foreground = foreground;
    m_background = background;
    m_cursorColor = cursor;
    const VTermColor fg = rgbOf(foreground);
    const VTermColor bg = rgbOf(background);
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int i = 0; i < std::min<qsizetype>(palette.size(), 16); ++i) {
        const VTermColor c = rgbOf(palette.at(i));
        vterm_state_set_palette_color(m_state, i, &c);
    }
    m_damaged = true;
}

// Precondition: the ring is not empty and fromNewest runs from 1 (newest) to its size. With three
// lines and m_first 1, fromNewest 1 gives index (1 + 3 - 1) % 3 = 0, the slot just before the
// oldest.
const std::vector<VTermScreenCell> &TerminalScreen::scrollbackLine(int fromNewest) const
{
    const size_t n = m_scrollback.size();
    return m_scrollback[(m_first + n - size_t(fromNewest)) % n];
}

// False outside the screen's rows and columns or beyond the oldest scroll-back line; a scroll-back
// line stored when the screen was narrower reads blank cells past its width.
bool TerminalScreen::cellAt(int line, int column, VTermScreenCell *cell) const
{
    if (line >= 0) {
        if (line >= m_rows || column >= m_columns)
            return false;
        return vterm_screen_get_cell(m_screen, VTermPos {line, column}, cell) != 0;
    }
    if (-line > int(m_scrollback.size()))
        return false;
    const std::vector<VTermScreenCell> &cells = scrollbackLine(-line);
    *cell = size_t(column) < cells.size() ? cells[size_t(column)] : blankCell();
    return true;
}

QString TerminalScreen::lineText(int line) const
{
    // The whole width of the line; textBetween drops its trailing blanks.
    return textBetween(QPoint(0, line), QPoint(m_columns - 1, line));
}

QString TerminalScreen::text() const
{
    QStringList lines;
    for (int row = 0; row < m_rows; ++row)
        lines.append(lineText(row));
    return lines.join(QLatin1Char('\n'));
}

QString TerminalScreen::textBetween(QPoint from, QPoint to) const
{
    if (to.y() < from.y() || (to.y() == from.y() && to.x() < from.x()))
        std::swap(from, to);
    QStringList lines;
    VTermScreenCell cell;
    for (int line = from.y(); line <= to.y(); ++line) {
        QString text;
        const int first = line == from.y() ? from.x() : 0;
        const int last = line == to.y() ? to.x() : m_columns - 1;
        // A negative start column is clamped to 0, and the loop stops at the first cell cellAt
        // refuses, so lines past the screen or the scroll-back come out empty.
        for (int column = std::max(first, 0); column <= last && cellAt(line, column, &cell); ++column) {
            // The tail cell of a double-width character is skipped so the character appears once.
            if (cell.chars[0] != WideCharTail)
                appendCell(text, cell);
        }
        chopBlanks(text);
        lines.append(text);
    }
    return lines.join(QLatin1Char('\n'));
}

QColor TerminalScreen::colorOf(VTermColor color, bool foreground) const
{
    // Default-flagged colours take the colours from setColors; indexed ones go through the
    // screen's palette; RGB ones are used as they are.
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color))
        return m_foreground;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color))
        return m_background;
    if (VTERM_COLOR_IS_INDEXED(&color))
        vterm_screen_convert_color_to_rgb(m_screen, &color);
    return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

void TerminalScreen::paint(QPainter &painter, const PaintOptions &options) const
{
    const QPoint selFrom = options.selectionFrom;
    const QPoint selTo = options.selectionTo;
    // The default options, (0, 0) to (-1, -1), end before they start and so select nothing.
    const bool hasSelection = selTo.y() > selFrom.y() || (selTo.y() == selFrom.y() && selTo.x() >= selFrom.x());
    auto selected = [&](int line, int column) {
        if (!hasSelection || line < selFrom.y() || line > selTo.y())
            return false;
        if (line == selFrom.y() && column < selFrom.x())
            return false;
        if (line == selTo.y() && column > selTo.x())
            return false;
        return true;
    };

    QFont font = options.font;
    painter.setFont(font);
    bool bold = false, italic = false, underline = false, strike = false;
    QString run;
    run.reserve(m_columns * 2);
    VTermScreenCell cell;
    VTermScreenCell next;

    // Any scroll offset hides the cursor.
    const bool cursorOnView = options.cursorShown && m_cursorVisible && options.scrollOffset == 0;
    auto sameLook = [](const VTermScreenCell &a, const VTermScreenCell &b) {
        return std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 && std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0
            && a.attrs.bold == b.attrs.bold && a.attrs.italic == b.attrs.italic
            && a.attrs.underline == b.attrs.underline && a.attrs.strike == b.attrs.strike
            && a.attrs.reverse == b.attrs.reverse;
    };

    for (int row = 0; row < m_rows; ++row) {
        const int line = row - options.scrollOffset;
        const int y = row * options.cellHeight;
        // -1 matches no column, so rows without the cursor paint none.
        const int cursorColumn = cursorOnView && line == m_cursor.y() ? m_cursor.x() : -1;
        int column = 0;
        while (column < m_columns) {
            if (!cellAt(line, column, &cell))
                break;
            const bool isCursor = column == cursorColumn;
            const bool isSelected = selected(line, column);
            QColor fg = colorOf(cell.fg, true);
            QColor bg = colorOf(cell.bg, false);
            // Reverse video and selection cancel out: a selected reverse cell is painted in its
            // plain colours.
            if (bool(cell.attrs.reverse) != isSelected)
                std::swap(fg, bg);
            // The cursor cell shows its text in its background colour on the cursor colour.
            if (isCursor) {
                fg = bg;
                bg = m_cursorColor;
            }
            // A double-width character covers two cells; the next run starts after its tail cell.
            const int width = cell.width == 2 ? 2 : 1;

            // One run: cells of the same look, painted as one string.
            run.clear();
            appendCell(run, cell);
            int end = column + width;
            // Double-width characters and the cursor cell are runs of their own, so drawRun's one
            // cell per character holds and the cursor's colours do not spread.
            if (width == 1 && !isCursor) {
                // The run ends at the cursor, a double-width character or its tail, a change of
                // look, or an edge of the selection.
                while (end < m_columns && end != cursorColumn && cellAt(line, end, &next) && next.width == 1
                    && next.chars[0] != WideCharTail && sameLook(cell, next) && selected(line, end) == isSelected) {
                    appendCell(run, next);
                    ++end;
                }
            }
            const QRect area(column * options.cellWidth, y, (end - column) * options.cellWidth, options.cellHeight);
            painter.fillRect(area, bg);
            // A run of blanks paints only its background unless underlined; an underlined run is
            // padded back to full width so the line spans every cell.
            chopBlanks(run);
            if (!run.isEmpty() || cell.attrs.underline) {
                if (cell.attrs.underline && run.size() < end - column)
                    run = run.leftJustified(end - column, QLatin1Char(' '));
                // Bits 1 and 2 pick one of the four faces and bits 4 and 8 ask for underline and
                // strike-out; bold and underlined gives 5, face 1.
                const int style = (cell.attrs.bold ? 1 : 0) | (cell.attrs.italic ? 2 : 0);
                painter.setPen(fg);
                const QPoint origin(area.x(), y + options.ascent);
                if (!drawRun(painter, origin, run, style | (cell.attrs.underline ? 4 : 0) | (cell.attrs.strike ? 8 : 0),
                        options)) {
                    // The painter's font is changed only when the attributes differ from the last
                    // fallback run.
                    if (bold != bool(cell.attrs.bold) || italic != bool(cell.attrs.italic)
                        || underline != bool(cell.attrs.underline) || strike != bool(cell.attrs.strike)) {
                        bold = cell.attrs.bold;
                        italic = cell.attrs.italic;
                        underline = cell.attrs.underline;
                        strike = cell.attrs.strike;
                        font.setBold(bold);
                        font.setItalic(italic);
                        font.setUnderline(underline);
                        font.setStrikeOut(strike);
                        painter.setFont(font);
                    }
                    // Here Qt lays the text out by its own advances rather than on the cell grid.
                    painter.drawText(origin, run);
                }
            }
            column = end;
        }
        // Columns the line does not have (a wider screen than the scroll-back line) stay blank.
        if (column < m_columns)
            painter.fillRect(column * options.cellWidth, y, (m_columns - column) * options.cellWidth,
                options.cellHeight, m_background);
    }
}

bool TerminalScreen::drawRun(
    QPainter &painter, QPoint origin, const QString &run, int style, const PaintOptions &options) const
{
    // The tables are built on the first call and rebuilt whenever the font changes.
    if (m_glyphs.font != options.font || !m_glyphs.faces[0].isValid()) {
        m_glyphs.font = options.font;
        for (int face = 0; face < 4; ++face) {
            QFont f = options.font;
            f.setBold(face & 1);
            f.setItalic(face & 2);
            m_glyphs.faces[face] = QRawFont::fromFont(f);
            m_glyphs.latin1[face].assign(256, 0);
            QString latin1(256, QChar());
            for (int c = 0; c < 256; ++c)
                latin1[c] = QChar(c);
            const QList<quint32> indexes = m_glyphs.faces[face].glyphIndexesForString(latin1);
            // Characters without an entry keep glyph 0, which sends them to the fallback.
            for (qsizetype c = 0; c < std::min<qsizetype>(indexes.size(), 256); ++c)
                m_glyphs.latin1[face][size_t(c)] = indexes.at(c);
        }
    }
    // The underline and strike-out bits play no part in choosing the face.
    const int face = style & 3;
    const QRawFont &raw = m_glyphs.faces[face];
    if (!raw.isValid())
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(run.size());
    positions.reserve(run.size());
    for (qsizetype i = 0; i < run.size(); ++i) {
        const char16_t c = run.at(i).unicode();
        // Glyphs of other characters need a font of their own, and combining characters share a
        // cell: Qt lays those out.
        if (c >= 256)
            return false;
        const quint32 glyph = m_glyphs.latin1[face][c];
        // Index 0 means the face lacks the character; a space is let through, since it draws
        // nothing.
        if (glyph == 0 && c != u' ')
            return false;
        glyphs.append(glyph);
        // Each character is placed at its cell whatever its advance: with cellWidth 8 the third
        // lands at x 16.
        positions.append(QPointF(qreal(i * options.cellWidth), 0));
    }
    QGlyphRun glyphRun;
    glyphRun.setRawFont(raw);
    glyphRun.setGlyphIndexes(glyphs);
    glyphRun.setPositions(positions);
    painter.drawGlyphRun(origin, glyphRun);
    // Glyph runs carry no decorations on every paint engine: the lines are drawn here.
    const int width = int(run.size()) * options.cellWidth;
    // Decorations are at least one pixel thick; the underline sits at least one pixel below the
    // baseline, and strike-out half the x-height above it.
    const int thickness = std::max(1, qRound(raw.lineThickness()));
    if (style & 4)
        painter.fillRect(origin.x(), origin.y() + std::max(1, qRound(raw.underlinePosition())), width, thickness,
            painter.pen().color());
    if (style & 8)
        painter.fillRect(origin.x(), origin.y() - qRound(raw.xHeight() / 2), width, thickness, painter.pen().color());
    return true;
}

void TerminalScreen::key(VTermKey key, VTermModifier modifiers)
{
    // The encoded sequence comes out through onOutput.
    vterm_keyboard_key(m_vterm, key, modifiers);
}

void TerminalScreen::character(uint32_t c, VTermModifier modifiers)
{
    // libvterm always encodes characters as UTF-8; an 8-bit session wants the byte itself.
    if (!m_utf8 && modifiers == VTERM_MOD_NONE && c < 256) {
        const char byte = char(c);
        if (output)
            output(&byte, 1);
        return;
    }
    vterm_keyboard_unichar(m_vterm, c, modifiers);
}

void TerminalScreen::paste(const QString &text)
{
    QString lines = text;
    // CR LF is turned into CR first, then any remaining LF: "a\r\nb\nc" becomes "a\rb\rc". The
    // other order would give CR CR.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // In 8-bit mode, characters outside Latin-1 become '?'.
    const QByteArray bytes = m_utf8 ? lines.toUtf8() : lines.toLatin1();
    // libvterm sends the bracketed-paste markers through onOutput only when the host asked for
    // them; the text itself goes straight to `output` between them.
    vterm_keyboard_start_paste(m_vterm);
    if (output)
        output(bytes.constData(), size_t(bytes.size()));
    vterm_keyboard_end_paste(m_vterm);
}

void TerminalScreen::mouseMove(int row, int column, VTermModifier modifiers)
{
    // libvterm reports the mouse only in a mode the host turned on; mouseReporting() tells callers
    // whether it did.
    vterm_mouse_move(m_vterm, row, column, modifiers);
}

void TerminalScreen::mouseButton(int button, bool pressed, VTermModifier modifiers)
{
    vterm_mouse_button(m_vterm, button, pressed, modifiers);
}

int TerminalScreen::onMoveCursor(VTermPos pos, VTermPos, int visible, void *user)
{
    auto *self = static_cast<TerminalScreen *>(user);
    // Stored as (column, row), the same order as the points of textBetween.
    self->m_cursor = QPoint(pos.col, pos.row);
    self->m_cursorVisible = visible != 0;
    self->m_damaged = true;
    // Returning 1 tells libvterm the event was handled.
    return 1;
}

int TerminalScreen::onSetTermProp(VTermProp prop, VTermValue *value, void *user)
{
    auto *self = static_cast<TerminalScreen *>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->m_cursorVisible = value->boolean != 0;
        break;
    case VTERM_PROP_MOUSE:
        // 0 means the host wants no mouse reports.
        self->m_mouseMode = value->number;
        break;
    case VTERM_PROP_TITLE:
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
        // From libvterm 0.2 on the title comes in fragments, as the host's bytes arrive; it is
        // set once the last one is there.
        if (value->string.initial)
            self->m_titleBytes.clear();
        // Fragments are clipped at TitleLimit: with 4000 bytes held, a fragment of 200 adds 96 and
        // later ones add nothing.
        self->m_titleBytes.append(
            value->string.str, std::min(qsizetype(value->string.len), TitleLimit - self->m_titleBytes.size()));
        if (!value->string.final)
            break;
        self->m_title = QString::fromUtf8(self->m_titleBytes);
        // A character cut at the limit is left out.
        if (self->m_titleBytes.size() == TitleLimit && self->m_title.endsWith(QChar::ReplacementCharacter))
            self->m_title.chop(1);
        self->m_titleBytes.clear();
#else
        self->m_title = QString::fromUtf8(value->string);
#endif
        // Fires only once the title is complete.
        if (self->titleChanged)
            self->titleChanged(self->m_title);
        break;
    default:
        break;
    }
    self->m_damaged = true;
    return 1;
}

int TerminalScreen::onBell(void *user)
{
    auto *self = static_cast<TerminalScreen *>(user);
    if (self->bell)
        self->bell();
    return 1;
}

int TerminalScreen::onPushLine(int columns, const VTermScreenCell *cells, void *user)
{
    auto *self = static_cast<TerminalScreen *>(user);
    // Counted even when nothing is kept, so linesScrolledOff keeps rising with a limit of 0.
    ++self->m_scrolledOff;
    if (self->m_scrollbackLimit == 0)
        return 1;
    // The ring grows up to the limit, then overwrites its oldest slot and moves m_first on: with a
    // full ring [A, B, C] and m_first 0, pushing D gives [D, B, C] with m_first 1.
    if (self->m_scrollback.size() < self->m_scrollbackLimit) {
        // The line keeps the width the screen had when it scrolled off.
        self->m_scrollback.emplace_back(cells, cells + columns);
    } else {
        // Reuse the oldest line's storage for the newest.
        self->m_scrollback[self->m_first].assign(cells, cells + columns);
        self->m_first = (self->m_first + 1) % self->m_scrollback.size();
    }
    return 1;
}

int TerminalScreen::onPopLine(int columns, VTermScreenCell *cells, void *user)
{
    auto *self = static_cast<TerminalScreen *>(user);
    // Returning 0 tells libvterm there is no line to bring back.
    if (self->m_scrollback.empty())
        return 0;
    // The newest scrolled-off line returns to the screen, padded with blank cells where it is
    // narrower.
    const std::vector<VTermScreenCell> &line = self->scrollbackLine(1);
    for (int i = 0; i < columns; ++i)
        cells[i] = size_t(i) < line.size() ? line[size_t(i)] : blankCell();
    // Unrolling puts the newest line last so pop_back removes it; m_scrolledOff is not lowered.
    std::rotate(
        self->m_scrollback.begin(), self->m_scrollback.begin() + qsizetype(self->m_first), self->m_scrollback.end());
    self->m_first = 0;
    self->m_scrollback.pop_back();
    return 1;
}

void TerminalScreen::onOutput(const char *bytes, size_t length, void *user)
{
    auto *self = static_cast<TerminalScreen *>(user);
    // Without an `output` callback the bytes meant for the host are dropped.
    if (self->output)
        self->output(bytes, length);
}
