/*
 * Exercises the XML reader, the values converters and TemplateLoader. Parser tests pass raw bytes
 * to XmlReader::parse and check either the XmlNode tree or the error text. Parameterised suites
 * list bad documents and number spellings, and the limits test checks nesting depth, attribute
 * count, duplicate detection and document size, each message carrying its line. Loader tests feed
 * small Tfrx templates from memory or a fixture folder and check defaults, script text, event
 * handler names, warnings for skipped items and the merge of an inherited report with its parent.
 */
#include "xmlreader.h"
#include <quor/report/templateloader.h>
#include <quor/report/values.h>

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

TEST(XmlReader, ReadsAttributesEntitiesAndChildren)
{
    XmlNode root;
    QString error;
    // The prolog and comment before the root are skipped; numeric and named entities are decoded,
    // and both single and double quotes delimit values.
    ASSERT_TRUE(XmlReader::parse("<?xml version=\"1.0\"?>\n<!-- c --><A x=\"1&#13;&#10;2\" y='&lt;&#34;&amp;'>"
                                 "<B n=\"\"/><C/></A>",
        &root, &error))
        << error.toStdString();
    EXPECT_EQ(root.name, u"A"_s);
    EXPECT_EQ(root.attribute(u"x"), u"1\r\n2"_s);
    EXPECT_EQ(root.attribute(u"y"), u"<\"&"_s);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].name, u"C"_s);
}

TEST(XmlReader, InvalidUtf8AttributeIsReadAsWindows1252)
{
    XmlNode root;
    QString error;
    // "Padrão" in Windows-1252 next to a valid UTF-8 value.
    ASSERT_TRUE(XmlReader::parse("<R a=\"Padr\xE3o\" b=\"Padr\xC3\xA3o\" c=\"\x80 \x93x\x94\"/>", &root, &error));
    EXPECT_EQ(root.attribute(u"a"), u"Padrão"_s);
    EXPECT_EQ(root.attribute(u"b"), u"Padrão"_s);
    EXPECT_EQ(root.attribute(u"c"), u"€ “x”"_s);
}

TEST(XmlReader, TextAfterTheRootIsIgnored)
{
    XmlNode root;
    QString error;
    // Parsing stops at the end of the root, so trailing INI-style sections, even one with an
    // unfinished '<', do not fail.
    EXPECT_TRUE(XmlReader::parse("<R/>\r\n[Designer]\r\nLeft=1 <junk", &root, &error)) << error.toStdString();
    EXPECT_TRUE(XmlReader::parse("<R><S/></R>\n[Form]\nTop=2", &root, &error)) << error.toStdString();
}

// One bad document: name becomes the test name suffix and message is a substring the error must
// contain.
struct BadXml
{
    const char *name;
    const char *xml;
    const char *message;
};

class XmlReaderErrors : public ::testing::TestWithParam<BadXml>
{
};

TEST_P(XmlReaderErrors, GiveAClearError)
{
    XmlNode root;
    QString error;
    EXPECT_FALSE(XmlReader::parse(GetParam().xml, &root, &error));
    // Only a substring is checked, so the message may carry a line prefix or further detail.
    EXPECT_TRUE(error.contains(QLatin1StringView(GetParam().message))) << error.toStdString();
}

// The attribute case has no space between attributes and must give a different error from the
// twice case, which has one.
INSTANTIATE_TEST_SUITE_P(Cases, XmlReaderErrors,
    ::testing::Values(BadXml {"empty", "", "no root element"}, BadXml {"unclosed", "<A><B></A>", "does not match"},
        BadXml {"open", "<A><B/>", "is not closed"}, BadXml {"quotes", "<A x=1/>", "without quotes"},
        BadXml {"entity", "<A x=\"&bogus;\"/>", "unknown entity"},
        BadXml {"attribute", "<A x=\"1\"x=\"2\"/>", "bad attribute"},
        BadXml {"twice", "<A x=\"1\" x=\"2\"/>", "given twice"}, BadXml {"lt", "<A x=\"<\"/>", "'<' inside"}),
    [](const auto &info) { return std::string(info.param.name); });

