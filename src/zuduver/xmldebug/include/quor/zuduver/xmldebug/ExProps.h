#pragma once

#include <QFont>
#include <QFrame>
#include <QString>

#include <functional>

class QHeaderView;
class QLineEdit;
class QScrollBar;
class QSplitter;
class QToolButton;
class TXpPropertiesPane;

// A small two-column property grid: a header with two sections, a pane of names on the left, a
// splitter, and a pane of values whose cells can be edited in place. The grid holds no data: the
// texts come from the OnPropertyName and OnPropertyValue events, and edits go out through
// OnValueChange. A value edit is a plain edit box (kind 1), an edit box with a "..." button
// (kind 2) or the button alone (kind 3), as OnValueQueryEdit decides for each row.
class TXpPropertiesWindow final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TXpPropertiesWindow)

public:
    explicit TXpPropertiesWindow(QWidget *parent = nullptr);
    ~TXpPropertiesWindow() override;

    // Setting the row count clears the selection and ends any edit without confirming it.
    int RowCount() const { return m_rowCount; }
    void setRowCount(int count);
    int RowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    // The first visible row.
    int RowTop() const { return m_rowTop; }
    void setRowTop(int row);
    // The selected row, -1 for none.
    int Selected() const { return m_selected; }
    void setSelected(int row);
    bool ShowLines() const { return m_showLines; }
    void setShowLines(bool on);
    bool ShowHeader() const { return m_showHeader; }
    void setShowHeader(bool on);
    int NameWidth() const { return m_nameWidth; }
    void setNameWidth(int width);
    QString NameHeader() const;
    void setNameHeader(const QString &text);
    QString ValueHeader() const;
    void setValueHeader(const QString &text);
    QFont NameFont, NameFontSelected, ValueFont, ValueFontSelected;

    // The text of a name or value cell.
    std::function<void(int row, QString &text)> OnPropertyName;
    std::function<void(int row, QString &text)> OnPropertyValue;
    // Asked when an edit of a value cell starts: the kind (1, 2 or 3; anything else starts no
    // edit) and the text of the button.
    std::function<void(int row, QString &buttonText, int &kind)> OnValueQueryEdit;
    // An edit of a value cell was confirmed with this text.
    std::function<void(int row, const QString &text)> OnValueChange;
    // The button of a value edit was pressed; when it reports a change, OnValueChange follows.
    std::function<void(int row, bool &changed, QString &text, const QString &buttonText)> OnValueFunction;
    // The same for name cells, which are never edited: kept so that a caller can set them.
    std::function<void(int row, QString &buttonText, int &kind)> OnNameQueryEdit;
    std::function<void(int row, bool &changed, QString &text, const QString &buttonText)> OnNameFunction;
    // The selection was changed by the mouse or by the Up and Down keys.
    std::function<void()> OnClick;

    // Starts an edit of the selected row's value (when OnValueQueryEdit allows one).
    void startEdit();
    // Ends a running edit; `confirm` hands its text to OnValueChange.
    void endEdit(bool confirm);
    bool editing() const { return m_editRow >= 0; }
    // The in-place editors, for whoever drives the grid from outside.
    QLineEdit *editBox() const { return m_edit; }
    QToolButton *functionButton() const { return m_button; }
    QHeaderView *header() const { return m_header; }
    // The number of rows the panes show whole.
    int visibleRows() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TXpPropertiesPane;
    void paneClicked(TXpPropertiesPane *pane, int row, Qt::MouseButton button);
    void moveSelection(int delta);
    void ensureVisible(int row);
    void buttonClicked();
    void layoutPanes();
    void repaintPanes();
    bool handleKey(QKeyEvent *event);

    QHeaderView *m_header = nullptr;
    QSplitter *m_splitter = nullptr;
    TXpPropertiesPane *m_names = nullptr;
    TXpPropertiesPane *m_values = nullptr;
    QScrollBar *m_scrollBar = nullptr;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_button = nullptr;
    int m_rowCount = 2;
    int m_rowHeight = 15;
    int m_rowTop = 0;
    int m_selected = -1;
    bool m_showLines = true;
    bool m_showHeader = true;
    int m_nameWidth = 100;
    int m_editRow = -1;
    int m_editKind = 0;
    bool m_syncing = false;
};
