/*
 * Turns one template object into a PreparedItem in two phases. build() evaluates expressions,
 * bound fields and highlights, picks the item kind and fills its details, and for a stretching
 * memo records the height its text needs. finish() then lays out text, line ends, image placement
 * or barcode bars against object->rect, which may by then differ from the template's rectangle.
 * draw() runs both phases back to back on the object's own rectangle. The Evaluator gives values
 * and takes warnings; the PictureResolver gives images.
 */
#include "objectbuilder.h"

#include "barcode.h"
#include "evaluator.h"
#include "pictureresolver.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// A quarter turn either way: such text is laid out in a box with width and height swapped.
bool isRotated(const ReportObject &o)
{
    return o.rotation == 90 || o.rotation == 270;
}

// Code 39 fonts are not installed on Linux desktops: a memo in one is drawn as the barcode.
void buildCode39Memo(const ReportObject &o, const QString &text, PreparedItem *item)
{
    QString data = text.trimmed();
    // Strips one pair of start and stop asterisks, e.g. "*123*" gives "123". The size check keeps
    // a lone "*" as it is.
    if (data.startsWith(u'*') && data.endsWith(u'*') && data.size() >= 2)
        data = data.mid(1, data.size() - 2);
    BarcodeSymbol sym;
    QString why;
    // Kind and text are set before encoding, so empty or unencodable data leaves a Bars item with
    // no bars and its data as text.
    item->kind = PreparedItem::Bars;
    item->text = data;
    if (data.isEmpty() || !encodeBarcode(u"bcCode39"_s, data, false, &sym, &why))
        return;
    // Module width is the box width over the symbol's columns, e.g. 200 px and 100 columns give 2
    // px. The max() keeps a zero-column symbol from dividing by zero.
    std::vector<QRectF> bars = barcodeBars(sym, o.rect.width() / std::max(1, sym.columns), o.rect.height());
    if (!bars.empty())
        item->edit().bars = std::move(bars);
}

// A memo's text laid out in a box of `size`, with its HTML styles when it has any.
TextBlock layoutMemo(const ObjectBuilder::Object &object, const TextStyle &style, const QSizeF &size)
{
    if (object.html.styled())
        return layoutText(object.html, style, size);
    return layoutText(object.item.text, style, size);
}

// AutoWidth: the box takes the width of the text's longest line, kept at its aligned side.
void applyAutoWidth(const ReportObject &o, ObjectBuilder::Object *out)
{
    TextStyle style = out->textStyle;
    style.wordWrap = false;
    // Laid out without wrapping in a practically unbounded width, so naturalWidth is the longest
    // line's width. One pixel is added to it.
    const TextBlock natural = layoutMemo(*out, style, QSizeF(1e6, o.rect.height()));
    const double w = natural.naturalWidth + 1;
    QRectF &rect = out->rect;
    // Right alignment keeps the right edge and Left the left edge. Center moves both edges by half
    // the difference, e.g. width 100 and w 61 move each side in by 19.5.
    if (o.hAlign == HAlign::Right)
        rect.setLeft(rect.right() - w);
    else if (o.hAlign == HAlign::Center)
        rect.adjust((rect.width() - w) / 2, 0, -(rect.width() - w) / 2, 0);
    else
        rect.setWidth(w);
}

void finishText(const ReportObject &o, ObjectBuilder::Object *object)
{
    PreparedItem &item = object->item;
    const bool rotated = isRotated(o);
    const QSizeF box = rotated ? QSizeF(object->rect.height(), object->rect.width()) : object->rect.size();
    TextBlock block = layoutMemo(*object, object->textStyle, box);
    // Clip only text that leaves its box: clipping is costly in a PDF.
    item.clip = rotated || block.contentHeight > box.height() + 0.5;
    for (const TextLine &l : block.lines) {
        // A line starting more than half a pixel left of the box or ending past its right edge
        // also forces clipping.
        if (l.origin.x() < -0.5 || l.origin.x() + l.width > box.width() + 0.5)
            item.clip = true;
    }
    item.lines = std::move(block.lines);
}

