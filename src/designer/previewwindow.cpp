/*
 * Shows a report template laid out with sample values in a top-level window, with a toolbar for
 * fitting, zoom and closing, and a summary line above the pages. render builds a report from the
 * template, binds sample rows plus the job's dataset columns when a dataset name is given, and
 * prepares it with a 200-page limit. It then hands the prepared pages to the preview widget and
 * keeps the page count and the pages' text. Zoom changes and resizes go through showZoom, which
 * sets the percentage label one event later, once the fitting modes have worked out their factor.
 */
#include <quor/designer/previewwindow.h>

#include <quor/report/report.h>
#include <quor/report/widgets/reportpreview.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quor::designer {

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_summary(new QLabel(this))
    , m_preview(new report::ReportPreview(this))
    , m_zoomLabel(new QLabel(this))
{
    setObjectName(u"DesignerPreview"_s);
    setWindowTitle(u"Preview with sample values"_s);
    resize(900, 1000);
    m_preview->setObjectName(u"PreviewPages"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    auto *bar = new QToolBar(this);
    bar->setObjectName(u"PreviewToolBar"_s);
    // Makes a named toolbar action. Only when a shortcut is given does it set that shortcut and a
    // tooltip of the form "text (keys)" in the platform's native key text.
    const auto add = [this, bar](const QString &name, const QString &text, const QKeySequence &keys, auto handler) {
        QAction *a = bar->addAction(text);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setToolTip(u"%1 (%2)"_s.arg(text, keys.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    add(u"actWholePage"_s, u"Whole page"_s, QKeySequence(), [this] {
        m_preview->setZoomMode(report::ReportPreview::ZoomMode::WholePage);
        showZoom();
    });
    add(u"actPageWidth"_s, u"Page width"_s, QKeySequence(), [this] {
        m_preview->setZoomMode(report::ReportPreview::ZoomMode::PageWidth);
        showZoom();
    });
    // Each step multiplies or divides by 1.25 and setZoom clamps the result: from 1.0, two
    // zoom-ins give 1.5625, which the label shows as 156 %.
    add(u"actZoomIn"_s, u"Zoom in"_s, QKeySequence::ZoomIn, [this] { setZoom(m_preview->zoom() * 1.25); });
    add(u"actZoomOut"_s, u"Zoom out"_s, QKeySequence::ZoomOut, [this] { setZoom(m_preview->zoom() / 1.25); });
    add(u"actZoom100"_s, u"100 %"_s, QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setZoom(1); });
    bar->addSeparator();
    // Close has no shortcut of its own because Escape is handled in keyPressEvent, so its tooltip
    // is set by hand.
    add(u"actClosePreview"_s, u"Close"_s, QKeySequence(), [this] { close(); })->setToolTip(u"Close (Esc)"_s);
    bar->addSeparator();
    bar->addWidget(m_zoomLabel);
    outer->addWidget(bar);
    outer->addWidget(m_summary);
    // Stretch 1 gives the pages all the spare height below the toolbar and the summary.
    outer->addWidget(m_preview, 1);
    m_summary->setContentsMargins(6, 0, 6, 0);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::showZoom()
{
    // The fitting modes work out their factor when the pages are laid out, after this event.
    QTimer::singleShot(0, this, [this] { m_zoomLabel->setText(u"%1 %"_s.arg(qRound(m_preview->zoom() * 100))); });
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // In the fitting modes a new size means a new factor, so the label is refreshed.
    showZoom();
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape closes the window; Escape with any modifier goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

double PreviewWindow::zoom() const
{
    return m_preview->zoom();
}

void PreviewWindow::setZoom(double zoom)
{
    // Keeps the factor between 25 % and 800 %: 8.0 * 1.25 = 10 stays at 8.0, so zooming in at the
    // top changes nothing.
    m_preview->setZoom(std::clamp(zoom, 0.25, 8.0));
    showZoom();
}

bool PreviewWindow::render(
    const report::Template &t, const QString &jobDataSet, const QStringList &jobColumns, QString *error)
{
    report::Report report;
    report.setTemplate(t);
    // Sample rows (the engine's): the first shows each field's name, the others numbers, so that
    // both the placing of names and the formatting of numbers can be judged.
    QHash<QString, QStringList> jobFields;
    // With an empty dataset name the map stays empty and the job columns are not used.
    if (!jobDataSet.isEmpty())
        jobFields.insert(jobDataSet, jobColumns);
    report::bindSampleData(report, jobFields);
    report.setMaxPages(200);
    // On failure the window keeps its earlier pages, text and view, and the caller gets the error
    // filled in by prepare.
    if (!report.prepare(error))
        return false;
    m_pages = report.pageCount();
    m_text.clear();
    // m_text joins the text of each prepared page, with a line break after each page.
    for (const report::PreparedPage &page : report.prepared().pages)
        m_text += page.text() + u'\n';
    m_preview->setReport(report.prepared());
    // Each render starts at page width, whatever mode the user chose before.
    m_preview->setZoomMode(report::ReportPreview::ZoomMode::PageWidth);
    showZoom();
    m_summary->setText(u"%1 page(s) with sample values; the template is not saved."_s.arg(m_pages));
    return true;
}

} // namespace quor::designer
