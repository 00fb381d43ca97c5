/*
 * Tests the report script interpreter end to end. Each test builds a one-page template around a
 * master band over the dataset "Jobs", attaches a Pascal-like script and its handler names as XML
 * attributes, prepares the report, and then inspects the prepared items, warnings, script counts
 * or exported PDF text. The helpers `scripted`, `jobs` and `texts` make up that pipeline, and
 * several tests patch the XML from `scripted` with QByteArray::replace to put handlers on the
 * report, page or Other tags. The tests cover the statements the interpreter runs, how property
 * changes persist, the budgets that stop runaway scripts, handlers skipped for unsupported
 * features, and engine calls such as ShowBand and NewPage.
 */
#include "reporttestutil.h"
#include "script.h"

#include <quor/report/values.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <limits>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

namespace {

// A report over the dataset "Jobs" (columns KIND, AMOUNT) whose master band prints the memo
// "Out"; `script` is the report's script, its band and memo handlers are named by the caller.
QByteArray scripted(const QString &script, const QString &bandAttributes = {}, const QString &memoAttributes = {},
    const QString &more = {})
{
    // The script becomes an XML attribute. toHtmlEscaped guards quotes, ampersands and angle
    // brackets, and each newline turns into &#13;&#10; so the template keeps CRLF line breaks
    // inside the attribute. The multi-argument arg fills all four placeholders in one pass, so a %
    // sign inside the script or the attributes is not read as a placeholder. %2 lands inside the
    // MD band's tag, %3 inside the Out memo's tag, and %4 after the band but still on the page.
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\" ScriptText.Text=\"%1\">"
            u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
            u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
            u"<TfrxMasterData Name=\"MD\" Top=\"40\" Height=\"30\" Width=\"718\" DataSetName=\"Jobs\" %2>"
            u"<TfrxMemoView Name=\"Out\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"20\" "
            u"Text=\"[Jobs.&#34;KIND&#34;]\" %3/>"
            u"<TfrxMemoView Name=\"Other\" Left=\"420\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"other\"/>"
            u"</TfrxMasterData>%4</TfrxReportPage></TfrxReport>"_s)
        .arg(script.toHtmlEscaped().replace(u"\n"_s, u"&#13;&#10;"_s), bandAttributes, memoAttributes, more)
        .toUtf8();
}

// Builds the dataset under the name the template's band and memo refer to; each row is given as
// KIND then AMOUNT.
DataSet jobs(const QList<QStringList> &rows)
{
    DataSet ds(u"Jobs"_s, {u"KIND"_s, u"AMOUNT"_s});
    // Rows keep the given order, which is the order the master band prints them.
    for (const QStringList &r : rows)
        ds.addRow(r);
    return ds;
}

// Collects the text of every prepared item called `name`, page by page, so the list is in print
// order across a multi-page report; an empty list means the item never printed.
QStringList texts(const Report &report, const QString &name)
{
    QStringList list;
    for (const PreparedPage &p : report.prepared().pages) {
        for (const PreparedItem *it : p.findAll(name))
            list.append(it->text);
    }
    return list;
}

// One parameter of the ScriptStatements suite: a statement body and the text Out should show once
// it has run.
struct StatementCase
{
    // The description, also turned into the test name by the generator below.
    const char *what;
    const char *body; // the statements of MDOnBeforePrint, which end with Out.Text := ...
    const char *expected; // Out's text on the first row (KIND 'A', AMOUNT 7)
};

// Has no body of its own; it only lets TEST_P take a StatementCase as its parameter.
class ScriptStatements : public ::testing::TestWithParam<StatementCase>
{
};

