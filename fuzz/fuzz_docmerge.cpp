// Feeds arbitrary bytes to the Word merge: bytes that start like a zip archive go in as a whole
// .docx, anything else as the XML of the document's body. Neither may crash, hang or read out of
// bounds, whatever tags, fields, rows and blocks the bytes hold.
#include <quor/docmerge/docmerge.h>

#include "amplify.h"
#include "wordxml.h"

#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const quor::docmerge::MergeData mergeData = [] {
        quor::docmerge::MergeData d;
        d.setValue(u"NAME"_s, u"ACME"_s);
        d.setValue(u"ADDRESS"_s, u"1 Quay\nPort <#NAME>"_s);
        d.addDataSet({u"Goods"_s, {u"Item"_s, u"Qty"_s}, {{u"Boxes"_s, u"3"_s}, {u"Crates"_s, u"12"_s}}});
        d.addDataSet({u"None"_s, {u"X"_s}, {}});
        return d;
    }();
    const QByteArray input = amplified(data, size);
    QByteArray out;
    QString error;
    quor::docmerge::MergeReport report;
    quor::docmerge::Limits limits;
    limits.maxPartBytes = 4 << 20;
    limits.maxTotalBytes = 8 << 20;
    if (input.startsWith("PK"))
        quor::docmerge::mergeDocx(input, mergeData, &out, &report, &error, limits);
    else
        quor::docmerge::mergePart(input, mergeData, &out, &report, &error);
    return 0;
}
