/*
 * Report holds a template, along with the data sets, variables and functions bound to it and the
 * pages the engine prepares from them. Loading or setting a template discards any earlier prepared
 * pages. prepare, prepareToPdf and prepareInto all go through run, which copies the bound inputs
 * into an EngineInput and runs an Engine over the template. The pages are either kept for
 * paintPage and exportPdf or handed one by one to a PdfStream. Data sets and variables are keyed
 * by lower-case name and functions by upper-case name. The free functions scan a template:
 * referencedFields lists the fields its texts name, bindSampleData fills them with placeholder
 * rows, and wrappedLabels finds one-line memos whose text wraps.
 */
#include <quor/report/report.h>

#include "engine.h"
#include "textlayout.h"
#include <quor/report/pagepainter.h>
#include <quor/report/pdfstream.h>

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quor::report {

// Clears the prepared pages, page count and warnings first, so a failed load leaves nothing from
// the previous template. On failure the template is emptied too, and m_loaded stays false, so run
// refuses to prepare.
bool Report::load(const QString &path, QString *error)
{
    m_prepared = {};
    m_pageCount = 0;
    m_prepareWarnings.clear();
    m_loaded = m_loader.load(path, &m_template, error);
    if (!m_loaded)
        m_template = {};
    return m_loaded;
}

// Same reset as load, except that the loader reads the given bytes; path is handed to the loader
// along with them.
bool Report::loadFromData(const QByteArray &data, const QString &path, QString *error)
{
    m_prepared = {};
    m_pageCount = 0;
    m_prepareWarnings.clear();
    m_loaded = m_loader.loadData(data, path, &m_template, error);
    if (!m_loaded)
        m_template = {};
    return m_loaded;
}

// Installs a template built elsewhere and marks it loaded without going through the loader; unlike
// load, it leaves m_pageCount as it is until the next run.
void Report::setTemplate(Template t)
{
    m_prepared = {};
    m_prepareWarnings.clear();
    m_template = std::move(t);
    m_loaded = true;
}

// Keyed by the lower-cased name, so a data set whose name differs only in case replaces the
// earlier one; removeDataSet lowers its argument the same way.
void Report::setDataSet(const DataSet &dataSet)
{
    m_dataSets.insert(dataSet.name().toLower(), dataSet);
}

void Report::removeDataSet(const QString &name)
{
    m_dataSets.remove(name.toLower());
}

void Report::clearDataSets()
{
    m_dataSets.clear();
}

// The name is trimmed and lowered, so " Total" and "total" are the same variable.
void Report::setVariable(const QString &name, const QVariant &value)
{
    m_variables.insert(name.trimmed().toLower(), value);
}

void Report::clearVariables()
{
    m_variables.clear();
}

// Functions are keyed in upper case, unlike data sets and variables.
void Report::registerFunction(const QString &name, Function function)
{
    m_functions.insert(name.toUpper(), std::move(function));
}

// No page sink is given, so every page stays in m_prepared for paintPage and exportPdf.
bool Report::prepare(QString *error)
{
    return run(nullptr, error);
}

bool Report::prepareToPdf(const QString &path, const PdfOptions &options, QString *error)
{
    PdfStream stream(path, options);
    if (!prepareInto(stream, error))
        return false; // the stream abandons its file
    return stream.finish(error);
}

bool Report::prepareInto(PdfStream &stream, QString *error)
{
    // The writer loads the template's fonts while the first page is laid out.
    std::vector<FontSpec> fonts;
    // Collects each distinct font used by page-level and band-level objects, stopping at 16; fonts
    // past the sixteenth distinct one are not preloaded.
    const auto note = [&fonts](const ReportObject &object) {
        if (fonts.size() < 16 && std::find(fonts.begin(), fonts.end(), object.font) == fonts.end())
            fonts.push_back(object.font);
    };
    for (const Page &page : m_template.pages) {
        std::for_each(page.objects.begin(), page.objects.end(), note);
        for (const Band &band : page.bands)
            std::for_each(band.objects.begin(), band.objects.end(), note);
    }
    stream.preloadFonts(std::move(fonts));
    if (!run(&stream, error))
        return false;
    // The pages went to the stream as they were made; clearing m_prepared leaves nothing for
    // paintPage or exportPdf afterwards.
    m_prepared = {};
    return true;
}

// Every prepare path comes here. Results and script counts are cleared before the loaded check, so
// even a refused run leaves no stale pages.
bool Report::run(PdfStream *stream, QString *error)
{
    m_prepared = {};
    m_pageCount = 0;
    m_prepareWarnings.clear();
    m_scriptCounts = {};
    if (!m_loaded) {
        if (error)
            *error = u"no report template is loaded"_s;
        return false;
    }
    EngineInput input;
    input.dataSets = m_dataSets;
    input.variables = m_variables;
    input.functions = m_functions;
    // When m_now is valid it fixes the clock, which makes dates in the output repeatable;
    // otherwise the current time is used.
    input.now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    input.maxPages = m_maxPages;
    input.scriptBudget = m_scriptBudget;
    input.pictureFolders = m_pictureFolders;
    if (stream) {
        // Each finished page is moved into the stream; pageSinkError is handed to the engine along
        // with the sink.
        input.pageSink = [stream](PreparedPage &&page) { return stream->add(std::move(page)); };
        input.pageSinkError = u"the PDF cannot be written"_s;
    }
    Engine engine(m_template, input);
    bool ok = engine.run(&m_prepared, error);
    // When the stream has recorded an error of its own, that message replaces the engine's.
    if (!ok && stream && !stream->error().isEmpty() && error)
        *error = stream->error();
    // Warnings and script counts are kept even when the run fails; only the pages are dropped.
    m_prepareWarnings = engine.warnings();
    m_scriptCounts = engine.scriptCounts();
    if (!ok)
        m_prepared = {};
    // The page count follows m_prepared, so it is 0 after any failure.
    m_pageCount = int(m_prepared.pages.size());
    return ok;
}

void Report::paintPage(int index, QPainter *painter, const QRectF &target) const
{
    // An out-of-range index paints nothing, as does any index when nothing is prepared.
    if (index < 0 || index >= int(m_prepared.pages.size()))
        return;
    quor::report::paintPage(painter, m_prepared.pages[std::size_t(index)], target);
}

bool Report::exportPdf(const QString &path, const PdfOptions &options, QString *error) const
{
    return quor::report::exportPdf(m_prepared, path, options, error);
}

QStringList Report::warnings() const
{
    // Loader warnings come first, then those of the last run.
    return m_template.warnings + m_prepareWarnings;
}

// Maps each data-set name to the field names the template refers to, in first-seen order and
// without duplicates. Texts are searched for DS."Field" references. Objects bound directly to a
// dataset and field add that pair. A data band whose dataset has no field gets an empty list, so
// that it still appears.
QHash<QString, QStringList> Report::referencedFields() const
{
    QHash<QString, QStringList> fields;
    // Example: in the text Orders."Total" the lazy first group takes Orders and the second group
    // takes Total. The first group may hold blanks and dots, so a preceding word joined by a blank
    // is taken as part of the name.
    static const QRegularExpression ref(u"([A-Za-z_][A-Za-z0-9_ .]*?)\\.\"([^\"]+)\""_s);
    const auto scan = [&](const QString &text) {
        auto it = ref.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            // Trimming removes blanks captured before the dot.
            QString ds = m.captured(1).trimmed();
            // "<DS" or "[DS" are caught without the bracket; names never start with blanks.
            QStringList &list = fields[ds];
            if (!list.contains(m.captured(2)))
                list.append(m.captured(2));
        }
    };
    const auto scanObjects = [&](const std::vector<ReportObject> &objects) {
        for (const ReportObject &o : objects) {
            scan(o.text);
            scan(o.expression);
            scan(o.fileLink);
            scan(o.highlight.condition);
            if (!o.dataSet.isEmpty() && !o.dataField.isEmpty()) {
                QStringList &list = fields[o.dataSet];
                if (!list.contains(o.dataField))
                    list.append(o.dataField);
            }
        }
    };
    for (const Page &p : m_template.pages) {
        scanObjects(p.objects);
        for (const Band &b : p.bands) {
            scanObjects(b.objects);
            scan(b.filter);
            scan(b.condition);
            if (b.isData() && !b.dataSet.isEmpty() && !fields.contains(b.dataSet))
                fields.insert(b.dataSet, {});
        }
    }
    return fields;
}

