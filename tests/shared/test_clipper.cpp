/*
 * Checks the Clipper string helpers against fixed inputs: padding on the left to a width,
 * repeating a character, blank tests and trimming, and repeated search and replace. Each table
 * runs every case through its helper and streams the input on a mismatch, so a failing row can be
 * told from the others.
 */
#include <quor/shared/clipper.h>

#include <gtest/gtest.h>

using namespace Clipper;
using namespace Qt::StringLiterals;

// A longer text is cut to its first width characters ("12345" at 3 gives "123"), a shorter one
// gets leading fill ("7" gives "007"), a width of zero or less gives an empty string, and a null
// text becomes all fill.
TEST(Clipper, PadL)
{
    struct Case
    {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {u"12345"_s, 3, u"123"_s},
        {u"7"_s, 3, u"007"_s},
        {u"abc"_s, 3, u"abc"_s},
        {u"abc"_s, 0, QString()},
        {u"abc"_s, -2, QString()},
        {QString(), 2, u"00"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PadL(c.text, c.width, u'0'), c.expected) << c.text.toStdString() << " " << c.width;
}

TEST(Clipper, ReplicateAndBlanks)
{
    EXPECT_EQ(Replicate(u'-', 4), u"----"_s);
    EXPECT_EQ(Replicate(u'-', 0), QString());
    EXPECT_EQ(Replicate(u'-', -1), QString());
    EXPECT_TRUE(Empty(u"\t\r\n \t"_s));
    EXPECT_TRUE(Empty(QString()));
    EXPECT_FALSE(Empty(u"0"_s));
    EXPECT_EQ(LTrim(u" \t a b \n"_s), u"a b \n"_s);
    EXPECT_EQ(RTrim(u" \t a b \n"_s), u" \t a b"_s);
    EXPECT_EQ(AllTrim(u" \t a b \n"_s), u"a b"_s);
    // Trim keeps the leading space, so it works like RTrim.
    EXPECT_EQ(Trim(u" a "_s), u" a"_s);
    // Every byte up to 32 is blank, not only the usual white space.
    EXPECT_EQ(AllTrim(QString(QChar(1)) + u"x"_s + QChar(31)), u"x"_s);
}

TEST(Clipper, StrTran)
{
    struct Case
    {
        // StrTran searches again after replacing: "aab" with "ab" to "b" first gives "ab" and then
        // "b". A replacement that holds the search text still stops, so "." to ".." gives
        // "a..b..c".
        QString text, search, replacement, expected;
    } cases[] = {
        {u"1.234.567,00"_s, u"."_s, QString(), u"1234567,00"_s},
        {u"aab"_s, u"ab"_s, u"b"_s, u"b"_s}, // a replacement's result is searched again
        {u"abc"_s, u"b"_s, u"b"_s, u"abc"_s}, // equal texts: unchanged
        {u"abc"_s, QString(), u"x"_s, u"abc"_s}, // empty search finds nothing
        {u"a.b.c"_s, u"."_s, u".."_s, u"a..b..c"_s}, // replacement holding the search text ends
        {u"xAx"_s, u"x"_s, u"yxy"_s, u"yxyAyxy"_s}, {u"Case"_s, u"c"_s, u"k"_s, u"Case"_s}, // case-sensitive
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrTran(c.text, c.search, c.replacement), c.expected) << c.text.toStdString();
}
