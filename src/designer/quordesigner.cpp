/*
 * Runs the report designer's main window: menus and a toolbar of named actions act on a
 * DesignDocument, shown as one tab per template page plus a read-only tab for the script and
 * dialog pages, with the object inspector and the data tree in docks. The tabs are rebuilt when
 * the document is reset or its pages change, and a page's DesignSurface is only made the first
 * time its tab is current. The current surface's selection feeds the inspector, and the undo
 * stack's clean state drives the modified mark in the caption. File commands call maybeSave before
 * changes would be dropped. Closing stores the window geometry only after restorePlacement has
 * been called.
 */
#include <quor/designer/quordesigner.h>

#include <quor/designer/datatree.h>
#include <quor/designer/designsurface.h>
#include <quor/designer/objectinspector.h>
#include <quor/designer/previewwindow.h>
#include <quor/platform/ui.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using quor::report::BandType;
using quor::report::ReportObject;

namespace quor::designer {

namespace {

// Used as the title of every message box here and as the end of the window title.
const QString Caption = u"Quor Designer"_s;
// Used by both the open and the save dialogs; .fr3 is also the suffix that fileSaveAs adds.
const QString Filter = u"Report templates (*.fr3);;All files (*)"_s;

// The scroll area of a page tab shows its surface on a grey desk.
QScrollArea *pageArea()
{
    auto *area = new QScrollArea;
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    area->setBackgroundRole(QPalette::Dark);
    // The surface keeps its own zoomed size; the area scrolls around it instead of stretching it.
    area->setWidgetResizable(false);
    return area;
}

// Where the window's place is kept between runs.
QSettings placementSettings()
{
    // Read by restorePlacement and written by closeEvent, under the user's own settings.
    return QSettings(QSettings::UserScope, u"quor"_s, u"quordesigner"_s);
}

// Ctrl+Return (or Ctrl+Enter) in the text accepts its dialog; a plain Return is a new line.
class AcceptOnCtrlReturn final : public QObject
{
public:
    // Parented to the dialog, so the filter is deleted together with it.
    explicit AcceptOnCtrlReturn(QDialog *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Control only has to be among the modifiers, so Ctrl+Shift+Return also accepts.
            // Returning true keeps the key from the edit, so no line break is added.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & Qt::ControlModifier)) {
                m_dialog->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *m_dialog;
};

// Asks for a new text, starting from `text`; false when the user drops the edit.
bool editText(QWidget *parent, const QString &title, QString *text)
{
    QDialog dialog(parent);
    dialog.setObjectName(u"TextDialog"_s);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new QPlainTextEdit(*text, &dialog);
    edit->setObjectName(u"TextEdit"_s);
    // Tab moves the focus to the buttons instead of typing a tab character.
    edit->setTabChangesFocus(true);
    layout->addWidget(edit, 1);
    auto *hint = new QLabel(u"Ctrl+Return keeps the text, Escape drops it."_s, &dialog);
    hint->setEnabled(false);
    layout->addWidget(hint);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    edit->installEventFilter(new AcceptOnCtrlReturn(&dialog));
    dialog.resize(560, 320);
    edit->selectAll();
    edit->setFocus();
    // An unchanged text counts as dropped, so the caller makes no edit.
    if (dialog.exec() != QDialog::Accepted || edit->toPlainText() == *text)
        return false;
    *text = edit->toPlainText();
    return true;
}

} // namespace

// The inspector and the data tree work on the same document as the window.
QuorDesigner::QuorDesigner(QWidget *parent)
    : QMainWindow(parent)
    , m_document(new DesignDocument(this))
    , m_tabs(new QTabWidget(this))
    , m_inspector(new ObjectInspector(m_document, this))
    , m_dataTree(new DataTree(m_document, this))
    , m_status(new QLabel(this))
{
    setObjectName(u"QuorDesigner"_s);
    resize(1200, 800);
    m_tabs->setObjectName(u"PageTabs"_s);
    m_tabs->setDocumentMode(true);
    setCentralWidget(m_tabs);

    auto *inspectorDock = new QDockWidget(u"Object inspector"_s, this);
    inspectorDock->setObjectName(u"InspectorDock"_s);
    inspectorDock->setWidget(m_inspector);
    addDockWidget(Qt::LeftDockWidgetArea, inspectorDock);
    auto *dataDock = new QDockWidget(u"Data"_s, this);
    dataDock->setObjectName(u"DataDock"_s);
    dataDock->setWidget(m_dataTree);
    addDockWidget(Qt::RightDockWidgetArea, dataDock);
    // Starting widths: 250 for the inspector on the left, 210 for the data tree on the right.
    resizeDocks({inspectorDock, dataDock}, {250, 210}, Qt::Horizontal);
    statusBar()->addWidget(m_status, 1);

    buildActions();
    connect(m_document, &DesignDocument::templateReset, this, &QuorDesigner::rebuildTabs);
    connect(m_document, &DesignDocument::pagesChanged, this, &QuorDesigner::rebuildTabs);
    connect(m_document->undoStack(), &QUndoStack::cleanChanged, this, &QuorDesigner::updateCaption);
    // A newly current tab gets its surface built if it has none yet, and the inspector turns to
    // it.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        ensureSurface(tab);
        refreshInspector();
    });
    // Builds the first tabs for the document's starting template.
    rebuildTabs();
}

