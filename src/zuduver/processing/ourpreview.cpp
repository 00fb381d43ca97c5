/*
 * Builds and runs the preview dialog of one prepared job: a tool bar whose icons are painted in
 * code, the engine's preview control, and a status bar showing the page number and count.
 * Navigation, zoom and find act on the preview control directly. Saving, mailing, printing and the
 * printer check go to the PreviewActions it was given, which also supplies the printer name. Call
 * setJob before the save, mail and support-bundle commands, since they use the form, file and copy
 * paths it stores; setReport gives the control its pages and refreshes the status panels. Page Up
 * and Page Down are caught by an event filter and turned into page moves.
 */
#include <quor/zuduver/processing/ourpreview.h>

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/mail/jobmail.h>
#include <quor/zuduver/settings/settings.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// One picture per tool-bar command; drawnIcon paints each one into a 32 by 32 pixmap.
enum class Glyph {
    First,
    Previous,
    Next,
    Last,
    SavePdf,
    Mail,
    PageSetup,
    Print,
    Find,
    WholePage,
    PageWidth,
    Zoom100,
    ManyPages
};

// A sheet of paper with a folded corner in `r`.
void sheet(QPainter &p, const QRectF &r)
{
    // The cut corner is 30% of the width: for the 18-wide sheet of the PDF icon it is 5.4 px. The
    // two lines drawn after the outline mark the crease of the fold.
    const double fold = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The point at (x, 16) is the tip and the vertical side from y 8 to 24 stands at tipX, so
// triangle(p, 9, 22) points left and triangle(p, 23, 10) points right.
void triangle(QPainter &p, double x, double tipX)
{
    const QPointF points[] = {{x, 16}, {tipX, 8}, {tipX, 24}};
    p.drawPolygon(points, 3);
}

// A filled lens of `radius` around `centre`, with a round-capped handle that starts at 0.72 of the
// radius along the diagonal and runs 7 px further: for radius 8 it starts 5.76 px right and down
// of the centre.
void magnifier(QPainter &p, const QPointF &centre, double radius)
{
    p.setBrush(QColor(210, 230, 250));
    p.setPen(QPen(QColor(50, 50, 60), 2.5));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(90, 60, 30), 4, Qt::SolidLine, Qt::RoundCap));
    const double d = radius * 0.72;
    p.drawLine(centre + QPointF(d, d), centre + QPointF(d + 7, d + 7));
}

