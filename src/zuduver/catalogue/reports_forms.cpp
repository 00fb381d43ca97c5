/*
 * Builds the reports-and-forms window: a grid over the shared ReportsTable, a navigator row, a
 * read-only remarks strip, and a panel of three feature buttons, plus a context menu to review or
 * drop a feature. The table is opened on the first show and closed on close, and the "Reports1"
 * menu item is disabled in between. Key presses reach the window through an application-wide event
 * filter, so F11, F12 and Enter are handled before the focused control sees them. Signals from the
 * table keep the grid's current cell, the remarks strip and the navigator buttons in step. The
 * grid moves the table's current row through a queued connection. Remarks edits and feature
 * removals are written through post(), which cancels the buffer when the database refuses it.
 */
#include <quor/zuduver/catalogue/reports_forms.h>

#include <quor/platform/desktopservices.h>
#include <quor/platform/filenames.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/catalogue/FormFeatures.h>
#include <quor/zuduver/catalogue/FormRemarks.h>
#include <quor/zuduver/catalogue/features.h>
#include <quor/zuduver/catalogue/reportstable.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/settings/settings.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString Fr3Only = u"This feature is for the FR3 templates"_s;
const QString NoDesigner = u"The report designer is not part of this version of Quor Zuduver Client"_s;

// The texts keep their line breaks as the system writes them (\r\n); Qt shows \n.
QString shown(QString text)
{
    // Only \r\n pairs are replaced; a lone \r is left as it is.
    return text.replace(u"\r\n"_s, u"\n"_s);
}

// The pick list of the "Class" column; other values can still be typed.
class ClassDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The view owns the returned editor; the three items are only suggestions, and currentText
    // carries whatever was typed.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems({u"FR3"_s, u"DOC"_s, u"XLS"_s});
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast holds because createEditor returns a QComboBox for every cell of this column;
        // on an editable combo, setCurrentText fills the edit field even for text that is not an
        // item.
        static_cast<QComboBox *>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }
};

// The pictures of the three features, drawn here rather than shipped as files.
QPixmap featurePicture(int which)
{
    // Same size as the icon size set on the panel buttons, so the picture is drawn without
    // scaling.
    QPixmap pixmap(101, 79);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x80, 0x80, 0x80));
    // Shrunk by one pixel so the frame's right and bottom edges fall inside the pixmap.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    // Eight lines, at y = 14, 22, … 70.
    for (int y = 14; y < 72; y += 8) // lines of a page
        p.drawLine(12, y, 88, y);
    QFont font(u"Arial"_s, 9, QFont::Bold);
    p.setFont(font);
    // 0 is the logo block, 1 the slanted text, and any other value the signature stroke.
    if (which == 0) {
        p.fillRect(6, 5, 40, 24, QColor(0x1f, 0x4e, 0x9a));
        p.setPen(Qt::white);
        p.drawText(QRect(6, 5, 40, 24), Qt::AlignCenter, u"RTF"_s);
    } else if (which == 1) {
        font.setPointSize(22);
        p.setFont(font);
        p.setPen(QColor(0xc0, 0xc8, 0xe0));
        // Moves the origin to the picture's centre before rotating, so the text box centred on the
        // origin turns about the middle of the page.
        p.translate(50, 40);
        p.rotate(-30);
        p.drawText(QRect(-50, -20, 100, 40), Qt::AlignCenter, u"DRAFT"_s);
    } else {
        QPainterPath signature;
        signature.moveTo(20, 62);
        signature.cubicTo(30, 30, 40, 80, 50, 50);
        signature.cubicTo(58, 30, 62, 70, 72, 52);
        signature.cubicTo(78, 44, 84, 60, 90, 54);
        p.setPen(QPen(QColor(0x10, 0x20, 0x70), 2));
        p.drawPath(signature);
    }
    return pixmap;
}

} // namespace

