#include "reporting.h"

#include "dm.h"
#include "frf.h"
#include "jobmail.h"
#include "ourpreview.h"
#include "report.h"
#include "reportprinter.h"
#include "settings.h"
#include "system.h"
#include "ui.h"
#include "useful.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

using namespace Qt::StringLiterals;
using quor::report::Report;

namespace {

const QString ClassFr3 = u"FR3"_s;
const QString ClassDoc = u"DOC"_s;

// What a missing template renders: one blank page.
const QByteArray EmptyTemplate = "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>";

// form + "_" + file + extension as one file name: a separator inside the job's names (which come
// from outside) becomes "_", so the file always lands in its folder.
QString outputName(const QString &form, const QString &file, const QString &extension)
{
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
    Useful::ListFiles(folder + pattern, names);
    return names.isEmpty() ? QString() : folder + names.first();
}

} // namespace

Reporting::Reporting(TConfSettings &settings, TDatafiles &dm, TfrmFRF &frf)
    : m_settings(settings)
    , m_dm(dm)
    , m_frf(frf)
{ }

Reporting::~Reporting() = default;

QString Reporting::savedPdfPath(const QString &form, const QString &file) const
{
    // The PDF output folder is a plain prefix: it is expected to end with a separator.
    if (!m_settings.PdfOutFolder.isEmpty())
        return m_settings.PdfOutFolder + outputName(form, file, u".pdf"_s);
    return m_settings.SavedReportsFolder + u'/' + outputName(form, file, u".pdf"_s);
}

QString Reporting::mailPdfPath(const QString &form, const QString &file) const
{
    return m_settings.AttachmentsFolder + u'/' + outputName(form, file, u".pdf"_s);
}

QString Reporting::savedFolder() const
{
    return m_settings.PdfOutFolder.isEmpty() ? m_settings.SavedReportsFolder : m_settings.PdfOutFolder;
}

QString Reporting::templatePath(const QString &form) const
{
    const QString name = form.toLower() + u".fr3"_s;
    const QString found = sys::findFileNoCase(m_settings.TemplatesFolder, name);
    return found.isEmpty() ? m_settings.TemplatesFolder + u'/' + name : found;
}

QString Reporting::preparedCopyPath(const QString &form, const QString &file) const
{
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
    p.logo = sys::findFileNoCase(images, lower + u"_logo.rtf"_s);
    p.watermark = firstMatch(images, lower + u"_watermark.*"_s);
    p.signature = firstMatch(images, lower + u"_signature.*"_s);
    return p;
}

QString Reporting::errorText(const QString &error, const QString &templatePath)
{
    return u"An error occurred with the form \r\n"_s + error + u"\r\n"_s + templatePath;
}

void Reporting::reportWordJob(const QString &form) const
{
    ui::attention(
        u"The form "_s + form + u" is a Word template, which this version cannot render yet: the job was skipped"_s);
}

bool Reporting::prepare(Report &report, const QString &form, const QString &templatePath, bool withPie, QString *error)
{
    const bool found = QFileInfo(templatePath).isFile();
    // A missing template is not an error: the job gives an empty report.
    if (!(found ? report.load(templatePath, error) : report.loadFromData(EmptyTemplate, templatePath, error)))
        return false;
    report.clearDataSets();
    report.setDataSet(m_frf.frxDBDataset1());
    for (const quor::report::DataSet &aux : m_frf.auxDataSets())
        report.setDataSet(aux);

    const Pictures p = pictures(form);
    report.clearVariables();
    report.setVariable(u" Quor"_s, QVariant());
    report.setVariable(u"Reportpath"_s, m_settings.DependenciesFolder);
    if (withPie)
        report.setVariable(u"Pie"_s, QString());
    report.setVariable(u"logo"_s, p.logo);
    report.setVariable(u"watermark"_s, p.watermark);
    report.setVariable(u"signature"_s, p.signature);
    return report.prepare(error);
}

bool Reporting::prepareJob(Report &report, const QString &form, const QString &file, bool withPie)
{
    const QString path = templatePath(form);
    QString error;
    if (!m_frf.OpenTemplateTable(form, file, &error) || !prepare(report, form, path, withPie, &error)) {
        m_frf.CloseTemplateTable();
        ui::errorDialog(errorText(error, path));
        return false;
    }
    m_frf.CloseTemplateTable();
    return true;
}

