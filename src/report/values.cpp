#include <quor/report/values.h>

#include <quor/report/fonts.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report::values {

namespace {

// Reads a plain decimal such as "-1234.56" with at most 15 digits exactly as the general parser
// does, at a fraction of its cost: the digits form an integer below 2^53 and a power of ten up to
// 10^15, both exact doubles, so their one quotient is the correctly rounded value. Anything else
// (exponents, a sign of +, leading zeros, bare points, more digits) returns false.
bool plainDecimal(QStringView t, QChar point, double *value)
{
    static constexpr double powers[]
        = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qsizetype i = 0;
    const qsizetype n = t.size();
    const bool negative = n > 0 && t[0] == u'-';
    if (negative)
        ++i;
    const qsizetype intStart = i;
    qint64 mantissa = 0;
    int digits = 0, decimals = 0;
    for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits)
        mantissa = mantissa * 10 + (t[i].unicode() - u'0');
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && t[intStart] == u'0'))
        return false;
    if (i < n && t[i] == point) {
        ++i;
        for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits, ++decimals)
            mantissa = mantissa * 10 + (t[i].unicode() - u'0');
        if (decimals == 0)
            return false;
    }
    if (i != n || digits > 15)
        return false;
    const double v = double(mantissa) / powers[decimals];
    *value = negative ? -v : v;
    return true;
}

} // namespace

double toNumber(QStringView text, double fallback, bool *ok)
{
    // Most numbers have no comma: read them in place rather than from a copy.
    const QStringView trimmed = text.trimmed();
    bool good = false;
    double v = 0;
    if (plainDecimal(trimmed, trimmed.contains(u',') ? u',' : u'.', &v)) {
        if (ok)
            *ok = true;
        return v;
    }
    if (trimmed.contains(u',')) {
        QString t = trimmed.toString();
        t.replace(u',', u'.');
        v = t.toDouble(&good);
    } else {
        v = trimmed.toDouble(&good);
    }
    if (ok)
        *ok = good && std::isfinite(v);
    return good && std::isfinite(v) ? v : fallback;
}

bool toBool(QStringView text, bool fallback)
{
    const QStringView t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1")
        return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t == u"0")
        return false;
    return fallback;
}

QColor delphiColor(qint64 value, const QColor &fallback)
{
    // Windows' default palette for the system colours (COLOR_* indices).
    static const QRgb system[]
        = {0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
            0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF,
            0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};
    const quint32 v = static_cast<quint32>(value);
    if (v == 0x1FFFFFFF)
        return {};
    if (v == 0x20000000)
        return fallback;
    if ((v & 0xFF000000u) == 0xFF000000u || (v & 0xFF000000u) == 0x80000000u) {
        const quint32 index = v & 0xFF;
        return index < std::size(system) ? QColor::fromRgb(system[index]) : fallback;
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QColor toColor(QStringView text, const QColor &fallback)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return fallback;
    return delphiColor(v, fallback);
}

} // namespace quor::report::values

namespace quor::report {

QFont FontSpec::toQFont() const
{
    QFont font;
    // Substitutes and script fallbacks are chosen here, before Qt's fallback would pick a face
    // of other widths.
    font.setFamilies(fontFamilies(family));
    // A positive Delphi height includes the internal leading, about a fifth of the cell.
    const int px = height < 0 ? -height : std::max(1, int(std::lround(height * 0.82)));
    font.setPixelSize(std::clamp(px, 1, 2000));
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

} // namespace quor::report