// The table is a child of the window and goes with it. It is created in the initializer list so
// the grid can take it as its model below.
TfrmReportsAndForms::TfrmReportsAndForms(
    MainFrame &frame, const FrameWindows &windows, TConfSettings &settings, TDatafiles &dm)
    : m_frame(frame)
    , m_windows(windows)
    , m_settings(settings)
    , m_table(new ReportsTable(dm.database(), this))
{
    setObjectName(u"frmReportsAndForms"_s);
    setWindowTitle(u"Reports and forms"_s);
    // Closing frees the window and, with it, the table and every control built here.
    setAttribute(Qt::WA_DeleteOnClose);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    // Read from settings once; a later change of the templates folder is not seen by this window.
    m_table->setTemplatesFolder(m_settings.TemplatesFolder);
    DBGrid1->setModel(m_table);
    DBGrid1->setItemDelegateForColumn(ReportsTable::Class, new ClassDelegate(DBGrid1));
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Single cells rather than rows, so the current index keeps a column; the double click,
    // Seewhat and Stopofusing all act on that column.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // A double click belongs to DBGrid1DblClick; editing starts by typing, F2 or a second click.
    DBGrid1->setEditTriggers(
        QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    // The popup is raised by the lambda below, with the click position mapped from the viewport to
    // the screen.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    Seewhat = PopupMenu1->addAction(u"Review what RTF or Graphic is used on this report"_s);
    Seewhat->setObjectName(u"Seewhat"_s);
    Stopofusing = PopupMenu1->addAction(u"Cancel using logo, signature or watermark on this report"_s);
    Stopofusing->setObjectName(u"Stopofusing"_s);
    connect(Seewhat, &QAction::triggered, this, &TfrmReportsAndForms::SeewhatClick);
    connect(Stopofusing, &QAction::triggered, this, &TfrmReportsAndForms::StopofusingClick);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(at)); });

    // The navigator: first, previous, next, last, insert, delete, post, cancel, refresh.
    DBNavigator1 = new QWidget(this);
    DBNavigator1->setObjectName(u"DBNavigator1"_s);
    auto *navigator = new QHBoxLayout(DBNavigator1);
    navigator->setContentsMargins(0, 0, 0, 0);
    navigator->setSpacing(1);
    // Each entry gives the button's object name, icon, tooltip and action. updateNavigator finds
    // the buttons again by these names, so a renamed entry must be renamed there too.
    const struct
    {
        const char *name;
        QStyle::StandardPixmap icon;
        const char *hint;
        std::function<void()> act;
    } buttons[] = {
        {"nbFirst", QStyle::SP_MediaSkipBackward, "First record", [this] { m_table->First(); }},
        {"nbPrior", QStyle::SP_MediaSeekBackward, "Prior record", [this] { m_table->Prior(); }},
        {"nbNext", QStyle::SP_MediaSeekForward, "Next record", [this] { m_table->Next(); }},
        {"nbLast", QStyle::SP_MediaSkipForward, "Last record", [this] { m_table->Last(); }},
        {"nbInsert", QStyle::SP_FileDialogNewFolder, "Insert record",
            [this] {
                m_table->Insert();
                DBGrid1->setFocus();
            }},
        {"nbDelete", QStyle::SP_TrashIcon, "Delete record",
            [this] {
                // Short-circuit order: no prompt without a current row, and Delete runs only after
                // OK; a failing Delete shows the table's own reason.
                if (m_table->currentRow() >= 0
                    && ui::messageBox(u"Delete record?"_s, u"Confirm"_s, ui::MB_OKCANCEL_QUESTION_DEFCANCEL) == ui::IDOK
                    && !m_table->Delete())
                    Useful::AttentionBox(m_table->errorString());
            }},
        {"nbPost", QStyle::SP_DialogApplyButton, "Post edit", [this] { post(); }},
        {"nbCancel", QStyle::SP_DialogCancelButton, "Cancel edit", [this] { m_table->Cancel(); }},
        {"nbRefresh", QStyle::SP_BrowserReload, "Refresh data",
            [this] {
                QString error;
                if (!m_table->refresh(&error))
                    Useful::AttentionBox(error);
            }},
    };
    for (const auto &b : buttons) {
        auto *button = new QToolButton(DBNavigator1);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setIcon(style()->standardIcon(b.icon));
        button->setToolTip(QString::fromLatin1(b.hint));
        button->setAutoRaise(false);
        button->setMinimumSize(28, 25);
        connect(button, &QToolButton::clicked, this, b.act);
        navigator->addWidget(button);
    }
    navigator->addStretch();

    // The right-hand panel: the three feature pictures.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFixedWidth(119);
    auto *panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(5, 4, 5, 4);
    // The panel is narrow: its texts take a smaller font than the grid.
    QFont small = Panel1->font();
    // 85 % of the size the panel would inherit, applied to the whole panel so its labels and the
    // hint text share it.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    Panel1->setFont(small);
    panel->setSpacing(2);
    // Each entry ties a label, a tooltip, the member to fill (Image1…Image3) and its click slot.
    const struct
    {
        const char *label;
        const char *hint;
        QToolButton **image;
        void (TfrmReportsAndForms::*click)();
    } images[] = {
        {"&Logo RTF",
            "Click here for applying some\r\nlogo made with MS Word or \r\nanother program that can\r\nproduce RTF "
            "files.",
            &Image1, &TfrmReportsAndForms::Image1Click},
        {"&Watermark graphics", "Click here for applying some\r\nwatermark graphic on the\r\nback body of the report",
            &Image2, &TfrmReportsAndForms::Image2Click},
        {"&Signature graphics", "Click here for applying some\r\ngraphic signature on the\r\nreport", &Image3,
            &TfrmReportsAndForms::Image3Click},
    };
    int which = 0;
    for (const auto &i : images) {
        auto *image = new QToolButton(Panel1);
        image->setObjectName(u"Image%1"_s.arg(which + 1));
        image->setFixedSize(105, 83);
        image->setIconSize(QSize(101, 79));
        image->setIcon(QIcon(featurePicture(which)));
        image->setAutoRaise(true);
        // The tooltip shows the hint with \n; the "hint" property keeps it with its \r\n.
        image->setToolTip(shown(QString::fromLatin1(i.hint)));
        image->setProperty("hint", QString::fromLatin1(i.hint));
        connect(image, &QToolButton::clicked, this, i.click);
        auto *label = new QLabel(QString::fromLatin1(i.label), Panel1);
        // The & in the label text makes Alt+L, Alt+W or Alt+S move focus to the picture button.
        label->setBuddy(image);
        panel->addWidget(label);
        panel->addWidget(image);
        panel->addSpacing(4);
        *i.image = image;
        ++which;
    }
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(u"Label1"_s);
    Label1->setText(shown(u"Click on the images\r\nto apply these\r\nfeatures on the \r\nsignaled report"_s));
    panel->addWidget(Label1);
    panel->addStretch();

    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(u"DBMemo1"_s);
    DBMemo1->setReadOnly(true);
    DBMemo1->setFixedHeight(72);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette memo = DBMemo1->palette();
    memo.setColor(QPalette::Base, QColor(0xff, 0xff, 0xe1)); // tooltip yellow
    memo.setColor(QPalette::Text, Qt::black);
    DBMemo1->setPalette(memo);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(DBGrid1, 1);
    top->addWidget(Panel1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top, 1);
    layout->addWidget(DBMemo1);
    layout->addWidget(DBNavigator1);

    // The grid's current cell and the table's current row follow each other.
    connect(m_table, &ReportsTable::currentRowChanged, this, &TfrmReportsAndForms::currentRowChanged);
    connect(m_table, &ReportsTable::stateChanged, this, &TfrmReportsAndForms::updateNavigator);
    // Refreshes the remarks strip and navigator after any data change; the row is already the
    // current one, so the grid is not moved.
    connect(m_table, &ReportsTable::dataChanged, this, [this] { currentRowChanged(m_table->currentRow()); });
    connect(m_table, &ReportsTable::refused, this, [](const QString &reason) { Useful::AttentionBox(reason); });
    // Queued: leaving a row may post it or drop it, which must not happen while the grid is still
    // moving its current cell.
    connect(
        DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // An invalid index, as when the model is reset, leaves the table's row where it is.
            if (current.isValid())
                m_table->setCurrentRow(current.row());
        },
        Qt::QueuedConnection);

    // The window sees its keys before its controls do.
    qApp->installEventFilter(this);
}

