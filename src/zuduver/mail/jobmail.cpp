/*
 * Routes job documents, batches, roster rows and the support bundle to the desktop mail program or
 * to the program's own windows, and turns each route's result into a MailOutcome. Every public
 * command except MailRosterFiles first honours dontwannasendmails. Unless
 * AllwaysUseOurMailDispatcher is set, each one tries the desktop program first. A CannotStart from
 * that program falls through to the mail form or composer. A Failed hand-off is final and is not
 * retried in the program's own window.
 */
#include <quor/zuduver/mail/jobmail.h>

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/mail/MailUnit.h>
#include <quor/zuduver/mail/MailerCode.h>
#include <quor/zuduver/mail/mailform.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <optional>

#include <quor_config.h>

using namespace Qt::StringLiterals;

namespace {

// Mail form with From := the configured address and one row per file.
MailOutcome openMailForm(const TConfSettings &conf, TfrmEmailStatus &status, const QStringList &files,
    const QString &to = {}, const QString &subject = {}, const QString &body = {})
{
    TfrmMailForm form(conf, status);
    form.mfrom->setText(conf.Iemailaddress);
    if (!to.isEmpty())
        form.mto->setText(to);
    if (!subject.isEmpty())
        form.msubject->setText(subject);
    if (!body.isEmpty())
        form.mbody->setPlainText(body);
    for (const QString &file : files)
        form.addAttachment(file);
    // Without a person the form is never shown, which counts as Failed rather than Cancelled.
    if (!ShowMailFormModal(form))
        return MailOutcome::Failed;
    if (form.sent())
        return MailOutcome::Sent;
    // Shown but not sent: a failed last try gives Failed; otherwise the user closed the form.
    return form.sendFailed() ? MailOutcome::Failed : MailOutcome::Cancelled;
}

// The desktop mail program's compose window; empty when it cannot be started, so the caller
// opens its own mail form. A program that was found but refused the item reports it here.
std::optional<MailOutcome> openOutlook(const TOutlookItem &item)
{
    const mailclient::Result result = OpenOutlookMail(item);
    // CannotStart becomes nullopt so callers fall back. The error dialog appears only for a
    // program that was found and then failed.
    if (result.status == mailclient::Status::CannotStart)
        return std::nullopt;
    if (result.status == mailclient::Status::Failed) {
        ui::errorDialog(result.error);
        return MailOutcome::Failed;
    }
    return MailOutcome::HandedOver;
}

// The composer window, or the desktop mail program when the settings allow it and it can take
// the message; the composer also when it cannot.
MailOutcome composeRosterMail(const TConfSettings &conf, const net::MailMessage &message)
{
    tMailer mailer;
    // SendViaMapi sets HandOff. CannotStart lets the composer take over, while Failed ends here
    // without opening it.
    if (!conf.AllwaysUseOurMailDispatcher) {
        if (mailer.SendViaMapi(message))
            return MailOutcome::HandedOver;
        if (mailer.HandOff == mailclient::Status::Failed)
            return MailOutcome::Failed;
    }
    if (mailer.ShowMailer(message))
        return MailOutcome::Sent;
    // ShowMailer returns false both with no person there (Shown false) and after a failed send;
    // either gives Failed. Only a shown, unsent and unfailed composer counts as Cancelled.
    if (!mailer.Shown || mailer.Failed)
        return MailOutcome::Failed;
    return MailOutcome::Cancelled;
}

bool writeList(const QString &path, const QStringList &lines)
{
    // The parent folder is made first. QSaveFile replaces the target only on a successful commit,
    // so a failed write leaves any earlier list in place.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString &line : lines)
        file.write(line.toLocal8Bit() + '\n');
    return file.commit();
}

} // namespace

bool ShowMailFormModal(TfrmMailForm &form)
{
    if (!ui::interactive()) {
        ui::note(u"quordesktop: the mail form waits for a person; it is not opened without one"_s);
        return false;
    }
    form.exec();
    return true;
}

QString SupportAddress()
{
    return QStringLiteral(QUOR_SUPPORT_EMAIL);
}

