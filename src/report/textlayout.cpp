#include "textlayout.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>

#include <memory>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// A font's metrics with the widths of the strings measured in it. Measuring a string shapes it,
// which costs far more than the look-up, and a report measures the same strings again and again
// (a line is measured to decide wrapping and again for its width; page after page repeats labels).
struct Measurer
{
    static constexpr qsizetype capacity = 4096;
    explicit Measurer(const QFont &font)
        : fm(font)
    {
        widths.reserve(capacity + 1);
    }
    double width(const QString &text)
    {
        auto it = widths.constFind(text);
        if (it != widths.cend())
            return *it;
        if (widths.size() > capacity) {
            // Reports of many distinct strings fill the table again and again: keep its room
            // rather than growing it step by step each time.
            widths.clear();
            widths.reserve(capacity + 1);
        }
        const double w = fm.horizontalAdvance(text);
        widths.insert(text, w);
        return w;
    }
    QFontMetricsF fm;
    QHash<QString, double> widths;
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

// Breaks one paragraph into lines no wider than `width`, at blanks where possible.
void wrapParagraph(const QString &para, Measurer &m, double width, QStringList *out)
{
    const QFontMetricsF &fm = m.fm;
    if (para.isEmpty() || m.width(para) <= width) {
        out->append(para);
        return;
    }
    qsizetype start = 0;
    const qsizetype n = para.size();
    while (start < n) {
        qsizetype lastBreak = -1;
        qsizetype i = start;
        double w = 0;
        for (; i < n; ++i) {
            const QChar c = para[i];
            const double cw = fm.horizontalAdvance(c);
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
        QString line = para.mid(start, end - start);
        while (line.endsWith(u' '))
            line.chop(1);
        out->append(line);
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
    const QFontMetricsF &fm = m.fm;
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
    const double lineHeight = fm.height() + style.lineSpacing;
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
            const qsizetype blanks = line.text.count(u' ');
            if (blanks > 0 && line.width < innerWidth)
                line.wordSpacing = (innerWidth - line.width) / double(blanks);
        }
        line.origin = QPointF(x, top + i * lineHeight + fm.ascent() + style.lineSpacing / 2);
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
