#pragma once

#include <quor/editor/editorfiles.h>

#include <QDialog>
#include <QStringList>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace net {
class FtpClient;
}

// The editor's window. The host leaves "quoreditor.txt" in the file folder: its first two lines
// are the headings, the rest is the text to edit. The edited lines go to "body.txt" in the same
// folder and, in FTP mode, to the host's FTP server when the window closes. "editorrunning.txt"
// marks the file folder while the window is shown.
class TfrmQuorEditor final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmQuorEditor)

public:
    // Reads the folders and the FTP settings of a program installed in `programFolder`.
    explicit TfrmQuorEditor(const QString &programFolder, QWidget *parent = nullptr);
    ~TfrmQuorEditor() override;

    // True when one of the command line arguments is exactly "/ftp".
    static bool hasFtpSwitch(const QStringList &arguments);
    void setFtpMode(bool on) { m_ftpMode = on; }
    bool ftpMode() const { return m_ftpMode; }
    // Each of the two pauses after the upload and after the remote clean-up, 3000 ms by default.
    void setSessionWait(int milliseconds) { m_sessionWait = milliseconds; }

    const editor::Folders &folders() const { return m_folders; }
    const editor::FtpSettings &ftpSettings() const { return m_ftpSettings; }

    // Connects to the FTP server and sends "body.txt" back; true when the exchange was carried
    // out. Any failure shows "FTP Error at Up/Download/ChangeDir/DoCommand" and asks the program
    // to end.
    bool ConnectSession();

    // The lines of "quoreditor.txt" as loaded.
    QStringList txt;

Q_SIGNALS:
    // An FTP failure asks the program to end.
    void terminateRequested();

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void BitBtn1Click();
    void BitBtn2Click();
    bool saveBody();
    QStringList editedLines() const;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *texto = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QStatusBar *sstatus = nullptr;

    std::unique_ptr<net::FtpClient> m_ftp;
    editor::Folders m_folders;
    editor::FtpSettings m_ftpSettings;
    editor::Encoding m_encoding = editor::Encoding::Utf8;
    bool m_ftpMode = false;
    int m_sessionWait = 3000;
    bool m_shown = false;
    bool m_closing = false;
    bool m_closed = false;
};
