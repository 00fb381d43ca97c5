#pragma once

#include <quor/zuduver/mail/jobmail.h>

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <memory>

class JobProcessor;
class QAction;
class QLabel;
class QMenu;
class QPrintDialog;
class QPrinter;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class TConfSettings;
class TDatafiles;

// The roster table as the grid shows it: one row per job, in table order; every edit is written
// to the database at once. The columns are the grid's items in order (Status, form name, file
// name, the three marks, copies, the hidden class and e-mail address), then the detail columns
// the batch added, captioned with their titles.
class RosterModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Item { Status, FormName, FileName, Print, Save, WantEmail, Copies, FormType, Email, FixedItems };

    explicit RosterModel(QObject *parent = nullptr);

    void setDatabase(const QSqlDatabase &db) { m_db = db; }
    // Reads the table again; false (and the model empty) when it cannot be read.
    bool reload();
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The table column behind a grid item.
    QString fieldName(int column) const;
    int columnOf(const QString &field) const;
    static bool isMarkField(const QString &field);
    // The value of a row's field as stored; a null stays null.
    QVariant value(int row, const QString &field) const;
    bool mark(int row, const QString &field) const { return value(row, field).toInt() != 0; }
    // Writes one field of a row to the table and the model.
    bool setField(int row, const QString &field, const QVariant &value);
    bool removeJob(int row);
    QString lastError() const { return m_lastError; }

private:
    QSqlDatabase m_db;
    QStringList m_fields;
    QList<qint64> m_rowids;
    QList<QVariantList> m_rows;
    QString m_lastError;
};

// The roster window: the list of the batch's jobs, where the user chooses what each job does and
// starts the processing. In headless mode it is the run's main window.
class TfrmRoster final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmRoster)
public:
    TfrmRoster(TConfSettings &settings, TDatafiles &dm, QWidget *parent = nullptr);
    ~TfrmRoster() override;

    // The rendering routines; set once the report holder exists.
    void setProcessor(JobProcessor *processor) { m_processor = processor; }
    // Full desktop mode: closing hides the window and the run goes on.
    void setFullDesktop(bool on) { m_fullDesktop = on; }

    // Shows the filled roster table: reads it, lays out the columns (the detail columns with their
    // titles) and gives the grid the focus.
    void openRoster();

    RosterModel *model() const { return m_model; }
    int currentRow() const;
    void focusRow(int row);
    bool paused() const { return m_paused; }

    // Handlers.
    void btnProcessClick();
    void btnEmailSelectedAsOneClick();
    void btnPauseClick();
    void btnSelectPrinterClick();
    void Selectall1Click();
    void Unselectall1Click();
    void PopupMenu1Popup();
    void PreviewtheformClick();
    void gridZuduverViewCellDblClick();
    void Erasethecurrentprintjob1Click();
    void Attachmentfolder1Click();
    void Savedreports1Click();
    void FormShow();
    void FormClose();
    void statusRoster(int index, const QString &text);
    void showReplaced(const QStringList &paths);
    QString statusPanel(int index) const;

    void ProcessRosterRow(int action, int row);
    MailOutcome MailRosterJob(const QString &form, const QString &cls, const QString &file, const QString &address);

    QToolBar *ToolBar1 = nullptr;
    QToolButton *btnProcess = nullptr;
    QToolButton *btnEmailSelectedAsOne = nullptr;
    QToolButton *btnViewFolders = nullptr;
    QToolButton *btnSelectPrinter = nullptr;
    QTableView *gridZuduver = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QWidget *Panel2 = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *btnPause = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Previewtheform = nullptr;
    QAction *Selectall1 = nullptr;
    QAction *Unselectall1 = nullptr;
    QAction *Erasethecurrentprintjob1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Attachmentfolder1 = nullptr;
    QAction *Savedreports1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setButtonsEnabled(bool on);
    void markAll(bool on);
    void previewRow(int row);
    void layoutColumns();
    void leaveMdiArea();

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    JobProcessor *m_processor = nullptr;
    RosterModel *m_model = nullptr;
    QLabel *m_panels[4] = {};
    std::unique_ptr<QPrinter> m_printer;
    bool m_fullDesktop = false;
    bool m_closedOnce = false;
    bool m_printerNameShown = false;
    bool m_paused = false;
    int m_pausedRecord = 0;
    int m_progress = 0;
};
