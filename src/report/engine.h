#pragma once

#include "evaluator.h"
#include "expression.h"
#include "objectbuilder.h"
#include "pictureresolver.h"
#include "script.h"
#include <quor/report/dataset.h>
#include <quor/report/prepared.h>
#include <quor/report/template.h>

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <functional>
#include <map>
#include <memory>

namespace quor::report {

using ReportFunction = std::function<QVariant(const QVariantList &args)>;

// Everything a run of the engine reads besides the template.
struct EngineInput
{
    QHash<QString, DataSet> dataSets; // keyed by lower-case name
    QHash<QString, QVariant> variables; // keyed by lower-case name
    QHash<QString, ReportFunction> functions; // keyed by upper-case name
    QDateTime now;
    int maxPages = 20000;
    // When set, each page of the final pass is moved out to it as soon as nothing can change it
    // any more (the next page has started, or the run has ended); its place in the prepared
    // pages stays, empty. Returning false stops the run with `pageSinkError`.
    std::function<bool(PreparedPage &&page)> pageSink;
    QString pageSinkError;
    ScriptBudget scriptBudget;
    // Folders besides the template's own where its pictures may be read.
    QStringList pictureFolders;
};

// Lays a template out into prepared pages. It plans each page's bands (stacked by type; data
// bands nested into master-detail trees with their headers, footers and groups), iterates the
// data bands over their datasets and paginates: page breaks, headers printed again, stretching
// and shifting inside a band, columns, subreports. As the expressions' context it answers
// fields, variables and aggregates for the current row. Evaluating expressions, building each
// object's item and finding pictures are left to Evaluator, ObjectBuilder and PictureResolver.
// One Engine serves one run.
class Engine final : public ExpressionContext
{
public:
    Engine(const Template &templ, const EngineInput &input);
    ~Engine() override;

    bool run(PreparedReport *out, QString *error);
    QStringList warnings() const { return m_warnings; }
    // How the template's event handlers fared; all zero for a template without any.
    ScriptCounts scriptCounts() const { return m_script ? m_script->counts() : ScriptCounts(); }

    // ExpressionContext
    bool field(const QString &dataset, const QString &field, QVariant *value) override;
    bool variable(const QString &name, QVariant *value) override;
    bool function(const QString &name, const QVariantList &args, QVariant *value) override;
    bool aggregate(
        const QString &name, const ExprPtr &argument, const QString &band, int flags, QVariant *value) override;
    void unknown(const QString &what) override;

private:
    struct DataNode; // a data band with its header, footer, groups and detail bands
    struct Plan; // the bands of one report page, arranged for printing
    struct Output; // where bands go: the page being filled, or a subreport's items
    struct ObjectInstance;
    struct BandInstance
    {
        double height = 0;
        std::vector<PreparedItem> items;
    };
    struct Record
    {
        const DataNode *node;
        int row;
        int parent; // record of the enclosing master row, or -1
    };

    bool runPass(PreparedReport *out, QString *error);
    std::unique_ptr<Plan> makePlan(const Page &page);
    bool printPage(const Page &page, bool first);
    bool printDataNode(DataNode *node);
    std::vector<int> rowsFor(const DataNode *node);
    bool printBand(const Band *band, const DataNode *aggNode, int aggStart, double x = 0, bool columnRow = false);
    bool printBandChain(const Band *band, const DataNode *aggNode, int aggStart);
    BandInstance buildBand(const Band &band, double width);
    void buildObject(const ReportObject &o, ObjectInstance *inst);
    void buildChart(const ReportObject &o, ObjectInstance *inst);
    void place(BandInstance &bi, double x, double y);
    bool ensureSpace(double height);
    bool newPage();
    void startPage();
    bool handOver(PreparedPage &page);
    void endPage(bool last);
    void addPageObjects();
    BandInstance layoutSubreport(const QString &pageName, double width);

    void warn(const QString &text);
    const Band *bandByName(const QString &name) const;
    void startScript();
    void showBand(const QString &name);
    void fire(const QString &handler, const QString &sender)
    {
        if (m_script && !handler.isEmpty()) {
            m_script->run(handler, sender);
            scriptFailed();
        }
    }
    // A script past its budgets ends the run with its message.
    bool scriptFailed();
    bool engineValue(const QString &name, QVariant *value) const;

    const Template &m_original;
    // With event handlers, the engine lays out its own copy of the template, which they change.
    std::unique_ptr<Template> m_scripted;
    const Template &m_template; // *m_scripted or m_original
    std::unique_ptr<Script> m_script;
    bool m_finalPass = true;
    bool m_started = false; // OnStartReport ran
    const EngineInput &m_input;
    QStringList m_warnings;
    QSet<QString> m_warned;
    Evaluator m_evaluator;
    PictureResolver m_pictures;
    ObjectBuilder m_builder;
    struct FieldRef
    {
        QString key; // lower-case dataset name
        const DataSet *dataSet = nullptr;
        int column = -1;
    };
    QHash<std::pair<QString, QString>, FieldRef> m_fieldCache; // (dataset, field) as written
    QHash<QString, int> m_cursor; // lower-case dataset -> row
    QSet<QString> m_evaluatingVars;
    bool m_needTotalPages = false;
    int m_totalPages = 0;

    // state of one pass
    PreparedReport *m_out = nullptr;
    Plan *m_plan = nullptr;
    Output *m_output = nullptr;
    std::vector<Record> m_records;
    std::vector<int> m_recordStack; // current master record per nesting level
    int m_pageStartSeq = 0;
    int m_pageNo = 0;
    int m_line = 0;
    int m_lineInRun = 0; // Line#: the row within the current run of the data band, groups ignored
    const DataNode *m_currentNode = nullptr;
    const DataNode *m_aggNode = nullptr;
    int m_aggStart = 0;
    int m_subreportDepth = 0;
    // Bands printed by Engine.ShowBand from handlers of bands it printed.
    static constexpr int maxShowBandDepth = 16;
    int m_showBandDepth = 0;
    double m_lastBandHeight = 0;
    double m_lastY = 0;
    bool m_failed = false;
    QString m_error;
};

} // namespace quor::report