MailOutcome MailJob(const TConfSettings &conf, TfrmEmailStatus &status, const RenderForMail &renderForMail,
    const QString &to, const QString &subject)
{
    if (conf.dontwannasendmails)
        return MailOutcome::NotMailed;
    // Rendering comes only after the switch-off check, so disabled mailing does no rendering work.
    const QString path = renderForMail();
    // A document that could not be produced is not mailed; the renderer has said why.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return MailOutcome::NotMailed;
    if (!conf.AllwaysUseOurMailDispatcher) {
        // The braces follow TOutlookItem's field order: attachments, To, Subject, Body.
        if (const std::optional<MailOutcome> handed = openOutlook({{path}, to, subject, {}}))
            return *handed;
    }
    return openMailForm(conf, status, {path}, to, subject);
}

MailOutcome MailBatchAsOne(const TConfSettings &conf, TfrmEmailStatus &status, const QStringList &BatchFileList,
    const QString &batchEmail, const QString &subject)
{
    if (conf.dontwannasendmails)
        return MailOutcome::NotMailed;
    if (!conf.AllwaysUseOurMailDispatcher) {
        // No rendering and no existence check here: the batch files are passed on as given.
        if (const std::optional<MailOutcome> handed = openOutlook({BatchFileList, batchEmail, subject, {}}))
            return *handed;
    }
    return openMailForm(conf, status, BatchFileList, batchEmail, subject);
}

MailOutcome MailRosterJob(
    const TConfSettings &conf, const RenderForMail &renderForMail, const QString &address, const QString &subject)
{
    if (conf.dontwannasendmails)
        return MailOutcome::NotMailed;
    const QString path = renderForMail();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return MailOutcome::NotMailed;
    net::MailMessage message;
    message.attachments = {path};
    if (!address.isEmpty())
        message.to = {address};
    message.subject = subject;
    return composeRosterMail(conf, message);
}

MailOutcome MailRosterFiles(const TConfSettings &conf, const QStringList &paths, const QString &subject)
{
    if (paths.isEmpty())
        return MailOutcome::NotMailed;
    net::MailMessage message;
    message.attachments = paths;
    message.subject = subject;
    return composeRosterMail(conf, message);
}

void SavethisreportandsendittoQuorbymail(const TConfSettings &conf, TfrmEmailStatus &status,
    const SavePrepared &savePrepared, const QString &preparedCopyPath, const QString &templateCopyPath,
    const QString &supportAddress)
{
    if (conf.dontwannasendmails)
        return;
    // Whether the prepared copy is bundled depends on the existence test below, not on the save's
    // return value.
    if (savePrepared)
        savePrepared(preparedCopyPath);
    QStringList bundle;
    if (QFileInfo::exists(preparedCopyPath))
        bundle.append(preparedCopyPath);
    if (QFileInfo::exists(templateCopyPath))
        bundle.append(templateCopyPath);
    // "debug/" is appended to DependenciesFolder directly, with no separator added between them.
    const QString debugFolder = conf.DependenciesFolder + u"debug/"_s;
    writeList(debugFolder + u"files.dir"_s, bundle);
    QStringList jobDocuments;
    // jobDocuments holds bare names, joined with XmlFolder below to make paths. The mail-form
    // route gets only the bundle, not these documents.
    Useful::ListFiles(conf.XmlFolder + u"/*.xml"_s, jobDocuments);
    writeList(debugFolder + u"xml.dir"_s, jobDocuments);

    const QString subject = u"For the Quor Zuduver Client User Support"_s;
    const QString body = u"Dear User: Describe your problem here"_s;
    if (!conf.AllwaysUseOurMailDispatcher) {
        TOutlookItem item {bundle, supportAddress, subject, body};
        for (const QString &name : std::as_const(jobDocuments))
            item.Attachments.append(conf.XmlFolder + u"/"_s + name);
        // Any outcome other than CannotStart ends the command, a failed hand-off included. Only
        // CannotStart opens the mail form with the smaller bundle.
        if (openOutlook(item))
            return;
    }
    openMailForm(conf, status, bundle, supportAddress, subject, body);
}
