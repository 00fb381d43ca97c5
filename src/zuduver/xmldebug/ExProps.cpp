/*
 * Implements a property grid that stores no property data: each paint of a pane asks the callbacks
 * for the text of every row from m_rowTop down to the pane's bottom. Mouse presses reach
 * paneClicked, and keys reach handleKey, whether they come from the frame or from the in-place
 * edit box. The header's first section and the splitter are kept the same width, with m_syncing
 * stopping each from echoing the other. startEdit lays the line edit and "..." button over the
 * selected row of the value pane, and it runs again after scrolling, resizing or splitter moves so
 * the editors follow the row.
 */
#include <quor/zuduver/xmldebug/ExProps.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

// One column of the grid: rows of equal height, painted from the grid's events.
class TXpPropertiesPane final : public QWidget
{
public:
    // `values` makes the pane draw values rather than names; as a friend it reads the grid's row
    // state directly and keeps none of its own.
    TXpPropertiesPane(TXpPropertiesWindow &grid, bool values, QWidget *parent)
        : QWidget(parent)
        , m_grid(grid)
        , m_valuePane(values)
    {
        setFocusPolicy(Qt::ClickFocus);
        setMinimumWidth(20);
        setAutoFillBackground(false);
    }

    bool valuePane() const { return m_valuePane; }

    // Offsets the pane's y by the first visible row: with rowTop 3, rowHeight 15 and y 40 this
    // gives 3 + 2 = 5. Space below the last row gives -1, so a click there clears the selection.
    int rowAt(int y) const
    {
        const int row = m_grid.m_rowTop + y / m_grid.m_rowHeight;
        return row < m_grid.m_rowCount ? row : -1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        const int height = m_grid.m_rowHeight;
        // Stops at the last row or once a row's top passes the pane's bottom, so only rows that
        // fit are asked for text; a partly visible last row is still drawn.
        for (int row = m_grid.m_rowTop; row < m_grid.m_rowCount; ++row) {
            const int top = (row - m_grid.m_rowTop) * height;
            if (top >= this->height())
                break;
            const bool selected = row == m_grid.m_selected;
            QString text;
            // With no callback set the cell is painted empty.
            if (m_valuePane && m_grid.OnPropertyValue)
                m_grid.OnPropertyValue(row, text);
            else if (!m_valuePane && m_grid.OnPropertyName)
                m_grid.OnPropertyName(row, text);
            painter.setFont(m_valuePane ? (selected ? m_grid.ValueFontSelected : m_grid.ValueFont)
                                        : (selected ? m_grid.NameFontSelected : m_grid.NameFont));
            painter.setPen(palette().color(QPalette::ButtonText));
            painter.drawText(QRect(5, top, width() - 5, height), Qt::AlignLeft | Qt::AlignVCenter, text);
            if (m_grid.m_showLines) {
                painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
                painter.drawLine(0, top + height - 1, width(), top + height - 1);
            }
            if (selected) {
                // A raised frame around the selected row.
                painter.setPen(Qt::white);
                painter.drawLine(0, top + height - 1, width(), top + height - 1);
                painter.setPen(Qt::black);
                painter.drawLine(0, top, 0, top + height - 1);
                painter.drawLine(0, top, width(), top);
                // The gray line above the frame is drawn only when the row is not the first shown,
                // since top - 1 would fall outside the pane.
                if (top > 0) {
                    painter.setPen(Qt::gray);
                    painter.drawLine(0, top - 1, width(), top - 1);
                }
            }
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Both buttons select a row; paneClicked decides that only the left one confirms an edit
        // or starts a new one.
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
            m_grid.paneClicked(this, rowAt(int(event->position().y())), event->button());
    }

    void wheelEvent(QWheelEvent *event) override
    {
        // A standard wheel notch is 120, so smaller high-resolution deltas give 0 steps and are
        // dropped. Scrolling up is positive and lowers the top row: two notches (240) ask for
        // rowTop - 2, which setRowTop clamps.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            m_grid.setRowTop(m_grid.m_rowTop - steps);
        // Accepted even when no step was taken, so the wheel never scrolls a parent widget.
        event->accept();
    }

private:
    TXpPropertiesWindow &m_grid;
    bool m_valuePane;
};

TXpPropertiesWindow::TXpPropertiesWindow(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"XpPropertiesWindow"_s);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    // All four fonts start as the widget's font; callers change them afterwards.
    NameFont = font();
    ValueFont = font();
    NameFontSelected = font();
    ValueFontSelected = font();

