/*
 * Turns numbers and date-times into display text with the template's patterns. Number patterns
 * come in two forms: section patterns ("positive;negative;zero") built from 0, #, comma, dot and E
 * placeholders, and printf-like patterns built around a '%' conversion. Date patterns are runs of
 * letters whose length picks the form. DisplayFormat::fromTag builds a format from a tag whose
 * first letter picks the kind. apply() converts the value with the expression language's rules
 * before handing it to these formatters; a value that does not convert is shown as its plain text.
 * The caller supplies the decimal and thousands separators; the default locale only supplies the
 * currency symbol and the day and month names.
 */
#include <quor/report/format.h>

#include "expression.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// Digits of |value| rounded to `decimals`, as integer and fraction strings.
void splitNumber(double value, int decimals, QString *intPart, QString *fracPart)
{
    // Decimals are clamped to 0..15 and the sign is dropped, because each caller adds the sign
    // itself; for example 1234.567 with 2 gives "1234" and "57".
    const QString fixed = QString::number(std::fabs(value), 'f', std::clamp(decimals, 0, 15));
    const qsizetype dot = fixed.indexOf(u'.');
    *intPart = dot < 0 ? fixed : fixed.left(dot);
    *fracPart = dot < 0 ? QString() : fixed.mid(dot + 1);
}

QString groupThousands(const QString &digits, QChar separator)
{
    if (separator.isNull())
        return digits;
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out.append(digits[i]);
        // `left` counts the digits still to come, so "1234567" gets a separator after its 1st and
        // 4th digits: "1,234,567".
        const qsizetype left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out.append(separator);
    }
    return out;
}

// Shows up to 15 significant digits with trailing zeros removed, switching to exponent form for
// nonzero magnitudes below 1e-5 or from 1e15 up.
QString generalNumber(double v, QChar decimalSeparator)
{
    QString s;
    const double a = std::fabs(v);
    if (a != 0 && (a < 1e-5 || a >= 1e15)) {
        s = QString::number(v, 'E', 14);
        // 1.23400000000000E+020 -> 1.234E+20, as Delphi writes it
        const qsizetype e = s.indexOf(u'E');
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        while (mant.endsWith(u'0'))
            mant.chop(1);
        if (mant.endsWith(u'.'))
            mant.chop(1);
        const QChar sign = exp[0];
        exp = exp.mid(1);
        // Leading zeros of the exponent are removed, but its last digit is always kept.
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + sign + exp;
    } else {
        // Magnitudes of 1 or more get 14 minus their integer exponent in decimals, e.g. 123.4 gets
        // 12, so 15 significant digits in all; smaller magnitudes get 14.
        s = QString::number(v, 'f', std::max(0, 14 - int(a >= 1 ? std::floor(std::log10(a)) : 0)));
        if (s.contains(u'.')) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.'))
                s.chop(1);
        }
        // Negative zero prints as "-0" before this step.
        if (s == u"-0")
            s = u"0"_s;
    }
    if (decimalSeparator != u'.')
        s.replace(u'.', decimalSeparator);
    return s;
}

// Splits only on ';' outside quotes and keeps the quotes inside each section; there is always at
// least one section, empty for an empty pattern, and an unclosed quote runs to the end.
QList<QString> splitSections(QStringView pattern)
{
    QList<QString> sections;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            cur.append(c);
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            cur.append(c);
        } else if (c == u';') {
            sections.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    sections.append(cur);
    return sections;
}

// Money in the default locale's way: its currency symbol before or after the number, with the
// blank the locale puts between them. The number keeps the template's separators.
QString withCurrencySymbol(const QString &number)
{
    // Formats a sample amount of 1 in the default locale to learn where the symbol sits relative
    // to the digits and what blank lies between them.
    const QLocale locale;
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    if (symbol.isEmpty())
        return number;
    const QString sample = locale.toCurrencyString(1.0);
    const qsizetype at = sample.indexOf(symbol);
    const qsizetype digit = sample.indexOf(locale.toString(1));
    if (at < 0 || digit < 0)
        return number;
    // Symbol first: whatever the sample has between symbol and digit, such as a space, goes
    // between them here too.
    if (at < digit)
        return symbol + sample.mid(at + symbol.size(), digit - at - symbol.size()) + number;
    // Symbol last: the sample's number is taken to end after its last "0" (from its decimals), and
    // the text from there up to the symbol is kept.
    const qsizetype numberEnd = sample.lastIndexOf(locale.toString(0)) + 1;
    return number + sample.mid(numberEnd, at - numberEnd) + symbol;
}

} // namespace

