/*
 * Adapts minizip's file-function table to a ZipBuffer, so that an archive is read from or written
 * into a QByteArray at a cursor, `position`. zipBufferFunctions stores the buffer as `opaque`, and
 * openBuffer hands that same pointer back as the stream, so every other callback gets the
 * ZipBuffer and moves its single position. Reads stop at the end of the data, writes grow the
 * array, and a seek may pass the end only when `writable` is set.
 */
#include "zipbuffer.h"

#include <cstring>

namespace quor::docmerge {

namespace {

voidpf ZCALLBACK openBuffer(voidpf opaque, const void *, int)
{
    return opaque;
}

uLong ZCALLBACK readBuffer(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *b = static_cast<ZipBuffer *>(stream);
    const qint64 available = b->data->size() - b->position;
    // The count is clamped to 0..size. With 100 bytes, position 90 and 20 asked, 10 are copied and
    // the position becomes 100. A position already past the end gives 0 and copies nothing.
    const qint64 count = qBound<qint64>(0, available, qint64(size));
    if (count > 0)
        std::memcpy(buf, b->data->constData() + b->position, size_t(count));
    b->position += count;
    return uLong(count);
}

uLong ZCALLBACK writeBuffer(voidpf, voidpf stream, const void *buf, uLong size)
{
    auto *b = static_cast<ZipBuffer *>(stream);
    if (!b->writable)
        return 0;
    const qint64 end = b->position + qint64(size);
    if (end > b->data->size())
        b->data->resize(end);
    std::memcpy(b->data->data() + b->position, buf, size);
    b->position = end;
    return size;
}

ZPOS64_T ZCALLBACK tellBuffer(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<ZipBuffer *>(stream)->position);
}

long ZCALLBACK seekBuffer(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *b = static_cast<ZipBuffer *>(stream);
    qint64 base = 0;
    // Any other origin, including ZLIB_FILEFUNC_SEEK_SET, counts from 0.
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = b->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = b->data->size();
    const qint64 target = base + qint64(offset);
    // Reading may not pass the end; writing past it is filled in by the next write.
    if (target < 0 || (!b->writable && target > b->data->size()))
        return -1;
    b->position = target;
    return 0;
}

int ZCALLBACK closeBuffer(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK errorBuffer(voidpf, voidpf)
{
    return 0;
}

} // namespace

void zipBufferFunctions(ZipBuffer *buffer, zlib_filefunc64_def *def)
{
    def->zopen64_file = openBuffer;
    def->zread_file = readBuffer;
    def->zwrite_file = writeBuffer;
    def->ztell64_file = tellBuffer;
    def->zseek64_file = seekBuffer;
    def->zclose_file = closeBuffer;
    def->zerror_file = errorBuffer;
    def->opaque = buffer;
}

} // namespace quor::docmerge
