#pragma once

#include <quor/report/template.h>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QMimeData;

namespace quor::designer {

// Objects cut or copied in a designer go to the system clipboard as a small `.fr3` document
// under a MIME type of our own, so that any designer window (of this process or another) can
// paste them; its plain text is the same XML.
inline const QString ObjectsMimeType = QStringLiteral("application/x-quor-designer-objects");
QMimeData *encodeObjects(const std::vector<report::ReportObject> &objects);
// The objects a clipboard holds, as new objects (no element of any template of their own);
// empty when it holds none.
std::vector<report::ReportObject> decodeObjects(const QMimeData *data);

// A field dragged from the data tree: its data set (empty for a variable) and its name.
inline const QString FieldMimeType = QStringLiteral("application/x-quor-designer-field");
QMimeData *encodeField(const QString &dataSet, const QString &field);
std::optional<std::pair<QString, QString>> decodeField(const QMimeData *data);

} // namespace quor::designer
