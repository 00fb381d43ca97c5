#include "textlayout.h"

#include <quor/report/fonts.h>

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

// A font's metrics as templates were measured in their designer: advances as the glyphs are
// drawn (the designer measured at the printer's resolution, not in whole screen pixels), and
// lines the font's ascent and descent, each in whole pixels, apart. Advances are kept per
// character; shaped text (Arabic, Indic) is measured glyph by glyph, and its widths are kept per
// string, as a report measures the same strings again and again.
struct Measurer
{
    static constexpr qsizetype capacity = 4096;
    explicit Measurer(const FontSpec &face)
        : font(face.toQFont())
        , fm(font)
        , ownMetrics(drawnWithItsMetrics(face.family))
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
                a = fm.horizontalAdvance(QChar(c));
            return a;
        }
        auto it = others.constFind(c);
        if (it != others.cend())
            return *it;
        const double a = fm.horizontalAdvance(QChar(c));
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
    // The sum of the shaped glyphs' advances.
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
                w += a.x();
        }
        return w;
    }
    QFont font;
    QFontMetricsF fm;
    bool ownMetrics = true; // false: a substitute that only resembles the face asked for
    double ascent = 0;
    double height = 0;
    std::array<double, 0x250> latin; // Latin, extended Latin
    QHash<char16_t, double> others;
    QHash<QString, double> shaped;
};

struct MeasurerEntry
{
    QString family;
    int height;
    int style;
    std::unique_ptr<Measurer> measurer;
};

std::vector<MeasurerEntry> &measurers()
{
    thread_local std::vector<MeasurerEntry> cache;
    return cache;
}

// Called as a layout starts, never inside one, so that the measurers a layout holds stay valid.
void trimMeasurers()
{
    if (measurers().size() > 256)
        measurers().clear();
}

Measurer &measurer(const FontSpec &font)
{
    // Font look-ups are costly and a report uses a handful of fonts.
    std::vector<MeasurerEntry> &cache = measurers();
    thread_local std::size_t last = 0;
    const auto matches = [&](const MeasurerEntry &e) {
        return e.height == font.height && e.style == font.style && e.family == font.family;
    };
    if (last < cache.size() && matches(cache[last]))
        return *cache[last].measurer;
    for (std::size_t i = 0; i < cache.size(); ++i) {
        if (matches(cache[i])) {
            last = i;
            return *cache[i].measurer;
        }
    }
    cache.push_back({font.family, font.height, font.style, std::make_unique<Measurer>(font)});
    last = cache.size() - 1;
    return *cache.back().measurer;
}

// Widths are sums of fractional advances: a line that fills its box exactly must not wrap for
// the rounding of the sum.
constexpr double fitSlack = 0.01;

// The line pitch of a style: the font's whole-pixel line height and the line spacing.
double pitch(const Measurer &m, const TextStyle &style)
{
    return m.height + style.lineSpacing;
}

int capacity(const Measurer &m, const TextStyle &style, const QSizeF &size)
{
    // The spacing below the last line may fall outside the box.
    const double room = size.height() - 2 * style.gapY + style.lineSpacing + 0.5;
    return std::max(1, int(std::floor(room / pitch(m, style))));
}

// The narrowest wrap width, from `innerWidth` up to `nearFitShare` more, at which `fits(width)`
// holds; `innerWidth` when none does.
template<typename Fits> double nearFitWidth(double innerWidth, Fits fits)
{
    double wide = innerWidth * (1 + nearFitShare);
    if (innerWidth <= 0 || !fits(wide))
        return innerWidth;
    double narrow = innerWidth;
    // Halving the interval down to a hundredth of a percent: the line is condensed no more than
    // it must be.
    for (int i = 0; i < 10; ++i) {
        const double mid = (narrow + wide) / 2;
        if (fits(mid))
            wide = mid;
        else
            narrow = mid;
    }
    return wide;
}

