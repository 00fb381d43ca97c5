/*
 * Reads the descriptor file that drives a run and takes its lines apart into cells. LineReader
 * keeps a byte buffer and the position of the first unread byte. fill() drops the bytes already
 * read and then appends up to 64 KiB from the device. readLine() looks for LF and hands each line
 * to decodeLine(), which keeps plain ASCII as it is and otherwise decodes UTF-8, or Latin-1 when
 * the UTF-8 is invalid. The line's fields are then split on TAB and read as a cell reference, a
 * type letter, a number through NumberReader or toNumber(), or a date through toDate().
 * countLines() reads the device to its end, so a caller that reads the lines afterwards must seek
 * back first.
 */
#include <quor/exceldis/descriptor.h>

#include <QIODevice>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace descriptor {

namespace {

// An optional sign followed by decimal digits, nothing else.
bool toInteger(QStringView text, int *value)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    // A sign with no digits after it, such as "+" alone, is not a number.
    if (i == text.size())
        return false;
    qint64 result = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
        // The check runs after every digit, so the qint64 never holds more than 10 * INT_MAX + 9.
        // This also rejects "-2147483648", because the value is compared before the sign is
        // applied.
        if (result > std::numeric_limits<int>::max())
            return false;
    }
    *value = int(negative ? -result : result);
    return true;
}

bool isBlank(QChar c)
{
    // Every code unit up to 32 counts as blank: space, TAB, CR and the other control characters
    // alike.
    return c.unicode() <= 32;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

} // namespace

bool parseCellReference(QStringView field, CellReference *reference)
{
    // The first C splits the field. For "R12C3", c is 3, the row text is "12" and the column text
    // is "3". "C5" and "RC3" leave the row text empty, and toInteger() then refuses it.
    const qsizetype c = field.indexOf(u'C');
    if (field.isEmpty() || c < 0)
        return false;
    // The first character (normally R) is never looked at.
    const QStringView rowText = c >= 1 ? field.sliced(1, c - 1) : QStringView();
    const QStringView columnText = field.sliced(c + 1);
    CellReference result;
    if (!toInteger(rowText, &result.row) || !toInteger(columnText, &result.column))
        return false;
    *reference = result;
    return true;
}

Fields splitFields(QStringView line)
{
    // A plain scan: the fields are short, and a search call for each of them cost more than
    // looking at every character.
    Fields fields;
    const char16_t *text = line.utf16();
    const qsizetype size = line.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] == u'\t') {
            // The fields are views into `line`, so the line must outlive the returned Fields.
            fields.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last TAB is always appended. "a\t" therefore gives "a" and an empty
    // field, and a line with no TAB gives one field.
    fields.append(line.sliced(start));
    return fields;
}

ValueType valueType(QStringView field)
{
    if (field.size() != 1)
        return ValueType::None;
    switch (field[0].unicode()) {
    case u'N':
        return ValueType::Number;
    case u'D':
        return ValueType::Date;
    case u'S':
        return ValueType::Text;
    case u'F':
        return ValueType::Formula;
    default:
        return ValueType::None;
    }
}

bool toNumber(QStringView text, const QLocale &locale, double *value)
{
    const QStringView trimmed = trimmedBlanks(text);
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    double result = 0;
    // When the locale still accepts group separators, a copy that refuses them does the parsing.
    // This way "1,234" in an English locale fails instead of being read as 1234.
    if (locale.numberOptions() & QLocale::RejectGroupSeparator) {
        result = locale.toDouble(trimmed, &ok);
    } else {
        QLocale strict = locale;
        strict.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        result = strict.toDouble(trimmed, &ok);
    }
    // Any infinite or NaN result the locale produces is refused as well.
    if (!ok || !std::isfinite(result))
        return false;
    *value = result;
    return true;
}

NumberReader::NumberReader(const QLocale &locale)
    : m_locale(locale)
{
    m_locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    const QString decimal = m_locale.decimalPoint();
    // The fast path is used only when the locale writes ASCII digits and its decimal point is a
    // single non-digit character. Otherwise m_decimal stays 0 and every text goes through the
    // locale.
    if (m_locale.zeroDigit() == u"0"_s && decimal.size() == 1 && !decimal[0].isDigit())
        m_decimal = decimal[0].unicode();
    // When the locale's minus sign is not ASCII "-", a leading "-" makes the text not plain, and
    // the locale decides.
    m_plainMinus = m_locale.negativeSign() == u"-"_s;
}

bool NumberReader::read(QStringView text, double *value) const
{
    const QStringView trimmed = trimmedBlanks(text);
    // The text must be shorter than 64 code units because each code unit adds at most one byte to
    // `ascii`.
    if (m_decimal != 0 && !trimmed.isEmpty() && trimmed.size() < 64) {
        // Digits with at most one decimal separator between them, and a minus sign in front.
        char ascii[64];
        qsizetype n = 0;
        qsizetype i = 0;
        if (trimmed[0] == u'-' && m_plainMinus) {
            ascii[n++] = '-';
            ++i;
        }
        qsizetype digitsBefore = 0, digitsAfter = 0;
        bool decimal = false;
        // A text that is only "-" has nothing after the sign, so it is not plain.
        bool plain = i < trimmed.size();
        for (; plain && i < trimmed.size(); ++i) {
            const char16_t c = trimmed[i].unicode();
            if (c >= u'0' && c <= u'9') {
                ascii[n++] = char(c);
                ++(decimal ? digitsAfter : digitsBefore);
            } else if (c == m_decimal && !decimal) {
                ascii[n++] = '.';
                decimal = true;
            } else {
                plain = false;
            }
        }
        // There must be digits before the separator, and digits after it when a separator is
        // present. "12." and ",5" are left to the locale. With ',' as the separator, "-3,25"
        // becomes "-3.25" and reads as -3.25.
        if (plain && digitsBefore > 0 && (!decimal || digitsAfter > 0)) {
            double result = 0;
            const auto [end, status] = std::from_chars(ascii, ascii + n, result);
            if (status == std::errc() && end == ascii + n && std::isfinite(result)) {
                *value = result;
                return true;
            }
        }
    }
    // m_locale already refuses group separators, so toNumber() takes its first branch and does not
    // copy the locale.
    return toNumber(trimmed, m_locale, value);
}