QuorDesigner::~QuorDesigner() = default;

void QuorDesigner::setOptions(const DesignerOptions &options)
{
    m_options = options;
    // The job dataset is always passed on, even when empty; variables are only replaced when the
    // list is non-empty, so an empty list keeps the tree's current ones.
    m_dataTree->setJobDataSet(options.jobDataSet, options.jobColumns);
    if (!options.variables.isEmpty())
        m_dataTree->setVariables(options.variables);
}

QAction *QuorDesigner::action(const QString &objectName) const
{
    // Finds an action by its object name among the window's children, or null when none has it;
    // the toolbar at the end of buildActions picks its buttons this way.
    return findChild<QAction *>(objectName);
}

void QuorDesigner::buildActions()
{
    // Each action is owned by the window, gets a shortcut only when one is given, is added to its
    // menu and is returned so the caller can set it up further.
    const auto make
        = [this](QMenu *menu, const QString &name, const QString &text, const QKeySequence &keys, auto handler) {
              auto *a = new QAction(text, this);
              a->setObjectName(name);
              if (!keys.isEmpty())
                  a->setShortcut(keys);
              connect(a, &QAction::triggered, this, handler);
              menu->addAction(a);
              return a;
          };
    QMenu *file = menuBar()->addMenu(u"&File"_s);
    make(file, u"actNew"_s, u"&New report"_s, QKeySequence::New, [this] { fileNew(); });
    make(file, u"actOpen"_s, u"&Open..."_s, QKeySequence::Open, [this] { fileOpen(); });
    make(file, u"actSave"_s, u"&Save"_s, QKeySequence::Save, [this] { fileSave(); });
    make(file, u"actSaveAs"_s, u"Save &as..."_s, QKeySequence::SaveAs, [this] { fileSaveAs(); });
    file->addSeparator();
    make(file, u"actPreview"_s, u"&Preview"_s, QKeySequence(Qt::Key_F5), [this] { preview(); });
    file->addSeparator();
    make(file, u"actClose"_s, u"&Close the designer"_s, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });

    QMenu *edit = menuBar()->addMenu(u"&Edit"_s);
    // The undo stack's own actions, named and given shortcuts here so that lookup by name finds
    // them too.
    QAction *undo = m_document->undoStack()->createUndoAction(this, u"&Undo"_s);
    undo->setObjectName(u"actUndo"_s);
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = m_document->undoStack()->createRedoAction(this, u"&Redo"_s);
    redo->setObjectName(u"actRedo"_s);
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    // Wraps a handler so it only runs when the current tab holds a built surface; on the script
    // tab these commands do nothing.
    const auto onSurface = [this](auto f) {
        return [this, f] {
            if (DesignSurface *s = currentSurface())
                f(s);
        };
    };
    make(edit, u"actCut"_s, u"Cu&t"_s, QKeySequence::Cut, onSurface([](DesignSurface *s) { s->cutSelection(); }));
    make(edit, u"actCopy"_s, u"&Copy"_s, QKeySequence::Copy, onSurface([](DesignSurface *s) { s->copySelection(); }));
    make(edit, u"actPaste"_s, u"&Paste"_s, QKeySequence::Paste, onSurface([](DesignSurface *s) { s->paste(); }));
    make(edit, u"actDelete"_s, u"&Delete"_s, QKeySequence(), onSurface([](DesignSurface *s) { s->deleteSelection(); }));
    // Does nothing when the surface has no current band.
    make(edit, u"actDeleteBand"_s, u"Delete the &band"_s, QKeySequence(), onSurface([this](DesignSurface *s) {
        if (s->currentBand() >= 0)
            m_document->deleteBand(s->pageIndex(), s->currentBand());
    }));
    make(edit, u"actAddPage"_s, u"Add a &page"_s, QKeySequence(), [this] {
        const DesignSurface *s = currentSurface();
        // The page is inserted relative to the current surface's page, or relative to the last
        // page when the script tab is current; the index returned becomes the current tab.
        const int page = m_document->insertPage(s ? s->pageIndex() : m_document->pageCount() - 1);
        m_tabs->setCurrentIndex(page);
    });
    make(edit, u"actDeletePage"_s, u"Delete the pa&ge"_s, QKeySequence(), onSurface([this](DesignSurface *s) {
        const int page = s->pageIndex();
        // deletePage refuses to remove the last page, and the message says so.
        if (!m_document->deletePage(page)) {
            ui::messageBox(u"A report keeps at least one page."_s, Caption, ui::MB_OK_INFORMATION);
            return;
        }
        // Stays at the same index, or the last one: deleting index 2 of three pages leaves two,
        // and index 1 is shown.
        m_tabs->setCurrentIndex(std::min(page, m_document->pageCount() - 1));
    }));
    make(edit, u"actSelectAll"_s, u"Select &all"_s, QKeySequence::SelectAll,
        onSurface([](DesignSurface *s) { s->selectAll(); }));

    QMenu *insert = menuBar()->addMenu(u"&Insert"_s);
    QMenu *bands = insert->addMenu(u"&Band"_s);
    // Action names are "actInsert" plus the second field, e.g. actInsertMasterData, which the
    // toolbar uses; the menu texts come from bandTitle.
    const std::pair<BandType, const char *> bandTypes[] = {{BandType::ReportTitle, "ReportTitle"},
        {BandType::ReportSummary, "ReportSummary"}, {BandType::PageHeader, "PageHeader"},
        {BandType::PageFooter, "PageFooter"}, {BandType::ColumnHeader, "ColumnHeader"},
        {BandType::ColumnFooter, "ColumnFooter"}, {BandType::Header, "Header"}, {BandType::Footer, "Footer"},
        {BandType::MasterData, "MasterData"}, {BandType::DetailData, "DetailData"},
        {BandType::SubdetailData, "SubdetailData"}, {BandType::GroupHeader, "GroupHeader"},
        {BandType::GroupFooter, "GroupFooter"}, {BandType::Child, "Child"}, {BandType::Overlay, "Overlay"}};
    for (const auto &[type, name] : bandTypes) {
        make(bands, u"actInsert"_s + QLatin1StringView(name), DesignDocument::bandTitle(type), QKeySequence(),
            [this, type] { insertBand(type); });
    }
    make(insert, u"actInsertMemo"_s, u"&Text (memo)"_s, QKeySequence(), [this] { insertObject(ReportObject::Memo); });
    make(insert, u"actInsertRich"_s, u"&Rich text"_s, QKeySequence(), [this] { insertObject(ReportObject::Rich); });
    make(insert, u"actInsertPicture"_s, u"&Picture"_s, QKeySequence(), [this] { insertObject(ReportObject::Picture); });
    make(insert, u"actInsertLine"_s, u"&Line"_s, QKeySequence(), [this] { insertObject(ReportObject::Line); });
    make(insert, u"actInsertShape"_s, u"&Shape"_s, QKeySequence(), [this] { insertObject(ReportObject::Shape); });
    QMenu *barcodes = insert->addMenu(u"Bar&code"_s);
    const std::pair<const char *, const char *> barTypes[] = {{"Code 39", "bcCode39"}, {"Code 93", "bcCode93"},
        {"Code 128", "bcCode128"}, {"2 of 5 interleaved", "bcCode_2_5_interleaved"}, {"EAN-8", "bcCodeEAN8"},
        {"EAN-13", "bcCodeEAN13"}, {"UPC-A", "bcCodeUPC_A"}, {"Codabar", "bcCodeCodabar"}, {"GS1-128", "bcCodeEAN128"},
        {"QR code", "bcCodeQR"}, {"PDF417", "bcCodePDF417"}, {"Data Matrix", "bcCodeDataMatrix"},
        {"Aztec", "bcCodeAztec"}};
    // The first barcode action gets the plain name actInsertBarcode, which the toolbar uses; the
    // rest are named with their type, e.g. actInsertBarcode_bcCode93.
    bool first = true;
    for (const auto &[title, type] : barTypes) {
        const QString barType = QLatin1StringView(type);
        // The four matrix types make Barcode2D objects and the others plain Barcode objects; the
        // type string goes into the object's barType in insertObject.
        const bool twoD = barType == u"bcCodeQR"_s || barType == u"bcCodePDF417"_s || barType == u"bcCodeDataMatrix"_s
            || barType == u"bcCodeAztec"_s;
        make(barcodes, first ? u"actInsertBarcode"_s : u"actInsertBarcode_"_s + barType, QLatin1StringView(title),
            QKeySequence(),
            [this, barType, twoD] { insertObject(twoD ? ReportObject::Barcode2D : ReportObject::Barcode, barType); });
        first = false;
    }
    make(insert, u"actInsertSubreport"_s, u"S&ubreport"_s, QKeySequence(),
        [this] { insertObject(ReportObject::Subreport); });

    QMenu *arrange = menuBar()->addMenu(u"&Arrange"_s);
    const std::pair<Alignment, const char *> aligns[] = {{Alignment::Left, "Left"}, {Alignment::Right, "Right"},
        {Alignment::Top, "Top"}, {Alignment::Bottom, "Bottom"}, {Alignment::CenterHorizontally, "Centers"},
        {Alignment::CenterVertically, "Middles"}};
    const QStringList alignTexts = {u"Align &left edges"_s, u"Align &right edges"_s, u"Align &tops"_s,
        u"Align &bottoms"_s, u"Align &centres"_s, u"Align &middles"_s};
    // 6 is the size of both aligns and alignTexts, whose entries pair up by index.
    for (int i = 0; i < 6; ++i) {
        const Alignment how = aligns[i].first;
        make(arrange, u"actAlign"_s + QLatin1StringView(aligns[i].second), alignTexts[i], QKeySequence(),
            onSurface([this, how](DesignSurface *s) { m_document->align(s->pageIndex(), s->selection(), how); }));
    }
    arrange->addSeparator();
    make(arrange, u"actSameWidth"_s, u"Same &width"_s, QKeySequence(),
        onSurface([this](DesignSurface *s) { m_document->sameSize(s->pageIndex(), s->selection(), SameSize::Width); }));
    make(arrange, u"actSameHeight"_s, u"Same &height"_s, QKeySequence(), onSurface([this](DesignSurface *s) {
        m_document->sameSize(s->pageIndex(), s->selection(), SameSize::Height);
    }));
    make(arrange, u"actSameSize"_s, u"Same si&ze"_s, QKeySequence(),
        onSurface([this](DesignSurface *s) { m_document->sameSize(s->pageIndex(), s->selection(), SameSize::Both); }));
    arrange->addSeparator();
    make(arrange, u"actBringToFront"_s, u"Bring to &front"_s, QKeySequence(), onSurface([this](DesignSurface *s) {
        const auto refs = s->selection();
        s->setSelection({});
        m_document->bringToFront(s->pageIndex(), refs);
    }));
    make(arrange, u"actSendToBack"_s, u"Send to &back"_s, QKeySequence(), onSurface([this](DesignSurface *s) {
        const auto refs = s->selection();
        s->setSelection({});
        m_document->sendToBack(s->pageIndex(), refs);
    }));

    QMenu *view = menuBar()->addMenu(u"&View"_s);
    // Clamps to 25 %–800 % and applies the factor to every surface already built; surfaces made
    // later take m_zoom in ensureSurface. From 100 %, one zoom-out gives 1 / 1.25 = 0.8, shown as
    // "Zoom 80 %".
    const auto zoomTo = [this](double z) {
        m_zoom = std::clamp(z, 0.25, 8.0);
        for (int i = 0; i < m_document->pageCount(); ++i) {
            if (DesignSurface *s = surface(i))
                s->setZoom(m_zoom);
        }
        m_status->setText(u"Zoom %1 %"_s.arg(qRound(m_zoom * 100)));
    };
    make(view, u"actZoomIn"_s, u"Zoom &in"_s, QKeySequence::ZoomIn, [this, zoomTo] { zoomTo(m_zoom * 1.25); });
    make(view, u"actZoomOut"_s, u"Zoom &out"_s, QKeySequence::ZoomOut, [this, zoomTo] { zoomTo(m_zoom / 1.25); });
    make(view, u"actZoom100"_s, u"&100 %"_s, QKeySequence(Qt::CTRL | Qt::Key_0), [zoomTo] { zoomTo(1); });
    // The checked state comes with the trigger, and snapping and showing the grid are switched
    // together on every built surface.
    QAction *grid = make(view, u"actGrid"_s, u"Snap to the &grid"_s, QKeySequence(), [this](bool on) {
        for (int i = 0; i < m_document->pageCount(); ++i) {
            if (DesignSurface *s = surface(i)) {
                s->setSnapToGrid(on);
                s->setShowGrid(on);
            }
        }
    });
    grid->setCheckable(true);
    // setChecked does not fire triggered, so surfaces read this starting state in ensureSurface
    // instead.
    grid->setChecked(true);

    QToolBar *bar = addToolBar(u"Designer"_s);
    bar->setObjectName(u"DesignerToolBar"_s);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar reuses the menu actions, found by object name.
    for (const char *name : {"actNew", "actOpen", "actSave", "actPreview", "actUndo", "actRedo", "actInsertMemo",
             "actInsertMasterData", "actInsertPicture", "actInsertLine", "actInsertShape", "actInsertBarcode"})
        bar->addAction(action(QLatin1StringView(name)));
}