// The preview's tool-bar pictures, drawn so that each shows its command whatever icon theme the
// desktop has (or none).
QIcon drawnIcon(Glyph glyph)
{
    // All coordinates below are in this 32 by 32 transparent square; the buttons show it scaled to
    // their 22 px icon size.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 50);
    const QColor arrow(30, 90, 170);
    p.setPen(QPen(ink, 1.5));
    switch (glyph) {
    case Glyph::First:
    case Glyph::Last: {
        // First and Last share one shape mirrored: First puts the bar at x 6 with the tip at 10
        // pointing left, Last puts the bar at 23 with the tip at 22 pointing right.
        const bool first = glyph == Glyph::First;
        p.setBrush(arrow);
        p.setPen(Qt::NoPen);
        p.drawRect(first ? QRectF(6, 8, 3, 16) : QRectF(23, 8, 3, 16));
        triangle(p, first ? 10 : 22, first ? 22 : 10);
        break;
    }
    case Glyph::Previous:
    case Glyph::Next:
        p.setBrush(arrow);
        p.setPen(Qt::NoPen);
        if (glyph == Glyph::Previous)
            triangle(p, 9, 22);
        else
            triangle(p, 23, 10);
        break;
    // A red band with "PDF" is laid over the lower part of a sheet.
    case Glyph::SavePdf: {
        sheet(p, QRectF(7, 3, 18, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawRect(QRectF(3, 15, 22, 10));
        p.setPen(Qt::white);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3, 15, 22, 10), Qt::AlignCenter, u"PDF"_s);
        break;
    }
    case Glyph::Mail: {
        const QRectF envelope(3, 8, 26, 17);
        p.setBrush(QColor(250, 245, 225));
        p.drawRect(envelope);
        // The flap runs from both top corners of the envelope down to (16, 18).
        const QPointF flap[] = {envelope.topLeft(), {16, 18}, envelope.topRight()};
        p.drawPolyline(flap, 3);
        break;
    }
    case Glyph::PageSetup:
        sheet(p, QRectF(5, 3, 18, 24));
        p.setPen(QPen(QColor(30, 90, 170), 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(8, 9, 11, 15));
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(18, 20, 11, 9));
        p.drawLine(QPointF(20, 20), QPointF(20, 23));
        p.drawLine(QPointF(23, 20), QPointF(23, 23));
        p.drawLine(QPointF(26, 20), QPointF(26, 23));
        break;
    case Glyph::Print:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 3, 14, 10));
        p.setBrush(QColor(120, 125, 135));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 19, 14, 10));
        p.drawLine(QPointF(11, 23), QPointF(21, 23));
        p.drawLine(QPointF(11, 26), QPointF(21, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 200, 80));
        p.drawEllipse(QPointF(25, 15.5), 1.5, 1.5);
        break;
    case Glyph::Find:
        magnifier(p, QPointF(13, 13), 8);
        break;
    case Glyph::WholePage:
        sheet(p, QRectF(9, 3, 14, 26));
        break;
    case Glyph::PageWidth:
        sheet(p, QRectF(4, 6, 24, 20));
        p.setPen(QPen(arrow, 2));
        p.drawLine(QPointF(7, 19), QPointF(25, 19));
        p.drawLine(QPointF(7, 19), QPointF(11, 16));
        p.drawLine(QPointF(7, 19), QPointF(11, 22));
        p.drawLine(QPointF(25, 19), QPointF(21, 16));
        p.drawLine(QPointF(25, 19), QPointF(21, 22));
        break;
    case Glyph::Zoom100: {
        magnifier(p, QPointF(13, 13), 10);
        p.setPen(ink);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3, 3, 20, 20), Qt::AlignCenter, u"1:1"_s);
        break;
    }
    case Glyph::ManyPages:
        // A 2 by 2 grid of 11 by 13 sheets, columns 14 px apart and rows 15 px apart.
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column)
                sheet(p, QRectF(3 + column * 14, 2 + row * 15, 11, 13));
        }
        break;
    }
    // Painting is ended before the pixmap is turned into an icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace
