#pragma once

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

class QIODevice;

// The descriptor text file that the host writes for the dispatcher: one line per cell, fields
// separated by TAB characters: cell reference (R<row>C<column>), value text, type letter and an
// optional Excel 4 macro command enclosed in one character at each end.
namespace descriptor {

struct CellReference
{
    int row = 0;
    int column = 0;
};

// Reads "R12C3": the first character is ignored, the row is the text from the second character
// up to the first capital C, the column the text after it. False when either part is not a
// decimal integer (an optional sign, digits, nothing else) that fits an int.
bool parseCellReference(QStringView field, CellReference *reference);

// n TABs give n + 1 fields; a field may be empty. A line has four fields at most unless it is
// faulty, so the usual line is split without a heap allocation.
using Fields = QVarLengthArray<QStringView, 8>;
Fields splitFields(QStringView line);

enum class ValueType { None, Number, Date, Text, Formula };
// "N", "D", "S" or "F", compared exactly; anything else writes nothing.
ValueType valueType(QStringView field);

// A floating-point number written with the locale's decimal separator (no group separators),
// blanks around it allowed. False when the text is not such a number or is not finite.
bool toNumber(QStringView text, const QLocale &locale, double *value);

// Reads numbers as toNumber() does, with the locale's symbols looked up once. Plain decimal
// numbers (digits, an optional minus sign and one decimal separator), which are most of what hosts
// write, are read without going through the locale, whose look-ups cost more than the rest of a
// descriptor line.
class NumberReader
{
public:
    explicit NumberReader(const QLocale &locale);
    bool read(QStringView text, double *value) const;

private:
    QLocale m_locale;
    char16_t m_decimal = 0; // 0: every text goes through the locale
    bool m_plainMinus = false;
};

// The date separator of the locale's short date format ('/' when it has none).
QChar dateSeparator(const QLocale &locale);
// A date in month, day, year order ("mm/dd/yyyy") with the given separator; one or two digits
// for month and day, four digits for the year (two digits name a year of the current century).
bool toDate(QStringView text, QChar separator, QDate *date);

// Text lines of a device. A line ends with LF, CR LF or at the end of the data. Each line is
// decoded as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise (the host writes 8-bit text).
class LineReader
{
public:
    explicit LineReader(QIODevice *device);
    bool atEnd() const;
    // The next line without its line end; an empty string once the data has ended.
    QString readLine();
    // The same into `line`, whose storage is reused from line to line.
    void readLine(QString &line);
    // True when the device reported a read error.
    bool failed() const { return m_failed; }

private:
    bool fill();

    QIODevice *m_device;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    bool m_eof = false;
    bool m_failed = false;
};

// Decodes one line of the file as LineReader does.
QString decodeLine(QByteArrayView bytes);
// The same into `text`, reusing its storage when the line is plain ASCII.
void decodeLine(QByteArrayView bytes, QString &text);

// The number of lines in the device from its current position on, counted as LineReader reads
// them.
qint64 countLines(QIODevice *device);

} // namespace descriptor
