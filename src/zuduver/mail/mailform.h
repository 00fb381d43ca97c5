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
// mail settings, opens the "email status" window and sends the message through the configured
// outgoing server, logging each step there.
class TfrmMailForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMailForm)
public:
    explicit TfrmMailForm(const TConfSettings &settings, QWidget *parent = nullptr);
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

    // Appends a line to the status window's log.
    void status(const QString &text);
    void LaunchSMTP();
    void SMTPError(const QString &message, int number);
    // The status window this form logs to (created at the first send).
    TfrmEmailStatus *statusWindow() const { return m_status; }

    void SpeedButton1Click();
    void Sendtheemail1Click() { SpeedButton1Click(); }
    void Deattachfile1Click();
    void Attachanotherfile1Click();
    void ListView1DblClick();
    // True when the form may close: the user confirmed dropping the mail.
    bool FormCloseQuery();

protected:
    void done(int result) override;

private:
    const TConfSettings &m_settings;
    TfrmEmailStatus *m_status = nullptr;
    bool m_sent = false;
};
