/*
 * Gives the report code its program-side host for work that involves a person: a modal preview
 * window, printing prepared pages to a printer or a PDF file with an optional print dialog, and
 * handing mail jobs to the mail functions. The settings and the e-mail status window are held by
 * reference, so both must outlive the host. Printing first settles the target (PDF file, named
 * printer or a caller's printer), then the dialog, then prints and reports any error itself.
 */
#include <quor/zuduver/processing/programrenderhost.h>

#include <quor/platform/ui.h>
#include <quor/report/widgets/reportprinter.h>
#include <quor/zuduver/mail/jobmail.h>
#include <quor/zuduver/processing/ourpreview.h>

#include <QPrintDialog>
#include <QPrinter>

ProgramRenderHost::ProgramRenderHost(TConfSettings &settings, TfrmEmailStatus &emailStatus)
    : m_settings(settings)
    , m_emailStatus(emailStatus)
{ }

void ProgramRenderHost::showPreview(
    const quor::report::PreparedReport &prepared, const PreviewJob &job, PreviewActions &actions)
{
    // The window lives on the stack, so this call blocks until the window is closed, and the
    // window is destroyed when the call returns.
    TfrmOurPreview window(m_settings, actions, m_emailStatus);
    window.setReport(prepared);
    window.setJob(job.form, true, job.file, job.preparedCopyPath, job.templateCopyPath);
    // Maximized, and shown by exec() alone: a window already visible when exec() starts is not
    // made modal.
    window.setWindowState(Qt::WindowMaximized);
    window.exec();
}

bool ProgramRenderHost::printPages(const quor::report::PreparedReport &prepared, const PrintRequest &request)
{
    // Used only when the request brings no printer; it lasts just for this call.
    QPrinter own;
    QPrinter &target = request.printer ? *request.printer : own;
    // A file name wins over a printer name. The name is applied only to the local printer, never
    // to one the caller passed in.
    if (!request.toFile.isEmpty()) {
        target.setOutputFormat(QPrinter::PdfFormat);
        target.setOutputFileName(request.toFile);
    } else if (!request.printer && !request.printerName.isEmpty()) {
        target.setPrinterName(request.printerName);
    }
    if (request.withDialog) {
        // The printDialog hook, when set, replaces the Qt dialog. Without the hook and without an
        // interactive session, printing goes on with no dialog. A cancelled dialog returns false
        // before anything is printed.
        if (printDialog) {
            if (!printDialog(target))
                return false;
        } else if (ui::interactive()) {
            QPrintDialog dialog(&target);
            if (dialog.exec() != QDialog::Accepted)
                return false;
        }
    }
    QString error;
    // On failure the error is shown here, so callers only see false.
    if (!quor::report::printReport(prepared, &target, request.copies, &error)) {
        ui::errorDialog(error);
        return false;
    }
    return true;
}

void ProgramRenderHost::mailJob(const std::function<QString()> &render, const MailDefaults &defaults)
{
    ::MailJob(m_settings, m_emailStatus, render, defaults.to, defaults.subject);
}

void ProgramRenderHost::mailFiles(const QStringList &files, const QString &address, const QString &subject)
{
    ::MailBatchAsOne(m_settings, m_emailStatus, files, address, subject);
}