QChar dateSeparator(const QLocale &locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        // The result is the first character of the short format that is not a letter, quote or
        // space. "M/d/yy" gives '/' and "dd.MM.yyyy" gives '.'.
        if (!c.isLetter() && c != u'\'' && !c.isSpace())
            return c;
    }
    return u'/';
}

bool toDate(QStringView text, QChar separator, QDate *date)
{
    const QStringView trimmed = trimmedBlanks(text);
    int parts[3] = {0, 0, 0};
    qsizetype digits[3] = {0, 0, 0};
    int part = 0;
    for (const QChar c : trimmed) {
        if (c == separator) {
            if (++part > 2)
                return false;
            continue;
        }
        // Each part is capped at four digits, so no part exceeds 9999.
        if (c < u'0' || c > u'9' || digits[part] >= 4)
            return false;
        parts[part] = parts[part] * 10 + (c.unicode() - u'0');
        ++digits[part];
    }
    // Exactly two separators are needed, and month and day must have one or two digits each. Empty
    // text stops here because `part` is still 0.
    if (part != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2)
        return false;
    int year = parts[2];
    if (digits[2] == 2)
        year += QDate::currentDate().year() / 100 * 100;
    else if (digits[2] != 4)
        return false;
    const QDate result(year, parts[0], parts[1]);
    // QDate turns down impossible days, such as February 30.
    if (!result.isValid())
        return false;
    *date = result;
    return true;
}

QString decodeLine(QByteArrayView bytes)
{
    QString text;
    decodeLine(bytes, text);
    return text;
}

void decodeLine(QByteArrayView bytes, QString &text)
{
    // Plain ASCII, nearly every line a host writes, is widened in place: a fresh string for each of
    // a million lines cost more than decoding them.
    text.resize(bytes.size());
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = bytes.size();
    const char *in = bytes.data();
    // All the bytes are ORed together, so the result stays below 0x80 only when every byte is
    // ASCII. In that case the widened copy is already the decoded line.
    unsigned char any = 0;
    for (qsizetype i = 0; i < size; ++i) {
        any |= static_cast<unsigned char>(in[i]);
        out[i] = static_cast<unsigned char>(in[i]);
    }
    if (any < 0x80)
        return;
    // The Stateless flag makes each line decode on its own, with nothing carried over from the
    // line before.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
}

LineReader::LineReader(QIODevice *device)
    : m_device(device)
{ }

bool LineReader::fill()
{
    if (m_eof)
        return false;
    // Dropping the consumed bytes first keeps the buffer to unread data only. It also shifts every
    // index down by m_position, which readLine() takes into account.
    if (m_position > 0) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
    constexpr qint64 chunk = 1 << 16;
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + chunk);
    const qint64 got = m_device->read(m_buffer.data() + old, chunk);
    if (got <= 0) {
        m_buffer.resize(old);
        m_eof = true;
        // A return of 0 means end of data and a negative one means a read error. Both stop any
        // further reading.
        m_failed = got < 0;
        return false;
    }
    m_buffer.resize(old + got);
    return true;
}

bool LineReader::atEnd() const
{
    if (m_position < m_buffer.size())
        return false;
    if (m_eof)
        return true;
    // Reading the next chunk is the only way to learn whether data remains, so atEnd() can grow
    // the buffer.
    const_cast<LineReader *>(this)->fill();
    return m_position >= m_buffer.size();
}

QString LineReader::readLine()
{
    QString line;
    readLine(line);
    return line;
}

void LineReader::readLine(QString &line)
{
    qsizetype searchFrom = m_position;
    for (;;) {
        const qsizetype lf = m_buffer.indexOf('\n', searchFrom);
        if (lf >= 0) {
            qsizetype end = lf;
            // A CR is removed only when it sits directly before the LF and inside this line.
            if (end > m_position && m_buffer[end - 1] == '\r')
                --end;
            decodeLine(QByteArrayView(m_buffer).sliced(m_position, end - m_position), line);
            m_position = lf + 1;
            return;
        }
        const qsizetype consumed = m_position;
        // fill() moves the unread bytes to index 0. The bytes already searched then end at size -
        // consumed, so the next search starts there and does not scan them again.
        searchFrom = m_buffer.size() - consumed;
        if (!fill()) {
            // The last line has no line end.
            qsizetype end = m_buffer.size();
            if (end > m_position && m_buffer[end - 1] == '\r')
                --end;
            decodeLine(QByteArrayView(m_buffer).sliced(m_position, end - m_position), line);
            m_position = m_buffer.size();
            return;
        }
    }
}

qint64 countLines(QIODevice *device)
{
    qint64 lines = 0;
    // Starting with '\n' means an empty device counts 0 lines. "a\nb" counts 2, and so does
    // "a\nb\n".
    char last = '\n'; // bytes after the last line feed make one more line
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = device->read(buffer, sizeof buffer);
        // A read error ends the count just as the end of data does. The device is left where
        // reading stopped.
        if (got <= 0)
            break;
        const char *end = buffer + got;
        for (const char *p = buffer; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))));) {
            ++lines;
            ++p;
        }
        last = buffer[got - 1];
    }
    return last == '\n' ? lines : lines + 1;
}

} // namespace descriptor
