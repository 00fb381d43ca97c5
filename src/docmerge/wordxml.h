#pragma once

#include <quor/docmerge/docmerge.h>

#include <QByteArray>
#include <QString>

namespace quor::docmerge {

// Merges one XML part of a document (the body, a header or footer, the notes) with `data`.
// Returns false with `*error` set when the part is not well-formed XML, declares a document
// type, or nests deeper than a document does.
bool mergePart(const QByteArray &xml, const MergeData &data, QByteArray *out, MergeReport *report, QString *error);

} // namespace quor::docmerge
