#pragma once

#include <quor/report/prepared.h>

namespace quor::report {

// The PDF exporter's settings. Qt's PDF writer decides some things itself; what each setting
// changes is said beside it.
struct PdfOptions
{
    QString title;
    QString creator = QStringLiteral("Quor Zuduver Client");
    QString author;
    QString subject;
    // Qt compresses every page stream and cannot write them uncompressed: no effect.
    bool compressed = true;
    // Print optimisation: pictures keep their full resolution. When off, pictures are reduced
    // to screen resolution (96 dpi at their printed size), which makes smaller files.
    bool enhanced = true;
    // Qt embeds the subsets of the fonts it uses in every PDF and cannot leave them out:
    // no effect.
    bool embedFonts = false;
};

// Writes the prepared pages as a PDF. The file is written through a temporary file, so a
// failure never leaves half a PDF. Returns false and says why on failure.
bool exportPdf(const PreparedReport &report, const QString &path, const PdfOptions &options, QString *error);
// The same into a buffer.
bool exportPdf(const PreparedReport &report, QByteArray *pdf, const PdfOptions &options, QString *error);

} // namespace quor::report
