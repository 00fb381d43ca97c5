/*
 * Exercises XmlDocument and the file helpers beside it through GoogleTest cases: parsing text into
 * a tree of XmlNode objects, reporting parse errors with positions, writing the tree back as text,
 * copying nodes between documents, decoding and encoding bytes, and loading from files, HTTP and
 * FTP. Many cases load a good document first and then check that a failed load leaves it in place,
 * so the order of loads within a case matters. The describe() helpers flatten a tree into one line
 * per node, so two documents can be compared as string lists. Saving to disk is checked through
 * writeWithBackup and backupPath, which keep the previous file under a second name.
 */
#include <quor/zuduver/xmldebug/xmldocument.h>

#include "testservers.h"
#include "testtools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds one node of each kind the reader keeps: a processing instruction and a comment before the
// root, then text, CDATA, a comment, an escaped entity and an empty element inside RECORD; the XML
// declaration becomes no node, as the first test expects three root children.
const QByteArray Sample = R"(<?xml version="1.0" encoding="UTF-8"?>
<?quor-job batch="7"?>
<!-- sent by the host -->
<HEADER>
  <RECORD id="1" kind="FR3">
    <FORM>invoice</FORM>
    <NOTE><![CDATA[a < b & c]]></NOTE>
    <!-- consignee follows -->
    <CONSIGNEE>Smith &amp; Sons</CONSIGNEE>
    <EMPTY/>
  </RECORD>
</HEADER>
)";

// Returns the first direct child whose name matches, or null when none does; callers dereference
// the result at once, so the names they pass must exist in Sample.
XmlNode *childNamed(const XmlNode &parent, const QString &name)
{
    for (int i = 0; i < parent.childCount(); ++i) {
        if (parent.child(i)->name() == name)
            return parent.child(i);
    }
    return nullptr;
}

// The structure of a document as one line per node, for comparing two documents.
void describe(const XmlNode &node, int level, QStringList *lines)
{
    // Each line is indented by depth and holds the kind as a number, the name, the value and every
    // attribute in order, so a difference in any of these or in the child order makes the lists
    // unequal.
    QString line = QString(level, u' ') + QString::number(int(node.kind())) + u' ' + node.name() + u'=' + node.value();
    for (int i = 0; i < node.attributeCount(); ++i)
        line += u" @"_s + node.attribute(i).name + u'=' + node.attribute(i).value;
    lines->append(line);
    for (int i = 0; i < node.childCount(); ++i)
        describe(*node.child(i), level + 1, lines);
}

// Starts at the root node rather than the document element, so processing instructions and
// comments before it are compared too.
QStringList describe(const XmlDocument &document)
{
    QStringList lines;
    describe(document.root(), 0, &lines);
    return lines;
}

} // namespace

TEST(XmlDocument, ReadsEveryKindOfNodeWithItsValueText)
{
    XmlDocument doc;
    // The error list is printed only when the assertion fails, to show why loading stopped.
    ASSERT_EQ(doc.loadText(QString::fromUtf8(Sample)), XmlDocument::LoadResult::Loaded)
        << doc.errors().join(u'\n').toStdString();
    // The processing instruction, the comment and HEADER.
    ASSERT_EQ(doc.root().childCount(), 3);
    const XmlNode &pi = *doc.root().child(0);
    EXPECT_EQ(pi.kind(), XmlNodeKind::ProcessingInstruction);
    EXPECT_EQ(pi.name(), u"quor-job"_s);
    // For a processing instruction the value text is its data after the target name.
    EXPECT_EQ(XmlDocument::valueText(pi), u"batch=\"7\""_s);
    EXPECT_EQ(doc.root().child(1)->kind(), XmlNodeKind::Comment);
    EXPECT_EQ(XmlDocument::valueText(*doc.root().child(1)), u" sent by the host "_s);

    XmlNode *header = doc.documentElement();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->name(), u"HEADER"_s);
    // Normalised data: the blanks between elements are no nodes.
    ASSERT_EQ(header->childCount(), 1);
    XmlNode *record = header->child(0);
    // An element's value text lists each attribute as (name="value") followed by a space; HEADER
    // has no attributes and gives an empty string.
    EXPECT_EQ(XmlDocument::valueText(*record), u"(id=\"1\") (kind=\"FR3\") "_s);
    EXPECT_EQ(XmlDocument::valueText(*header), QString());
    // FORM, NOTE, the comment, CONSIGNEE and EMPTY, so the comment is child 2.
    ASSERT_EQ(record->childCount(), 5);

    // Each case names a node, the kind it must have and its value text; the CDATA section and the
    // entity come back unescaped.
    struct Case
    {
        const XmlNode *node;
        XmlNodeKind kind;
        QString value;
    } cases[] = {
        {childNamed(*record, u"FORM"_s)->child(0), XmlNodeKind::Text, u"invoice"_s},
        {childNamed(*record, u"NOTE"_s)->child(0), XmlNodeKind::CData, u"a < b & c"_s},
        {record->child(2), XmlNodeKind::Comment, u" consignee follows "_s},
        {childNamed(*record, u"CONSIGNEE"_s)->child(0), XmlNodeKind::Text, u"Smith & Sons"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.node->kind(), c.kind) << c.value.toStdString();
        EXPECT_EQ(XmlDocument::valueText(*c.node), c.value);
    }
    // A self-closed element gets no empty text child.
    EXPECT_FALSE(childNamed(*record, u"EMPTY"_s)->hasChildNodes());
}

