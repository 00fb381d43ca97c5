/*
 * Edits one XML document in an MDI child window, with two tabs over one XmlDocument. The
 * structured tab shows a tree model that reads the document's nodes directly, an attribute grid
 * filled through callbacks for the current element, and a value column. Each row of the value
 * column mirrors a tree row now visible, and the column is resynced on the tree viewport's paint
 * and resize events. The source tab shows the text: entering it regenerates that text, and leaving
 * it after edits can parse the text back. A modified flag drives the title and the close prompt;
 * saving writes the text or the serialized document, depending on the tab.
 */
#include <quor/zuduver/xmldebug/ExChildW.h>

#include <quor/platform/secrets.h>
#include <quor/platform/ui.h>
#include <quor/zuduver/xmldebug/ExProps.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Only elements and processing instructions have a name the tree lets the user edit.
bool nameEditable(const XmlNode &node)
{
    return node.kind() == XmlNodeKind::Element || node.kind() == XmlNodeKind::ProcessingInstruction;
}

// The nodes whose value can be typed in the value column; an element's value cannot be edited
// there.
bool valueEditable(const XmlNode &node)
{
    switch (node.kind()) {
    case XmlNodeKind::Text:
    case XmlNodeKind::CData:
    case XmlNodeKind::ProcessingInstruction:
    case XmlNodeKind::Comment:
        return true;
    default:
        return false;
    }
}

// Text, CDATA and comment nodes show a bracketed tag in the tree in place of a name.
QString treeLabel(const XmlNode &node)
{
    switch (node.kind()) {
    case XmlNodeKind::Text:
        return u"[TEXT]"_s;
    case XmlNodeKind::CData:
        return u"[CDATA]"_s;
    case XmlNodeKind::Comment:
        return u"[COMMENT]"_s;
    default:
        return node.name();
    }
}

// A value shown on one row: line breaks would push the rest of the text out of sight.
QString oneLine(QString text)
{
    // Each break or tab becomes one space, so the length stays the same: "a\nb\tc" shows as "a b
    // c".
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    }
    return text;
}

// True while an in-place editor of the view has the focus.
bool editorOpen(const QAbstractItemView *view)
{
    // The view itself having the focus means no editor is open; only a widget inside it, such as
    // the line edit opened on a cell, counts.
    const QWidget *focus = QApplication::focusWidget();
    return focus && focus != view && view->isAncestorOf(focus);
}

// Shows the wait cursor for its lifetime and restores it on every way out of the scope, early
// returns included.
class ScopedWaitCursor
{
public:
    ScopedWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~ScopedWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is disabled so that one override is never restored twice.
    ScopedWaitCursor(const ScopedWaitCursor &) = delete;
    ScopedWaitCursor &operator=(const ScopedWaitCursor &) = delete;
};

} // namespace

// The tree of the structured view, straight over the document: a tree row is a document node.
class XmlTreeModel final : public QAbstractItemModel
{
public:
    XmlTreeModel(XmlDocument &document, QObject *parent)
        : QAbstractItemModel(parent)
        , m_document(document)
    { }

    // Called after a name edit is accepted; the window uses it to mark the document modified.
    std::function<void()> onRenamed;

    // An invalid index stands for the document root, so the root is the hidden parent of the
    // top-level rows; a valid index carries its XmlNode as the internal pointer.
    XmlNode *node(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<XmlNode *>(index.internalPointer()) : &m_document.root();
    }
    QModelIndex indexOf(XmlNode *node) const
    {
        // Null and the root both map to the invalid index, matching node().
        if (!node || node == &m_document.root())
            return {};
        return createIndex(node->row(), 0, node);
    }
    // The model holds no copy of the tree, so an empty reset is enough to make the views read the
    // document afresh after it was rebuilt.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void refresh(XmlNode *node)
    {
        const QModelIndex index = indexOf(node);
        Q_EMIT dataChanged(index, index);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        XmlNode *owner = node(parent);
        // A row outside the node's children, or any column but 0, gives no index.
        if (column != 0 || row < 0 || row >= owner->childCount())
            return {};
        return createIndex(row, 0, owner->child(row));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid())
            return {};
        return indexOf(node(child)->parent());
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Only column 0 has children, as Qt tree models expect.
        return parent.column() > 0 ? 0 : node(parent)->childCount();
    }
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    bool hasChildren(const QModelIndex &parent = {}) const override { return node(parent)->hasChildNodes(); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return treeLabel(*node(index));
        if (role == Qt::EditRole)
            return node(index)->name();
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return u"Structure"_s;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (nameEditable(*node(index)))
            flags |= Qt::ItemIsEditable;
        return flags;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole || !nameEditable(*node(index)))
            return false;
        // An empty name, or one the document could not be read back with, keeps the old one.
        const QString name = value.toString().trimmed();
        // For example, "  item " is stored as "item"; returning false leaves the tree showing the
        // old name.
        if (name.isEmpty() || !XmlDocument::isValidName(name))
            return false;
        node(index)->setName(name);
        Q_EMIT dataChanged(index, index);
        if (onRenamed)
            onRenamed();
        return true;
    }

