// A cache in front of FreeType's character-to-glyph lookup, for the whole process.
//
// Qt's PDF writer builds the character map of every font it embeds by asking the font for the
// glyph of each of the 65,536 characters of the Basic Multilingual Plane, twice per font and per
// document, and each answer is a search through the font's character map: most of the time of
// writing a one-page document. FreeType's FT_Get_Char_Index is defined here as well; the program
// that links this file (and exports the definition, see CMakeLists.txt) is searched first, so
// every caller in the process, Qt included, comes here. The answers are kept per thread (Qt keeps
// its faces per thread too) by face and character map, and asked of FreeType only once; a
// document written by a thread that wrote one before costs no search at all.
//
// A face that FreeType frees may be followed by another at the same address, so every way to
// free faces is wrapped as well: the answers for a freed face are forgotten in every thread
// before it looks up anything again (all of them when a whole library goes).
//
// Nothing makes the linker put this file in front: a FreeType linked statically into Qt, or a
// change of link order, would pass it by, and a FreeType not found behind it would leave every
// character without a glyph. The program checks both when it starts and says so on standard
// error (glyphCacheProblem()); FreeType's functions are then taken from its library by name.
#include <quor/report/glyphcache.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr FT_ULong Characters = 0x10000; // the codes kept: the Basic Multilingual Plane
constexpr FT_UInt NotAsked = ~FT_UInt(0);
constexpr std::size_t MapsPerThread = 32;

// FreeType's own library, opened by name, for when no FreeType comes after this program.
void *freetypeLibrary()
{
    static void *const library = dlopen(QUOR_LIBFREETYPE_FILE, RTLD_LAZY | RTLD_LOCAL);
    return library;
}

