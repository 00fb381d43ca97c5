#pragma once

#include <quor/zuduver/xmldebug/xmldocument.h>

#include <QWidget>

class QAction;
class QCloseEvent;
class QLabel;
class QListWidget;
class QModelIndex;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTreeView;
class TXpPropertiesWindow;
class XmlTreeModel;
class XmlValueColumn;

// The XML debugger's window on one document, a child window of the main frame. "Structured View"
// shows the document as a tree of nodes, the value column beside it (one row for each tree row
// in view) and the attribute grid of the selected element; names, values and attributes are
// edited in place. "Source View" shows the whole text, which is parsed back into the document
// when the user leaves the tab. Closing a changed document asks whether to save it.
class TXmlChild final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TXmlChild)

public:
    explicit TXmlChild(QWidget *parent = nullptr);
    ~TXmlChild() override;

    // Loads a file, or an HTTP or FTP address with the user name and password. The caption
    // becomes the file's path (or the address) as given; windows are matched on it in lower case. A document that does
    // not parse is offered in "Source View" as raw text (true), or the window closes (false). A source that cannot be
    // read gives false with DOM.errors() set.
    bool Load(const QString &fileName, const QString &userName, const QString &password);
    // Saves to `path` (the file the window was loaded from when empty), keeping the previous file
    // as its "~ml" backup: the document, or the text of "Source View" when that tab is active.
    bool Save(const QString &path = {});
    // The "Save" command (Ctrl+S): saves to the file the window was loaded from, as closing with
    // Yes does; a document read from an address has no file to go to and cannot be saved.
    bool saveCommand();

    // The path or address the window shows, without the mark of unsaved changes the title
    // carries (" *").
    QString caption() const { return m_caption; }

    // The file the window was loaded from or saved to, as its name is spelled on disk; empty for
    // an address.
    QString FilePath() const { return m_filePath; }
    bool modified() const { return m_modified; }

    XmlDocument DOM;

    QTabWidget *PageControl = nullptr;
    QWidget *StructTab = nullptr;
    QWidget *SourceTab = nullptr;
    QTreeView *TreeView = nullptr;
    QTableView *ListView = nullptr;
    QListWidget *lvValidate = nullptr;
    TXpPropertiesWindow *AttrGrid = nullptr;
    QPlainTextEdit *EditView = nullptr;
    QStatusBar *StatusBar = nullptr;
    QAction *actSave = nullptr;

    // The tree's model index of a document node, for tests and the value column.
    QModelIndex indexOf(XmlNode *node) const;
    XmlNode *nodeOf(const QModelIndex &index) const;
    // Brings the value column in line with the rows the tree shows.
    void syncValueColumn();
    // Room for the tree, the attribute grid and a value column of useful width, also when the
    // frame cascades or tiles its windows.
    QSize sizeHint() const override { return {800, 560}; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PageControlChange(int index);
    void TreeViewChange(const QModelIndex &current);
    void EditViewChange();
    void rebuildTree();
    void fillSource();
    bool parseSourceBack();
    void showParseError(const XmlParseError &error);
    void closeWindow();
    void markModified();
    void setModified(bool modified);
    void updateTitle();

    XmlTreeModel *m_treeModel = nullptr;
    XmlValueColumn *m_valueColumn = nullptr;
    QLabel *m_statusText = nullptr;
    QString m_filePath;
    QString m_caption;
    bool m_modified = false;
    bool m_loadingSource = false;
    bool m_switchingTab = false;
    int m_currentTab = 0;
    XmlNode *m_selectedElement = nullptr;
};