// Null when that page's tab has not been shown yet, so its surface does not exist, or when no tab
// shows that page.
DesignSurface *QuorDesigner::surface(int page) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto *area = qobject_cast<QScrollArea *>(m_tabs->widget(i));
        auto *s = area ? qobject_cast<DesignSurface *>(area->widget()) : nullptr;
        if (s && s->pageIndex() == page)
            return s;
    }
    return nullptr;
}

DesignSurface *QuorDesigner::currentSurface() const
{
    auto *area = qobject_cast<QScrollArea *>(m_tabs->currentWidget());
    return area ? qobject_cast<DesignSurface *>(area->widget()) : nullptr;
}

// Throws away every tab and makes them again from the template, then restores the tab index if it
// is still in range.
void QuorDesigner::rebuildTabs()
{
    const int current = m_tabs->currentIndex();
    while (m_tabs->count() > 0) {
        QWidget *w = m_tabs->widget(0);
        m_tabs->removeTab(0);
        // Deletion waits for the event loop, after the tab is taken out of the widget.
        w->deleteLater();
    }
    // The script tab is among those just removed, so the pointer is cleared until a new one is
    // made.
    m_script = nullptr;
    const report::Template &t = m_document->reportTemplate();
    // A page's surface is made when its tab is first shown: a template of many pages opens fast.
    for (int i = 0; i < m_document->pageCount(); ++i) {
        auto *area = pageArea();
        // The page index is kept on the area for ensureSurface; the script tab has no such
        // property, so it never gets a surface.
        area->setProperty("page", i);
        // An unnamed page is titled by its 1-based position: index 0 gives "Page1".
        m_tabs->addTab(area, t.pages[i].name.isEmpty() ? u"Page%1"_s.arg(i + 1) : t.pages[i].name);
    }
    // The script and dialog pages are kept with the template and saved as they are, never run.
    QStringList dialogs;
    // Dialog pages are known only by template warnings that contain "dialog" in any case.
    for (const QString &w : t.warnings) {
        if (w.contains(u"dialog"_s, Qt::CaseInsensitive))
            dialogs << w;
    }
    if (!t.script.trimmed().isEmpty() || !dialogs.isEmpty()) {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *line = new QLabel(u"The script and the dialog pages are kept with the template and saved unchanged, "
                                u"but they are not run: reports are made without them."_s);
        line->setObjectName(u"KeptNotRunLine"_s);
        line->setWordWrap(true);
        layout->addWidget(line);
        for (const QString &d : dialogs)
            layout->addWidget(new QLabel(d));
        m_script = new QPlainTextEdit(t.script);
        m_script->setObjectName(u"ScriptText"_s);
        m_script->setReadOnly(true);
        m_script->setFont(QFont(u"Monospace"_s));
        layout->addWidget(m_script, 1);
        m_tabs->addTab(page, dialogs.isEmpty() ? u"Script"_s : u"Script and dialogs"_s);
    }
    // Otherwise the first tab, made current when it was added, stays current.
    if (current >= 0 && current < m_tabs->count())
        m_tabs->setCurrentIndex(current);
    // Called directly because setting the same index again does not emit currentChanged.
    ensureSurface(m_tabs->currentIndex());
    updateCaption();
    refreshInspector();
}