void Reporting::ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies)
{
    const bool fr3 = cls == ClassFr3;
    if (!fr3 && cls != ClassDoc)
        return;
    const auto print = [&] {
        if (fr3)
            RenderReport(form, false, file, copies);
        else
            RenderWordDocument(form, false, file);
    };
    switch (action) {
    case Print:
        print();
        break;
    case View:
        if (fr3)
            RenderReport(form, true, file, copies);
        else if (!MailAsOne)
            RenderWordDocument(form, true, file);
        break;
    case Email:
        if (!MailAsOne)
            MailJob(form, cls, file);
        break;
    case Save:
        RenderToFile(form, cls, file, false);
        break;
    case PrintAndEmail:
        print();
        if (!MailAsOne)
            MailJob(form, cls, file);
        break;
    case PrintAndSave:
        print();
        RenderToFile(form, cls, file, false);
        break;
    default:
        break;
    }
}

void Reporting::RenderReport(const QString &form, bool preview, const QString &file, int copies)
{
    Report report;
    if (!prepareJob(report, form, file, true))
        return;

    TfrmOurPreview window(m_settings, *this);
    window.setReport(report.prepared());
    window.setJob(form, preview, file, preparedCopyPath(form, file), templateCopyPath(form));

    if (preview) {
        if (!ui::interactive()) {
            ui::note(u"quordesktop: the preview of "_s + form + u" waits for a person; it is not shown without one"_s);
            return;
        }
        window.showMaximized();
        window.exec();
        return;
    }

    if (!printerInstalled()) {
        const int answer
            = ui::messageBox(u"You do not have printers installed. Do you want to save the printed report?"_s,
                u"Printer trouble"_s, ui::MB_YESNO_WARNING);
        if (answer == ui::IDYES) {
            RenderToFile(form, ClassFr3, file, false);
        } else {
            ui::attention(u"Print job aborted. The application will terminate"_s);
            m_dm.EndRun = true;
            QCoreApplication::quit();
            QCoreApplication::processEvents();
        }
        return;
    }
    printPrepared(report.prepared(), copies, false);
}

bool Reporting::printPrepared(
    const quor::report::PreparedReport &prepared, int copies, bool withDialog, QPrinter *printer)
{
    QPrinter own;
    QPrinter &target = printer ? *printer : own;
    if (!printToFile.isEmpty()) {
        target.setOutputFormat(QPrinter::PdfFormat);
        target.setOutputFileName(printToFile);
    } else if (!printer && !currentPrinter.isEmpty()) {
        target.setPrinterName(currentPrinter);
    }
    if (withDialog) {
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
    if (!quor::report::printReport(prepared, &target, copies, &error)) {
        ui::errorDialog(error);
        return false;
    }
    return true;
}

QString Reporting::RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail)
{
    if (cls == ClassDoc) {
        reportWordJob(form);
        return {};
    }
    if (cls != ClassFr3)
        return {};
    Report report;
    if (!prepareJob(report, form, file, false))
        return {};

    const QString target = forMail ? mailPdfPath(form, file) : savedPdfPath(form, file);
    QDir().mkpath(QFileInfo(target).absolutePath());
    m_frf.applyExporterSettings(m_settings);
    quor::report::PdfOptions options = m_frf.pdfout;
    options.title = QFileInfo(target).completeBaseName();
    QString error;
    if (!report.exportPdf(target, options, &error)) {
        // Nothing was written: the caller must not take the path for a document.
        ui::errorDialog(errorText(error, templatePath(form)));
        return {};
    }
    return target;
}

void Reporting::RenderWordDocument(const QString &form, bool view, const QString &file)
{
    Q_UNUSED(view)
    Q_UNUSED(file)
    reportWordJob(form);
}

void Reporting::MailJob(const QString &form, const QString &cls, const QString &file)
{
    ::MailJob(m_settings, [&] { return RenderToFile(form, cls, file, true); });
}

void Reporting::MailBatchAsOne()
{
    ::MailBatchAsOne(m_settings, BatchFileList, BatchEmailAddress);
}

bool Reporting::printerInstalled() const
{
    return printerCheck ? printerCheck() : Useful::PrinterInstalled();
}
