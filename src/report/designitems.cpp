/*
 * Draws report objects as a designer shows them, with no data behind them. NoValues reports every
 * field and variable as unknown to an Evaluator, which feeds an ObjectBuilder whose pictures are
 * searched in the template folder. Memo and rich objects are drawn with expressions, highlights
 * and zero hiding turned off, so their text appears as written. The two free functions check
 * expressions: one by parsing, the other by expanding a memo's text and keeping the messages that
 * begin with "expression not understood".
 */
#include <quor/report/designitems.h>

#include "evaluator.h"
#include "expression.h"
#include "objectbuilder.h"
#include "pictureresolver.h"

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// A design has no rows: every field and variable is unknown, and a memo's text is not expanded.
class NoValues final : public ExpressionContext
{
public:
    bool field(const QString &, const QString &, QVariant *) override { return false; }
    bool variable(const QString &, QVariant *) override { return false; }
};

} // namespace

struct DesignItems::Private
{
    // evaluator refers to values, and builder refers to evaluator and pictures, so these members
    // are declared after what they refer to.
    explicit Private(const QString &folder)
        : evaluator(values, nullptr)
        , pictures(QStringList {folder}, nullptr)
        , builder(evaluator, pictures)
    { }

    NoValues values;
    Evaluator evaluator;
    PictureResolver pictures;
    ObjectBuilder builder;
};

DesignItems::DesignItems(const QString &templateFolder)
    : d(std::make_unique<Private>(templateFolder))
{ }

DesignItems::~DesignItems() = default;

PreparedItem DesignItems::item(const ReportObject &object)
{
    if (object.kind != ReportObject::Memo && object.kind != ReportObject::Rich)
        return d->builder.draw(object);
    // The changes are made on a copy, so the caller's object keeps its own settings.
    ReportObject asWritten = object;
    asWritten.allowExpressions = false;
    asWritten.hasHighlight = false;
    asWritten.hideZeros = false;
    return d->builder.draw(asWritten);
}

QString expressionError(const QString &expression)
{
    QString error;
    if (expression::parse(expression, &error))
        return QString();
    // A parse can fail without giving a message, so a fixed text makes sure a failure never reads
    // as success.
    return error.isEmpty() ? u"not an expression"_s : error;
}

QStringList textExpressionErrors(const ReportObject &memo)
{
    QStringList errors;
    NoValues values;
    Evaluator evaluator(values, [&errors](const QString &text) {
        if (text.startsWith(u"expression not understood"_s))
            errors << text;
    });
    evaluator.expandText(memo, memo.text);
    return errors;
}

} // namespace quor::report