private:
    XmlDocument &m_document;
};

// The value column: as many rows as the tree shows, row i holding the value of the i-th tree row
// counted from the top of the tree's window, so that the two scroll together. Rows are served on
// demand; the last row served is remembered so that the next one is one step down the tree.
class XmlValueColumn final : public QAbstractTableModel
{
public:
    XmlValueColumn(QTreeView *tree, XmlTreeModel *treeModel, QObject *parent)
        : QAbstractTableModel(parent)
        , m_tree(tree)
        , m_treeModel(treeModel)
    { }

    // Called with the node after its value is replaced, so the window can refresh its tree row and
    // mark the document modified.
    std::function<void(XmlNode *)> onValueChanged;

    QModelIndex topIndex() const
    {
        // If the top-left pixel misses the tree's top row, the lookup is retried one pixel inside
        // column 0's left edge, as the view now places that column.
        QModelIndex top = m_tree->indexAt(QPoint(0, 0));
        if (!top.isValid())
            top = m_tree->indexAt(QPoint(m_tree->columnViewportPosition(0) + 1, 0));
        return top;
    }

    QModelIndex treeIndex(int row) const
    {
        if (row < 0 || row >= m_rows)
            return {};
        // Rows are mostly asked for in order, so the successor of the cached row costs one
        // indexBelow(); any other row walks down from the top again. For example, rows 0, 1 and 2
        // cost one step each, then row 6 costs six.
        if (row == m_cacheRow && m_cacheIndex.isValid())
            return m_cacheIndex;
        if (m_cacheRow >= 0 && row == m_cacheRow + 1 && m_cacheIndex.isValid()) {
            m_cacheIndex = m_tree->indexBelow(m_cacheIndex);
        } else {
            m_cacheIndex = topIndex();
            for (int i = 0; i < row && m_cacheIndex.isValid(); ++i)
                m_cacheIndex = m_tree->indexBelow(m_cacheIndex);
        }
        // A walk that ran past the last row of the tree leaves the cache empty.
        m_cacheRow = m_cacheIndex.isValid() ? row : -1;
        return m_cacheIndex;
    }