// Templates are read under the limits every reader of outside XML shares; the first one passed
// is named with its line.
TEST(XmlReader, LimitsAreKept)
{
    // Builds one element with 100,000 attributes, far above the 1000 limit.
    QByteArray attributes = "<A";
    for (int i = 0; i < 100'000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    attributes += "/>";
    const struct
    {
        const char *what;
        QByteArray xml;
        QString error;
    } cases[] = {
        {"deep", QByteArray("<A>").repeated(1000), u"line 1: elements are nested more than 256 deep"_s},
        {"many attributes", attributes, u"line 1: element <A> has more than 1000 attributes"_s},
        {"twice among many",
            "<A" + QByteArray(" b=\"\"").repeated(1)
                + " c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" "
                  "i=\"\" j=\"\" k=\"\" l=\"\" m=\"\" n=\"\" o=\"\" p=\"\" q=\"\" r=\"\" s=\"\" c=\"\"/>",
            u"line 1: attribute c given twice"_s},
        {"too large", "<A x=\"" + QByteArray((64 << 20), 'x') + "\"/>",
            u"line 1: the document is larger than 67108864 bytes"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        XmlNode root;
        QString error;
        EXPECT_FALSE(XmlReader::parse(c.xml, &root, &error));
        EXPECT_EQ(error, c.error);
    }
    XmlNode root;
    QString error;
    // Exactly 256 levels must still parse, so the depth limit is inclusive.
    EXPECT_TRUE(XmlReader::parse(QByteArray("<A>").repeated(256) + QByteArray("</A>").repeated(256), &root, &error))
        << error.toStdString();
}

struct NumberCase
{
    const char *text;
    double value;
};

class Numbers : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(Numbers, DecimalCommaPointAndExponent)
{
    // -999 is the fallback, returned here for "x" and the empty string; comma and point both act
    // as the decimal mark, also before an exponent.
    EXPECT_DOUBLE_EQ(values::toNumber(QString::fromLatin1(GetParam().text), -999), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, Numbers,
    ::testing::Values(NumberCase {"22,67718", 22.67718}, NumberCase {"18.89765", 18.89765}, NumberCase {"10", 10},
        NumberCase {"-2,685E-5", -2.685e-5}, NumberCase {"2,43999999999245E-6", 2.43999999999245e-6},
        NumberCase {"x", -999}, NumberCase {"", -999}));

// Plain decimals take a shortcut; it must give the general parser's double to the last bit.
TEST(XmlReader, NumbersMatchTheGeneralParserBitForBit)
{
    const char *cases[] = {"0", "-0", "7", "-7", "0.1", "0,1", "0.3", "2.675", "1.25", "-1234.56", "100017",
        "999999999999999", "999999999999999.5", "99999999999999.9", "0.000000000000001", "123456789.012345",
        "9007199254740993", "3.141592653589793", "0.30000000000000004", "007", "00.5", "+5", ".5", "5.", "1e3", "-",
        "1,2,3", "1.5,2", "12 34", " 42.5 ", "\t-3.75\n", "1.7976931348623157e309", "nan", "inf"};
    for (const char *c : cases) {
        const QString text = QString::fromLatin1(c);
        QString general = text.trimmed();
        general.replace(u',', u'.');
        bool generalOk = false;
        double expected = general.toDouble(&generalOk);
        // Non-finite results such as nan, inf or an overflowing exponent count as failures.
        generalOk = generalOk && std::isfinite(expected);
        if (!generalOk)
            expected = -999;
        bool ok = false;
        const double got = values::toNumber(text, -999, &ok);
        EXPECT_EQ(ok, generalOk) << c;
        // Bits are compared, not values, so a -0 or a one-ulp difference from the shortcut would
        // fail.
        EXPECT_EQ(std::bit_cast<quint64>(got), std::bit_cast<quint64>(expected)) << c << ": " << got;
    }
}

TEST(Values, BooleansInAnyCase)
{
    EXPECT_TRUE(values::toBool(u"True", false));
    EXPECT_TRUE(values::toBool(u"true", false));
    EXPECT_TRUE(values::toBool(u"TRUE", false));
    EXPECT_FALSE(values::toBool(u"false", true));
    // An unrecognised word must not turn the true default into false.
    EXPECT_TRUE(values::toBool(u"maybe", true));
}

TEST(Values, DelphiColours)
{
    EXPECT_EQ(values::toColor(u"255"), QColor(255, 0, 0)); // clRed is BGR 0x0000FF
    // Delphi colours are BGR integers: 16711680 is 0xFF0000, whose high byte is blue.
    EXPECT_EQ(values::toColor(u"16711680"), QColor(0, 0, 255));
    EXPECT_EQ(values::toColor(u"-16777208"), QColor(0, 0, 0)); // clWindowText
    EXPECT_EQ(values::toColor(u"-16777201"), QColor(0xF0, 0xF0, 0xF0)); // clBtnFace
    // Negative values name system colours, and clNone gives an invalid QColor so callers can treat
    // it as no colour.
    EXPECT_FALSE(values::toColor(u"536870911").isValid()); // clNone
}

TEST(TemplateLoader, DefaultsForOmittedAttributes)
{
    // Paper size, margins, font, alignment and word wrap are all left out so the loader's defaults
    // show.
    const QByteArray xml = "<TfrxReport><TfrxReportPage Name=\"P\" Orientation=\"poLandscape\">"
                           "<TfrxMasterData Name=\"M\" Height=\"20\"><TfrxMemoView Name=\"X\" Text=\"a\"/>"
                           "</TfrxMasterData></TfrxReportPage></TfrxReport>";
    Template t;
    QString error;
    TemplateLoader loader;
    ASSERT_TRUE(loader.loadData(xml, u"x.fr3"_s, &t, &error)) << error.toStdString();
    ASSERT_EQ(t.pages.size(), 1u);
    const Page &p = t.pages[0];
    EXPECT_DOUBLE_EQ(p.paperWidth, 297); // A4 turned
    EXPECT_DOUBLE_EQ(p.paperHeight, 210);
    EXPECT_DOUBLE_EQ(p.leftMargin, 10);
    const ReportObject &o = p.bands[0].objects[0];
    EXPECT_TRUE(o.wordWrap);
    EXPECT_EQ(o.hAlign, HAlign::Left);
    EXPECT_EQ(o.font.family, u"Arial"_s);
    EXPECT_EQ(o.font.height, -13);
    EXPECT_DOUBLE_EQ(o.gapX, 2);
    // Filling in defaults must not count as something worth a warning.
    EXPECT_TRUE(t.warnings.isEmpty()) << t.warnings.join(u"; "_s).toStdString();
}

TEST(TemplateLoader, DialogsAreListedAsSkippedAndHandlersRead)
{
    // The script, dialog page, data page with its query and the unsupported view each test a
    // different skip or read path.
    const QByteArray xml
        = "<TfrxReport ScriptText.Text=\"procedure X; begin end;&#13;&#10;begin end.\">"
          "<TfrxDialogPage Name=\"Dlg\"/>"
          "<TfrxDataPage Name=\"Data\"><TfrxADOQuery Name=\"Q\"/></TfrxDataPage>"
          "<TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" OnBeforePrint=\"MOnBeforePrint\">"
          "<TfrxOLEView Name=\"C\" OnAfterPrint=\"COnAfterPrint\"/></TfrxMasterData></TfrxReportPage></TfrxReport>";
    Template t;
    QString error;
    TemplateLoader loader;
    ASSERT_TRUE(loader.loadData(xml, u"x.fr3"_s, &t, &error));
    const QString all = t.warnings.join(u'\n');
    EXPECT_TRUE(t.script.startsWith(u"procedure X; begin end;\r\nbegin"_s)) << t.script.toStdString();
    ASSERT_EQ(t.pages.size(), 1u);
    // Only the report page becomes a Page; the dialog and data pages add no pages and no bands.
    ASSERT_EQ(t.pages[0].bands.size(), 1u);
    EXPECT_EQ(t.pages[0].bands[0].events.beforePrint, u"MOnBeforePrint"_s);
    EXPECT_TRUE(all.contains(u"dialog page Dlg"_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"TfrxADOQuery"_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"TfrxOLEView not supported"_s)) << all.toStdString();
}

TEST(TemplateLoader, InheritedReportMergesItsParent)
{
    const QString child = QStringLiteral(QUOR_REPORT_FIXTURES) + u"/inherited_child.fr3"_s;
    Template t;
    QString error;
    TemplateLoader loader;
    ASSERT_TRUE(loader.load(child, &t, &error)) << error.toStdString();
    ASSERT_EQ(t.pages.size(), 1u);
    const Page &p = t.pages[0];
    ASSERT_EQ(p.bands.size(), 3u); // title and data from the parent, the header added by the child
    const Band &title = p.bands[0];
    ASSERT_EQ(title.objects.size(), 2u);
    EXPECT_EQ(title.objects[0].text, u"Staff list"_s); // overridden
    EXPECT_EQ(title.objects[1].text, u"[Date]"_s); // kept
    EXPECT_EQ(p.bands[1].dataSet, u"Staff"_s);
    EXPECT_EQ(p.bands[2].type, BandType::Header);
}

TEST(TemplateLoader, MissingParentIsAClearError)
{
    Template t;
    QString error;
    TemplateLoader loader;
    // The parent is looked up in the child's folder, and the error names both files without the
    // folder path.
    EXPECT_FALSE(loader.loadData("<inherited ParentReport=\"Nowhere.fr3\"/>", u"/tmp/x.fr3"_s, &t, &error));
    EXPECT_EQ(error, u"x.fr3 inherits from Nowhere.fr3, which is not in its folder"_s);
}
