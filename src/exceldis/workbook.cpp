/*
 * Keeps one worksheet in memory and writes it out as an .xlsx file through libxlsxwriter. Cells
 * live in a block store that stays in key order while hosts fill it in order, and a hash index is
 * built only once a cell arrives out of order. Texts are copied into a bump-allocated text store,
 * and each distinct Style is interned once, so a cell carries just an index. executeExcel4Macro
 * parses an Excel 4 command and applies it to the cell last chosen by activate, or to that cell's
 * note, column or row. save turns each style in use into a library format and writes columns,
 * rows, cells, notes and the selection to a temporary file. When any quoted text exists,
 * xlsx::quotePrefixPackage turns the hidden-protection mark into a quote prefix, and the result is
 * then renamed into place.
 */
#include <quor/exceldis/workbook.h>

#include "excel4macro.h"
#include <quor/exceldis/xlsxpatch.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Excel's default palette of 56 colours, by index 1..56.
constexpr uint32_t palette[56] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC,
    0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF,
    0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966, 0x003300, 0x333300,
    0x993300, 0x993366, 0x333399, 0x333333};

// Limits counted in UTF-16 code units (QString sizes): texts and notes use the first, formulas the
// second, with the leading '=' included.
constexpr qsizetype maxTextLength = 32767;
constexpr qsizetype maxFormulaLength = 8192;

// Number format given by setDate to a cell whose style has none; any other number format is left
// in place.
const std::string dateFormat = "mm/dd/yyyy";

// Serial day number of a date in the worksheet's 1900 date system, which counts the
// non-existent 29 February 1900.
double dateSerial(const QDate &date)
{
    // Before 1 March 1900 days are counted from 31 December 1899, and from then on from 30
    // December, so serial 60 is skipped: 28 February 1900 gives 59 and 1 March 1900 gives 61.
    const QDate march1900(1900, 3, 1);
    if (date < march1900)
        return double(QDate(1899, 12, 31).daysTo(date));
    return double(QDate(1899, 12, 30).daysTo(date));
}

lxw_color_t colorOf(int index)
{
    // Indexes outside 1..56, including 0, fall back to black; save calls this only for non-zero
    // colour indexes.
    return index >= 1 && index <= 56 ? palette[index - 1] : lxw_color_t(LXW_COLOR_BLACK);
}

// Excel 4 horizontal alignment codes 1..8 (general, left, center, right, fill, justify, center
// across selection, distributed).
uint8_t horizontalAlign(int code)
{
    static const uint8_t map[] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT, LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT, LXW_ALIGN_FILL,
        LXW_ALIGN_JUSTIFY, LXW_ALIGN_CENTER_ACROSS, LXW_ALIGN_DISTRIBUTED};
    // Codes outside 1..8 give no alignment; code 3, for example, picks map[2], centred.
    return code >= 1 && code <= 8 ? map[code - 1] : uint8_t(LXW_ALIGN_NONE);
}

// Excel 4 vertical alignment codes 1..5 (top, center, bottom, justify, distributed).
uint8_t verticalAlign(int code)
{
    static const uint8_t map[] = {LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER, LXW_ALIGN_VERTICAL_BOTTOM,
        LXW_ALIGN_VERTICAL_JUSTIFY, LXW_ALIGN_VERTICAL_DISTRIBUTED};
    // Codes outside 1..5 give no alignment, the same fallback as horizontalAlign.
    return code >= 1 && code <= 5 ? map[code - 1] : uint8_t(LXW_ALIGN_NONE);
}

// The checks that every command's arguments go through; the first fault is kept.
class Arguments
{
public:
    // Only a reference to the call is kept, so an Arguments must not outlive the Call it was built
    // from.
    Arguments(const excel4::Call &call)
        : m_call(call)
    { }

    // An empty argument counts as not given; every optional check in executeExcel4Macro is guarded
    // by this before the typed getters run.
    bool given(int index) const { return !m_call.argument(index).isMissing(); }

