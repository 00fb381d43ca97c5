#pragma once

#include <quor/zuduver/data/jobaction.h>
#include <quor/zuduver/processing/dispatch.h>
#include <quor/zuduver/processing/joboutput.h>
#include <quor/zuduver/processing/renderhost.h>

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QPrinter;
class TConfSettings;
class TDatafiles;
class TfrmFRF;

namespace quor::report {
class PdfStream;
}

// Job rendering and output: turns one job (a form of a job document) into output through the
// output of its class (`outputs`) — printed, previewed, saved as PDF or Word, or handed to mail.
// Job dispatch, the roster window and the preview window (through PreviewActions) call it; windows,
// printers and mail are reached through the host. Everything runs on the user-interface thread
// and one job is rendered at a time; only the end of writing a saved document may go on in the
// background (setWritesInBackground).
class Reporting final : public PreviewActions
{
public:
    using Action = JobAction::Code;
    using enum JobAction::Code;

    Reporting(TConfSettings &settings, TDatafiles &dm, TfrmFRF &frf);
    ~Reporting() override;
    Reporting(const Reporting &) = delete;
    Reporting &operator=(const Reporting &) = delete;

    // The windows, printers and mail programs; null for none (an unattended run).
    void setHost(RenderHost *host) { m_host = host; }
    RenderHost *host() const { return m_host; }
    // The outputs by job class; a class without one produces nothing.
    JobOutputs outputs;

    // Carries out `action` for the job through the output of its class ("FR3", "DOC"); a class
    // without an output produces nothing.
    void ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies);
    // Prepares the job's FR3 report and previews it (the host's modal preview window) or prints
    // `copies` copies on the current printer.
    void RenderReport(const QString &form, bool preview, const QString &file, int copies);
    // Writes the job's document: the saved-reports folder (or the PDF output folder) or, for
    // mail, the attachments folder. Returns the full path written, or empty when nothing was.
    QString RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail);
    // The documents RenderToFile saved over a file of the same name (not those for mail) since
    // the last call.
    QStringList takeReplacedFiles() { return std::exchange(m_replaced, {}); }
    // The jobs whose document could not be made since the last call (see
    // JobProcessor::takeFailedJobs); a document still being written counts once it has failed.
    QList<FailedJob> takeFailedJobs() { return std::exchange(m_failedJobs, {}); }
    // A "DOC" job shown or printed.
    void RenderWordDocument(const QString &form, bool view, const QString &file);
    // The job's document in a mail through the host (nothing when "Never send mails" is on, or
    // without a host), addressed and titled with the job's mailDefaults.
    void MailJob(const QString &form, const QString &cls, const QString &file);
    // Every document of BatchFileList in one mail, to batchRecipient().
    void MailBatchAsOne();

    // While on, a document ProcessJob saves (not one for mail) may still be being written when it
    // returns, so that the next job is laid out meanwhile; no more are under way at once than
    // twice the machine's cores. A later job writing the same file waits for the earlier one.
    // Turning it off waits for them all, and shows the error of each one that failed, as
    // finishWrites() and the destructor do.
    void setWritesInBackground(bool on);
    void finishWrites();
    // For the outputs: a saved document whose pages are all queued, completed in the background.
    // Its failure shows the form's error (errorText with `templatePath`) when it is found.
    void finishLater(std::unique_ptr<quor::report::PdfStream> stream, const QString &templatePath);

    // This run mails all jobs in one message; the documents of that message and the EMAIL of the
    // job of each; the batch's address (the EMAIL of the last job document of the batch).
    bool MailAsOne = false;
    QStringList BatchFileList;
    QStringList BatchFileEmails;
    QStringList BatchFileSubjects;
    QString BatchEmailAddress;

    // The recipient a mail of the job starts with: the EMAIL its job document named (pointer),
    // and the subject: the catalogue description of the form (the form name when the catalogue
    // has none) and the job's file name.
    MailDefaults mailDefaults(const QString &form, const QString &file) const;
    // The recipient of the batch's mail: the batch's address; when it is empty, the address that
    // every mailed job of the batch shares, if they share one; else empty.
    static QString batchRecipient(const QString &batchAddress, const QStringList &jobAddresses);

    // The printer jobs are printed on: empty for the system default. The roster's "Set
    // destination printer" changes it for the rest of the run.
    QString currentPrinter;

    // Output names: form + "_" + file + the extension (".pdf", ".doc") in their folders.
    QString savedPath(const QString &form, const QString &file, const QString &extension) const;
    QString mailPath(const QString &form, const QString &file, const QString &extension) const;
    // The folder "Save report" names: the PDF output folder when given, else the saved-reports one.
    QString savedFolder() const override;
    // The job's template: templates folder + lower-cased form + ".fr3", found whatever the case of
    // the name on disk (the lower-cased path when there is none).
    QString templatePath(const QString &form) const;
    // What the preview's support bundle carries: the saved prepared pages and the template.
    QString preparedCopyPath(const QString &form, const QString &file) const;
    QString templateCopyPath(const QString &form) const;

    // The pictures of a report in the images folder, full paths or empty when there is none.
    struct Pictures
    {
        QString logo, watermark, signature;
    };
    Pictures pictures(const QString &form) const;

    // The text of the error dialog for an engine error.
    static QString errorText(const QString &error, const QString &templatePath);

    // Prints prepared pages on the current printer (or into printToFile), `copies` times; with
    // `withDialog` the print dialog comes first. `printer` is the preview's page-set-up printer,
    // if any. Through the host; without one, as a PDF handed to the print system (no dialog).
    // False when nothing was printed.
    bool printPrepared(const quor::report::PreparedReport &prepared, int copies, bool withDialog,
        QPrinter *printer = nullptr) override;
    bool printerInstalled() const override;

    // Checks and special installations: whether a printer is installed (the print system when
    // unset); a PDF file that print jobs are written to instead of a printer.
    std::function<bool()> printerCheck;
    QString printToFile;

    // What the outputs read: the settings and the report holder with the job's data.
    TConfSettings &settings() const { return m_settings; }
    TfrmFRF &frf() const { return m_frf; }

    // The preview window's commands, for an FR3 job.
    QString saveJob(const QString &form, const QString &file) override;
    void mailJob(const QString &form, const QString &file) override;
    QString printerName() const override { return currentPrinter; }

private:
    // Prepares the job through its class's output and previews or prints it.
    void render(const QString &cls, const QString &form, bool preview, const QString &file, int copies);
    bool printWithoutHost(const quor::report::PreparedReport &prepared, int copies);
    QString renderToFile(const QString &form, const QString &cls, const QString &file, bool forMail, bool background);
    // Waits for the oldest document still being written, and shows its error.
    void finishOldestWrite();
    void jobFailed(const QString &form, const QString &file, const QString &reason);

    struct PendingWrite
    {
        std::unique_ptr<quor::report::PdfStream> stream;
        QString templatePath;
        QString form, file;
    };
    std::deque<PendingWrite> m_writes;
    QStringList m_replaced;
    QList<FailedJob> m_failedJobs;
    // The job whose document is being exported, for a write the output leaves to finishLater.
    QString m_exportingForm, m_exportingFile;
    bool m_writesInBackground = false;

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    TfrmFRF &m_frf;
    RenderHost *m_host = nullptr;
};