TfrmOurPreview::TfrmOurPreview(
    TConfSettings &settings, PreviewActions &actions, TfrmEmailStatus &emailStatus, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_actions(actions)
    , m_emailStatus(emailStatus)
{
    setObjectName(u"frmOurPreview"_s);
    setWindowTitle(u"Quor Zuduver Client"_s);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setStyleSheet(u"QToolBar { background: silver; }"_s);
    // Creates one tool button, stores it through the reference into the public pointer, gives it
    // its drawn icon, hint and a fixed 31 by 29 size, wires its click to `handler`, and appends
    // it. Buttons therefore appear in the order of the calls below.
    const auto button = [this](QToolButton *&field, const char *name, Glyph icon, const QString &hint,
                            void (TfrmOurPreview::*handler)()) {
        field = new QToolButton(ToolBar1);
        field->setObjectName(QString::fromLatin1(name));
        field->setIcon(drawnIcon(icon));
        field->setIconSize(QSize(22, 22));
        field->setToolTip(hint);
        field->setFixedSize(31, 29);
        connect(field, &QToolButton::clicked, this, handler);
        ToolBar1->addWidget(field);
    };
    button(tope, "tope", Glyph::First, u"First page"_s, &TfrmOurPreview::topeClick);
    button(back, "back", Glyph::Previous, u"Previous page"_s, &TfrmOurPreview::backClick);
    button(next, "next", Glyph::Next, u"Next page"_s, &TfrmOurPreview::nextClick);
    button(ending, "ending", Glyph::Last, u"Last page"_s, &TfrmOurPreview::endingClick);
    ToolBar1->addSeparator();
    button(exportit, "exportit", Glyph::SavePdf, u"Save report, exporting it to a PDF file"_s,
        &TfrmOurPreview::exportitClick);
    button(mailit, "mailit", Glyph::Mail, u"Send this report by mail"_s, &TfrmOurPreview::mailitClick);
    ToolBar1->addSeparator();
    button(PageSetup, "PageSetup", Glyph::PageSetup, u"Page setup"_s, &TfrmOurPreview::PageSetupClick);
    button(Print, "Print", Glyph::Print, u"Print "_s, &TfrmOurPreview::PrintClick);
    ToolBar1->addSeparator();
    button(Find, "Find", Glyph::Find, u"Find data inside the report"_s, &TfrmOurPreview::FindClick);
    ToolBar1->addSeparator();
    button(ZoomWholePage, "ZoomWholePage", Glyph::WholePage, u"Zoom whole page"_s, &TfrmOurPreview::ZoomWholePageClick);
    button(ZoomPageWidth, "ZoomPageWidth", Glyph::PageWidth, u"Zoom page width"_s, &TfrmOurPreview::ZoomPageWidthClick);
    button(Zoom100p, "Zoom100p", Glyph::Zoom100, u"Zoom 100%"_s, &TfrmOurPreview::Zoom100pClick);
    button(zoomManyPages, "zoomManyPages", Glyph::ManyPages, u"Zoom many pages"_s, &TfrmOurPreview::zoomManyPagesClick);
    ToolBar1->addSeparator();
    Button1 = new QPushButton(u"&Close"_s, ToolBar1);
    Button1->setObjectName(u"Button1"_s);
    Button1->setFixedSize(75, 29);
    connect(Button1, &QPushButton::clicked, this, &TfrmOurPreview::Button1Click);
    ToolBar1->addWidget(Button1);

    // The control's page changes keep the status panels and the navigation buttons up to date.
    Preview = new TReportPreview(this);
    Preview->setObjectName(u"Preview"_s);
    connect(Preview, &TReportPreview::pageChanged, this, &TfrmOurPreview::PreviewPageChanged);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    SavethisreportandsendittoQuorbymail1 = PopupMenu1->addAction(u"Save this report and send it to Quor by mail"_s);
    SavethisreportandsendittoQuorbymail1->setObjectName(u"SavethisreportandsendittoQuorbymail1"_s);
    connect(SavethisreportandsendittoQuorbymail1, &QAction::triggered, this,
        &TfrmOurPreview::SavethisreportandsendittoQuorbymail1Click);
    // A right click on the preview opens PopupMenu1 at the clicked point, mapped to screen
    // coordinates.
    Preview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Preview, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(Preview->mapToGlobal(at)); });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->setSizeGripEnabled(false);
    // Panels 0 and 2 hold fixed captions, 1 the current page and 3 the page count (set by
    // PreviewPageChanged); panel 4 stays empty.
    const QString texts[5] = {u"Page No:"_s, QString(), u"Pages:"_s, QString(), QString()};
    for (int i = 0; i < 5; ++i) {
        Panels[i] = new QLabel(texts[i], StatusBar);
        Panels[i]->setMinimumWidth(50);
        if (i == 2)
            Panels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        StatusBar->addWidget(Panels[i]);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Preview, 1);
    layout->addWidget(StatusBar);

    // Page Up and Page Down reach the window before the preview control.
    installEventFilter(this);
    // Key presses go to the widget with focus, which may be the control or its viewport, so both
    // are filtered as well as the dialog.
    Preview->installEventFilter(this);
    Preview->viewport()->installEventFilter(this);
    // Sets the panels and button state once from the control before any report is set.
    PreviewPageChanged(0);
}

TfrmOurPreview::~TfrmOurPreview() = default;

void TfrmOurPreview::setReport(const quor::report::PreparedReport &report)
{
    Preview->setReport(report);
    // The panels are refreshed from the control's current page, since setting a report gives no
    // page-change call here.
    PreviewPageChanged(Preview->page());
}

void TfrmOurPreview::setJob(const QString &form, bool preview, const QString &file, const QString &preparedCopyPath,
    const QString &templateCopyPath)
{
    m_form = form;
    m_preview = preview;
    m_file = file;
    m_preparedCopyPath = preparedCopyPath;
    m_templateCopyPath = templateCopyPath;
    // Only a named printer is set; an empty name leaves QPrinter on the system default.
    if (!m_actions.printerName().isEmpty())
        m_printer.setPrinterName(m_actions.printerName());
}

void TfrmOurPreview::PreviewPageChanged(int page)
{
    const int count = Preview->pageCount();
    Panels[1]->setText(QString::number(page));
    Panels[3]->setText(QString::number(count));
    // Navigation is enabled only when there is more than one page; with one page all four buttons
    // are off.
    for (QToolButton *b : {tope, back, next, ending})
        b->setEnabled(count > 1);
}

void TfrmOurPreview::topeClick()
{
    Preview->First();
}

