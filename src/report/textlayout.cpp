#include "textlayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <array>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// Text that per-character advances measure as it is drawn: no shaping joins or reorders its
// characters (Latin, Greek, Cyrillic, symbols, CJK).
bool isSimple(char16_t c)
{
    return c < 0x0300 || (c >= 0x0370 && c < 0x0590) || (c >= 0x1E00 && c < 0x2DFF) || (c >= 0x2E80 && c < 0xD800)
        || (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFFF0);
}

bool isSimple(QStringView text)
{
    for (const QChar c : text) {
        if (!isSimple(c.unicode()))
            return false;
    }
    return true;
}

// A font's metrics as templates were measured in their designer: each advance rounded to whole
// pixels at the font's pixel size, so that a line breaks where it broke for the author and the
// widths used for alignment are the author's. Glyphs are still drawn at full resolution.
// Advances are kept per character; shaped text (Arabic, Indic) is measured glyph by glyph, and
// its widths are kept per string, as a report measures the same strings again and again.
struct Measurer
{
    static constexpr qsizetype capacity = 4096;
    explicit Measurer(const QFont &f)
        : font(f)
        , fm(f)
    {
        latin.fill(-1);
        // The designer's line pitch: ascent and descent each in whole pixels.
        ascent = std::round(fm.ascent());
        height = ascent + std::round(fm.descent());
    }
    double advance(char16_t c)
    {
        if (c < latin.size()) {
            double &a = latin[c];
            if (a < 0)
                a = std::round(fm.horizontalAdvance(QChar(c)));
            return a;
        }
        auto it = others.constFind(c);
        if (it != others.cend())
            return *it;
        const double a = std::round(fm.horizontalAdvance(QChar(c)));
        others.insert(c, a);
        return a;
    }
    double width(QStringView text)
    {
        if (isSimple(text)) {
            double w = 0;
            for (const QChar c : text)
                w += advance(c.unicode());
            return w;
        }
        const QString s = text.toString();
        auto it = shaped.constFind(s);
        if (it != shaped.cend())
            return *it;
        if (shaped.size() > capacity)
            shaped.clear();
        const double w = shapedWidth(s);
        shaped.insert(s, w);
        return w;
    }
    // The sum of the shaped glyphs' advances, each rounded.
    double shapedWidth(const QString &text) const
    {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        double w = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
            for (const QPointF &a : advances)
                w += std::round(a.x());
        }
        return w;
    }
    QFont font;
    QFontMetricsF fm;
    double ascent = 0;
    double height = 0;
    std::array<double, 0x250> latin; // Latin, extended Latin
    QHash<char16_t, double> others;
    QHash<QString, double> shaped;
};

Measurer &measurer(const FontSpec &font)
{
    // Font look-ups are costly and a report uses a handful of fonts.
    struct Key
    {
        QString family;
        int height;
        int style;
        bool operator==(const Key &) const = default;
    };
    struct Entry
    {
        Key key;
        std::unique_ptr<Measurer> measurer;
    };
    thread_local std::vector<Entry> cache;
    thread_local std::size_t last = 0;
    if (last < cache.size()) {
        const Key &k = cache[last].key;
        if (k.height == font.height && k.style == font.style && k.family == font.family)
            return *cache[last].measurer;
    }
    for (std::size_t i = 0; i < cache.size(); ++i) {
        const Key &k = cache[i].key;
        if (k.height == font.height && k.style == font.style && k.family == font.family) {
            last = i;
            return *cache[i].measurer;
        }
    }
    if (cache.size() > 256)
        cache.clear();
    cache.push_back({Key {font.family, font.height, font.style}, std::make_unique<Measurer>(font.toQFont())});
    last = cache.size() - 1;
    return *cache.back().measurer;
}

void appendLine(QString line, QStringList *out)
{
    while (line.endsWith(u' '))
        line.chop(1);
    out->append(line);
}

