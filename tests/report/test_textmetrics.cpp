// Text measured as the templates' designer measured it, and the fonts that stand in for theirs.
#include "reporttestutil.h"
#include "textlayout.h"

#include <quor/report/fonts.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

FontSpec font(const QString &family, int height, int style = 0)
{
    FontSpec f;
    f.family = family;
    f.height = height;
    f.style = style;
    return f;
}

// The width the designer saw: each character's advance rounded to a whole pixel.
double designerWidth(const FontSpec &f, const QString &text)
{
    const QFontMetricsF fm(f.toQFont());
    double w = 0;
    for (const QChar c : text)
        w += std::round(fm.horizontalAdvance(c));
    return w;
}

// The family that draws the first character of `text` in `f`.
QString drawingFamily(const FontSpec &f, const QString &text)
{
    QTextLayout layout(text, f.toQFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

} // namespace

// Texts that filled their memo to the pixel in the designer, whose fractional widths are wider
// than the memo: they stay on one line, and a memo a pixel narrower still wraps them.
TEST(TextMetrics, NearFitMemoKeepsItsOneLine)
{
    struct Case
    {
        FontSpec font;
        QString text;
    };
    const Case cases[] = {
        {font(u"Arial"_s, -11), u"Telefone: (11) 3456-7890"_s},
        {font(u"Arial"_s, -13), u"Telefone: (11) 3456-7890"_s},
        {font(u"Arial"_s, -13), u"20"_s},
        {font(u"Arial"_s, -16), u"Container item 12345 on the quay"_s},
        {font(u"Arial"_s, -13, 1), u"Container item 12345 on the quay"_s},
        {font(u"Times New Roman"_s, -12), u"Telefone: (11) 3456-7890"_s},
        {font(u"Times New Roman"_s, -16), u"Valor Total:"_s},
        {font(u"Courier New"_s, -12), u"Valor Total:"_s},
        {font(u"Calibri"_s, -13), u"Valor Total:"_s},
        {font(u"Tahoma"_s, -13), u"Telefone: (11) 3456-7890"_s},
        {font(u"Verdana"_s, -13), u"20"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u"%1 %2 \"%3\""_s.arg(c.font.family).arg(c.font.height).arg(c.text).toStdString());
        TextStyle style;
        style.font = c.font;
        style.hAlign = HAlign::Right;
        const double fits = designerWidth(c.font, c.text);
        ASSERT_GT(QFontMetricsF(c.font.toQFont()).horizontalAdvance(c.text), fits); // a near fit
        const TextBlock block = layoutText(c.text, style, QSizeF(fits + 2 * style.gapX, 20));
        ASSERT_EQ(block.lines.size(), 1u);
        EXPECT_EQ(block.lines[0].width, fits);
        // Right-aligned by the designer's width: the text starts at the gap.
        EXPECT_DOUBLE_EQ(block.lines[0].origin.x(), style.gapX);
        EXPECT_GT(layoutText(c.text, style, QSizeF(fits + 2 * style.gapX - 1, 20)).lines.size(), 1u);
    }
}

// Lines are a whole number of pixels apart, ascent and descent each rounded, as in the designer.
TEST(TextMetrics, LinePitchIsWholePixels)
{
    for (const FontSpec &f : {font(u"Arial"_s, -11), font(u"Times New Roman"_s, -13), font(u"Calibri"_s, -15)}) {
        TextStyle style;
        style.font = f;
        const TextBlock block = layoutText(u"one\ntwo"_s, style, QSizeF(200, 100));
        ASSERT_EQ(block.lines.size(), 2u);
        const double pitch = block.lines[1].origin.y() - block.lines[0].origin.y();
        EXPECT_EQ(pitch, std::round(pitch));
        EXPECT_EQ(block.lines[0].origin.y(),
            style.gapY + style.lineSpacing / 2 + std::round(QFontMetricsF(f.toQFont()).ascent()));
    }
}

TEST(TextMetrics, SubstitutesAreMetricCompatibleOrOfTheSameKind)
{
    resetFontSubstitutes();
    const std::pair<QString, QString> cases[] = {
        {u"Arial"_s, u"Liberation Sans"_s},
        {u"ARIAL"_s, u"Liberation Sans"_s},
        {u"Times New Roman"_s, u"Liberation Serif"_s},
        {u"Courier New"_s, u"Liberation Mono"_s},
        {u"Calibri"_s, u"Carlito"_s},
        {u"Calibri Light"_s, u"Carlito"_s},
        {u"Cambria"_s, u"Caladea"_s},
        {u"Arial Narrow"_s, u"Liberation Sans Narrow"_s},
        {u"Tahoma"_s, u"Liberation Sans"_s},
        {u"Verdana"_s, u"DejaVu Sans"_s},
        {u"MS sans Serif"_s, u"Liberation Sans"_s},
        {u"Segoe UI Variable Small"_s, u"Liberation Sans"_s},
        {u"Lucida Console"_s, u"Liberation Mono"_s},
        {u"Bell MT"_s, u"Liberation Serif"_s},
        {u"Clarendon BT"_s, u"Liberation Serif"_s},
        {u"宋体"_s, u"Noto Serif CJK SC"_s},
        {u"黑体"_s, u"Noto Sans CJK SC"_s},
        {u"MS Gothic"_s, u"Noto Sans CJK JP"_s},
        {u"Traditional Arabic"_s, u"Noto Naskh Arabic"_s},
        // Unknown families by the words of their name.
        {u"Acme Old Style Serif"_s, u"Liberation Serif"_s},
        {u"Acme Mono"_s, u"Liberation Mono"_s},
        {u"Acme Condensed"_s, u"Liberation Sans Narrow"_s},
        {u"Acme"_s, u"Liberation Sans"_s},
        // An installed family is used as it is.
        {u"DejaVu Serif"_s, u"DejaVu Serif"_s},
    };
    for (const auto &[requested, expected] : cases) {
        SCOPED_TRACE(requested.toStdString());
        EXPECT_EQ(substituteFamily(requested), expected);
        // and Qt draws with it
        EXPECT_EQ(QFontInfo(font(requested, -13).toQFont()).family(), expected);
    }
}

// Arabic, Hebrew and Chinese in a Latin font are drawn in a Noto face of the font's kind,
// not in whatever face Qt's fallback finds first.
TEST(TextMetrics, ScriptsFallBackToNotoOfTheSameKind)
{
    resetFontSubstitutes();
    const struct
    {
        QString family;
        QString text;
        QString expected;
    } cases[] = {
        {u"Arial"_s, u"مرحبا"_s, u"Noto Sans Arabic"_s},
        {u"Times New Roman"_s, u"مرحبا"_s, u"Noto Naskh Arabic"_s},
        {u"Tahoma"_s, u"שלום"_s, u"Noto Sans Hebrew"_s},
        {u"Arial"_s, u"发票号码"_s, u"Noto Sans CJK SC"_s},
        {u"Times New Roman"_s, u"发票号码"_s, u"Noto Serif CJK SC"_s},
        {u"MS Gothic"_s, u"請求書"_s, u"Noto Sans CJK JP"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.family + u' ' + c.text).toStdString());
        EXPECT_EQ(drawingFamily(font(c.family, -13), c.text), c.expected);
    }
}