void finishLine(const ReportObject &o, ObjectBuilder::Object *object)
{
    PreparedItem &item = object->item;
    const QRectF r = object->rect;
    // Ends are relative to the rect. A diagonal runs from top-left to bottom-right. A line under
    // 0.01 px wide but taller than that is vertical. Anything else, zero-sized lines included,
    // runs along the top edge.
    if (o.diagonal) {
        item.edit().p1 = QPointF(0, 0);
        item.edit().p2 = QPointF(r.width(), r.height());
    } else if (std::fabs(r.height()) > 0.01 && std::fabs(r.width()) < 0.01) {
        item.edit().p1 = QPointF(0, 0);
        item.edit().p2 = QPointF(0, r.height());
    } else {
        item.edit().p1 = QPointF(0, 0);
        item.edit().p2 = QPointF(r.width(), 0);
    }
    item.rect = QRectF(r.topLeft(), QSizeF(r.width(), r.height()));
}

// The picture at its printed size (from its resolution), stretched or centred in the box.
void finishImage(const ReportObject &o, ObjectBuilder::Object *object)
{
    PreparedItem &item = object->item;
    const QSizeF box = object->rect.size();
    const QImage &image = item.details().image;
    QSizeF size = image.size();
    // Printed size comes from the resolution: pixels × 96 / dpi, with dpi = dots per metre ×
    // 0.0254. For example, 300 px at 11811 dots/m is 96 px. Without a resolution the pixel size is
    // used as it is.
    if (image.dotsPerMeterX() > 0) {
        size = QSizeF(image.width() * 96.0 / (image.dotsPerMeterX() * 0.0254),
            image.height() * 96.0 / (image.dotsPerMeterY() * 0.0254));
    }
    // Stretched pictures fit the box with their aspect kept, or fill it exactly. Unstretched ones
    // keep their printed size, which may exceed the box.
    if (o.stretched)
        size = o.keepAspect ? size.scaled(box, Qt::KeepAspectRatio) : box;
    QPointF at(0, 0);
    // The offsets are negative when the picture is larger than the box.
    if (o.center)
        at = QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2);
    item.edit().imageRect = QRectF(at, size);
}

} // namespace

ObjectBuilder::ObjectBuilder(Evaluator &evaluator, PictureResolver &pictures)
    : m_evaluator(evaluator)
    , m_pictures(pictures)
{ }

void ObjectBuilder::build(const ReportObject &o, Object *out)
{
    out->object = &o;
    out->rect = o.rect;
    PreparedItem &item = out->item;
    item.name = o.name;
    static const Frame noFrame;
    // The frame is stored only when it differs from the default, so frameless items create no
    // ItemDetails.
    if (!(o.frame == noFrame))
        item.edit().frame = o.frame;
    item.fill = o.fill;
    ExpressionContext &values = m_evaluator.context();
    switch (o.kind) {
    case ReportObject::Memo:
    case ReportObject::Rich:
        buildMemo(o, out);
        break;
    case ReportObject::Line:
        item.kind = PreparedItem::Line;
        // The pen is the left side's line only when typ is exactly Frame::Left; otherwise it is
        // the top side's.
        item.edit().pen = o.frame.typ == Frame::Left ? o.frame.left : o.frame.top;
        break;
    case ReportObject::Shape:
        item.kind = PreparedItem::Shape;
        item.edit().shape = o.shape;
        item.edit().curve = o.curve;
        item.edit().pen = o.frame.top;
        break;
    case ReportObject::Gradient:
        item.kind = PreparedItem::Gradient;
        item.edit().beginColor = o.beginColor;
        item.edit().endColor = o.endColor;
        item.edit().vertical = o.gradientVertical;
        break;
    case ReportObject::Picture:
        buildPicture(o, out);
        break;
    case ReportObject::Barcode:
    case ReportObject::Barcode2D: {
        item.kind = PreparedItem::Bars;
        item.edit().barColor = o.barColor;
        QString data;
        // Barcode data comes from the expression if it is not blank, else from the bound field,
        // else from the expanded text.
        if (!o.expression.trimmed().isEmpty()) {
            data = expression::toString(m_evaluator.evaluate(o.expression));
        } else if (!o.dataField.isEmpty() && !o.dataSet.isEmpty()) {
            QVariant v;
            values.field(o.dataSet, o.dataField, &v);
            data = expression::toString(v);
        } else {
            data = m_evaluator.expandText(o, o.text);
        }
        item.text = data;
        item.font = o.font;
        break;
    }
    case ReportObject::CheckBox: {
        item.kind = PreparedItem::CheckBox;
        bool checked = o.checked;
        QVariant v;
        // An expression overrides the stored state. A field counts only when it can be read;
        // otherwise o.checked stands.
        if (!o.expression.trimmed().isEmpty())
            checked = expression::toBool(m_evaluator.evaluate(o.expression));
        else if (!o.dataField.isEmpty() && !o.dataSet.isEmpty() && values.field(o.dataSet, o.dataField, &v))
            checked = expression::toBool(v);
        item.edit().checked = checked;
        item.edit().checkStyle = o.checkStyle;
        item.edit().checkColor = o.checkColor;
        break;
    }
    case ReportObject::Subreport:
    case ReportObject::Chart: // drawn by the engine, which gathers the series' rows
        break;
    case ReportObject::Unsupported:
        // Unsupported objects produce an item but are marked not to print.
        out->visible = false;
        break;
    }
}