// Breaks one paragraph into lines no wider than `width`, at blanks, hyphens and slashes where
// possible, else inside a word.
void wrapParagraph(const QString &para, Measurer &m, double width, QStringList *out)
{
    if (para.isEmpty() || m.width(para) <= width) {
        out->append(para);
        return;
    }
    const bool simple = isSimple(para);
    qsizetype start = 0;
    const qsizetype n = para.size();
    while (start < n) {
        qsizetype lastBreak = -1;
        qsizetype i = start;
        double w = 0;
        for (; i < n; ++i) {
            const QChar c = para[i];
            // Shaped text changes its glyphs with its neighbours: measure the line so far.
            const double cw
                = simple ? m.advance(c.unicode()) : m.width(QStringView(para).sliced(start, i - start + 1)) - w;
            if (w + cw > width && i > start && !c.isSpace())
                break;
            w += cw;
            if (c.isSpace() || c == u'-' || c == u'/')
                lastBreak = i;
        }
        if (i >= n) {
            out->append(para.mid(start));
            break;
        }
        qsizetype end = (lastBreak >= start) ? lastBreak + 1 : i;
        if (end <= start)
            end = start + 1;
        appendLine(para.mid(start, end - start), out);
        start = end;
        while (start < n && para[start] == u' ')
            ++start;
    }
}

} // namespace

TextBlock layoutText(const QString &input, const TextStyle &style, const QSizeF &size)
{
    TextBlock block;
    Measurer &m = measurer(style.font);
    const double innerWidth = std::max(0.0, size.width() - 2 * style.gapX);
    QString text = input;
    const bool plain = !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(u'\t');
    if (!plain) {
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
    }
    QStringList lines;
    QList<bool> lastOfParagraph;
    const QStringList paragraphs = plain ? QStringList {text} : text.split(u'\n');
    for (const QString &p : paragraphs) {
        QString para = p;
        para.replace(u'\t', u"    "_s);
        const qsizetype before = lines.size();
        if (style.wordWrap)
            wrapParagraph(para, m, innerWidth, &lines);
        else
            lines.append(para);
        for (qsizetype i = before; i < lines.size(); ++i)
            lastOfParagraph.append(i == lines.size() - 1);
    }
    // A trailing line break does not add an empty line at the end.
    while (lines.size() > 1 && lines.back().isEmpty()) {
        lines.removeLast();
        lastOfParagraph.removeLast();
    }
    const double lineHeight = m.height + style.lineSpacing;
    const double textHeight = lines.size() * lineHeight;
    block.contentHeight = textHeight + 2 * style.gapY;
    double top = style.gapY;
    const double avail = size.height() - 2 * style.gapY;
    if (style.vAlign == VAlign::Center)
        top += (avail - textHeight) / 2;
    else if (style.vAlign == VAlign::Bottom)
        top += avail - textHeight;
    block.lines.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TextLine line;
        line.text = lines[i];
        line.width = m.width(line.text);
        block.naturalWidth = std::max(block.naturalWidth, line.width + 2 * style.gapX);
        double x = style.gapX;
        if (style.hAlign == HAlign::Center)
            x += (innerWidth - line.width) / 2;
        else if (style.hAlign == HAlign::Right)
            x += innerWidth - line.width;
        else if (style.hAlign == HAlign::Block && !lastOfParagraph[i]) {
            // Spread by the width as drawn, so that the line ends flush with the box.
            const qsizetype blanks = line.text.count(u' ');
            const double drawn = m.fm.horizontalAdvance(line.text);
            if (blanks > 0 && drawn < innerWidth)
                line.wordSpacing = (innerWidth - drawn) / double(blanks);
        }
        line.origin = QPointF(x, top + i * lineHeight + m.ascent + style.lineSpacing / 2);
        block.lines.push_back(std::move(line));
    }
    return block;
}

QString stripHtml(const QString &text)
{
    static const QRegularExpression br(u"<br\\s*/?>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(
        u"</?(b|i|u|s|sub|sup|font|strong|em|p)(\\s[^>]*)?>"_s, QRegularExpression::CaseInsensitiveOption);
    QString s = text;
    s.replace(br, u"\n"_s);
    s.remove(tag);
    s.replace(u"&lt;"_s, u"<"_s);
    s.replace(u"&gt;"_s, u">"_s);
    s.replace(u"&nbsp;"_s, u" "_s);
    s.replace(u"&amp;"_s, u"&"_s);
    return s;
}

} // namespace quor::report
