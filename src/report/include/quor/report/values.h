#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace quor::report {

// Readers for the value encodings of `.fr3` attributes. Each returns the fallback when the text
// cannot be read, so an odd value never stops a template from loading.
namespace values {

// Numbers as designers write them: decimal comma or point, optional exponent ("2,685E-5").
double toNumber(QStringView text, double fallback = 0, bool *ok = nullptr);
// "True"/"False" in any case; also 1/0.
bool toBool(QStringView text, bool fallback);
// Delphi TColor: a BGR integer, a system colour (0xFF0000nn as a negative number), clNone
// (0x1FFFFFFF, returned as an invalid QColor) and clDefault (returned as `fallback`).
QColor toColor(QStringView text, const QColor &fallback = Qt::black);
// A Delphi colour written as an integer, e.g. for tests and the client.
QColor delphiColor(qint64 value, const QColor &fallback = Qt::black);

// Millimetres to pixels at 96 dpi and back.
constexpr double mmToPx(double mm)
{
    return mm * 96.0 / 25.4;
}
constexpr double pxToMm(double px)
{
    return px * 25.4 / 96.0;
}

} // namespace values

// A font as templates describe it: family, Delphi height (negative: em height in pixels at
// 96 dpi), style bits (1 bold, 2 italic, 4 underline, 8 strike-out) and colour.
struct FontSpec
{
    QString family = QStringLiteral("Arial");
    int height = -13;
    int style = 0;
    QColor color = Qt::black;

    // A QFont whose pixel size is in the report's 96-dpi pixels; it scales with the painter.
    QFont toQFont() const;
    bool operator==(const FontSpec &) const = default;
};

} // namespace quor::report
