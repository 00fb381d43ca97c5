/*
 * A mail form that sends the message itself through the configured outgoing SMTP server and logs
 * the transfer in a status window passed in by the caller. Sending starts from the arrow button or
 * the body's context menu. SpeedButton1Click checks the settings, shows the status window beside
 * the form and builds the server and message from the settings and fields. It sends them through
 * net::SmtpClient, whose progress and step reports feed the status window's bar and log. A failed
 * send leaves the form open; a successful one may pause so the confirmation is seen, then accepts.
 * m_sending and m_sent steer done: nothing closes during a send, and closing before a send has
 * succeeded asks the user to confirm.
 */
#include <quor/zuduver/mail/mailform.h>

#include <quor/platform/desktopservices.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/mail/MailerCode.h>
#include <quor/zuduver/mail/logmail.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// settings and status are kept as references, so both must outlive the form. The flags leave only
// a title, the system menu and a close button on the frame.
TfrmMailForm::TfrmMailForm(const TConfSettings &settings, TfrmEmailStatus &status, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , mfrom(new QLineEdit(this))
    , mto(new QLineEdit(this))
    , mcc(new QLineEdit(this))
    , msubject(new QLineEdit(this))
    , SpeedButton1(new QToolButton(this))
    , mbody(new QPlainTextEdit)
    , ListView1(new QTreeWidget)
    , RxSplitter1(new QSplitter(Qt::Horizontal, this))
    , PopupMenu1(new QMenu(this))
    , m_settings(settings)
    , m_status(status)
{
    setObjectName(u"frmMailForm"_s);
    setWindowTitle(u"Quor Zuduver Client mail interface"_s);
    resize(630, 451);
    QFont courier(u"Courier New"_s);
    courier.setStyleHint(QFont::TypeWriter);
    // The & in each caption together with setBuddy makes Alt plus that letter focus the field, for
    // example Alt+T for the To line.
    const QList<std::pair<QString, QLineEdit *>> rows {
        {u"&FROM:"_s, mfrom}, {u"&TO:"_s, mto}, {u"&CC:"_s, mcc}, {u"&Subject:"_s, msubject}};
    auto *fields = new QGridLayout;
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = new QLabel(rows[i].first, this);
        label->setBuddy(rows[i].second);
        rows[i].second->setFont(courier);
        fields->addWidget(label, i, 0);
        fields->addWidget(rows[i].second, i, 1);
    }
    mfrom->setObjectName(u"mfrom"_s);
    mto->setObjectName(u"mto"_s);
    mcc->setObjectName(u"mcc"_s);
    msubject->setObjectName(u"msubject"_s);
    SpeedButton1->setObjectName(u"SpeedButton1"_s);
    SpeedButton1->setToolTip(u"Send mail"_s);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    fields->addWidget(SpeedButton1, 0, 2, Qt::AlignTop | Qt::AlignRight);

    mbody->setObjectName(u"mbody"_s);
    mbody->setFont(courier);
    mbody->setToolTip(u"<Right click> for send this mail"_s);
    mbody->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With ActionsContextMenu a right click on the body offers only the send action, not the usual
    // edit menu.
    mbody->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_sendAction = new QAction(u"Send the e-mail"_s, mbody);
    mbody->addAction(m_sendAction);

    ListView1->setObjectName(u"ListView1"_s);
    ListView1->setHeaderLabels({u"Filename/Content type"_s});
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setToolTip(u"<Right click> for attachment options"_s);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    Deattachfile1 = PopupMenu1->addAction(u"De-attach file"_s);
    Deattachfile1->setObjectName(u"Deattachfile1"_s);
    Attachanotherfile1 = PopupMenu1->addAction(u"Attach another file"_s);
    Attachanotherfile1->setObjectName(u"Attachanotherfile1"_s);
    auto *group = new QGroupBox(u"Attachment(s)"_s);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(ListView1);
    group->setMinimumWidth(195);

    RxSplitter1->setObjectName(u"RxSplitter1"_s);
    RxSplitter1->addWidget(mbody);
    RxSplitter1->addWidget(group);
    RxSplitter1->setSizes({435, 195});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(RxSplitter1, 1);

    OpenDialog = [](QWidget *owner) {
        return QFileDialog::getOpenFileName(owner, u"Attach another file"_s, {}, u"All files (*.*);;Mail (*.eml)"_s);
    };

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmMailForm::SpeedButton1Click);
    connect(m_sendAction, &QAction::triggered, this, &TfrmMailForm::Sendtheemail1Click);
    connect(Deattachfile1, &QAction::triggered, this, &TfrmMailForm::Deattachfile1Click);
    connect(Attachanotherfile1, &QAction::triggered, this, &TfrmMailForm::Attachanotherfile1Click);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TfrmMailForm::ListView1DblClick);
    // The click point is in viewport coordinates, so it is mapped to the screen before the menu
    // pops up.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
}

TfrmMailForm::~TfrmMailForm() = default;

void TfrmMailForm::addAttachment(const QString &path)
{
    // The caption is the full path, and attachments() reads it back as the file to send.
    auto *item = new QTreeWidgetItem(ListView1, {path});
    item->setData(0, Qt::UserRole, u"Attachment"_s);
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
}

QStringList TfrmMailForm::attachments() const
{
    QStringList paths;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        paths.append(ListView1->topLevelItem(i)->text(0));
    return paths;
}

void TfrmMailForm::status(const QString &text)
{
    // Lines written before the first send attempt are dropped; from then on they go to the status
    // window, even after it is hidden.
    if (m_statusShown)
        m_status.log->appendPlainText(text);
}

void TfrmMailForm::LaunchSMTP()
{
    if (m_settings.enableAUTH)
        status(u"SMTP authentication..."_s);
}

