// The cache in front of FreeType's character-to-glyph lookup answers as FreeType does: for every
// code of the Basic Multilingual Plane, asked once or again, after the character map changes,
// for a face made where a freed one was, and from threads that share none of their faces.
#include "testtools.h"
#include <quor/report/glyphcache.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const char *const Regular = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const char *const Other = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using GetCharIndex = FT_UInt (*)(FT_Face, FT_ULong);

// FreeType's own lookup, behind the one this program defines.
FT_UInt freetypeCharIndex(FT_Face face, FT_ULong code)
{
    static const auto real = reinterpret_cast<GetCharIndex>(dlsym(RTLD_NEXT, "FT_Get_Char_Index"));
    return real(face, code);
}

// The codes (of the plane and a few past it) where the two lookups differ, at most 5.
std::vector<FT_ULong> differences(FT_Face face)
{
    std::vector<FT_ULong> wrong;
    for (FT_ULong code = 0; code < 0x10010 && wrong.size() < 5; ++code) {
        if (FT_Get_Char_Index(face, code) != freetypeCharIndex(face, code))
            wrong.push_back(code);
    }
    return wrong;
}

bool haveFonts()
{
    return QFileInfo::exists(QString::fromLatin1(Regular)) && QFileInfo::exists(QString::fromLatin1(Other));
}

} // namespace

// The cache stands in front: the program's FT_Get_Char_Index is this one, FreeType's own is found
// behind it, and Qt's lookups while it writes a document come through it. Were it passed by, the
// comparisons below would compare FreeType with itself.
TEST(GlyphLookup, StandsInFrontOfFreeType)
{
    if (!haveFonts())
        QUOR_SKIP_UNLESS_REQUIRED("the Liberation and DejaVu fonts are not installed");
    EXPECT_EQ(quor::report::glyphCacheProblem(), nullptr) << quor::report::glyphCacheProblem();
    void *const global = dlsym(RTLD_DEFAULT, "FT_Get_Char_Index");
    void *const freetype = dlsym(RTLD_NEXT, "FT_Get_Char_Index");
    ASSERT_NE(freetype, nullptr);
    EXPECT_NE(global, freetype);

    const std::uint64_t before = quor::report::glyphCacheLookupsOnThisThread();
    QBuffer pdf;
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    {
        QPdfWriter writer(&pdf);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 12));
        painter.drawText(100, 100, QStringLiteral("Through the cache"));
    }
    EXPECT_GT(pdf.size(), 0);
    EXPECT_GT(quor::report::glyphCacheLookupsOnThisThread(), before);
}

TEST(GlyphLookup, AnswersAsFreeTypeDoes)
{
    if (!haveFonts())
        QUOR_SKIP_UNLESS_REQUIRED("the Liberation and DejaVu fonts are not installed");
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;

    // Every character map of fonts of each kind the system has: TrueType with format 4 and
    // format 12 maps, a CJK collection, a symbol font, a Type 1 font.
    for (const char *path : {Regular, Other, "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
             "/usr/share/fonts/truetype/libreoffice/opens___.ttf",
             "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1"}) {
        if (!QFileInfo::exists(QString::fromLatin1(path)))
            continue;
        SCOPED_TRACE(path);
        ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0);
        for (int map = 0; map < face->num_charmaps; ++map) {
            SCOPED_TRACE(map);
            if (FT_Set_Charmap(face, face->charmaps[map]) != 0)
                continue; // a map of variation sequences, not of characters
            EXPECT_EQ(differences(face), std::vector<FT_ULong>());
            EXPECT_EQ(differences(face), std::vector<FT_ULong>()); // from what was kept this time
        }
        ASSERT_EQ(FT_Done_Face(face), 0);
    }
    ASSERT_EQ(FT_New_Face(library, Regular, 0, &face), 0);
    ASSERT_GT(FT_Get_Char_Index(face, 'A'), 0u);

    // Faces freed and made again, most likely where the freed ones were, with their character
    // maps where those of the other font were.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(FT_Done_Face(face), 0);
        ASSERT_EQ(FT_New_Face(library, round % 2 ? Regular : Other, 0, &face), 0);
        EXPECT_EQ(differences(face), std::vector<FT_ULong>());
    }
    ASSERT_EQ(FT_Done_FreeType(library), 0);

    // A new library after the old one went with its faces.
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, Other, 0, &face), 0);
    EXPECT_EQ(differences(face), std::vector<FT_ULong>());
    ASSERT_EQ(FT_Done_Face(face), 0);
    ASSERT_EQ(FT_Done_FreeType(library), 0);
}

TEST(GlyphLookup, ThreadsWithFacesOfTheirOwn)
{
    if (!haveFonts())
        QUOR_SKIP_UNLESS_REQUIRED("the Liberation and DejaVu fonts are not installed");
    std::vector<std::vector<FT_ULong>> wrong(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < wrong.size(); ++i) {
        threads.emplace_back([i, &wrong] {
            FT_Library library = nullptr;
            if (FT_Init_FreeType(&library) != 0) {
                wrong[i] = {~FT_ULong(0)};
                return;
            }
            for (int round = 0; round < 3 && wrong[i].empty(); ++round) {
                FT_Face face = nullptr;
                if (FT_New_Face(library, (i + round) % 2 ? Regular : Other, 0, &face) != 0) {
                    wrong[i] = {~FT_ULong(0)};
                    break;
                }
                wrong[i] = differences(face);
                FT_Done_Face(face);
            }
            FT_Done_FreeType(library);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t i = 0; i < wrong.size(); ++i)
        EXPECT_EQ(wrong[i], std::vector<FT_ULong>()) << "thread " << i;
}