void ObjectBuilder::buildMemo(const ReportObject &o, Object *out)
{
    PreparedItem &item = out->item;
    // Without expressions the text is taken literally, brackets included.
    QString text = o.allowExpressions ? m_evaluator.expandText(o, o.text) : o.text;
    FontSpec font = o.font;
    // The highlight applies only when its condition evaluates and is true. A highlight marked
    // invisible hides the object.
    if (o.hasHighlight) {
        bool ok = false;
        const QVariant c = m_evaluator.evaluate(o.highlight.condition, &ok);
        if (ok && expression::toBool(c)) {
            if (o.highlight.applyFont)
                font = o.highlight.font;
            if (o.highlight.applyFill && o.highlight.fill.isValid())
                item.fill = o.highlight.fill;
            if (!o.highlight.visible)
                out->visible = false;
        }
    }
    if (o.allowHtml) {
        // HTML is parsed with the font's style bits as the base. A result without styling is
        // dropped, so layoutMemo takes the plain-text path.
        out->html = parseHtml(text, font.style);
        text = out->html.text;
        if (!out->html.styled())
            out->html = StyledText();
    }
    // This check comes after the highlight, so a highlight font decides whether the memo becomes a
    // barcode.
    if (font.family.contains(u"3 of 9", Qt::CaseInsensitive)) {
        buildCode39Memo(o, text, &item);
        return;
    }
    item.kind = PreparedItem::Text;
    item.text = text;
    item.font = font;
    item.rotation = o.rotation;
    TextStyle &style = out->textStyle;
    style.font = font;
    style.hAlign = o.hAlign;
    style.vAlign = o.vAlign;
    style.wordWrap = o.wordWrap;
    style.gapX = o.gapX;
    style.gapY = o.gapY;
    style.lineSpacing = o.lineSpacing;
    // Rotated memos get neither auto width nor a needed height.
    if (isRotated(o))
        return;
    if (o.autoWidth)
        applyAutoWidth(o, out);
    if (o.stretch != StretchMode::None) {
        // Measured in the rect as it stands after auto width, so a wider box can need fewer lines.
        out->neededHeight = layoutMemo(*out, style, out->rect.size()).contentHeight;
        out->stretches = true;
    }
}

// The embedded picture, replaced by what the bound field holds, replaced in turn by the linked
// file when that is found.
void ObjectBuilder::buildPicture(const ReportObject &o, Object *out)
{
    PreparedItem &item = out->item;
    item.kind = PreparedItem::Image;
    QImage img = o.image;
    if (!o.dataField.isEmpty() && !o.dataSet.isEmpty()) {
        QVariant v;
        if (m_evaluator.context().field(o.dataSet, o.dataField, &v))
            img = m_pictures.fromValue(v, img);
    }
    if (!o.fileLink.isEmpty()) {
        const QString name = o.fileLink.contains(o.exprOpen) ? m_evaluator.expandText(o, o.fileLink) : o.fileLink;
        const QImage fromFile = m_pictures.file(name);
        if (!fromFile.isNull())
            img = fromFile;
    }
    item.edit().image = img;
}

