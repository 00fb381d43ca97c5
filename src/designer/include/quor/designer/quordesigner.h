#pragma once

#include <quor/designer/designdocument.h>

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace quor::designer {

class DesignSurface;
class ObjectInspector;
class DataTree;

// What the designer is told by whoever opens it.
struct DesignerOptions
{
    // Where the open and save dialogs start; the template's own folder when empty.
    QString folder;
    // The job's data set and its columns (the form's table in the job database), shown in the
    // data tree beside the fields the template reads.
    QString jobDataSet = QStringLiteral("frxDBDataset1");
    QStringList jobColumns;
    // Report variables the program sets, shown in the data tree.
    QStringList variables;
};

// The designer window: the pages of a template as tabs of design surfaces (the script and the
// dialog pages read-only), the object inspector and the data tree beside them, and the commands
// in menus and a tool bar. It edits one DesignDocument.
class QuorDesigner final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuorDesigner)

public:
    explicit QuorDesigner(QWidget *parent = nullptr);
    ~QuorDesigner() override;

    void setOptions(const DesignerOptions &options);
    const DesignerOptions &options() const { return m_options; }

    // Opens `path`; on failure tells the user why (the reader names the line) and returns false,
    // keeping what was open.
    bool openFile(const QString &path);
    // Saves to `path`; on failure tells the user why and returns false.
    bool saveFile(const QString &path);
    // File commands as the menu runs them (the dialogs start in the options' folder).
    void fileNew();
    void fileOpen();
    bool fileSave();
    bool fileSaveAs();
    // Renders the template as it stands with sample values into a preview window, without saving.
    void preview();
    // Edits the content of an object of the page shown, as a double-click on it does: a memo's or
    // a barcode's text in a text dialog, a picture's file in the file chooser. True when it changed.
    bool editContent(ObjectRef ref);
    // Puts the window where it was last closed, or maximised the first time; from then on its
    // place is kept when it closes.
    void restorePlacement();

    DesignDocument *document() { return m_document; }
    // The surface of the page tab shown, or null on the script tab.
    DesignSurface *currentSurface() const;
    // The surface of a page, or null until its tab has been shown.
    DesignSurface *surface(int page) const;
    ObjectInspector *inspector() const { return m_inspector; }
    DataTree *dataTree() const { return m_dataTree; }
    QTabWidget *pageTabs() const { return m_tabs; }
    // A command of the menus by its object name ("actInsertMemo", "actUndo" ...), or null.
    QAction *action(const QString &objectName) const;

Q_SIGNALS:
    // The window was closed (the user agreed to what became of unsaved changes).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void rebuildTabs();
    void ensureSurface(int tab);
    void updateCaption();
    // Asks to save unsaved changes; false when the user's answer means staying.
    bool maybeSave();
    void insertBand(report::BandType type);
    void insertObject(report::ReportObject::Kind kind, const QString &barType = {});
    std::vector<ObjectRef> selected() const;
    void refreshInspector();

    DesignDocument *m_document;
    DesignerOptions m_options;
    QTabWidget *m_tabs;
    QPlainTextEdit *m_script = nullptr;
    ObjectInspector *m_inspector;
    DataTree *m_dataTree;
    QLabel *m_status;
    double m_zoom = 1;
    bool m_keepPlacement = false;
};

} // namespace quor::designer
