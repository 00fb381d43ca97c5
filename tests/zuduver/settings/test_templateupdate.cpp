/*
 * Tests the template update intake. It reads the XML descriptor of forms and refuses oversized or
 * hostile documents, both in memory and from a file. It also reads plain name lists and FTP
 * directory listings, filters file names, and builds catalogue rows and writes them into the
 * reports table. Each test feeds fixed input and compares flattened strings, so a failing
 * expectation shows the whole result at once.
 */
#include "testservers.h"
#include "testtools.h"
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/templateupdate.h>
#include <quor/zuduver/settings/settings.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Joins each entry's name, version, description and format with '|' so a list of entries compares
// as one QStringList; an empty field leaves nothing between bars, as in "B|||".
QStringList entryTexts(const QList<TtemplateForm> &entries)
{
    QStringList texts;
    for (const TtemplateForm &e : entries)
        texts.append(e.name + u'|' + e.version + u'|' + e.description + u'|' + e.format);
    return texts;
}

} // namespace

TEST(TemplateDescriptor, ReadingRules)
{
    // One descriptor per case; when wellFormed is false the reader must return false and set an
    // error, yet the entries read before the error must still match.
    struct Case
    {
        const char *xml;
        QStringList entries;
        bool wellFormed = true;
    };
    const QList<Case> cases = {
        // The shape the site publishes.
        {R"(<TEMPLATES><RECORD><FORM>INVOICE</FORM><FORM_PROPERTIES version="1.2" description="Invoice" format="fr3"/></RECORD>
            <RECORD><FORM>LETTER</FORM><FORM_PROPERTIES version="2" description="Letter" format="doc"/></RECORD></TEMPLATES>)",
            {u"INVOICE|1.2|Invoice|fr3"_s, u"LETTER|2|Letter|doc"_s}},
        // Attributes before the first FORM go nowhere; those of a FORM belong to the entry before it.
        {R"(<T version="9" format="x"><FORM>A</FORM><FORM format="doc" version="3">B</FORM></T>)",
            {u"A|3||doc"_s, u"B|||"_s}},
        // The first character data is the name, unchanged; later text does not change it.
        {R"(<T><FORM> A b <i>c</i>d</FORM></T>)", {u" A b |||"_s}},
        // An attribute on any later element fills the last entry, nested or not.
        {R"(<T><FORM>A<X description="inside"/></FORM><Y><Z format="rtf"/></Y></T>)", {u"A||inside|rtf"_s}},
        // Names are compared case-sensitively.
        {R"(<T><form>a</form><FORM>B</FORM><P Version="1" FORMAT="fr3" format="xls"/></T>)", {u"B|||xls"_s}},
        // An empty FORM takes the next character data as its name.
        {R"(<T><FORM/><P>later</P></T>)", {u"later|||"_s}},
        // Entities and character references are resolved.
        {R"(<T><FORM>A&amp;B</FORM><P description="x &lt; y"/></T>)", {u"A&B||x < y|"_s}},
        // Malformed: what came before the error is kept.
        {R"(<T><FORM>A</FORM><P format="fr3"/><FORM>B</FORM><broken></T>)", {u"A|||fr3"_s, u"B|||"_s}, false},
        {"not xml at all", {}, false},
    };
    // Every case checks three things together: the return value, the entries, and that the error
    // text is empty exactly when the document is well formed.
    for (const Case &c : cases) {
        QList<TtemplateForm> entries;
        QString error;
        const bool ok = readTemplateDescriptor(QByteArray(c.xml), &entries, &error);
        EXPECT_EQ(ok, c.wellFormed) << c.xml;
        EXPECT_EQ(entryTexts(entries), c.entries) << c.xml;
        EXPECT_EQ(error.isEmpty(), c.wellFormed) << c.xml;
    }
}

