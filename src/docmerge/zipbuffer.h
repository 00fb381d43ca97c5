#pragma once

#include <QByteArray>

#include <minizip/ioapi.h>

namespace quor::docmerge {

// minizip file functions over a byte array in memory: reading a template without a file, and
// writing the merged archive into `*target`, which minizip may seek back into to patch headers.
struct ZipBuffer
{
    QByteArray *data = nullptr;
    qint64 position = 0;
    bool writable = false;
};

// Fills `*def` so that minizip opens `*buffer` whatever the path it is given.
void zipBufferFunctions(ZipBuffer *buffer, zlib_filefunc64_def *def);

} // namespace quor::docmerge
