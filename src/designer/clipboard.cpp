/*
 * Objects are copied by wrapping them in a new report with one ReportTitle band and writing its
 * XML under ObjectsMimeType, with the same XML as plain text. Pasting loads that XML back and
 * gathers the objects of every page. Both directions set each object's sourceId to -1. A dragged
 * field travels as its data set and name, joined by a line break.
 */
#include "clipboard.h"

#include <quor/report/templateloader.h>
#include <quor/report/templatewriter.h>

#include <QMimeData>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quor::designer {

QMimeData *encodeObjects(const std::vector<report::ReportObject> &objects)
{
    // One band of a new report holds the objects, at their places relative to their own bands.
    report::Template t = report::TemplateWriter::newReport();
    // Starts at 0, so an empty list makes a band of no height. Bottoms of 20 and 55 give a band 55
    // high.
    double height = 0;
    for (const report::ReportObject &o : objects)
        height = std::max(height, o.rect.bottom());
    report::Band band = report::TemplateWriter::newBand(report::BandType::ReportTitle, u"ReportTitle1"_s, height);
    band.objects = objects;
    // Set on the band's copies only; the caller's objects keep their ids.
    for (report::ReportObject &o : band.objects)
        o.sourceId = -1;
    t.pages.front().bands.push_back(std::move(band));
    const QByteArray xml = report::TemplateWriter::toXml(t);
    auto *data = new QMimeData;
    data->setData(ObjectsMimeType, xml);
    data->setText(QString::fromUtf8(xml));
    return data;
}

std::vector<report::ReportObject> decodeObjects(const QMimeData *data)
{
    if (!data || !data->hasFormat(ObjectsMimeType))
        return {};
    report::Template t;
    QString error;
    // Any load failure, even of a partly readable document, gives an empty list.
    if (!report::TemplateLoader().loadData(data->data(ObjectsMimeType), QString(), &t, &error))
        return {};
    std::vector<report::ReportObject> objects;
    for (const report::Page &p : t.pages) {
        for (const report::Band &b : p.bands)
            objects.insert(objects.end(), b.objects.begin(), b.objects.end());
        // Within each page, the objects of its bands come before the page's own objects.
        objects.insert(objects.end(), p.objects.begin(), p.objects.end());
    }
    for (report::ReportObject &o : objects)
        o.sourceId = -1;
    return objects;
}

QMimeData *encodeField(const QString &dataSet, const QString &field)
{
    auto *data = new QMimeData;
    // The line break separates the two names. The text form is `set.field`, or the field alone
    // when the data set is empty.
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
    // With no line break, or nothing after it, there is no field. An empty data set is allowed:
    // "\nPie" gives ("", "Pie"), while "Goods\n" gives nothing.
    if (cut < 0 || cut == text.size() - 1)
        return std::nullopt;
    return std::make_pair(text.left(cut), text.mid(cut + 1));
}

} // namespace quor::designer
