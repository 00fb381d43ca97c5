/*
 * Runs report jobs: for each job it asks for an output matching the job class, prepares its
 * document, then previews, prints, saves or mails it, building file paths from the settings and
 * the job's form and file names. Interactive work goes through the host when one is set; without a
 * host, printing writes a PDF file or sends a temporary PDF to CUPS, and mailing does nothing.
 * Failures are collected in m_failedJobs instead of stopping the run. Background writes wait in
 * m_writes and are finished oldest first when the queue passes its limit, when the same target is
 * written again, when background writes are turned off, and at destruction.
 */
#include <quor/zuduver/processing/reporting.h>

#include "cupsprint.h"
#include <quor/platform/system.h>
#include <quor/platform/ui.h>
#include <quor/report/pdfexport.h>
#include <quor/report/pdfstream.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/processing/dispatch.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/settings/settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// form + "_" + file + extension as one file name: a separator inside the job's names (which come
// from outside) becomes "_", so the file always lands in its folder.
QString outputName(const QString &form, const QString &file, const QString &extension)
{
    // Example: form "inv/a", file "001", extension ".pdf" gives "inv_a_001.pdf"; NUL characters
    // are dropped too.
    QString name = form + u'_' + file + extension;
    name.replace(u'/', u'_');
    name.replace(u'\\', u'_');
    name.remove(QChar(0));
    return name;
}

// The first entry of `folder` matching `pattern` (wildcards, case ignored), as a full path.
QString firstMatch(const QString &folder, const QString &pattern)
{
    QStringList names;
    // The result is joined as folder + name, so `folder` must end with a separator, as the images
    // folder here does.
    Useful::ListFiles(folder + pattern, names);
    return names.isEmpty() ? QString() : folder + names.first();
}

} // namespace

Reporting::Reporting(TConfSettings &settings, TDatafiles &dm, TfrmFRF &frf)
    : m_settings(settings)
    , m_dm(dm)
    , m_frf(frf)
{ }

Reporting::~Reporting()
{
    // Each queued background write is finished, and any failure reported, before the object goes.
    finishWrites();
}

QString Reporting::savedPath(const QString &form, const QString &file, const QString &extension) const
{
    // The PDF output folder is a plain prefix: it is expected to end with a separator.
    if (!m_settings.PdfOutFolder.isEmpty())
        return m_settings.PdfOutFolder + outputName(form, file, extension);
    // Without a PDF folder, the saved reports folder is joined with "/".
    return m_settings.SavedReportsFolder + u'/' + outputName(form, file, extension);
}

QString Reporting::mailPath(const QString &form, const QString &file, const QString &extension) const
{
    // Mail attachments always go to the attachments folder, whatever the PDF folder is.
    return m_settings.AttachmentsFolder + u'/' + outputName(form, file, extension);
}

QString Reporting::savedFolder() const
{
    return m_settings.PdfOutFolder.isEmpty() ? m_settings.SavedReportsFolder : m_settings.PdfOutFolder;
}

QString Reporting::templatePath(const QString &form) const
{
    // Example: form "Invoice" looks for "invoice.fr3" in any letter case.
    const QString name = form.toLower() + u".fr3"_s;
    const QString found = sys::findFileNoCase(m_settings.TemplatesFolder, name);
    // When no file matches, the lowercased path is still returned, so callers always get a path.
    return found.isEmpty() ? m_settings.TemplatesFolder + u'/' + name : found;
}

QString Reporting::preparedCopyPath(const QString &form, const QString &file) const
{
    // The dependencies folder is used as a prefix with nothing added, so it has to end with a
    // separator.
    return m_settings.DependenciesFolder + u"support/"_s + outputName(form, file, u".FRX"_s);
}

QString Reporting::templateCopyPath(const QString &form) const
{
    // The template itself, found whatever the case of its name.
    return templatePath(form);
}

Reporting::Pictures Reporting::pictures(const QString &form) const
{
    const QString images = m_settings.DependenciesFolder + u"images/"_s;
    const QString lower = form.toLower();
    Pictures p;
    // The logo must be named <form>_logo.rtf in any case; watermark and signature take the first
    // file with any extension.
    p.logo = sys::findFileNoCase(images, lower + u"_logo.rtf"_s);
    p.watermark = firstMatch(images, lower + u"_watermark.*"_s);
    p.signature = firstMatch(images, lower + u"_signature.*"_s);
    return p;
}

QString Reporting::errorText(const QString &error, const QString &templatePath)
{
    return u"An error occurred with the form \r\n"_s + error + u"\r\n"_s + templatePath;
}

