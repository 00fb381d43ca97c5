// Job documents opened in the XML debugger come from anywhere: any bytes must load or give a
// parser error inside the text, and a document that loads must read back from its own output.
#include "amplify.h"
#include <quor/zuduver/xmldebug/xmldocument.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = decodeXmlBytes(amplified(data, size));
    XmlDocument doc;
    doc.NormalizeData = size % 2 == 0;
    const XmlDocument::LoadResult result = doc.loadText(text);
    if (result == XmlDocument::LoadResult::ParseError) {
        const XmlParseError &e = doc.parseError();
        if (e.line < 1 || e.linePosition < 1 || e.absolutePosition < 1
            || e.absolutePosition > doc.sourceText().size() + 1)
            std::abort();
        return 0;
    }
    for (const bool formatted : {true, false}) {
        doc.FormattedOutput = formatted;
        XmlDocument back;
        if (back.loadText(doc.xml()) != XmlDocument::LoadResult::Loaded)
            std::abort();
        if (!decodeXmlBytes(encodeXmlText(doc.xml())).startsWith(QStringLiteral("<?xml")))
            std::abort();
    }
    return 0;
}