TfrmReportsAndForms::~TfrmReportsAndForms()
{
    // Pairs with the constructor's install on the application object.
    qApp->removeEventFilter(this);
}

TfrmReportsAndForms *TfrmReportsAndForms::open(
    MainFrame &frame, const FrameWindows &windows, TConfSettings &settings, TDatafiles &dm)
{
    auto *window = new TfrmReportsAndForms(frame, windows, settings, dm);
    // Asked before the window is added, so the answer describes the children already open; when
    // they are maximised, the new child keeps the frame's sizing.
    const bool joinsMaximised = activeChildMaximised(frame);
    QMdiSubWindow *child = frame.addChild(window);
    if (child && !joinsMaximised && !child->isMaximized()) {
        const QRect space = frame.mdiArea()->viewport()->rect();
        // At most 820×480 and never larger than the viewport, then centred. Example: a 1000×600
        // viewport gives 820×480 at (90, 60); a 700×400 one gives 700×400 at (0, 0).
        child->resize(std::min(820, space.width()), std::min(480, space.height()));
        child->move(
            std::max(0, (space.width() - child->width()) / 2), std::max(0, (space.height() - child->height()) / 2));
    }
    window->show();
    return window;
}

void TfrmReportsAndForms::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow runs on the first show only, so showing the window again does not reopen the table.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmReportsAndForms::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TfrmReportsAndForms::FormShow()
{
    QString error;
    // A failed open is reported, but the window stays up.
    if (!m_table->open(&error))
        Useful::AttentionBox(error);
    m_frame.setDesignerActive(false);
    if (QAction *reports = m_frame.menuItem(u"Reports1"_s))
        reports->setEnabled(false);
    // Column widths are set after the table is opened; the other columns keep the grid's default
    // width.
    DBGrid1->setColumnWidth(ReportsTable::DESCRIP, 180);
    DBGrid1->setColumnWidth(ReportsTable::REPORTFILE, 160);
    DBGrid1->setColumnWidth(ReportsTable::remarks, 220);
}