template<typename Function> Function next(const char *name)
{
    // The definition this file stands in front of: FreeType's own.
    if (void *found = dlsym(RTLD_NEXT, name))
        return reinterpret_cast<Function>(found);
    void *library = freetypeLibrary();
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

using GetCharIndex = FT_UInt (*)(FT_Face, FT_ULong);
using DoneFace = FT_Error (*)(FT_Face);
using DoneLibrary = FT_Error (*)(FT_Library);

FT_UInt freetypeCharIndex(FT_Face face, FT_ULong code)
{
    static const GetCharIndex real = next<GetCharIndex>("FT_Get_Char_Index");
    return real ? real(face, code) : 0;
}

// The faces freed so far: their count, the last ones in a ring (by count), and the count of
// libraries freed (each one frees all of its faces).
std::mutex freedMutex;
std::atomic<std::uint64_t> facesFreed {0};
std::array<FT_Face, 256> lastFreed {};
std::atomic<unsigned> librariesFreed {0};

void noteFreedFace(FT_Face face)
{
    std::lock_guard lock(freedMutex);
    const std::uint64_t count = facesFreed.load(std::memory_order_relaxed);
    lastFreed[count % lastFreed.size()] = face;
    facesFreed.store(count + 1, std::memory_order_release);
}

void noteFreedLibrary()
{
    librariesFreed.fetch_add(1, std::memory_order_acq_rel);
}

using NextChar = FT_ULong (*)(FT_Face, FT_ULong, FT_UInt *);

// The whole map at once: FreeType walks the character map's ranges, code by code where a glyph
// is, which costs far less than a search for each of the 65,536 codes. (FT_Get_First_Char would
// come back here, so the walk starts from code 0 itself.)
void fill(FT_Face face, FT_UInt *glyphs)
{
    static const NextChar following = next<NextChar>("FT_Get_Next_Char");
    std::fill_n(glyphs, Characters, following ? 0 : NotAsked);
    if (!following)
        return;
    glyphs[0] = freetypeCharIndex(face, 0);
    FT_UInt glyph = 0;
    for (FT_ULong code = following(face, 0, &glyph); glyph != 0 && code < Characters;
         code = following(face, code, &glyph))
        glyphs[code] = glyph;
}

struct GlyphMap
{
    FT_Face face;
    FT_CharMap charmap;
    std::unique_ptr<FT_UInt[]> glyphs; // by character code; NotAsked until asked
};

struct ThreadMaps
{
    std::uint64_t facesSeen = 0;
    unsigned librariesSeen = 0;
    GlyphMap *last = nullptr;
    std::vector<std::unique_ptr<GlyphMap>> maps; // least recently made first

    bool current() const
    {
        return facesFreed.load(std::memory_order_acquire) == facesSeen
            && librariesFreed.load(std::memory_order_acquire) == librariesSeen;
    }

    // Forgets the maps of the faces freed since the last look.
    void forgetFreed()
    {
        std::lock_guard lock(freedMutex);
        const std::uint64_t count = facesFreed.load(std::memory_order_acquire);
        const unsigned libraries = librariesFreed.load(std::memory_order_acquire);
        if (libraries != librariesSeen || count - facesSeen > lastFreed.size()) {
            maps.clear();
        } else {
            for (std::uint64_t i = facesSeen; i < count; ++i) {
                const FT_Face freed = lastFreed[i % lastFreed.size()];
                std::erase_if(maps, [&](const auto &map) { return map->face == freed; });
            }
        }
        facesSeen = count;
        librariesSeen = libraries;
        last = nullptr;
    }

    GlyphMap *find(FT_Face face)
    {
        if (!current())
            forgetFreed();
        const auto found = std::find_if(maps.begin(), maps.end(),
            [&](const auto &map) { return map->face == face && map->charmap == face->charmap; });
        if (found != maps.end())
            return last = found->get();
        if (maps.size() >= MapsPerThread)
            maps.erase(maps.begin());
        auto map = std::make_unique<GlyphMap>(GlyphMap {face, face->charmap, std::make_unique<FT_UInt[]>(Characters)});
        fill(face, map->glyphs.get());
        maps.push_back(std::move(map));
        return last = maps.back().get();
    }
};

thread_local ThreadMaps threadMaps;
thread_local std::uint64_t lookupsOnThread = 0;

const char *findProblem()
{
    void *const ours = dlsym(RTLD_DEFAULT, "FT_Get_Char_Index");
    if (!ours || ours != reinterpret_cast<void *>(&::FT_Get_Char_Index))
        return "the glyph cache is not in front of FreeType: another FT_Get_Char_Index is found first, "
               "and documents are written without it (more slowly)";
    if (!dlsym(RTLD_NEXT, "FT_Get_Char_Index")) {
        if (!freetypeLibrary() || !dlsym(freetypeLibrary(), "FT_Get_Char_Index"))
            return "the glyph cache finds no FreeType behind it (" QUOR_LIBFREETYPE_FILE
                   " cannot be opened): characters will have no glyphs";
        return "no shared FreeType is loaded behind the glyph cache (is FreeType linked into Qt?): "
               "Qt's lookups pass it by, and documents are written without it (more slowly)";
    }
    return nullptr;
}

const char *const problemAtStart = [] {
    const char *problem = findProblem();
    if (problem)
        std::fprintf(stderr, "Warning: %s\n", problem);
    return problem;
}();

} // namespace

namespace quor::report {

const char *glyphCacheProblem()
{
    return problemAtStart;
}

std::uint64_t glyphCacheLookupsOnThisThread()
{
    return lookupsOnThread;
}

} // namespace quor::report

extern "C" {

FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong code)
{
    ++lookupsOnThread;
    if (!face || !face->charmap || code >= Characters)
        return freetypeCharIndex(face, code);
    ThreadMaps &maps = threadMaps;
    GlyphMap *map = maps.last;
    if (!map || map->face != face || map->charmap != face->charmap || !maps.current())
        map = maps.find(face);
    FT_UInt &glyph = map->glyphs[code];
    if (glyph == NotAsked)
        glyph = freetypeCharIndex(face, code);
    return glyph;
}

FT_Error FT_Done_Face(FT_Face face)
{
    static const DoneFace real = next<DoneFace>("FT_Done_Face");
    if (face)
        noteFreedFace(face);
    return real ? real(face) : FT_Err_Invalid_Face_Handle;
}

FT_Error FT_Done_Library(FT_Library library)
{
    static const DoneLibrary real = next<DoneLibrary>("FT_Done_Library");
    noteFreedLibrary();
    return real ? real(library) : FT_Err_Invalid_Library_Handle;
}

FT_Error FT_Done_FreeType(FT_Library library)
{
    static const DoneLibrary real = next<DoneLibrary>("FT_Done_FreeType");
    noteFreedLibrary();
    return real ? real(library) : FT_Err_Invalid_Library_Handle;
}

} // extern "C"