    // A number in [low, high]; Booleans count as 1 and 0.
    bool number(int index, double low, double high, double *value)
    {
        const excel4::Argument &a = m_call.argument(index);
        if (a.kind != excel4::Argument::Number && a.kind != excel4::Argument::Boolean)
            return fail(index, u"must be a number"_s);
        // Written as a negated conjunction so that a NaN fails the range test as well.
        if (!(a.number >= low && a.number <= high))
            return fail(index, u"must be between %1 and %2"_s.arg(low).arg(high));
        *value = a.number;
        return true;
    }
    bool integer(int index, int low, int high, int *value)
    {
        double v = 0;
        if (!number(index, low, high, &v))
            return false;
        *value = int(std::trunc(v));
        return true;
    }
    bool boolean(int index, bool *value)
    {
        double v = 0;
        // Any finite number passes, and zero is false while every other value is true, so TRUE, 1
        // and -3 all turn a flag on.
        if (!number(index, -1e300, 1e300, &v))
            return false;
        *value = v != 0;
        return true;
    }
    bool text(int index, QString *value)
    {
        const excel4::Argument &a = m_call.argument(index);
        // Only a quoted text is accepted; a number is not converted into text.
        if (a.kind != excel4::Argument::Text)
            return fail(index, u"must be a text in quotation marks"_s);
        *value = a.text;
        return true;
    }
    QString error() const { return m_error; }

private:
    bool fail(int index, const QString &what)
    {
        // Only the first fault is recorded, so after a chain of || checks error() names the
        // argument that stopped it; a bad third argument of FORMAT.FONT reports 'FORMAT.FONT:
        // argument 3 must be a number'.
        if (m_error.isEmpty())
            m_error = u"%1: argument %2 %3"_s.arg(m_call.name).arg(index + 1).arg(what);
        return false;
    }

    const excel4::Call &m_call;
    QString m_error;
};

} // namespace

// Appends into fixed blocks of blockMask + 1 cells, allocating a new block exactly when m_size has
// filled all the existing ones. Blocks are never moved or reallocated, so cells stored earlier
// keep their addresses as the store grows.
Workbook::Cell &Workbook::CellStore::append(const Cell &cell)
{
    if ((m_size >> blockBits) == m_blocks.size())
        m_blocks.push_back(std::make_unique_for_overwrite<Cell[]>(blockMask + 1));
    Cell &stored = (*this)[m_size++];
    stored = cell;
    return stored;
}

// Bump allocator: requests are carved from the current block until it runs short. A new block of
// at least blockSize, or of the request itself if that is larger, is then started, and the old
// remainder is left unused. Nothing is freed on its own, so each returned pointer stays valid for
// the store's lifetime.
char *Workbook::TextStore::allocate(size_t size)
{
    if (size > m_left) {
        const size_t block = std::max(size, blockSize);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
        m_free = m_blocks.back().get();
        m_left = block;
    }
    char *room = m_free;
    m_free += size;
    m_left -= size;
    return room;
}

// Copies the text as a NUL-terminated UTF-8 string whose pointer the cells keep. A single code
// unit at or above 0x80 sends the whole text through toUtf8; otherwise each code unit is narrowed
// to one byte, so 'abc' takes 4 bytes.
const char *Workbook::storeText(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i].unicode() >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            char *room = m_texts.allocate(size_t(utf8.size()) + 1);
            std::memcpy(room, utf8.constData(), size_t(utf8.size()) + 1);
            return room;
        }
    }
    // Plain ASCII, most texts, is narrowed straight into the store.
    char *room = m_texts.allocate(size_t(size) + 1);
    for (qsizetype i = 0; i < size; ++i)
        room[i] = char(text[i].unicode());
    room[size] = '\0';
    return room;
}

// Style 0 is the default style and always exists; new cells start with it, and save writes it with
// no library format.
Workbook::Workbook()
{
    m_styles.push_back(Style());
    m_styleIndex.emplace(Style(), 0);
}

Workbook::~Workbook() = default;

// Rows and columns are 1-based here and must lie within maxRow and maxColumn; error may be null
// when the caller needs only the answer.
bool Workbook::checkCell(int row, int column, QString *error) const
{
    if (row >= 1 && row <= maxRow && column >= 1 && column <= maxColumn)
        return true;
    if (error)
        *error = u"Row %1, column %2 is outside the worksheet (rows 1 to %3, columns 1 to %4)"_s.arg(row)
                     .arg(column)
                     .arg(maxRow)
                     .arg(maxColumn);
    return false;
}