TEST(XmlDocument, KeepsBlankTextWhenNotNormalising)
{
    XmlDocument doc;
    // With normalising off, the whitespace between elements stays as text nodes, so a gets three
    // children: the leading blank, b and the trailing blank.
    doc.NormalizeData = false;
    ASSERT_EQ(doc.loadText(u"<a>\n  <b> x </b>\n</a>"_s), XmlDocument::LoadResult::Loaded);
    ASSERT_EQ(doc.documentElement()->childCount(), 3);
    EXPECT_EQ(doc.documentElement()->child(0)->value(), u"\n  "_s);
    EXPECT_EQ(doc.documentElement()->child(1)->child(0)->value(), u" x "_s);
}

TEST(XmlDocument, ParseErrorsGiveLinePositionAbsolutePositionAndReason)
{
    struct Case
    {
        QString text;
        int line;
        int linePosition;
        int absolutePosition;
    } cases[] = {
        // The position is where the reader stopped: after the mismatched end tag, after the
        // unquoted value.
        {u"<a>\n  <b></c>\n</a>"_s, 2, 10, 14},
        // Windows line ends count as one character, as the source editor shows them.
        {u"<a>\r\n<b x=1/>\r\n</a>"_s, 2, 7, 11},
        {u"<a>"_s, 1, 4, 4},
        {QString(), 1, 1, 1},
    };
    for (const Case &c : cases) {
        XmlDocument doc;
        // Loading a good document first lets the case check that the failed load keeps it.
        ASSERT_EQ(doc.loadText(u"<ok/>"_s), XmlDocument::LoadResult::Loaded);
        EXPECT_EQ(doc.loadText(c.text), XmlDocument::LoadResult::ParseError) << c.text.toStdString();
        const XmlParseError &e = doc.parseError();
        EXPECT_EQ(e.line, c.line) << c.text.toStdString();
        EXPECT_EQ(e.linePosition, c.linePosition) << c.text.toStdString();
        EXPECT_EQ(e.absolutePosition, c.absolutePosition) << c.text.toStdString();
        EXPECT_FALSE(e.reason.isEmpty());
        // The error list holds just the formatted text of this one parse error.
        EXPECT_EQ(doc.errors(), QStringList {e.text()});
        // The document that was there stays.
        ASSERT_TRUE(doc.documentElement());
        EXPECT_EQ(doc.documentElement()->name(), u"ok"_s);
    }
}

