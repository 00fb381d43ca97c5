// Report templates come from anywhere (the vendor's site, a customer's designer): any bytes must be
// scanned without a crash, and what the scan lists must obey its own rules.
#include <quor/zuduver/taganalyser/fr3tags.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const Fr3TagScan scan = scanFr3Tags(xml);
    for (const QString &field : scan.fields) {
        if (field.contains(u'"'))
            std::abort(); // the double quotes are always removed
    }
    if (scan.complete != scan.error.isEmpty() || scan.richTextCount < 0)
        std::abort();
    // The sample document has its fixed nine lines and one per field that is not blank.
    const QStringList lines = GenerateXML(scan.fields, u"JOB"_s, false);
    if (lines.size() < 9 || lines.size() > 9 + scan.fields.size())
        std::abort();
    // The same bytes as one attribute value.
    tagFieldsOf(u"Memo.Text"_s, QString::fromUtf8(xml));
    return 0;
}