// A descriptor from the site is outside input: past the reader's limits it is refused with the
// limit and its place, quickly and in little memory, by both readers of the update; the next
// descriptor reads as usual.
TEST(TemplateDescriptor, HostileDescriptorsAreRefused)
{
    QByteArray crowded = "<T>\n<FORM>A</FORM><P";
    for (int i = 0; i < 100'000; ++i)
        crowded += " a" + QByteArray::number(i) + "=\"x\"";
    crowded += "/></T>";
    struct Case
    {
        const char *name;
        QByteArray xml;
        QString error;
    };
    // The places are positions in the input: 256 nested "<a>" take 768 columns, so the 257th ends
    // at column 771; "<T>" plus 200,000 "<FORM/>" of 7 bytes ends at 1,400,003; and 3 + (8 MB - 6)
    // + 4 bytes is one byte over 8388608.
    const QList<Case> cases {
        {"100,000 attributes", crowded, u"element <P> has more than 1000 attributes (line 2, column 15)"_s},
        {"nested 300 deep", QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300),
            u"elements are nested more than 256 deep (line 1, column 771)"_s},
        {"200,001 elements", "<T>" + QByteArray("<FORM/>").repeated(200'000) + "</T>",
            u"the document has more than 200000 elements (line 1, column 1400003)"_s},
        {"larger than 8 MB", "<T>" + QByteArray((8 << 20) - 6, ' ') + "</T>",
            u"the document is larger than 8388608 bytes"_s},
    };
    // Each hostile case goes through both readers, readTemplateDescriptor on the bytes and
    // checkXmlDocument on the same bytes written to a file, and both must give the identical
    // message.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"templates.xml"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TtemplateForm> entries;
        QString error;
        EXPECT_FALSE(readTemplateDescriptor(c.xml, &entries, &error));
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(writeFile(path, c.xml));
        QString checkError;
        EXPECT_FALSE(checkXmlDocument(path, &checkError));
        EXPECT_EQ(checkError, c.error);
    }
    // A list of names larger than the limit is not even read whole (a sparse file of 1 GB).
    const QString list = dir.filePath(u"templates.txt"_s);
    QFile big(list);
    // Resizing without writing makes a 1 GB file cheaply; loadTemplateList must refuse it by size
    // alone and leave names empty.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
    big.close();
    QStringList names;
    QString error;
    EXPECT_FALSE(loadTemplateList(list, &names, &error));
    EXPECT_EQ(error, u"the document is larger than 8388608 bytes"_s);
    EXPECT_TRUE(names.isEmpty());

    // After the refusals an ordinary descriptor must still check and load, so no limit state may
    // carry over from one read to the next.
    ASSERT_TRUE(writeFile(path, "<T><FORM>INVOICE</FORM><P version=\"2\" format=\"fr3\"/></T>"));
    QList<TtemplateForm> entries;
    error.clear();
    EXPECT_TRUE(checkXmlDocument(path, &error)) << error.toStdString();
    EXPECT_TRUE(loadTemplateDescriptor(path, &entries, &error)) << error.toStdString();
    EXPECT_EQ(entryTexts(entries), QStringList {u"INVOICE|2||fr3"_s});
}