void QuorDesigner::ensureSurface(int tab)
{
    auto *area = qobject_cast<QScrollArea *>(m_tabs->widget(tab));
    // Leaves the script tab, a tab whose surface is built and any area without a page index.
    if (!area || area->widget() || !area->property("page").isValid())
        return;
    auto *s = new DesignSurface(m_document, area->property("page").toInt());
    // A new surface takes the window's current zoom and grid state so it matches the surfaces
    // built before it.
    s->setZoom(m_zoom);
    if (QAction *grid = action(u"actGrid"_s)) {
        s->setSnapToGrid(grid->isChecked());
        s->setShowGrid(grid->isChecked());
    }
    connect(s, &DesignSurface::selectionChanged, this, &QuorDesigner::refreshInspector);
    connect(s, &DesignSurface::editRequested, this, &QuorDesigner::editContent);
    area->setWidget(s);
}

void QuorDesigner::updateCaption()
{
    const QString path = m_document->path();
    const QString name = path.isEmpty() ? u"New report"_s : QFileInfo(path).fileName();
    // For example "sales.fr3 * - Quor Designer" while there are unsaved changes.
    setWindowTitle(name + (m_document->isModified() ? u" *"_s : QString()) + u" - "_s + Caption);
}

std::vector<ObjectRef> QuorDesigner::selected() const
{
    DesignSurface *s = currentSurface();
    return s ? s->selection() : std::vector<ObjectRef>();
}