void TfrmMailForm::SMTPError(const QString &message, int number)
{
    // The words say what failed; the transfer's number only helps whoever reads a report.
    status(u"The message was not sent (error %1):"_s.arg(number));
    // For example, SMTPError("timeout", 7) logs "The message was not sent (error 7):" and then an
    // indented "timeout".
    status(u"         "_s + message);
}

void TfrmMailForm::SpeedButton1Click()
{
    // Both the button and the body's menu action come here; a click while a send or its success
    // pause is running is ignored.
    if (m_sending)
        return;
    const TConfSettings &s = m_settings;
    // All six mail settings must be filled, or nothing is sent and no status window opens.
    if (Useful::Empty(s.Iemailincoming) || Useful::Empty(s.Iemailoutgoing) || Useful::Empty(s.Iemailloguser)
        || Useful::Empty(s.Iemaillogpass) || Useful::Empty(s.Iemailusername) || Useful::Empty(s.Iemailaddress)) {
        Useful::AttentionBox(u"You did not configurate this program to send mails. Missing e-mail parameters."_s);
        QApplication::restoreOverrideCursor();
        return;
    }
    if (Useful::Empty(mto->text())) {
        mto->setFocus();
        return;
    }
    m_statusShown = true;
    m_status.bar->setValue(0);
    m_status.showBeside(this);

    // The transmission: the configured outgoing server ("host[:port]") secured as the settings
    // say, with the login of the authentication dialog when it is on. The log never shows a
    // password.
    net::SmtpServer server;
    server.host = s.Iemailoutgoing.trimmed();
    server.security = net::smtpSecurityFromText(s.smtpsecurity);
    server.clearLoginSetting = u"smtpsecurity=none in [email] of quordesktop.ini"_s;
    if (s.enableAUTH) {
        server.user = s.au_user;
        server.password = s.au_pass;
    }
    net::MailMessage message;
    message.from = mfrom->text().trimmed();
    message.fromName = s.Iemailusername.trimmed();
    // The To and CC fields each give one address; an empty CC leaves the list empty.
    message.to = {mto->text().trimmed()};
    if (!Useful::Empty(mcc->text()))
        message.cc = {mcc->text().trimmed()};
    message.subject = msubject->text();
    message.body = mbody->toPlainText();
    message.contentType = IsHtmlBody(message.body) ? u"text/html"_s : u"text/plain"_s;
    message.attachments = attachments();

    net::SmtpClient client(server);
    client.onProgress = [this](int percent) { m_status.bar->setValue(percent); };
    client.onStep = [this](const QString &step) { status(step); };
    status(u"Sending the message to "_s + message.to.first() + u"..."_s);
    LaunchSMTP();
    // The sending state is set before the blocking send, so done refuses to close the form
    // meanwhile.
    setSending(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool sent = client.send(message);
    // The cursor is restored before any message box, so the warning does not appear under a wait
    // cursor.
    QApplication::restoreOverrideCursor();
    m_failed = !sent;
    // On failure the form stays open with all its fields and the send controls are enabled again,
    // so the user can correct and retry; the bar goes back to 0.
    if (!sent) {
        setSending(false);
        ui::messageBox(client.errorString(), u"Warning"_s, ui::MB_OK_WARNING);
        SMTPError(client.errorString(), client.errorCode());
        m_status.bar->setValue(0);
        return;
    }
    m_status.bar->setValue(100);
    status(u"Message sent."_s);
    // The person sees the confirmation before the form goes: for a moment, or until they close
    // the status window. Nobody waits for it in an unattended run.
    if (ui::interactive() && SuccessPauseMs > 0 && m_status.isVisible()) {
        // pause is the context of both connections, so they are dropped when it goes out of scope;
        // it ends at whichever comes first, the timer or the status window being closed.
        QEventLoop pause;
        QTimer::singleShot(SuccessPauseMs, &pause, &QEventLoop::quit);
        connect(&m_status, &QDialog::finished, &pause, &QEventLoop::quit);
        pause.exec();
    }
    // The confirmation has been seen: the log goes with the form.
    m_status.hide();
    // Order matters: done returns early while m_sending is set and asks for confirmation while
    // m_sent is false, so both are settled before accept.
    setSending(false);
    // The mail is gone: nothing is left to cancel.
    m_sent = true;
    accept();
}

void TfrmMailForm::setSending(bool sending)
{
    m_sending = sending;
    SpeedButton1->setEnabled(!sending);
    m_sendAction->setEnabled(!sending);
}

void TfrmMailForm::Deattachfile1Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    // The current row is removed only when it is also selected, so a row that merely has focus
    // stays.
    if (item && item->isSelected())
        delete item;
}

void TfrmMailForm::Attachanotherfile1Click()
{
    const QString path = OpenDialog ? OpenDialog(this) : QString();
    if (!path.isEmpty())
        addAttachment(path);
}

void TfrmMailForm::ListView1DblClick()
{
    if (QTreeWidgetItem *item = ListView1->currentItem())
        desktop::openFile(item->text(0));
}

bool TfrmMailForm::FormCloseQuery()
{
    // OK drops the mail; Cancel is the default button, so Enter keeps the form open.
    return Useful::MsgBox(u"Do you want to cancel this mail (attached files will remain in your disk)?"_s,
               u"Attention"_s, ui::MB_OKCANCEL_QUESTION_DEFCANCEL)
        == ui::IDOK;
}

void TfrmMailForm::done(int result)
{
    // A message on its way cannot be cancelled.
    if (m_sending)
        return;
    // After a successful send the form closes without asking.
    if (!m_sent && !FormCloseQuery())
        return;
    QDialog::done(result);
}
