#pragma once

#include "expression.h"
#include <quor/report/template.h>

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace quor::report {

// Evaluates a template's expressions against an ExpressionContext, which answers fields,
// variables, functions and aggregates: the engine's current row, or any values a caller has.
// Each distinct expression is parsed once and each memo text cut at its brackets once; both are
// reused for every row. What does not parse or fails goes to the warning callback and evaluates
// to nothing.
class Evaluator final
{
public:
    using Warn = std::function<void(const QString &text)>;

    Evaluator(ExpressionContext &context, Warn warn);
    ~Evaluator();
    Q_DISABLE_COPY_MOVE(Evaluator)

    ExpressionContext &context() const { return m_context; }
    void warn(const QString &text) const;

    // The parse of `expr`; null (warned once) when it does not parse.
    ExprPtr parsed(const QString &expr);
    // The value of `expr`; `ok` is false when it does not parse.
    QVariant evaluate(const QString &expr, bool *ok = nullptr);
    // The value of `p`, the parse of `expr` (null when it did not parse).
    QVariant evaluate(const ExprPtr &p, const QString &expr, bool *ok);
    // `text` with each expression between `o`'s delimiters replaced by its value, formatted by
    // the bracket's format tag, else `o`'s format for that bracket, else its display format.
    // A bracket that does not parse, or is not closed, stays as written.
    QString expandText(const ReportObject &o, const QString &text);

private:
    struct TextPiece;
    struct SplitText;
    static std::vector<TextPiece> splitText(const QString &open, const QString &close, const QString &text);

    ExpressionContext &m_context;
    Warn m_warn;
    QHash<QString, ExprPtr> m_exprCache;
    // memo texts cut at their brackets, by text; one entry per pair of delimiters
    QHash<QString, std::vector<std::shared_ptr<SplitText>>> m_splitCache;
};

} // namespace quor::report