// Finds or creates the cell at a 1-based position; a new cell is Blank with style 0 and stores its
// position 0-based, as the library expects.
Workbook::Cell &Workbook::cellAt(int row, int column)
{
    const uint64_t k = key(row, column);
    Cell blank;
    blank.number = 0;
    blank.row = uint32_t(row - 1);
    blank.style = 0;
    blank.column = uint16_t(column - 1);
    blank.kind = Kind::Blank;
    if (!m_hashed) {
        // Hosts write their cells row by row, so the store stays sorted and needs no index
        // until a cell arrives out of order.
        if (m_cells.empty() || k > keyOf(m_cells.back()))
            return m_cells.append(blank);
        // Binary search for the first cell whose key is not below k, which is valid because the
        // store is still sorted here.
        size_t low = 0;
        size_t high = m_cells.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (keyOf(m_cells[middle]) < k)
                low = middle + 1;
            else
                high = middle;
        }
        // The cell already exists, so it is rewritten in place and the order is not disturbed.
        if (low < m_cells.size() && keyOf(m_cells[low]) == k)
            return m_cells[low];
        // A new cell whose key is below the last one: from here on lookups go through the hash
        // index, which is filled once with every stored cell and kept for good, and the store then
        // stays in arrival order.
        m_cellIndex.reserve(m_cells.size() * 2);
        for (uint32_t i = 0; i < m_cells.size(); ++i)
            m_cellIndex.emplace(keyOf(m_cells[i]), i);
        m_hashed = true;
    }
    // The new cell's index is its future slot, m_cells.size(), taken before the append; an
    // existing key returns its stored index instead.
    const auto [it, inserted] = m_cellIndex.try_emplace(k, uint32_t(m_cells.size()));
    if (inserted)
        m_cells.append(blank);
    return m_cells[it->second];
}

// Interns a style: an equal style already stored returns its index, so cells with the same
// formatting share one index and, on save, one library format.
uint32_t Workbook::styleIndex(const Style &style)
{
    const auto [it, inserted] = m_styleIndex.try_emplace(style, uint32_t(m_styles.size()));
    if (inserted)
        m_styles.push_back(style);
    return it->second;
}

// Returns the index of the same style with quotePrefix switched on or off, and reuses the input
// when it already matches. The cache key packs the style index and the flag, so style 5 with the
// prefix on becomes 11.
uint32_t Workbook::withQuotePrefix(uint32_t style, bool on)
{
    if (m_styles[style].quotePrefix == on)
        return style;
    const uint64_t cacheKey = (uint64_t(style) << 1) | (on ? 1 : 0);
    if (const auto it = m_quoteCache.find(cacheKey); it != m_quoteCache.end())
        return it->second;
    Style changed = m_styles[style];
    changed.quotePrefix = on;
    const uint32_t index = styleIndex(changed);
    m_quoteCache.emplace(cacheKey, index);
    return index;
}

bool Workbook::setNumber(int row, int column, double value, QString *error)
{
    if (!checkCell(row, column, error))
        return false;
    // NaN and infinities are refused before the cell is created, so a failed call leaves no blank
    // cell behind.
    if (!std::isfinite(value)) {
        if (error)
            *error = u"The number is out of range"_s;
        return false;
    }
    Cell &cell = cellAt(row, column);
    cell.kind = Kind::Number;
    cell.number = value;
    // A number drops any quote prefix the style had from an earlier quoted text.
    cell.style = withQuotePrefix(cell.style, false);
    return true;
}

bool Workbook::setDate(int row, int column, const QDate &date, QString *error)
{
    if (!checkCell(row, column, error))
        return false;
    // QDate allows years far outside the worksheet's range; only 1900 to 9999 pass, and this is
    // checked before the cell is created.
    if (!date.isValid() || date.year() < 1900 || date.year() > 9999) {
        if (error)
            *error = u"The date is outside the years 1900 to 9999"_s;
        return false;
    }
    Cell &cell = cellAt(row, column);
    cell.kind = Kind::Number;
    cell.number = dateSerial(date);
    uint32_t style = withQuotePrefix(cell.style, false);
    // An existing number format, for example one set by FORMAT.NUMBER, is kept; only a style
    // without one gains the date format.
    if (m_styles[style].numberFormat.empty()) {
        // Dates come by the thousand in a handful of styles: the dated style is looked up once.
        const auto it = m_datedCache.find(style);
        if (it != m_datedCache.end()) {
            style = it->second;
        } else {
            Style dated = m_styles[style];
            dated.numberFormat = dateFormat;
            const uint32_t index = styleIndex(dated);
            // Keyed by the style index without the date format, so each such style is derived once
            // however many dates use it.
            m_datedCache.emplace(style, index);
            style = index;
        }
    }
    cell.style = style;
    return true;
}

