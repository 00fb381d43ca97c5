/*
 * Tests the docx merge end to end: each test builds a small Word package from paragraph and run
 * XML through the docxfixture helpers, merges it with fixed job data, and checks the paragraph
 * texts, raw XML, reported unknown tags and warnings, or the exact error text. run, para and cell
 * compose body XML, jobData supplies the values and datasets, and merge wraps mergeDocx into a
 * Merged result whose document() and texts() read the merged body back out of the output zip.
 * Table-driven tests loop over cases under SCOPED_TRACE so a failure names its case, and several
 * tests merge a good document after a refusal to show no state carries over.
 */
#include "docxfixture.h"

#include <quor/docmerge/docmerge.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::docmerge;
using docxfixture::documentXml;
using docxfixture::docx;
using docxfixture::paragraphs;
using docxfixture::partOf;
using docxfixture::zipOf;

namespace {

// Text goes in unescaped, so callers write tag marks as &lt;#NAME&gt;; xml:space="preserve" keeps
// leading blanks such as the two in "  (" of the blocks test, and props, when given, must be a
// whole w:rPr placed before the text.
QString run(const QString &text, const QString &props = {})
{
    return u"<w:r>"_s + props + u"<w:t xml:space=\"preserve\">"_s + text + u"</w:t></w:r>"_s;
}

// An empty runs string gives a paragraph whose text reads as an empty string, as the nested-table
// test expects after each inner table.
QString para(const QString &runs)
{
    return u"<w:p>"_s + runs + u"</w:p>"_s;
}

// " Address " has blanks around it and differs in case from the tags that use it, and its value
// mixes \n with \r\n; the tests expect "1 Quay Road\nPort Town\nZ-99", so both breaks come out as
// \n. NOTE holds tag marks and markup to show values are inserted as text, EMPTY is a null string,
// and None has a column but no rows, so rows and blocks over it vanish.
MergeData jobData()
{
    MergeData data;
    data.setValue(u"NAME"_s, u"ACME Freight"_s);
    data.setValue(u" Address "_s, u"1 Quay Road\nPort Town\r\nZ-99"_s);
    data.setValue(u"NOTE"_s, u"<#NAME> & <w:b/> stay text"_s);
    data.setValue(u"EMPTY"_s, QString());
    data.addDataSet({u"Goods"_s, {u"Item"_s, u"Qty"_s}, {{u"Boxes"_s, u"3"_s}, {u"Crates"_s, u"12"_s}}});
    data.addDataSet({u"Fees"_s, {u"Label"_s}, {{u"Port dues"_s}}});
    data.addDataSet({u"None"_s, {u"X"_s}, {}});
    return data;
}

// A body paragraph carrying `count` attributes.
QByteArray manyAttributes(int count)
{
    QByteArray xml = "<w:document><w:body><w:p";
    // Names run a0, a1, a2 and so on, so no two attributes share a name; a duplicate would already
    // make the XML malformed and give a different error than the attribute limit.
    for (int i = 0; i < count; ++i)
        xml += " a" + QByteArray::number(i) + "=\"\"";
    return xml + "/></w:body></w:document>";
}

// Collects everything one mergeDocx call yields; ok stays false unless the merge reports success,
// and document() and texts() always read the merged package, not the input.
struct Merged
{
    bool ok = false;
    QString error;
    MergeReport report;
    QByteArray docx;
    QByteArray document() const { return partOf(docx, u"word/document.xml"_s); }
    QStringList texts() const { return paragraphs(document()); }
};

// The default jobData() is evaluated on every call, so each merge gets freshly built data, and the
// default Limits are the ones a caller gets without tuning.
Merged merge(const QByteArray &input, const MergeData &data = jobData(), const Limits &limits = {})
{
    Merged m;
    m.ok = mergeDocx(input, data, &m.docx, &m.report, &m.error, limits);
    return m;
}

TEST(DocMerge, TagsAreFoundAcrossRunsAndFilledAsText)
{
    struct Case
    {
        const char *what;
        QString body;
        QStringList expected;
    };
    // The split case spreads "<#NA", "M" and "E>" over three runs with spell-check marks and a
    // bold run between, and the whole tag still becomes one value. "<# name >" reaching NAME and
    // "ADDRESS" reaching " Address " show names are trimmed and matched regardless of case, and
    // "<#>" with nothing inside stays literal.
    const QList<Case> cases {
        {"one run", para(run(u"To &lt;#NAME&gt;, thanks"_s)), {u"To ACME Freight, thanks"_s}},
        {"name with blanks and other case", para(run(u"&lt;# name &gt;"_s)), {u"ACME Freight"_s}},
        {"split by formatting, spell-check marks and revision ids",
            para(run(u"To &lt;#NA"_s) + u"<w:proofErr w:type=\"spellStart\"/>"_s
                + u"<w:r w:rsidR=\"00A1B2C3\"><w:rPr><w:b/></w:rPr><w:t>M</w:t></w:r>"_s
                + u"<w:proofErr w:type=\"spellEnd\"/>"_s + run(u"E&gt;!"_s)),
            {u"To ACME Freight!"_s}},
        {"line breaks in the value", para(run(u"[&lt;#ADDRESS&gt;]"_s)), {u"[1 Quay Road\nPort Town\nZ-99]"_s}},
        {"two tags, the first multi-line, in one text", para(run(u"&lt;#ADDRESS&gt; / &lt;#NAME&gt; end"_s)),
            {u"1 Quay Road\nPort Town\nZ-99 / ACME Freight end"_s}},
        {"markup and tag marks in a value stay literal", para(run(u"&lt;#NOTE&gt;"_s)),
            {u"<#NAME> & <w:b/> stay text"_s}},
        {"an empty value", para(run(u"a&lt;#EMPTY&gt;b"_s)), {u"ab"_s}},
        {"a dataset field outside a repeated row takes the first row", para(run(u"&lt;#Goods.Item&gt;"_s)),
            {u"Boxes"_s}},
        {"a stray mark is not a tag", para(run(u"1 &lt; 2, &lt;#&gt; and x&gt;y"_s)), {u"1 < 2, <#> and x>y"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Merged m = merge(docx(c.body));
        // An ASSERT inside the loop returns from the whole test, so a failed merge skips the
        // remaining cases.
        ASSERT_TRUE(m.ok) << m.error.toStdString();
        EXPECT_EQ(m.texts(), c.expected);
        // Every tag here resolves, including a dataset field outside any repeated row, so nothing
        // may be reported.
        EXPECT_TRUE(m.report.unknownTags.isEmpty()) << m.report.unknownTags.join(u',').toStdString();
    }
}

TEST(DocMerge, ValueTakesTheFormattingOfTheTagsFirstCharacter)
{
    const QString body
        = para(run(u"&lt;#"_s, u"<w:rPr><w:i/></w:rPr>"_s) + run(u"NAME&gt;"_s, u"<w:rPr><w:b/></w:rPr>"_s));
    const Merged m = merge(docx(body));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    const QString xml = QString::fromUtf8(m.document());
    EXPECT_TRUE(xml.contains(u"<w:i/></w:rPr><w:t xml:space=\"preserve\">ACME Freight</w:t>"_s)) << xml.toStdString();
    EXPECT_FALSE(xml.contains(u"<w:b/></w:rPr><w:t xml:space=\"preserve\">ACME"_s));
}

TEST(DocMerge, UnknownTagsAreLeftAsWrittenAndReportedOnce)
{
    const Merged m = merge(docx(para(run(u"&lt;#NOPE&gt; &lt;#NAME&gt; &lt;# nope &gt; &lt;#Goods.Weight&gt;"_s))));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.texts(), QStringList {u"<#NOPE> ACME Freight <# nope > <#Goods.Weight>"_s});
    // Unresolved names are kept as written after trimming, so "nope" and "NOPE" are two entries,
    // while the repeated text of each stays in the output untouched, blanks included.
    EXPECT_EQ(m.report.unknownTags, (QStringList {u"Goods.Weight"_s, u"nope"_s, u"NOPE"_s}));
}

// One table cell holding a single paragraph with a single run of the given text.
QString cell(const QString &text)
{
    return u"<w:tc>"_s + para(run(text)) + u"</w:tc>"_s;
}

// Rows repeated past what a document may hold stop the merge with the reason; a later merge is
// not affected.
TEST(DocMerge, RepeatedRowsAreBounded)
{
    // 20 cells, each a Big.X tag; with 20,000 rows this row would be copied into 400,000 cells,
    // which the test expects to exceed the element limit named in the error.
    QString row = u"<w:tr>"_s;
    for (int c = 0; c < 20; ++c)
        row += cell(u"&lt;#Big.X&gt;"_s);
    row += u"</w:tr>"_s;
    MergeData data;
    DataSet big {u"Big"_s, {u"X"_s}, {}};
    for (int r = 0; r < 20'000; ++r)
        big.rows.append({u"x"_s});
    data.addDataSet(big);
    const Merged m = merge(docx(u"<w:tbl>"_s + row + u"</w:tbl>"_s), data);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.error,
        u"the part word/document.xml cannot be merged: its repeated rows would make more than 2000000 elements"_s);
    big.rows.resize(100);
    MergeData fewer;
    fewer.addDataSet(big);
    const Merged ok = merge(docx(u"<w:tbl>"_s + row + u"</w:tbl>"_s), fewer);
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.texts().size(), 2000);
}

TEST(DocMerge, TableRowsRepeatPerDatasetRow)
{
    // The header row has no tags and stays once; the goods row repeats for its two rows even with
    // its field split over runs and written as "goods.QTY"; the fees row resolves the bare
    // "<#Label>" from its own row; the None row has no rows and leaves no paragraphs at all.
    const QString table = u"<w:tbl>"_s + u"<w:tr>"_s + cell(u"Item"_s) + cell(u"Qty"_s)
        + u"</w:tr>"_s
        // one row per good, the field split over runs and mixed with a job tag
        + u"<w:tr>"_s + u"<w:tc><w:p>"_s + run(u"&lt;#Go"_s) + run(u"ods.Item&gt;"_s) + u"</w:p></w:tc>"_s
        + cell(u"&lt;#goods.QTY&gt; for &lt;#NAME&gt;"_s) + u"</w:tr>"_s + u"<w:tr>"_s + cell(u"&lt;#Fees.Label&gt;"_s)
        + cell(u"&lt;#Label&gt;"_s) + u"</w:tr>"_s + u"<w:tr>"_s + cell(u"&lt;#None.X&gt;"_s) + cell(QString())
        + u"</w:tr>"_s + u"</w:tbl>"_s;
    const Merged m = merge(docx(table));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    EXPECT_EQ(m.texts(),
        (QStringList {u"Item"_s, u"Qty"_s, u"Boxes"_s, u"3 for ACME Freight"_s, u"Crates"_s, u"12 for ACME Freight"_s,
            u"Port dues"_s, u"Port dues"_s}));
    EXPECT_TRUE(m.report.unknownTags.isEmpty()) << m.report.unknownTags.join(u',').toStdString();
}

// A row of a table nested in a repeated row is repeated inside each copy and sees both rows.
TEST(DocMerge, NestedTableRowsSeeTheRowAroundThem)
{
    // The bare "<#Item>" inside the inner row resolves from the outer Goods row, so each copy of
    // the inner row names its own good.
    const QString inner = u"<w:tbl><w:tr>"_s + cell(u"&lt;#Fees.Label&gt; of &lt;#Item&gt;"_s) + u"</w:tr></w:tbl>"_s;
    // The empty paragraph after the inner table ends the cell and shows up as the empty string
    // after each pair of texts.
    const QString outer = u"<w:tbl><w:tr>"_s + cell(u"&lt;#Goods.Item&gt;"_s) + u"<w:tc>"_s + inner + para(QString())
        + u"</w:tc></w:tr></w:tbl>"_s;
    const Merged m = merge(docx(outer));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    EXPECT_EQ(m.texts(),
        (QStringList {
            u"Boxes"_s, u"Port dues of Boxes"_s, QString(), u"Crates"_s, u"Port dues of Crates"_s, QString()}));
}

TEST(DocMerge, BlocksRepeatTheirParagraphsPerRow)
{
    // The begin and end paragraphs disappear and the lines between repeat per good, with NAME
    // staying the job value; the None block has no rows, so "never" is dropped; "<#begin Fees>"
    // has no end and is left as text with a warning.
    const QString body = para(run(u"Goods of &lt;#NAME&gt;:"_s)) + para(run(u"&lt;#begin goods&gt;"_s))
        + para(run(u"- &lt;#Item&gt; x &lt;#Goods.Qty&gt;"_s)) + para(run(u"  (&lt;#NAME&gt;)"_s))
        + para(run(u"&lt;#end Goods&gt;"_s)) + para(run(u"&lt;#begin None&gt;"_s)) + para(run(u"never"_s))
        + para(run(u"&lt;#end None&gt;"_s)) + para(run(u"&lt;#begin Fees&gt;"_s)) + para(run(u"End."_s));
    const Merged m = merge(docx(body));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    EXPECT_EQ(m.texts(),
        (QStringList {u"Goods of ACME Freight:"_s, u"- Boxes x 3"_s, u"  (ACME Freight)"_s, u"- Crates x 12"_s,
            u"  (ACME Freight)"_s, u"<#begin Fees>"_s, u"End."_s}));
    EXPECT_EQ(m.report.warnings, QStringList {u"<#begin Fees> has no <#end Fees> after it at the same level"_s});
}

TEST(DocMerge, MergeFieldsAreFilledInBothForms)
{
    const QString simple = u"<w:p><w:fldSimple w:instr=\" MERGEFIELD NAME \\* MERGEFORMAT \">"_s
        + run(u"«NAME»"_s, u"<w:rPr><w:b/></w:rPr>"_s) + u"</w:fldSimple></w:p>"_s;
    // The field code is split over two instrText runs with the name in quotes, and the shown
    // result is split over two runs; all of it becomes one value between "To: " and ".".
    const QString complex = u"<w:p>"_s + run(u"To: "_s)
        + u"<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> MERGEFIELD "
          "</w:instrText></w:r><w:r><w:instrText>\"Address\" </w:instrText></w:r>"
          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"_s
        + run(u"«Addr"_s) + run(u"ess»"_s) + u"<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"_s + run(u"."_s)
        + u"</w:p>"_s;
    // A field with no separate and no result still gets its value, here the first Goods row's Qty,
    // "3".
    const QString noResult = u"<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> MERGEFIELD "
                             "Goods.Qty </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"_s;
    // An unknown merge field keeps its shown result and is reported, and a PAGE field is no merge
    // field, so its "1" stays.
    const QString unknown = u"<w:p><w:fldSimple w:instr=\" MERGEFIELD Missing \">"_s + run(u"«Missing»"_s)
        + u"</w:fldSimple><w:fldSimple w:instr=\" PAGE \">"_s + run(u"1"_s) + u"</w:fldSimple></w:p>"_s;
    const Merged m = merge(docx(simple + complex + noResult + unknown));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    EXPECT_EQ(
        m.texts(), (QStringList {u"ACME Freight"_s, u"To: 1 Quay Road\nPort Town\nZ-99."_s, u"3"_s, u"«Missing»1"_s}));
    const QString xml = QString::fromUtf8(m.document());
    // Only the unknown field keeps its code, and it is a simple field, so no complex field marks
    // remain.
    EXPECT_EQ(xml.count(u"MERGEFIELD"_s), 1) << xml.toStdString(); // only the unknown one stays a field
    EXPECT_EQ(xml.count(u"fldChar"_s), 0);
    EXPECT_TRUE(xml.contains(u"<w:b/></w:rPr><w:t xml:space=\"preserve\">ACME Freight"_s));
    EXPECT_EQ(m.report.unknownTags, QStringList {u"Missing"_s});
}

TEST(DocMerge, HeadersAndFootersAreMergedAndOtherPartsKept)
{
    // Headers and footers are merged like the body, while the picture bytes and styles.xml must
    // come back byte for byte, the tag inside styles.xml included.
    const QByteArray header = "<?xml version=\"1.0\"?><w:hdr xmlns:w=\"http://schemas.openxmlformats.org/"
                              "wordprocessingml/2006/main\"><w:p><w:r><w:t>&lt;#NAME&gt;</w:t></w:r></w:p></w:hdr>";
    const QByteArray picture(5000, '\x7f');
    const Merged m = merge(docx(para(run(u"body"_s)),
        {{u"word/header1.xml"_s, header}, {u"word/footer2.xml"_s, header}, {u"word/media/p.png"_s, picture},
            {u"word/styles.xml"_s, "<a>&lt;#NAME&gt;</a>"}}));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    EXPECT_EQ(paragraphs(partOf(m.docx, u"word/header1.xml"_s)), QStringList {u"ACME Freight"_s});
    EXPECT_EQ(paragraphs(partOf(m.docx, u"word/footer2.xml"_s)), QStringList {u"ACME Freight"_s});
    EXPECT_EQ(partOf(m.docx, u"word/media/p.png"_s), picture);
    EXPECT_EQ(partOf(m.docx, u"word/styles.xml"_s), QByteArray("<a>&lt;#NAME&gt;</a>"));
    EXPECT_FALSE(partOf(m.docx, u"[Content_Types].xml"_s).isEmpty());
}

// Office 365 may store the body under another name; the package's relationships name it, and
// the parts that hang from it, wherever they lie.
TEST(DocMerge, PartsAreFoundThroughThePackagesRelationships)
{
    const QByteArray header = "<?xml version=\"1.0\"?><w:hdr xmlns:w=\"http://schemas.openxmlformats.org/"
                              "wordprocessingml/2006/main\"><w:p><w:r><w:t>&lt;#NAME&gt;</w:t></w:r></w:p></w:hdr>";
    // %1 is the relationship id, %2 the relationship type's last segment and %3 the target, which
    // may be absolute or relative to the part that owns the relationships file.
    const QString relationship = u"<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                 u"2006/relationships/%2\" Target=\"%3\"/>"_s;
    auto rels = [](const QString &inner) {
        return (u"<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                u"relationships\">"_s
            + inner + u"</Relationships>"_s)
            .toUtf8();
    };
    const QByteArray body = documentXml(para(run(u"Dear &lt;#NAME&gt;"_s)));
    // The absolute target /word/document2.xml becomes the body; "parts/top.xml" resolves against
    // word/ to word/parts/top.xml; "../../outside.xml" climbs above the package root, so that part
    // stays unmerged, as does the leftover word/document.xml.
    const QByteArray package = zipOf({
        {u"_rels/.rels"_s, rels(relationship.arg(u"rId1"_s, u"officeDocument"_s, u"/word/document2.xml"_s))},
        {u"word/document2.xml"_s, body},
        {u"word/_rels/document2.xml.rels"_s,
            rels(relationship.arg(u"rId2"_s, u"header"_s, u"parts/top.xml"_s)
                + relationship.arg(u"rId3"_s, u"footnotes"_s, u"../../outside.xml"_s))},
        {u"word/parts/top.xml"_s, header}, {u"outside.xml"_s, header},
        {u"word/document.xml"_s, body}, // a leftover the relationships do not name
    });
    const Merged m = merge(package);
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    EXPECT_EQ(paragraphs(partOf(m.docx, u"word/document2.xml"_s)), QStringList {u"Dear ACME Freight"_s});
    EXPECT_EQ(paragraphs(partOf(m.docx, u"word/parts/top.xml"_s)), QStringList {u"ACME Freight"_s});
    EXPECT_EQ(partOf(m.docx, u"outside.xml"_s), header); // a target outside the package is not followed
    EXPECT_EQ(partOf(m.docx, u"word/document.xml"_s), body);

    // The part the relationships name must be there.
    const Merged missing
        = merge(zipOf({{u"_rels/.rels"_s, rels(relationship.arg(u"rId1"_s, u"officeDocument"_s, u"word/body.xml"_s))},
            {u"word/document.xml"_s, body}}));
    // Once the relationships name a body, an unnamed word/document.xml does not stand in for it,
    // and the error names the missing part.
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, u"the file is not a Word document (.docx): it has no word/body.xml"_s);
}

