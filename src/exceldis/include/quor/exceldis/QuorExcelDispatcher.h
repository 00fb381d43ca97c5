#pragma once

#include <quor/exceldis/excelrun.h>
#include <quor/exceldis/startup.h>
#include <quor/exceldis/status.h>

#include <quor/platform/ftpclient.h>

#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QAction;

// The dispatcher's main window: the FTP settings and the download command, shown only in the
// interactive mode. Its runs (the workbook, the processing of the descriptor with its status
// window and tray icon, and showing the result) go through an ExcelRun.
class TForm1 final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)
public:
    // Reads quorexceldis.ini from the working folder that `programFolder` (ending with a
    // separator) leads to.
    explicit TForm1(const QString &programFolder, QWidget *parent = nullptr);
    ~TForm1() override;

    enum class Mode { Hidden, Interactive };
    // Runs the mode the command line text asks for. Hidden modes have done their work when this
    // returns; for Interactive the caller shows the window.
    Mode runCommandLine(const QString &commandLineText);
    // The local descriptor a command line text asks to process with no window ("-p" and a file
    // name), or an empty string.
    static QString hiddenDescriptor(const QString &commandLineText);
    // Processes that descriptor as runCommandLine() does, without building the main window,
    // which a hidden run never shows.
    // True when the run saved a workbook.
    static bool runHidden(const QString &programFolder, const QString &descriptorPath);

    // Prepares an empty one-sheet workbook.
    void InstanceExcel() { m_run.InstanceExcel(); }
    // Fills the workbook from the descriptor path; true when the workbook is to be shown.
    bool ProcessDescriptorAndFillDaTa() { return m_run.ProcessDescriptorAndFillDaTa(); }
    // Saves the workbook and opens it with the desktop's spreadsheet program.
    void OpenExcel() { m_run.OpenExcel(); }
    // Reports a processing error; the part of the workbook written so far is saved and shown.
    void InfErrorClose(const QString &message) { m_run.InfErrorClose(message); }
    void BitBtn1Click();
    void StartDownloadingEvent();
    void StopsQuorExcelClick() { m_run.StopsQuorExcelClick(); }

    QString workingFolder() const { return m_workingFolder; }
    QString descriptorPath() const { return m_run.descriptorPath(); }
    void setDescriptorPath(const QString &path) { m_run.setDescriptorPath(path); }
    // Where the last workbook was saved (empty when none was).
    QString workbookPath() const { return m_run.workbookPath(); }
    bool excelConnected() const { return m_run.excelConnected(); }
    bool terminating() const { return m_run.terminating(); }
    bool trayActive() const { return m_run.trayActive(); }
    bool debug() const { return m_run.debug(); }
    bool speedup() const { return m_run.speedup(); }
    // The status window while a run shows it.
    TForm2 *statusWindow() const { return m_run.statusWindow(); }

    QLabel *Image1;
    QLineEdit *ftpip;
    QLineEdit *ftpuser;
    QLineEdit *ftppass;
    QLineEdit *ftpremotedir;
    QLineEdit *ftpremotefilename;
    QPlainTextEdit *console;
    QPushButton *BitBtn1;
    QSystemTrayIcon *status_tray;
    QMenu *PopupMenu1;
    QAction *StopsQuorExcel;

Q_SIGNALS:
    // The number of descriptor lines processed so far, while a run goes on.
    void linesProcessed(qint64 lines);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TForm1(const QString &workingFolder, const exceldis::Settings &settings, QWidget *parent);
    void FormShow();
    void addToConsole(const QString &text);
    void terminate();

    net::FtpClient m_ftp;
    QString m_workingFolder;
    ExcelRun m_run;
};
