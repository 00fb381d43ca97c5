#include "values.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report::values {

double toNumber(QStringView text, double fallback, bool *ok)
{
    // Most numbers have no comma: read them in place rather than from a copy.
    const QStringView trimmed = text.trimmed();
    bool good = false;
    double v = 0;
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
    QFont font(family);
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