    // The model has no rows; its two columns exist only to hold the header texts read and written
    // by NameHeader and ValueHeader.
    auto *headerModel = new QStandardItemModel(0, 2, this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setModel(headerModel);
    m_header->setSectionsClickable(false);
    m_header->setStretchLastSection(true);
    // 102 is the default name width of 100 plus the handle width of 2 set below, so the section
    // lines up with the name pane from the start.
    m_header->resizeSection(0, 102);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(2);
    m_splitter->setChildrenCollapsible(false);
    m_names = new TXpPropertiesPane(*this, false, m_splitter);
    m_names->setObjectName(u"NamePane"_s);
    m_values = new TXpPropertiesPane(*this, true, m_splitter);
    m_values->setObjectName(u"ValuePane"_s);
    m_splitter->addWidget(m_names);
    m_splitter->addWidget(m_values);
    m_splitter->setStretchFactor(1, 1);

    // The scroll bar stays hidden; setRowTop only keeps its value in step.
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->hide();

    // The editors are children of the value pane, so startEdit places them in pane coordinates;
    // the filter routes their keys to handleKey.
    m_edit = new QLineEdit(m_values);
    m_edit->setObjectName(u"EditBox"_s);
    m_edit->setFrame(false);
    m_edit->hide();
    m_edit->installEventFilter(this);
    m_button = new QToolButton(m_values);
    m_button->setObjectName(u"FunctionButton"_s);
    m_button->setText(u"..."_s);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, &TXpPropertiesWindow::buttonClicked);

    // A drag of header section 0 sets the name width less the handle width. Resizes made by
    // setNameWidth or the splitter handler happen with m_syncing set and are ignored, which breaks
    // the loop between the two.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section != 0 || m_syncing)
            return;
        setNameWidth(std::max(20, size - m_splitter->handleWidth()));
    });
    // The reverse direction: a splitter drag copies the name pane's width into the header. A
    // running edit is rebuilt to fit the new value pane width.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        m_syncing = true;
        m_nameWidth = m_names->width();
        m_header->resizeSection(0, m_nameWidth + m_splitter->handleWidth());
        m_syncing = false;
        if (editing())
            startEdit();
    });
}

TXpPropertiesWindow::~TXpPropertiesWindow() = default;

void TXpPropertiesWindow::setRowCount(int count)
{
    // A new count may give the row indexes different meanings, so a running edit is dropped rather
    // than sent to OnValueChange.
    endEdit(false);
    m_rowCount = std::max(0, count);
    m_selected = -1;
    // Keeps the top row within 0..count-1; a count of 0 gives 0.
    m_rowTop = std::clamp(m_rowTop, 0, std::max(0, m_rowCount - 1));
    repaintPanes();
}

void TXpPropertiesWindow::setRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    repaintPanes();
}

void TXpPropertiesWindow::setRowTop(int row)
{
    // The upper bound keeps the last page full: with 20 rows and 8 visible the top can be at most
    // 12, and with fewer rows than fit it is 0.
    const int top = std::clamp(row, 0, std::max(0, m_rowCount - visibleRows()));
    if (top == m_rowTop)
        return;
    m_rowTop = top;
    m_scrollBar->setValue(top);
    // Editors are placed from m_rowTop. If the edited row has scrolled out, startEdit's
    // ensureVisible scrolls it back: with row 1 edited and the wheel moving the top from 0 to 3,
    // the nested setRowTop(1) wins and the editor stays on row 1.
    if (editing())
        startEdit();
    repaintPanes();
}

void TXpPropertiesWindow::setSelected(int row)
{
    // Any value outside 0..RowCount-1 clears the selection.
    m_selected = row >= 0 && row < m_rowCount ? row : -1;
    repaintPanes();
}

void TXpPropertiesWindow::setShowLines(bool on)
{
    m_showLines = on;
    repaintPanes();
}

