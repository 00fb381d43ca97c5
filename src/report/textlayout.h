#pragma once

#include <quor/report/prepared.h>
#include <quor/report/template.h>

namespace quor::report {

// Lays out memo text in a box: line breaks, word wrap, horizontal and vertical alignment,
// line spacing and gaps, as templates expect. Pure: depends only on the font metrics.
struct TextBlock
{
    std::vector<TextLine> lines;
    double contentHeight = 0; // height of the lines with the vertical gaps
    double naturalWidth = 0; // widest line with the horizontal gaps
};

struct TextStyle
{
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    double gapX = 2;
    double gapY = 1;
    double lineSpacing = 2;
};

// How much wider than its box a line may be and still be drawn on it, condensed, so that a text
// keeps the lines its author saw. Labels that filled their box in the designer overshoot it here
// by the substitute font's widths and the designer's own (hinted, screen) measures, by up to a
// fifth for small fonts in narrow boxes; over the template corpus the labels that overshoot by
// more need 29% and up, and were too wide for their box already: they wrap as they always did.
inline constexpr double nearFitShare = 0.25;

// Lays `text` out in a box of `size`; lines that do not fit are kept (the painter clips them).
// When wrapping takes more lines than the box shows and a little more width would keep them,
// the lines keep that width and are drawn condensed to the box (TextLine::scaleX).
TextBlock layoutText(const QString &text, const TextStyle &style, const QSizeF &size);

// How many lines of `style` a box of `size` shows; at least one.
int lineCapacity(const TextStyle &style, const QSizeF &size);

// Text with the styles of a memo's HTML tags: the plain text and the style of each character.
struct StyledText
{
    QString text;
    std::vector<TextRun> styles; // the distinct styles (their text and x unused)
    std::vector<std::size_t> styleOf; // per character of `text`, an index into `styles`
    // Whether any character differs from the memo's own font.
    bool styled() const { return styles.size() > 1 || (styles.size() == 1 && !(styles[0] == TextRun())); }
};

// Reads the HTML tags a memo with AllowHTMLTags may carry: <b>, <strong>, <i>, <em>, <u>, <s>,
// <strike>, <sub>, <sup>, <font color=...> (names and #RRGGBB) and their closing tags, <br>
// (a line break); entities (&lt; &gt; &amp; &quot; &apos; &nbsp; &#N; &#xH;) are decoded. Other
// tags are kept as text. `baseStyle` is the memo's font style, to which the tags add.
StyledText parseHtml(const QString &text, int baseStyle);

// Lays styled text out as plain text is laid out, each character measured in its own font; the
// lines carry their styled runs.
TextBlock layoutText(const StyledText &text, const TextStyle &style, const QSizeF &size);

// The font a run is drawn in (style, size of sub- and superscripts, colour), and how far its
// base line lies below the line's.
FontSpec runFont(const FontSpec &base, const TextRun &run);
double runBaselineShift(const FontSpec &base, const TextRun &run);

} // namespace quor::report
