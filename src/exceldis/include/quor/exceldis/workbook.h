#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The workbook the dispatcher fills: one worksheet whose cells are addressed by row and column
// (1-based), values by type, cell notes, the Excel 4 formatting commands we support, and the
// selected cell. The cells are kept here and written out as an .xlsx file by save().
class Workbook
{
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // The largest row and column a worksheet has.
    static constexpr int maxRow = 1048576;
    static constexpr int maxColumn = 16384;

    // Each setter replaces the cell's value and keeps its formatting. False with the reason when
    // the cell is outside the worksheet or the value does not fit in a cell.
    bool setNumber(int row, int column, double value, QString *error);
    // A date shown with the "mm/dd/yyyy" number format (unless the cell has a number format of
    // its own). Dates before 1900 do not exist in a worksheet and are refused.
    bool setDate(int row, int column, const QDate &date, QString *error);
    bool setText(int row, int column, QStringView text, QString *error);
    // Text marked with the quote prefix, the cell flag a leading apostrophe sets: the text stays
    // text whatever it looks like.
    bool setQuotedText(int row, int column, QStringView text, QString *error);
    // A formula as typed; text that does not start with "=" is a number or a text as typed.
    bool setFormula(int row, int column, QStringView formula, QString *error);

    // Makes the cell the active one, which the macro commands act upon.
    bool activate(int row, int column, QString *error);
    int activeRow() const { return m_activeRow; }
    int activeColumn() const { return m_activeColumn; }

    enum class MacroResult { Done, Unsupported, Failed };
    // Runs an Excel 4 macro command on the active cell: NOTE, FORMAT.FONT, COLUMN.WIDTH,
    // ROW.HEIGHT, ALIGNMENT, BORDER, FORMAT.NUMBER and PATTERNS. Any other command gives
    // Unsupported and changes nothing; a command that cannot be read or has arguments out of range
    // gives Failed with the reason.
    MacroResult executeExcel4Macro(const QString &command, QString *error);

    // The cell selected when the workbook is opened.
    void select(int row, int column);

    // Writes the workbook as an .xlsx file, through a temporary file in the same folder and a
    // rename, so a failed save never leaves half a file.
    bool save(const QString &path, QString *error) const;

    qsizetype cellCount() const { return qsizetype(m_cells.size()); }
    // The note of a cell as it stands (empty when none).
    QString note(int row, int column) const;

    // Formatting of a cell as the commands leave it; -1 or empty means "not set".
    struct Style
    {
        std::string fontName;
        double fontSize = 0;
        int8_t bold = -1, italic = -1, underline = -1, strike = -1;
        int fontColor = 0; // palette index 1..56, 0 automatic
        int8_t horizontal = 0, vertical = 0, wrap = -1; // Excel 4 alignment codes
        int16_t rotation = 0;
        int8_t indent = 0;
        int8_t left = -1, right = -1, top = -1, bottom = -1; // line styles 0..7
        int leftColor = 0, rightColor = 0, topColor = 0, bottomColor = 0;
        std::string numberFormat;
        int8_t pattern = -1; // 0..18
        int patternForeground = 0, patternBackground = 0;
        bool quotePrefix = false;
        auto operator<=>(const Style &) const = default;
    };

private:
    enum class Kind : uint8_t { Blank, Number, Text, Formula };
    struct Cell
    {
        union {
            double number;
            const char *text; // UTF-8 with a closing NUL, held by m_texts
        };
        uint32_t row; // 0-based
        uint32_t style;
        uint16_t column;
        Kind kind;
    };

    // The cells in blocks that never move: a store of a million cells grows without copying
    // them, and touches no more memory than the cells fill.
    class CellStore
    {
    public:
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        Cell &operator[](size_t i) { return m_blocks[i >> blockBits][i & blockMask]; }
        const Cell &operator[](size_t i) const { return m_blocks[i >> blockBits][i & blockMask]; }
        Cell &back() { return (*this)[m_size - 1]; }
        Cell &append(const Cell &cell);

    private:
        static constexpr int blockBits = 12;
        static constexpr size_t blockMask = (size_t(1) << blockBits) - 1;
        std::vector<std::unique_ptr<Cell[]>> m_blocks;
        size_t m_size = 0;
    };

    // The texts of the cells, one after the other in blocks that never move. A text replaced
    // stays until the workbook goes, which costs less than a string of its own for every cell.
    class TextStore
    {
    public:
        // Room for `size` bytes that stays where it is.
        char *allocate(size_t size);

    private:
        static constexpr size_t blockSize = size_t(1) << 20;
        std::vector<std::unique_ptr<char[]>> m_blocks;
        char *m_free = nullptr;
        size_t m_left = 0;
    };

    static uint64_t key(int row, int column) { return (uint64_t(uint32_t(row)) << 15) | uint32_t(column); }
    static uint64_t keyOf(const Cell &cell) { return key(int(cell.row) + 1, int(cell.column) + 1); }
    bool checkCell(int row, int column, QString *error) const;
    Cell &cellAt(int row, int column);
    uint32_t styleIndex(const Style &style);
    // The cell's style with the quote prefix set or cleared.
    uint32_t withQuotePrefix(uint32_t style, bool on);
    template<typename Change> void changeActiveStyle(Change change);
    bool setTextCell(int row, int column, QStringView text, bool quoted, QString *error);
    // The text as UTF-8 in m_texts.
    const char *storeText(QStringView text);

    CellStore m_cells;
    TextStore m_texts;
    // Cells in the order they were first written; sorted by key until m_hashed is set, after
    // which m_cellIndex finds them.
    std::unordered_map<uint64_t, uint32_t> m_cellIndex;
    bool m_hashed = false;
    std::vector<Style> m_styles;
    std::map<Style, uint32_t> m_styleIndex;
    std::unordered_map<uint64_t, uint32_t> m_quoteCache; // (style << 1 | on) -> style
    std::unordered_map<uint32_t, uint32_t> m_datedCache; // style -> the same with the date format
    std::unordered_map<uint64_t, QString> m_notes;
    std::map<int, std::pair<double, bool>> m_columns; // 1-based column -> width, hidden
    std::map<int, std::pair<double, bool>> m_rows; // 1-based row -> height, hidden
    int m_activeRow = 1;
    int m_activeColumn = 1;
    int m_selectedRow = 1;
    int m_selectedColumn = 1;
};
