#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;

namespace quor::report {
struct PreparedReport;
}

// What the preview window asks of the renderer for the job it shows: the renderer implements it,
// so the window never sees the renderer itself.
class PreviewActions
{
public:
    virtual ~PreviewActions() = default;

    // Writes the job's document to the saved-reports folder (or the PDF output folder). Returns
    // the full path written, or empty when nothing was (the user has been told why).
    virtual QString saveJob(const QString &form, const QString &file) = 0;
    // The folder saveJob writes to.
    virtual QString savedFolder() const = 0;
    // The job's document in a mail.
    virtual void mailJob(const QString &form, const QString &file) = 0;
    // Prints prepared pages `copies` times on the current printer; with `withDialog` the print
    // dialog comes first. `printer` is the window's page-set-up printer, if any. False when
    // nothing was printed.
    virtual bool printPrepared(
        const quor::report::PreparedReport &prepared, int copies, bool withDialog, QPrinter *printer = nullptr)
        = 0;
    // The printer jobs are printed on: empty for the system default.
    virtual QString printerName() const = 0;
    virtual bool printerInstalled() const = 0;
};

// One print of prepared pages as the renderer asks for it.
struct PrintRequest
{
    // The printer: empty for the system default.
    QString printerName;
    // A PDF file the pages go to instead of a printer; empty to print.
    QString toFile;
    int copies = 1;
    // The print dialog first (when a person is there).
    bool withDialog = false;
    // A printer the caller set up (the preview's page setup), or null.
    QPrinter *printer = nullptr;
};

// The job a preview window shows: its names and what its support bundle carries.
struct PreviewJob
{
    QString form;
    QString file;
    QString preparedCopyPath;
    QString templateCopyPath;
};

// What a mail of one job starts with: the recipient its job document named and a subject made of
// the catalogue description of its form and its file name. Either may be empty.
struct MailDefaults
{
    QString to;
    QString subject;
};

// What the renderer needs from the windows: the program's widget layer implements it. Without a
// host the renderer runs unattended: previews are noted and skipped, prepared pages are printed
// through a PDF and the print system, and nothing is mailed.
class RenderHost
{
public:
    virtual ~RenderHost() = default;

    // Shows prepared pages in the modal preview window and returns when it is closed; the
    // window's commands go to `actions`.
    virtual void showPreview(
        const quor::report::PreparedReport &prepared, const PreviewJob &job, PreviewActions &actions)
        = 0;
    // Prints prepared pages on a printer as `request` says. False when nothing was printed (the
    // dialog was cancelled, or the error was shown).
    virtual bool printPages(const quor::report::PreparedReport &prepared, const PrintRequest &request) = 0;

    // The job's document in a mail that starts with `defaults`: `render` writes it to the
    // attachments folder and gives its path (empty when it failed). Nothing, not even the
    // rendering, when "Never send mails" is on.
    virtual void mailJob(const std::function<QString()> &render, const MailDefaults &defaults) = 0;
    // Files in one mail, addressed to `address` and titled `subject`.
    virtual void mailFiles(const QStringList &files, const QString &address, const QString &subject) = 0;
};