TEST(TemplateDescriptor, PlainTextList)
{
    // CRLF and LF both end a line, empty and blank lines are dropped, and a last line with no line
    // break is kept.
    EXPECT_EQ(readTemplateList("INVOICE.fr3\r\nLETTER.doc\r\n\r\n  \r\nlast.xls"),
        QStringList({u"INVOICE.fr3"_s, u"LETTER.doc"_s, u"last.xls"_s}));
    EXPECT_EQ(readTemplateList("a.fr3\nb.fr3\n"), QStringList({u"a.fr3"_s, u"b.fr3"_s}));
    EXPECT_TRUE(readTemplateList("").isEmpty());
    QStringList names;
    QString error;
    // A file that cannot be opened gives false with a non-empty error.
    EXPECT_FALSE(loadTemplateList(u"/nonexistent/templates.txt"_s, &names, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TemplateDescriptor, FtpListingInBothStyles)
{
    // The listing covers the Unix long format, including a line with no group column and a name
    // with spaces, a directory, and a link whose name stops before " -> ". It also has DOS-style
    // lines with two- and four-digit years. The "total" and garbage lines must produce no item.
    const QByteArray listing = "total 12\r\n"
                               "-rw-r--r--   1 owner    group        1234 Dec 13 04:00 INVOICE.fr3\r\n"
                               "-rw-r--r--   1 owner        77 Jan  2  2024 name with spaces.doc\r\n"
                               "drwxr-xr-x   2 owner    group        4096 Dec 13 04:00 sub\r\n"
                               "lrwxrwxrwx   1 owner    group          11 Dec 13 04:00 link.fr3 -> INVOICE.fr3\r\n"
                               "12-13-26  04:00AM       <DIR>          Old Forms\r\n"
                               "12-13-2026  11:30PM                 5678 LETTER.rtf\r\n"
                               "garbage line\n";
    QStringList items;
    for (const FtpListItem &item : parseFtpListing(listing))
        items.append(u"%1|%2|%3|%4"_s.arg(item.name).arg(item.size).arg(item.permissions).arg(item.directory));
    // DOS-style lines carry no permissions, so a directory shows "<DIR>" with size 0 and a file
    // shows an empty permissions field.
    EXPECT_EQ(items,
        QStringList(
            {u"INVOICE.fr3|1234|-rw-r--r--|0"_s, u"name with spaces.doc|77|-rw-r--r--|0"_s, u"sub|4096|drwxr-xr-x|1"_s,
                u"link.fr3|11|lrwxrwxrwx|0"_s, u"Old Forms|0|<DIR>|1"_s, u"LETTER.rtf|5678||0"_s}));
}

TEST(TemplateDescriptor, FileNamesTakingPart)
{
    // Refused: empty or blank names, either path separator, ".." and "...", and control
    // characters; a leading dot or a double dot inside a name is accepted.
    for (const QString &bad : {u""_s, u"  "_s, u"../INVOICE.fr3"_s, u"a/b.fr3"_s, u"a\\b.fr3"_s, u".."_s, u"..."_s,
             u"bad\x01.fr3"_s, u"line\n.fr3"_s})
        EXPECT_FALSE(isSafeTemplateFileName(bad)) << bad.toStdString();
    for (const QString &good : {u"INVOICE.fr3"_s, u"name with spaces.doc"_s, u".hidden.fr3"_s, u"x..fr3"_s})
        EXPECT_TRUE(isSafeTemplateFileName(good)) << good.toStdString();
    EXPECT_TRUE(isFormsFileName(u"a.fr3"_s));
    EXPECT_TRUE(isFormsFileName(u"docket.txt"_s)); // the type may stand anywhere in the name
    // The type is matched case-sensitively, so an upper-case FR3 does not count.
    EXPECT_FALSE(isFormsFileName(u"NAME.FR3"_s));
    EXPECT_FALSE(isFormsFileName(u"notes.txt"_s));
    EXPECT_TRUE(isHelpFileName(u"guide.chm"_s));
    EXPECT_TRUE(isHelpFileName(u"index.html"_s));
    EXPECT_FALSE(isHelpFileName(u"guide.CHM"_s));
}

TEST(TemplateDescriptor, CatalogueRowsBySource)
{
    struct Case
    {
        QString file;
        CatalogueSource source;
        QString expected; // name|file|version|class|description|writes description
    };
    // The expected rows show XmlDescriptor upper-casing name and file, taking the given version
    // and description and writing the description. The other sources use version 1.0 and write no
    // description, and only FtpListing keeps the case. The class is the three characters after the
    // first dot, upper-cased, or the first three when there is no dot.
    const QList<Case> cases = {
        {u"invoice.fr3"_s, CatalogueSource::XmlDescriptor, u"INVOICE|INVOICE.FR3|1.2|FR3|Invoice|1"_s},
        {u"invoice.fr3"_s, CatalogueSource::FtpListing, u"invoice|invoice.fr3|1.0|FR3||0"_s},
        {u"letter.doc"_s, CatalogueSource::TextDescriptor, u"LETTER|LETTER.DOC|1.0|DOC||0"_s},
        {u"abcdef"_s, CatalogueSource::FtpListing, u"|abcdef|1.0|ABC||0"_s},
        {u"a.b.fr3"_s, CatalogueSource::FtpListing, u"a|a.b.fr3|1.0|B.F||0"_s},
    };
    for (const Case &c : cases) {
        // The same version and description are passed to every case, but only XmlDescriptor rows
        // show them.
        const CatalogueRow row = catalogueRowFor(c.file, c.source, u"1.2"_s, u"Invoice"_s);
        EXPECT_EQ(u"%1|%2|%3|%4|%5|%6"_s.arg(row.REPORTNAME, row.REPORTFILE, row.VERSION, row.Class, row.DESCRIP)
                      .arg(row.writeDescription),
            c.expected);
    }
}

TEST(TemplateDescriptor, CatalogueRowEditedOrAppended)
{
    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm(settings);
    ASSERT_TRUE(TDatafiles::createDatabase(dir.filePath(u"q.mdb"_s)));
    ASSERT_TRUE(dm.open(dir.filePath(u"q.mdb"_s)));
    QSqlQuery q(dm.database());
    // Emptying the table first leaves only the rows written here, so the rowid order is known.
    ASSERT_TRUE(q.exec(u"DELETE FROM reports"_s));
    // logoRTF and remarks are set here so the test can show that writing a catalogue row leaves
    // them untouched.
    ASSERT_TRUE(q.exec(u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class, DESCRIP, logoRTF, remarks) "
                       "VALUES ('Invoice', 'Invoice.fr3', '0.9', 'FR3', 'old', 1, 'kept')"_s));
    QString error;
    // The expected table shows this row editing the existing 'Invoice' row in place despite the
    // different case. DESCRIP keeps 'old' because an FtpListing row writes no description.
    ASSERT_TRUE(
        writeCatalogueRow(dm.database(), catalogueRowFor(u"invoice.fr3"_s, CatalogueSource::FtpListing), &error))
        << error.toStdString();
    // No row matches LETTER, so it is appended, with logoRTF 0 and remarks NULL in the expected
    // table.
    ASSERT_TRUE(writeCatalogueRow(dm.database(),
        catalogueRowFor(u"LETTER.doc"_s, CatalogueSource::XmlDescriptor, u"2.0.10"_s, u"A letter"_s), &error));
    EXPECT_EQ(
        tableRows(dm.database(),
            u"SELECT REPORTNAME, REPORTFILE, VERSION, Class, DESCRIP, logoRTF, remarks FROM reports ORDER BY rowid"_s),
        QStringList({u"invoice|invoice.fr3|1.0|FR3|old|1|kept"_s, u"LETTER|LETTER.DOC|2.0.1|DOC|A letter|0|NULL"_s}));
    // A name longer than the catalogue's column is refused, not cut.
    EXPECT_FALSE(writeCatalogueRow(
        dm.database(), catalogueRowFor(QString(40, u'x') + u".fr3"_s, CatalogueSource::FtpListing), &error));
    // The refused row must leave an error message behind.
    EXPECT_FALSE(error.isEmpty());
}
