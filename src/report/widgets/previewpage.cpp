/*
 * Paints one prepared page as paper centred in the widget and scaled to fit it, keeping the page's
 * proportions, with the search text marked by paintPage. setPage and setZoom change the size hint,
 * which the preview fixes as the widget's size; setHighlight only repaints.
 */
#include <quor/report/widgets/previewpage.h>

#include <quor/report/pagepainter.h>

#include <QPainter>

namespace quor::report {

PreviewPage::PreviewPage(QWidget *parent)
    : QWidget(parent)
{
    // Opaque, because paintEvent fills the whole rectangle before drawing the page.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPage::setPage(const PreparedPage &page)
{
    m_page = page;
    updateGeometry();
    update();
}

void PreviewPage::setZoom(double zoom)
{
    // Kept between 5% and 1000%.
    m_zoom = std::clamp(zoom, 0.05, 10.0);
    updateGeometry();
    update();
}

void PreviewPage::setHighlight(const QString &text)
{
    m_highlight = text;
    update();
}

QSize PreviewPage::sizeHint() const
{
    // An 800×1000 page at zoom 0.5 asks for 400×500.
    return (m_page.sizePx() * m_zoom).toSize();
}

void PreviewPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    // The paper fits the actual widget size, not m_zoom, so it still fills a widget sized unlike
    // its hint.
    const QSizeF paper = m_page.sizePx().scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - paper.width()) / 2, (height() - paper.height()) / 2), paper);
    PaintOptions options;
    options.paintPaper = true;
    options.highlight = m_highlight;
    paintPage(&p, m_page, target, options);
}

} // namespace quor::report