    // The number of rows is the tree's window height in rows, less the rows below the last node.
    void sync()
    {
        // The tree may have scrolled or changed, so the cached row is dropped.
        m_cacheRow = -1;
        int rows = 0;
        QModelIndex index = topIndex();
        if (index.isValid()) {
            // At least 1, so the division below never divides by zero.
            const int rowHeight = std::max(1, m_tree->visualRect(index).height());
            // The window's height in rows, rounded up so that a partly shown last row counts: a
            // 100-pixel viewport with 16-pixel rows gives (100 + 15) / 16 = 7.
            const int capacity = (m_tree->viewport()->height() + rowHeight - 1) / rowHeight;
            // Fewer rows remain when the tree ends before the window does.
            while (index.isValid() && rows < capacity) {
                ++rows;
                index = m_tree->indexBelow(index);
            }
            // Kept from the last measurement; an empty tree leaves the previous height in place.
            m_rowHeight = rowHeight;
        }
        if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        } else if (rows < m_rows) {
            beginRemoveRows({}, rows, m_rows - 1);
            m_rows = rows;
            endRemoveRows();
        }
        // After a scroll every shown row may stand for a different node, so all of them are
        // reported changed.
        if (m_rows > 0)
            Q_EMIT dataChanged(this->index(0, 0), this->index(m_rows - 1, 0));
    }

    int rowHeight() const { return m_rowHeight; }
    // The row of a tree index among the rows shown, or -1.
    int rowOf(const QModelIndex &treeIndex) const
    {
        // Walks at most the shown rows from the top, so a node scrolled out of sight or inside a
        // collapsed branch gives -1.
        QModelIndex index = topIndex();
        for (int row = 0; row < m_rows && index.isValid(); ++row) {
            if (index == treeIndex)
                return row;
            index = m_tree->indexBelow(index);
        }
        return -1;
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const QModelIndex tree = treeIndex(index.row());
        if (!tree.isValid())
            return {};
        const QString text = XmlDocument::valueText(*m_treeModel->node(tree));
        // The row shows the value flattened, while an editor receives it with its line breaks.
        return role == Qt::DisplayRole ? oneLine(text) : text;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return u"Values"_s;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const QModelIndex tree = treeIndex(index.row());
        if (!tree.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (valueEditable(*m_treeModel->node(tree)))
            flags |= Qt::ItemIsEditable;
        return flags;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const QModelIndex tree = treeIndex(index.row());
        if (role != Qt::EditRole || !tree.isValid() || !valueEditable(*m_treeModel->node(tree)))
            return false;
        XmlNode *node = m_treeModel->node(tree);
        node->setValue(value.toString());
        Q_EMIT dataChanged(index, index);
        if (onValueChanged)
            onValueChanged(node);
        return true;
    }

private:
    QTreeView *m_tree;
    XmlTreeModel *m_treeModel;
    int m_rows = 0;
    // Used as the row height until a visible tree row has been measured.
    int m_rowHeight = 16;
    // Mutable because data() and flags(), both const, fill this cache.
    mutable int m_cacheRow = -1;
    mutable QModelIndex m_cacheIndex;
};