// Each case is pasted into the same script: globals Total (Integer), Names ('x') and the constant
// Limit 3, a function Twice that doubles a string, and the handler MDOnBeforePrint with locals i,
// n and s.
TEST_P(ScriptStatements, SetTheMemoText)
{
    const StatementCase &c = GetParam();
    const QString script = u"var\n  Total: Integer;\n  Names: String = 'x';\nconst\n  Limit = 3;\n\n"
                           u"function Twice(S: String): String;\nbegin\n  Result := S + S;\nend;\n\n"
                           u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nvar\n  i, n: Integer;\n  s: String;\n"
                           u"begin\n%1\nend;\n\nbegin\nend."_s.arg(QString::fromUtf8(c.body));
    Report report;
    // Two rows make the handler run twice, yet only the first row's text is compared, so cases
    // that build on globals such as Total see the first call's result.
    report.setDataSet(jobs({{u"A"_s, u"7"_s}, {u"B"_s, u"12"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s), &error))
        << error.toStdString();
    const QStringList out = texts(report, u"Out"_s);
    // Asserting two items first means out[0] below always exists.
    ASSERT_EQ(out.size(), 2) << report.warnings().join(u'\n').toStdString();
    EXPECT_EQ(out[0].toStdString(), c.expected) << report.warnings().join(u'\n').toStdString();
    // run is 1 although the handler ran for both rows, so the count is per handler, not per call;
    // skipped 0 rules out a case passing because the handler was dropped.
    EXPECT_EQ(report.scriptCounts().run, 1) << report.warnings().join(u'\n').toStdString();
    EXPECT_EQ(report.scriptCounts().skipped, 0);
}

// Traces on row one: 2 * 3 + 1 div 2 is 6 + 0, so a6. AMOUNT 7 hits the 6, 7 branch. The while
// loop appends odd i and breaks at 9, giving 1357. repeat stops at 6 and Dec leaves 5. Total
// starts at 0, so xx3. The lines go z, a, b and then z, b, giving b2. The text gives two lines,
// Add returns index 2, Delete(9) does nothing, Strings(7) reads empty and Other has one line,
// giving 22three1.
INSTANTIATE_TEST_SUITE_P(Script, ScriptStatements,
    ::testing::Values(
        StatementCase {"assignment and operators", "s := 'a' + IntToStr(2 * 3 + 1 div 2); Out.Text := s;", "a6"},
        StatementCase {"if then else with a field",
            "if <Jobs.\"KIND\"> = 'A' then Out.Text := 'first' else Out.Text := 'other';", "first"},
        StatementCase {"case with ranges, lists and else",
            "n := <Jobs.\"AMOUNT\">;\ncase n of\n  1..5: s := 'low';\n  6, 7: s := 'seven';\nelse\n  s := "
            "'high';\nend;\n"
            "Out.Text := s;",
            "seven"},
        StatementCase {"for up and down",
            "s := '';\nfor i := 1 to 3 do s := s + IntToStr(i);\n"
            "for i := 3 downto 1 do\nbegin\n  s := s + IntToStr(i);\nend;\nOut.Text := s;",
            "123321"},
        StatementCase {"while, break and continue",
            "i := 0; s := '';\nwhile i < 10 do\nbegin\n  i := i + 1;\n  if i mod 2 = 0 then continue;\n"
            "  if i > 7 then break;\n  s := s + IntToStr(i);\nend;\nOut.Text := s;",
            "1357"},
        StatementCase {
            "repeat until", "i := 0;\nrepeat\n  Inc(i, 2);\nuntil i >= 5;\nDec(i);\nOut.Text := IntToStr(i);", "5"},
        StatementCase {"exit leaves the procedure", "Out.Text := 'before';\nexit;\nOut.Text := 'after';", "before"},
        StatementCase {"globals, constants, functions",
            "Total := Total + Limit;\nOut.Text := Twice(Names) + IntToStr(Total);", "xx3"},
        StatementCase {"engine functions and Set/Get",
            "Set('Label', UpperCase(Copy('freight', 1, 4)));\nOut.Text := Get('Label') + FormatFloat('0.00', 2.5);",
            "FREI2.50"},
        StatementCase {"reading properties and engine values",
            "if Engine.FinalPass and (Other.Width > 100) and (<Page> = 1) then Out.Text := Other.Text + ' ' + "
            "IntToStr(Engine.PageNo);",
            "other 1"},
        StatementCase {"memo lines changed one by one",
            "Out.Lines.Clear;\nOut.Lines.Add('a');\nOut.Lines.Add('b');\nOut.Lines.Insert(0, 'z');\n"
            "Out.Lines.Delete(1);\nOut.Text := Out.Lines.Strings(1) + IntToStr(Out.Lines.Count);",
            "b2"},
        StatementCase {"memo lines from a text, out of range read empty",
            "Out.Lines.Text := 'one' + #13#10 + 'two' + #13#10;\nn := Out.Lines.Count;\n"
            "i := Out.Lines.Add('three');\nOut.Lines.Delete(9);\n"
            "Out.Text := IntToStr(n) + IntToStr(i) + Out.Lines.Strings(2) + Out.Lines.Strings(7) + "
            "IntToStr(Other.Lines.Count);",
            "22three1"},
        StatementCase {"rows of the band's dataset", "Out.Text := IntToStr(MD.DataSet.RecordCount);", "2"},
        StatementCase {"comments in all three forms",
            "// Out.Text := 'no';\n{ Out.Text := 'no'; }\n(* Out.Text := 'no'; *)\n"
            "Out.Text := 'yes' // trailing\n",
            "yes"}),
    [](const ::testing::TestParamInfo<StatementCase> &info) {
        // Turns each description into the test name, since gtest names allow only letters, digits
        // and underscores; the unsigned char cast keeps isalnum defined for bytes above 127.
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Script, PropertyAssignmentsReachThePage)
{
    // The band handler hides a memo on rows of kind B and changes text, font, colour and place;
    // what a band handler sets holds until a handler sets it again.
    const QString script = u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  Other.Visible := <Jobs.\"KIND\"> <> 'B';\n"
                           u"  Out.Memo.Text := 'Kind ' + <Jobs.\"KIND\">;\n"
                           u"  Out.Font.Style := [fsBold, fsItalic];\n  Out.Font.Color := clRed;\n"
                           u"  Out.Color := clYellow;\n  Out.Left := 50;\n  Out.Width := 300;\n"
                           u"  MD.Height := 45;\nend;\nbegin\nend."_s;
    Report report;
    // Three rows, so B in the middle hides Other while A and C around it show it again, since the
    // handler sets Visible on every row.
    report.setDataSet(jobs({{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}, {u"C"_s, u"3"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s), &error))
        << error.toStdString();
    ASSERT_EQ(report.pageCount(), 1);
    const PreparedPage &page = report.prepared().pages[0];
    const auto outs = page.findAll(u"Out"_s);
    ASSERT_EQ(outs.size(), 3u);
    // The set [fsBold, fsItalic] is expected to arrive as style 3.
    EXPECT_EQ(outs[0]->font.style, 3);
    EXPECT_EQ(outs[0]->font.color, QColor(Qt::red));
    EXPECT_EQ(outs[0]->fill, QColor(Qt::yellow));
    // Item positions are measured from the page edge, so Out.Left := 50 shows up as the 10 mm left
    // margin plus 50.
    const double margin = values::mmToPx(10);
    EXPECT_NEAR(outs[0]->rect.left(), margin + 50, 0.01);
    EXPECT_NEAR(outs[0]->rect.width(), 300, 0.01);
    // Rows stack one band height apart, so the gap between the first two Out items shows that
    // MD.Height := 45 replaced the template's 30.
    EXPECT_NEAR(outs[1]->rect.top() - outs[0]->rect.top(), 45, 0.01); // the band's new height
    // Row B hides Other, so only two of the three rows keep it.
    EXPECT_EQ(page.findAll(u"Other"_s).size(), 2u);

    QByteArray pdf;
    // The export runs before the tool check, so it is exercised even where pdftotext is absent and
    // the rest is skipped.
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(u"Kind A"_s) && text.contains(u"Kind B"_s) && text.contains(u"Kind C"_s))
        << text.toStdString();
    // The hidden Other must stay out of the PDF too: two occurrences for three rows.
    EXPECT_EQ(text.count(u"other"_s), 2) << text.toStdString();
}

TEST(Script, ObjectHandlerChangesHoldForOnePrintingAndBandsCanBeHidden)
{
    // An object's own handler changes it for that printing only; a band's handler may hide the
    // band itself, and a page handler runs before the page.
    const QString script = u"var Rows: Integer;\n"
                           u"procedure Page1OnBeforePrint(Sender: TfrxComponent);\nbegin\n  Rows := 100;\nend;\n"
                           u"procedure OutOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  Rows := Rows + 1;\n  if <Jobs.\"KIND\"> = 'F' then Out.Text := 'CPF:';\nend;\n"
                           u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  MD.Visible := <Jobs.\"KIND\"> <> 'X';\nend;\n"
                           u"procedure SumOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  Total.Text := 'rows ' + IntToStr(Rows);\nend;\nbegin\nend."_s;
    // Handlers go on MD and on Out, and a summary band with its own handler follows MD; the page
    // handler is added by the replace below, because `scripted` has no slot for the page tag.
    QByteArray xml = scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s, u"OnBeforePrint=\"OutOnBeforePrint\""_s,
        u"<TfrxReportSummary Name=\"Sum\" Top=\"100\" Height=\"20\" Width=\"718\" OnBeforePrint=\"SumOnBeforePrint\">"
        u"<TfrxMemoView Name=\"Total\" Width=\"200\" Height=\"20\" Text=\"\"/></TfrxReportSummary>"_s);
    xml.replace(
        "<TfrxReportPage Name=\"Page1\"", "<TfrxReportPage Name=\"Page1\" OnBeforePrint=\"Page1OnBeforePrint\"");
    Report report;
    // Rows F, X, J: F sets Out to CPF: in Out's own handler, X hides the whole band, and J prints
    // its KIND unchanged, which shows the change made on F did not carry over.
    report.setDataSet(jobs({{u"F"_s, u"1"_s}, {u"X"_s, u"2"_s}, {u"J"_s, u"3"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, xml, &error)) << error.toStdString();
    EXPECT_EQ(texts(report, u"Out"_s), (QStringList {u"CPF:"_s, u"J"_s}));
    // Rows starts at 100 from the page handler, and Out's handler runs only for the two printed
    // rows, F and J, giving 102; the hidden X band never reaches it.
    EXPECT_EQ(texts(report, u"Total"_s), (QStringList {u"rows 102"_s}));
    // Four distinct handlers ran: page, MD, Out and summary.
    EXPECT_EQ(report.scriptCounts().run, 4);
}

TEST(Script, LoopPastTheStepLimitIsStopped)
{
    const QString script = u"var n: Integer;\nprocedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  Out.Text := 'started';\n  while True do\n    n := n + 1;\n  Out.Text := 'never';\nend;\n"
                           u"begin\nend."_s;
    Report report;
    report.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s), &error))
        << error.toStdString();
    // The endless while is stopped by the per-handler step limit, which only warns, so preparation
    // still succeeds.
    const QString warnings = report.warnings().join(u'\n');
    EXPECT_TRUE(warnings.contains(u"test.fr3: script handler MDOnBeforePrint stopped after 100000 steps"_s))
        << warnings.toStdString();
    // Out keeps 'started', the assignment made before the loop; nothing after the stop point takes
    // effect.
    EXPECT_EQ(texts(report, u"Out"_s), (QStringList {u"started"_s}));
    // A stopped handler is counted under stopped and not under run.
    EXPECT_EQ(report.scriptCounts().stopped, 1);
    EXPECT_EQ(report.scriptCounts().run, 0);
}

