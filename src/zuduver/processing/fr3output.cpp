#include "fr3output.h"

#include <quor/platform/ui.h>
#include <quor/report/pdfstream.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/renderhost.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/settings/settings.h>

#include <QFileInfo>

using namespace Qt::StringLiterals;
using quor::report::Report;

namespace {

// What a missing template renders: one blank page.
const QByteArray EmptyTemplate = "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>";

} // namespace

Fr3Output::Fr3Output(Reporting &renderer)
    : m_renderer(renderer)
{ }

QString Fr3Output::extension() const
{
    return u".pdf"_s;
}

bool Fr3Output::bindReport(const QString &templatePath, bool withPie, QString *error)
{
    const bool found = QFileInfo(templatePath).isFile();
    if (!(found ? m_report.load(templatePath, error) : m_report.loadFromData(EmptyTemplate, templatePath, error)))
        return false;
    const TfrmFRF &frf = m_renderer.frf();
    m_report.clearDataSets();
    m_report.setDataSet(frf.frxDBDataset1());
    for (const quor::report::DataSet &aux : frf.auxDataSets())
        m_report.setDataSet(aux);

    // The template's pictures come from its own folder, the templates folder and the images
    // folder; any other file it names is not read.
    const TConfSettings &settings = m_renderer.settings();
    m_report.setPictureFolders({settings.TemplatesFolder, settings.DependenciesFolder + u"images"_s});
    const Reporting::Pictures p = m_renderer.pictures(m_form);
    m_report.clearVariables();
    m_report.setVariable(u" Quor"_s, QVariant());
    m_report.setVariable(u"Reportpath"_s, m_renderer.settings().DependenciesFolder);
    if (withPie)
        m_report.setVariable(u"Pie"_s, QString());
    m_report.setVariable(u"logo"_s, p.logo);
    m_report.setVariable(u"watermark"_s, p.watermark);
    m_report.setVariable(u"signature"_s, p.signature);
    return true;
}

bool Fr3Output::prepare(const QString &form, const QString &file, Use use)
{
    m_form = form;
    m_file = file;
    TfrmFRF &frf = m_renderer.frf();
    const QString path = m_renderer.templatePath(form);
    QString error;
    // The report holds its own copies of the job's rows, so the table can be closed before the
    // layout. A document for a file is laid out while it is written (exportTo); the others are
    // laid out here for the printer or the preview.
    m_toFile = use == Use::File;
    const bool ok = frf.OpenTemplateTable(form, file, &error) && bindReport(path, !m_toFile, &error)
        && (m_toFile || m_report.prepare(&error));
    frf.CloseTemplateTable();
    if (!ok)
        ui::errorDialog(Reporting::errorText(error, path));
    return ok;
}

quor::report::PdfOptions Fr3Output::pdfOptions(const QString &path) const
{
    TfrmFRF &frf = m_renderer.frf();
    frf.applyExporterSettings(m_renderer.settings());
    quor::report::PdfOptions options = frf.pdfout;
    options.title = QFileInfo(path).completeBaseName();
    return options;
}

bool Fr3Output::exportTo(const QString &path)
{
    const quor::report::PdfOptions options = pdfOptions(path);
    QString error;
    // Pages go to the writer as they are laid out; on any failure no file is left behind.
    const bool written
        = m_toFile ? m_report.prepareToPdf(path, options, &error) : m_report.exportPdf(path, options, &error);
    if (!written) {
        ui::errorDialog(Reporting::errorText(error, m_renderer.templatePath(m_form)));
        return false;
    }
    return true;
}

bool Fr3Output::exportInBackground(const QString &path)
{
    if (!m_toFile)
        return exportTo(path);
    auto stream = std::make_unique<quor::report::PdfStream>(path, pdfOptions(path));
    QString error;
    if (!m_report.prepareInto(*stream, &error)) {
        ui::errorDialog(Reporting::errorText(error, m_renderer.templatePath(m_form)));
        return false; // the stream abandons its file
    }
    m_renderer.finishLater(std::move(stream), m_renderer.templatePath(m_form));
    return true;
}

bool Fr3Output::print(int copies)
{
    return m_renderer.printPrepared(m_report.prepared(), copies, false);
}

void Fr3Output::preview()
{
    RenderHost *host = m_renderer.host();
    if (!host || !ui::interactive()) {
        ui::note(u"quordesktop: the preview of "_s + m_form + u" waits for a person; it is not shown without one"_s);
        return;
    }
    const PreviewJob job {
        m_form, m_file, m_renderer.preparedCopyPath(m_form, m_file), m_renderer.templateCopyPath(m_form)};
    host->showPreview(m_report.prepared(), job, m_renderer);
}
