#pragma once

#include <quor/zuduver/intake/templateupdate.h>

#include <QDialog>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableWidget;
class QTabWidget;
class QToolBar;
class QToolButton;
class TConfSettings;
class TDatafiles;
class TfrmDwnSettings;
class TfrmSMTPauthentication;

namespace net {
class FtpClient;
class MailLogin;
} // namespace net

// The configuration window: it edits the settings object the program block has loaded, tests the
// mail servers, the terminal's FTP server and Outlook, and updates the templates and the help file
// from the vendor's download site. It is created hidden at startup and lives for the run; closing
// it only hides it. Edits are kept in the settings object for the run when the window closes;
// "&OK - Save all settings" also writes them to the INI file.
class TConfForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TConfForm)
public:
    enum class UpdateKind { Help, Forms };

    explicit TConfForm(TConfSettings &settings, QWidget *parent = nullptr);
    ~TConfForm() override;

    TConfSettings &settings() const { return m_settings; }

    // The SMTP authentication dialog ("Advanced settings") and the download settings window
    // ("Settings") of the run. Without them the window makes its own.
    void setCompanions(TfrmSMTPauthentication *authentication, TfrmDwnSettings *downloads);
    TfrmSMTPauthentication &authenticationWindow();
    TfrmDwnSettings &downloadSettingsWindow();
    // The database whose catalogue a forms update writes; without one, fetched templates are
    // marked as failed.
    void setDatabase(TDatafiles *dm) { m_dm = dm; }
    // Switches the main window's tray icon on or off.
    std::function<void(bool)> setTray;
    // Whether the main window is shown (the wallpaper choice applies only then).
    bool fullDesktop = false;

    // The settings into the controls, and back.
    void loadControls();
    void storeControls();

    // Handlers.
    void BitBtn1Click(); // "&OK - Save all settings"
    void BitBtn2Click(); // "Settings": the download settings window
    void BitBtn3Click(); // "Advanced settings": the SMTP authentication dialog
    void BitBtn6Click(); // "Test settings": the mail test
    void BitBtn7Click(); // "MS Outlook test"
    void dontwannasendmailsClick();
    void AllwaysUseOurMailDispatcherClick();
    void Button1Click(); // the font dialog
    void btnHostDirectoryClick(); // the terminal FTP test
    void SpeedButton2Click(); // opens the direct server folder
    void CheckBox1Click();
    void wallsChange();
    void ToolButton2Click(); // "Update help system"
    void btnUploadClick(); // "Update forms"

    void UpdateFromHTTP(UpdateKind kind);
    void UpdateFromFTP(UpdateKind kind);
    // Reads the descriptor at DescriptorPath into `templates`, showing the parse errors.
    void loadListtemplates();
    void StatusLine(const QString &text);
    // The item index of "Update via": 0 HTTP, 1 FTP, -1 none.
    int updateViaIndex() const;
    void setUpdateViaIndex(int index);

    QString DescriptorPath;
    QList<TtemplateForm> templates;

    // The network clients of the window: template and help updates, the terminal FTP test, the
    // mail test.
    net::FtpClient &UpdateNowFTP() { return *m_updateNowFtp; }
    net::FtpClient &LocalFTP() { return *m_localFtp; }
    net::MailLogin &POP3() { return *m_pop3; }
    net::MailLogin &SMTP() { return *m_smtp; }

    QTabWidget *PageControl1;
    // General
    QCheckBox *preview;
    QCheckBox *eraseXML;
    QCheckBox *EraseReports;
    QCheckBox *CheckBox1;
    QComboBox *walls;
    QListWidget *FileListBox1;
    // Email settings
    QCheckBox *dontwannasendmails;
    QCheckBox *AllwaysUseOurMailDispatcher;
    QLineEdit *Iemailusername;
    QLineEdit *Iemailaddress;
    QLineEdit *Iemailincoming;
    QLineEdit *Iemailoutgoing;
    QComboBox *smtpsecurity;
    QLineEdit *Iemailloguser;
    QLineEdit *Iemaillogpass;
    QPushButton *BitBtn3;
    QPushButton *BitBtn6;
    QPlainTextEdit *log;
    QPushButton *BitBtn7;
    // Update Quor Zuduver Client from Internet
    QCheckBox *ifupdate;
    QLabel *Label15;
    QGroupBox *UpdateVia;
    QPushButton *BitBtn2;
    QTableWidget *StringGrid1;
    QToolBar *ToolBar1;
    QToolButton *ToolButton2;
    QToolButton *btnUpload;
    QProgressBar *bar;
    QStatusBar *StatusBar1;
    // Test Bar Code font instalation
    QPushButton *Button1;
    QLabel *Label19;
    QLabel *barcodeFontState;
    // PDF exporter settings
    QCheckBox *Compressed;
    QCheckBox *Enhanced;
    QCheckBox *FontsInside;
    // Transferences between your terminal and PC
    QLabel *Label21;
    QLineEdit *localFtp_host;
    QLineEdit *localFtp_user;
    QLineEdit *localFtp_pass;
    QCheckBox *localFtp_passive;
    QLineEdit *localFtp_remotedir;
    QToolButton *btnHostDirectory;
    QLineEdit *TarmelServerPath;
    QToolButton *SpeedButton2;
    // bottom panel
    QPushButton *BitBtn1;

protected:
    // The settings as the window opens: closing it without "&OK - Save all settings" puts them
    // back, so edits that were not saved are dropped, from the run and from the next opening.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildGeneralPage();
    void buildEmailPage();
    void buildUpdatePage();
    void buildFontPage();
    void buildPdfPage();
    void buildTransfersPage();
    void FormClose();
    void setCell(int row, int column, const QString &text);
    QString cell(int row, int column) const;
    void resetGrid(int rows, const QStringList &headers);
    bool openCatalogue(QString *error);

    TConfSettings &m_settings;
    TDatafiles *m_dm = nullptr;
    TfrmSMTPauthentication *m_authentication = nullptr;
    TfrmDwnSettings *m_downloads = nullptr;
    std::unique_ptr<TfrmSMTPauthentication> m_ownAuthentication;
    std::unique_ptr<TfrmDwnSettings> m_ownDownloads;
    QButtonGroup *m_updateVia = nullptr;
    std::unique_ptr<net::FtpClient> m_updateNowFtp;
    std::unique_ptr<net::FtpClient> m_localFtp;
    std::unique_ptr<net::MailLogin> m_pop3;
    std::unique_ptr<net::MailLogin> m_smtp;
    std::unique_ptr<TConfSettings> m_openedWith;
    bool m_savedOnClose = false;
};