// A hostile script costs the report a bounded amount of time and memory: past a budget of the
// report the preparation stops with a message naming the template and the handler, and the next
// report prepares as usual.
TEST(Script, BudgetsOfTheReportStopIt)
{
    // Each case names a budget to exceed; `{}` keeps the default ScriptBudget, and `why` is the
    // reason expected at the end of the error.
    struct Case
    {
        const char *what;
        const char *body; // of MDOnBeforePrint, with n: Integer and s, t: String
        int rows;
        ScriptBudget budget;
        QString why;
    };
    // Only the report-wide step total is lowered, with an hour of time so the clock cannot fire
    // first; the endless handler is stopped on each row by the per-handler limit, and its steps
    // add up over the 10000 rows until the report total is passed.
    ScriptBudget fewSteps;
    fewSteps.reportSteps = 1'000'000;
    fewSteps.milliseconds = 3'600'000;
    // Both step limits are set to their type's maximum, so only the 200 ms clock can stop the
    // endless loop, reported as 0.2 seconds.
    ScriptBudget shortTime;
    shortTime.handlerSteps = std::numeric_limits<int>::max();
    shortTime.reportSteps = std::numeric_limits<qint64>::max();
    shortTime.milliseconds = 200;
    // Worked sizes: doubling 'x' soon passes the per-text limit; 'aaaaaaaa' doubled by each of 30
    // replaces would reach 8 * 2^30 characters; 20 doublings make s 1048576 characters, under the
    // per-text limit, but a thousand copies of it pass the report's total; 20000 Set calls pass
    // the 10000 value limit; lines of 4096 and 65536 characters added without end pass the total
    // as well.
    const Case cases[] = {
        {"a text doubled", "s := 'x';\n  while True do\n    s := s + s;", 1, {},
            u"it would make a text longer than 4194304 characters"_s},
        {"a text replaced into itself",
            "s := 'aaaaaaaa';\n  for n := 1 to 30 do\n    s := StringReplace(s, 'a', 'aa');", 1, {},
            u"it would make a text longer than 4194304 characters"_s},
        {"large texts made over and over",
            "s := 'x';\n  for n := 1 to 20 do\n    s := s + s;\n  for n := 1 to 1000 do\n    t := s + IntToStr(n);", 1,
            {}, u"it made more than 67108864 characters of text"_s},
        {"an endless handler on every row", "while True do\n    n := n + 1;", 10000, fewSteps,
            u"it went past the report's budget of 1000000 steps"_s},
        {"an endless handler without a step limit", "while True do\n    n := n + 1;", 10, shortTime,
            u"it ran longer than 0.2 seconds"_s},
        {"values set without end", "for n := 1 to 20000 do\n    Set('v' + IntToStr(n), n);", 1, {},
            u"it set more than 10000 values"_s},
        {"a string list grown without end",
            "s := 'x';\n  for n := 1 to 12 do\n    s := s + s;\n  List := TStringList.Create;\n"
            "  while True do\n    List.Add(s);",
            1, {}, u"it made more than 67108864 characters of text"_s},
        {"string lists made without end", "while True do\n    List := TStringList.Create;", 1, {},
            u"it made more than 10000 string lists"_s},
        {"lines added to a memo without end",
            "s := 'x';\n  for n := 1 to 16 do\n    s := s + s;\n  while True do\n    Out.Lines.Add(s);", 1, {},
            u"it made more than 67108864 characters of text"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Locals n, s, t and List are declared for every case, so the bodies differ only in what
        // they run.
        const QString script = u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nvar\n  n: Integer;\n"
                               u"  s, t: String;\n  List: TStringList;\nbegin\n  %1\nend;\n\nbegin\nend."_s.arg(
                                   QString::fromUtf8(c.body));
        QList<QStringList> rows;
        // Rows differ only in AMOUNT; c.rows sets how many times MD's handler runs.
        for (int i = 0; i < c.rows; ++i)
            rows.append({u"A"_s, QString::number(i)});
        Report report;
        report.setDataSet(jobs(rows));
        report.setScriptBudget(c.budget);
        QString error;
        // Loading and preparing separately lets the test check that prepare itself fails, and that
        // the error uses the template name given here.
        ASSERT_TRUE(report.loadFromData(scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s), u"test.fr3"_s));
        EXPECT_FALSE(report.prepare(&error));
        // Unlike the per-handler warning, passing a report budget fails the whole preparation with
        // one error naming the template, the handler and the reason.
        EXPECT_EQ(error, u"test.fr3: script handler MDOnBeforePrint stopped the report: "_s + c.why);
        // A failed preparation leaves no pages behind.
        EXPECT_TRUE(report.prepared().pages.empty());

        // The next report is made as usual.
        Report next;
        // A fresh report with a trivial script must print its data row as usual; this fails if a
        // stopped report leaves limits or counters behind for later reports.
        next.setDataSet(jobs({{u"B"_s, u"1"_s}}));
        ASSERT_TRUE(prepare(next, scripted(u"begin\nend."_s), &error)) << error.toStdString();
        EXPECT_EQ(texts(next, u"Out"_s), (QStringList {u"B"_s}));
    }
}