void Reporting::ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies)
{
    // A class with no output gives null and the job is dropped without a failure entry.
    const std::unique_ptr<JobOutput> output = outputs.forClass(cls, *this);
    if (!output)
        return;
    const auto print = [&] { render(cls, form, false, file, copies); };
    switch (action) {
    case Print:
        print();
        break;
    case View:
        // With MailAsOne set, per-job mail is skipped, and a view happens only when the output
        // asks for it.
        if (!MailAsOne || output->viewsWhenMailedAsOne())
            render(cls, form, true, file, copies);
        break;
    case Email:
        if (!MailAsOne)
            MailJob(form, cls, file);
        break;
    case Save:
        // Saving uses background writes when they are on, unlike RenderToFile, which always writes
        // in the foreground.
        renderToFile(form, cls, file, false, m_writesInBackground);
        break;
    case PrintAndEmail:
        print();
        if (!MailAsOne)
            MailJob(form, cls, file);
        break;
    case PrintAndSave:
        print();
        renderToFile(form, cls, file, false, m_writesInBackground);
        break;
    // Unknown action numbers do nothing.
    default:
        break;
    }
}

void Reporting::RenderReport(const QString &form, bool preview, const QString &file, int copies)
{
    render(JobOutputs::Fr3, form, preview, file, copies);
}

void Reporting::RenderWordDocument(const QString &form, bool view, const QString &file)
{
    render(JobOutputs::Doc, form, view, file, 1);
}

void Reporting::render(const QString &cls, const QString &form, bool preview, const QString &file, int copies)
{
    const std::unique_ptr<JobOutput> output = outputs.forClass(cls, *this);
    if (!output)
        return;
    if (!output->prepare(form, file, preview ? JobOutput::Use::Preview : JobOutput::Use::Print)) {
        jobFailed(form, file,
            preview ? u"its document for the preview could not be made"_s
                    : u"its document for the printer could not be made"_s);
        return;
    }
    if (preview) {
        output->preview();
        return;
    }

    // Checked only for printing, after the document is prepared.
    if (!printerInstalled()) {
        const int answer
            = ui::messageBox(u"You do not have printers installed. Do you want to save the printed report?"_s,
                u"Printer trouble"_s, ui::MB_YESNO_WARNING);
        if (answer == ui::IDYES) {
            // Yes saves to the saved-reports path in the foreground. No sets EndRun, asks the
            // application to quit and lets pending events run.
            RenderToFile(form, cls, file, false);
        } else {
            ui::attention(u"Print job aborted. The application will terminate"_s);
            m_dm.EndRun = true;
            QCoreApplication::quit();
            QCoreApplication::processEvents();
        }
        return;
    }
    if (!output->print(copies))
        jobFailed(form, file, u"it could not be printed"_s);
}

void Reporting::jobFailed(const QString &form, const QString &file, const QString &reason)
{
    // Failures only accumulate here; nothing in this code clears the list.
    m_failedJobs.append({form, file, reason});
}

bool Reporting::printPrepared(
    const quor::report::PreparedReport &prepared, int copies, bool withDialog, QPrinter *printer)
{
    // With a host, the host handles the dialog, file output and printer choice.
    if (m_host)
        return m_host->printPages(prepared, {currentPrinter, printToFile, copies, withDialog, printer});
    return printWithoutHost(prepared, copies);
}

bool Reporting::printWithoutHost(const quor::report::PreparedReport &prepared, int copies)
{
    QString error;
    bool printed = false;
    if (!printToFile.isEmpty()) {
        // The file stands for the printer: it holds every copy, as a printed stack would.
        quor::report::PreparedReport all = prepared;
        all.pages.clear();
        // Example: 3 copies of a 2-page report give 6 pages, ordered 1,2,1,2,1,2; 0 or fewer
        // copies still give one.
        for (int copy = 0; copy < std::max(1, copies); ++copy)
            all.pages.insert(all.pages.end(), prepared.pages.begin(), prepared.pages.end());
        printed = quor::report::exportPdf(all, printToFile, m_frf.pdfout, &error);
    } else {
        // The PDF lives in a temporary folder removed on return; here copies are passed to the
        // print call, not repeated in the file.
        const QTemporaryDir folder;
        const QString pdf = folder.filePath(u"print.pdf"_s);
        printed = folder.isValid() && quor::report::exportPdf(prepared, pdf, m_frf.pdfout, &error)
            && cupsprint::printPdf(pdf, currentPrinter, copies, &error);
    }
    if (!printed)
        ui::errorDialog(error);
    return printed;
}

QString Reporting::RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail)
{
    return renderToFile(form, cls, file, forMail, false);
}

