#pragma once

#include <QString>
#include <QStringList>

class TConfSettings;
class TDatafiles;
class TfrmFRF;

// Job rendering and output: turns one job (a form of a job document) into output through its
// template — printed, previewed, saved as PDF or Word, or handed to mail. Job dispatch, the roster
// window and the preview window call it; everything runs on the user-interface thread and one
// job is rendered at a time.
class Reporting
{
public:
    // Action codes of a job.
    enum Action { None = 0, Print = 1, View = 2, Email = 3, Save = 4, PrintAndEmail = 31, PrintAndSave = 41 };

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

private:
    TConfSettings &m_settings;
    TDatafiles &m_dm;
    TfrmFRF &m_frf;
};
