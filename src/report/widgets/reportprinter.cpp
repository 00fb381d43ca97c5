/*
 * Prints a prepared report through a QPrinter, giving each page the paper size and orientation it
 * was laid out with. printReport works out the page range, then paints that range once for each
 * copy with paintPage. Before every page after the first it switches the layout, so each sheet may
 * differ.
 */
#include <quor/report/widgets/reportprinter.h>

#include <quor/report/pagepainter.h>

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// Builds a zero-margin layout from the page's millimetre size. A wider-than-tall page such as 297
// x 210 is given as a 210 x 297 size with landscape orientation, and FuzzyMatch lets a
// near-standard size map to the named paper.
QPageLayout layoutFor(const PreparedPage &p)
{
    const QSizeF mm(p.paperWidth, p.paperHeight);
    const bool landscape = mm.width() > mm.height();
    const QPageSize size(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

} // namespace

bool printReport(const PreparedReport &report, QPrinter *printer, int copies, QString *error)
{
    if (report.pages.empty()) {
        if (error)
            *error = u"the report has no pages"_s;
        return false;
    }
    // Copies are made by repeating the pages: not every CUPS queue honours a copy count.
    printer->setCopyCount(1);
    printer->setFullPage(true);
    int from = 1, to = int(report.pages.size());
    // A range applies only when one was chosen with a positive start. For example, five pages with
    // from 2 and to 0 print page 2 only, because `to` is raised to `from` and capped at the page
    // count.
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        from = std::max(1, printer->fromPage());
        to = std::min(to, std::max(from, printer->toPage()));
    }
    // The first page's layout must be in place before QPainter::begin; later pages change it just
    // before newPage.
    printer->setPageLayout(layoutFor(report.pages[std::size_t(from - 1)]));
    QPainter painter;
    if (!painter.begin(printer)) {
        if (error)
            *error = u"cannot start printing on %1"_s.arg(printer->printerName());
        return false;
    }
    bool first = true;
    // A copy count of zero or less still prints once.
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (int i = from; i <= to; ++i) {
            const PreparedPage &page = report.pages[std::size_t(i - 1)];
            if (!first) {
                printer->setPageLayout(layoutFor(page));
                printer->newPage();
            }
            first = false;
            const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
            paintPage(&painter, page, QRectF(QPointF(0, 0), paper.size()));
        }
    }
    painter.end();
    return true;
}

} // namespace quor::report