QString Reporting::renderToFile(
    const QString &form, const QString &cls, const QString &file, bool forMail, bool background)
{
    const std::unique_ptr<JobOutput> output = outputs.forClass(cls, *this);
    if (!output)
        return {};
    const QString what = forMail ? u"its document for the mail"_s : u"its document"_s;
    if (!output->prepare(form, file, JobOutput::Use::File)) {
        jobFailed(form, file, what + u" could not be made"_s);
        return {};
    }
    const QString target
        = forMail ? mailPath(form, file, output->extension()) : savedPath(form, file, output->extension());
    // The same file written twice keeps the later document.
    while (std::any_of(
        m_writes.begin(), m_writes.end(), [&](const PendingWrite &w) { return w.stream->path() == target; }))
        finishOldestWrite();
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Only saved files that already existed are recorded as replaced; mail files never are.
    const bool replacing = !forMail && QFileInfo::exists(target);
    // When nothing was written the caller must not take the path for a document.
    m_exportingForm = form;
    m_exportingFile = file;
    const bool written = background ? output->exportInBackground(target) : output->exportTo(target);
    m_exportingForm.clear();
    m_exportingFile.clear();
    if (!written)
        jobFailed(form, file, what + u' ' + target + u" could not be written"_s);
    if (written && replacing)
        m_replaced.append(target);
    return written ? target : QString();
}

void Reporting::setWritesInBackground(bool on)
{
    m_writesInBackground = on;
    // Turning background writes off finishes every queued write before the call returns.
    if (!on)
        finishWrites();
}

void Reporting::finishWrites()
{
    while (!m_writes.empty())
        finishOldestWrite();
}

void Reporting::finishLater(std::unique_ptr<quor::report::PdfStream> stream, const QString &templatePath)
{
    stream->close();
    m_writes.push_back({std::move(stream), templatePath, m_exportingForm, m_exportingFile});
    // The caller goes on with the next job meanwhile. A write ends waiting for the disk to take
    // the file, so twice as many as the machine has cores may be under way.
    const auto limit = std::size_t(std::max(2, 2 * QThread::idealThreadCount()));
    while (m_writes.size() > limit)
        finishOldestWrite();
}

void Reporting::finishOldestWrite()
{
    // Moved out of the queue before finishing, so the queue no longer holds it while an error
    // dialog is open.
    const PendingWrite write = std::move(m_writes.front());
    m_writes.pop_front();
    QString error;
    // A failure shows the error with the template path and records the job with the names captured
    // when the write was queued.
    if (!write.stream->finish(&error)) {
        ui::errorDialog(errorText(error, write.templatePath));
        jobFailed(write.form, write.file, u"its document "_s + write.stream->path() + u" could not be written"_s);
    }
}

void Reporting::MailJob(const QString &form, const QString &cls, const QString &file)
{
    // The render callback captures the arguments by reference, so it may be called only during
    // mailJob; it writes to the attachments path.
    if (m_host)
        m_host->mailJob([&] { return RenderToFile(form, cls, file, true); }, mailDefaults(form, file));
}

void Reporting::MailBatchAsOne()
{
    if (m_host)
        m_host->mailFiles(
            BatchFileList, batchRecipient(BatchEmailAddress, BatchFileEmails), BatchSubject(BatchFileSubjects));
}

MailDefaults Reporting::mailDefaults(const QString &form, const QString &file) const
{
    MailDefaults defaults;
    const QSqlDatabase db = m_dm.database();
    QSqlQuery job(db);
    // Rows are read in rowid order; the first non-blank EMAIL wins, trimmed.
    job.prepare(u"SELECT EMAIL FROM pointer WHERE FORM_NAME = ? AND FILENAME = ? ORDER BY rowid"_s);
    job.addBindValue(form);
    job.addBindValue(file);
    if (job.exec()) {
        while (job.next() && defaults.to.isEmpty()) {
            if (!Useful::Empty(job.value(0).toString()))
                defaults.to = job.value(0).toString().trimmed();
        }
    }
    // The subject is looked up even when the address query fails.
    defaults.subject = MailSubject(db, form, file);
    return defaults;
}

QString Reporting::batchRecipient(const QString &batchAddress, const QStringList &jobAddresses)
{
    // A batch address wins. Otherwise one address is used only when all jobs agree: [" a@x", "a@x
    // "] gives "a@x", ["a@x", "b@x"] gives empty, as does an empty list.
    if (!Useful::Empty(batchAddress))
        return batchAddress;
    if (jobAddresses.isEmpty())
        return {};
    const QString shared = jobAddresses.first().trimmed();
    for (const QString &address : jobAddresses) {
        if (address.trimmed() != shared)
            return {};
    }
    return shared;
}

bool Reporting::printerInstalled() const
{
    // The printerCheck hook, when set, replaces the system check.
    return printerCheck ? printerCheck() : Useful::PrinterInstalled();
}

QString Reporting::saveJob(const QString &form, const QString &file)
{
    // Always uses the Fr3 output and writes in the foreground.
    return RenderToFile(form, JobOutputs::Fr3, file, false);
}

void Reporting::mailJob(const QString &form, const QString &file)
{
    MailJob(form, JobOutputs::Fr3, file);
}