namespace format {

QString formatFloat(QStringView pattern, double value, QChar decimalSeparator, QChar thousandSeparator)
{
    // An empty pattern gives the general form, as generalNumber writes it.
    if (pattern.isEmpty())
        return generalNumber(value, decimalSeparator);
    const QList<QString> sections = splitSections(pattern);
    QString section = sections[0];
    bool negative = value < 0;
    // A negative value uses the second section only when it exists and is not empty; a zero value
    // uses the third only on the same terms, so with two sections a zero takes the first.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        negative = false; // the section writes its own sign
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        section = sections[2];
    }

    // Literal text before and after the digit placeholders; the placeholders in between.
    QString prefix, suffix, body;
    // Only the first run of placeholders forms the body: once a literal follows it, any later
    // placeholder characters are copied into the suffix.
    int state = 0; // 0 prefix, 1 body, 2 suffix
    QChar quote;
    for (QChar c : section) {
        // Quoted text is literal and the quotes themselves are dropped; a quote that opens after
        // the body ends the body.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (state == 0 ? prefix : suffix).append(c);
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            if (state == 1)
                state = 2;
            continue;
        }
        // '+' and '-' count as placeholders only right after an E in the body, where they belong
        // to the exponent.
        const bool placeholder = c == u'0' || c == u'#' || c == u'.' || c == u',' || c == u'E' || c == u'e'
            || ((c == u'+' || c == u'-') && state == 1 && (body.endsWith(u'E') || body.endsWith(u'e')));
        // An uppercase E met before any digit placeholder stays literal prefix text.
        if (placeholder && state < 2 && (state == 1 || c != u'E')) {
            state = 1;
            body.append(c);
        } else {
            if (state == 1)
                state = 2;
            (state == 0 ? prefix : suffix).append(c);
        }
    }
    // A section with no placeholders shows only its literals; the value does not appear.
    if (body.isEmpty())
        return prefix + suffix;

    const qsizetype ePos = body.indexOf(u'E', 0, Qt::CaseInsensitive);
    const QString mantissa = ePos < 0 ? body : body.left(ePos);
    const qsizetype dot = mantissa.indexOf(u'.');
    const QString intPat = dot < 0 ? mantissa : mantissa.left(dot);
    const QString fracPat = dot < 0 ? QString() : mantissa.mid(dot + 1);
    // For "#,##0.00#" this gives grouping, minInt 1, minFrac 2 and maxFrac 3.
    const bool thousands = intPat.contains(u',');
    const int minInt = int(intPat.count(u'0'));
    const int minFrac = int(fracPat.count(u'0'));
    const int maxFrac = int(fracPat.count(u'0') + fracPat.count(u'#'));

    double v = std::fabs(value);
    QString expText;
    if (ePos >= 0) {
        int exponent = v == 0 ? 0 : int(std::floor(std::log10(v)));
        v = v / std::pow(10.0, exponent);
        // If rounding the mantissa to maxFrac digits would reach 10, the exponent moves up first:
        // 9.996 with maxFrac 2 rounds to 1000 hundredths, so v becomes 0.9996 and then prints as
        // "1.00" with the exponent one higher.
        if (std::round(v * std::pow(10.0, maxFrac)) >= 10 * std::pow(10.0, maxFrac)) {
            v /= 10;
            ++exponent;
        }
        const QString expPat = body.mid(ePos + 1);
        const bool plus = expPat.startsWith(u'+');
        // The exponent is padded to the count of '0's after the E, with at least one digit; '+' in
        // the pattern shows the sign of positive exponents, a negative one always shows its '-',
        // and the E keeps the pattern's case.
        const int expDigits = std::max<int>(1, int(expPat.count(u'0')));
        QString digits = QString::number(std::abs(exponent)).rightJustified(expDigits, u'0');
        expText = body[ePos] + QString(exponent < 0 ? u"-"_s : (plus ? u"+"_s : QString())) + digits;
    }
    QString intPart, fracPart;
    // Trace of 1234.5 with "#,##0.00": the parts are "1234" and "50", both fraction zeros are kept
    // since minFrac is 2, and grouping gives "1,234.50".
    splitNumber(v, maxFrac, &intPart, &fracPart);
    while (fracPart.size() > minFrac && fracPart.endsWith(u'0'))
        fracPart.chop(1);
    // With no '0' before the point, a zero integer part is dropped: 0.5 with "#.##" gives ".5".
    if (intPart == u"0" && minInt == 0)
        intPart.clear();
    if (intPart.size() < minInt)
        intPart = intPart.rightJustified(minInt, u'0');
    if (thousands)
        intPart = groupThousands(intPart, thousandSeparator);
    QString number = intPart;
    if (!fracPart.isEmpty())
        number += decimalSeparator + fracPart;
    // When nothing is left, e.g. 0.3 with "#" (rounds to "0", then cleared), the result is "0".
    if (number.isEmpty())
        number = u"0"_s;
    // A negative that rounds to all zeros gets no minus: -0.004 with "0.00" gives "0.00".
    // Otherwise the minus goes before the prefix.
    const bool allZero = !std::any_of(number.begin(), number.end(), [](QChar c) { return c.isDigit() && c != u'0'; });
    return (negative && !allZero ? u"-"_s : QString()) + prefix + number + expText + suffix;
}

