#pragma once

#include <cstdint>

// The cache every program with the engine puts in front of FreeType's character-to-glyph lookup
// (glyphlookup.cpp). It works only where the process's calls of FT_Get_Char_Index reach this
// program's definition before FreeType's, and only where FreeType's own can be found behind it.
namespace quor::report {

// What is wrong with the cache, in words, or null when it stands in front of FreeType and reaches
// FreeType's own lookup. The program says it on standard error when it starts.
const char *glyphCacheProblem();

// How many lookups the cache has answered on the calling thread: rises while this thread writes
// a document when Qt's lookups come through the cache.
std::uint64_t glyphCacheLookupsOnThisThread();

} // namespace quor::report
