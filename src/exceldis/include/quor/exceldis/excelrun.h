#pragma once

#include <quor/exceldis/startup.h>
#include <quor/exceldis/status.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class Workbook;

// One run of the dispatcher over a descriptor: the workbook, the processing with its status
// window and tray icon, saving and showing the result. It needs no main window, so a hidden run
// shows nothing but what it must: the status window (unless speedup is on), the tray icon while
// it works and the messages of what went wrong.
class ExcelRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExcelRun)
public:
    // Takes the debug and speedup switches of the settings.
    explicit ExcelRun(const exceldis::Settings &settings, QObject *parent = nullptr);
    ~ExcelRun() override;

    // The whole hidden run over a local descriptor: processed, saved and shown, or "Unable to open
    // file" when it does not exist.
    void processFile(const QString &path);

    // Prepares an empty one-sheet workbook.
    void InstanceExcel();
    // Fills the workbook from the descriptor path; true when the workbook is to be shown.
    bool ProcessDescriptorAndFillDaTa();
    // Saves the workbook and opens it with the desktop's spreadsheet program.
    void OpenExcel();
    // Reports a processing error; the part of the workbook written so far is saved and shown.
    void InfErrorClose(const QString &message);
    void StopsQuorExcelClick();
    void releaseExcel();

    QString descriptorPath() const { return m_descriptorPath; }
    void setDescriptorPath(const QString &path) { m_descriptorPath = path; }
    // Where the last workbook was saved (empty when none was).
    QString workbookPath() const { return m_workbookPath; }
    bool excelConnected() const { return m_excelConnected; }
    // Set once the program is ending: a run that has not started does nothing.
    void setTerminating() { m_terminating = true; }
    bool terminating() const { return m_terminating; }
    bool trayActive() const { return m_trayActive; }
    bool debug() const { return m_debug; }
    bool speedup() const { return m_speedup; }
    // The status window while a run shows it.
    TForm2 *statusWindow() const { return m_status; }

    QSystemTrayIcon *status_tray;
    QMenu *PopupMenu1;
    QAction *StopsQuorExcel;

Q_SIGNALS:
    // The number of descriptor lines processed so far, while a run goes on.
    void linesProcessed(qint64 lines);
    // A step of the run, for the main window's console when it is shown.
    void consoleText(const QString &text);

private:
    void setTrayActive(bool on);
    bool saveWorkbook();

    friend class StatusHooks;

    std::unique_ptr<Workbook> m_book;
    std::unique_ptr<QMenu> m_menu;
    QPointer<TForm2> m_status;
    QTimer *m_trayAnimation;
    QStringList m_skippedMacros;
    QString m_descriptorPath;
    QString m_workbookPath;
    bool m_debug = false;
    bool m_speedup = false;
    bool m_stopRequest = false;
    bool m_excelConnected = false;
    bool m_terminating = false;
    bool m_trayActive = false;
    int m_trayFrame = 0;
};