QString formatPrintf(QStringView pattern, double value, QChar decimalSeparator, QChar thousandSeparator)
{
    // Only the first '%' is a conversion; the text around it is kept as literal prefix and suffix.
    const qsizetype pct = pattern.indexOf(u'%');
    if (pct < 0)
        return formatFloat(pattern, value, decimalSeparator, thousandSeparator);
    qsizetype i = pct + 1;
    bool leftAlign = false;
    if (i < pattern.size() && pattern[i] == u'-') {
        leftAlign = true;
        ++i;
    }
    int width = 0;
    // Width is capped at 100 and precision at 15; either '.' or ',' starts the precision.
    while (i < pattern.size() && pattern[i].isDigit())
        width = std::min(width * 10 + pattern[i++].digitValue(), 100);
    int precision = -1;
    if (i < pattern.size() && (pattern[i] == u'.' || pattern[i] == u',')) {
        ++i;
        precision = 0;
        while (i < pattern.size() && pattern[i].isDigit())
            precision = std::min(precision * 10 + pattern[i++].digitValue(), 15);
    }
    // A pattern that ends before its conversion letter is returned unchanged.
    if (i >= pattern.size())
        return pattern.toString();
    const QChar type = pattern[i].toLower();
    const QString prefix = pattern.left(pct).toString();
    const QString suffix = pattern.mid(i + 1).toString();
    QString out;
    switch (type.unicode()) {
    case 'd':
    case 'u': {
        // 'd' and 'u' both truncate toward zero and keep the sign; precision pads the digits with
        // zeros, so -7 with "%.3d" gives "-007".
        const qint64 n = qint64(std::trunc(value));
        out = QString::number(n);
        if (precision > 0) {
            const bool neg = n < 0;
            out = QString::number(neg ? -n : n).rightJustified(precision, u'0');
            if (neg)
                out.prepend(u'-');
        }
        break;
    }
    case 'x':
        out = QString::number(qint64(std::trunc(value)), 16).toUpper();
        break;
    case 'e':
        // Without a precision, 15 decimals are shown.
        out = QString::number(value, 'E', precision < 0 ? 15 : precision);
        out.replace(u'.', decimalSeparator);
        break;
    case 'g':
        out = generalNumber(value, decimalSeparator);
        break;
    case 'f':
    case 'n':
    case 'm': {
        QString intPart, fracPart;
        // Two decimals by default; 'n' and 'm' group thousands and 'f' does not.
        splitNumber(value, precision < 0 ? 2 : precision, &intPart, &fracPart);
        if (type != u'f')
            intPart = groupThousands(intPart, thousandSeparator);
        out = intPart;
        if (!fracPart.isEmpty())
            out += decimalSeparator + fracPart;
        const bool allZero = !std::any_of(out.begin(), out.end(), [](QChar c) { return c.isDigit() && c != u'0'; });
        // The currency symbol is added before the minus, so the minus ends up ahead of the symbol;
        // an amount that rounds to zero gets no minus, as in formatFloat.
        if (type == u'm')
            out = withCurrencySymbol(out);
        if (value < 0 && !allZero)
            out.prepend(u'-');
        break;
    }
    default:
        out = generalNumber(value, decimalSeparator);
        break;
    }
    // Shorter results are padded with spaces up to the width, on the right when the pattern had
    // '-'.
    if (out.size() < width)
        out = leftAlign ? out.leftJustified(width) : out.rightJustified(width);
    return prefix + out + suffix;
}

