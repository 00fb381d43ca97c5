#pragma once

#include "expression.h"
#include <quor/report/scriptbudget.h>
#include <quor/report/scriptcounts.h>
#include <quor/report/template.h>

#include <QHash>
#include <QImage>

#include <functional>
#include <memory>

namespace quor::report {

// A template's script, run by an interpreter of our own that knows only a safe subset of the
// Pascal-like language templates are written in: global and local variables and constants,
// procedures and functions, assignments, if, case, for, while, repeat, begin/end, exit, break,
// continue, Inc/Dec, Set/Get of script values, the engine's expression functions, dataset
// fields and report variables, read-only Engine values, the properties of the report's own
// objects, bands and pages (visibility, texts, geometry, fonts, colours), a memo's Lines, a data
// band's DataSet.RecordCount, Engine.ShowBand and Engine.NewPage, and pictures loaded from the
// folders the report reads its pictures from. Nothing else reaches files, processes, the network
// or databases: a handler that names anything else (another method, a class, Report or dataset
// objects, `with`, `try`, `uses`) is skipped as a whole and said so.
//
// What a script may spend is bounded by a ScriptBudget; once it went past one of the report's
// budgets, failure() says which handler did and why, so that the report can be abandoned.
class Script final
{
public:
    // What the running engine lends the script.
    struct Host
    {
        ExpressionContext *context = nullptr; // fields, report variables, functions, aggregates
        // Engine.<name> (lower-case name) read-only values; false when unknown.
        std::function<bool(const QString &name, QVariant *value)> engineValue;
        // Whether the engine answers a function (upper-case name) beyond the built-in ones.
        std::function<bool(const QString &name)> hasFunction;
        std::function<void(const QString &text)> warn;
        // Engine.ShowBand: prints the band (and its child bands) where the page stands, running
        // its handlers, which may run while the calling handler waits. Engine.NewPage.
        std::function<void(const QString &band)> showBand;
        std::function<void()> newPage;
        // The picture in the file `name`, found only where the report's picture objects find
        // theirs; null when there is none.
        std::function<QImage(const QString &name)> picture;
        // The number of rows of the dataset named `name`.
        std::function<qlonglong(const QString &name)> recordCount;
        ScriptBudget budget;
    };

    // Parses `text`, the script of the template named `templateName` (for messages).
    Script(const QString &templateName, const QString &text);
    ~Script();
    Q_DISABLE_COPY_MOVE(Script)

    // Whether any procedure or global declaration parsed; for tests and the fuzzer.
    QStringList errors() const;
    QStringList procedureNames() const;

    // Attaches the template whose objects handlers read and change (the caller's own copy, which
    // it may reset between passes and attach again). The first call checks every handler the
    // template names, warns about those it skips, sets the global variables and runs the main
    // block.
    void bind(Template *templ, const Host &host);
    // Runs the handler `name` for the component `sender`; nothing for an empty name.
    void run(const QString &name, const QString &sender = QString());
    ScriptCounts counts() const;
    // Empty while the script keeps within the report's budgets; once it went past one, names
    // the template, the handler and the budget. No handler runs after that.
    QString failure() const;

    // True when the template names handlers or its script does more than `begin end.`.
    static bool needed(const Template &templ);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quor::report