void TfrmReportsAndForms::FormClose()
{
    // Runs once, even when several close events arrive.
    if (m_closed)
        return;
    m_closed = true;
    m_table->close();
    // The indicator is hidden only when the designer was marked active.
    if (m_frame.designerActive())
        showIndicator(false);
    m_frame.setDesignerActive(false);
    if (QAction *reports = m_frame.menuItem(u"Reports1"_s))
        reports->setEnabled(true);
}

void TfrmReportsAndForms::showIndicator(bool on)
{
    for (const QString &name : {u"HelpSep"_s, u"MenuReturnDesigner"_s}) {
        if (QAction *item = m_frame.menuItem(name))
            item->setVisible(on);
    }
}

void TfrmReportsAndForms::AddMenuIndicator()
{
    showIndicator(true);
}

void TfrmReportsAndForms::closeWindow()
{
    // Inside the MDI area it closes the subwindow that holds this window; otherwise it closes the
    // window itself.
    if (auto *child = qobject_cast<QMdiSubWindow *>(parentWidget()))
        child->close();
    else
        close();
}

bool TfrmReportsAndForms::eventFilter(QObject *watched, QEvent *event)
{
    // Sees every key press of the application. It lets all of them pass once the window is closed,
    // since the filter stays installed until destruction.
    if (event->type() != QEvent::KeyPress || m_closed)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Keys aimed at widgets outside this window go on untouched.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    // F11 and F12 are taken whichever child of the window has focus.
    if (FormKeyDown(key))
        return true;
    // An Enter that ends the editing of a cell is the editor's.
    QWidget *focus = QApplication::focusWidget();
    // The grid gets its Enter only when the key reaches the grid itself and no cell editor inside
    // its viewport has focus.
    if (widget == DBGrid1 && !(focus && DBGrid1->viewport()->isAncestorOf(focus)))
        return DBGrid1KeyDown(key);
    return false;
}

bool TfrmReportsAndForms::FormKeyDown(int key)
{
    if (key == Qt::Key_F11) {
        openTemplate();
        return true;
    }
    if (key == Qt::Key_F12) {
        // Reuses the template set by the last F11 on an FR3 row; before any, the designer gets an
        // empty path, and a failure then is not reported.
        openDesigner(m_designerTemplate, true);
        return true;
    }
    return false;
}