void TfrmOurPreview::backClick()
{
    Preview->Prior();
}

void TfrmOurPreview::nextClick()
{
    Preview->Next();
}

void TfrmOurPreview::endingClick()
{
    Preview->Last();
}

void TfrmOurPreview::exportitClick()
{
    // An empty path means nothing was written. The message below names the file from form and file
    // plus ".pdf" and the saveJob folder, not from the returned path.
    const QString path = m_actions.saveJob(m_form, m_file);
    // When the export failed the renderer has said why; the preview stays open.
    if (path.isEmpty())
        return;
    ui::messageBox(u"Report saved as "_s + m_form + u'_' + m_file + u".pdf in "_s + m_actions.savedFolder(),
        u"Report saved"_s, ui::MB_OK_INFORMATION);
    // The preview closes only after a successful save.
    close();
}

void TfrmOurPreview::mailitClick()
{
    // The window closes after the mail command whatever its outcome, since mailJob returns
    // nothing.
    m_actions.mailJob(m_form, m_file);
    close();
}

void TfrmOurPreview::PageSetupClick()
{
    // Page setup is skipped without an installed printer or when no person is there to answer the
    // dialog.
    if (!m_actions.printerInstalled() || !ui::interactive())
        return;
    QPageSetupDialog dialog(&m_printer, this);
    dialog.exec();
}

void TfrmOurPreview::PrintClick()
{
    if (!m_actions.printerInstalled())
        return;
    // One copy, with the print dialog first, on the window's own printer, so choices made in page
    // setup carry over to the print.
    m_actions.printPrepared(Preview->report(), 1, true, &m_printer);
}

void TfrmOurPreview::FindClick()
{
    // The text comes from askFindText when set; otherwise, with a person there, from a dialog
    // pre-filled with the control's current highlight, where cancelling ends the command. With
    // neither, the text stays empty and nothing is searched.
    QString text;
    if (askFindText) {
        text = askFindText();
    } else if (ui::interactive()) {
        bool ok = false;
        text = QInputDialog::getText(this, u"Find"_s, u"Text to find:"_s, QLineEdit::Normal, Preview->highlight(), &ok);
        if (!ok)
            return;
    }
    if (text.isEmpty())
        return;
    if (!Preview->find(text))
        ui::messageBox(u"Text not found: "_s + text, u"Find"_s, ui::MB_OK_INFORMATION);
}

void TfrmOurPreview::ZoomWholePageClick()
{
    Preview->setZoomMode(TReportPreview::ZoomMode::WholePage);
}

void TfrmOurPreview::ZoomPageWidthClick()
{
    Preview->setZoomMode(TReportPreview::ZoomMode::PageWidth);
}

void TfrmOurPreview::Zoom100pClick()
{
    // Scale factor 1, that is actual size.
    Preview->setZoom(1);
}

void TfrmOurPreview::zoomManyPagesClick()
{
    Preview->setZoomMode(TReportPreview::ZoomMode::ManyPages);
}

void TfrmOurPreview::Button1Click()
{
    close();
}

void TfrmOurPreview::SavethisreportandsendittoQuorbymail1Click()
{
    const quor::report::PreparedReport &prepared = Preview->report();
    // The support bundle: the lambda writes the shown prepared pages to the path it is given,
    // creating its folder first, and returns the result of save. The mail form is also given the
    // saved-copy and template-copy paths from setJob and SupportAddress().
    SavethisreportandsendittoQuorbymail(
        m_settings, m_emailStatus,
        [&prepared](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            return prepared.save(path, nullptr);
        },
        m_preparedCopyPath, m_templateCopyPath, SupportAddress());
}

bool TfrmOurPreview::formKeyDown(int key)
{
    // Returning true marks the key as handled, so the event filter consumes it and the control
    // does not act on it too.
    if (key == Qt::Key_PageDown) {
        Preview->Next();
        return true;
    }
    if (key == Qt::Key_PageUp) {
        Preview->Prior();
        return true;
    }
    return false;
}

bool TfrmOurPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses that formKeyDown handles are consumed; every other event goes on to its
    // widget.
    if (event->type() == QEvent::KeyPress && formKeyDown(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmOurPreview::closeEvent(QCloseEvent *event)
{
    // Pending events are delivered before the dialog goes on to close.
    QCoreApplication::processEvents();
    QDialog::closeEvent(event);
}
