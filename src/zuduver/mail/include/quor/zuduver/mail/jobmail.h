#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TConfSettings;
class TfrmEmailStatus;
class TfrmMailForm;

// The mail commands of job processing: one job's document, a batch's documents in one mail, a
// roster row's document, and the support bundle of the preview. Each takes the renderer or the
// produced files from its caller, so it runs without the report engine. Those that may open the
// program's mail form take the "email status" window that form logs its send to.

// What became of a mail: a job's status follows it, never what was merely attempted.
enum class MailOutcome {
    NotMailed, // nothing was attempted: mails are switched off or the document could not be made
    Sent, // the message went out over SMTP
    HandedOver, // the desktop mail program's compose window has it, for the user to send
    Cancelled, // the user closed the form or composer without sending
    Failed, // the message could not be sent or handed over
};

// Renders the job into the attachments folder and returns the file's path; empty when it failed
// (the renderer has then told the user why).
using RenderForMail = std::function<QString()>;
// Saves the prepared pages of the preview to the given path; false when they could not be saved.
using SavePrepared = std::function<bool(const QString &)>;

// The job's document in a mail: the desktop mail program's compose window, or the program's own
// mail form when `AllwaysUseOurMailDispatcher` is on or the mail program cannot be started. Both
// start with "To" `to` and the subject `subject` (either may be empty). Nothing, not even the
// rendering, when "Never send mails" is on.
MailOutcome MailJob(const TConfSettings &conf, TfrmEmailStatus &status, const RenderForMail &renderForMail,
    const QString &to = {}, const QString &subject = {});
// Every document of the batch in one mail, addressed in the mail form to `batchEmail`, titled
// `subject`.
MailOutcome MailBatchAsOne(const TConfSettings &conf, TfrmEmailStatus &status, const QStringList &BatchFileList,
    const QString &batchEmail, const QString &subject = {});
// A roster row's document, to `address` when there is one, titled `subject`: the composer window
// when `AllwaysUseOurMailDispatcher` is on or the desktop mail program cannot take it, else the
// desktop mail program.
MailOutcome MailRosterJob(
    const TConfSettings &conf, const RenderForMail &renderForMail, const QString &address, const QString &subject = {});
// The roster's documents of "E-mail selected items as one", without recipient, titled `subject`;
// nothing when `paths` is empty.
MailOutcome MailRosterFiles(const TConfSettings &conf, const QStringList &paths, const QString &subject = {});

// The support bundle: saves the prepared report, writes the list of bundled files to
// "debug/files.dir" and the names of the waiting job documents to "debug/xml.dir" (both in the
// working folder), and opens a mail to `supportAddress`. Nothing when "Never send mails" is on.
void SavethisreportandsendittoQuorbymail(const TConfSettings &conf, TfrmEmailStatus &status,
    const SavePrepared &savePrepared, const QString &preparedCopyPath, const QString &templateCopyPath,
    const QString &supportAddress);

// The vendor's support address, a build setting.
QString SupportAddress();

// Shows the mail form modally when a person can answer it; true when it was shown.
bool ShowMailFormModal(TfrmMailForm &form);
