#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Fuzzed inputs are short, while the documents that reach the readers' limits are long and
// deep. An input with the byte 0xA5 followed by two count bytes stands for a longer one: what
// comes before 0xA5 is kept, the bytes after the counts up to 0xA6 (the opening) are repeated
// count x 16 times, then the bytes after 0xA6 up to 0xA7 (the closing) as many times, then what
// follows 0xA7. So "<a>" and "</a>" make a document nested a million levels deep, "<a/>" one of
// a million elements, and `<A` 0xA5 .. ` a1="x"` 0xA6 0xA7 `/>` an element with many attributes.
// Any other input is taken as it is.
inline QByteArray amplified(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype marker = input.indexOf(char(0xA5));
    if (marker < 0 || marker + 2 >= input.size())
        return input;
    const qsizetype count = qsizetype(uint8_t(input[marker + 1]) | uint8_t(input[marker + 2]) << 8) * 16;
    const QByteArray rest = input.mid(marker + 3);
    const qsizetype split = rest.indexOf(char(0xA6));
    const QByteArray opening = split < 0 ? rest : rest.left(split);
    QByteArray closing = split < 0 ? QByteArray() : rest.mid(split + 1);
    QByteArray suffix;
    if (const qsizetype end = closing.indexOf(char(0xA7)); end >= 0) {
        suffix = closing.mid(end + 1);
        closing.truncate(end);
    }
    // No more than 16 MB, so that one input stays within the fuzzer's memory limit.
    const qsizetype unit = std::max<qsizetype>(1, opening.size() + closing.size());
    const qsizetype times = std::min(count, (qsizetype(16) << 20) / unit);
    return input.left(marker) + opening.repeated(times) + closing.repeated(times) + suffix;
}
