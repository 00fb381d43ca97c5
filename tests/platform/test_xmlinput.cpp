/*
 * Tests for guarding XML input before and during parsing. The Guard keeps limits on byte size,
 * nesting depth, total elements and attributes per element. Once it refuses, it stays refused and
 * reports an error message and an offset. Alongside these, the tests cover a duplicate-attribute
 * set, Windows-1252 conversion in both directions and the plain file-name rule.
 */
#include <quor/platform/filenames.h>
#include <quor/platform/xmlinput.h>

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(XmlInput, GuardRefusesPastEachLimit)
{
    xmlinput::Limits limits;
    limits.maxBytes = 100;
    limits.maxDepth = 3;
    limits.maxElements = 5;
    limits.maxAttributes = 2;

    xmlinput::Guard size(limits);
    // Limits are inclusive: exactly 100 bytes passes, 101 fails.
    EXPECT_TRUE(size.checkSize(100));
    EXPECT_FALSE(size.checkSize(101));
    EXPECT_EQ(size.error(), u"the document is larger than 100 bytes"_s);

    xmlinput::Guard depth(limits);
    // Depth counts currently open elements; a, b and c fill the three allowed levels.
    EXPECT_TRUE(depth.enter(u"a") && depth.enter(u"b") && depth.enter(u"c"));
    depth.leave();
    EXPECT_TRUE(depth.enter(u"c")); // leaving makes room again
    EXPECT_FALSE(depth.enter(u"d"));
    EXPECT_EQ(depth.error(), u"elements are nested more than 3 deep"_s);
    EXPECT_FALSE(depth.enter(u"e")); // once refused, always refused

    xmlinput::Guard count(limits);
    // The element limit counts every element entered, not just open ones. Five enter/leave pairs
    // use it up, though the depth never exceeds one.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(count.enter(u"x"));
        count.leave();
    }
    EXPECT_FALSE(count.enter(u"x"));
    EXPECT_EQ(count.error(), u"the document has more than 5 elements"_s);

    xmlinput::Guard attributes(limits);
    // The second argument to enter is the attribute count. Two is at the limit and passes, while
    // checkAttributes with three fails and names the element.
    EXPECT_TRUE(attributes.enter(u"w:p", 2));
    EXPECT_FALSE(attributes.checkAttributes(u"w:r", 3));
    EXPECT_EQ(attributes.error(), u"element <w:r> has more than 2 attributes"_s);
}

// Past a few names the check goes through a hash: a name given twice is found either way, and
// 100,000 names take no longer than reading them.
TEST(XmlInput, AttributeNamesGivenTwice)
{
    for (int count : {3, 16, 17, 40, 100000}) {
        SCOPED_TRACE(count);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(u"a%1"_s.arg(i));
        xmlinput::AttributeNames seen;
        for (const QString &n : names)
            EXPECT_TRUE(seen.add(n));
        // Re-adding the first or last name is reported as a duplicate at every size; a new name is
        // still accepted.
        EXPECT_FALSE(seen.add(names.first()));
        EXPECT_FALSE(seen.add(names.last()));
        EXPECT_TRUE(seen.add(u"b"_s));
        // clear forgets every name, so the first one can be added again.
        seen.clear();
        EXPECT_TRUE(seen.add(names.first()));
    }
}

// The count before Qt's reader sees a document: quoted '=' and '>', comments, CDATA, processing
// instructions and end tags do not count.
TEST(XmlInput, AttributeCountsOfAWholeText)
{
    xmlinput::Limits limits;
    limits.maxAttributes = 3;
    const struct
    {
        const char *xml;
        // The offset is where the crowded tag's '<' sits. In the last case "<r>\n" takes four
        // characters, so "<b" starts at 4.
        qsizetype offset; // of the crowded tag, -1 for none
    } cases[] = {
        {"<a x=\"1\" y=\"2\" z=\"3\"/>", -1},
        {"<a x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>", 0},
        {"<r><a x=\"=\" y='a=b>c' z=\"3\"></a></r>", -1},
        {"<r><!-- <b a=1 b=2 c=3 d=4> --><![CDATA[<c a=1 b=2 c=3 d=4>]]><?pi a=1 b=2 c=3 d=4?></r>", -1},
        {"<r>\n<b a=\"\" b=\"\" c=\"\" d=\"\"/></r>", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml);
        xmlinput::Guard bytes(limits), text(limits);
        // The byte view and the UTF-8-decoded text must agree on the verdict and, for these ASCII
        // inputs, on the offset.
        EXPECT_EQ(bytes.checkAttributeCounts(QByteArrayView(c.xml)), c.offset < 0);
        EXPECT_EQ(text.checkAttributeCounts(QString::fromUtf8(c.xml)), c.offset < 0);
        if (c.offset >= 0) {
            EXPECT_EQ(bytes.errorOffset(), c.offset);
            EXPECT_EQ(text.errorOffset(), c.offset);
            EXPECT_TRUE(bytes.error().endsWith(u"has more than 3 attributes"_s)) << bytes.error().toStdString();
        }
    }
}

TEST(XmlInput, Windows1252BothWays)
{
    // 0x81 has no Windows-1252 character; the expected text keeps it as U+0081, so the round trip
    // below can be lossless.
    const QByteArray bytes("caf\xE9 \x80 \x93quoted\x94 \x81 \x9F");
    const QString text = xmlinput::decodeWindows1252(bytes);
    EXPECT_EQ(text, u"café € “quoted” \u0081 Ÿ"_s);
    bool lossless = false;
    EXPECT_EQ(xmlinput::encodeWindows1252(text, &lossless), bytes);
    EXPECT_TRUE(lossless);
    // A character with no Windows-1252 byte becomes '?' and clears the lossless flag.
    EXPECT_EQ(xmlinput::encodeWindows1252(u"a\u4E2Db", &lossless), QByteArray("a?b"));
    EXPECT_FALSE(lossless);
    // Encoding names match without regard to case and surrounding spaces, and the x- prefixed
    // alias counts too.
    for (const QString &name : {u"windows-1252"_s, u"CP1252"_s, u" x-cp1252 "_s})
        EXPECT_TRUE(xmlinput::isWindows1252(name)) << name.toStdString();
    EXPECT_FALSE(xmlinput::isWindows1252(u"iso-8859-1"));
}

TEST(XmlInput, OnePlainFileNameRule)
{
    // Refused: empty or blank names, names made only of dots and spaces, either path separator,
    // and control characters, including an embedded NUL and DEL.
    for (const QString &bad : {u""_s, u"  "_s, u"."_s, u".."_s, u"../INVOICE.fr3"_s, u"a/b.fr3"_s, u"a\\b.fr3"_s,
             u"..."_s, u" .. "_s, u"bad\x01.fr3"_s, u"line\n.fr3"_s, u"nul\0.fr3"_s, u"del\x7F"_s})
        EXPECT_FALSE(sys::isPlainFileName(bad)) << bad.toStdString();
    // Dots are fine as part of a name, leading or doubled, and so are spaces and non-ASCII
    // letters.
    for (const QString &good :
        {u"INVOICE.fr3"_s, u"name with spaces.doc"_s, u".hidden.fr3"_s, u"café.xml"_s, u"j.doe..x"_s})
        EXPECT_TRUE(sys::isPlainFileName(good)) << good.toStdString();
}
