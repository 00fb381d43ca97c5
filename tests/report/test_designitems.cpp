// What the engine gives a designer: an object drawn as written, and the parser's verdict on
// expressions.
#include <quor/report/designitems.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

TEST(DesignItems, MemosShowTheirTextAsWrittenAndCheckTheirExpressions)
{
    DesignItems items({});
    ReportObject memo;
    memo.name = u"Total"_s;
    memo.rect = QRectF(10, 5, 300, 19);
    memo.text = u"Total: [SUM(<DS.\"AMOUNT\">)] [Page#]"_s;
    // The design item keeps the memo's rectangle and its raw text, with the bracketed expressions
    // left unevaluated.
    const PreparedItem item = items.item(memo);
    EXPECT_EQ(item.kind, PreparedItem::Text);
    EXPECT_EQ(item.rect, memo.rect);
    EXPECT_EQ(item.text, memo.text);
    EXPECT_TRUE(textExpressionErrors(memo).isEmpty());

    // Of the two bracketed expressions only the second fails to parse, so exactly one error is
    // expected and it quotes "1 +".
    memo.text = u"[IIF(<DS.\"A\"> > 1, 'big')] and [1 +]"_s;
    const QStringList errors = textExpressionErrors(memo);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(u"1 +"_s)) << errors[0].toStdString();

    const struct
    {
        QString expression;
        bool parses;
    } cases[] = {{u"<DS.\"A\"> * 2"_s, true}, {u"IIF(1 = 1, 'a', 'b')"_s, true}, {u"(1 + 2"_s, false},
        {u"'open"_s, false}, {u"1 +* 2"_s, false}};
    // expressionError gives an empty string when the expression parses.
    for (const auto &c : cases)
        EXPECT_EQ(expressionError(c.expression).isEmpty(), c.parses) << c.expression.toStdString();
}

TEST(DesignItems, BarcodesAndShapesAreDrawnByTheEngine)
{
    DesignItems items({});
    ReportObject code;
    code.kind = ReportObject::Barcode;
    code.barType = u"bcCode128"_s;
    code.text = u"ABC-123"_s;
    code.rect = QRectF(0, 0, 200, 60);
    const PreparedItem bars = items.item(code);
    // The bars are built from the barcode's text alone, with no report prepared.
    EXPECT_GT(bars.details().bars.size(), 10u);
    ReportObject shape;
    shape.kind = ReportObject::Shape;
    // The shape number is carried through unchanged into the item's details.
    shape.shape = 2;
    shape.rect = QRectF(0, 0, 50, 50);
    const PreparedItem drawn = items.item(shape);
    EXPECT_EQ(drawn.kind, PreparedItem::Shape);
    EXPECT_EQ(drawn.details().shape, 2);
}
