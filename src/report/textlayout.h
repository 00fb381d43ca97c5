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

// Lays `text` out in a box of `size`; lines that do not fit are kept (the painter clips them).
TextBlock layoutText(const QString &text, const TextStyle &style, const QSizeF &size);

// Strips the simple HTML tags a memo may carry (<b>, <i>, <u>, <font>, <sub>, <sup>) and turns
// <br> into a line break; entities &lt; &gt; &amp; &nbsp; are decoded.
QString stripHtml(const QString &text);

} // namespace quor::report