TEST(DocMerge, WhatIsNotADocumentIsRefused)
{
    using docxfixture::zipOf;
    // A minimal content-types part, so the package is a readable zip that still lacks a body.
    const QByteArray content = "<?xml version=\"1.0\"?><Types/>";
    struct Case
    {
        const char *what;
        QByteArray input;
        QString error;
    };
    // The malformed case fails at column 20, just past the last of the 20 characters of
    // "<w:document><w:body>". The nesting case opens 300 elements and never closes them, and the
    // large case holds 1,000,001 elements inside <d>, one past the limit.
    const QList<Case> cases {
        {"empty file", QByteArray(), u"the file is empty"_s},
        {"renamed text file", "Dear customer,\n", u"the file is not a Word document (.docx)"_s},
        {"old binary or encrypted file", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12),
            u"the file is password-protected or in Word's older binary format, not a .docx"_s},
        {"truncated zip", docx(para(run(u"x"_s))).left(40),
            u"the file is not a Word document (.docx): it is not a readable zip archive"_s},
        {"zip without a body", zipOf({{u"[Content_Types].xml"_s, content}}),
            u"the file is not a Word document (.docx): it has no word/document.xml"_s},
        {"malformed body", zipOf({{u"word/document.xml"_s, "<w:document><w:body>"}}),
            u"the part word/document.xml cannot be merged: its XML is malformed at line 1, column 20: "
            "Premature end of document."_s},
        {"document type declaration",
            zipOf({{u"word/document.xml"_s, "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaa\">]><d>&a;</d>"}}),
            u"the part word/document.xml cannot be merged: it declares a document type"_s},
        {"elements nested past any document", zipOf({{u"word/document.xml"_s, QByteArray("<a>").repeated(300)}}),
            u"the part word/document.xml cannot be merged: its elements nest too deep"_s},
        {"a million empty elements",
            zipOf({{u"word/document.xml"_s, "<d>" + QByteArray("<a/>").repeated(1'000'001) + "</d>"}}),
            u"the part word/document.xml cannot be merged: it is too large: the document has more than 1000000 "
            "elements"_s},
        {"an element with 100,000 attributes", zipOf({{u"word/document.xml"_s, manyAttributes(100'000)}}),
            u"the part word/document.xml cannot be merged: it is too large: element <w:p> has more than 1000 "
            "attributes"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Preset so each case can show that a refused merge leaves the output buffer as it was; a
        // null report pointer is accepted.
        QByteArray out = "untouched";
        QString error;
        EXPECT_FALSE(mergeDocx(c.input, jobData(), &out, nullptr, &error));
        EXPECT_EQ(error.toStdString(), c.error.toStdString());
        EXPECT_EQ(out, QByteArray("untouched"));
    }
    // The next document merges.
    const Merged next = merge(docx(para(run(u"&lt;#NAME&gt;"_s))));
    EXPECT_TRUE(next.ok) << next.error.toStdString();
    EXPECT_EQ(next.texts(), QStringList {u"ACME Freight"_s});
}

// Paragraphs nested where no word processor puts them (inside a text, inside a field's code)
// survive the merge of the paragraph around them: the sanitizer run checks no freed node is used.
TEST(DocMerge, MisplacedParagraphsAreMergedSafely)
{
    // A paragraph placed inside a text element and inside a field code, where its surrounding
    // paragraph is rewritten around it.
    const QString nested = u"<w:p><w:r><w:t>&lt;#NAME&gt;</w:t></w:r></w:p>"_s;
    const QString body = u"<w:p><w:r><w:t>a &lt;#NAME&gt; b"_s + nested + u"</w:t></w:r></w:p>"_s
        + u"<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>MERGEFIELD NAME"_s + nested
        + u"</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"_s;
    const Merged m = merge(docx(body));
    ASSERT_TRUE(m.ok) << m.error.toStdString();
    // The two tags of the first paragraph, and the field's value (its code goes, with what was in it).
    EXPECT_EQ(QString::fromUtf8(m.document()).count(u"ACME Freight"_s), 3) << m.document().toStdString();
    EXPECT_FALSE(m.document().contains("MERGEFIELD"));
}

TEST(DocMerge, InflationIsCappedWhateverTheArchiveClaims)
{
    // 4 MB of blanks deflate to a few kilobytes.
    const QByteArray big = docxfixture::documentXml(para(run(QString(4 << 20, u' '))));
    const QByteArray input = docxfixture::zipOf({{u"word/document.xml"_s, big}});
    ASSERT_LT(input.size(), 64 * 1024);
    Limits small;
    // 1 << 20 bytes is the 1 MB named in the error; the default limits let the same input merge.
    small.maxPartBytes = 1 << 20;
    const Merged refused = merge(input, jobData(), small);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, u"the file inflates past 1 MB: refused as a zip bomb"_s);
    EXPECT_TRUE(merge(input).ok);
}

TEST(DocMerge, FileIsReplacedOnlyByACompleteResult)
{
    QTemporaryDir dir;
    const QString templ = dir.filePath(u"t.docx"_s);
    const QString out = dir.filePath(u"out.docx"_s);
    // An ASSERT in the lambda returns only from the lambda, and the file is closed when f goes out
    // of scope, so the bytes are on disk before mergeDocxFile reads them.
    auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile(out, "previous");
    writeFile(templ, "not a document");
    QString error;
    EXPECT_FALSE(mergeDocxFile(templ, out, jobData(), nullptr, &error));
    EXPECT_EQ(error, u"the file is not a Word document (.docx)"_s);
    QFile previous(out);
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("previous"));
    previous.close();

    writeFile(templ, docx(para(run(u"&lt;#NAME&gt;"_s))));
    MergeReport report;
    ASSERT_TRUE(mergeDocxFile(templ, out, jobData(), &report, &error)) << error.toStdString();
    QFile merged(out);
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly));
    EXPECT_EQ(paragraphs(partOf(merged.readAll(), u"word/document.xml"_s)), QStringList {u"ACME Freight"_s});
    // A template that cannot be opened is reported with its own prefix, and the rest of the error
    // is not checked.
    EXPECT_FALSE(mergeDocxFile(dir.filePath(u"missing.docx"_s), out, jobData(), nullptr, &error));
    EXPECT_TRUE(error.startsWith(u"the template cannot be read: "_s)) << error.toStdString();
}

} // namespace
