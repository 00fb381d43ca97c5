/*
 * Keeps one PreviewPage per prepared page in a grid on a canvas inside the scroll area. relayout
 * derives the zoom and column count and fixes each page's size; setPage scrolls a page to the top
 * of the view, and followScroll updates the current page as the user scrolls. m_scrolling keeps
 * the scrolling that setPage causes from being read back as user scrolling.
 */
#include <quor/report/widgets/reportpreview.h>

#include <quor/report/widgets/previewpage.h>

#include <QGridLayout>
#include <QScrollBar>

#include <algorithm>

namespace quor::report {

namespace {

constexpr int PageGap = 10;

} // namespace

ReportPreview::ReportPreview(QWidget *parent)
    : QScrollArea(parent)
{
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_canvas = new QWidget;
    m_grid = new QGridLayout(m_canvas);
    m_grid->setSpacing(PageGap);
    m_grid->setContentsMargins(PageGap, PageGap, PageGap, PageGap);
    setWidget(m_canvas);
    // The canvas keeps the size that adjustSize gives it from the grid, so pages larger than the
    // view scroll instead of shrinking.
    setWidgetResizable(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ReportPreview::followScroll);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::setReport(const PreparedReport &report)
{
    m_report = report;
    // The old page widgets are deleted before new ones are made; the current highlight carries
    // over to the new pages.
    for (PreviewPage *p : m_pages)
        delete p;
    m_pages.clear();
    for (const PreparedPage &page : m_report.pages) {
        auto *view = new PreviewPage(m_canvas);
        view->setPage(page);
        view->setHighlight(m_highlight);
        m_pages.push_back(view);
    }
    // Layout comes first, so the page positions that setPage scrolls to are valid; resetting
    // m_page to 0 makes setPage(1) always emit pageChanged.
    relayout();
    m_page = 0;
    setPage(1);
}

void ReportPreview::setPage(int page)
{
    if (m_pages.empty())
        return;
    // Out-of-range requests are clamped, so Next on the last page stays on it.
    page = std::clamp(page, 1, pageCount());
    // Blocks followScroll during the valueChanged signals that this scrolling emits.
    m_scrolling = true;
    ensureWidgetVisible(m_pages[std::size_t(page - 1)], 0, 0);
    // Puts the page's top at the top of the view, with one gap above it.
    verticalScrollBar()->setValue(m_pages[std::size_t(page - 1)]->y() - PageGap);
    m_scrolling = false;
    const bool changed = page != m_page;
    m_page = page;
    if (changed)
        Q_EMIT pageChanged(m_page);
}

void ReportPreview::followScroll()
{
    if (m_scrolling || m_pages.empty())
        return;
    // The current page is the first one whose bottom is below the top of the view.
    const int top = verticalScrollBar()->value();
    int page = pageCount();
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i]->geometry().bottom() > top) {
            page = int(i) + 1;
            break;
        }
    }
    if (page != m_page) {
        m_page = page;
        Q_EMIT pageChanged(m_page);
    }
}

void ReportPreview::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    relayout();
    setPage(std::max(1, m_page));
}

void ReportPreview::setZoom(double zoom)
{
    m_mode = ZoomMode::Factor;
    m_zoom = std::clamp(zoom, 0.05, 10.0);
    relayout();
    setPage(std::max(1, m_page));
}

void ReportPreview::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (m_mode != ZoomMode::Factor)
        relayout();
}

void ReportPreview::relayout()
{
    // The largest page sets the zoom of the fitting modes.
    QSizeF paper(1, 1);
    for (const PreparedPage &p : m_report.pages)
        paper = paper.expandedTo(p.sizePx());
    // The room left after the grid's margins and 2 px more.
    const QSize room = viewport()->size() - QSize(2 * PageGap + 2, 2 * PageGap + 2);
    const double byWidth = std::max(1, room.width()) / paper.width();
    const double byHeight = std::max(1, room.height()) / paper.height();
    switch (m_mode) {
    case ZoomMode::WholePage:
        m_zoom = std::min(byWidth, byHeight);
        break;
    case ZoomMode::PageWidth:
        m_zoom = byWidth;
        break;
    case ZoomMode::ManyPages:
        // Two rows of pages fill the height.
        m_zoom = std::max(1, room.height() - PageGap) / 2.0 / paper.height();
        break;
    case ZoomMode::Factor:
        break;
    }
    m_columns = 1;
    if (m_mode == ZoomMode::ManyPages)
        m_columns = std::clamp(
            int((room.width() + PageGap) / (paper.width() * m_zoom + PageGap)), 1, std::max(1, pageCount()));

    // Every page is removed and re-added, so a change in the column count re-places all of them.
    for (PreviewPage *p : m_pages) {
        m_grid->removeWidget(p);
        p->setZoom(m_zoom);
        p->setFixedSize(p->sizeHint());
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        m_grid->addWidget(m_pages[i], int(i) / m_columns, int(i) % m_columns, Qt::AlignHCenter | Qt::AlignTop);
    m_grid->activate();
    m_canvas->adjustSize();
}

bool ReportPreview::find(const QString &text)
{
    m_highlight = text;
    for (PreviewPage *p : m_pages)
        p->setHighlight(text);
    // Empty text clears the marks on every page and finds nothing.
    if (text.isEmpty())
        return false;
    const int n = pageCount();
    for (int k = 0; k < n; ++k) {
        // The search wraps around from the current page: with 5 pages and page 4 current, it
        // checks pages 4, 5, 1, 2, 3.
        const int page = (std::max(0, m_page - 1) + k) % n + 1;
        if (m_report.pages[std::size_t(page - 1)].text().contains(text, Qt::CaseInsensitive)) {
            setPage(page);
            return true;
        }
    }
    return false;
}

} // namespace quor::report
