#pragma once

#include <QDialog>

#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TConfSettings;

namespace net {
class FtpClient;
}

// The download settings window: where templates and help come from, over FTP (host, log-in and
// the two remote folders) or HTTP (the server path). Only the group of the route chosen in the
// configuration window ("Update via") is enabled. It edits the settings object; closing it keeps
// the values for the run, and the configuration window's save writes them. It lives for the run.
class TfrmDwnSettings final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmDwnSettings)
public:
    explicit TfrmDwnSettings(TConfSettings &settings, QWidget *parent = nullptr);
    ~TfrmDwnSettings() override;

    // The FTP test: connects and logs in with the window's values; an error is shown.
    void SpeedButton1Click();
    // The HTTP test: reads the site's list of templates ("templates.xml" below the server path),
    // as the forms update does first, and says whether that worked or why not.
    void SpeedButton2Click();
    // What the last HTTP test said.
    QString httpTestResult() const { return m_httpResult; }
    // The window's FTP client; its connection stays open until the next test.
    net::FtpClient &ftpClient() { return *m_ftp; }

    QGroupBox *FtpGroup;
    QLineEdit *ftpserver;
    QLineEdit *ftpuser;
    QLineEdit *ftppass;
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QToolButton *SpeedButton1;
    QGroupBox *HttpGroup;
    QLineEdit *httpServerPath;
    QToolButton *SpeedButton2;
    QPushButton *BitBtn1;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormShow();
    void storeControls();

    TConfSettings &m_settings;
    std::unique_ptr<net::FtpClient> m_ftp;
    QString m_httpResult;
};