// Every kind first takes object->rect as its item rect. Images with no picture keep a default
// imageRect, and Bars items from Code 39 memos keep the bars build() made.
void ObjectBuilder::finish(Object *object)
{
    const ReportObject &o = *object->object;
    PreparedItem &item = object->item;
    item.rect = object->rect;
    if (item.kind == PreparedItem::Text)
        finishText(o, object);
    else if (item.kind == PreparedItem::Line)
        finishLine(o, object);
    else if (item.kind == PreparedItem::Image && !item.details().image.isNull())
        finishImage(o, object);
    else if (item.kind == PreparedItem::Bars && (o.kind == ReportObject::Barcode || o.kind == ReportObject::Barcode2D))
        finishBarcode(object);
}

// Linear barcodes fill the box's width, with the caption under the bars; 2D symbols are square
// modules in the box's top-left corner.
void ObjectBuilder::finishBarcode(Object *object)
{
    const ReportObject &o = *object->object;
    PreparedItem &item = object->item;
    BarcodeSymbol sym;
    QString why;
    QString data = item.text;
    // For digit-only types non-digits are dropped, e.g. "978-3-16" gives "978316". EAN128 also
    // starts with "bcCodeEAN" but keeps its text.
    const bool digitsOnly = o.barType.startsWith(u"bcCode_2_5") || o.barType.startsWith(u"bcCodeEAN")
        || o.barType.startsWith(u"bcCodeUPC") || o.barType == u"bcCode128C";
    if (digitsOnly && !o.barType.startsWith(u"bcCodeEAN128"))
        data.remove(QRegularExpression(u"[^0-9]"_s));
    // On failure the item falls back to Text with no lines, so nothing is drawn but the data stays
    // searchable.
    if (data.isEmpty() || !encodeBarcode(o.barType, data, o.calcChecksum, &sym, &why)) {
        m_evaluator.warn(u"barcode %1 not drawn: %2"_s.arg(o.name, data.isEmpty() ? u"no data"_s : why));
        item.kind = PreparedItem::Text;
        item.lines.clear();
        return;
    }
    const QRectF r(QPointF(0, 0), object->rect.size());
    if (sym.twoDimensional) {
        // Modules are square: the box's smaller side over the symbol's larger dimension. For
        // example, a 100×80 box and a 25×25 symbol give 3.2 px modules at the top-left.
        const double m = std::min(r.width(), r.height()) / std::max(sym.columns, sym.rows);
        item.edit().bars = barcodeBars(sym, m, m);
    } else {
        const QFontMetricsF fm(o.font.toQFont());
        // The caption takes one font line and the bars the rest of the height, at least 1 px.
        const double captionHeight = o.showText ? fm.height() : 0;
        const double barHeight = std::max(1.0, r.height() - captionHeight);
        item.edit().bars = barcodeBars(sym, r.width() / sym.columns, barHeight);
        if (o.showText) {
            TextStyle s;
            s.font = o.font;
            s.hAlign = HAlign::Center;
            s.vAlign = VAlign::Top;
            s.wordWrap = false;
            s.gapX = 0;
            s.gapY = 0;
            s.lineSpacing = 0;
            // The caption is centred in a strip of caption height, then each line is shifted down
            // below the bars.
            TextBlock b = layoutText(sym.humanText, s, QSizeF(r.width(), captionHeight));
            for (TextLine &l : b.lines)
                l.origin.ry() += barHeight;
            item.lines = std::move(b.lines);
            item.font = o.font;
        }
    }
    // The item's text becomes the encoded data, after any digit filtering.
    item.text = data;
}

// No step runs between build and finish here, so stretch and auto width results apply only through
// applyAutoWidth's change to the rect.
PreparedItem ObjectBuilder::draw(const ReportObject &o)
{
    Object object;
    build(o, &object);
    finish(&object);
    return std::move(object.item);
}

} // namespace quor::report