TXmlChild::TXmlChild(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"XmlChild"_s);
    resize(780, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(u"XmlToolBar"_s);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actSave = bar->addAction(
        QIcon::fromTheme(u"document-save"_s, style()->standardIcon(QStyle::SP_DialogSaveButton)), u"&Save"_s);
    actSave->setObjectName(u"actSave"_s);
    actSave->setShortcut(QKeySequence::Save);
    // Limits Ctrl+S to this window and its children, so each open document saves only itself.
    actSave->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actSave->setToolTip(u"Save the document to its file (Ctrl+S); the previous version is kept as .~ml"_s);
    // updateTitle() enables it once the window has a file path.
    actSave->setEnabled(false);
    // Adding the action to this widget makes its shortcut context cover the whole window, not only
    // the toolbar.
    addAction(actSave);
    connect(actSave, &QAction::triggered, this, &TXmlChild::saveCommand);
    layout->addWidget(bar);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(u"PageControl"_s);
    PageControl->setTabPosition(QTabWidget::South);
    layout->addWidget(PageControl);

    // Structured view: the tree and the attribute grid on the left, the value column on the right.
    StructTab = new QWidget;
    StructTab->setObjectName(u"StructTab"_s);
    auto *structLayout = new QVBoxLayout(StructTab);
    structLayout->setContentsMargins(0, 0, 0, 0);
    auto *across = new QSplitter(Qt::Horizontal, StructTab);
    structLayout->addWidget(across);
    auto *left = new QSplitter(Qt::Vertical, across);
    TreeView = new QTreeView(left);
    TreeView->setObjectName(u"TreeView"_s);
    QFont treeFont(u"Arial"_s);
    treeFont.setPixelSize(12);
    TreeView->setFont(treeFont);
    // Uniform heights let the value column use one fixed row height for every tree row.
    TreeView->setUniformRowHeights(true);
    // Only the edit key opens an editor here; Enter is handled in eventFilter().
    TreeView->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Scrolling by whole items keeps the tree's top row level with the value column's first row.
    TreeView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    TreeView->header()->setStretchLastSection(true);
    // The selection stays visible while another control has the focus.
    QPalette treePalette = TreeView->palette();
    treePalette.setColor(
        QPalette::Inactive, QPalette::Highlight, treePalette.color(QPalette::Active, QPalette::Highlight));
    treePalette.setColor(
        QPalette::Inactive, QPalette::HighlightedText, treePalette.color(QPalette::Active, QPalette::HighlightedText));
    TreeView->setPalette(treePalette);
    m_treeModel = new XmlTreeModel(DOM, this);
    TreeView->setModel(m_treeModel);

    AttrGrid = new TXpPropertiesWindow(left);
    AttrGrid->setObjectName(u"AttrGrid"_s);
    AttrGrid->setNameHeader(u"Attr. Name"_s);
    AttrGrid->setValueHeader(u"Attr. Value"_s);
    AttrGrid->setNameWidth(75);
    AttrGrid->setRowHeight(15);
    AttrGrid->setShowLines(true);
    AttrGrid->setShowHeader(true);
    AttrGrid->setRowCount(0);
    QFont gridFont = AttrGrid->font();
    gridFont.setPixelSize(11);
    AttrGrid->NameFont = gridFont;
    AttrGrid->ValueFont = gridFont;
    gridFont.setBold(true);
    AttrGrid->NameFontSelected = gridFont;
    AttrGrid->ValueFontSelected = gridFont;
    left->addWidget(TreeView);
    left->addWidget(AttrGrid);
    left->setStretchFactor(0, 1);
    left->setSizes({400, 105});

    ListView = new QTableView(across);
    ListView->setObjectName(u"ListView"_s);
    QFont valueFont(u"Courier New"_s);
    valueFont.setPixelSize(12);
    ListView->setFont(valueFont);
    ListView->horizontalHeader()->setFont(TreeView->header()->font());
    ListView->setShowGrid(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ListView->verticalHeader()->hide();
    // The column's rows take the tree's measured height, which may be smaller than the header's
    // default minimum.
    ListView->verticalHeader()->setMinimumSectionSize(1);
    ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListView->horizontalHeader()->setStretchLastSection(true);
    ListView->horizontalHeader()->setHighlightSections(false);
    // The column scrolls with the tree, never on its own.
    ListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView->setWordWrap(false);
    m_valueColumn = new XmlValueColumn(TreeView, m_treeModel, this);
    ListView->setModel(m_valueColumn);
    across->addWidget(left);
    across->addWidget(ListView);
    across->setStretchFactor(1, 1);
    across->setSizes({300, 480});

    lvValidate = new QListWidget(StructTab);
    lvValidate->setObjectName(u"lvValidate"_s);
    lvValidate->addItem(u"Validation errors"_s);
    lvValidate->hide();
    PageControl->addTab(StructTab, u"Structured View"_s);

    // Source view: the whole text above a one-panel status bar.
    SourceTab = new QWidget;
    SourceTab->setObjectName(u"SourceTab"_s);
    auto *sourceLayout = new QVBoxLayout(SourceTab);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    EditView = new QPlainTextEdit(SourceTab);
    EditView->setObjectName(u"EditView"_s);
    QFont sourceFont(u"Courier New"_s);
    sourceFont.setPixelSize(13);
    EditView->setFont(sourceFont);
    EditView->setLineWrapMode(QPlainTextEdit::NoWrap);
    EditView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EditView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sourceLayout->addWidget(EditView);
    StatusBar = new QStatusBar(SourceTab);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->setSizeGripEnabled(false);
    m_statusText = new QLabel(StatusBar);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusBar->addWidget(m_statusText, 1);
    sourceLayout->addWidget(StatusBar);
    PageControl->addTab(SourceTab, u"Source View"_s);

    m_treeModel->onRenamed = [this] { markModified(); };
    m_valueColumn->onValueChanged = [this](XmlNode *node) {
        m_treeModel->refresh(node);
        markModified();
    };
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) { TreeViewChange(current); });
    connect(
        ListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
            // A row picked in the value column picks its node in the tree.
            const QModelIndex tree = m_valueColumn->treeIndex(current.row());
            // Setting the tree's current index runs TreeViewChange(), which selects this row in
            // the column again with its signals blocked, so the two views do not loop.
            if (tree.isValid() && tree != TreeView->currentIndex())
                TreeView->setCurrentIndex(tree);
        });
    connect(PageControl, &QTabWidget::currentChanged, this, &TXmlChild::PageControlChange);
    connect(EditView, &QPlainTextEdit::textChanged, this, &TXmlChild::EditViewChange);
    // The tree viewport's events keep the value column in step; the column's key and wheel events
    // are passed on to the tree.
    TreeView->installEventFilter(this);
    TreeView->viewport()->installEventFilter(this);
    ListView->installEventFilter(this);
    ListView->viewport()->installEventFilter(this);

    // The grid asks for each row's text through these callbacks; with no element selected, or a
    // row past its attributes, the text is left as given.
    AttrGrid->OnPropertyName = [this](int row, QString &text) {
        if (m_selectedElement && row < m_selectedElement->attributeCount())
            text = m_selectedElement->attribute(row).name;
    };
    AttrGrid->OnPropertyValue = [this](int row, QString &text) {
        if (m_selectedElement && row < m_selectedElement->attributeCount())
            text = m_selectedElement->attribute(row).value;
    };
    AttrGrid->OnValueQueryEdit = [](int, QString &, int &kind) { kind = 1; };
    // Confirming an unchanged value does nothing, so it does not mark the document modified.
    AttrGrid->OnValueChange = [this](int row, const QString &text) {
        if (!m_selectedElement || row >= m_selectedElement->attributeCount()
            || m_selectedElement->attribute(row).value == text)
            return;
        m_selectedElement->setAttributeValue(row, text);
        // The column reads the document each time it paints, so a repaint shows any change the
        // attribute makes there.
        ListView->viewport()->update();
        markModified();
    };
}