// Shaped right-to-left text is measured as drawn: a memo just wide enough keeps it on one line,
// and wrapping breaks it between words.
TEST(TextMetrics, ArabicTextWrapsBetweenWords)
{
    resetFontSubstitutes();
    const QString text = u"رقم الفاتورة والتاريخ"_s;
    TextStyle style;
    style.font = font(u"Arial"_s, -13);
    const TextBlock natural = layoutText(text, style, QSizeF(1000, 40));
    ASSERT_EQ(natural.lines.size(), 1u);
    const double w = natural.lines[0].width;
    EXPECT_NEAR(w, QFontMetricsF(style.font.toQFont()).horizontalAdvance(text), 8);
    EXPECT_EQ(layoutText(text, style, QSizeF(w + 2 * style.gapX, 40)).lines.size(), 1u);
    const TextBlock wrapped = layoutText(text, style, QSizeF(w * 0.7, 40));
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(wrapped.lines[0].text + u' ' + wrapped.lines[1].text, text);
}

TEST(TextMetrics, OverrideFileTakesPrecedence)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"fontsubstitutes.txt"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "# our corporate fonts\nTahoma = Liberation Serif\n\nHouse Font = Not Installed Anywhere, Liberation Mono\n");
    f.close();
    QString error;
    ASSERT_TRUE(loadFontSubstitutes(path, &error)) << error.toStdString();
    EXPECT_EQ(substituteFamily(u"tahoma"_s), u"Liberation Serif"_s);
    EXPECT_EQ(substituteFamily(u"House Font"_s), u"Liberation Mono"_s);
    EXPECT_EQ(substituteFamily(u"Calibri"_s), u"Carlito"_s);

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Tahoma = Liberation Serif\nno equals sign here\n");
    f.close();
    EXPECT_FALSE(loadFontSubstitutes(path, &error));
    EXPECT_TRUE(error.contains(u"line 2"_s)) << error.toStdString();
    EXPECT_FALSE(loadFontSubstitutes(dir.filePath(u"missing.txt"_s), &error));
    resetFontSubstitutes();
    EXPECT_EQ(substituteFamily(u"Tahoma"_s), u"Liberation Sans"_s);
}