// Binds a small data set to every name referencedFields finds, plus the names in extraFields, so
// the template can be prepared without real data. An extra name that matches an existing one in
// another case is merged into it. An extra column is added only if it is absent in any case.
void bindSampleData(Report &report, const QHash<QString, QStringList> &extraFields)
{
    QHash<QString, QStringList> fields = report.referencedFields();
    for (auto extra = extraFields.cbegin(); extra != extraFields.cend(); ++extra) {
        QStringList *columns = nullptr;
        for (auto it = fields.begin(); it != fields.end() && !columns; ++it) {
            if (it.key().compare(extra.key(), Qt::CaseInsensitive) == 0)
                columns = &it.value();
        }
        if (!columns)
            columns = &fields[extra.key()];
        for (const QString &c : extra.value()) {
            if (!columns->contains(c, Qt::CaseInsensitive))
                columns->append(c);
        }
    }
    // In name order, so that the same template always gets the same rows.
    QStringList names = fields.keys();
    names.sort();
    for (const QString &name : std::as_const(names)) {
        const QStringList &columns = fields[name];
        DataSet ds(name, columns);
        // Each data set gets three rows. Row 0 repeats the column names; rows 1 and 2 hold
        // row*1000 plus the column position. With columns A and B, row 1 is 1000, 1001 and row 2
        // is 2000, 2001.
        for (int row = 0; row < 3; ++row) {
            QStringList values;
            for (const QString &f : columns)
                values.append(row == 0 ? f : QString::number(row * 1000 + values.size()));
            ds.addRow(values);
        }
        report.setDataSet(ds);
    }
}

