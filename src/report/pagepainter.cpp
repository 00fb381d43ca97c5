/*
 * Draws prepared report pages and single items onto any QPainter, whether a screen, an image or a
 * PDF writer. paintPage() scales the page's pixel coordinates onto a target rectangle, clips to
 * the page and hands each item to drawItem(), which picks the drawing for the item's kind and then
 * draws its frame on top. Text goes through drawLines() and, for lines of styled runs, drawRuns().
 * Fonts come from a per-thread cache, and the painter's state is saved and restored around
 * anything that changes its transform or clip.
 */
#include <quor/report/pagepainter.h>

#include "textlayout.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

const QFont &cachedFont(const FontSpec &font)
{
    // Found by comparing the font description's fields: building a string key for every item cost more
    // than the look-up saves. The last font found is tried first, as items run in one font.
    struct Entry
    {
        QString family;
        int height;
        int style;
        QFont font;
    };
    // Each thread keeps its own cache, so painting on several threads needs no lock. The returned
    // reference points into this vector.
    thread_local std::vector<Entry> cache;
    thread_local std::size_t last = 0;
    const auto matches
        = [&](const Entry &e) { return e.height == font.height && e.style == font.style && e.family == font.family; };
    if (last < cache.size() && matches(cache[last]))
        return cache[last].font;
    for (std::size_t i = 0; i < cache.size(); ++i) {
        if (matches(cache[i])) {
            last = i;
            return cache[i].font;
        }
    }
    // Once it holds more than 256 fonts, every entry is dropped at once and the cache fills again
    // from empty.
    if (cache.size() > 256)
        cache.clear();
    cache.push_back({font.family, font.height, font.style, font.toQFont()});
    last = cache.size() - 1;
    return cache.back().font;
}

QPen makePen(const FrameLine &l)
{
    // An invalid colour falls back to black, and any width below 0.1, including 0, is raised to
    // 0.1. Flat caps make a line stop exactly at its end points.
    QPen pen(l.color.isValid() ? l.color : QColor(Qt::black));
    pen.setWidthF(std::max(0.1, l.width));
    pen.setCapStyle(Qt::FlatCap);
    switch (l.style) {
    case LineStyle::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case LineStyle::Dot:
        pen.setStyle(Qt::DotLine);
        break;
    case LineStyle::DashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case LineStyle::DashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    // Solid and Double keep the pen's solid style; drawFrameLine() draws Double as two lines.
    default:
        break;
    }
    return pen;
}

void drawFrameLine(QPainter *p, const FrameLine &l, QPointF a, QPointF b, QPointF inward)
{
    // A line with an invalid colour is not drawn at all.
    if (!l.color.isValid())
        return;
    if (l.style == LineStyle::Double) {
        FrameLine thin = l;
        thin.style = LineStyle::Solid;
        p->setPen(makePen(thin));
        const QPointF off = inward * (l.width * 2);
        p->drawLine(a, b);
        p->drawLine(a + off, b + off);
        return;
    }
    p->setPen(makePen(l));
    p->drawLine(a, b);
}

void drawFrame(QPainter *p, const QRectF &r, const Frame &f)
{
    if (f.shadow && f.shadowWidth > 0) {
        // The shadow is two strips, below and to the right, offset by its width. For the box
        // (0,0,100,20) with width 2, they are (2,20,100,2) and (100,2,2,20).
        p->fillRect(QRectF(r.left() + f.shadowWidth, r.bottom(), r.width(), f.shadowWidth), f.shadowColor);
        p->fillRect(QRectF(r.right(), r.top() + f.shadowWidth, f.shadowWidth, r.height()), f.shadowColor);
    }
    if (f.typ == 0)
        return;
    // Each bit of typ enables one side. Its inward vector points into the box, for use by a double
    // line.
    if (f.typ & Frame::Left)
        drawFrameLine(p, f.left, r.topLeft(), r.bottomLeft(), QPointF(1, 0));
    if (f.typ & Frame::Right)
        drawFrameLine(p, f.right, r.topRight(), r.bottomRight(), QPointF(-1, 0));
    if (f.typ & Frame::Top)
        drawFrameLine(p, f.top, r.topLeft(), r.topRight(), QPointF(0, 1));
    if (f.typ & Frame::Bottom)
        drawFrameLine(p, f.bottom, r.bottomLeft(), r.bottomRight(), QPointF(0, -1));
}

// A line of styled runs, each in its own font and colour; the painter's font and pen are left
// as the item's.
void drawRuns(QPainter *p, const PreparedItem &it, const TextLine &l, const QPointF &at)
{
    // The item's font and pen are kept here so they can be put back after the runs change them.
    const QFont itemFont = p->font();
    const QPen itemPen = p->pen();
    for (const TextRun &run : l.runs) {
        if (run.text.isEmpty())
            continue;
        const FontSpec face = runFont(it.font, run);
        QFont font = cachedFont(face);
        if (l.wordSpacing > 0)
            font.setWordSpacing(l.wordSpacing);
        p->setFont(font);
        // A run with no valid colour of its own takes the item's pen colour.
        p->setPen(QPen(face.color.isValid() ? face.color : itemPen.color(), 1));
        p->drawText(at + QPointF(run.x, runBaselineShift(it.font, run)), run.text);
    }
    p->setFont(itemFont);
    p->setPen(itemPen);
}

