#pragma once

#include <quor/report/template.h>

#include <QFont>
#include <QIODevice>
#include <QImage>
#include <QSharedData>
#include <QSizeF>

#include <vector>

namespace quor::report {

// The result of preparing a report: pages of positioned drawing items. Coordinates are pixels
// at 96 dpi from the top-left corner of the paper. Painting a prepared page needs no template,
// data or expression any more, so prepared pages can be saved and shown again later.

// A piece of a line in its own style, from a memo's HTML tags.
struct TextRun
{
    enum Script { Normal, Sub, Super };
    QString text;
    double x = 0; // from the line's origin
    int style = 0; // FontSpec style bits
    QColor color; // invalid: the item's font colour
    Script script = Normal;
    bool operator==(const TextRun &) const = default;
};

struct TextLine
{
    QString text;
    QPointF origin; // left end of the base line, relative to the item's rectangle
    double width = 0;
    double wordSpacing = 0; // extra space per blank for justified lines
    double scaleX = 1; // below 1: drawn condensed to this share of its width, to stay on one line
    std::vector<TextRun> runs; // styled pieces of `text`; empty when the line is in the item's font
};

// What only some items need: frames and the properties of lines, shapes, images, barcodes,
// check boxes and gradients. Kept out of line and shared between copies, so that the many plain
// text items stay small and cheap to move onto their page.
struct ItemDetails : QSharedData
{
    Frame frame;

    // Line
    QPointF p1, p2;
    FrameLine pen;

    // Shape (see ReportObject::shape)
    int shape = 0;
    double curve = 2;

    // Image
    QImage image;
    QRectF imageRect; // where the image goes, relative to rect

    // Bars (barcodes): filled rectangles relative to rect
    std::vector<QRectF> bars;
    QColor barColor = Qt::black;

    // Check box
    bool checked = false;
    int checkStyle = 0;
    QColor checkColor = Qt::black;

    // Gradient
    QColor beginColor, endColor;
    bool vertical = false;

    bool operator==(const ItemDetails &o) const
    {
        return frame == o.frame && p1 == o.p1 && p2 == o.p2 && pen == o.pen && shape == o.shape && curve == o.curve
            && image == o.image && imageRect == o.imageRect && bars == o.bars && barColor == o.barColor
            && checked == o.checked && checkStyle == o.checkStyle && checkColor == o.checkColor
            && beginColor == o.beginColor && endColor == o.endColor && vertical == o.vertical;
    }
};

struct PreparedItem
{
    enum Kind { Text, Line, Shape, Image, Bars, CheckBox, Gradient };
    Kind kind = Text;
    QString name; // object name in the template, for look-ups and tests
    QRectF rect;
    QColor fill;

    // Text (memo text, barcode captions)
    QString text; // the whole text, for search
    FontSpec font;
    std::vector<TextLine> lines;
    int rotation = 0; // degrees counter-clockwise; lines are laid out in the rotated box
    bool clip = true;

    // The item's frame and kind-specific properties; defaults unless set through edit().
    const ItemDetails &details() const { return m_details ? *m_details : noDetails(); }
    ItemDetails &edit()
    {
        if (!m_details)
            m_details = new ItemDetails;
        return *m_details; // detaches a copy shared with another item
    }
    void setDetails(const ItemDetails &d) { m_details = new ItemDetails(d); }
    const Frame &frame() const { return details().frame; }

private:
    static const ItemDetails &noDetails();
    QSharedDataPointer<ItemDetails> m_details;
};

struct PreparedPage
{
    double paperWidth = 210; // mm
    double paperHeight = 297;
    bool landscape = false;
    std::vector<PreparedItem> items;

    QSizeF sizePx() const { return {values::mmToPx(paperWidth), values::mmToPx(paperHeight)}; }
    // The first item of that name, or null.
    const PreparedItem *find(const QString &name) const;
    // All items of that name in page order.
    std::vector<const PreparedItem *> findAll(const QString &name) const;
    // The page's text, items in order, one per line.
    QString text() const;
};

struct PreparedReport
{
    std::vector<PreparedPage> pages;

    // Writes and reads prepared pages in a format of our own (a versioned binary stream).
    bool save(QIODevice *device, QString *error) const;
    bool load(QIODevice *device, QString *error);
    bool save(const QString &path, QString *error) const;
    bool load(const QString &path, QString *error);
};

} // namespace quor::report
