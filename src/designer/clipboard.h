#pragma once

#include <quor/report/template.h>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QMimeData;

namespace quor::designer {

// Objects cut or copied in any designer window of the process.
class DesignerClipboard
{
public:
    void set(std::vector<report::ReportObject> objects) { m_objects = std::move(objects); }
    const std::vector<report::ReportObject> &objects() const { return m_objects; }

private:
    std::vector<report::ReportObject> m_objects;
};

DesignerClipboard &designerClipboard();

// A field dragged from the data tree: its data set (empty for a variable) and its name.
inline const QString FieldMimeType = QStringLiteral("application/x-quor-designer-field");
QMimeData *encodeField(const QString &dataSet, const QString &field);
std::optional<std::pair<QString, QString>> decodeField(const QMimeData *data);

} // namespace quor::designer
