#pragma once

#include <quor/exceldis/startup.h>
#include <quor/exceldis/status.h>

#include <quor/platform/ftpclient.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QAction;
class Workbook;

// The dispatcher's main window: the FTP settings and the download command, shown only in the
// interactive mode. It also drives a run: the workbook, the processing of the descriptor with
// its status window and tray icon, and showing the result.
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

    // Prepares an empty one-sheet workbook.
    void InstanceExcel();
    // Fills the workbook from the descriptor path; true when the workbook is to be shown.
    bool ProcessDescriptorAndFillDaTa();
    // Saves the workbook and opens it with the desktop's spreadsheet program.
    void OpenExcel();
    // Reports a processing error; the part of the workbook written so far is saved and shown.
    void InfErrorClose(const QString &message);
    void BitBtn1Click();
    void StartDownloadingEvent();
    void StopsQuorExcelClick();

    QString workingFolder() const { return m_workingFolder; }
    QString descriptorPath() const { return m_descriptorPath; }
    void setDescriptorPath(const QString &path) { m_descriptorPath = path; }
    // Where the last workbook was saved (empty when none was).
    QString workbookPath() const { return m_workbookPath; }
    bool excelConnected() const { return m_excelConnected; }
    bool terminating() const { return m_terminating; }
    bool trayActive() const { return m_trayActive; }
    bool debug() const { return m_debug; }
    bool speedup() const { return m_speedup; }
    // The status window while a run shows it.
    TForm2 *statusWindow() const { return m_status; }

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
    void FormShow();
    void addToConsole(const QString &text);
    void setTrayActive(bool on);
    void releaseExcel();
    void terminate();
    bool saveWorkbook();

    friend class StatusHooks;

    net::FtpClient m_ftp;
    std::unique_ptr<Workbook> m_book;
    QPointer<TForm2> m_status;
    QTimer *m_trayAnimation;
    QStringList m_skippedMacros;
    QString m_workingFolder;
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
