/*
 * A send-mail dialog with a read-only sender, To, CC, BC, subject, body and a list of attachments.
 * Each time it is shown, FormShow creates the users folder and fills an empty sender from the SMTP
 * settings. If the body is HTML, FormShow writes it to a temporary page and shows that page
 * instead of the editor. The send button validates the addresses, copies the fields into IdMessage
 * and sends them through SendSmtpMessage. It then reports the outcome in Sent or SendFailed,
 * empties the form and closes it. FormClose deletes the temporary page both when the dialog
 * finishes and when it is destroyed.
 */
#include <quor/zuduver/mail/mailer.h>

#include <quor/platform/ini.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/mail/MailerCode.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// quoted("To") gives Field "To", the start of each warning below.
QString quoted(const QString &field)
{
    return u"Field \""_s + field + u"\""_s;
}

void warn(const QString &text)
{
    ui::messageBox(text, u"Warning"_s, ui::MB_OK_WARNING);
}

} // namespace

TfrmMailer::TfrmMailer(QWidget *parent)
    : QDialog(parent)
    , edtFrom(new QLineEdit(this))
    , edtTo(new QLineEdit(this))
    , edtCC(new QLineEdit(this))
    , edtBC(new QLineEdit(this))
    , edtSubject(new QLineEdit(this))
    , edtMessage(new QPlainTextEdit(this))
    , lvAttachments(new QTreeWidget(this))
    , btnBrowse(new QPushButton(u"Browse"_s, this))
    , btnSend(new QPushButton(u"Send Message"_s, this))
    , btnCancel(new QPushButton(u"Cancel"_s, this))
    , grpHTML(new QGroupBox(this))
    , webHTMLText(new QTextBrowser(grpHTML))
    , CheckBox1(new QCheckBox(u"Confirm Receipt"_s, this))
{
    setObjectName(u"frmMailer"_s);
    setWindowTitle(u"Send Email"_s);
    resize(636, 518);
    edtFrom->setObjectName(u"edtFrom"_s);
    edtTo->setObjectName(u"edtTo"_s);
    edtCC->setObjectName(u"edtCC"_s);
    edtBC->setObjectName(u"edtBC"_s);
    edtSubject->setObjectName(u"edtSubject"_s);
    edtMessage->setObjectName(u"edtMessage"_s);
    lvAttachments->setObjectName(u"lvAttachments"_s);
    btnBrowse->setObjectName(u"btnBrowse"_s);
    btnSend->setObjectName(u"btnSend"_s);
    btnCancel->setObjectName(u"btnCancel"_s);
    grpHTML->setObjectName(u"grpHTML"_s);
    webHTMLText->setObjectName(u"webHTMLText"_s);
    CheckBox1->setObjectName(u"CheckBox1"_s);

    // The sender cannot be edited here; FormShow fills it from the SMTP settings when it is empty.
    edtFrom->setEnabled(false);
    edtFrom->setStyleSheet(u"background-color: #ffffe1;"_s);
    QFont courier(u"Courier New"_s);
    courier.setStyleHint(QFont::TypeWriter);
    edtMessage->setFont(courier);
    lvAttachments->setHeaderLabels({u"File Name"_s});
    lvAttachments->setRootIsDecorated(false);
    webHTMLText->setOpenLinks(false);
    CheckBox1->hide();

    auto *fields = new QGridLayout;
    const QList<std::pair<QString, QLineEdit *>> rows {
        {u"From:"_s, edtFrom}, {u"To:"_s, edtTo}, {u"CC:"_s, edtCC}, {u"BC:"_s, edtBC}, {u"Subject:"_s, edtSubject}};
    for (int i = 0; i < rows.size(); ++i) {
        fields->addWidget(new QLabel(rows[i].first, this), i, 0);
        fields->addWidget(rows[i].second, i, 1);
    }
    auto *htmlLayout = new QVBoxLayout(grpHTML);
    htmlLayout->addWidget(webHTMLText);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(u"Attachments"_s, this));
    buttons->addStretch();
    buttons->addWidget(btnBrowse);
    buttons->addWidget(CheckBox1);
    buttons->addWidget(btnSend);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(edtMessage, 3);
    layout->addWidget(grpHTML, 3);
    layout->addLayout(buttons);
    layout->addWidget(lvAttachments, 1);
    // Stays hidden until FormShow finds an HTML body and can render it.
    grpHTML->hide();

    // The default picker; OpenDialog may be replaced, and btnBrowseClick treats an empty function
    // as a cancelled pick.
    OpenDialog = [](QWidget *owner) { return QFileDialog::getOpenFileName(owner); };

    connect(btnSend, &QPushButton::clicked, this, &TfrmMailer::btnSendClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmMailer::btnBrowseClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMailer::btnCancelClick);
}

TfrmMailer::~TfrmMailer()
{
    // Removes the temporary page even when the dialog is destroyed without finishing through done.
    FormClose();
}

QString TfrmMailer::UsersFolder() const
{
    // The INI path is relative to the process's current directory.
    const IniFile extensions(QDir::current().filePath(u"QUOR/QUOR_EXTENSIONS.INI"_s));
    const QString usersPath = extensions.readString(u"UsersPath"_s, u"UsersPath"_s);
    // UserSubfolder is appended as is, with no separator added, to the configured path, or to the
    // temporary directory when that path is empty.
    if (Useful::Empty(usersPath))
        return QDir::tempPath() + UserSubfolder;
    return usersPath + UserSubfolder;
}