void TXpPropertiesWindow::setShowHeader(bool on)
{
    m_showHeader = on;
    layoutPanes();
}

void TXpPropertiesWindow::setNameWidth(int width)
{
    m_nameWidth = std::max(20, width);
    m_syncing = true;
    m_header->resizeSection(0, m_nameWidth + m_splitter->handleWidth());
    m_syncing = false;
    layoutPanes();
}

QString TXpPropertiesWindow::NameHeader() const
{
    return m_header->model()->headerData(0, Qt::Horizontal).toString();
}

void TXpPropertiesWindow::setNameHeader(const QString &text)
{
    m_header->model()->setHeaderData(0, Qt::Horizontal, text);
}

QString TXpPropertiesWindow::ValueHeader() const
{
    return m_header->model()->headerData(1, Qt::Horizontal).toString();
}

void TXpPropertiesWindow::setValueHeader(const QString &text)
{
    m_header->model()->setHeaderData(1, Qt::Horizontal, text);
}

int TXpPropertiesWindow::visibleRows() const
{
    // Integer division counts whole rows only (height 100, rowHeight 15 gives 6). The result is at
    // least 1, so a pane shorter than one row still counts one.
    return std::max(1, m_values->height() / m_rowHeight);
}

void TXpPropertiesWindow::layoutPanes()
{
    const QRect area = contentsRect();
    int top = area.top();
    m_header->setVisible(m_showHeader);
    if (m_showHeader) {
        const int height = m_header->sizeHint().height();
        m_header->setGeometry(area.left(), top, area.width(), height);
        top += height;
    }
    // contentsRect leaves out the frame; QRect's bottom is inclusive, hence + 1.
    m_splitter->setGeometry(area.left(), top, area.width(), area.bottom() + 1 - top);
    // Values get what remains after names and handle, at least 20: width 300, names 100 and handle
    // 2 leave 198.
    m_splitter->setSizes({m_nameWidth, std::max(20, area.width() - m_nameWidth - m_splitter->handleWidth())});
    if (editing())
        startEdit();
    repaintPanes();
}

void TXpPropertiesWindow::repaintPanes()
{
    m_names->update();
    m_values->update();
}

void TXpPropertiesWindow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutPanes();
}

void TXpPropertiesWindow::startEdit()
{
    // Starts by tearing down any editors, so a re-run replaces them. When no edit is allowed,
    // editing() ends up false without calling OnValueChange.
    m_edit->hide();
    m_button->hide();
    m_editRow = -1;
    if (m_selected < 0)
        return;
    // Kind 0 by default: without OnValueQueryEdit no edit starts.
    QString buttonText = u"..."_s;
    int kind = 0;
    if (OnValueQueryEdit)
        OnValueQueryEdit(m_selected, buttonText, kind);
    if (kind < 1 || kind > 3)
        return;
    // Scrolls first, because the editor's top is computed from the resulting m_rowTop.
    ensureVisible(m_selected);
    m_editRow = m_selected;
    m_editKind = kind;
    // In pane coordinates: selected row 5 with top row 3 and height 15 gives 30.
    const int top = (m_selected - m_rowTop) * m_rowHeight;
    const int width = m_values->width();
    // A square one pixel inside the row: rowHeight 15 gives a 13-pixel button at x = width - 14.
    const int side = m_rowHeight - 2;
    if (kind == 2 || kind == 3) {
        m_button->setText(buttonText);
        m_button->setGeometry(width - side - 1, top + 1, side, side);
        m_button->show();
    }
    if (kind == 1 || kind == 2) {
        QString text;
        if (OnPropertyValue)
            OnPropertyValue(m_selected, text);
        // Kind 2 narrows the box by the button's side so the two do not overlap.
        m_edit->setGeometry(1, top + 1, width - 2 - (kind == 2 ? side : 0), m_rowHeight - 2);
        m_edit->setFont(ValueFontSelected);
        m_edit->setText(text);
        m_edit->show();
        m_edit->setFocus();
        m_edit->selectAll();
    } else {
        // Kind 3 has no box, so the pane takes focus and keys still reach the grid.
        m_values->setFocus();
    }
}

