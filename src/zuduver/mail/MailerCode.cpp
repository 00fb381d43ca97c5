/*
 * Loads the SMTP settings from QUOR_SMTP.INI, sends single messages over SMTP, and implements
 * tMailer's two routes for a prepared message: the modal composer window or the desktop mail
 * program. The settings path reads a pair of test folders kept in a function-local static, which
 * stay empty unless a test sets them. SendViaMapi writes an HTML body to a temporary file,
 * attaches it, waits for the mail program and then deletes the file, so the file does not outlive
 * the call.
 */
#include <quor/zuduver/mail/MailerCode.h>

#include <quor/platform/ini.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/shared/workingfolder.h>
#include <quor/zuduver/mail/mailclient.h>
#include <quor/zuduver/mail/mailer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

struct Folders
{
    QString programFiles;
    QString programFolder;
};

// A function-local static, so the override exists before first use and lasts for the run; an empty
// member means the real folder is used.
Folders &testFolders()
{
    static Folders folders;
    return folders;
}

} // namespace

void setSmtpSettingsFoldersForTesting(const QString &programFiles, const QString &programFolder)
{
    testFolders() = {programFiles, programFolder};
}

QString SmtpSettingsPath()
{
    // Example: with no override and no shared file, the result is the application's folder plus
    // "QUOR_SMTP.INI".
    const QString programFiles
        = testFolders().programFiles.isEmpty() ? Useful::ProgramFilesPath() : testFolders().programFiles;
    const QString shared = programFiles + u"/QuoriSMTP/QUOR_SMTP.INI"_s;
    if (QFileInfo::exists(shared))
        return shared;
    const QString programFolder
        = testFolders().programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : testFolders().programFolder;
    return Useful::withSeparator(programFolder) + u"QUOR_SMTP.INI"_s;
}

TSmtpSettings LoadSmtpSettings()
{
    TSmtpSettings settings;
    const IniFile ini(SmtpSettingsPath());
    const QString section = u"QUORSMTP"_s;
    settings.HOST = ini.readString(section, u"HOST"_s);
    settings.PORT = ini.readString(section, u"PORT"_s);
    settings.USER = ini.readString(section, u"USER"_s);
    settings.PASSWORD = ini.readString(section, u"PASSWORD"_s);
    settings.FROM = ini.readString(section, u"FROM"_s);
    settings.SCPATH = ini.readString(section, u"SCPATH"_s);
    settings.SECURITY = ini.readString(section, u"SECURITY"_s);
    return settings;
}

bool IsHtmlBody(const QString &body)
{
    return body.contains(u"<HTML>"_s) || body.contains(u"<html>"_s);
}

QString WriteTempHtml(const QString &folder, const QString &body, QString *error)
{
    QString path;
    // A taken name belongs to someone else's file, which the later clean-up would delete.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int number = int(QRandomGenerator::global()->bounded(10000));
        // PadL fills to four places: number 42 gives "temp0042.htm".
        path = folder + u"/temp"_s + Useful::PadL(QString::number(number), 4, u'0') + u".htm"_s;
        if (!QFileInfo::exists(path))
            break;
    }
    QFile file(path);
    // NewOnly also refuses a file created between the exists check and this open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(body.toUtf8()) < 0) {
        *error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return {};
    }
    return path;
}

bool SendSmtpMessage(const net::MailMessage &message, const net::SmtpServer &server, QString *errorText, int *errorCode)
{
    net::SmtpClient client(server);
    if (client.send(message))
        return true;
    // Either out-parameter may be null; only the ones given are filled.
    if (errorText)
        *errorText = client.errorString();
    if (errorCode)
        *errorCode = client.errorCode();
    return false;
}

bool SendSmtpMessage(const net::MailMessage &message, const TSmtpSettings &settings, QString *error)
{
    net::SmtpServer server;
    server.host = settings.HOST;
    // An empty or non-numeric port converts to 0.
    server.port = settings.PORT.trimmed().toInt();
    server.user = settings.USER;
    server.password = settings.PASSWORD;
    server.security = net::smtpSecurityFromText(settings.SECURITY);
    server.clearLoginSetting = u"SECURITY=none in QUOR_SMTP.INI"_s;
    return SendSmtpMessage(message, server, error);
}

bool tMailer::ShowMailer(const net::MailMessage &message)
{
    TfrmMailer mailer(Owner);
    mailer.edtFrom->setText(message.from);
    mailer.edtTo->setText(message.to.join(u", "_s));
    mailer.edtCC->setText(message.cc.join(u", "_s));
    mailer.edtBC->setText(message.bcc.join(u", "_s));
    mailer.edtSubject->setText(message.subject);
    mailer.edtMessage->setPlainText(message.body);
    mailer.IdMessage.attachments = message.attachments;
    mailer.UserSubfolder = UserSubfolder;
    mailer.RefreshAttachments();
    // Reset before the interactive check, so a caller reading Shown and Failed after a refused
    // call sees both as false.
    Shown = false;
    Failed = false;
    if (!ui::interactive()) {
        ui::note(u"quordesktop: the mail composer waits for a person; it is not opened without one"_s);
        return false;
    }
    Shown = true;
    mailer.exec();
    // Read after exec returns, while the composer object still exists on the stack.
    Failed = mailer.SendFailed;
    return mailer.Sent;
}

QString tMailer::TempHtmlFolder()
{
    return QDir::tempPath();
}

bool tMailer::SendViaMapi(net::MailMessage message)
{
    bool bodyAttached = false;
    // If the HTML file cannot be written, the body stays in the text and goes as it is.
    if (IsHtmlBody(message.body)) {
        QString error;
        TempHtmlPath = WriteTempHtml(TempHtmlFolder(), message.body, &error);
        if (!TempHtmlPath.isEmpty()) {
            message.attachments.append(TempHtmlPath);
            bodyAttached = true;
        }
    }
    mailclient::ComposeRequest request;
    request.subject = message.subject;
    // With the HTML attached, the text body is emptied, so the check below puts "See attached
    // file" in its place.
    request.body = bodyAttached ? QString() : message.body;
    request.to = message.to.join(u", "_s);
    request.attachments = message.attachments;
    if (!request.attachments.isEmpty() && request.body.isEmpty())
        request.body = u"See attached file"_s;
    // The mail program may read the files only when it takes the request: wait for it before
    // the HTML file goes.
    const mailclient::Result result = mailclient::compose(request, true);
    HandOff = result.status;
    if (!TempHtmlPath.isEmpty()) {
        QFile::remove(TempHtmlPath);
        TempHtmlPath.clear();
    }
    return result.ok();
}