// The main block runs under the same budgets; a memo's expression that would make an endless
// text gives an empty text instead.
TEST(Script, MainBlockAndMemoExpressionsAreBounded)
{
    Report report;
    report.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    QString error;
    // The main block, between the last begin and end., doubles s without end and is named (main
    // block) in the error.
    ASSERT_TRUE(report.loadFromData(
        scripted(u"var s: String;\nprocedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\nend;\n\n"
                 u"begin\n  s := 'x';\n  while True do s := s + s;\nend."_s,
            u"OnBeforePrint=\"MDOnBeforePrint\""_s),
        u"test.fr3"_s));
    EXPECT_FALSE(report.prepare(&error));
    EXPECT_EQ(error,
        u"test.fr3: script handler (main block) stopped the report: it would make a text longer than 4194304 characters"_s);

    // Thirty nested StringReplace calls on 16 a's would double the text each time, up to 16 * 2^30
    // characters.
    QString nested = u"'aaaaaaaaaaaaaaaa'"_s;
    for (int i = 0; i < 30; ++i)
        nested = u"StringReplace(%1, 'a', 'aa')"_s.arg(nested);
    Report memo;
    memo.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    // The nested expression, escaped for the attribute, replaces Out's [Jobs.KIND] text; the
    // script itself does nothing.
    const QByteArray xml
        = scripted(u"begin\nend."_s).replace("[Jobs.&#34;KIND&#34;]", (u'[' + nested.toHtmlEscaped() + u']').toUtf8());
    ASSERT_TRUE(prepare(memo, xml, &error)) << error.toStdString();
    // Preparation still succeeds and Out prints one empty text: a memo expression over the limit
    // yields an empty text rather than stopping the report.
    EXPECT_EQ(texts(memo, u"Out"_s), (QStringList {QString()}));
}

