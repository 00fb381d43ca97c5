#pragma once

#include "jobaction.h"

#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;
class TConfSettings;
class TDatafiles;
class TfrmFRF;

namespace quor::report {
class Report;
struct PreparedReport;
} // namespace quor::report

// Job rendering and output: turns one job (a form of a job document) into output through its
// template — printed, previewed, saved as PDF or Word, or handed to mail. Job dispatch, the roster
// window and the preview window call it; everything runs on the user-interface thread and one
// job is rendered at a time.
class Reporting
{
public:
    using Action = JobAction::Code;
    using enum JobAction::Code;

    Reporting(TConfSettings &settings, TDatafiles &dm, TfrmFRF &frf);
    ~Reporting();
    Reporting(const Reporting &) = delete;
    Reporting &operator=(const Reporting &) = delete;

    // Carries out `action` for the job: class "FR3" through the report engine, "DOC" through the
    // Word-template engine; any other class produces nothing.
    void ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies);
    // Prepares the job's FR3 report and previews it (modal preview window) or prints `copies`
    // copies on the current printer.
    void RenderReport(const QString &form, bool preview, const QString &file, int copies);
    // Writes the job's document: the saved-reports folder (or the PDF output folder) or, for
    // mail, the attachments folder. Returns the full path written, or empty when nothing was.
    QString RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail);
    // A "DOC" job shown or printed.
    void RenderWordDocument(const QString &form, bool view, const QString &file);
    // The job's document in a mail (nothing when "Never send mails" is on).
    void MailJob(const QString &form, const QString &cls, const QString &file);
    // Every document of BatchFileList in one mail to BatchEmailAddress.
    void MailBatchAsOne();

    // This run mails all jobs in one message; the documents of that message; its address (the
    // EMAIL of the last job document of the batch).
    bool MailAsOne = false;
    QStringList BatchFileList;
    QString BatchEmailAddress;

    // The printer jobs are printed on: empty for the system default. The roster's "Set
    // destination printer" changes it for the rest of the run.
    QString currentPrinter;

    // Output names: form + "_" + file + ".pdf" or ".doc" in their folders.
    QString savedPdfPath(const QString &form, const QString &file) const;
    QString mailPdfPath(const QString &form, const QString &file) const;
    // The folder "Save report" names: the PDF output folder when given, else the saved-reports one.
    QString savedFolder() const;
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
    // if any. False when nothing was printed.
    bool printPrepared(
        const quor::report::PreparedReport &prepared, int copies, bool withDialog, QPrinter *printer = nullptr);
    bool printerInstalled() const;

    // Checks and special installations: whether a printer is installed (the print system when
    // unset); a PDF file that print jobs are written to instead of a printer; the print dialog
    // (Qt's when unset and a person is there; false cancels).
    std::function<bool()> printerCheck;
    QString printToFile;
    std::function<bool(QPrinter &)> printDialog;

private:
    bool prepare(
        quor::report::Report &report, const QString &form, const QString &templatePath, bool withPie, QString *error);
    // Reads the job's data and prepares its report; an error is shown and gives false.
    bool prepareJob(quor::report::Report &report, const QString &form, const QString &file, bool withPie);
    void reportWordJob(const QString &form) const;

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    TfrmFRF &m_frf;
};