QString formatDateTime(QStringView pattern, const QDateTime &value)
{
    // The default locale is captured on the first call; later changes to it are not seen here.
    static const QLocale locale;
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    bool lastWasHour = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        qsizetype run = 1;
        // Letters are grouped in runs, ignoring case, and the run length picks the form, e.g. "dd"
        // is the zero-padded day and "dddd" the long day name.
        while (i + run < n && pattern[i + run].toLower() == lc)
            ++run;
        // Quoted text is copied without its quotes; an unclosed quote runs to the end of the
        // pattern.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = pattern.indexOf(c, i + 1);
            out += pattern.mid(i + 1, end < 0 ? n - i - 1 : end - i - 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Writes lower-case "am" or "pm"; the hour letters still print 0 to 23.
        if (pattern.mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? u"am"_s : u"pm"_s;
            i += 5;
            continue;
        }
        switch (lc.unicode()) {
        // Runs of five letters give the short date form and six or more give the long date form,
        // by formatting those fixed patterns.
        case 'd':
            if (run == 1)
                out += QString::number(d.day());
            else if (run == 2)
                out += QString::number(d.day()).rightJustified(2, u'0');
            else if (run == 3)
                out += locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4)
                out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (run == 5)
                out += formatDateTime(u"dd/mm/yyyy", value);
            else
                out += formatDateTime(u"dddd, d mmmm yyyy", value);
            lastWasHour = false;
            break;
        case 'm':
            // After an hour run, with only spaces or ':' in between, one or two 'm' mean minutes,
            // so "hh:mm" shows the minute; 'n' always means minutes.
            if (lastWasHour && run <= 2) {
                out += run == 1 ? QString::number(t.minute()) : QString::number(t.minute()).rightJustified(2, u'0');
            } else if (run == 1) {
                out += QString::number(d.month());
            } else if (run == 2) {
                out += QString::number(d.month()).rightJustified(2, u'0');
            } else if (run == 3) {
                out += locale.monthName(d.month(), QLocale::ShortFormat);
            } else {
                out += locale.monthName(d.month(), QLocale::LongFormat);
            }
            lastWasHour = false;
            break;
        case 'y':
            // One or two letters give the year modulo 100, zero-padded, so a year ending in 5
            // shows "05"; longer runs give the full year.
            out += run <= 2 ? QString::number(d.year() % 100).rightJustified(2, u'0') : QString::number(d.year());
            lastWasHour = false;
            break;
        case 'h':
            out += run == 1 ? QString::number(t.hour()) : QString::number(t.hour()).rightJustified(2, u'0');
            lastWasHour = true;
            break;
        case 'n':
            out += run == 1 ? QString::number(t.minute()) : QString::number(t.minute()).rightJustified(2, u'0');
            lastWasHour = false;
            break;
        case 's':
            out += run == 1 ? QString::number(t.second()) : QString::number(t.second()).rightJustified(2, u'0');
            lastWasHour = false;
            break;
        case 'z':
            // Three or more letters give milliseconds padded to 3 digits; fewer give them
            // unpadded.
            out += run >= 3 ? QString::number(t.msec()).rightJustified(3, u'0') : QString::number(t.msec());
            lastWasHour = false;
            break;
        // The whole run prints once: the date alone at midnight, otherwise the date and the time.
        case 'c':
            out += formatDateTime(t == QTime(0, 0) ? u"dd/mm/yyyy" : u"dd/mm/yyyy hh:nn:ss", value);
            break;
        default:
            // Any other character is copied as is; one that is neither a space nor ':' ends the
            // hour context for a following 'm'.
            out += pattern.mid(i, run);
            if (!c.isSpace() && c != u':')
                lastWasHour = false;
            break;
        }
        i += run;
    }
    return out;
}

