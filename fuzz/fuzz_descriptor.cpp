// Feeds arbitrary bytes to the descriptor processing: line splitting, cell references, value
// conversion, note continuation and the macro command parser, into an in-memory workbook.
#include <quor/exceldis/processor.h>
#include <quor/exceldis/workbook.h>

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    Workbook book;
    descriptor::ProcessHooks hooks;
    descriptor::ProcessOptions options;
    options.locale = QLocale::c();
    descriptor::process(&buffer, book, options, hooks);
    return 0;
}
