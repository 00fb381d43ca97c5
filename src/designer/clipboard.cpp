#include "clipboard.h"

#include <QMimeData>

namespace quor::designer {

DesignerClipboard &designerClipboard()
{
    static DesignerClipboard clipboard;
    return clipboard;
}

QMimeData *encodeField(const QString &dataSet, const QString &field)
{
    auto *data = new QMimeData;
    data->setData(FieldMimeType, (dataSet + QChar(u'\n') + field).toUtf8());
    data->setText(dataSet.isEmpty() ? field : dataSet + QChar(u'.') + field);
    return data;
}

std::optional<std::pair<QString, QString>> decodeField(const QMimeData *data)
{
    if (!data || !data->hasFormat(FieldMimeType))
        return std::nullopt;
    const QString text = QString::fromUtf8(data->data(FieldMimeType));
    const qsizetype cut = text.indexOf(QChar(u'\n'));
    if (cut < 0 || cut == text.size() - 1)
        return std::nullopt;
    return std::make_pair(text.left(cut), text.mid(cut + 1));
}

} // namespace quor::designer