TEST(Script, HandlersOutsideTheSubsetAreSkippedWithAWarning)
{
    // Each of these handlers reaches for something we do not run; the whole handler is skipped
    // (its harmless first line does not take effect) while the well-behaved one still runs.
    struct Case
    {
        // The body of MDOnBeforePrint, pasted after its begin.
        const char *body;
        // The reason expected after "skipped:" in the warning.
        const char *why;
    };
    // Line numbers in the reasons count from the script's first line: var is 1, procedure 2 and
    // begin 3, so the body's first line is 4 and its second is 5.
    const Case cases[] = {
        {"Out.Text := 'x';\n  Out.LoadFromFile('c:\\logo.jpg');", "calls Out.LoadFromFile (line 5)"},
        {"Out.Text := 'x';\n  Out.Picture.LoadFromFile('c:\\logo.jpg');", "calls Out.Picture.LoadFromFile (line 5)"},
        {"Out.Text := 'x';\n  List := TObjectList.Create;", "reads TObjectList.Create (line 5)"},
        {"Out.Text := 'x';\n  List.Sort;", "calls List.Sort (line 5)"},
        {"Out.Text := 'x';\n  Report.Variables['A'] := 1;", "indexes Report.Variables (line 5)"},
        {"Out.Text := 'x';\n  with Out do Visible := False;", "uses 'with' (line 5)"},
        {"Out.Text := 'x';\n  Engine.ShowBand(Other);", "calls Engine.ShowBand without a band (line 5)"},
        {"Out.Text := 'x';\n  Other.Lines.Clear(1);", "calls Other.Lines.Clear with 1 arguments (line 5)"},
        {"Out.Text := Memo99.Text;", "reads Memo99.Text (line 4)"},
        {"Out.Text := Exec('rm -rf /');", "calls EXEC (line 4)"},
        {"Out.Text := 'x';\n  Undeclared := 1;", "assigns Undeclared, which is not declared (line 5)"},
    };
    for (const Case &c : cases) {
        const QString script
            = u"var List: TStringList;\nprocedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n  %1\nend;\n"
              u"procedure OtherOnBeforePrint(Sender: TfrxComponent);\nbegin\n  Other.Text := 'ran';\nend;\n"
              u"begin\nend."_s.arg(QString::fromUtf8(c.body));
        QByteArray xml = scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s);
        // Patching Other's Text attribute attaches OtherOnBeforePrint, a second handler that
        // behaves.
        xml.replace("Text=\"other\"", "Text=\"other\" OnBeforePrint=\"OtherOnBeforePrint\"");
        Report report;
        report.setDataSet(jobs({{u"A"_s, u"1"_s}}));
        QString error;
        ASSERT_TRUE(prepare(report, xml, &error)) << error.toStdString();
        const QString warnings = report.warnings().join(u'\n');
        EXPECT_TRUE(
            warnings.contains(u"test.fr3: script handler MDOnBeforePrint skipped: %1"_s.arg(QString::fromUtf8(c.why))))
            << c.body << "\n"
            << warnings.toStdString();
        // Out keeps its data text A: the harmless first line, Out.Text := 'x', never ran, so the
        // skip covers the whole handler.
        EXPECT_EQ(texts(report, u"Out"_s), (QStringList {u"A"_s})) << c.body;
        EXPECT_EQ(texts(report, u"Other"_s), (QStringList {u"ran"_s})) << c.body;
        // Exactly one handler skipped and one run, the Other one.
        EXPECT_EQ(report.scriptCounts().skipped, 1) << c.body;
        EXPECT_EQ(report.scriptCounts().run, 1) << c.body;
    }
}

TEST(Script, HandlersCallingBrokenFunctionsAreSkipped)
{
    const QString script
        = u"function Broken(S: String): String;\nbegin\n  Result := S +;\nend;\n"
          u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n  Out.Text := Broken('x');\nend;\n"
          u"begin\nend."_s;
    Report report;
    report.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s), &error));
    const QString warnings = report.warnings().join(u'\n');
    EXPECT_TRUE(
        warnings.contains(u"script handler MDOnBeforePrint skipped: calls Broken, which does not parse: line 3"_s))
        << warnings.toStdString();
    // Out keeps its data text because the calling handler never ran.
    EXPECT_EQ(texts(report, u"Out"_s), (QStringList {u"A"_s}));
}

TEST(Script, UsesOfUnitsSkipEveryHandler)
{
    Report report;
    report.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    QString error;
    // A uses clause skips every handler, not only the one that follows it, so Out keeps A.
    ASSERT_TRUE(prepare(report,
        scripted(u"uses Windows;\nprocedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n  Out.Text := 'x';\nend;\n"
                 u"begin\nend."_s,
            u"OnBeforePrint=\"MDOnBeforePrint\""_s),
        &error));
    EXPECT_TRUE(
        report.warnings().join(u'\n').contains(u"script handler MDOnBeforePrint skipped: the script uses units"_s));
    EXPECT_EQ(texts(report, u"Out"_s), (QStringList {u"A"_s}));
}

