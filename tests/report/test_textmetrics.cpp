// Text measured as the templates' designer measured it, and the fonts that stand in for theirs.
#include "reporttestutil.h"
#include "textlayout.h"

#include <quor/report/fonts.h>

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QProcess>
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

// The width the designer saw: the characters' advances as drawn.
double designerWidth(const FontSpec &f, const QString &text)
{
    const QFontMetricsF fm(f.toQFont());
    double w = 0;
    for (const QChar c : text)
        w += fm.horizontalAdvance(c);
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

// A one-line label whose box is a little narrower than its text (the substitute font's widths,
// the designer's rounding) keeps its one line, drawn condensed to the box; one that fills its box
// exactly is drawn as it is; one far too wide wraps as it always did; one whose box shows two
// lines wraps onto them uncondensed.
TEST(TextMetrics, NearFitLabelKeepsItsLineCondensed)
{
    struct Case
    {
        FontSpec font;
        QString text;
    };
    const Case cases[] = {
        {font(u"Arial"_s, -11), u"CNPJ/CPF:"_s},
        {font(u"Arial"_s, -13), u"Insc.Estadual/RG:"_s},
        {font(u"Arial"_s, -13, 1), u"Condição de Pagamento:"_s},
        {font(u"Arial"_s, -16), u"Recibo do Sacado"_s},
        {font(u"Times New Roman"_s, -12), u"N° SOLICITAÇÃO:"_s},
        {font(u"Courier New"_s, -21), u"CERTIFICADO DE ORIGEM - FORMULARIO A-1"_s},
        {font(u"Calibri"_s, -13), u"BULTOS"_s},
        {font(u"Tahoma"_s, -13), u"REEMB."_s},
        {font(u"Verdana"_s, -13), u"Valor Total:"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u"%1 %2 \"%3\""_s.arg(c.font.family).arg(c.font.height).arg(c.text).toStdString());
        TextStyle style;
        style.font = c.font;
        style.hAlign = HAlign::Right;
        const double natural = designerWidth(c.font, c.text);
        const double oneLine = QFontMetricsF(c.font.toQFont()).height() + 4;
        ASSERT_EQ(lineCapacity(style, QSizeF(100, oneLine)), 1);

        // Filling the box exactly: one line, not condensed.
        TextBlock block = layoutText(c.text, style, QSizeF(natural + 2 * style.gapX, oneLine));
        ASSERT_EQ(block.lines.size(), 1u);
        EXPECT_EQ(block.lines[0].scaleX, 1);
        EXPECT_NEAR(block.lines[0].origin.x(), style.gapX, 1e-6);

        // 4% too wide: one line, condensed to the box and right-aligned in it.
        const double inner = natural * 0.96;
        block = layoutText(c.text, style, QSizeF(inner + 2 * style.gapX, oneLine));
        ASSERT_EQ(block.lines.size(), 1u);
        EXPECT_EQ(block.lines[0].text, c.text);
        EXPECT_NEAR(block.lines[0].scaleX, 0.96, 0.002);
        EXPECT_NEAR(block.lines[0].width, inner, 1e-6);
        EXPECT_NEAR(block.lines[0].origin.x(), style.gapX, 1e-6);

        // A box that shows two lines: wrapped onto them, drawn as they are.
        const double twoLines = 2 * QFontMetricsF(c.font.toQFont()).height() + 10;
        ASSERT_GE(lineCapacity(style, QSizeF(100, twoLines)), 2);
        block = layoutText(c.text, style, QSizeF(inner + 2 * style.gapX, twoLines));
        EXPECT_EQ(block.lines.size(), 2u);
        for (const TextLine &l : block.lines)
            EXPECT_EQ(l.scaleX, 1);

        // Far too wide (the author's own overflow): wrapped, nothing condensed.
        block = layoutText(c.text, style, QSizeF(natural * 0.7 + 2 * style.gapX, oneLine));
        EXPECT_GE(block.lines.size(), 2u);
        for (const TextLine &l : block.lines)
            EXPECT_EQ(l.scaleX, 1);
    }
}

// The 38 characters of a Courier New heading at 21 px need 478.8 px: they fit a 494 px box as
// they fitted for the template's author, without rounding each advance up to 13 px.
TEST(TextMetrics, MonospacedHeadingFitsItsBox)
{
    TextStyle style;
    style.font = font(u"Courier New"_s, -21);
    const QString heading = u"CERTIFICADO DE ORIGEM - FORMULARIO A-1"_s;
    ASSERT_EQ(heading.size(), 38);
    const TextBlock block = layoutText(heading, style, QSizeF(494, 26));
    ASSERT_EQ(block.lines.size(), 1u);
    EXPECT_EQ(block.lines[0].scaleX, 1);
    EXPECT_NEAR(block.lines[0].width, 38 * QFontMetricsF(style.font.toQFont()).horizontalAdvance(u'M'), 0.01);
}

// A caption of two lines that a slightly narrower box breaks onto three keeps its two, each
// condensed no more than it must be; plain and styled text alike.
TEST(TextMetrics, TwoLineCaptionKeepsTwoLines)
{
    TextStyle style;
    style.font = font(u"Arial"_s, -13);
    const QString caption = u"Peso bruto total da carga em quilogramas declarados"_s;
    const StyledText styled = parseHtml(u"<b>Peso</b> bruto total da carga em quilogramas declarados"_s, 0);
    const double height = 2 * 17 + 2; // two lines of 15 px with 2 px spacing, and the gaps
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "styled" : "plain");
        const auto layout = [&](const QSizeF &box) {
            return html ? layoutText(styled, style, box) : layoutText(caption, style, box);
        };
        // The narrowest box that shows it on two lines, from a box far too wide.
        double inner = designerWidth(font(u"Arial"_s, -13, 1), caption);
        while (layout(QSizeF(inner - 1 + 2 * style.gapX, 1000)).lines.size() <= 2)
            inner -= 1;
        inner *= 0.97;
        ASSERT_EQ(lineCapacity(style, QSizeF(inner, height)), 2);
        ASSERT_EQ(layout(QSizeF(inner + 2 * style.gapX, 1000)).lines.size(), 3u); // it would take three
        const TextBlock block = layout(QSizeF(inner + 2 * style.gapX, height));
        ASSERT_EQ(block.lines.size(), 2u);
        EXPECT_EQ(block.lines[0].text + u' ' + block.lines[1].text, caption);
        double least = 1;
        for (const TextLine &l : block.lines) {
            EXPECT_LE(l.width, inner + 1e-6);
            least = std::min(least, l.scaleX);
        }
        EXPECT_LT(least, 1);
        EXPECT_GT(least, 0.965);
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
        {u"Traditional Arabic"_s, u"Amiri"_s},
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

// Arabic, Hebrew and Chinese in a Latin font are drawn in a face of the font's kind, not in
// whatever face Qt's fallback finds first: Arabic in the faces whose widths are nearest the
// Windows faces', the rest in Noto.
TEST(TextMetrics, ScriptsFallBackToFacesOfTheSameKind)
{
    resetFontSubstitutes();
    const struct
    {
        QString family;
        QString text;
        QString expected;
    } cases[] = {
        {u"Arial"_s, u"مرحبا"_s, u"Harmattan"_s},
        {u"MS Sans Serif"_s, u"مرحبا"_s, u"Harmattan"_s},
        {u"Times New Roman"_s, u"مرحبا"_s, u"Amiri"_s},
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

TEST(HtmlText, TagsAndEntities)
{
    struct Expected
    {
        QString text;
        int style;
        QColor color;
        TextRun::Script script = TextRun::Normal;
    };
    const struct
    {
        QString html;
        std::vector<Expected> pieces; // consecutive characters of one style
    } cases[] = {
        {u"<b>Total</b> due"_s, {{u"Total"_s, 1, {}}, {u" due"_s, 0, {}}}},
        {u"<B><i>a</I>b</b>c"_s, {{u"a"_s, 3, {}}, {u"b"_s, 1, {}}, {u"c"_s, 0, {}}}},
        {u"<u>u</u><s>s</s><strike>k</strike>"_s, {{u"u"_s, 4, {}}, {u"s"_s, 8, {}}, {u"k"_s, 8, {}}}},
        {u"H<sub>2</sub>O m<sup>3</sup>"_s,
            {{u"H"_s, 0, {}}, {u"2"_s, 0, {}, TextRun::Sub}, {u"O m"_s, 0, {}}, {u"3"_s, 0, {}, TextRun::Super}}},
        {u"<font color=\"#FF0000\">red</font><font color=blue>blue</font>"_s,
            {{u"red"_s, 0, QColor(255, 0, 0)}, {u"blue"_s, 0, QColor(0, 0, 255)}}},
        {u"a<br>b<BR/>c"_s, {{u"a\nb\nc"_s, 0, {}}}},
        {u"&lt;b&gt; &amp; &#65;&#x42;&nbsp;&quot;"_s, {{u"<b> & AB\u00a0\""_s, 0, {}}}},
        // Other tags and stray ampersands stay as they are.
        {u"<table>R&D</table> & co"_s, {{u"<table>R&D</table> & co"_s, 0, {}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        const StyledText st = parseHtml(c.html, 0);
        QString all;
        qsizetype at = 0;
        for (const Expected &e : c.pieces) {
            all += e.text;
            for (qsizetype k = 0; k < e.text.size(); ++k, ++at) {
                ASSERT_LT(std::size_t(at), st.styleOf.size());
                const TextRun &s = st.styles[st.styleOf[std::size_t(at)]];
                EXPECT_EQ(s.style, e.style) << at;
                EXPECT_EQ(s.color, e.color) << at;
                EXPECT_EQ(s.script, e.script) << at;
            }
        }
        EXPECT_EQ(st.text, all);
        EXPECT_EQ(st.styleOf.size(), std::size_t(st.text.size()));
    }
    // Tags that change nothing leave plain text.
    EXPECT_FALSE(parseHtml(u"plain &amp; simple<br>text"_s, 1).styled());
    EXPECT_TRUE(parseHtml(u"<i>x</i>"_s, 1).styled());
}

// Bold words are measured bold: the line's width adds up each piece in its own font, so text that
// fits in plain letters wraps once part of it is bold, and alignment uses the styled width.
TEST(HtmlText, StyledTextIsMeasuredInItsOwnFonts)
{
    const FontSpec plain = font(u"Arial"_s, -13);
    const FontSpec bold = font(u"Arial"_s, -13, 1);
    TextStyle style;
    style.font = plain;
    style.hAlign = HAlign::Right;
    const StyledText st = parseHtml(u"<b>Total amount</b> due today"_s, 0);
    const double width = designerWidth(bold, u"Total amount"_s) + designerWidth(plain, u" due today"_s);
    ASSERT_GT(width, designerWidth(plain, st.text));

    const TextBlock fits = layoutText(st, style, QSizeF(width + 2 * style.gapX, 20));
    ASSERT_EQ(fits.lines.size(), 1u);
    EXPECT_NEAR(fits.lines[0].width, width, 1e-6);
    EXPECT_EQ(fits.lines[0].scaleX, 1);
    EXPECT_NEAR(fits.lines[0].origin.x(), style.gapX, 1e-6);
    ASSERT_EQ(fits.lines[0].runs.size(), 2u);
    EXPECT_EQ(fits.lines[0].runs[0].text, u"Total amount"_s);
    EXPECT_EQ(fits.lines[0].runs[1].text, u" due today"_s);
    // The plain run starts where the bold glyphs end.
    EXPECT_NEAR(fits.lines[0].runs[1].x, QFontMetricsF(bold.toQFont()).horizontalAdvance(u"Total amount"_s), 0.01);

    // In a box that shows two lines, the text that fits in plain letters wraps.
    const TextBlock wraps = layoutText(st, style, QSizeF(designerWidth(plain, st.text) + 2 * style.gapX, 40));
    ASSERT_EQ(wraps.lines.size(), 2u);
    EXPECT_EQ(wraps.lines[0].text, u"Total amount due"_s);
    EXPECT_EQ(wraps.lines[1].text, u"today"_s);
    EXPECT_EQ(wraps.lines[1].runs.size(), 1u);
}

// A coloured word of an HTML memo reaches the PDF in its colour, the rest in the memo's.
TEST(HtmlText, ColourAndTextReachThePdf)
{
    using namespace reporttest;
    const QByteArray xml
        = page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"100\" Width=\"718\">"
               u"<TfrxMemoView Name=\"Html\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"60\" AllowHTMLTags=\"True\" "
               u"ParentFont=\"False\" Font.Height=\"-32\" "
               u"Text=\"&#60;font color=&#34;#00C000&#34;&#62;GREEN&#60;/font&#62; &#60;b&#62;bold&#60;/b&#62; "
               u"&#38;amp; plain\"/>"
               u"</TfrxReportTitle>"_s);
    quor::report::Report report;
    ASSERT_TRUE(prepare(report, xml));
    const PreparedItem *item = report.prepared().pages[0].find(u"Html"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, u"GREEN bold & plain"_s);
    ASSERT_EQ(item->lines.size(), 1u);
    ASSERT_EQ(item->lines[0].runs.size(), 4u);
    // Saved prepared pages keep the runs.
    QBuffer buffer;
    QString error;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ASSERT_TRUE(report.prepared().save(&buffer, &error)) << error.toStdString();
    buffer.seek(0);
    PreparedReport back;
    ASSERT_TRUE(back.load(&buffer, &error)) << error.toStdString();
    ASSERT_NE(back.pages[0].find(u"Html"_s), nullptr);
    EXPECT_EQ(back.pages[0].find(u"Html"_s)->lines[0].runs, item->lines[0].runs);

    QByteArray pdf;
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s, u"pdftoppm"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    EXPECT_TRUE(pdfText(pdf).contains(u"GREEN bold & plain"_s)) << pdfText(pdf).toStdString();

    QTemporaryDir dir;
    QFile f(dir.filePath(u"h.pdf"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    f.close();
    ASSERT_EQ(QProcess::execute(
                  u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, f.fileName(), dir.filePath(u"h"_s)}),
        0);
    const QImage image(dir.filePath(u"h.png"_s));
    ASSERT_FALSE(image.isNull());
    // Green pixels only where GREEN is drawn, dark ones after it.
    const double greenEnd = item->lines[0].runs[1].x + item->lines[0].origin.x() + item->rect.left();
    int green = 0, greenElsewhere = 0, dark = 0;
    const QRect r = item->rect.toAlignedRect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool isGreen = c.green() > 120 && c.red() < 100 && c.blue() < 100;
            if (isGreen)
                ++(x < greenEnd ? green : greenElsewhere);
            else if (qGray(c.rgb()) < 80 && x > greenEnd)
                ++dark;
        }
    }
    EXPECT_GT(green, 50);
    EXPECT_EQ(greenElsewhere, 0);
    EXPECT_GT(dark, 50);
}

// A condensed label reaches the PDF whole, on its one line and inside its box, and saved prepared
// pages keep it condensed.
TEST(TextMetrics, CondensedLabelIsDrawnInsideItsBox)
{
    using namespace reporttest;
    const FontSpec arial = font(u"Arial"_s, -16, 1);
    const QString text = u"Condição de Pagamento:"_s;
    const double width = std::floor(designerWidth(arial, text) * 0.96) + 4;
    const QByteArray xml = page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"100\" Width=\"718\">"
                                u"<TfrxMemoView Name=\"Label\" Left=\"100\" Top=\"10\" Width=\"%1\" Height=\"20\" "
                                u"ParentFont=\"False\" Font.Height=\"-16\" Font.Style=\"1\" Text=\"%2\"/>"
                                u"<TfrxMemoView Name=\"Other\" Left=\"100\" Top=\"50\" Width=\"300\" Height=\"20\" "
                                u"Text=\"Plain text\"/>"
                                u"</TfrxReportTitle>"_s.arg(width)
                                    .arg(text));
    quor::report::Report report;
    ASSERT_TRUE(prepare(report, xml));
    ASSERT_TRUE(hasItems(report.prepared().pages[0], {u"Label"_s, u"Other"_s}));
    const PreparedItem *item = report.prepared().pages[0].find(u"Label"_s);
    ASSERT_EQ(item->lines.size(), 1u);
    EXPECT_LT(item->lines[0].scaleX, 0.97);
    EXPECT_EQ(report.prepared().pages[0].find(u"Other"_s)->lines[0].scaleX, 1);

    QBuffer buffer;
    QString error;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ASSERT_TRUE(report.prepared().save(&buffer, &error)) << error.toStdString();
    buffer.seek(0);
    PreparedReport back;
    ASSERT_TRUE(back.load(&buffer, &error)) << error.toStdString();
    EXPECT_EQ(back.pages[0].find(u"Label"_s)->lines[0].scaleX, item->lines[0].scaleX);

    QByteArray pdf;
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s, u"pdftoppm"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    EXPECT_TRUE(pdfText(pdf).contains(text)) << pdfText(pdf).toStdString();

    QTemporaryDir dir;
    QFile f(dir.filePath(u"c.pdf"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    f.close();
    ASSERT_EQ(QProcess::execute(
                  u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, f.fileName(), dir.filePath(u"c"_s)}),
        0);
    const QImage image(dir.filePath(u"c.png"_s));
    ASSERT_FALSE(image.isNull());
    // Ink along the label's line: up to the box's right edge, none past it.
    const QRectF r = item->rect;
    int inside = 0, beyond = 0, lastInk = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y) {
        for (int x = int(r.left()); x < int(r.right()) + 40; ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ++(x <= r.right() ? inside : beyond);
                lastInk = std::max(lastInk, x);
            }
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(beyond, 0) << "ink up to x " << lastInk << ", box ends at " << r.right();
    EXPECT_GT(lastInk, r.right() - 12); // the text fills the box, right to its end
}

// A substitute that only resembles the face asked for may set its lines taller than that face
// did: the lines a box was made for are brought closer so that they stay in it. A metric-
// compatible substitute keeps its pitch (the box was too short for its author too), and so does a
// text far taller than its box.
TEST(TextMetrics, SubstituteLinesStayInTheBoxMadeForTheOriginal)
{
    resetFontSubstitutes();
    EXPECT_TRUE(drawnWithItsMetrics(u"Arial"_s));
    EXPECT_TRUE(drawnWithItsMetrics(u"times new roman"_s));
    EXPECT_TRUE(drawnWithItsMetrics(u"DejaVu Serif"_s)); // installed
    EXPECT_FALSE(drawnWithItsMetrics(u"Bell MT"_s));
    EXPECT_FALSE(drawnWithItsMetrics(u"Lucida Console"_s));

    const QString text = u"Bill of lading\nquay and vessel"_s;
    const auto pitchIn = [&](const QString &family, double height) {
        TextStyle style;
        style.font = font(family, -21);
        const TextBlock block = layoutText(text, style, QSizeF(400, height));
        EXPECT_EQ(block.lines.size(), 2u);
        return block.lines[1].origin.y() - block.lines[0].origin.y();
    };
    const double full = pitchIn(u"Bell MT"_s, 200);
    EXPECT_EQ(full, 26); // Liberation Serif: 24 px a line at 21 px, and the spacing
    EXPECT_EQ(pitchIn(u"Times New Roman"_s, 48), full);
    EXPECT_EQ(pitchIn(u"Bell MT"_s, 30), full);

    TextStyle style;
    style.font = font(u"Bell MT"_s, -21);
    const TextBlock block = layoutText(text, style, QSizeF(400, 48));
    ASSERT_EQ(block.lines.size(), 2u);
    EXPECT_LT(block.lines[1].origin.y() - block.lines[0].origin.y(), full);
    // The second line's descenders end inside the box (the painter's clip allows one pixel).
    EXPECT_LE(block.lines[1].origin.y() + QFontMetricsF(style.font.toQFont()).descent(), 48 + 1);
    EXPECT_LE(block.contentHeight, 48 + 0.5);
}
