// Layout of small templates: where items land on the prepared pages.
#include "reporttestutil.h"
#include "textlayout.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

namespace {

// Item rects are in page coordinates, so tests subtract margin to get positions inside the
// printable area. printable is that area's height, used to find the page footer at its bottom.
const double margin = values::mmToPx(10); // the page helper's margins
const double printable = values::mmToPx(277);

// Template memo at its band's origin, 200 by 20. Extra attributes go before Text, and the text is
// HTML-escaped so quotes in expressions such as DS."N" stay valid inside the attribute.
QString memo(const QString &name, const QString &text, const QString &extra = {})
{
    return u"<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" %3 Text=\"%2\"/>"_s.arg(
        name, text.toHtmlEscaped(), extra);
}

// Band element whose class also closes it, with extra attributes (dataset, columns, child) after
// the geometry. The Top given here is not where the band lands, since layout stacks bands by type.
QString band(const QString &cls, const QString &name, double top, double height, const QString &content,
    const QString &extra = {})
{
    return u"<%1 Name=\"%2\" Top=\"%3\" Height=\"%4\" Width=\"718,1107\" %5>%6</%1>"_s.arg(cls, name)
        .arg(top)
        .arg(height)
        .arg(extra, content);
}

// Rows numbered from 1, with AMOUNT ten times N. GROUP is A for the first rows/2 rows and B for
// the rest, so 4 rows give A, A, B, B and 3 rows give A, B, B.
DataSet numbers(int rows, const QString &name = u"DS"_s)
{
    DataSet ds(name, {u"N"_s, u"GROUP"_s, u"AMOUNT"_s});
    for (int i = 1; i <= rows; ++i)
        ds.addRow(QStringList {QString::number(i), i <= rows / 2 ? u"A"_s : u"B"_s, QString::number(i * 10)});
    return ds;
}

// The tops of the items of that name relative to the printable area, rounded to 0.01 px.
std::vector<double> tops(const PreparedPage &page, const QString &name)
{
    // Rounding to hundredths lets whole vectors be compared exactly with EXPECT_EQ despite float
    // error from mm-to-px conversion.
    std::vector<double> ys;
    for (const PreparedItem *it : page.findAll(name))
        ys.push_back(std::round((it->rect.top() - margin) * 100) / 100);
    return ys;
}

// Bands written out of order still land as title, page header, data rows and summary, with the
// page footer at the bottom of the printable area. Heights 50 and 30 put the header at 50 and rows
// at 80, 105 and 130, 25 apart. The summary follows at 155 and sums AMOUNT as 10 + 20 + 30 = 60.
TEST(Layout, BandsStackByTypeNotByXmlOrder)
{
    const QString bands = band(u"TfrxPageFooter"_s, u"PF"_s, 10, 20, memo(u"Foot"_s, u"[Page#]"_s))
        + band(u"TfrxMasterData"_s, u"MD"_s, 20, 25, memo(u"Row"_s, u"[DS.\"N\"]"_s), u"DataSetName=\"DS\""_s)
        + band(u"TfrxPageHeader"_s, u"PH"_s, 30, 30, memo(u"Head"_s, u"Header"_s))
        + band(u"TfrxReportTitle"_s, u"RT"_s, 40, 50, memo(u"Title"_s, u"Title"_s))
        + band(u"TfrxReportSummary"_s, u"RS"_s, 5, 15, memo(u"Sum"_s, u"[SUM(<DS.\"AMOUNT\">, MD)]"_s));
    Report report;
    report.setDataSet(numbers(3));
    ASSERT_TRUE(prepare(report, page(bands)));
    ASSERT_EQ(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    ASSERT_TRUE(hasItems(p, {u"Title"_s, u"Head"_s, u"Sum"_s, u"Foot"_s, u"Row"_s}));
    EXPECT_NEAR(p.find(u"Title"_s)->rect.top() - margin, 0, 0.01);
    EXPECT_NEAR(p.find(u"Head"_s)->rect.top() - margin, 50, 0.01);
    EXPECT_EQ(tops(p, u"Row"_s), (std::vector<double> {80, 105, 130}));
    EXPECT_NEAR(p.find(u"Sum"_s)->rect.top() - margin, 155, 0.01);
    EXPECT_EQ(p.find(u"Sum"_s)->text, u"60"_s);
    EXPECT_NEAR(p.find(u"Foot"_s)->rect.top() - margin, printable - 20, 0.01);
    EXPECT_NEAR(p.find(u"Row"_s)->rect.left(), margin, 0.01);
}

TEST(Layout, PageBreakWhenABandDoesNotFit)
{
    // TotalPages# needs the final page count, so the header on page 2 reads "Page 2 of 3".
    const QString bands = band(u"TfrxPageHeader"_s, u"PH"_s, 0, 40, memo(u"Head"_s, u"Page [Page#] of [TotalPages#]"_s))
        + band(u"TfrxMasterData"_s, u"MD"_s, 50, 100, memo(u"Row"_s, u"[DS.\"N\"]"_s), u"DataSetName=\"DS\""_s)
        + band(u"TfrxPageFooter"_s, u"PF"_s, 200, 30, memo(u"Foot"_s, u"end"_s));
    Report report;
    report.setDataSet(numbers(25));
    ASSERT_TRUE(prepare(report, page(bands)));
    // 1046.9 px less header 40 and footer 30: nine rows of 100 px a page.
    ASSERT_EQ(report.pageCount(), 3);
    const auto &pages = report.prepared().pages;
    // 25 rows at nine a page split as 9, 9 and 7, and page 2 starts with row 10 right under the 40
    // px header.
    EXPECT_EQ(pages[0].findAll(u"Row"_s).size(), 9u);
    EXPECT_EQ(pages[1].findAll(u"Row"_s).size(), 9u);
    EXPECT_EQ(pages[2].findAll(u"Row"_s).size(), 7u);
    ASSERT_TRUE(hasItems(pages[1], {u"Row"_s, u"Head"_s}));
    ASSERT_TRUE(hasItems(pages[2], {u"Foot"_s}));
    EXPECT_EQ(pages[1].find(u"Row"_s)->text, u"10"_s);
    EXPECT_NEAR(pages[1].find(u"Row"_s)->rect.top() - margin, 40, 0.01);
    EXPECT_EQ(pages[1].find(u"Head"_s)->text, u"Page 2 of 3"_s);
    EXPECT_EQ(pages[2].find(u"Foot"_s)->text, u"end"_s);
}

TEST(Layout, StretchedBandGrowsAndShiftsObjectsBelow)
{
    const QString longText = u"one two three four five six seven eight nine ten eleven twelve"_s;
    const QString content
        = u"<TfrxMemoView Name=\"Long\" Left=\"0\" Top=\"0\" Width=\"60\" Height=\"20\" "
          u"StretchMode=\"smActualHeight\" Text=\"%1\"/>"
          u"<TfrxMemoView Name=\"Below\" Left=\"0\" Top=\"25\" Width=\"60\" Height=\"20\" Text=\"b\"/>"
          u"<TfrxMemoView Name=\"Beside\" Left=\"100\" Top=\"25\" Width=\"60\" Height=\"20\" Text=\"c\"/>"_s.arg(
              longText);
    // Long wraps past three lines in 60 px and stretches its band. Below sits under Long and moves
    // down by the growth, while Beside stands to its right and stays put. The summary moves by the
    // same growth.
    const QString bands = band(u"TfrxReportTitle"_s, u"RT"_s, 0, 50, content, u"Stretched=\"True\""_s)
        + band(u"TfrxReportSummary"_s, u"RS"_s, 60, 20, memo(u"After"_s, u"after"_s));
    Report report;
    ASSERT_TRUE(prepare(report, page(bands)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    ASSERT_TRUE(hasItems(p, {u"Long"_s, u"Below"_s, u"Beside"_s, u"After"_s}));
    const PreparedItem *lng = p.find(u"Long"_s);
    EXPECT_GT(lng->lines.size(), 3u);
    // Growth is the memo's height beyond its designed 20 px.
    const double grow = lng->rect.height() - 20;
    EXPECT_GT(grow, 30);
    EXPECT_NEAR(p.find(u"Below"_s)->rect.top() - margin, 25 + grow, 0.01);
    EXPECT_NEAR(p.find(u"Beside"_s)->rect.top() - margin, 25, 0.01); // no object above it stretched
    EXPECT_NEAR(p.find(u"After"_s)->rect.top() - margin, 50 + grow, 0.01);
}

// Expected layout: column header (15 high) at 0, group A header at 15, rows at 35 and 55, group
// footer at 75. Then group B header at 95, rows at 115 and 135, group footer at 155, and grand
// footer at 175. Group sums are 10 + 20 = 30 and 30 + 40 = 70, each over two rows, with a grand
// total of 100.
TEST(Layout, GroupsWithHeadersFootersAndSums)
{
    // The Condition attribute holds the expression DS."GROUP", its quotes written as &#34;. Rows
    // A, A, B, B form the two groups checked below.
    const QString bands = band(u"TfrxGroupHeader"_s, u"GH"_s, 10, 20, memo(u"Group"_s, u"Group [DS.\"GROUP\"]"_s),
                              u"Condition=\"DS.&#34;GROUP&#34;\""_s)
        + band(u"TfrxMasterData"_s, u"MD"_s, 40, 20, memo(u"Row"_s, u"[DS.\"N\"]"_s), u"DataSetName=\"DS\""_s)
        + band(u"TfrxGroupFooter"_s, u"GF"_s, 70, 20, memo(u"Total"_s, u"[SUM(<DS.\"AMOUNT\">,MD)] in [COUNT(MD)]"_s))
        + band(u"TfrxHeader"_s, u"H"_s, 0, 15, memo(u"Cols"_s, u"N"_s))
        + band(u"TfrxFooter"_s, u"F"_s, 100, 20, memo(u"Grand"_s, u"[SUM(<DS.\"AMOUNT\">)]"_s));
    Report report;
    report.setDataSet(numbers(4));
    ASSERT_TRUE(prepare(report, page(bands)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    const auto groups = p.findAll(u"Group"_s);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->text, u"Group A"_s);
    EXPECT_EQ(groups[1]->text, u"Group B"_s);
    const auto totals = p.findAll(u"Total"_s);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0]->text, u"30 in 2"_s);
    EXPECT_EQ(totals[1]->text, u"70 in 2"_s);
    ASSERT_TRUE(hasItems(p, {u"Grand"_s}));
    EXPECT_EQ(p.find(u"Grand"_s)->text, u"100"_s);
    // header, A, 1, 2, total, B, 3, 4, total, footer
    EXPECT_EQ(tops(p, u"Row"_s), (std::vector<double> {35, 55, 115, 135}));
    EXPECT_NEAR(p.find(u"Grand"_s)->rect.top() - margin, 175, 0.01);
}

TEST(Layout, MasterDetailWithLink)
{
    // Lines link to Orders where ORDER equals ID, so order 1 takes line a and order 2 takes lines
    // b and c.
    DataSet orders(u"Orders"_s, {u"ID"_s});
    orders.addRow(QStringList {u"1"_s});
    orders.addRow(QStringList {u"2"_s});
    DataSet lines(u"Lines"_s, {u"ORDER"_s, u"TEXT"_s});
    lines.addRow(QStringList {u"1"_s, u"a"_s});
    lines.addRow(QStringList {u"2"_s, u"b"_s});
    lines.addRow(QStringList {u"2"_s, u"c"_s});
    lines.setMasterLink(u"Orders"_s, {u"ID"_s}, {u"ORDER"_s});
    const QString bands = band(u"TfrxMasterData"_s, u"M"_s, 10, 20, memo(u"Order"_s, u"Order [Orders.\"ID\"]"_s),
                              u"DataSetName=\"Orders\""_s)
        + band(u"TfrxDetailData"_s, u"D"_s, 40, 20, memo(u"Line"_s, u"[Lines.\"TEXT\"]"_s), u"DataSetName=\"Lines\""_s);
    Report report;
    report.setDataSet(orders);
    report.setDataSet(lines);
    ASSERT_TRUE(prepare(report, page(bands)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    QStringList seen;
    // Items in the order they were placed, so the check also covers details appearing under their
    // master.
    for (const PreparedItem &it : p.items)
        seen.append(it.text);
    EXPECT_EQ(seen, (QStringList {u"Order 1"_s, u"a"_s, u"Order 2"_s, u"b"_s, u"c"_s}));
}

// Line counts rows within a group, Line# within the run of its data band: both start again for
// the detail rows of each master row, so "<Line#> mod 2" stripes each list alike.
TEST(Layout, LineNumbersRestartPerBandRun)
{
    DataSet orders = numbers(4, u"Orders"_s); // groups A, A, B, B
    DataSet lines(u"Lines"_s, {u"ORDER"_s});
    // Order numbers per line: order 3 gets none, so it prints no detail rows.
    for (const char *order : {"1", "2", "2", "2", "4", "4"})
        lines.addRow(QStringList {QString::fromLatin1(order)});
    lines.setMasterLink(u"Orders"_s, {u"N"_s}, {u"ORDER"_s});
    const QString bands = band(u"TfrxGroupHeader"_s, u"GH"_s, 10, 20, memo(u"Group"_s, u"[Orders.\"GROUP\"]"_s),
                              u"Condition=\"Orders.&#34;GROUP&#34;\""_s)
        + band(u"TfrxMasterData"_s, u"M"_s, 40, 20, memo(u"Order"_s, u"[Line]/[Line#]"_s), u"DataSetName=\"Orders\""_s)
        + band(u"TfrxDetailData"_s, u"D"_s, 70, 20, memo(u"Item"_s, u"[Line#]"_s), u"DataSetName=\"Lines\""_s);
    Report report;
    report.setDataSet(orders);
    report.setDataSet(lines);
    ASSERT_TRUE(prepare(report, page(bands)));
    QStringList masters, items;
    for (const PreparedPage &pg : report.prepared().pages) {
        for (const PreparedItem &it : pg.items) {
            if (it.name == u"Order")
                masters.append(it.text);
            else if (it.name == u"Item")
                items.append(it.text);
        }
    }
    // Masters show [Line]/[Line#]. Line restarts with group B (1, 2, 1, 2), while Line# runs from
    // 1 to 4. Details number 1 for order 1, then 1 2 3 for order 2, then 1 2 for order 4.
    EXPECT_EQ(masters, (QStringList {u"1/1"_s, u"2/2"_s, u"1/3"_s, u"2/4"_s}));
    EXPECT_EQ(items, (QStringList {u"1"_s, u"1"_s, u"2"_s, u"3"_s, u"1"_s, u"2"_s}));
}

TEST(Layout, MultiColumnDataBand)
{
    // Three columns 200 wide with a gap of 20 start at 0, 220 and 440. The fourth and fifth cells
    // wrap to a second row 30 below.
    const QString bands = band(u"TfrxMasterData"_s, u"MD"_s, 10, 30, memo(u"Cell"_s, u"[DS.\"N\"]"_s),
        u"DataSetName=\"DS\" Columns=\"3\" ColumnWidth=\"200\" ColumnGap=\"20\""_s);
    Report report;
    report.setDataSet(numbers(5));
    ASSERT_TRUE(prepare(report, page(bands)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    const auto cells = p.findAll(u"Cell"_s);
    ASSERT_EQ(cells.size(), 5u);
    const double xs[] = {0, 220, 440, 0, 220};
    const double ys[] = {0, 0, 0, 30, 30};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(cells[i]->rect.left() - margin, xs[i], 0.01) << i;
        EXPECT_NEAR(cells[i]->rect.top() - margin, ys[i], 0.01) << i;
    }
}

TEST(Layout, RowCountWithoutDataSetAndChildBand)
{
    // With no dataset, RowCount repeats the band twice, and Child names a band printed after each
    // repetition. Rows land at 0 and 30 (20 plus the child's 10), children at 20 and 50, and Line
    // still counts the repetitions.
    const QString bands = band(u"TfrxMasterData"_s, u"MD"_s, 10, 20, memo(u"Row"_s, u"Line [Line]"_s),
                              u"RowCount=\"2\" Child=\"Kid\""_s)
        + band(u"TfrxChild"_s, u"Kid"_s, 100, 10, memo(u"Child"_s, u"child"_s));
    Report report;
    ASSERT_TRUE(prepare(report, page(bands)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    EXPECT_EQ(tops(p, u"Row"_s), (std::vector<double> {0, 30}));
    EXPECT_EQ(tops(p, u"Child"_s), (std::vector<double> {20, 50}));
    EXPECT_EQ(p.findAll(u"Row"_s)[1]->text, u"Line 2"_s);
}

struct AlignCase
{
    // x picks the alignment rather than giving a position: 0 left, negative right, positive
    // centre.
    const char *attributes;
    double x; // where the line starts, relative to the memo
};

class Alignment : public ::testing::TestWithParam<AlignCase>
{
};

TEST_P(Alignment, PlacesTheLine)
{
    const QString content = u"<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"40\" GapX=\"3\" "
                            u"GapY=\"2\" %1 Text=\"ABC\"/>"_s.arg(QString::fromLatin1(GetParam().attributes));
    Report report;
    ASSERT_TRUE(prepare(report, page(band(u"TfrxReportTitle"_s, u"RT"_s, 0, 40, content))));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedItem *m = report.prepared().pages[0].find(u"M"_s);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->lines.size(), 1u);
    const TextLine &l = m->lines[0];
    // Left starts at GapX 3, right ends GapX short of the 200 px width, and centre splits the full
    // width ignoring the gap.
    const double x = GetParam().x < 0 ? 200 - 3 - l.width : (GetParam().x > 0 ? (200 - l.width) / 2 : 3);
    EXPECT_NEAR(l.origin.x(), x, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, Alignment,
    ::testing::Values(AlignCase {"", 0}, AlignCase {"HAlign=\"haRight\"", -1}, AlignCase {"HAlign=\"haCenter\"", 1}));

// Widths are remembered per font: the same text laid out in different fonts, one after the
// other and again, must get each font's own width and wrapping.
TEST(Layout, VerticalAlignmentAndLineSpacing)
{
    // Two memos 100 high, each with the lines "a" and "b" split by CR LF; one keeps the default
    // alignment, the other is bottom-aligned.
    const QString content = u"<TfrxMemoView Name=\"Top\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"100\" GapY=\"2\" "
                            u"Text=\"a&#13;&#10;b\"/>"
                            u"<TfrxMemoView Name=\"Bottom\" Left=\"300\" Top=\"0\" Width=\"200\" Height=\"100\" "
                            u"GapY=\"2\" VAlign=\"vaBottom\" Text=\"a&#13;&#10;b\"/>"_s;
    Report report;
    ASSERT_TRUE(prepare(report, page(band(u"TfrxReportTitle"_s, u"RT"_s, 0, 100, content))));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    const PreparedItem *top = p.find(u"Top"_s);
    const PreparedItem *bottom = p.find(u"Bottom"_s);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(top->lines.size(), 2u);
    const double lineHeight = top->lines[1].origin.y() - top->lines[0].origin.y();
    EXPECT_GT(lineHeight, 13);
    // Bottom alignment shifts every line by the free height: 100, less GapY 2 at top and bottom,
    // less two line heights.
    EXPECT_NEAR(bottom->lines[1].origin.y() - top->lines[1].origin.y(), 100 - 4 - 2 * lineHeight, 0.01);
}

TEST(Layout, ExpressionsFormatsAndSystemVariables)
{
    // Field formats with %2.2n and a comma decimal. Tag formats inline after #, so 1234.5 doubled
    // becomes 2.469,00. Date and Time come from setNow, and Unknown expands to nothing with a
    // warning. HideZeros blanks the 0, AllowHTMLTags strips tags from the text, and
    // AllowExpressions off keeps the brackets literally.
    const QString content
        = memo(u"Field"_s, u"Total: [frxDBDataset1.\"TOTAL\"]"_s,
              u"DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" DisplayFormat.DecimalSeparator=\",\""_s)
        + memo(u"Tag"_s, u"[<frxDBDataset1.\"TOTAL\"> * 2 #n%2,2n]"_s)
        + memo(u"Date"_s, u"[Date #ddd/mm/yyyy] [Time #dhh:mm]"_s) + memo(u"Var"_s, u"[Customer] / [Unknown]"_s)
        + memo(u"Zero"_s, u"[frxDBDataset1.\"ZERO\"]"_s, u"HideZeros=\"True\""_s)
        + memo(u"Html"_s, u"<b>bold</b> text"_s, u"AllowHTMLTags=\"True\""_s)
        + memo(u"Plain"_s, u"[not an expression]"_s, u"AllowExpressions=\"False\""_s);
    Report report;
    report.setDataSet(jobRow({u"TOTAL"_s, u"ZERO"_s}, {u"1234.5"_s, u"0"_s}));
    // Set as lower-case customer but read as [Customer], so variable lookup ignores case.
    report.setVariable(u"customer"_s, u"ACME"_s);
    report.setNow(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    ASSERT_TRUE(prepare(report, page(band(u"TfrxReportTitle"_s, u"RT"_s, 0, 40, content))));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    ASSERT_TRUE(hasItems(p, {u"Field"_s, u"Tag"_s, u"Date"_s, u"Var"_s, u"Zero"_s, u"Html"_s, u"Plain"_s}));
    EXPECT_EQ(p.find(u"Field"_s)->text, u"Total: 1.234,50"_s);
    EXPECT_EQ(p.find(u"Tag"_s)->text, u"2.469,00"_s);
    EXPECT_EQ(p.find(u"Date"_s)->text, u"05/03/2024 09:30"_s);
    EXPECT_EQ(p.find(u"Var"_s)->text, u"ACME / "_s);
    EXPECT_EQ(p.find(u"Zero"_s)->text, QString());
    EXPECT_EQ(p.find(u"Html"_s)->text, u"bold text"_s);
    EXPECT_EQ(p.find(u"Plain"_s)->text, u"[not an expression]"_s);
    EXPECT_TRUE(report.warnings().join(u'\n').contains(u"Unknown"_s));
}

// Memos sharing a text are expanded per row with their own delimiters and formats.
TEST(Layout, SameTextWithOtherDelimitersAndFormats)
{
    // Square brackets are the default delimiters, so the angle-bracket part stays literal. Angle
    // switches the delimiters to < and >, leaving the bracketed part as written. %2.2n with no
    // separator set prints 1.00.
    const QString text = u"[DS.\"N\"] <DS.\"N\">"_s;
    const QString content = memo(u"Square"_s, text) + memo(u"Angle"_s, text, u"ExpressionDelimiters=\"&lt;,&gt;\""_s)
        + memo(u"Formatted"_s, text, u"DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\""_s);
    Report report;
    report.setDataSet(numbers(3));
    ASSERT_TRUE(prepare(report, page(band(u"TfrxMasterData"_s, u"MD"_s, 0, 20, content, u"DataSetName=\"DS\""_s))));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    const auto texts = [&](const QString &name) {
        QStringList out;
        for (const PreparedItem *it : p.findAll(name))
            out << it->text;
        return out;
    };
    EXPECT_EQ(texts(u"Square"_s), (QStringList {u"1 <DS.\"N\">"_s, u"2 <DS.\"N\">"_s, u"3 <DS.\"N\">"_s}));
    EXPECT_EQ(texts(u"Angle"_s), (QStringList {u"[DS.\"N\"] 1"_s, u"[DS.\"N\"] 2"_s, u"[DS.\"N\"] 3"_s}));
    EXPECT_EQ(texts(u"Formatted"_s), (QStringList {u"1.00 <DS.\"N\">"_s, u"2.00 <DS.\"N\">"_s, u"3.00 <DS.\"N\">"_s}));
}

TEST(Layout, HighlightAndInvisibleObjects)
{
    const QString content = memo(u"Row"_s, u"[DS.\"N\"]"_s,
                                u"Highlight.Condition=\"&lt;Line&gt; mod 2 = 0\" Highlight.Font.Color=\"255\" "
                                u"Highlight.Fill.BackColor=\"15329769\""_s)
        + u"<TfrxMemoView Name=\"Hidden\" Visible=\"False\" Left=\"0\" Top=\"0\" Width=\"9\" Height=\"9\" Text=\"x\"/>"_s;
    Report report;
    report.setDataSet(numbers(2));
    ASSERT_TRUE(prepare(report, page(band(u"TfrxMasterData"_s, u"MD"_s, 0, 20, content, u"DataSetName=\"DS\""_s))));
    ASSERT_GE(report.pageCount(), 1);
    const auto rows = report.prepared().pages[0].findAll(u"Row"_s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0]->fill.isValid());
    EXPECT_EQ(rows[1]->fill, QColor(0xE9, 0xE9, 0xE9));
    EXPECT_EQ(rows[1]->font.color, QColor(255, 0, 0));
    ASSERT_GE(report.pageCount(), 1);
    EXPECT_FALSE(report.prepared().pages[0].find(u"Hidden"_s));
}

TEST(Layout, FramesLinesAndPageObjects)
{
    // Frame attributes become the item's frame, shown by the width on the left side and the colour
    // on the bottom. A line view becomes a Line item whose end points span its width and height,
    // including the diagonal's negative height.
    const QString content = memo(u"Boxed"_s, u"x"_s, u"Frame.Typ=\"15\" Frame.Width=\"2\" Frame.Color=\"255\""_s)
        + u"<TfrxLineView Name=\"HLine\" Left=\"10\" Top=\"5\" Width=\"100\" Height=\"0\" Frame.Typ=\"4\"/>"
          u"<TfrxLineView Name=\"Diag\" Left=\"0\" Top=\"30\" Width=\"50\" Height=\"-20\" Diagonal=\"True\"/>"_s;
    // An object placed on the page outside any band keeps its Top relative to the page margin.
    const QString pageObject
        = u"<TfrxMemoView Name=\"Stamp\" Left=\"5\" Top=\"7\" Width=\"50\" Height=\"20\" Text=\"DRAFT\"/>"_s;
    Report report;
    ASSERT_TRUE(prepare(report, page(band(u"TfrxReportTitle"_s, u"RT"_s, 0, 40, content) + pageObject)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    ASSERT_TRUE(hasItems(p, {u"Boxed"_s, u"HLine"_s, u"Diag"_s, u"Stamp"_s}));
    const PreparedItem *boxed = p.find(u"Boxed"_s);
    EXPECT_EQ(boxed->frame().typ, 15);
    EXPECT_DOUBLE_EQ(boxed->frame().left.width, 2);
    EXPECT_EQ(boxed->frame().bottom.color, QColor(255, 0, 0));
    const PreparedItem *line = p.find(u"HLine"_s);
    EXPECT_EQ(line->kind, PreparedItem::Line);
    EXPECT_EQ(line->details().p2 - line->details().p1, QPointF(100, 0));
    EXPECT_EQ(p.find(u"Diag"_s)->details().p2, QPointF(50, -20));
    EXPECT_NEAR(p.find(u"Stamp"_s)->rect.top(), margin + 7, 0.01);
}

TEST(Layout, UnboundDatasetPrintsNothingAndWarns)
{
    Report report;
    // A band bound to a dataset the report never received still yields one page, prints no rows
    // and records a warning.
    ASSERT_TRUE(prepare(report,
        page(band(u"TfrxMasterData"_s, u"MD"_s, 0, 20, memo(u"Row"_s, u"[X.\"Y\"]"_s), u"DataSetName=\"X\""_s))));
    EXPECT_EQ(report.pageCount(), 1);
    ASSERT_GE(report.pageCount(), 1);
    EXPECT_FALSE(report.prepared().pages[0].find(u"Row"_s));
    EXPECT_TRUE(report.warnings().join(u'\n').contains(u"dataset X is not bound"_s));
}

TEST(Layout, PageLimitStopsARunawayReport)
{
    Report report;
    // 500 rows of 100 px need far more than three pages, so preparation fails with this error.
    report.setMaxPages(3);
    report.setDataSet(numbers(500));
    QString error;
    EXPECT_FALSE(prepare(report,
        page(band(u"TfrxMasterData"_s, u"MD"_s, 0, 100, memo(u"Row"_s, u"[DS.\"N\"]"_s), u"DataSetName=\"DS\""_s)),
        &error));
    EXPECT_EQ(error, u"the report would have more than 3 pages; preparation stopped"_s);
}

TEST(Layout, LandscapePaper)
{
    Report report;
    // Landscape swaps the paper to 297 wide by 210 high.
    ASSERT_TRUE(prepare(report,
        page(band(u"TfrxReportTitle"_s, u"RT"_s, 0, 20, memo(u"T"_s, u"t"_s)), u"Orientation=\"poLandscape\""_s)));
    ASSERT_GE(report.pageCount(), 1);
    const PreparedPage &p = report.prepared().pages[0];
    EXPECT_DOUBLE_EQ(p.paperWidth, 297);
    EXPECT_DOUBLE_EQ(p.paperHeight, 210);
    EXPECT_TRUE(p.landscape);
}

} // namespace
