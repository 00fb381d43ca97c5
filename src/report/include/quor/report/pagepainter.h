#pragma once

#include <quor/report/prepared.h>

class QPainter;

namespace quor::report {

struct PaintOptions
{
    // Text to mark with a highlight (the preview's "find"); empty for none.
    QString highlight;
    QColor highlightColor = QColor(255, 230, 0);
    // Fill the paper white first (preview); PDF and printers leave it.
    bool paintPaper = false;
};

// Paints a prepared page so that the whole paper fills `target` (in the painter's coordinates).
void paintPage(QPainter *painter, const PreparedPage &page, const QRectF &target, const PaintOptions &options = {});
// Paints one prepared item in the painter's coordinates (pixels at 96 dpi), as paintPage would.
void paintItem(QPainter *painter, const PreparedItem &item, const PaintOptions &options = {});

} // namespace quor::report