TXmlChild::~TXmlChild() = default;

QModelIndex TXmlChild::indexOf(XmlNode *node) const
{
    return m_treeModel->indexOf(node);
}

XmlNode *TXmlChild::nodeOf(const QModelIndex &index) const
{
    // Unlike the model's node(), an invalid index gives null here, not the document root.
    return index.isValid() ? m_treeModel->node(index) : nullptr;
}

void TXmlChild::markModified()
{
    setModified(true);
}

void TXmlChild::setModified(bool modified)
{
    // The title is rebuilt only when the flag actually changes.
    if (m_modified == modified)
        return;
    m_modified = modified;
    updateTitle();
}

void TXmlChild::updateTitle()
{
    setWindowTitle(m_modified ? m_caption + u" *"_s : m_caption);
    // Saving needs a file path, which a document opened from an address lacks until Save() is
    // given one.
    actSave->setEnabled(!m_filePath.isEmpty());
}

bool TXmlChild::saveCommand()
{
    // A window with no file path returns false without any message.
    if (m_filePath.isEmpty())
        return false;
    return Save();
}

bool TXmlChild::Load(const QString &fileName, const QString &userName, const QString &password)
{
    // The caption shows the path as it is spelled on disk (an address without the log-in it may
    // carry); windows are matched on it in lower case.
    m_filePath = QFileInfo(fileName).isFile() ? fileName : QString();
    m_caption = m_filePath.isEmpty() ? secrets::masked(fileName) : fileName;
    updateTitle();

    DOM.setUserName(userName);
    DOM.setPassword(password);
    XmlDocument::LoadResult result;
    {
        ScopedWaitCursor wait;
        result = DOM.loadDataSource(fileName);
        // The tree is rebuilt whatever the result, which also drops the grid's pointer into any
        // earlier document.
        rebuildTree();
    }
    if (result == XmlDocument::LoadResult::Loaded)
        return true;
    // Any other result is a parse error, which the user may open as text.
    if (result == XmlDocument::LoadResult::Failed)
        return false;

    const int answer = ui::messageBox(u"An error occurred while parsing the document: "_s + DOM.parseError().text()
            + u"\r\n\r\nWould you like to load the document into the source code editor?"_s,
        QString(), ui::MB_YESNO_ERROR);
    if (answer != ui::IDYES) {
        // Answering No closes the whole window, its MDI frame included.
        closeWindow();
        return false;
    }
    // The flag stops PageControlChange() from filling the editor with the document's text;
    // m_currentTab is set by hand because that handler is skipped.
    m_switchingTab = true;
    PageControl->setCurrentWidget(SourceTab);
    m_currentTab = PageControl->currentIndex();
    m_switchingTab = false;
    // Keeps EditViewChange() from marking the document modified for text that is only being
    // loaded.
    m_loadingSource = true;
    EditView->setPlainText(DOM.sourceText());
    m_loadingSource = false;
    showParseError(DOM.parseError());
    // The editor is marked changed so that leaving the source tab offers to parse the text back.
    EditView->document()->setModified(true);
    EditView->setFocus();
    return true;
}