void drawLines(QPainter *p, const PreparedItem &it, const QPointF &origin, const PaintOptions &options)
{
    if (!it.font.color.isValid())
        return; // the colour "none": the text is there (for search) but not seen
    const QFont &font = cachedFont(it.font);
    // Setting the same font or pen again still costs the PDF engine a state change.
    if (p->font() != font)
        p->setFont(font);
    const QColor &color = it.font.color;
    // The pen is replaced only when it differs from a solid 1-wide pen in the text colour.
    if (p->pen().color() != color || p->pen().style() != Qt::SolidLine || p->pen().widthF() != 1)
        p->setPen(QPen(color, 1));
    // Font metrics are created only when a line first matches the highlight, and are then reused
    // for the rest of the lines.
    std::unique_ptr<QFontMetricsF> fm;
    for (const TextLine &l : it.lines) {
        if (l.text.isEmpty())
            continue;
        // The match is a case-insensitive substring test on the whole line. The mark spans the
        // line's full width, from the ascent above its origin (the baseline) down one font height.
        if (!options.highlight.isEmpty() && l.text.contains(options.highlight, Qt::CaseInsensitive)) {
            if (!fm)
                fm = std::make_unique<QFontMetricsF>(font);
            const QRectF mark(
                origin.x() + l.origin.x(), origin.y() + l.origin.y() - fm->ascent(), l.width, fm->height());
            p->fillRect(mark, options.highlightColor);
        }
        // Narrowing happens in a translated frame, so each line is squeezed towards its own origin
        // and not towards the item's.
        if (l.scaleX < 1) {
            // A line a little too wide for its box, narrowed around its origin to fit it.
            p->save();
            p->translate(origin + l.origin);
            p->scale(l.scaleX, 1);
            if (!l.runs.empty())
                drawRuns(p, it, l, QPointF(0, 0));
            else
                p->drawText(QPointF(0, 0), l.text);
            p->restore();
            continue;
        }
        if (!l.runs.empty()) {
            drawRuns(p, it, l, origin + l.origin);
            continue;
        }
        // A justified line is drawn with a copy of the font that carries the extra word spacing,
        // and the plain font is set back afterwards.
        if (l.wordSpacing > 0) {
            QFont spaced = font;
            spaced.setWordSpacing(l.wordSpacing);
            p->setFont(spaced);
            p->drawText(origin + l.origin, l.text);
            p->setFont(font);
        } else {
            p->drawText(origin + l.origin, l.text);
        }
    }
}

void drawCheck(QPainter *p, const PreparedItem &it)
{
    const ItemDetails &d = it.details();
    // The mark sits inside an inset of 20% on each side. A 20×20 box gives a 12×12 square starting
    // at (4,4).
    const QRectF r = it.rect.adjusted(
        it.rect.width() * 0.2, it.rect.height() * 0.2, -it.rect.width() * 0.2, -it.rect.height() * 0.2);
    if (!d.checkColor.isValid())
        return;
    QPen pen(d.checkColor);
    // The stroke is a tenth of the box width, but at least 1: a box 20 wide gives 2.
    pen.setWidthF(std::max(1.0, it.rect.width() / 10));
    p->setPen(pen);
    if (!d.checked) {
        return;
    }
    // Style 1 draws a check mark, 2 a dash, 3 a plus, and any other value a cross.
    switch (d.checkStyle) {
    case 1: { // check mark
        QPainterPath path;
        path.moveTo(r.left(), r.center().y());
        path.lineTo(r.left() + r.width() * 0.4, r.bottom());
        path.lineTo(r.right(), r.top());
        p->setBrush(Qt::NoBrush);
        p->drawPath(path);
        break;
    }
    case 2:
        p->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        break;
    case 3:
        p->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        p->drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        break;
    default:
        p->drawLine(r.topLeft(), r.bottomRight());
        p->drawLine(r.bottomLeft(), r.topRight());
        break;
    }
}