void QuorDesigner::refreshInspector()
{
    DesignSurface *s = currentSurface();
    if (!s) {
        // With no surface, the inspector is given page 0, no selection and band -1.
        m_inspector->setTarget(0, {}, -1);
        return;
    }
    m_inspector->setTarget(s->pageIndex(), s->selection(), s->currentBand());
}

void QuorDesigner::insertBand(BandType type)
{
    DesignSurface *s = currentSurface();
    if (!s)
        return;
    const int band = m_document->insertBand(s->pageIndex(), type);
    // The new band becomes current, so the next inserted object lands in it.
    s->setCurrentBand(band);
}

void QuorDesigner::insertObject(ReportObject::Kind kind, const QString &barType)
{
    DesignSurface *s = currentSurface();
    if (!s)
        return;
    const report::Page &page = m_document->page(s->pageIndex());
    int band = s->currentBand();
    // With band types [PageHeader, MasterData] the object goes into band 1; with only [PageHeader]
    // into band 0; with no bands a MasterData band is made first.
    if (band < 0 || band >= int(page.bands.size())) {
        // Objects go into a band: the first data band, else the first band, else a new data band.
        band = -1;
        for (int i = 0; i < int(page.bands.size()) && band < 0; ++i) {
            if (page.bands[i].isData())
                band = i;
        }
        if (band < 0 && !page.bands.empty())
            band = 0;
        if (band < 0)
            band = m_document->insertBand(s->pageIndex(), BandType::MasterData);
        s->setCurrentBand(band);
    }
    // The object is placed at the surface's insert point; the callback sets the bar type only when
    // one was given, and the new object becomes the only selection.
    const ObjectRef made = m_document->insertObject(s->pageIndex(), band, kind, s->insertPoint(), [&](ReportObject &o) {
        if (!barType.isEmpty())
            o.barType = barType;
    });
    s->setSelection({made});
}