bool Workbook::setText(int row, int column, QStringView text, QString *error)
{
    return setTextCell(row, column, text, false, error);
}

bool Workbook::setQuotedText(int row, int column, QStringView text, QString *error)
{
    return setTextCell(row, column, text, true, error);
}

// Shared by setText and setQuotedText: quoted selects the style variant that carries the quote
// prefix, and plain text drops it.
bool Workbook::setTextCell(int row, int column, QStringView text, bool quoted, QString *error)
{
    if (!checkCell(row, column, error))
        return false;
    // The limit counts UTF-16 code units, before any UTF-8 conversion.
    if (text.size() > maxTextLength) {
        if (error)
            *error = u"The text is longer than %1 characters"_s.arg(maxTextLength);
        return false;
    }
    Cell &cell = cellAt(row, column);
    cell.kind = Kind::Text;
    cell.text = storeText(text);
    cell.style = withQuotePrefix(cell.style, quoted);
    return true;
}

bool Workbook::setFormula(int row, int column, QStringView formula, QString *error)
{
    // Input that is not a formula, a lone '=' included, becomes a number if its trimmed form
    // parses as a finite double, and text otherwise. ' 42 ' becomes the number 42, while 'abc' and
    // '=' are stored as text, untrimmed.
    if (!formula.startsWith(u'=') || formula.size() == 1) {
        bool ok = false;
        const double number = formula.trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return setNumber(row, column, number, error);
        return setText(row, column, formula, error);
    }
    if (!checkCell(row, column, error))
        return false;
    if (formula.size() > maxFormulaLength) {
        if (error)
            *error = u"The formula is longer than %1 characters"_s.arg(maxFormulaLength);
        return false;
    }
    Cell &cell = cellAt(row, column);
    cell.kind = Kind::Formula;
    // The formula is stored with its leading '='.
    cell.text = storeText(formula);
    cell.style = withQuotePrefix(cell.style, false);
    return true;
}

// The active cell is where executeExcel4Macro applies notes, styles, column widths and row
// heights; an out-of-range position is refused and the previous one stays.
bool Workbook::activate(int row, int column, QString *error)
{
    if (!checkCell(row, column, error))
        return false;
    m_activeRow = row;
    m_activeColumn = column;
    return true;
}

// Unlike activate, an out-of-range selection is ignored without an error; the selection matters
// only to save.
void Workbook::select(int row, int column)
{
    if (checkCell(row, column, nullptr)) {
        m_selectedRow = row;
        m_selectedColumn = column;
    }
}

// Returns an empty string for a cell without a note and creates no entry.
QString Workbook::note(int row, int column) const
{
    const auto it = m_notes.find(key(row, column));
    return it == m_notes.end() ? QString() : it->second;
}

// Copies the active cell's style, lets change edit the copy and interns the result. The cell is
// created Blank if it does not exist yet, so formatting an empty cell still writes it, and the
// previous style stays in m_styles for other cells.
template<typename Change> void Workbook::changeActiveStyle(Change change)
{
    Cell &cell = cellAt(m_activeRow, m_activeColumn);
    Style style = m_styles[cell.style];
    change(style);
    cell.style = styleIndex(style);
}