// Lines wider than the box, drawn condensed to its width.
void condense(std::vector<TextLine> &lines, double innerWidth)
{
    for (TextLine &l : lines) {
        if (l.width > innerWidth + fitSlack && innerWidth > 0) {
            l.scaleX = innerWidth / l.width;
            l.width = innerWidth;
        }
    }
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
    if (para.isEmpty() || m.width(para) <= width + fitSlack) {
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
            if (w + cw > width + fitSlack && i > start && !c.isSpace())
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

namespace {

// Places laid-out lines (text, width and runs set) in the box: vertical and horizontal alignment,
// justification by `drawnWidth`, the line pitch of `m`'s font.
// How much closer than their font's pitch the lines of a substitute that only resembles the face
// asked for may be set, so that the lines a box was made for stay in it: such a substitute's line
// can be taller than the face it stands for (Liberation Serif for Bell MT takes 24 px at 21 px).
constexpr double closerShare = 0.15;

// The share of the font's pitch at which `count` lines fit the box: 1 when they fit at the full
// pitch, when the font has the metrics the box was made for, or when even the closest pitch
// leaves them cut (the author's own overflow).
double pitchScale(const Measurer &m, const TextStyle &style, const QSizeF &size, std::size_t count)
{
    const double needed = double(count) * pitch(m, style);
    const double room = size.height() - 2 * style.gapY + style.lineSpacing + 0.5;
    if (m.ownMetrics || count < 2 || needed <= room)
        return 1;
    // Brought closer, the lines and their spacing fit the box whole.
    const double scale = (size.height() - 2 * style.gapY + 0.5) / needed;
    return scale >= 1 - closerShare ? scale : 1;
}

template<typename DrawnWidth>
TextBlock placeLines(std::vector<TextLine> lines, const std::vector<bool> &lastOfParagraph, const TextStyle &style,
    const QSizeF &size, const Measurer &m, DrawnWidth drawnWidth)
{
    TextBlock block;
    const double innerWidth = std::max(0.0, size.width() - 2 * style.gapX);
    const double scale = pitchScale(m, style, size, lines.size());
    const double lineHeight = (m.height + style.lineSpacing) * scale;
    const double ascent = m.ascent * scale;
    const double textHeight = double(lines.size()) * lineHeight;
    block.contentHeight = textHeight + 2 * style.gapY;
    double top = style.gapY;
    const double avail = size.height() - 2 * style.gapY;
    if (style.vAlign == VAlign::Center)
        top += (avail - textHeight) / 2;
    else if (style.vAlign == VAlign::Bottom)
        top += avail - textHeight;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine &line = lines[i];
        block.naturalWidth = std::max(block.naturalWidth, line.width + 2 * style.gapX);
        double x = style.gapX;
        if (style.hAlign == HAlign::Center)
            x += (innerWidth - line.width) / 2;
        else if (style.hAlign == HAlign::Right)
            x += innerWidth - line.width;
        else if (style.hAlign == HAlign::Block && !lastOfParagraph[i]) {
            // Spread by the width as drawn, so that the line ends flush with the box.
            const qsizetype blanks = line.text.count(u' ');
            const double drawn = drawnWidth(line);
            if (blanks > 0 && drawn < innerWidth)
                line.wordSpacing = (innerWidth - drawn) / double(blanks);
        }
        line.origin = QPointF(x, top + double(i) * lineHeight + ascent + style.lineSpacing / 2 * scale);
    }
    block.lines = std::move(lines);
    return block;
}

// The font of a styled run: its style bits, and a smaller size for subscripts and superscripts.
FontSpec runFontSpec(const FontSpec &base, int style, TextRun::Script script)
{
    FontSpec f = base;
    f.style = style;
    if (script != TextRun::Normal)
        f.height = base.height < 0 ? std::min(-1, int(std::lround(base.height * 2.0 / 3)))
                                   : std::max(1, int(std::lround(base.height * 2.0 / 3)));
    return f;
}

} // namespace

TextBlock layoutText(const QString &input, const TextStyle &style, const QSizeF &size)
{
    trimMeasurers();
    Measurer &m = measurer(style.font);
    const double innerWidth = std::max(0.0, size.width() - 2 * style.gapX);
    QString text = input;
    const bool plain = !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(u'\t');
    if (!plain) {
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
        text.replace(u'\t', u"    "_s);
    }
    const QStringList paragraphs = plain ? QStringList {text} : text.split(u'\n');
    QStringList lines;
    std::vector<bool> lastOfParagraph;
    const auto breakAt = [&](double width) {
        lines.clear();
        lastOfParagraph.clear();
        for (const QString &para : paragraphs) {
            const qsizetype before = lines.size();
            if (style.wordWrap)
                wrapParagraph(para, m, width, &lines);
            else
                lines.append(para);
            for (qsizetype i = before; i < lines.size(); ++i)
                lastOfParagraph.push_back(i == lines.size() - 1);
        }
        // A trailing line break does not add an empty line at the end.
        while (lines.size() > 1 && lines.back().isEmpty()) {
            lines.removeLast();
            lastOfParagraph.pop_back();
        }
    };
    breakAt(innerWidth);
    // Wrapped onto more lines than the box shows: a text that overshoots by a little keeps the
    // lines it had for its author, drawn condensed.
    const int room = capacity(m, style, size);
    bool nearFit = false;
    if (style.wordWrap && lines.size() > paragraphs.size() && lines.size() > room) {
        const double width = nearFitWidth(innerWidth, [&](double w) {
            breakAt(w);
            return lines.size() <= room;
        });
        breakAt(width);
        nearFit = width > innerWidth;
    }
    std::vector<TextLine> laid(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        laid[std::size_t(i)].text = lines[i];
        laid[std::size_t(i)].width = m.width(lines[i]);
    }
    if (nearFit)
        condense(laid, innerWidth);
    return placeLines(std::move(laid), lastOfParagraph, style, size, m,
        [&m](const TextLine &l) { return m.fm.horizontalAdvance(l.text); });
}

TextBlock layoutText(const StyledText &input, const TextStyle &style, const QSizeF &size)
{
    if (input.styles.size() <= 1 && (input.styles.empty() || input.styles[0] == TextRun()))
        return layoutText(input.text, style, size);
    trimMeasurers();
    Measurer &base = measurer(style.font);
    std::vector<Measurer *> measurers;
    for (const TextRun &r : input.styles)
        measurers.push_back(&measurer(runFontSpec(style.font, r.style, r.script)));
    const QString &text = input.text;
    const qsizetype n = text.size();
    std::vector<double> advances(std::size_t(n), 0.0);
    for (qsizetype i = 0; i < n; ++i)
        advances[std::size_t(i)] = measurers[input.styleOf[std::size_t(i)]]->advance(text[i].unicode());
    const double innerWidth = std::max(0.0, size.width() - 2 * style.gapX);

    // Lines as ranges of the text, broken as plain text breaks.
    struct Range
    {
        qsizetype start, end;
        bool last;
    };
    std::vector<Range> ranges;
    qsizetype paragraphs = 0;
    const auto breakAt = [&](double width) {
        ranges.clear();
        paragraphs = 0;
        qsizetype paraStart = 0;
        while (paraStart <= n) {
            ++paragraphs;
            qsizetype paraEnd = text.indexOf(u'\n', paraStart);
            if (paraEnd < 0)
                paraEnd = n;
            qsizetype start = paraStart;
            do {
                qsizetype end = paraEnd;
                if (style.wordWrap) {
                    double w = 0;
                    qsizetype lastBreak = -1;
                    qsizetype i = start;
                    for (; i < paraEnd; ++i) {
                        const QChar c = text[i];
                        const double cw = advances[std::size_t(i)];
                        if (w + cw > width + fitSlack && i > start && !c.isSpace())
                            break;
                        w += cw;
                        if (c.isSpace() || c == u'-' || c == u'/')
                            lastBreak = i;
                    }
                    if (i < paraEnd)
                        end = std::max(start + 1, lastBreak >= start ? lastBreak + 1 : i);
                }
                qsizetype trimmed = end;
                while (trimmed > start && text[trimmed - 1] == u' ' && end < paraEnd)
                    --trimmed;
                ranges.push_back({start, trimmed, end >= paraEnd});
                start = end;
                while (start < paraEnd && text[start] == u' ' && end < paraEnd)
                    ++start;
            } while (start < paraEnd);
            paraStart = paraEnd + 1;
        }
        while (ranges.size() > 1 && ranges.back().start == ranges.back().end) {
            ranges.pop_back();
            --paragraphs;
        }
    };
    breakAt(innerWidth);
    // As for plain text: a near fit keeps its lines, condensed.
    const int room = capacity(base, style, size);
    bool nearFit = false;
    if (style.wordWrap && qsizetype(ranges.size()) > paragraphs && qsizetype(ranges.size()) > room) {
        const double width = nearFitWidth(innerWidth, [&](double w) {
            breakAt(w);
            return qsizetype(ranges.size()) <= room;
        });
        breakAt(width);
        nearFit = width > innerWidth;
    }

    std::vector<TextLine> lines;
    std::vector<bool> lastOfParagraph;
    for (const Range &r : ranges) {
        TextLine line;
        line.text = text.mid(r.start, r.end - r.start);
        for (qsizetype i = r.start; i < r.end;) {
            const std::size_t s = input.styleOf[std::size_t(i)];
            qsizetype j = i;
            while (j < r.end && input.styleOf[std::size_t(j)] == s) {
                line.width += advances[std::size_t(j)];
                ++j;
            }
            TextRun run = input.styles[s];
            run.text = text.mid(i, j - i);
            line.runs.push_back(std::move(run));
            i = j;
        }
        lines.push_back(std::move(line));
        lastOfParagraph.push_back(r.last);
    }
    // Runs are drawn at full resolution one after the other: each starts where the previous
    // one's glyphs end, with the extra space of its blanks on a justified line.
    const auto drawn = [&](const TextLine &l) {
        double w = 0;
        for (const TextRun &run : l.runs)
            w += measurer(runFontSpec(style.font, run.style, run.script)).fm.horizontalAdvance(run.text);
        return w;
    };
    if (nearFit)
        condense(lines, innerWidth);
    TextBlock block = placeLines(std::move(lines), lastOfParagraph, style, size, base, drawn);
    for (TextLine &l : block.lines) {
        double x = 0;
        for (TextRun &run : l.runs) {
            run.x = x;
            x += measurer(runFontSpec(style.font, run.style, run.script)).fm.horizontalAdvance(run.text)
                + l.wordSpacing * double(run.text.count(u' '));
        }
    }
    return block;
}

int lineCapacity(const TextStyle &style, const QSizeF &size)
{
    trimMeasurers();
    return capacity(measurer(style.font), style, size);
}

FontSpec runFont(const FontSpec &base, const TextRun &run)
{
    FontSpec f = runFontSpec(base, run.style, run.script);
    if (run.color.isValid())
        f.color = run.color;
    return f;
}

double runBaselineShift(const FontSpec &base, const TextRun &run)
{
    const double px = base.height < 0 ? -base.height : base.height * 0.82;
    if (run.script == TextRun::Sub)
        return px * 0.2;
    if (run.script == TextRun::Super)
        return -px * 0.35;
    return 0;
}

StyledText parseHtml(const QString &input, int baseStyle)
{
    static const QRegularExpression tagPattern(
        u"^<(/?)\\s*(b|strong|i|em|u|s|strike|del|sub|sup|font|br)\\b([^<>]*)>"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression colorPattern(
        u"color\\s*=\\s*[\"']?\\s*([#\\w]+)"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression entityPattern(u"^&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"_s);
    StyledText out;
    // Open tags, innermost last: what each one changed, so that closing it restores the rest.
    struct Open
    {
        QString tag;
        TextRun style;
    };
    std::vector<Open> open;
    TextRun current;
    current.style = baseStyle;
    const auto styleIndex = [&out](const TextRun &s) {
        for (std::size_t i = 0; i < out.styles.size(); ++i) {
            if (out.styles[i] == s)
                return i;
        }
        out.styles.push_back(s);
        return out.styles.size() - 1;
    };
    std::size_t index = styleIndex(current);
    const auto append = [&](QChar c) {
        out.text.append(c);
        out.styleOf.push_back(index);
    };
    const qsizetype n = input.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = input[i];
        if (c == u'<') {
            const QRegularExpressionMatch m = tagPattern.match(QStringView(input).sliced(i));
            if (m.hasMatch()) {
                const QString tag = m.captured(2).toLower();
                const bool closing = !m.captured(1).isEmpty();
                i += m.capturedLength(0);
                if (tag == u"br") {
                    append(u'\n');
                    continue;
                }
                if (closing) {
                    // Closes the innermost open tag of that name, and the tags opened inside it.
                    for (std::size_t k = open.size(); k-- > 0;) {
                        if (open[k].tag == tag) {
                            current = open[k].style;
                            open.resize(k);
                            break;
                        }
                    }
                } else {
                    open.push_back({tag, current});
                    if (tag == u"b" || tag == u"strong")
                        current.style |= 1;
                    else if (tag == u"i" || tag == u"em")
                        current.style |= 2;
                    else if (tag == u"u")
                        current.style |= 4;
                    else if (tag == u"s" || tag == u"strike" || tag == u"del")
                        current.style |= 8;
                    else if (tag == u"sub")
                        current.script = TextRun::Sub;
                    else if (tag == u"sup")
                        current.script = TextRun::Super;
                    else if (tag == u"font") {
                        const QRegularExpressionMatch cm = colorPattern.match(m.captured(3));
                        if (cm.hasMatch()) {
                            const QColor color = QColor::fromString(cm.captured(1));
                            if (color.isValid())
                                current.color = color;
                        }
                    }
                }
                index = styleIndex(current);
                continue;
            }
        } else if (c == u'&') {
            const QRegularExpressionMatch m = entityPattern.match(QStringView(input).sliced(i));
            if (m.hasMatch()) {
                const QString name = m.captured(1);
                char32_t code = 0;
                if (name.startsWith(u"#x", Qt::CaseInsensitive))
                    code = name.mid(2).toUInt(nullptr, 16);
                else if (name.startsWith(u'#'))
                    code = name.mid(1).toUInt();
                else if (name == u"lt")
                    code = u'<';
                else if (name == u"gt")
                    code = u'>';
                else if (name == u"amp")
                    code = u'&';
                else if (name == u"quot")
                    code = u'"';
                else if (name == u"apos")
                    code = u'\'';
                else if (name == u"nbsp")
                    code = 0xA0;
                if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000)) {
                    for (const QChar u : QString::fromUcs4(&code, 1))
                        append(u);
                    i += m.capturedLength(0);
                    continue;
                }
            }
        } else if (c == u'\r') {
            // Line breaks in the memo's text count as well as <br>.
            append(u'\n');
            i += (i + 1 < n && input[i + 1] == u'\n') ? 2 : 1;
            continue;
        } else if (c == u'\t') {
            for (int k = 0; k < 4; ++k)
                append(u' ');
            ++i;
            continue;
        }
        append(c);
        ++i;
    }
    // A text whose tags change nothing needs no runs.
    if (out.styles.size() == 1 && out.styles[0].style == baseStyle && !out.styles[0].color.isValid()
        && out.styles[0].script == TextRun::Normal)
        out.styles[0] = TextRun();
    return out;
}

} // namespace quor::report
