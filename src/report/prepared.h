#pragma once

#include "template.h"

#include <QFont>
#include <QIODevice>
#include <QImage>
#include <QSizeF>

#include <vector>

namespace quor::report {

// The result of preparing a report: pages of positioned drawing items. Coordinates are pixels
// at 96 dpi from the top-left corner of the paper. Painting a prepared page needs no template,
// data or expression any more, so prepared pages can be saved and shown again later.

struct TextLine
{
    QString text;
    QPointF origin; // left end of the base line, relative to the item's rectangle
    double width = 0;
    double wordSpacing = 0; // extra space per blank for justified lines
};

struct PreparedItem
{
    enum Kind { Text, Line, Shape, Image, Bars, CheckBox, Gradient };
    Kind kind = Text;
    QString name; // object name in the template, for look-ups and tests
    QRectF rect;
    QColor fill;
    Frame frame;

    // Text (memo text, barcode captions)
    QString text; // the whole text, for search
    FontSpec font;
    std::vector<TextLine> lines;
    int rotation = 0; // degrees counter-clockwise; lines are laid out in the rotated box
    bool clip = true;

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