// Returns Failed, with error filled, for a parse or argument fault, Unsupported for unknown
// commands and for arguments such as a cell reference that are not applied, and Done after the
// change. Each argument is checked before anything changes, so a failed command leaves the
// workbook as it was.
Workbook::MacroResult Workbook::executeExcel4Macro(const QString &command, QString *error)
{
    excel4::Call call;
    if (!excel4::parse(command, &call, error))
        return MacroResult::Failed;
    Arguments args(call);
    // Copies the first argument fault into error; used only after an Arguments check has failed.
    auto failed = [&]() {
        if (error)
            *error = args.error();
        return MacroResult::Failed;
    };

    if (call.name == u"NOTE") {
        // NOTE(add_text, cell_ref, start_char, num_chars): without arguments the note is removed;
        // otherwise num_chars characters from start_char on (all of them when omitted) are
        // replaced by add_text, so a start beyond the end appends.
        if (args.given(1))
            return MacroResult::Unsupported;
        const uint64_t k = key(m_activeRow, m_activeColumn);
        // NOTE() and NOTE with one empty argument remove the note; removing a note that does not
        // exist does nothing.
        if (call.arguments.isEmpty() || (call.arguments.size() == 1 && !args.given(0))) {
            m_notes.erase(k);
            return MacroResult::Done;
        }
        QString add;
        // An omitted add_text counts as empty, so the call deletes the chosen range.
        if (args.given(0) && !args.text(0, &add))
            return failed();
        QString current = m_notes.count(k) ? m_notes[k] : QString();
        int start = 1;
        if (args.given(2) && !args.integer(2, 1, maxTextLength + 1, &start))
            return failed();
        int count = int(current.size());
        if (args.given(3) && !args.integer(3, 0, maxTextLength, &count))
            return failed();
        // On the note 'Hello', NOTE("X",,2,3) gives from 1 and 'H' + 'X' + 'o' = 'HXo'. A start
        // past the end clamps from to the length and appends, and an omitted count replaces
        // everything from start on.
        const qsizetype from = qMin<qsizetype>(start - 1, current.size());
        current = current.left(from) + add + current.mid(from + count);
        // The combined length is checked before storing, so a result that is too long leaves the
        // old note.
        if (current.size() > maxTextLength) {
            if (error)
                *error = u"NOTE: the note would be longer than %1 characters"_s.arg(maxTextLength);
            return MacroResult::Failed;
        }
        m_notes[k] = current;
        return MacroResult::Done;
    }

    if (call.name == u"FORMAT.FONT") {
        // FORMAT.FONT(name_text, size_num, bold, italic, underline, strike, color, outline,
        // shadow); omitted arguments leave that property as it is.
        QString name;
        double size = 0;
        bool bold = false, italic = false, underline = false, strike = false;
        int color = 0;
        // The size must lie in 1..409 and the colour in 0..56, where 0 leaves the font colour
        // unset on save.
        if ((args.given(0) && !args.text(0, &name)) || (args.given(1) && !args.number(1, 1, 409, &size))
            || (args.given(2) && !args.boolean(2, &bold)) || (args.given(3) && !args.boolean(3, &italic))
            || (args.given(4) && !args.boolean(4, &underline)) || (args.given(5) && !args.boolean(5, &strike))
            || (args.given(6) && !args.integer(6, 0, 56, &color)))
            return failed();
        // Only given arguments are copied, so FORMAT.FONT(,12) changes the size and nothing else.
        changeActiveStyle([&](Style &s) {
            if (args.given(0))
                s.fontName = name.toStdString();
            if (args.given(1))
                s.fontSize = size;
            if (args.given(2))
                s.bold = bold;
            if (args.given(3))
                s.italic = italic;
            if (args.given(4))
                s.underline = underline;
            if (args.given(5))
                s.strike = strike;
            if (args.given(6))
                s.fontColor = color;
        });
        return MacroResult::Done;
    }

    if (call.name == u"COLUMN.WIDTH") {
        // COLUMN.WIDTH(width_num, reference, standard, type_num, standard_num): the active
        // cell's column; type 1 hides it, type 2 shows it again.
        if (args.given(1) || args.given(2) || args.given(4))
            return MacroResult::Unsupported;
        // The default width is used only when the column has no width yet, for example when only
        // type_num is given.
        double width = 8.43;
        int type = 0;
        if ((args.given(0) && !args.number(0, 0, 255, &width)) || (args.given(3) && !args.integer(3, 1, 3, &type)))
            return failed();
        if (type == 3)
            return MacroResult::Unsupported;
        // Indexing adds the column when it is missing; first is its width and second whether it is
        // hidden, keyed by the 1-based column.
        auto &column = m_columns[m_activeColumn];
        if (args.given(0) || column.first == 0)
            column.first = width;
        // Type 1 hides and type 2 shows again, and without a type the hidden state is kept;
        // COLUMN.WIDTH(,,,1) on a new column stores 8.43 and hides it.
        if (type)
            column.second = type == 1;
        return MacroResult::Done;
    }

    if (call.name == u"ROW.HEIGHT") {
        // ROW.HEIGHT(height_num, reference, standard_height, type_num), in points.
        if (args.given(1) || args.given(2))
            return MacroResult::Unsupported;
        // Same rules as COLUMN.WIDTH, applied to rows: 15 points is used only for a row without a
        // height yet, type 1 hides, 2 shows and 3 is Unsupported.
        double height = 15;
        int type = 0;
        if ((args.given(0) && !args.number(0, 0, 409, &height)) || (args.given(3) && !args.integer(3, 1, 3, &type)))
            return failed();
        if (type == 3)
            return MacroResult::Unsupported;
        auto &row = m_rows[m_activeRow];
        if (args.given(0) || row.first == 0)
            row.first = height;
        if (type)
            row.second = type == 1;
        return MacroResult::Done;
    }

    if (call.name == u"ALIGNMENT") {
        // ALIGNMENT(horiz_align, wrap, vert_align, orientation, add_indent)
        int horizontal = 0, vertical = 0, orientation = 0, indent = 0;
        bool wrap = false;
        // Horizontal codes 1..8 and vertical codes 1..5 are stored as given and turned into
        // library values by horizontalAlign and verticalAlign on save; orientation 0..3 indexes
        // the angle table below.
        if ((args.given(0) && !args.integer(0, 1, 8, &horizontal)) || (args.given(1) && !args.boolean(1, &wrap))
            || (args.given(2) && !args.integer(2, 1, 5, &vertical))
            || (args.given(3) && !args.integer(3, 0, 3, &orientation))
            || (args.given(4) && !args.integer(4, 0, 15, &indent)))
            return failed();
        changeActiveStyle([&](Style &s) {
            if (args.given(0))
                s.horizontal = int8_t(horizontal);
            if (args.given(1))
                s.wrap = wrap;
            if (args.given(2))
                s.vertical = int8_t(vertical);
            if (args.given(3)) {
                // Orientation 0 keeps the rotation at 0, and 1, 2 and 3 become 270, 90 and -90 as
                // passed to the library.
                static const int16_t angles[] = {0, 270, 90, -90};
                s.rotation = angles[orientation];
            }
            if (args.given(4))
                s.indent = int8_t(indent);
        });
        return MacroResult::Done;
    }

    if (call.name == u"BORDER") {
        // BORDER(outline, left, right, top, bottom, shade, outline_color, left_color,
        // right_color, top_color, bottom_color); line styles 0 (none) to 7 (hairline).
        int lines[5] = {0, 0, 0, 0, 0};
        int colors[5] = {0, 0, 0, 0, 0};
        // Line styles come from arguments 0..4 and their colours from 6..10, so index i pairs with
        // 6 + i; any bad one fails the whole command.
        for (int i = 0; i < 5; ++i) {
            if ((args.given(i) && !args.integer(i, 0, 7, &lines[i]))
                || (args.given(6 + i) && !args.integer(6 + i, 0, 56, &colors[i])))
                return failed();
        }
        changeActiveStyle([&](Style &s) {
            int8_t *sides[4] = {&s.left, &s.right, &s.top, &s.bottom};
            int *sideColors[4] = {&s.leftColor, &s.rightColor, &s.topColor, &s.bottomColor};
            // BORDER(1,,,,5) sets left, right and top to 1 and bottom to 5; colours follow the
            // same rule, with outline_color against the colour of each side.
            for (int side = 0; side < 4; ++side) {
                // The outline of a single cell is its four sides; a side given on its own wins.
                if (args.given(0)) {
                    *sides[side] = int8_t(lines[0]);
                    if (args.given(6))
                        *sideColors[side] = colors[0];
                }
                if (args.given(1 + side))
                    *sides[side] = int8_t(lines[1 + side]);
                if (args.given(7 + side))
                    *sideColors[side] = colors[1 + side];
            }
        });
        return MacroResult::Done;
    }

    if (call.name == u"FORMAT.NUMBER") {
        QString format;
        // The format is required: a missing first argument is not Text, so the call fails.
        if (!args.text(0, &format))
            return failed();
        changeActiveStyle([&](Style &s) { s.numberFormat = format.toStdString(); });
        return MacroResult::Done;
    }

    if (call.name == u"PATTERNS") {
        // PATTERNS(apattern, afore, aback, newui) for cells: pattern 0 (none) to 18, colours from
        // the palette.
        int pattern = 0, fore = 0, back = 0;
        // Colour 0 leaves that colour unset, and save writes pattern colours only when the pattern
        // is above 0.
        if ((args.given(0) && !args.integer(0, 0, 18, &pattern)) || (args.given(1) && !args.integer(1, 0, 56, &fore))
            || (args.given(2) && !args.integer(2, 0, 56, &back)))
            return failed();
        changeActiveStyle([&](Style &s) {
            if (args.given(0))
                s.pattern = int8_t(pattern);
            if (args.given(1))
                s.patternForeground = fore;
            if (args.given(2))
                s.patternBackground = back;
        });
        return MacroResult::Done;
    }

    // Any other command name is returned to the caller as Unsupported.
    return MacroResult::Unsupported;
}