TEST(Script, ParseErrorsNameTemplateHandlerAndLine)
{
    // The error is in the second procedure, on line 8; the first still runs, and so does the
    // third, after the parser found its feet again.
    const QString script
        = u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n  Out.Text := 'one';\nend;\n\n"
          u"procedure OtherOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
          u"  if Other.Visible Other.Text := 'two';\nend;\n\n"
          u"procedure OutOnAfterPrint(Sender: TfrxComponent);\nbegin\n  Other.Visible := False;\nend;\n"
          u"begin\nend."_s;
    // OutOnAfterPrint goes on Out's tag as an after-print handler, and OtherOnBeforePrint is
    // patched onto Other.
    QByteArray xml = scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s, u"OnAfterPrint=\"OutOnAfterPrint\""_s);
    xml.replace("Text=\"other\"", "Text=\"other\" OnBeforePrint=\"OtherOnBeforePrint\"");
    Report report;
    report.setDataSet(jobs({{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, xml, &error)) << error.toStdString();
    const QString warnings = report.warnings().join(u'\n');
    EXPECT_TRUE(warnings.contains(
        u"test.fr3: script handler OtherOnBeforePrint skipped: does not parse: line 8: 'then' expected"_s))
        << warnings.toStdString();
    // MD's handler runs for both rows.
    EXPECT_EQ(texts(report, u"Out"_s), (QStringList {u"one"_s, u"one"_s}));
    EXPECT_EQ(texts(report, u"Other"_s), (QStringList {u"other"_s})); // hidden after the first row
    // run counts MD's handler and OutOnAfterPrint; the unparsable one is the only one skipped.
    const ScriptCounts counts = report.scriptCounts();
    EXPECT_EQ(counts.run, 2);
    EXPECT_EQ(counts.skipped, 1);
}

TEST(Script, ChildBandsChosenByTheScript)
{
    // A band's Child can be set to a band named bare, and a child hides itself.
    const QString script = u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  if <Jobs.\"KIND\"> = 'A' then MD.Child := ChildA else MD.Child := ChildB;\nend;\n"
                           u"procedure ChildBOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                           u"  ChildB.Visible := <Jobs.\"AMOUNT\"> > 2;\nend;\nbegin\nend."_s;
    // Two child bands with no link from MD in the template, so only MD's handler chooses one for
    // each row.
    const QString children = u"<TfrxChild Name=\"ChildA\" Top=\"200\" Height=\"20\" Width=\"718\">"
                             u"<TfrxMemoView Name=\"InA\" Width=\"100\" Height=\"20\" Text=\"child a\"/></TfrxChild>"
                             u"<TfrxChild Name=\"ChildB\" Top=\"300\" Height=\"20\" Width=\"718\" "
                             u"OnBeforePrint=\"ChildBOnBeforePrint\">"
                             u"<TfrxMemoView Name=\"InB\" Width=\"100\" Height=\"20\" Text=\"child b\"/></TfrxChild>"_s;
    Report report;
    // Rows A/1, B/2, B/3: A picks ChildA once; both B rows pick ChildB, which hides itself at
    // AMOUNT 2 and shows at 3, so each child prints once.
    report.setDataSet(jobs({{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}, {u"B"_s, u"3"_s}}));
    QString error;
    // Designers leave the names of deleted procedures behind: nothing to run, counted apart.
    ASSERT_TRUE(prepare(report,
        scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\" OnAfterPrint=\"GoneOnAfterPrint\""_s, {}, children),
        &error));
    EXPECT_EQ(texts(report, u"InA"_s).size(), 1);
    EXPECT_EQ(texts(report, u"InB"_s).size(), 1);
    EXPECT_TRUE(report.warnings().join(u'\n').contains(
        u"test.fr3: the template names the script handler GoneOnAfterPrint, which the script does not declare"_s));
    const ScriptCounts counts = report.scriptCounts();
    // run counts MD's and ChildB's handlers; the undeclared GoneOnAfterPrint counts as missing,
    // not skipped.
    EXPECT_EQ(counts.run, 2);
    EXPECT_EQ(counts.missing, 1);
    EXPECT_EQ(counts.skipped, 0);
}