TEST(XmlDocument, FormattedOutputReadsBackTheSameDocument)
{
    XmlDocument doc;
    ASSERT_EQ(doc.loadText(QString::fromUtf8(Sample)), XmlDocument::LoadResult::Loaded);
    // RECORD, whose attribute 1 is kind and whose child 2 is the comment.
    XmlNode *record = doc.documentElement()->child(0);
    // Values a person may type that the text must escape.
    record->setAttributeValue(1, u"a \"quoted\" <value> & more\nline"_s);
    childNamed(*record, u"FORM"_s)->child(0)->setValue(u"Zoë & <Co>"_s);
    record->child(2)->setValue(u"two--dashes-"_s);

    const QString text = doc.xml();
    EXPECT_TRUE(text.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\n  <RECORD id=\"1\""_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\n    <FORM>Zoë &amp; &lt;Co&gt;</FORM>\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\n    <EMPTY/>\n"_s)) << text.toStdString();

    // Reading the written text back and comparing the flattened trees shows that each escape made
    // while writing is undone on reading.
    XmlDocument back;
    ASSERT_EQ(back.loadText(text), XmlDocument::LoadResult::Loaded) << back.errors().join(u'\n').toStdString();
    QStringList expected = describe(doc);
    // A comment cannot hold "--" nor end with "-": the text spaces them out.
    expected.replaceInStrings(u"two--dashes-"_s, u"two- -dashes- "_s);
    EXPECT_EQ(describe(back), expected);

    // Without formatting, no newline followed by an indent is written.
    doc.FormattedOutput = false;
    EXPECT_FALSE(doc.xml().contains(u"\n  <"_s));
}

// A tree deeper than any file may bring (built by hand here) is written, copied and let go
// without running out of stack, and its formatted text grows with the tree, not its depth squared.
TEST(XmlDocument, DeepTreesAreWrittenCopiedAndClosed)
{
    // Builds a chain of nested a elements by appending each to the last, ending in one text node
    // x; the tree is made without parsing, so the reader's nesting limit does not apply.
    const auto build = [](int depth) {
        auto document = std::make_unique<XmlDocument>();
        XmlNode *at = &document->root();
        for (int i = 0; i < depth; ++i)
            at = at->appendChild(std::make_unique<XmlNode>(XmlNodeKind::Element, u"a"_s));
        at->appendChild(std::make_unique<XmlNode>(XmlNodeKind::Text, u"#text"_s, u"x"_s));
        return document;
    };
    constexpr int depth = 750'000;
    std::unique_ptr<XmlDocument> document = build(depth);
    document->FormattedOutput = false;
    const QString plain = document->xml();
    // Each of the depth elements writes one start and one end tag, and the innermost wraps the
    // text directly.
    EXPECT_EQ(plain.count(u"<a>"_s), depth);
    EXPECT_EQ(plain.count(u"</a>"_s), depth);
    EXPECT_TRUE(plain.contains(u"<a>x</a>"_s));

    std::unique_ptr<XmlNode> copy = XmlDocument::importNode(*document->documentElement());
    int copied = 0;
    // Walks down first children until the text node, counting the copied elements.
    for (const XmlNode *n = copy.get(); n && n->kind() == XmlNodeKind::Element; n = n->child(0))
        ++copied;
    EXPECT_EQ(copied, depth);
    // Releasing the copy, clearing the document and destroying a freshly built one each let go of
    // the whole chain, so each step must finish on a deep tree.
    copy.reset();
    document->clear();
    EXPECT_FALSE(document->root().hasChildNodes());
    document = build(depth);
    document.reset();

    // What the source view shows of 20,000 levels: indents stop growing.
    document = build(20'000);
    const QString formatted = document->xml();
    // Indentation stops at 128 spaces, so each level's two lines stay under 2 * 64 + 8 characters
    // and the total under 20,000 times that; an indent that kept growing would reach 40,000 spaces
    // on the deepest lines.
    EXPECT_LT(formatted.size(), 20'000 * 2 * (2 * 64 + 8));
    // The innermost element, holding only text, is written on one line at the capped indent.
    EXPECT_TRUE(formatted.contains(QString(128, u' ') + u"<a>x</a>\n"_s));
    EXPECT_TRUE(formatted.endsWith(u"</a>\n"_s));
}

// What a file brings is read under the limits every reader of outside XML shares.
TEST(XmlDocument, DocumentsPastTheLimitsAreRefused)
{
    XmlDocument document;
    ASSERT_EQ(document.loadText(u"<keep/>"_s), XmlDocument::LoadResult::Loaded);
    // 20,000 levels against the 256 limit that the error reports.
    const QString deep = u"<a>"_s.repeated(20'000) + u"</a>"_s.repeated(20'000);
    EXPECT_EQ(document.loadText(deep), XmlDocument::LoadResult::ParseError);
    EXPECT_EQ(document.parseError().reason, u"elements are nested more than 256 deep"_s);
    EXPECT_EQ(document.documentElement()->name(), u"keep"_s); // the document is left as it was
    QString crowded = u"<d>\n  <e"_s;
    for (int i = 0; i < 100'000; ++i)
        crowded += u" a%1=\"\""_s.arg(i);
    EXPECT_EQ(document.loadText(crowded + u"/>\n</d>"_s), XmlDocument::LoadResult::ParseError);
    EXPECT_EQ(document.errors(), QStringList {u"Line 2, position 3: element <e> has more than 1000 attributes"_s});

    QTemporaryDir dir;
    const QString large = dir.filePath(u"large.xml"_s);
    {
        QFile f(large);
        // Resizing an empty file to one byte past 64 MiB, which the message gives as 67108864
        // bytes, makes a file over the size limit without writing any content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize((qint64(64) << 20) + 1));
    }
    // An oversized file is refused as Failed with a Cannot open message rather than as a parse
    // error.
    EXPECT_EQ(document.loadDataSource(large), XmlDocument::LoadResult::Failed);
    EXPECT_EQ(
        document.errors(), QStringList {u"Cannot open %1: the document is larger than 67108864 bytes"_s.arg(large)});
    // After all the refusals a normal load still succeeds.
    EXPECT_EQ(document.loadText(u"<next/>"_s), XmlDocument::LoadResult::Loaded);
}

TEST(XmlDocument, ImportedNodesAreCopiesOfTheirOwn)
{
    XmlDocument source;
    ASSERT_EQ(source.loadText(QString::fromUtf8(Sample)), XmlDocument::LoadResult::Loaded);
    XmlDocument target;
    for (int i = 0; i < source.root().childCount(); ++i)
        target.root().appendChild(XmlDocument::importNode(*source.root().child(i)));
    EXPECT_EQ(describe(target), describe(source));
    target.documentElement()->setName(u"CHANGED"_s);
    target.documentElement()->child(0)->setAttributeValue(0, u"9"_s);
    EXPECT_EQ(source.documentElement()->name(), u"HEADER"_s);
    EXPECT_EQ(source.documentElement()->child(0)->attribute(0).value, u"1"_s);
    // The copied child's parent is its copy in the target, not the source element.
    EXPECT_EQ(target.documentElement()->child(0)->parent(), target.documentElement());
}

TEST(XmlDocument, DecodesAsTheBytesSay)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"\xEF\xBB\xBF<a>Zo\xC3\xAB</a>", u"<a>Zoë</a>"_s},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80 5</a>",
            u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>€ 5</a>"_s},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>Zo\xEB</a>",
            u"<?xml version='1.0' encoding='ISO-8859-1'?><a>Zoë</a>"_s},
        {"<a>Zo\xC3\xAB</a>", u"<a>Zoë</a>"_s},
        // Not UTF-8 and no declaration: the host's 8-bit text.
        {"<a>Zo\xEB</a>", u"<a>Zoë</a>"_s},
    };
    // The cases cover a byte order mark, a declared encoding in either quote style, undeclared
    // UTF-8 and, for bytes that are not UTF-8, the host's 8-bit text; the decoded text keeps the
    // declaration.
    for (const Case &c : cases)
        EXPECT_EQ(decodeXmlBytes(c.bytes), c.text) << c.bytes.toStdString();

    // Encoding follows the declared encoding; text without a declaration is written as UTF-8 with
    // a byte order mark.
    EXPECT_EQ(encodeXmlText(u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>€ Zoë</a>"_s),
        QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80 Zo\xEB</a>"));
    EXPECT_EQ(encodeXmlText(u"<a>Zoë</a>"_s), QByteArray("\xEF\xBB\xBF<a>Zo\xC3\xAB</a>"));
}

TEST(XmlDocument, LoadsFilesAndReportsThoseThatCannotBeRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Job.XML"_s);
    ASSERT_TRUE(writeFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<JOB>Zo\xEB</JOB>\n"));
    XmlDocument doc;
    ASSERT_EQ(doc.loadDataSource(path), XmlDocument::LoadResult::Loaded) << doc.errors().join(u'\n').toStdString();
    EXPECT_EQ(doc.documentElement()->child(0)->value(), u"Zoë"_s);

    // A name differing only in case is expected not to find Job.XML, and the one error names the
    // path.
    EXPECT_EQ(doc.loadDataSource(dir.filePath(u"job.xml"_s)), XmlDocument::LoadResult::Failed);
    ASSERT_EQ(doc.errors().size(), 1);
    EXPECT_TRUE(doc.errors().first().startsWith(u"Cannot open "_s + dir.filePath(u"job.xml"_s) + u": "_s));

    // UTF-8 is read as it is, other bytes without a declaration as the host's 8-bit text.
    ASSERT_TRUE(writeFile(path, "<JOB>Zo\xEB</JOB>"));
    ASSERT_EQ(doc.loadDataSource(path), XmlDocument::LoadResult::Loaded) << doc.errors().join(u'\n').toStdString();
    EXPECT_EQ(doc.documentElement()->child(0)->value(), u"Zoë"_s);

    ASSERT_TRUE(writeFile(path, "\xEF\xBB\xBF<JOB>\r\n<A>Zo\xC3\xAB</B>\r\n</JOB>\r\n"));
    EXPECT_EQ(doc.loadDataSource(path), XmlDocument::LoadResult::ParseError);
    EXPECT_EQ(doc.sourceText(), u"<JOB>\n<A>Zoë</B>\n</JOB>\n"_s);
    EXPECT_EQ(doc.parseError().line, 2);
    EXPECT_EQ(doc.parseError().linePosition, 11);
    EXPECT_EQ(doc.parseError().absolutePosition, 17);
    // The parse error leaves the document loaded before it.
    EXPECT_EQ(doc.documentElement()->child(0)->value(), u"Zoë"_s);
}

TEST(XmlDocument, SavesUtf8WithByteOrderMark)
{
    QTemporaryDir dir;
    XmlDocument doc;
    ASSERT_EQ(doc.loadText(u"<JOB>Zoë €</JOB>"_s), XmlDocument::LoadResult::Loaded);
    QString error;
    // The saved bytes start with a byte order mark and an XML declaration, although the loaded
    // text had neither.
    ASSERT_TRUE(doc.saveToFile(dir.filePath(u"out.xml"_s), &error)) << error.toStdString();
    EXPECT_EQ(readFile(dir.filePath(u"out.xml"_s)),
        QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<JOB>Zo\xC3\xAB \xE2\x82\xAC</JOB>\n"));
    // Saving into a folder that does not exist fails and fills in the error.
    EXPECT_FALSE(doc.saveToFile(dir.filePath(u"missing/out.xml"_s), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(XmlDocument, WritingKeepsThePreviousFileAsBackup)
{
    QTemporaryDir dir;
    struct Case
    {
        QString name;
        QString backup;
    } cases[] = {
        {u"job.xml"_s, u"job.~ml"_s},
        // The names keep their case: a file named in capitals is written back under that name.
        {u"In/Job.XML"_s, u"In/Job.~ml"_s},
    };
    // For each name the backup swaps the extension for .~ml while keeping the base name's case; an
    // existing backup is overwritten with the old file, and the new file keeps the permissions set
    // on the old one.
    for (const Case &c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(path, "old"));
        ASSERT_TRUE(writeFile(dir.filePath(c.backup), "older"));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QString error;
        ASSERT_TRUE(writeWithBackup(path, "new", &error)) << error.toStdString();
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(readFile(dir.filePath(c.backup)), "old");
        // Owner, group and others as they were.
        EXPECT_EQ(QFile::permissions(path).toInt() & 0x7077,
            (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup).toInt());
        EXPECT_EQ(backupPath(path), dir.filePath(c.backup));
    }
    // Only the file and its backup remain in the folder, hidden files included, so no intermediate
    // file is left behind.
    const QStringList left = QDir(dir.filePath(u"In"_s)).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList {u"Job.XML"_s, u"Job.~ml"_s}));

    // A first save makes no backup.
    QString error;
    // When no file exists yet, writing makes no backup.
    ASSERT_TRUE(writeWithBackup(dir.filePath(u"new.xml"_s), "first", &error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"new.~ml"_s)));
    EXPECT_EQ(readFile(dir.filePath(u"new.xml"_s)), "first");
}

TEST(XmlDocument, AFailedWriteLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"job.xml"_s);
    ASSERT_TRUE(writeFile(path, "old"));
    // A backup that cannot be replaced (a folder of that name) stops the save before the file
    // is touched.
    ASSERT_TRUE(writeFile(dir.filePath(u"job.~ml/inside"_s), "x"));
    QString error;
    EXPECT_FALSE(writeWithBackup(path, "new", &error));
    EXPECT_EQ(error, u"Cannot replace the backup "_s + dir.filePath(u"job.~ml"_s));
    EXPECT_EQ(readFile(path), "old");
    // job.~ml is a folder and QDir::Files lists no folders, so this checks that no other file was
    // made.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"job.xml"_s});

    EXPECT_FALSE(writeWithBackup(dir.filePath(u"missing/job.xml"_s), "new", &error));
}

TEST(XmlDocument, ValidNamesAreThoseTheReaderTakesBack)
{
    for (const QString &name : {u"RECORD"_s, u"ns:tag"_s, u"_a-1.b"_s, u"Zoë"_s})
        EXPECT_TRUE(XmlDocument::isValidName(name)) << name.toStdString();
    // Empty names, names with spaces, a leading digit, or characters such as '/', '>', '=' and
    // quotes are refused.
    for (const QString &name : {QString(), u"two words"_s, u"1st"_s, u"a/b"_s, u"a>b"_s, u"a=\"1\""_s})
        EXPECT_FALSE(XmlDocument::isValidName(name)) << name.toStdString();
}

TEST(XmlDocument, LoadsFromHttpAndFtpWithUserAndPassword)
{
    // Without python3 the server tests cannot run, so this check comes before anything else.
    if (!QFileInfo::exists(u"/usr/bin/python3"_s))
        QUOR_SKIP_UNLESS_REQUIRED("python3 is not installed");
    QTemporaryDir root;
    ASSERT_TRUE(writeFile(root.filePath(u"job.xml"_s), "<JOB><FORM>invoice</FORM></JOB>"));
    ASSERT_TRUE(writeFile(root.filePath(u"bad.xml"_s), "<JOB><FORM>invoice</JOB>"));

    HttpTestServer http(root.path());
    ASSERT_TRUE(http.isRunning()) << http.errorString().toStdString();
    XmlDocument doc;
    ASSERT_EQ(doc.loadDataSource(http.url(u"job.xml"_s)), XmlDocument::LoadResult::Loaded)
        << doc.errors().join(u'\n').toStdString();
    EXPECT_EQ(doc.documentElement()->child(0)->child(0)->value(), u"invoice"_s);
    // A fetched document that fails to parse still has its text in sourceText; a missing URL gives
    // Failed with a single Cannot load message.
    EXPECT_EQ(doc.loadDataSource(http.url(u"bad.xml"_s)), XmlDocument::LoadResult::ParseError);
    EXPECT_EQ(doc.sourceText(), u"<JOB><FORM>invoice</JOB>"_s);
    EXPECT_EQ(doc.loadDataSource(http.url(u"none.xml"_s)), XmlDocument::LoadResult::Failed);
    ASSERT_EQ(doc.errors().size(), 1);
    EXPECT_TRUE(doc.errors().first().startsWith(u"Cannot load "_s + http.url(u"none.xml"_s) + u": "_s));

    FtpTestServer ftp(root.path(), u"support"_s, u"s3cret"_s);
    if (!ftp.isRunning())
        QUOR_SKIP_UNLESS_REQUIRED("pyftpdlib is not installed: " + ftp.errorString().toStdString());
    XmlDocument viaFtp;
    viaFtp.setUserName(u"support"_s);
    viaFtp.setPassword(u"s3cret"_s);
    ASSERT_EQ(viaFtp.loadDataSource(ftp.url(u"job.xml"_s)), XmlDocument::LoadResult::Loaded)
        << viaFtp.errors().join(u'\n').toStdString();
    EXPECT_EQ(viaFtp.documentElement()->name(), u"JOB"_s);
    // A wrong password makes the load fail and keeps the JOB document that was loaded before.
    viaFtp.setPassword(u"wrong"_s);
    EXPECT_EQ(viaFtp.loadDataSource(ftp.url(u"job.xml"_s)), XmlDocument::LoadResult::Failed);
    EXPECT_EQ(viaFtp.documentElement()->name(), u"JOB"_s);
}
