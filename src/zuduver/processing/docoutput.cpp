/*
 * Merges a job's data into the form's Word-family template and hands the result out. prepare()
 * finds the template and reads the job's first row and auxiliary tables through the report holder.
 * It merges them into a .docx inside the job's own temporary folder, then converts that file to
 * the template's format through the office bridge when the format is not .docx. exportTo() and
 * preview() copy the resulting document out, and print() turns the merged .docx into a PDF. These
 * later calls return early while m_document is empty, which it stays until prepare() gets past the
 * merge.
 */
#include "docoutput.h"

#include "cupsprint.h"

#include <quor/docmerge/docmerge.h>
#include <quor/docmerge/officebridge.h>
#include <quor/docmerge/ownedtemporarydir.h>
#include <quor/platform/desktopservices.h>
#include <quor/platform/filenames.h>
#include <quor/platform/ui.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
namespace docmerge = quor::docmerge;

namespace {

// Copies every row, each value as a string, under the dataset's own name and column names; an
// empty dataset gives fields but no rows.
docmerge::DataSet toMergeData(const quor::report::DataSet &ds)
{
    docmerge::DataSet out;
    out.name = ds.name();
    out.fields = ds.columns();
    for (int row = 0; row < ds.rowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < out.fields.size(); ++column)
            values.append(ds.value(row, column).toString());
        out.rows.append(values);
    }
    return out;
}

// Shared by the folder pattern in prepare() and the stale cleanup, so both find the same folders.
const QString WorkPrefix = u"quor-word-"_s;

} // namespace

int DocOutput::removeStaleWorkFolders()
{
    return docmerge::OwnedTemporaryDir::removeStale(QDir::tempPath(), WorkPrefix);
}

DocOutput::DocOutput(Reporting &renderer, std::shared_ptr<docmerge::OfficeBridge> office)
    : m_renderer(renderer)
    , m_office(std::move(office))
{ }

DocOutput::~DocOutput() = default;

QString DocOutput::extension() const
{
    // Until prepare() finds a template, m_family is empty and ".doc" is reported.
    return m_family.isEmpty() ? u".doc"_s : m_family;
}

QString DocOutput::findTemplate(const QString &folder, const QString &form)
{
    // The order decides ties: a folder holding both form.doc and form.docx yields the .doc.
    for (const QString &family : {u".doc"_s, u".docx"_s, u".odt"_s, u".rtf"_s}) {
        const QString found = sys::findFileNoCase(folder, form.toLower() + family);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Returns false so that callers can end with `return fail(...)`.
bool DocOutput::fail(const QString &reason)
{
    ui::errorDialog(Reporting::errorText(m_form + u": "_s + reason, m_template));
    return false;
}

bool DocOutput::prepare(const QString &form, const QString &file, Use use)
{
    Q_UNUSED(use)
    m_form = form;
    m_file = file;
    const QString folder = m_renderer.settings().TemplatesFolder;
    m_template = findTemplate(folder, form);
    if (m_template.isEmpty()) {
        // The error names the expected .doc path, although every suffix was tried.
        m_template = folder + u'/' + form.toLower() + u".doc"_s;
        return fail(u"the Word template does not exist"_s);
    }
    // For example, a template "Invoice.DOCX" gives ".docx".
    m_family = u'.' + QFileInfo(m_template).suffix().toLower();

    TfrmFRF &frf = m_renderer.frf();
    QString error;
    // The table is closed on both paths; on success only after its rows are copied (below).
    if (!frf.OpenTemplateTable(form, file, &error)) {
        frf.CloseTemplateTable();
        return fail(error);
    }
    docmerge::MergeData data;
    const quor::report::DataSet &row = frf.frxDBDataset1();
    const QStringList columns = row.columns();
    for (int column = 0; column < columns.size(); ++column) {
        // Only the first row is merged; without a row every field gets an empty string.
        QString value = row.rowCount() > 0 ? row.value(0, column).toString() : QString();
        // The line end that closes a multi-line value's last line would add an empty line.
        while (value.endsWith(u'\n') || value.endsWith(u'\r'))
            value.chop(1);
        data.setValue(columns.at(column), value);
    }
    for (const quor::report::DataSet &aux : frf.auxDataSets())
        data.addDataSet(toMergeData(aux));
    frf.CloseTemplateTable();

    m_work = std::make_unique<docmerge::OwnedTemporaryDir>(QDir::tempPath() + u'/' + WorkPrefix + u"XXXXXX"_s);
    if (!m_work->isValid())
        return fail(u"no temporary folder can be made: "_s + m_work->errorString());
    QString source = m_template;
    // The merge takes only .docx, so other formats are first converted into a .docx copy under the
    // cache folder.
    if (m_family != ".docx"_L1) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/wordtemplates"_s;
        source = m_office->docxCopy(m_template, cache, &error);
        if (source.isEmpty())
            return fail(error);
    }
    m_merged = m_work->filePath(u"merged.docx"_s);
    docmerge::MergeReport report;
    if (!docmerge::mergeDocxFile(source, m_merged, data, &report, &error))
        return fail(error);
    if (!report.unknownTags.isEmpty())
        ui::note(u"quordesktop: the Word template %1 of %2 (%3) has tags the job does not fill: %4"_s.arg(
            m_template, form, file, report.unknownTags.join(u", "_s)));
    for (const QString &warning : std::as_const(report.warnings))
        ui::note(u"quordesktop: the Word template %1 of %2: %3"_s.arg(m_template, form, warning));
    m_document = m_merged;
    // For example, an .odt template gets merged.docx converted to merged.odt.
    if (m_family != ".docx"_L1) {
        m_document = m_work->filePath(u"merged"_s + m_family);
        if (!m_office->convert(m_merged, m_document, &error))
            return fail(error);
    }
    return true;
}

bool DocOutput::copyTo(const QString &path)
{
    QFile in(m_document);
    QSaveFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return fail(u"%1 cannot be written: %2"_s.arg(path, out.errorString()));
    }
    const QByteArray bytes = in.readAll();
    // QSaveFile replaces the file at `path` only on commit, so a short write or a failed commit
    // leaves an existing file as it was.
    if (out.write(bytes) != bytes.size() || !out.commit())
        return fail(u"%1 cannot be written: %2"_s.arg(path, out.errorString()));
    return true;
}

bool DocOutput::exportTo(const QString &path)
{
    return !m_document.isEmpty() && copyTo(path);
}

bool DocOutput::print(int copies)
{
    if (m_document.isEmpty())
        return false;
    // The PDF is made from the merged .docx, not from the converted document, whatever the
    // template's format.
    const QString pdf = m_work->filePath(u"print.pdf"_s);
    QString error;
    if (!m_office->convert(m_merged, pdf, &error))
        return fail(error);
    const QString printToFile = m_renderer.printToFile;
    if (!printToFile.isEmpty()) {
        // The print file stands for the printer.
        QFile::remove(printToFile);
        if (!QFile::copy(pdf, printToFile))
            return fail(u"%1 cannot be written"_s.arg(printToFile));
        return true;
    }
    if (!cupsprint::printPdf(pdf, m_renderer.currentPrinter, copies, &error))
        return fail(error);
    return true;
}

void DocOutput::preview()
{
    if (m_document.isEmpty())
        return;
    // The folder may not exist yet, so it is created before the copy.
    const QString path = m_renderer.mailPath(m_form, m_file, m_family);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opening is tried only after a successful copy; a failed copy has already been reported by
    // fail().
    if (copyTo(path) && !desktop::openFile(path))
        ui::note(u"quordesktop: no program opened "_s + path);
}