// A page of fixed rows: the data band starts a new page every three rows, and the footer
// fills the last page's free rows with a blank band shown from its handler. The blank band's
// own handler runs while the footer's waits, and each keeps its own variables.
TEST(Script, EngineShowBandAndNewPageFillFixedRows)
{
    // With <Line#> counting from 1, as the expected page counts need, Line is a row's place on its
    // page (1, 2, or 0 for the third), and rows 4, 7 and so on start a new page. The footer starts
    // i at Line, or at 3 after a full page, and shows 3 - i blanks. Blank's own local i := 100
    // must not disturb the footer's loop counter.
    const QString script
        = u"var\n  Line: Integer;\n  Shown: Integer;\n"
          u"procedure MDOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
          u"  Line := <Line#> mod 3;\n  if (Line = 1) and (<Line#> > 1) then\n    Engine.NewPage;\nend;\n"
          u"procedure FooterOnBeforePrint(Sender: TfrxComponent);\nvar\n  i: Integer;\nbegin\n"
          u"  i := IIF(Line = 0, 3, Line);\n  while i < 3 do\n  begin\n    i := i + 1;\n"
          u"    Engine.ShowBand(Blank);\n  end;\nend;\n"
          u"procedure BlankOnBeforePrint(Sender: TfrxComponent);\nvar\n  i: Integer;\nbegin\n"
          u"  i := 100;\n  Shown := Shown + 1;\n  BlankText.Text := 'blank ' + IntToStr(Shown) + ' ' + IntToStr(i);\n"
          u"end;\nbegin\nend."_s;
    const QString bands = u"<TfrxFooter Name=\"Footer\" Top=\"100\" Height=\"10\" Width=\"718\" "
                          u"OnBeforePrint=\"FooterOnBeforePrint\"/>"
                          u"<TfrxChild Name=\"Blank\" Top=\"200\" Height=\"30\" Width=\"718\" "
                          u"OnBeforePrint=\"BlankOnBeforePrint\">"
                          u"<TfrxMemoView Name=\"BlankText\" Width=\"200\" Height=\"20\" Text=\"\"/></TfrxChild>"_s;
    const struct
    {
        int rows;
        int pages;
        QStringList blanks;
    } cases[] = {
        {4, 2, {u"blank 1 100"_s, u"blank 2 100"_s}},
        {6, 2, {}},
        {1, 1, {u"blank 1 100"_s, u"blank 2 100"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        QList<QStringList> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.append({QString::number(i), u"1"_s});
        Report report;
        report.setDataSet(jobs(rows));
        QString error;
        ASSERT_TRUE(prepare(report, scripted(script, u"OnBeforePrint=\"MDOnBeforePrint\""_s, {}, bands), &error))
            << error.toStdString();
        const QString warnings = report.warnings().join(u'\n');
        ASSERT_EQ(report.pageCount(), c.pages) << warnings.toStdString();
        EXPECT_EQ(texts(report, u"BlankText"_s), c.blanks) << warnings.toStdString();
        // Each row on its page's row in turn, the blanks below the last one.
        const PreparedPage &last = report.prepared().pages.back();
        const auto outs = last.findAll(u"Out"_s);
        ASSERT_FALSE(outs.empty());
        // MD and Blank are both 30 high, so the first blank starts 30 below the last Out and each
        // next one 30 lower.
        double next = outs.back()->rect.top() + 30;
        for (const PreparedItem *blank : last.findAll(u"BlankText"_s)) {
            EXPECT_NEAR(blank->rect.top(), next, 0.5);
            next += 30;
        }
        EXPECT_EQ(report.scriptCounts().skipped, 0) << warnings.toStdString();
        EXPECT_EQ(report.scriptCounts().stopped, 0) << warnings.toStdString();
    }
}

// The way invoices draw their product table's column lines down to the footer: blank rows shown
// while the page has room. A band that shows itself from its own handler stays bounded.
TEST(Script, EngineShowBandFillsTheFreeSpace)
{
    // The footer keeps showing the 30-high Blank while at least 70 of free space remains, room for
    // one more blank plus the 40-high footer; %1 is an optional body for Blank's own handler.
    const QString fill = u"procedure FooterOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
                         u"  while Engine.FreeSpace >= 70 do\n    Engine.ShowBand(Blank);\nend;\n"
                         u"procedure BlankOnBeforePrint(Sender: TfrxComponent);\nbegin\n%1end;\nbegin\nend."_s;
    const QString bands = u"<TfrxFooter Name=\"Footer\" Top=\"100\" Height=\"40\" Width=\"718\" "
                          u"OnBeforePrint=\"FooterOnBeforePrint\">"
                          u"<TfrxMemoView Name=\"Total\" Width=\"200\" Height=\"20\" Text=\"total\"/></TfrxFooter>"
                          u"<TfrxChild Name=\"Blank\" Top=\"200\" Height=\"30\" Width=\"718\" "
                          u"OnBeforePrint=\"BlankOnBeforePrint\">"
                          u"<TfrxMemoView Name=\"BlankText\" Width=\"200\" Height=\"20\" Text=\"-\"/></TfrxChild>"_s;
    Report report;
    report.setDataSet(jobs({{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}}));
    QString error;
    // An empty argument gives Blank a handler that does nothing.
    ASSERT_TRUE(prepare(report, scripted(fill.arg(QString()), {}, {}, bands), &error)) << error.toStdString();
    ASSERT_EQ(report.pageCount(), 1) << report.warnings().join(u'\n').toStdString();
    const PreparedPage &page = report.prepared().pages.front();
    const auto blanks = page.findAll(u"BlankText"_s);
    const auto total = page.findAll(u"Total"_s);
    ASSERT_EQ(total.size(), 1u);
    // Blanks fill the page down to the footer, which still fits under them.
    const double pageBottom = values::mmToPx(297 - 10);
    EXPECT_GT(blanks.size(), 25u);
    // The footer starts less than 70 above the page bottom, so the loop used up the free space,
    // while its bottom edge stays inside the margin, give or take half a unit.
    EXPECT_GT(total.front()->rect.top(), pageBottom - 70);
    EXPECT_LE(total.front()->rect.top() + 40, pageBottom + 0.5);

    // The blank band shows itself again from its own handler: bounded, and the report is made.
    Report recursive;
    recursive.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    // Blank now calls ShowBand on itself from its own handler; preparation must still succeed with
    // between 1 and 500 pages and the footer's Total on the first page.
    ASSERT_TRUE(prepare(recursive, scripted(fill.arg(u"  Engine.ShowBand(Blank);\n"_s), {}, {}, bands), &error))
        << error.toStdString();
    EXPECT_GE(recursive.pageCount(), 1);
    EXPECT_LE(recursive.pageCount(), 500);
    EXPECT_FALSE(recursive.prepared().pages.front().findAll(u"Total"_s).empty());
}

// Group totals printed in the group's header, the way templates do it: the first of two passes
// adds each group footer's sum to a string list made once for the report; the final pass reads
// them back in the headers. Reports built this way need OnStartReport and OnStopReport to run
// once, and the footer's SUM to cover its own group.
TEST(Script, StringListCarriesGroupTotalsToTheHeaders)
{
    // List is made once in OnStartReport and freed in OnStopReport. PageStart resets i at the
    // start of each pass's page. GF adds its group's SUM only on the first pass but advances i on
    // both, so on the final pass GH reads its own group's entry before that group's footer moves i
    // on.
    const QString script
        = u"var\n  List: TStringList;\n  i: Integer;\n"
          u"procedure ReportStart(Sender: TfrxComponent);\nbegin\n  List := TStringList.Create;\nend;\n"
          u"procedure ReportStop(Sender: TfrxComponent);\nbegin\n  List.Free;\nend;\n"
          u"procedure PageStart(Sender: TfrxComponent);\nbegin\n  i := 0;\nend;\n"
          u"procedure GHOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
          u"  if Engine.FinalPass then\n    Head.Text := 'Total: ' + List[i] + ' of ' + IntToStr(List.Count) + "
          u"' at ' + IntToStr(List.IndexOf(List.Strings(i)));\nend;\n"
          u"procedure GFOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
          u"  if not Engine.FinalPass then\n    List.Add(FloatToStr(SUM(<Jobs.\"AMOUNT\">, MD)));\n  Inc(i);\nend;\n"
          u"begin\nend."_s;
    // The group header breaks on KIND; the footer's memo prints the same SUM over MD that its
    // handler stores.
    const QString groups
        = u"<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" Width=\"718\" "
          u"Condition=\"Jobs.&#34;KIND&#34;\" OnBeforePrint=\"GHOnBeforePrint\">"
          u"<TfrxMemoView Name=\"Head\" Width=\"300\" Height=\"20\" Text=\"\"/></TfrxGroupHeader>"
          u"<TfrxGroupFooter Name=\"GF\" Top=\"100\" Height=\"20\" Width=\"718\" OnBeforePrint=\"GFOnBeforePrint\">"
          u"<TfrxMemoView Name=\"Foot\" Width=\"300\" Height=\"20\" "
          u"Text=\"[SUM(&#60;Jobs.&#34;AMOUNT&#34;&#62;,MD)]\"/>"
          u"</TfrxGroupFooter>"_s;
    QByteArray xml = scripted(script, {}, {}, groups);
    // DoublePass and the report-level start and stop handlers belong on the report tag, which
    // `scripted` cannot reach, so the XML is patched.
    xml.replace("<TfrxReport Version=\"6.9\"",
        "<TfrxReport Version=\"6.9\" EngineOptions.DoublePass=\"True\" OnStartReport=\"ReportStart\" "
        "OnStopReport=\"ReportStop\"");
    xml.replace("<TfrxReportPage Name=\"Page1\"", "<TfrxReportPage Name=\"Page1\" OnBeforePrint=\"PageStart\"");
    Report report;
    // Groups A (1 + 2), B (10) and C (100 + 200) give the sums 3, 10 and 300.
    report.setDataSet(
        jobs({{u"A"_s, u"1"_s}, {u"A"_s, u"2"_s}, {u"B"_s, u"10"_s}, {u"C"_s, u"100"_s}, {u"C"_s, u"200"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, xml, &error)) << error.toStdString();
    const QString warnings = report.warnings().join(u'\n');
    EXPECT_EQ(texts(report, u"Foot"_s), (QStringList {u"3"_s, u"10"_s, u"300"_s})) << warnings.toStdString();
    // The list holds three entries, and IndexOf of the entry at i gives i back because the three
    // sums differ.
    EXPECT_EQ(texts(report, u"Head"_s),
        (QStringList {u"Total: 3 of 3 at 0"_s, u"Total: 10 of 3 at 1"_s, u"Total: 300 of 3 at 2"_s}))
        << warnings.toStdString();
    // No handler may be skipped, so the double pass and the string-list calls are all within what
    // the interpreter runs.
    EXPECT_EQ(report.scriptCounts().skipped, 0) << warnings.toStdString();
}

// Pictures a handler loads come from the folders the report reads pictures from, and nowhere
// else; Assign copies one object's picture to another.
TEST(Script, PicturesLoadedFromTheAllowedFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(u"images"_s);
    // An 8 by 6 red image is saved twice: once inside the images folder and once beside it,
    // outside that folder.
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(u"images/logo.png"_s)));
    ASSERT_TRUE(red.save(dir.filePath(u"secret.png"_s)));
    const QString pictures
        = u"<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"400\" Width=\"80\" Height=\"60\"/>"
          u"<TfrxPictureView Name=\"Second\" Left=\"100\" Top=\"400\" Width=\"80\" Height=\"60\"/>"
          u"<TfrxPictureView Name=\"Outside\" Left=\"200\" Top=\"400\" Width=\"80\" Height=\"60\"/>"_s;
    // Logo gets a Windows path whose file name differs in case from the saved file, and the test
    // expects it to load the image from the picture folder; Outside gets the absolute path of
    // secret.png.
    const QString script
        = u"procedure Page1OnBeforePrint(Sender: TfrxComponent);\nbegin\n"
          u"  Logo.Picture.LoadFromFile('C:\\logos\\LOGO.png');\n  Second.Picture.Assign(Logo.Picture);\n"
          u"  Outside.LoadFromFile('%1');\nend;\nbegin\nend."_s.arg(dir.filePath(u"secret.png"_s));
    QByteArray xml = scripted(script, {}, {}, pictures);
    xml.replace(
        "<TfrxReportPage Name=\"Page1\"", "<TfrxReportPage Name=\"Page1\" OnBeforePrint=\"Page1OnBeforePrint\"");
    Report report;
    // Only the images folder is allowed for pictures.
    report.setPictureFolders({dir.filePath(u"images"_s)});
    report.setDataSet(jobs({{u"A"_s, u"1"_s}}));
    QString error;
    ASSERT_TRUE(prepare(report, xml, &error)) << error.toStdString();
    const QString warnings = report.warnings().join(u'\n');
    // The handler counts as run even though one of its loads is refused.
    EXPECT_EQ(report.scriptCounts().run, 1) << warnings.toStdString();
    const PreparedPage &page = report.prepared().pages.front();
    for (const QString &name : {u"Logo"_s, u"Second"_s}) {
        const auto items = page.findAll(name);
        ASSERT_EQ(items.size(), 1u) << name.toStdString();
        const QImage image = items.front()->details().image;
        EXPECT_EQ(image.size(), QSize(8, 6)) << name.toStdString();
        // Both Logo and Second, the latter through Assign, carry the red image at its 8 by 6 size.
        EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::red)) << name.toStdString();
    }
    const auto outside = page.findAll(u"Outside"_s);
    // Outside is either absent or without an image, and the warnings name the refused file.
    EXPECT_TRUE(outside.empty() || outside.front()->details().image.isNull());
    EXPECT_TRUE(warnings.contains(u"secret.png"_s)) << warnings.toStdString();
}

TEST(Script, ParserSurvivesBrokenText)
{
    // Truncations of a real handler at every position: errors, never a crash or a hang.
    const QString text
        = u"var a: Integer = 1;\nconst B = 'x';\nprocedure P(Sender: TfrxComponent);\nvar s: String;\n"
          u"begin\n  case a of 1..2: s := 'a'; else s := [fsBold]; end;\n"
          u"  for a := 1 to 3 do begin while a < 2 do Inc(a); repeat Dec(a) until a < 0; end;\n"
          u"  if <D.\"F\"> = 'x' then Memo1.Text := '[<D.\"F\"> #n%2,2f]' else exit;\nend;\nbegin\nend."_s;
    // Every prefix, from empty to the full text, is parsed; only the complete text is checked for
    // errors, and the shorter ones need only return.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        Script s(u"t.fr3"_s, text.left(i));
        if (i == text.size()) {
            EXPECT_TRUE(s.errors().isEmpty()) << s.errors().join(u'\n').toStdString();
            // The complete text declares exactly one procedure, P.
            EXPECT_EQ(s.procedureNames(), QStringList {u"P"_s});
        }
    }
}

} // namespace
