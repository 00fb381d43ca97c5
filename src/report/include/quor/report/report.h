#pragma once

#include <quor/report/dataset.h>
#include <quor/report/pdfexport.h>
#include <quor/report/prepared.h>
#include <quor/report/scriptbudget.h>
#include <quor/report/scriptcounts.h>
#include <quor/report/template.h>
#include <quor/report/templateloader.h>

#include <QDateTime>
#include <QHash>
#include <QVariant>

#include <functional>

class QPainter;

namespace quor::report {

class PdfStream;

// A report: a template, the data bound to it, and the pages prepared from them.
//
//     Report report;
//     QString error;
//     if (!report.load(u"invoice.fr3"_s, &error)) ...
//     report.setDataSet(jobRow);                 // named "frxDBDataset1"
//     report.setVariable(u"Logo"_s, logoPath);
//     if (!report.prepare(&error)) ...
//     exportPdf(report.prepared(), u"out.pdf"_s, PdfOptions(), &error);
//
// Event handlers of the template's script run in the engine's own interpreter, which knows only
// a safe subset of the script language; handlers it does not run are listed in warnings(),
// together with dialog pages, database components and unknown object classes.
class Report
{
public:
    using Function = std::function<QVariant(const QVariantList &args)>;

    // Reads the template at `path`; an inherited report's parent is looked for beside it.
    // Returns false and says why in `error` when the file is missing or not a template.
    bool load(const QString &path, QString *error = nullptr);
    // Reads a template held in memory; `path` names it (and locates a parent report).
    bool loadFromData(const QByteArray &data, const QString &path, QString *error = nullptr);
    void setParentResolver(TemplateLoader::ParentResolver resolver) { m_loader.setParentResolver(std::move(resolver)); }
    // Takes a template model as it stands (one a designer is editing) in place of a loaded file.
    void setTemplate(Template t);
    bool isLoaded() const { return m_loaded; }
    const Template &reportTemplate() const { return m_template; }

    // Binds a dataset under its name, replacing one of the same name (case ignored).
    void setDataSet(const DataSet &dataSet);
    void removeDataSet(const QString &name);
    void clearDataSets();
    // Sets a report variable to a value (not an expression); it hides a template variable of
    // the same name. Names ignore case.
    void setVariable(const QString &name, const QVariant &value);
    void clearVariables();
    // Registers a function that expressions can call by `name` (case ignored).
    void registerFunction(const QString &name, Function function);
    // The time that Date, Time and Now give; the current time when never set.
    void setNow(const QDateTime &now) { m_now = now; }
    // Preparation stops with an error beyond this many pages.
    void setMaxPages(int pages) { m_maxPages = pages; }
    // What the template's script may spend; past a budget of the report, preparation stops.
    void setScriptBudget(const ScriptBudget &budget) { m_scriptBudget = budget; }
    // Folders besides the template's own from which its pictures may be read; no other file is.
    void setPictureFolders(const QStringList &folders) { m_pictureFolders = folders; }

    // Lays the report out, discarding pages prepared before. Returns false with a reason when
    // no page can be made (no template, no report page, the page limit reached).
    bool prepare(QString *error = nullptr);
    const PreparedReport &prepared() const { return m_prepared; }
    int pageCount() const { return m_pageCount; }
    // Paints prepared page `index` (0-based) so that the paper fills `target`.
    void paintPage(int index, QPainter *painter, const QRectF &target) const;
    bool exportPdf(const QString &path, const PdfOptions &options, QString *error = nullptr) const;
    // prepare() and exportPdf() at once, in less time: each page goes to a writer on a second
    // thread as soon as it is finished and is let go once written, so memory stays flat whatever
    // the page count. The PDF is the one exportPdf() writes. Afterwards prepared() holds no pages
    // and pageCount() tells how many were written. Returns false with a reason, and writes no
    // file, when the report cannot be prepared or the file cannot be written.
    bool prepareToPdf(const QString &path, const PdfOptions &options, QString *error = nullptr);
    // The layout of prepareToPdf() into a stream the caller made, and finishes or closes: a caller
    // can go on with other work while the writer completes the file. False with a reason when
    // the report cannot be prepared; the stream, then, must be let go unfinished.
    bool prepareInto(PdfStream &stream, QString *error = nullptr);

    // What the template uses that the engine does not do, and what went wrong while preparing
    // (unknown names, pictures not found, unbound datasets).
    QStringList warnings() const;
    // How the template's event handlers fared in the last prepare().
    ScriptCounts scriptCounts() const { return m_scriptCounts; }

    // The fields the template reads, by dataset name: what a caller must bind.
    QHash<QString, QStringList> referencedFields() const;

private:
    // Lays the report out; with a stream, each finished page goes to it.
    bool run(PdfStream *stream, QString *error);

    TemplateLoader m_loader;
    Template m_template;
    bool m_loaded = false;
    QHash<QString, DataSet> m_dataSets;
    QHash<QString, QVariant> m_variables;
    QHash<QString, Function> m_functions;
    QDateTime m_now;
    int m_maxPages = 20000;
    ScriptBudget m_scriptBudget;
    QStringList m_pictureFolders;
    PreparedReport m_prepared;
    int m_pageCount = 0;
    QStringList m_prepareWarnings;
    ScriptCounts m_scriptCounts;
};

// Binds sample values for every field the template reads (Report::referencedFields()), so that
// a template shows filled in without data: three rows per dataset, the first holding each
// field's own name, the next two numbers (1000 and 2000 plus the field's column). Datasets
// whose names differ only in case are bound once, the last in name order winning.
// `extraFields` adds fields (by dataset name, case ignored) that the template does not read yet,
// such as the columns a designer offers.
void bindSampleData(Report &report, const QHash<QString, QStringList> &extraFields = {});

// A one-line label that the layout breaks onto a line its box cannot show, so that its end is
// lost: a memo of fixed text (no expression, no line break) with word wrap on, in a box less than
// two lines tall.
struct WrappedLabel
{
    QString name;
    QString text;
    double boxWidth = 0; // the memo's width, gaps included
    double textWidth = 0; // the width its text needs on one line, gaps included
    // Too wide for its box in the template itself: more than a condensed line may be, so it
    // wraps as it did for its author. The others lose an end that their author saw.
    bool overflow = false;
};

// The wrapped one-line labels of a template's report pages, in page and band order.
std::vector<WrappedLabel> wrappedLabels(const Template &t);

} // namespace quor::report