// Rebuilt from IdMessage.attachments each time: each row shows the file name, with the full path
// as its tooltip.
void TfrmMailer::RefreshAttachments()
{
    lvAttachments->clear();
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const QString &path : std::as_const(IdMessage.attachments)) {
        auto *item = new QTreeWidgetItem(lvAttachments, {QFileInfo(path).fileName()});
        item->setIcon(0, fileIcon);
        item->setToolTip(0, path);
    }
}

void TfrmMailer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs after the base show handling, so FormShow repeats each time the dialog is shown again.
    FormShow();
}

void TfrmMailer::FormShow()
{
    const QString folder = UsersFolder();
    QDir().mkpath(folder);
    grpHTML->hide();
    edtMessage->show();
    // A sender the caller set before showing is kept.
    if (Useful::Empty(edtFrom->text()))
        edtFrom->setText(LoadSmtpSettings().FROM);
    const QString body = edtMessage->toPlainText();
    if (IsHtmlBody(body)) {
        QString error;
        TempHtmlPath = WriteTempHtml(folder, body, &error);
        // When the page cannot be written, TempHtmlPath stays empty and the plain editor stays in
        // view.
        if (!TempHtmlPath.isEmpty()) {
            // The page shows what the recipient will see; the text stays the message's body.
            edtMessage->hide();
            grpHTML->show();
            webHTMLText->setSource(QUrl::fromLocalFile(TempHtmlPath));
        }
    }
    // Each showing starts with no send outcome.
    Sent = false;
    SendFailed = false;
}

void TfrmMailer::btnSendClick()
{
    const QString from = edtFrom->text();
    // Checks stop at the first bad field with a warning and leave the dialog open with everything
    // kept; CC and BC are optional, but when filled each is checked as one whole address.
    if (!Useful::IsValidEmail(from)) {
        warn(quoted(u"From"_s) + u": "_s + from
            + u" is not a valid e-mail address.\r\nPlease contact your system administrator."_s);
        return;
    }
    if (Useful::Empty(edtTo->text())) {
        warn(quoted(u"To"_s) + u" is required."_s);
        return;
    }
    if (!Useful::IsValidEmail(edtTo->text())) {
        warn(quoted(u"To"_s) + u": "_s + edtTo->text() + u" is not a valid e-mail address."_s);
        return;
    }
    if (!Useful::Empty(edtCC->text()) && !Useful::IsValidEmail(edtCC->text())) {
        warn(quoted(u"CC"_s) + u": "_s + edtCC->text() + u" is not a valid e-mail address."_s);
        return;
    }
    if (!Useful::Empty(edtBC->text()) && !Useful::IsValidEmail(edtBC->text())) {
        warn(quoted(u"BC"_s) + u": "_s + edtBC->text() + u" is not a valid e-mail address."_s);
        return;
    }

    // Read again at every send: the file may have changed while the window was open.
    const TSmtpSettings smtp = LoadSmtpSettings();
    IdMessage.from = from;
    IdMessage.to = QStringList {edtTo->text()};
    // An empty CC or BC gives an empty list, not a list holding one empty address.
    IdMessage.cc = Useful::Empty(edtCC->text()) ? QStringList() : QStringList {edtCC->text()};
    IdMessage.bcc = Useful::Empty(edtBC->text()) ? QStringList() : QStringList {edtBC->text()};
    IdMessage.subject = edtSubject->text();
    IdMessage.body = edtMessage->toPlainText();
    // The body is sent as written; only its content type follows IsHtmlBody.
    IdMessage.contentType = IsHtmlBody(IdMessage.body) ? u"text/html"_s : u"text/plain"_s;

    QString error;
    // The message goes out while window events run: it must not be sent twice.
    btnSend->setEnabled(false);
    const bool sent = SendSmtpMessage(IdMessage, smtp, &error);
    btnSend->setEnabled(true);
    if (sent) {
        ui::messageBox(u"Message has been Sent!"_s, u"Information"_s, ui::MB_OK_INFORMATION);
        Sent = true;
    } else {
        SendFailed = true;
        ui::messageBox(error, u"Warning"_s, ui::MB_OK_WARNING);
    }
    // Whatever the outcome, the form is emptied, attachments included, and closed, so a failed
    // message is not kept for another try; Sent and SendFailed tell the caller which way it went.
    edtFrom->clear();
    edtTo->clear();
    edtCC->clear();
    edtBC->clear();
    edtSubject->clear();
    IdMessage.attachments.clear();
    lvAttachments->clear();
    edtMessage->clear();
    close();
}

void TfrmMailer::btnBrowseClick()
{
    // A cancelled pick gives an empty path and adds nothing; the same file may be added twice.
    const QString path = OpenDialog ? OpenDialog(this) : QString();
    if (!path.isEmpty())
        IdMessage.attachments.append(path);
    RefreshAttachments();
}

void TfrmMailer::btnCancelClick()
{
    close();
}

void TfrmMailer::done(int result)
{
    // Finishing by accept or reject passes here, so the page is removed before the dialog ends.
    FormClose();
    QDialog::done(result);
}

void TfrmMailer::FormClose()
{
    // Clearing the path means a second call, from done and then the destructor, does nothing.
    if (!TempHtmlPath.isEmpty()) {
        QFile::remove(TempHtmlPath);
        TempHtmlPath.clear();
    }
}