void TXmlChild::closeWindow()
{
    // Inside an MDI area, the frame around this widget is closed rather than the widget alone.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->close();
    else
        close();
}

void TXmlChild::rebuildTree()
{
    // Cleared before the reset, since the nodes it points into may no longer exist.
    m_selectedElement = nullptr;
    AttrGrid->setRowCount(0);
    m_treeModel->reset();
    // Only the document element is expanded, so its children show at first.
    if (XmlNode *element = DOM.documentElement())
        TreeView->expand(indexOf(element));
    syncValueColumn();
}

void TXmlChild::syncValueColumn()
{
    m_valueColumn->sync();
    // The column's rows take the height measured on the tree, keeping both aligned.
    ListView->verticalHeader()->setDefaultSectionSize(m_valueColumn->rowHeight());
    // The column's selection follows the tree's current node.
    const int row = m_valueColumn->rowOf(TreeView->currentIndex());
    // Blocked so that moving the selection here does not run the column's currentRowChanged
    // handler back into the tree.
    const QSignalBlocker block(ListView->selectionModel());
    // A current node that is out of sight leaves the column with nothing selected.
    if (row >= 0)
        ListView->selectionModel()->setCurrentIndex(
            m_valueColumn->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        ListView->selectionModel()->clear();
    ListView->viewport()->update();
}

void TXmlChild::TreeViewChange(const QModelIndex &current)
{
    // An attribute being typed belongs to the element it was started on.
    AttrGrid->endEdit(true);
    m_selectedElement = nullptr;
    XmlNode *node = nodeOf(current);
    // Only an element fills the grid, one row per attribute; any other node leaves it empty.
    if (node && node->kind() == XmlNodeKind::Element) {
        m_selectedElement = node;
        AttrGrid->setRowCount(node->attributeCount());
    } else {
        AttrGrid->setRowCount(0);
    }
    syncValueColumn();
}

bool TXmlChild::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeView->viewport()) {
        // The value column follows whatever the tree draws: scrolling, expanding, resizing.
        if (event->type() == QEvent::Paint || event->type() == QEvent::Resize)
            syncValueColumn();
        // Returning false lets the tree paint and resize as usual.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter opens the name editor on the current node; while an editor is open, Enter goes on
        // to it so that it can commit. The key is consumed even when there is no current node.
        if (watched == TreeView && enter && !editorOpen(TreeView)) {
            if (TreeView->currentIndex().isValid())
                TreeView->edit(TreeView->currentIndex());
            return true;
        }
        if (watched == ListView && enter && !editorOpen(ListView)) {
            const QModelIndex current = ListView->currentIndex();
            // Only a row whose node value is editable opens an editor; Enter is consumed either
            // way.
            if (current.isValid() && (current.flags() & Qt::ItemIsEditable))
                ListView->edit(current);
            return true;
        }
        // Moving through the column moves through the tree, which scrolls both.
        if (watched == ListView && !editorOpen(ListView)) {
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // The tree moves its current node, TreeViewChange() moves the column's selection,
                // and the next tree paint resyncs the rows.
                QCoreApplication::sendEvent(TreeView, event);
                return true;
            default:
                break;
            }
        }
    }
    if (watched == ListView->viewport() && event->type() == QEvent::Wheel) {
        // The wheel scrolls the tree, and the column follows on the tree's next paint.
        QCoreApplication::sendEvent(TreeView->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TXmlChild::EditViewChange()
{
    if (!m_loadingSource)
        markModified();
}

void TXmlChild::fillSource()
{
    ScopedWaitCursor wait;
    m_loadingSource = true;
    EditView->clear();
    m_statusText->clear();
    EditView->setPlainText(DOM.xml());
    // Starts unmodified, so leaving the tab without typing asks nothing.
    EditView->document()->setModified(false);
    EditView->setFocus();
    // Cleared only after setPlainText(), whose textChanged would otherwise mark the document
    // modified.
    m_loadingSource = false;
}

void TXmlChild::showParseError(const XmlParseError &error)
{
    m_statusText->setText(u"Error on line: %1 position: %2 abs at: %3 error msg: %4"_s.arg(error.line)
                              .arg(error.linePosition)
                              .arg(error.absolutePosition)
                              .arg(error.reason));
    QTextCursor cursor = EditView->textCursor();
    // The error position is taken as counting from 1 and the cursor counts from 0. The clamp keeps
    // the cursor in range: 1 gives 0, 0 gives -1 and then 0, and a position past the end lands on
    // characterCount() - 1.
    cursor.setPosition(std::clamp(error.absolutePosition - 1, 0, EditView->document()->characterCount() - 1));
    EditView->setTextCursor(cursor);
    EditView->ensureCursorVisible();
}

bool TXmlChild::parseSourceBack()
{
    // The text is parsed into a separate document, so a failed parse leaves the shown document as
    // it was.
    XmlDocument parsed;
    parsed.FormattedOutput = DOM.FormattedOutput;
    parsed.NormalizeData = DOM.NormalizeData;
    if (parsed.loadText(EditView->toPlainText()) != XmlDocument::LoadResult::Loaded) {
        showParseError(parsed.parseError());
        EditView->setFocus();
        return false;
    }
    DOM.clear();
    // Every top-level node, including any before or after the document element, is imported into
    // the emptied document.
    for (int i = 0; i < parsed.root().childCount(); ++i)
        DOM.root().appendChild(XmlDocument::importNode(*parsed.root().child(i)));
    markModified();
    rebuildTree();
    return true;
}

void TXmlChild::PageControlChange(int index)
{
    // Set while the code itself changes the tab, so that change runs no prompt and no refill.
    if (m_switchingTab)
        return;
    // The signal gives only the new tab, so the tab being left comes from m_currentTab.
    const int previous = m_currentTab;
    const int source = PageControl->indexOf(SourceTab);
    if (previous == source && index != source && EditView->document()->isModified()) {
        const int answer = ui::messageBox(
            u"The document has changed.  Would you like to parse the changes back into the object model?"_s, QString(),
            ui::MB_YESNOCANCEL_QUESTION);
        // Cancel, or Yes with text that fails to parse (its error then shows in the status bar),
        // puts the user back on the source tab. No drops the typed changes and keeps the document.
        if (answer == ui::IDCANCEL || (answer == ui::IDYES && !parseSourceBack())) {
            m_switchingTab = true;
            PageControl->setCurrentIndex(source);
            m_switchingTab = false;
            return;
        }
    }
    m_currentTab = index;
    // Entering the source tab regenerates its text from the document; entering the structured tab
    // resyncs the value column, whose tree may have been resized while hidden.
    if (index == source)
        fillSource();
    else
        syncValueColumn();
}

bool TXmlChild::Save(const QString &path)
{
    // An empty path saves to the window's own file.
    const QString target = path.isEmpty() ? m_filePath : path;
    if (target.isEmpty())
        return false;
    // On the source tab the typed text is saved as it stands, even if it was never parsed back
    // into the document.
    const bool fromSource = PageControl->currentWidget() == SourceTab;
    QString error;
    bool saved = false;
    {
        ScopedWaitCursor wait;
        const QByteArray data
            = fromSource ? encodeXmlText(EditView->toPlainText()) : QByteArray("\xEF\xBB\xBF") + DOM.xml().toUtf8();
        saved = writeWithBackup(target, data, &error);
    }
    if (!saved) {
        ui::messageBox(error, QString(), 0);
        return false;
    }
    // After a save under a new path, that path becomes the window's file and caption.
    m_filePath = target;
    m_caption = target;
    // Set directly and followed by updateTitle(), because the caption may have changed even when
    // the flag was already false, in which case setModified() would skip the title.
    m_modified = false;
    updateTitle();
    return true;
}

void TXmlChild::closeEvent(QCloseEvent *event)
{
    if (m_modified) {
        const int answer = ui::messageBox(u"File "_s + m_caption + u" has changed.  Do you want to save the changes?"_s,
            QString(), ui::MB_YESNOCANCEL_QUESTION);
        // Yes cannot save a document that has no file path, so the close is refused and the window
        // stays.
        if (answer == ui::IDCANCEL || (answer == ui::IDYES && m_filePath.isEmpty())) {
            event->ignore();
            return;
        }
        // A save that fails keeps the window, so that the changes are not lost with it.
        if (answer == ui::IDYES && !Save()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