bool toDateTime(const QVariant &value, QDateTime *out)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        *out = value.toDateTime();
        return out->isValid();
    case QMetaType::QDate:
        *out = value.toDate().startOfDay();
        return out->isValid();
    // A time alone goes on the same base date that numeric serials count from.
    case QMetaType::QTime:
        *out = QDateTime(QDate(1899, 12, 30), value.toTime());
        return out->isValid();
    // Numbers are day serials from that base date, with the fraction as the time of day, so 1.5 is
    // one day and twelve hours after the base; non-finite values and magnitudes above 3e6 are
    // rejected.
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const double serial = value.toDouble();
        if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
            return false;
        const qint64 ms = qint64(std::llround(serial * 86400000.0));
        *out = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(ms);
        return true;
    }
    default:
        break;
    }
    // Text is trimmed and tried against the patterns in order, and the first that parses wins, so
    // a slashed date is read day first.
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return false;
    static const char16_t *const patterns[]
        = {u"yyyy-MM-ddTHH:mm:ss.zzz", u"yyyy-MM-ddTHH:mm:ss", u"yyyy-MM-dd HH:mm:ss", u"yyyy-MM-dd HH:mm",
            u"yyyy-MM-dd", u"dd/MM/yyyy HH:mm:ss", u"dd/MM/yyyy HH:mm", u"dd/MM/yyyy", u"d/M/yyyy",
            u"dd.MM.yyyy HH:mm:ss", u"dd.MM.yyyy", u"dd-MM-yyyy", u"yyyyMMdd", u"HH:mm:ss", u"HH:mm"};
    for (const char16_t *p : patterns) {
        const QString pattern = QString::fromUtf16(p);
        QDateTime dt = QDateTime::fromString(text, pattern);
        // If the full date-time parse of a time-only pattern fails, the time is parsed alone and
        // put on the base date.
        if (!dt.isValid() && pattern.startsWith(u"HH")) {
            const QTime time = QTime::fromString(text, pattern);
            if (time.isValid())
                dt = QDateTime(QDate(1899, 12, 30), time);
        }
        if (dt.isValid()) {
            *out = dt;
            return true;
        }
    }
    return false;
}

} // namespace format

QString DisplayFormat::apply(const QVariant &value) const
{
    switch (kind) {
    case None:
    case Text:
        return expression::toString(value);
    case Numeric: {
        // An invalid or null value shows as empty text, not as zero.
        if (!value.isValid() || value.isNull())
            return {};
        bool ok = false;
        const double v = expression::toDouble(value, &ok);
        if (!ok)
            return expression::toString(value);
        // Any '%' in the format picks the printf-like form; otherwise it is a section pattern.
        if (formatStr.contains(u'%'))
            return format::formatPrintf(formatStr, v, decimalSeparator, thousandSeparator);
        return format::formatFloat(formatStr, v, decimalSeparator, thousandSeparator);
    }
    case DateTime: {
        QDateTime dt;
        if (!format::toDateTime(value, &dt))
            return expression::toString(value);
        // An empty format uses "c", so midnight shows only the date.
        return format::formatDateTime(formatStr.isEmpty() ? u"c"_s : formatStr, dt);
    }
    case Boolean: {
        // The format lists the false word, then the true word, as in "No,Yes"; with fewer than two
        // words, "True" and "False" are used.
        const QStringList words = formatStr.split(u',');
        const bool b = expression::toBool(value);
        if (words.size() >= 2)
            return b ? words[1] : words[0];
        return b ? u"True"_s : u"False"_s;
    }
    }
    return expression::toString(value);
}

DisplayFormat DisplayFormat::fromTag(QStringView tag)
{
    // An empty tag gives a default-constructed format.
    DisplayFormat f;
    if (tag.isEmpty())
        return f;
    // The first letter, in either case, picks the kind: n numeric, d date-time, b boolean,
    // anything else text; the rest of the tag is the format string.
    const QChar k = tag[0].toLower();
    f.formatStr = tag.mid(1).toString();
    if (k == u'n') {
        f.kind = Numeric;
        // In a tag the character between width and precision is the decimal separator.
        const qsizetype pct = f.formatStr.indexOf(u'%');
        if (pct >= 0) {
            // The scan goes over the digits and '-' after the '%' and stops at anything else. The
            // first ',' or '.' found becomes the decimal separator and the other character the
            // thousands separator, so "%2,2n" gives a ',' decimal and '.' thousands.
            for (qsizetype i = pct + 1; i < f.formatStr.size(); ++i) {
                const QChar c = f.formatStr[i];
                if (c == u',' || c == u'.') {
                    f.decimalSeparator = c;
                    f.thousandSeparator = c == u',' ? u'.' : u',';
                    break;
                }
                if (!c.isDigit() && c != u'-')
                    break;
            }
        }
    } else if (k == u'd') {
        f.kind = DateTime;
    } else if (k == u'b') {
        f.kind = Boolean;
    } else {
        f.kind = Text;
    }
    return f;
}

} // namespace quor::report