void drawItem(QPainter *p, const PreparedItem &it, const PaintOptions &options)
{
    const QRectF &r = it.rect;
    const ItemDetails &d = it.details();
    switch (it.kind) {
    case PreparedItem::Text: {
        if (it.fill.isValid())
            p->fillRect(r, it.fill);
        // This covers text with no clipping and no rotation.
        if (!it.lines.empty() && !it.clip && it.rotation == 0) {
            // Most memos fit their box: no clip path, which costs much in a PDF.
            drawLines(p, it, r.topLeft(), options);
        } else if (!it.lines.empty()) {
            p->save();
            // For 90 the origin moves to the bottom-left corner and the text runs upward; for 270
            // it starts at the top-right and runs downward. In either frame the box's width and
            // height swap, which is why the clip rectangle is height by width.
            if (it.rotation == 90 || it.rotation == 270) {
                if (it.rotation == 90) {
                    p->translate(r.left(), r.bottom());
                    p->rotate(-90);
                } else {
                    p->translate(r.right(), r.top());
                    p->rotate(90);
                }
                p->setClipRect(QRectF(0, 0, r.height(), r.width()), Qt::IntersectClip);
                drawLines(p, it, QPointF(0, 0), options);
            } else {
                if (it.clip)
                    p->setClipRect(r.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
                drawLines(p, it, r.topLeft(), options);
            }
            p->restore();
        }
        drawFrame(p, r, it.frame());
        break;
    }
    case PreparedItem::Line:
        if (d.pen.color.isValid()) {
            if (d.pen.style == LineStyle::Double) {
                // p1 and p2 are relative to the item's top-left corner. A double line places its
                // second stroke one doubled width below the first.
                drawFrameLine(p, d.pen, r.topLeft() + d.p1, r.topLeft() + d.p2, QPointF(0, 1));
            } else {
                p->setPen(makePen(d.pen));
                p->drawLine(r.topLeft() + d.p1, r.topLeft() + d.p2);
            }
        }
        break;
    case PreparedItem::Shape: {
        // The outline is drawn only for a positive width with a valid colour; otherwise the shape
        // is fill only.
        const bool outline = d.pen.width > 0 && d.pen.color.isValid();
        p->setPen(outline ? makePen(d.pen) : QPen(Qt::NoPen));
        p->setBrush(it.fill.isValid() ? QBrush(it.fill) : QBrush(Qt::NoBrush));
        switch (d.shape) {
        case 1:
            // Shape codes: 1 rounded rectangle with radius curve×4, 2 ellipse, 3 triangle with its
            // apex at the top centre, 4 diamond, 5 and 6 the two diagonals, and any other value a
            // rectangle.
            p->drawRoundedRect(r, d.curve * 4, d.curve * 4);
            break;
        case 2:
            p->drawEllipse(r);
            break;
        case 3: {
            const QPointF pts[3] = {QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()};
            p->drawPolygon(pts, 3);
            break;
        }
        case 4: {
            const QPointF pts[4] = {QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())};
            p->drawPolygon(pts, 4);
            break;
        }
        case 5:
            p->drawLine(r.bottomLeft(), r.topRight());
            break;
        case 6:
            p->drawLine(r.topLeft(), r.bottomRight());
            break;
        default:
            p->drawRect(r);
            break;
        }
        // The brush is cleared so that the frame and the items drawn after this one are not
        // filled.
        p->setBrush(Qt::NoBrush);
        drawFrame(p, r, it.frame());
        break;
    }
    case PreparedItem::Image:
        if (it.fill.isValid())
            p->fillRect(r, it.fill);
        if (!d.image.isNull()) {
            p->save();
            p->setClipRect(r, Qt::IntersectClip);
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            // imageRect is relative to the item and may reach past it; the clip keeps the image
            // inside the item's box.
            p->drawImage(d.imageRect.translated(r.topLeft()), d.image);
            p->restore();
        }
        drawFrame(p, r, it.frame());
        break;
    case PreparedItem::Bars:
        if (it.fill.isValid())
            p->fillRect(r, it.fill);
        if (d.barColor.isValid()) {
            // Bar rectangles are relative to the item. Any caption lines are drawn over them
            // afterwards.
            for (const QRectF &b : d.bars)
                p->fillRect(b.translated(r.topLeft()), d.barColor);
        }
        drawLines(p, it, r.topLeft(), options);
        drawFrame(p, r, it.frame());
        break;
    case PreparedItem::CheckBox:
        if (it.fill.isValid())
            p->fillRect(r, it.fill);
        drawCheck(p, it);
        drawFrame(p, r, it.frame());
        break;
    case PreparedItem::Gradient: {
        // A vertical gradient runs from top to bottom, otherwise from left to right, going from
        // beginColor to endColor.
        QLinearGradient g(r.topLeft(), d.vertical ? r.bottomLeft() : r.topRight());
        g.setColorAt(0, d.beginColor);
        g.setColorAt(1, d.endColor);
        p->fillRect(r, g);
        drawFrame(p, r, it.frame());
        break;
    }
    }
}

} // namespace

void paintPage(QPainter *painter, const PreparedPage &page, const QRectF &target, const PaintOptions &options)
{
    const QSizeF size = page.sizePx();
    painter->save();
    painter->translate(target.topLeft());
    // The scale maps page pixels onto the target. A page 794 px wide drawn into a 397-wide target
    // gets a factor of 0.5.
    painter->scale(target.width() / size.width(), target.height() / size.height());
    if (options.paintPaper)
        painter->fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    // Items reaching past the paper are cut at the page edge.
    painter->setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (const PreparedItem &it : page.items)
        drawItem(painter, it, options);
    painter->restore();
}

void paintItem(QPainter *painter, const PreparedItem &item, const PaintOptions &options)
{
    // The item is drawn in the painter's current coordinates, and all painter state is restored
    // afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    drawItem(painter, item, options);
    painter->restore();
}

} // namespace quor::report