// Writes a temporary file next to the target and renames it into place only after every step
// succeeded, so a failed save leaves any existing file untouched. autoRemove deletes the temporary
// file on each failure path.
bool Workbook::save(const QString &path, QString *error) const
{
    const QFileInfo target(path);
    // The same directory keeps the final rename within one file system, and the random suffix
    // keeps the name from clashing with the target.
    QTemporaryFile temporary(target.absolutePath() + u"/.%1-XXXXXX.xlsx"_s.arg(target.completeBaseName()));
    temporary.setAutoRemove(true);
    if (!temporary.open()) {
        if (error)
            *error = u"Cannot write in %1: %2"_s.arg(
                QDir::toNativeSeparators(target.absolutePath()), temporary.errorString());
        return false;
    }
    // Opened only to create the file and reserve its name; libxlsxwriter then writes it by name.
    temporary.close();
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());

    lxw_workbook_options options = {};
    // With constant memory off the library accepts cells in any order, which matters once the cell
    // store has switched to arrival order.
    options.constant_memory = LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(temporaryName.constData(), &options);
    lxw_worksheet *sheet = book ? workbook_add_worksheet(book, nullptr) : nullptr;
    if (!sheet) {
        if (book)
            workbook_close(book);
        if (error)
            *error = u"The workbook cannot be created"_s;
        return false;
    }

    // One library format per style in use. A quoted style is marked with the "hidden"
    // protection flag, which nothing else sets and which keeps it apart from the same style
    // without the prefix; the mark becomes the quote prefix once the file is written.
    bool anyQuoted = false;
    std::vector<lxw_format *> formats(m_styles.size(), nullptr);
    // Library formats are created lazily and at most once per style index, so styles no cell uses
    // cost nothing; style 0 maps to no format, the library default.
    auto formatOf = [&](uint32_t index) -> lxw_format * {
        if (index == 0)
            return nullptr;
        if (formats[index])
            return formats[index];
        const Style &s = m_styles[index];
        lxw_format *f = workbook_add_format(book);
        if (!s.fontName.empty())
            format_set_font_name(f, s.fontName.c_str());
        if (s.fontSize > 0)
            format_set_font_size(f, s.fontSize);
        if (s.bold == 1)
            format_set_bold(f);
        if (s.italic == 1)
            format_set_italic(f);
        if (s.underline == 1)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (s.strike == 1)
            format_set_font_strikeout(f);
        if (s.fontColor)
            format_set_font_color(f, colorOf(s.fontColor));
        // Code 1 is general alignment, the library default, so only codes from 2 up are set.
        if (s.horizontal > 1)
            format_set_align(f, horizontalAlign(s.horizontal));
        if (s.vertical)
            format_set_align(f, verticalAlign(s.vertical));
        if (s.wrap == 1)
            format_set_text_wrap(f);
        if (s.rotation)
            format_set_rotation(f, s.rotation);
        if (s.indent)
            format_set_indent(f, uint8_t(s.indent));
        if (s.left > 0)
            format_set_left(f, uint8_t(s.left));
        if (s.right > 0)
            format_set_right(f, uint8_t(s.right));
        if (s.top > 0)
            format_set_top(f, uint8_t(s.top));
        if (s.bottom > 0)
            format_set_bottom(f, uint8_t(s.bottom));
        if (s.leftColor)
            format_set_left_color(f, colorOf(s.leftColor));
        if (s.rightColor)
            format_set_right_color(f, colorOf(s.rightColor));
        if (s.topColor)
            format_set_top_color(f, colorOf(s.topColor));
        if (s.bottomColor)
            format_set_bottom_color(f, colorOf(s.bottomColor));
        if (!s.numberFormat.empty())
            format_set_num_format(f, s.numberFormat.c_str());
        if (s.pattern > 0) {
            format_set_pattern(f, uint8_t(s.pattern));
            if (s.patternForeground)
                format_set_fg_color(f, colorOf(s.patternForeground));
            if (s.patternBackground)
                format_set_bg_color(f, colorOf(s.patternBackground));
        }
        // The hidden flag is the mark that quotePrefixStyles later turns into quotePrefix, and
        // anyQuoted decides whether that pass runs.
        if (s.quotePrefix) {
            format_set_hidden(f);
            anyQuoted = true;
        }
        formats[index] = f;
        return f;
    };

    // The first failing call stops every later write, and status keeps that error.
    lxw_error status = LXW_NO_ERROR;
    // m_columns and m_rows hold 1-based positions, so each is shifted down by one for the library.
    for (const auto &[column, size] : m_columns) {
        lxw_row_col_options o = {};
        o.hidden = size.second;
        if (status == LXW_NO_ERROR)
            status = worksheet_set_column_opt(
                sheet, lxw_col_t(column - 1), lxw_col_t(column - 1), size.first, nullptr, &o);
    }
    for (const auto &[row, size] : m_rows) {
        lxw_row_col_options o = {};
        o.hidden = size.second;
        if (status == LXW_NO_ERROR)
            status = worksheet_set_row_opt(sheet, lxw_row_t(row - 1), size.first, nullptr, &o);
    }
    // Cells are written in store order, which is sorted until an out-of-order cell arrives and is
    // arrival order after that.
    for (size_t i = 0; i < m_cells.size(); ++i) {
        if (status != LXW_NO_ERROR)
            break;
        const Cell &cell = m_cells[i];
        lxw_format *format = formatOf(cell.style);
        switch (cell.kind) {
        case Kind::Blank:
            status = worksheet_write_blank(sheet, cell.row, cell.column, format);
            break;
        case Kind::Number:
            status = worksheet_write_number(sheet, cell.row, cell.column, cell.number, format);
            break;
        case Kind::Text:
            status = worksheet_write_string(sheet, cell.row, cell.column, cell.text, format);
            break;
        case Kind::Formula:
            // Without a result of its own the library stores 0, which programs that trust stored
            // results (LibreOffice Calc among them) would show. An empty result counts as not
            // calculated yet, so they calculate the formula as they open the workbook, and the
            // worksheet needs no pass after writing.
            status = worksheet_write_formula_str(sheet, cell.row, cell.column, cell.text, format, "");
            break;
        }
    }
    for (const auto &[k, text] : m_notes) {
        if (status != LXW_NO_ERROR)
            break;
        const std::string utf8 = text.toStdString();
        // Each note key is split into a row above bit 15 and a column in the low 15 bits, and both
        // are made 0-based; the text goes over as UTF-8.
        status = worksheet_write_comment(sheet, lxw_row_t((k >> 15) - 1), lxw_col_t((k & 0x7FFF) - 1), utf8.c_str());
    }
    // The selection is a single cell, so its first and last corners are the same.
    worksheet_set_selection(sheet, lxw_row_t(m_selectedRow - 1), lxw_col_t(m_selectedColumn - 1),
        lxw_row_t(m_selectedRow - 1), lxw_col_t(m_selectedColumn - 1));

    // The book is closed even after a failed write, which frees it; the error from closing counts
    // only when nothing failed before.
    const lxw_error closed = workbook_close(book);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR) {
        if (error)
            *error = u"The workbook cannot be written: %1"_s.arg(QString::fromUtf8(lxw_strerror(status)));
        return false;
    }
    // Only the styles part changes, and only when a text carries the quote prefix.
    if (anyQuoted && !xlsx::quotePrefixPackage(temporary.fileName(), error))
        return false;

    // rename() replaces an older workbook of the same name in one step.
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error
                = u"Cannot write %1: %2"_s.arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // After the rename the temporary name no longer holds the file, so autoRemove must not act
    // when temporary goes out of scope.
    temporary.setAutoRemove(false);
    return true;
}
