#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace quor::report {

// The longest text an expression may make, in characters, unless its context says otherwise.
constexpr qint64 MaxTextLength = qint64(4) << 20;

// A parsed expression of a template: the small Pascal-like language of memo brackets, band
// conditions, filters and highlight conditions. Parsing is done once per distinct text; the
// tree is then evaluated per row against an ExpressionContext.
struct ExprNode
{
    enum Kind { Literal, Field, Name, Call, Unary, Binary };
    Kind kind = Literal;
    QVariant value; // Literal
    QString dataset; // Field
    QString name; // Field: field name; Name: identifier; Call: upper-case function name; Unary/Binary: operator
    std::vector<std::shared_ptr<const ExprNode>> args; // Call arguments; Unary: 1 operand; Binary: 2
};
using ExprPtr = std::shared_ptr<const ExprNode>;

// What an expression can see. Each lookup returns false when it does not know the name.
class ExpressionContext
{
public:
    virtual ~ExpressionContext() = default;
    virtual bool field(const QString &dataset, const QString &field, QVariant *value) = 0;
    // Report variables and system variables (Page#, Date, Line ...). `name` keeps its spelling.
    virtual bool variable(const QString &name, QVariant *value) = 0;
    // Functions beyond the built-in ones (client functions). `name` is upper case.
    virtual bool function(const QString &name, const QVariantList &args, QVariant *value)
    {
        Q_UNUSED(name)
        Q_UNUSED(args)
        Q_UNUSED(value)
        return false;
    }
    // SUM, COUNT, AVG, MIN, MAX over the rows of a data band. `band` may be empty.
    virtual bool aggregate(
        const QString &name, const ExprPtr &argument, const QString &band, int flags, QVariant *value)
    {
        Q_UNUSED(name)
        Q_UNUSED(argument)
        Q_UNUSED(band)
        Q_UNUSED(flags)
        Q_UNUSED(value)
        return false;
    }
    // Called for names and fields nobody knows; they evaluate to an empty value.
    virtual void unknown(const QString &what) { Q_UNUSED(what) }
    // Asked before an operation on texts reads `read` characters and makes a text of `size`
    // characters. False stops the whole evaluation, which then gives an empty value: this is how
    // a context bounds the time and memory an expression takes. By default a text may not be
    // longer than MaxTextLength.
    virtual bool admitText(qint64 read, qint64 size)
    {
        Q_UNUSED(read)
        return size <= MaxTextLength;
    }
};

namespace expression {

// Parses `text`; returns null and sets `error` when it is not an expression.
ExprPtr parse(QStringView text, QString *error = nullptr);
// Parses the longest expression at the start of `text` and sets `end` to where it stopped (for
// a statement language that embeds expressions); null with `error` when none parses there.
ExprPtr parsePrefix(QStringView text, qsizetype *end, QString *error = nullptr);
// True for the functions evaluate() knows by themselves (upper-case name).
bool isBuiltinFunction(const QString &upperName);
// Evaluates a parsed expression. Failures (a division by zero, a wrong argument) give an
// invalid QVariant and set `error`.
QVariant evaluate(const ExprNode &node, ExpressionContext &context, QString *error = nullptr);
// Parses and evaluates.
QVariant evaluate(QStringView text, ExpressionContext &context, QString *error = nullptr);

// Conversions with the language's rules.
bool isNumeric(const QVariant &v);
double toDouble(const QVariant &v, bool *ok = nullptr);
bool toBool(const QVariant &v);
QString toString(const QVariant &v);

} // namespace expression

} // namespace quor::report