namespace {

void checkLabel(const ReportObject &o, std::vector<WrappedLabel> *out)
{
    // Only plain one-line Memo texts qualify. Objects with rotation, no word wrap, auto width,
    // HTML, a data field, empty or multi-line text, an expression opener in expression mode, or a
    // font family containing "3 of 9" are left out.
    if (o.kind != ReportObject::Memo || o.rotation != 0 || !o.wordWrap || o.autoWidth || o.allowHtml
        || !o.dataField.isEmpty() || o.text.trimmed().isEmpty() || o.text.contains(u'\r') || o.text.contains(u'\n')
        || (o.allowExpressions && o.text.contains(o.exprOpen))
        || o.font.family.contains(u"3 of 9", Qt::CaseInsensitive))
        return;
    TextStyle style;
    style.font = o.font;
    style.hAlign = o.hAlign;
    style.vAlign = o.vAlign;
    style.gapX = o.gapX;
    style.gapY = o.gapY;
    style.lineSpacing = o.lineSpacing;
    const QSizeF box = o.rect.size();
    // A box with room for two or more lines is left out, so only boxes that hold a single line are
    // checked.
    if (lineCapacity(style, box) >= 2)
        return;
    const TextBlock block = layoutText(o.text, style, box);
    if (block.lines.size() < 2)
        return;
    // Laying the text out again without wrap gives its natural width. The last field is true when
    // that width, less both gaps, passes the inner width by more than the share nearFitShare. If
    // nearFitShare were 0.1 and the inner width 100, it would be true only past 110.
    style.wordWrap = false;
    const double natural = layoutText(o.text, style, box).naturalWidth;
    const double inner = box.width() - 2 * style.gapX;
    out->push_back({o.name, o.text, box.width(), natural, natural - 2 * style.gapX > inner * (1 + nearFitShare)});
}

} // namespace

// Checks the page-level objects, then the band objects, of every page in template order.
std::vector<WrappedLabel> wrappedLabels(const Template &t)
{
    std::vector<WrappedLabel> out;
    for (const Page &page : t.pages) {
        for (const ReportObject &o : page.objects)
            checkLabel(o, &out);
        for (const Band &band : page.bands) {
            for (const ReportObject &o : band.objects)
                checkLabel(o, &out);
        }
    }
    return out;
}

} // namespace quor::report
