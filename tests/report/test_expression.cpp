/*
 * Evaluates report expressions against a stub context and checks the text each result turns into.
 * The Context answers the fields of one data row, two variables and one client function, and
 * records every name it could not resolve. The parameterised Evaluate test requires no error, the
 * expected text and no unresolved names. The other tests cover an unresolved name, malformed input
 * and division by zero.
 */
#include "expression.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

// A context with one dataset row, a few variables and a client function.
class Context : public ExpressionContext
{
public:
    // Accepts frxDBDataset1 in any letter case, or My Data exactly as written. Field names must
    // match case, and an unmatched field returns false without touching value.
    bool field(const QString &dataset, const QString &field, QVariant *value) override
    {
        if (dataset.compare(u"frxDBDataset1", Qt::CaseInsensitive) != 0 && dataset != u"My Data")
            return false;
        // NAME has spaces on both sides, so Trim has work to do. AMOUNT is text with a comma
        // decimal, and the case adding 0.5 expects 13, so the evaluator reads "12,5" as 12.5.
        if (field == u"NAME")
            *value = u"  Ana  "_s;
        else if (field == u"AMOUNT")
            *value = u"12,5"_s;
        else if (field == u"QTY")
            *value = 3;
        else
            return false;
        return true;
    }
    bool variable(const QString &name, QVariant *value) override
    {
        // Line matches in any letter case; Line# matches only as written.
        if (name.compare(u"Line", Qt::CaseInsensitive) == 0 || name == u"Line#") {
            *value = 4;
            return true;
        }
        if (name == u"Sintetico") {
            *value = u"S"_s;
            return true;
        }
        return false;
    }
    bool function(const QString &name, const QVariantList &args, QVariant *value) override
    {
        // The test calls DoubleIt but the match is on DOUBLEIT, so the expected 42 shows the
        // evaluator passes client function names upper-cased. With no arguments, args.value(0)
        // gives an invalid QVariant, which converts to 0.
        if (name != u"DOUBLEIT")
            return false;
        *value = args.value(0).toLongLong() * 2;
        return true;
    }
    void unknown(const QString &what) override { unknowns.append(what); }
    // Every name reported through unknown(), in order; Evaluate requires it to stay empty.
    QStringList unknowns;
};

struct Case
{
    const char *expression;
    const char *expected; // the result as text
};

class Expressions : public ::testing::TestWithParam<Case>
{
};

TEST_P(Expressions, Evaluate)
{
    Context ctx;
    QString error;
    const QVariant v = expression::evaluate(QString::fromUtf8(GetParam().expression), ctx, &error);
    // The error text is printed on failure, so a broken case shows the parser's own message.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(expression::toString(v).toStdString(), std::string(GetParam().expected));
    EXPECT_TRUE(ctx.unknowns.isEmpty()) << ctx.unknowns.join(u", "_s).toStdString();
}

// Notable cases: <Sintetico> = 'S' holds, so IIF yields the empty string. '10 / 4' gives 2.5 while
// '7 div 2' truncates to 3. A doubled quote inside a string stands for one quote, and #65#66 joins
// two character codes.
INSTANTIATE_TEST_SUITE_P(Census, Expressions,
    ::testing::Values(Case {"frxDBDataset1.\"QTY\"", "3"}, Case {"<frxDBDataset1.\"QTY\"> * 2", "6"},
        Case {"<My Data.\"QTY\"> + 1", "4"}, Case {"Trim(<frxDBDataset1.\"NAME\">)", "Ana"},
        Case {"UpperCase(Trim(<frxDBDataset1.\"NAME\">)) + '!'", "ANA!"},
        Case {"IIF(<frxDBDataset1.\"QTY\"> > 2, 'many', 'few')", "many"},
        Case {"IIF(<Sintetico> = 'S','','/'+<Sintetico>)", ""}, Case {"<Line> mod 2 = 0", "True"},
        Case {"(<Line#> mod 2)=0", "True"}, Case {"Copy('Freight', 2, 3)", "rei"}, Case {"Length('abc') + 1", "4"},
        Case {"<frxDBDataset1.\"AMOUNT\"> + 0.5", "13"}, Case {"FormatFloat('#,##0.00', 1234.5)", "1,234.50"},
        Case {"IntToStr(7) + 'x'", "7x"}, Case {"Round(2.6)", "3"}, Case {"10 / 4", "2.5"}, Case {"7 div 2", "3"},
        Case {"not (1 = 2) and (2 >= 2)", "True"}, Case {"'it''s'", "it's"}, Case {"#65#66", "AB"},
        Case {"DoubleIt(21)", "42"}, Case {"LowerCase('ABC')", "abc"},
        Case {"FormatDateTime('dd/mm/yyyy', EncodeDate(2019,06,12))", "12/06/2019"},
        Case {"<frxDBDataset1.\"QTY\"> <> 3", "False"}));

TEST(Expression, UnknownNamesAreReportedAndEmpty)
{
    Context ctx;
    // <Nope> contributes an empty value, so the sum is just "x". The name is reported once,
    // without its angle brackets.
    const QVariant v = expression::evaluate(u"<Nope> + 'x'", ctx);
    EXPECT_EQ(expression::toString(v), u"x"_s);
    EXPECT_EQ(ctx.unknowns, QStringList {u"Nope"_s});
}

TEST(Expression, SyntaxErrorsAreRefused)
{
    QString error;
    EXPECT_FALSE(expression::parse(u"(1 + ", &error));
    EXPECT_EQ(error, u"expression ends too early"_s);
    EXPECT_FALSE(expression::parse(u"'open", &error));
    EXPECT_EQ(error, u"unterminated string"_s);
    // Five hundred open parentheses and none closed; only the refusal is checked, not which
    // message is given.
    QString deep;
    for (int i = 0; i < 500; ++i)
        deep += u'(';
    EXPECT_FALSE(expression::parse(deep, &error));
}

TEST(Expression, DivisionByZeroIsAnError)
{
    Context ctx;
    QString error;
    // The failed division gives an invalid QVariant rather than a number, together with the
    // message.
    const QVariant v = expression::evaluate(u"1 / 0", ctx, &error);
    EXPECT_FALSE(v.isValid());
    EXPECT_EQ(error, u"division by zero"_s);
}

} // namespace
