#pragma once

#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class QTreeWidget;
class TConfSettings;
class TfrmEmailStatus;

// The program's own mail form, "Quor Zuduver Client mail interface": sender, recipient, copy,
// subject, body and attachment rows the user can edit. Its send command checks the configured
// mail settings, shows the "email status" window it was given beside the form and sends the
// message through the configured outgoing server, logging each step and moving the window's
// progress bar. While a message goes out the send commands are disabled and the form cannot be
// closed; once it is sent the window shows so for a moment before the form closes.
class TfrmMailForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMailForm)
public:
    TfrmMailForm(const TConfSettings &settings, TfrmEmailStatus &status, QWidget *parent = nullptr);
    ~TfrmMailForm() override;

    QLineEdit *mfrom;
    QLineEdit *mto;
    QLineEdit *mcc;
    QLineEdit *msubject;
    QToolButton *SpeedButton1;
    QPlainTextEdit *mbody;
    QTreeWidget *ListView1;
    QSplitter *RxSplitter1;
    QMenu *PopupMenu1;
    QAction *Deattachfile1;
    QAction *Attachanotherfile1;
    // Picks a file to attach; empty when the user cancels. A file dialog titled "Attach another
    // file" unless replaced.
    std::function<QString(QWidget *)> OpenDialog;

    // Adds an attachment row for `path`: the path as caption, detail "Attachment".
    void addAttachment(const QString &path);
    // The files of the attachment rows, in order.
    QStringList attachments() const;

    // Appends a line to the status window's log once a send has shown it.
    void status(const QString &text);
    void LaunchSMTP();
    void SMTPError(const QString &message, int number);

    // How long the confirmation of a sent message stays before the form closes, in milliseconds;
    // closing the status window ends it sooner. Only when a person is there.
    int SuccessPauseMs = 2500;

    void SpeedButton1Click();
    void Sendtheemail1Click() { SpeedButton1Click(); }
    void Deattachfile1Click();
    void Attachanotherfile1Click();
    void ListView1DblClick();
    // True when the form may close: the user confirmed dropping the mail.
    bool FormCloseQuery();

    // Whether the message went out, and whether the last try to send it failed.
    bool sent() const { return m_sent; }
    bool sendFailed() const { return m_failed; }

protected:
    void done(int result) override;

private:
    void setSending(bool sending);

    const TConfSettings &m_settings;
    TfrmEmailStatus &m_status;
    // The status window is written to only by this form's sends, not before.
    bool m_statusShown = false;
    bool m_sent = false;
    bool m_failed = false;
    bool m_sending = false;
    QAction *m_sendAction = nullptr;
};