void TfrmReportsAndForms::openTemplate()
{
    // Both fields are taken from the current row; without one they are empty, and neither branch
    // runs.
    const QString cls = m_table->value(ReportsTable::Class).toString();
    const QString file = m_table->value(ReportsTable::REPORTFILE).toString();
    // Resolves the stored name whatever its case on disk; empty when no file matches.
    const QString path = sys::findFileNoCase(m_settings.TemplatesFolder, file);
    if (cls == u"FR3"_s) {
        if (path.isEmpty() || !QFileInfo(path).isReadable()) {
            // The message names the folder and the stored file name, not a resolved path.
            Useful::AttentionBox(u"There are problems with the \r\n["_s + m_settings.TemplatesFolder + u'/' + file
                + u"]. Contact Quor."_s);
            return;
        }
        // Remembered before the designer opens, so F12 reuses it even when opening fails.
        m_designerTemplate = path;
        openDesigner(path, true);
    } else if (cls == u"DOC"_s) {
        // The Word template the jobs of the form are merged into, opened with the desktop's program
        // for it.
        const QString form = m_table->value(ReportsTable::REPORTNAME).toString().trimmed();
        const QString word = ReportsTable::findWordTemplate(m_settings.TemplatesFolder, form);
        if (word.isEmpty()) {
            const QString base = form.toLower();
            // Multi-argument arg fills every %3. Example: form "Invoice" lists invoice.doc,
            // invoice.docx, invoice.odt and invoice.rtf.
            Useful::AttentionBox(u"There is no Word template for the form %1 in %2: none of %3.doc, %3.docx, %3.odt "
                                 u"or %3.rtf is there."_s.arg(form, m_settings.TemplatesFolder, base));
            return;
        }
        if (!desktop::openFile(word))
            Useful::AttentionBox(u"The Word template %1 could not be opened: the desktop has no program for it, or "
                                 u"the program did not start."_s.arg(word));
    }
}

void TfrmReportsAndForms::openDesigner(const QString &templateFile, bool closeAfter)
{
    // An empty designer slot means there is no designer to open.
    if (!m_windows.designer) {
        Useful::AttentionBox(NoDesigner);
        return;
    }
    // The menu indicator and the active flag are set before the call, so they stay in place while
    // the designer runs; both are undone if it fails.
    AddMenuIndicator();
    m_frame.setDesignerActive(true);
    // The designer returns when the user closes it.
    if (!m_windows.designer(m_frame, templateFile)) {
        showIndicator(false);
        m_frame.setDesignerActive(false);
        if (!templateFile.isEmpty())
            Useful::AttentionBox(u"There are problems with the \r\n["_s + templateFile + u"]. Contact Quor."_s);
        return;
    }
    // Both callers pass true, so a successful designer session also closes this window.
    if (closeAfter)
        closeWindow();
}

bool TfrmReportsAndForms::DBGrid1KeyDown(int key)
{
    // Return and the keypad's Enter act alike; other keys go on to the grid.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    DBGrid1DblClick();
    return true;
}

void TfrmReportsAndForms::DBGrid1DblClick()
{
    // Only the remarks column opens the editor; a double click elsewhere does nothing.
    if (DBGrid1->currentIndex().column() != ReportsTable::remarks || m_table->currentRow() < 0)
        return;
    TfrmFormRemarks editor(*m_table, this);
    // Edit comes before exec so the dialog's setValue lands in an open buffer; a rejected dialog
    // cancels that edit mode again.
    m_table->Edit();
    if (editor.exec() == QDialog::Accepted)
        post();
    else
        m_table->Cancel();
}

bool TfrmReportsAndForms::post()
{
    // A refusal has been shown through `refused`; the row goes back to its stored values.
    if (m_table->Post())
        return true;
    // Puts the row back to its stored values and ends edit mode; false tells callers the write
    // failed.
    m_table->Cancel();
    return false;
}

QString TfrmReportsAndForms::reportName() const
{
    return m_table->value(ReportsTable::REPORTNAME).toString();
}

void TfrmReportsAndForms::Image1Click()
{
    featureClick(u"RTF"_s);
}

void TfrmReportsAndForms::Image2Click()
{
    featureClick(u"WTM"_s);
}

void TfrmReportsAndForms::Image3Click()
{
    featureClick(u"SGN"_s);
}

void TfrmReportsAndForms::featureClick(const QString &code)
{
    // Without a current row the class reads empty and the same message is shown.
    if (m_table->value(ReportsTable::Class).toString() != u"FR3"_s) {
        Useful::AttentionBox(Fr3Only);
        return;
    }
    // The dereference relies on the three codes passed by Image1Click, Image2Click and Image3Click
    // all being in the kind list.
    const FeatureKind &kind = *Features::kind(code);
    const QString report = reportName();
    if (!Features::usableReportName(report)) {
        Useful::AttentionBox(Features::unusableReportNameText(report));
        return;
    }
    TfrmFormFeatures chooser(m_settings, *m_table, this);
    chooser.setFeature(kind, report);
    // For example, the dependencies folder + "logo.txt" for the RTF kind.
    chooser.loadInstructions(m_settings.DependenciesFolder + kind.instructionsFile);
    // The result of exec is not used here; the table's signals refresh the window.
    chooser.exec();
}