bool QuorDesigner::openFile(const QString &path)
{
    QString error;
    if (!m_document->open(path, &error)) {
        ui::messageBox(u"The template %1 cannot be opened:\n%2"_s.arg(path, error), Caption, ui::MB_OK_ERROR);
        return false;
    }
    return true;
}

bool QuorDesigner::saveFile(const QString &path)
{
    QString error;
    if (!m_document->save(path, &error)) {
        ui::messageBox(u"The template cannot be saved as %1:\n%2"_s.arg(path, error), Caption, ui::MB_OK_ERROR);
        return false;
    }
    // Refreshed here so a new file name shows in the title after Save as.
    updateCaption();
    return true;
}

void QuorDesigner::fileNew()
{
    if (maybeSave())
        m_document->newReport();
}

void QuorDesigner::fileOpen()
{
    if (!maybeSave())
        return;
    // The dialog starts in the options folder when one is set, else in the current file's folder.
    const QString folder = m_options.folder.isEmpty() ? QFileInfo(m_document->path()).absolutePath() : m_options.folder;
    const QString path = QFileDialog::getOpenFileName(this, u"Open a report template"_s, folder, Filter);
    if (!path.isEmpty())
        openFile(path);
}

bool QuorDesigner::fileSave()
{
    if (m_document->path().isEmpty())
        return fileSaveAs();
    return saveFile(m_document->path());
}

