// Feeds arbitrary bytes to the reader of the host's text file and checks what the editor relies
// on: no line holds a line break, and lines written back as body.txt read back the same.
#include <quor/editor/editorfiles.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const editor::HostText text = editor::decodeHostText(bytes);
    if (text.lines.size() > bytes.size() + 1)
        __builtin_trap();
    for (const QString &line : text.lines) {
        if (line.contains(u'\r') || line.contains(u'\n'))
            __builtin_trap();
    }
    const QByteArray body = editor::encodeLines(text.lines, text.encoding);
    // A text whose first line starts with a second byte-order mark loses it on the next read, as
    // any reader of UTF-8 would; every other text reads back as it was.
    const bool secondMark = !text.lines.isEmpty() && text.lines.first().startsWith(QChar(0xFEFF));
    if (text.encoding == editor::Encoding::Utf8 && !secondMark && editor::decodeHostText(body).lines != text.lines)
        __builtin_trap();
    if (text.encoding == editor::Encoding::Latin1) {
        // Latin-1 lines come back byte for byte, joined by CR LF.
        QByteArray expected;
        for (const QString &line : text.lines)
            expected += line.toLatin1() + "\r\n";
        if (body != expected)
            __builtin_trap();
    }
    return 0;
}
