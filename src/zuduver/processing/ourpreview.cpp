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
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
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
    const auto button = [this](QToolButton *&field, const char *name, QStyle::StandardPixmap icon, const QString &hint,
                            void (TfrmOurPreview::*handler)()) {
        field = new QToolButton(ToolBar1);
        field->setObjectName(QString::fromLatin1(name));
        field->setIcon(style()->standardIcon(icon));
        field->setToolTip(hint);
        field->setFixedSize(31, 29);
        connect(field, &QToolButton::clicked, this, handler);
        ToolBar1->addWidget(field);
    };
    button(tope, "tope", QStyle::SP_MediaSkipBackward, u"First page"_s, &TfrmOurPreview::topeClick);
    button(back, "back", QStyle::SP_MediaSeekBackward, u"Previous page"_s, &TfrmOurPreview::backClick);
    button(next, "next", QStyle::SP_MediaSeekForward, u"Next page"_s, &TfrmOurPreview::nextClick);
    button(ending, "ending", QStyle::SP_MediaSkipForward, u"Last page"_s, &TfrmOurPreview::endingClick);
    ToolBar1->addSeparator();
    button(exportit, "exportit", QStyle::SP_DialogSaveButton, u"Save report, exporting it to a PDF file"_s,
        &TfrmOurPreview::exportitClick);
    button(mailit, "mailit", QStyle::SP_DirLinkIcon, u"Send this report by mail"_s, &TfrmOurPreview::mailitClick);
    ToolBar1->addSeparator();
    button(PageSetup, "PageSetup", QStyle::SP_FileDialogDetailedView, u"Page setup"_s, &TfrmOurPreview::PageSetupClick);
    button(Print, "Print", QStyle::SP_DialogApplyButton, u"Print "_s, &TfrmOurPreview::PrintClick);
    ToolBar1->addSeparator();
    button(
        Find, "Find", QStyle::SP_FileDialogContentsView, u"Find data inside the report"_s, &TfrmOurPreview::FindClick);
    ToolBar1->addSeparator();
    button(ZoomWholePage, "ZoomWholePage", QStyle::SP_TitleBarNormalButton, u"Zoom whole page"_s,
        &TfrmOurPreview::ZoomWholePageClick);
    button(ZoomPageWidth, "ZoomPageWidth", QStyle::SP_ToolBarHorizontalExtensionButton, u"Zoom page width"_s,
        &TfrmOurPreview::ZoomPageWidthClick);
    button(Zoom100p, "Zoom100p", QStyle::SP_TitleBarMaxButton, u"Zoom 100%"_s, &TfrmOurPreview::Zoom100pClick);
    button(zoomManyPages, "zoomManyPages", QStyle::SP_FileDialogListView, u"Zoom many pages"_s,
        &TfrmOurPreview::zoomManyPagesClick);
    ToolBar1->addSeparator();
    Button1 = new QPushButton(u"&Close"_s, ToolBar1);
    Button1->setObjectName(u"Button1"_s);
    Button1->setFixedSize(75, 29);
    connect(Button1, &QPushButton::clicked, this, &TfrmOurPreview::Button1Click);
    ToolBar1->addWidget(Button1);

    Preview = new TReportPreview(this);
    Preview->setObjectName(u"Preview"_s);
    connect(Preview, &TReportPreview::pageChanged, this, &TfrmOurPreview::PreviewPageChanged);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    SavethisreportandsendittoQuorbymail1 = PopupMenu1->addAction(u"Save this report and send it to Quor by mail"_s);
    SavethisreportandsendittoQuorbymail1->setObjectName(u"SavethisreportandsendittoQuorbymail1"_s);
    connect(SavethisreportandsendittoQuorbymail1, &QAction::triggered, this,
        &TfrmOurPreview::SavethisreportandsendittoQuorbymail1Click);
    Preview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Preview, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(Preview->mapToGlobal(at)); });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->setSizeGripEnabled(false);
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
    Preview->installEventFilter(this);
    Preview->viewport()->installEventFilter(this);
    PreviewPageChanged(0);
}

TfrmOurPreview::~TfrmOurPreview() = default;

void TfrmOurPreview::setReport(const quor::report::PreparedReport &report)
{
    Preview->setReport(report);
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
    if (!m_actions.printerName().isEmpty())
        m_printer.setPrinterName(m_actions.printerName());
}

void TfrmOurPreview::PreviewPageChanged(int page)
{
    const int count = Preview->pageCount();
    Panels[1]->setText(QString::number(page));
    Panels[3]->setText(QString::number(count));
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
    const QString path = m_actions.saveJob(m_form, m_file);
    // When the export failed the renderer has said why; the preview stays open.
    if (path.isEmpty())
        return;
    ui::messageBox(u"Report saved as "_s + m_form + u'_' + m_file + u".pdf in "_s + m_actions.savedFolder(),
        u"Report saved"_s, ui::MB_OK_INFORMATION);
    close();
}

void TfrmOurPreview::mailitClick()
{
    m_actions.mailJob(m_form, m_file);
    close();
}

void TfrmOurPreview::PageSetupClick()
{
    if (!m_actions.printerInstalled() || !ui::interactive())
        return;
    QPageSetupDialog dialog(&m_printer, this);
    dialog.exec();
}

void TfrmOurPreview::PrintClick()
{
    if (!m_actions.printerInstalled())
        return;
    m_actions.printPrepared(Preview->report(), 1, true, &m_printer);
}

void TfrmOurPreview::FindClick()
{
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
    if (event->type() == QEvent::KeyPress && formKeyDown(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmOurPreview::closeEvent(QCloseEvent *event)
{
    QCoreApplication::processEvents();
    QDialog::closeEvent(event);
}
