#pragma once

#include <quor/platform/smtpclient.h>

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

// The composer window "Send Email": the user checks and completes a prepared message and sends
// it over SMTP. An HTML body is shown as a page, from a temporary file deleted on closing.
class TfrmMailer final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMailer)
public:
    explicit TfrmMailer(QWidget *parent = nullptr);
    ~TfrmMailer() override;

    QLineEdit *edtFrom;
    QLineEdit *edtTo;
    QLineEdit *edtCC;
    QLineEdit *edtBC;
    QLineEdit *edtSubject;
    QPlainTextEdit *edtMessage;
    QTreeWidget *lvAttachments;
    QPushButton *btnBrowse;
    QPushButton *btnSend;
    QPushButton *btnCancel;
    QGroupBox *grpHTML;
    QTextBrowser *webHTMLText;
    QCheckBox *CheckBox1;

    // The message being composed; its attachments are what the list shows.
    net::MailMessage IdMessage;
    QString UserSubfolder;
    QString TempHtmlPath;
    bool Sent = false;
    // A send was tried and did not go out.
    bool SendFailed = false;
    // Picks an attachment; empty when the user cancels. A file dialog unless replaced.
    std::function<QString(QWidget *)> OpenDialog;

    // The folder of the temporary HTML file: "UsersPath" of QUOR/QUOR_EXTENSIONS.INI (relative
    // to the current folder) + the user subfolder; the system's temporary folder when that
    // names none.
    QString UsersFolder() const;

    void RefreshAttachments();
    void FormShow();
    void FormClose();
    void btnSendClick();
    void btnBrowseClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool m_closed = false;
};