void TXpPropertiesWindow::endEdit(bool confirm)
{
    if (m_editRow < 0)
        return;
    // Reads the box's state before hiding it, since hiding changes its visibility and focus.
    const int row = m_editRow;
    const bool hadEditBox = m_edit->isVisible();
    const QString text = m_edit->text();
    // Cleared before OnValueChange runs, so the callback sees editing() false and a nested endEdit
    // returns at once.
    m_editRow = -1;
    const bool hadFocus = m_edit->hasFocus();
    m_edit->hide();
    m_button->hide();
    // Focus moves to the pane only if the box had it, so focus taken elsewhere is left alone.
    if (hadFocus)
        m_values->setFocus();
    // Kind 3 never shows the box, so confirming it passes nothing on.
    if (confirm && hadEditBox && OnValueChange)
        OnValueChange(row, text);
    repaintPanes();
}

void TXpPropertiesWindow::buttonClicked()
{
    if (m_editRow < 0)
        return;
    const int row = m_editRow;
    bool changed = false;
    QString text = m_edit->text();
    // The callback gets the box's current text, which it may replace, and the button's text.
    if (OnValueFunction)
        OnValueFunction(row, changed, text, m_button->text());
    // A reported change updates the box and is confirmed at once; the edit stays open.
    if (changed) {
        m_edit->setText(text);
        if (OnValueChange)
            OnValueChange(row, text);
        repaintPanes();
    }
}

void TXpPropertiesWindow::ensureVisible(int row)
{
    if (row < 0)
        return;
    // Scrolls as little as needed: a row above the view becomes the top, and a row below becomes
    // the last visible line (6 visible, top 0, row 8 gives setRowTop(3)).
    if (row < m_rowTop)
        setRowTop(row);
    else if (row >= m_rowTop + visibleRows())
        setRowTop(row - visibleRows() + 1);
}

void TXpPropertiesWindow::paneClicked(TXpPropertiesPane *pane, int row, Qt::MouseButton button)
{
    const bool left = button == Qt::LeftButton;
    // A left press confirms a running edit; a right press discards it.
    endEdit(left);
    // A row of -1, from a press below the last row, clears the selection.
    m_selected = row;
    repaintPanes();
    if (OnClick)
        OnClick();
    // Only a left press on a real row of the value pane starts an edit; otherwise the pane takes
    // focus, and its unhandled keys pass up to the grid's keyPressEvent.
    if (left && pane->valuePane() && row >= 0)
        startEdit();
    else
        pane->setFocus();
}

void TXpPropertiesWindow::moveSelection(int delta)
{
    if (m_rowCount == 0)
        return;
    // An edit running before the move restarts on the new row.
    const bool wasEditing = editing();
    endEdit(true);
    // With no selection the first row is chosen whatever the delta; the clamp holds row 0 on Up
    // and the last row on Down.
    m_selected = std::clamp(m_selected < 0 ? 0 : m_selected + delta, 0, m_rowCount - 1);
    ensureVisible(m_selected);
    repaintPanes();
    if (OnClick)
        OnClick();
    if (wasEditing)
        startEdit();
}

bool TXpPropertiesWindow::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter confirms a running edit, or starts one on the selected row.
        if (editing())
            endEdit(true);
        else
            startEdit();
        return true;
    case Qt::Key_Escape:
        // Returns false so that, with no edit running, Escape goes to the frame's default
        // handling.
        if (!editing())
            return false;
        endEdit(false);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    default:
        return false;
    }
}

void TXpPropertiesWindow::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QFrame::keyPressEvent(event);
}

bool TXpPropertiesWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Keys handleKey declines, such as letters and Left or Right, return false and reach the edit
    // box as usual.
    if (watched == m_edit && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    // Accepting the shortcut override makes Qt deliver these keys to the box as key presses
    // instead of firing shortcuts.
    if (watched == m_edit && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up
            || key == Qt::Key_Down) {
            event->accept();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool TXpPropertiesWindow::event(QEvent *event)
{
    // The grid keeps these keys for itself rather than leave them to shortcuts and dialogs.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up
            || key == Qt::Key_Down) {
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}
