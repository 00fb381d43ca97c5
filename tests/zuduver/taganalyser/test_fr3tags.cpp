// Reading a template's data tags, the sample job document made from them and the catalogue row,
// without a window.
#include "testtools.h"

#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/taganalyser/fr3tags.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QUOR_TEST_FIXTURES) + u"/taganalyser/"_s + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Fr3Tags, FieldsOfOneValue)
{
    struct Case
    {
        QString attribute;
        QString value;
        QStringList fields;
    } cases[] = {
        {u"Memo.Text"_s, u"[frxDBDataset1.\"CONSIGNEE\"]\r\n[frxDBDataset1.\"SHIPPER\"]"_s,
            {u"CONSIGNEE"_s, u"SHIPPER"_s}},
        {u"Text"_s, u"[frxDBDataset1.\"A\"] [frxDBDataset1.\"A\"]"_s, {u"A"_s, u"A"_s}}, // each occurrence
        // Other data sets are listed too, once the value names frxDBDataset1 anywhere.
        {u"Memo.Text"_s, u"[frxDBDataset1.\"A\"] [Totals.\"SUM\"]"_s, {u"A"_s, u"SUM"_s}},
        {u"Memo.Text"_s, u"[Totals.\"SUM\"]"_s, {}},
        // Without a closing bracket the name runs to the end of the value, quotes removed.
        {u"Memo.Text"_s, u"frxDBDataset1.\"NAME\" + \"x\""_s, {u"NAME + x"_s}},
        {u"Memo.Text"_s, u"[frxDBDataset1.\"\"]"_s, {QString()}},
        {u"Memo.Text"_s, u"[frxDBDataset1.NAME]"_s, {}}, // no period-quote
        {u"Memo.Text"_s, u"."_s + u"\""_s, {}}, // no data set named
        {u"Memo.Text"_s, u"frxDBDataset1.\""_s, {QString()}}, // ends at the quote
        {u"Memo"_s, u"[frxDBDataset1.\"A\"]"_s, {}}, // other attributes are not looked at
        {u"memo.text"_s, u"[frxDBDataset1.\"A\"]"_s, {}},
        {u"Text"_s, u"[FRXDBDATASET1.\"A\"]"_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tagFieldsOf(c.attribute, c.value), c.fields) << c.value.toStdString();
}

TEST(Fr3Tags, ScanOfTemplates)
{
    const QByteArray tag = "<r><TfrxMemoView Memo.Text=\"[frxDBDataset1.&#34;DESCRI\xC3\x87\xC3\x83O&#34;]\"/>";
    struct Case
    {
        QByteArray xml;
        QStringList fields;
        int richText;
        bool complete;
    } cases[] = {
        {fixture(u"consignee.fr3"_s), {u"CONSIGNEE"_s, u"SHIPPER"_s}, 0, true},
        {fixture(u"richonly.fr3"_s), {}, 2, true},
        {fixture(u"job.fr3"_s), {u"A"_s, u"B"_s}, 0, true},
        // The scan stops at the first error (an attribute written twice) with what it found.
        {fixture(u"malformed.fr3"_s), {u"NUMBER"_s}, 1, false},
        // A name outside ASCII in UTF-8, and the same name in Windows-1252 under a UTF-8
        // declaration, or none.
        {tag + "</r>", {u"DESCRIÇÃO"_s}, 0, true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + QString::fromUtf8(tag).toLatin1() + "</r>", {u"DESCRIÇÃO"_s}, 0,
            true},
        {QString::fromUtf8(tag).toLatin1() + "</r>", {u"DESCRIÇÃO"_s}, 0, true},
        // The document ends with its root element.
        {tag + "<TfrxRichView/></r>\r\n\x1A<junk", {u"DESCRIÇÃO"_s}, 1, true},
    };
    for (const Case &c : cases) {
        const Fr3TagScan scan = scanFr3Tags(c.xml);
        EXPECT_EQ(scan.fields, c.fields) << c.xml.left(60).toStdString();
        EXPECT_EQ(scan.richTextCount, c.richText) << c.xml.left(60).toStdString();
        EXPECT_EQ(scan.complete, c.complete) << c.xml.left(60).toStdString() << ' ' << scan.error.toStdString();
    }
    EXPECT_EQ(richTextWarning(2), u"2 RichText elements with possible tags inside. See the template."_s);
    EXPECT_EQ(richTextWarning(0), QString());

    // Truncated in the middle of a tag, and not XML at all.
    const QByteArray whole = fixture(u"consignee.fr3"_s);
    const Fr3TagScan cut = scanFr3Tags(whole.left(whole.indexOf("Memo2")));
    EXPECT_EQ(cut.fields, (QStringList {u"CONSIGNEE"_s, u"SHIPPER"_s}));
    EXPECT_FALSE(cut.complete);
    EXPECT_FALSE(scanFr3Tags("PK\x03\x04 not a template").complete);
    EXPECT_TRUE(scanFr3Tags(QByteArray()).fields.isEmpty());
}

TEST(Fr3Tags, EventsComeAttributesFirstAndEndOnlyForAWholeDocument)
{
    QStringList events;
    Fr3EventParser parser;
    parser.onStartElement = [&](const QString &name) { events.append(u"start "_s + name); };
    parser.onAttribute = [&](const QString &name, bool specified, const QString &value) {
        events.append(u"attribute %1=%2%3"_s.arg(name, value, specified ? QString() : u" (default)"_s));
    };
    parser.onEndDocument = [&] { events.append(u"end"_s); };
    EXPECT_TRUE(parser.parse(QByteArray("<a x=\"1\"><b y=\"2\" z=\"3\"/></a>")));
    EXPECT_EQ(events,
        (QStringList {
            u"attribute x=1"_s, u"start a"_s, u"attribute y=2"_s, u"attribute z=3"_s, u"start b"_s, u"end"_s}));

    events.clear();
    EXPECT_FALSE(parser.parse(QByteArray("<a><b/><c>")));
    EXPECT_EQ(events, (QStringList {u"start a"_s, u"start b"_s, u"start c"_s}));
    EXPECT_FALSE(parser.errorString().isEmpty());
    EXPECT_FALSE(parser.parseFile(u"/nonexistent/x.fr3"_s));
}

TEST(Fr3Tags, TemplateName)
{
    struct Case
    {
        QString file;
        QString name;
    } cases[] = {
        {u"/data/templates/job.fr3"_s, u"JOB"_s},
        {u"/data/my.templates/Invoice.v2.fr3"_s, u"INVOICE"_s}, // cut before the first period of the name
        {u"/data/templates/noperiod"_s, QString()},
        {u".fr3"_s, QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(templateNameOf(c.file), c.name) << c.file.toStdString();
}

TEST(Fr3Tags, GeneratedDocumentLines)
{
    const QStringList head = {u"<HEADER>"_s, u"<RECORD>"_s, u"<FORM>JOB</FORM>"_s,
        u"<FORM_PROPERTIES version=\"1.0\" description=\"Generated by Quor Zuduver Client for testing\" "
        u"filename=\"888844\" format=\"FR3\" copies=\"1\" />"_s,
        u"<FORM_ACTION>VIEW</FORM_ACTION>"_s, u"<DATA>"_s};
    const QStringList tail = {u"</DATA>"_s, u"</RECORD>"_s, u"</HEADER>"_s};
    // Blank lines (bytes of code 32 or less only) add nothing; the others are used as they are.
    const QStringList memo = {QString(), u"A"_s, u" \t"_s, u"Bee"_s};
    EXPECT_EQ(GenerateXML(memo, u"JOB"_s, false), head + QStringList({u"<A>a</A>"_s, u"<Bee>bee</Bee>"_s}) + tail);
    EXPECT_EQ(GenerateXML(memo, u"JOB"_s, true), head + QStringList({u"<A> </A>"_s, u"<Bee> </Bee>"_s}) + tail);
    EXPECT_EQ(GenerateXML({}, u"JOB"_s, true), head + tail);

    // A second run works on the first run's lines.
    const QStringList twice = GenerateXML(GenerateXML({u"A"_s}, u"JOB"_s, false), u"JOB"_s, false);
    EXPECT_EQ(twice.at(6), u"<<HEADER>><header></<HEADER>>"_s);
    EXPECT_EQ(twice.size(), 6 + 10 + 3);
}

class DictionaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::useScripted();
        settings.InstallFolder = settings.DependenciesFolder = dir.path() + u'/';
        settings.XmlFolder = dir.filePath(u"XMLs"_s);
        settings.TemplatesFolder = dir.filePath(u"templates"_s);
        QDir().mkpath(settings.XmlFolder);
        ASSERT_TRUE(TDatafiles::createDatabase(dir.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(dm.open(dir.filePath(u"quordesktop.mdb"_s)));
    }
    QStringList reports()
    {
        return tableRows(
            dm.database(), u"SELECT REPORTNAME, REPORTFILE, DESCRIP, VERSION, Class FROM reports ORDER BY rowid"_s);
    }

    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm {settings};
};

TEST_F(DictionaryTest, RowWrittenEditedAndRefused)
{
    QString error;
    ASSERT_TRUE(saveToDictionary(dm.database(), u"JOB"_s, &error)) << error.toStdString();
    // The description keeps what its column holds.
    EXPECT_EQ(reports(), QStringList {u"JOB|JOB.FR3|Saved by Quor Zuduver Client F|1.0|FR3"_s});

    // A template of that name already in the catalogue keeps one row.
    QSqlQuery(dm.database()).exec(u"UPDATE reports SET REPORTNAME = 'job', VERSION = '2.0'"_s);
    ASSERT_TRUE(saveToDictionary(dm.database(), u"JOB"_s, &error)) << error.toStdString();
    EXPECT_EQ(reports(), QStringList {u"JOB|JOB.FR3|Saved by Quor Zuduver Client F|1.0|FR3"_s});

    // A name too long for the catalogue is refused with the reason and leaves the table as it was.
    const QString longName = QString(27, u'X');
    EXPECT_FALSE(saveToDictionary(dm.database(), longName, &error));
    EXPECT_TRUE(error.contains(longName + u".FR3"_s)) << error.toStdString();
    EXPECT_EQ(reports().size(), 1);
    // 26 characters and ".FR3" just fit.
    EXPECT_TRUE(saveToDictionary(dm.database(), QString(26, u'Y'), &error)) << error.toStdString();
}

// The sample document of job.fr3, registered and then loaded by the job document loader itself.
TEST_F(DictionaryTest, GeneratedDocumentLoadsIntoTheJobTables)
{
    const Fr3TagScan scan = scanFr3Tags(fixture(u"job.fr3"_s));
    const QString name = templateNameOf(dir.filePath(u"templates/job.fr3"_s));
    QString error;
    ASSERT_TRUE(saveToDictionary(dm.database(), name, &error)) << error.toStdString();

    struct Case
    {
        bool blank;
        QString row;
    } cases[] = {{false, u"a|b|888844|"_s}, {true, u" | |888844|"_s}};
    TfrmParsingXML loader(settings, dm);
    for (const Case &c : cases) {
        ASSERT_TRUE(dm.CleanFloor());
        const QString path = settings.XmlFolder + u"/dummy.xml"_s;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            (GenerateXML(QStringList {QString()} + scan.fields, name, c.blank).join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
        file.close();
        ASSERT_TRUE(loader.loadDocument(path, &error)) << error.toStdString();
        EXPECT_EQ(tableRows(dm.database(),
                      u"SELECT FORM_NAME, FORM_VERSION, FORM_ACTION, FILENAME, Class, copies FROM pointer"_s),
            QStringList {u"JOB|1.0|2|888844|FR3|1"_s});
        EXPECT_EQ(dm.columnNames(u"JOB"_s), (QStringList {u"A"_s, u"B"_s, u"filename"_s, u"SQLact"_s}));
        EXPECT_EQ(tableRows(dm.database(), u"SELECT * FROM JOB"_s), QStringList {c.row});
    }
}