void TfrmReportsAndForms::SeewhatClick()
{
    const int column = DBGrid1->currentIndex().column();
    // The grid's current column chooses the kind: logoRTF, watermark or signature; any other
    // column gives null and nothing happens.
    const FeatureKind *kind = Features::kindOfField(ReportsTable::fieldName(column));
    if (!kind || m_table->currentRow() < 0)
        return;
    const QString report = reportName();
    if (!Features::usableReportName(report)) {
        Useful::AttentionBox(Features::unusableReportNameText(report));
        return;
    }
    // The fallback is the bare prefix "report_", which opens only if a file of exactly that name
    // exists.
    QString path = Features::imagesFolder(m_settings.DependenciesFolder) + report + u'_';
    // Searched only when the row's flag is set; a file left in the folder with the flag clear is
    // not shown.
    if (m_table->flag(column)) {
        if (const QString found = Features::firstFile(m_settings.DependenciesFolder, report, *kind); !found.isEmpty())
            path = found;
    }
    // Nothing found: there is nothing to open, and nothing is said.
    if (QFileInfo(path).isFile())
        desktop::openFile(path);
}

void TfrmReportsAndForms::StopofusingClick()
{
    const int column = DBGrid1->currentIndex().column();
    const FeatureKind *kind = Features::kindOfField(ReportsTable::fieldName(column));
    // Nothing is asked when the flag is already clear.
    if (!kind || m_table->currentRow() < 0 || !m_table->flag(column))
        return;
    const QString report = reportName();
    if (!Features::usableReportName(report)) {
        Useful::AttentionBox(Features::unusableReportNameText(report));
        return;
    }
    // Looked up before the question, so the file to delete matches the one the flag stood for.
    const QString found = Features::firstFile(m_settings.DependenciesFolder, report, *kind);
    // Defaults to No; any answer but Yes leaves both the file and the flag.
    if (Useful::MsgBox(kind->cancelQuestion, u"Please: answer with caution"_s, ui::MB_YESNO_QUESTION_DEFNO)
        != ui::IDYES)
        return;
    // A file that cannot be deleted does not keep the flag set.
    if (!found.isEmpty())
        QFile::remove(found);
    // The cleared flag is written by post(); a refusal cancels the buffer.
    m_table->setValue(column, false);
    post();
}

void TfrmReportsAndForms::currentRowChanged(int row)
{
    // A null value without a current row turns into an empty text, clearing the strip.
    DBMemo1->setPlainText(m_table->value(ReportsTable::remarks).toString());
    // Moves the grid only when it is on another row, so the queued currentChanged does not bounce
    // back. It keeps the grid's column, or uses 0 when the grid has none.
    if (row >= 0 && DBGrid1->currentIndex().row() != row) {
        const int column = std::max(DBGrid1->currentIndex().column(), 0);
        DBGrid1->setCurrentIndex(m_table->index(row, column));
    }
    updateNavigator();
}

void TfrmReportsAndForms::updateNavigator()
{
    const int row = m_table->currentRow();
    const int count = m_table->rowCount();
    // Post and Cancel are enabled only while a buffer is open, in edit or insert mode.
    const bool editing
        = m_table->state() == ReportsTable::State::Edit || m_table->state() == ReportsTable::State::Insert;
    const bool open = m_table->isOpen();
    const auto enable = [this](const char *name, bool on) {
        if (auto *b = DBNavigator1->findChild<QToolButton *>(QString::fromLatin1(name)))
            b->setEnabled(on);
    };
    // Example: with 5 rows, row 0 disables First and Prior, and row 4 disables Next and Last. An
    // empty table (row -1) leaves only Insert and Refresh, plus Post and Cancel while editing.
    enable("nbFirst", open && row > 0);
    enable("nbPrior", open && row > 0);
    enable("nbNext", open && row >= 0 && row < count - 1);
    enable("nbLast", open && row >= 0 && row < count - 1);
    enable("nbInsert", open);
    enable("nbDelete", open && row >= 0);
    enable("nbPost", editing);
    enable("nbCancel", editing);
    enable("nbRefresh", open);
}
