#pragma once

#include <QString>
#include <QWidget>

struct FrameWindows;
class MainFrame;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTableView;
class QToolButton;
class ReportsTable;
class TConfSettings;
class TDatafiles;

// The reports-and-forms window: the template catalogue in a grid the user browses and edits, the
// report designer (F11 on an "FR3" row, F12) or the Word document's program (F11 on a "DOC" row),
// the remarks of each report, and the logo, watermark and signature of the FR3 reports, chosen in
// the feature chooser and kept in the "images" folder. A child window of the main frame; while it
// is open the menu item "Reports1" is disabled.
class TfrmReportsAndForms final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmReportsAndForms)
public:
    // `windows` is read when the designer is asked for, so a slot filled later is seen.
    TfrmReportsAndForms(MainFrame &frame, const FrameWindows &windows, TConfSettings &settings, TDatafiles &dm);
    ~TfrmReportsAndForms() override;

    // Creates the window, puts it into the frame, centred, and shows it.
    static TfrmReportsAndForms *open(
        MainFrame &frame, const FrameWindows &windows, TConfSettings &settings, TDatafiles &dm);

    void FormShow();
    void FormClose();
    // The window's own keys, seen before its controls: F11 and F12 (consumed). True when consumed.
    bool FormKeyDown(int key);
    void AddMenuIndicator();
    void Image1Click();
    void Image2Click();
    void Image3Click();
    void SeewhatClick();
    void StopofusingClick();
    // Enter (consumed) acts as a double click. True when consumed.
    bool DBGrid1KeyDown(int key);
    void DBGrid1DblClick();

    ReportsTable &table() const { return *m_table; }

    QTableView *DBGrid1 = nullptr;
    QWidget *DBNavigator1 = nullptr;
    QWidget *Panel1 = nullptr;
    QToolButton *Image1 = nullptr;
    QToolButton *Image2 = nullptr;
    QToolButton *Image3 = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *DBMemo1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Seewhat = nullptr;
    QAction *Stopofusing = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void featureClick(const QString &code);
    void openTemplate();
    void openDesigner(const QString &templateFile, bool closeAfter);
    void showIndicator(bool on);
    bool post();
    void closeWindow();
    void currentRowChanged(int row);
    void updateNavigator();
    QString reportName() const;

    MainFrame &m_frame;
    const FrameWindows &m_windows;
    TConfSettings &m_settings;
    ReportsTable *m_table = nullptr;
    QString m_designerTemplate; // the template last loaded for the designer
    bool m_shown = false;
    bool m_closed = false;
};