bool QuorDesigner::fileSaveAs()
{
    // Save as proposes the current file name in the options folder or, without one, in the file's
    // own folder; a never-saved report starts in the options folder alone.
    QString start = m_options.folder;
    if (!m_document->path().isEmpty())
        start = (m_options.folder.isEmpty() ? QFileInfo(m_document->path()).absolutePath() : m_options.folder) + u'/'
            + QFileInfo(m_document->path()).fileName();
    QString path = QFileDialog::getSaveFileName(this, u"Save the report template"_s, start, Filter);
    if (path.isEmpty())
        return false;
    // A name with no suffix gets .fr3: "sales" becomes "sales.fr3", while "sales.txt" is kept as
    // it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += u".fr3"_s;
    return saveFile(path);
}

bool QuorDesigner::maybeSave()
{
    if (!m_document->isModified())
        return true;
    const QString name = m_document->path().isEmpty() ? u"the new report"_s : QFileInfo(m_document->path()).fileName();
    // Yes saves (a failed or cancelled save keeps the designer open), No drops the changes,
    // Cancel goes back to the designer.
    const int answer = ui::messageBox(u"Save the changes to %1?"_s.arg(name), Caption, ui::MB_YESNOCANCEL_QUESTION);
    if (answer == ui::IDYES)
        return fileSave();
    // Any answer other than Yes or No is taken as Cancel.
    return answer == ui::IDNO;
}

void QuorDesigner::preview()
{
    // The window deletes itself when closed; if rendering fails it is deleted at once and never
    // shown.
    auto *window = new PreviewWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    if (!window->render(m_document->reportTemplate(), m_options.jobDataSet, m_options.jobColumns, &error)) {
        delete window;
        ui::messageBox(u"The report cannot be previewed:\n%1"_s.arg(error), Caption, ui::MB_OK_ERROR);
        return;
    }
    window->show();
}

bool QuorDesigner::editContent(ObjectRef ref)
{
    DesignSurface *s = currentSurface();
    const ReportObject *o = s ? m_document->object(s->pageIndex(), ref) : nullptr;
    if (!o)
        return false;
    // Narrowed to just this object before the inspector is asked for or given values.
    if (s->selection() != std::vector<ObjectRef> {ref})
        s->setSelection({ref});
    QString property;
    QString text;
    // Memo text comes from the object itself and barcode text from the inspector's property;
    // pictures go to the inspector's picture chooser, and other kinds cannot be edited this way.
    switch (o->kind) {
    case ReportObject::Memo:
        property = u"Text"_s;
        text = o->text;
        break;
    case ReportObject::Barcode:
    case ReportObject::Barcode2D:
        property = u"Barcode text"_s;
        text = m_inspector->value(property);
        break;
    case ReportObject::Picture:
        return m_inspector->choosePicture();
    default:
        return false;
    }
    if (!editText(this, u"Text of %1"_s.arg(o->name), &text))
        return false;
    // The new text is applied through the inspector's property edit, and that call's result is
    // returned.
    return m_inspector->edit(property, text);
}

void QuorDesigner::restorePlacement()
{
    // Only after this call does closeEvent store the geometry. With no stored geometry, or one
    // that cannot be restored, the window opens maximized.
    m_keepPlacement = true;
    const QByteArray geometry = placementSettings().value(u"geometry"_s).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void QuorDesigner::closeEvent(QCloseEvent *event)
{
    // A cancelled or failed save keeps the window open, and closed is then not emitted.
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_keepPlacement)
        placementSettings().setValue(u"geometry"_s, saveGeometry());
    Q_EMIT closed();
}

} // namespace quor::designer
