#include <quor/report/dataset.h>

#include "xmlreader.h"

using namespace Qt::StringLiterals;

namespace quor::report {

DataSet::DataSet(const QString &name, const QStringList &columns)
    : m_name(name)
    , m_columns(columns)
{
    for (int i = 0; i < columns.size(); ++i) {
        const QString key = columns[i].toLower();
        if (!m_index.contains(key))
            m_index.insert(key, i);
    }
}

int DataSet::columnIndex(const QString &column) const
{
    return m_index.value(column.toLower(), -1);
}

void DataSet::addRow(const QVariantList &values)
{
    QVariantList row = values.mid(0, m_columns.size());
    while (row.size() < m_columns.size())
        row.append(QVariant());
    m_rows.append(row);
}

void DataSet::addRow(const QStringList &values)
{
    QVariantList row;
    row.reserve(values.size());
    for (const QString &v : values)
        row.append(v);
    addRow(row);
}

QVariant DataSet::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return {};
    return m_rows[row][column];
}

QVariant DataSet::value(int row, const QString &column) const
{
    return value(row, columnIndex(column));
}

void DataSet::setMasterLink(
    const QString &masterDataSet, const QStringList &masterFields, const QStringList &detailFields)
{
    m_masterName = masterDataSet;
    m_masterFields = masterFields;
    m_detailFields = detailFields;
}

bool DataSet::fromCsv(const QString &name, const QByteArray &csv, DataSet *out, QString *error)
{
    const QString text = XmlReader::decodeText(csv);
    QList<QStringList> records;
    QStringList record;
    QString cell;
    bool quoted = false;
    bool cellStarted = false;
    QChar separator = u',';
    {
        const qsizetype nl = text.indexOf(u'\n');
        const QString first = text.left(nl < 0 ? text.size() : nl);
        if (first.count(u';') > first.count(u','))
            separator = u';';
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
        } else if (c == u'"' && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == separator) {
            record.append(cell);
            cell.clear();
            cellStarted = false;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            record.append(cell);
            records.append(record);
            record.clear();
            cell.clear();
            cellStarted = false;
        } else {
            cell.append(c);
            cellStarted = true;
        }
    }
    if (quoted) {
        if (error)
            *error = u"unterminated quoted value in CSV data %1"_s.arg(name);
        return false;
    }
    if (cellStarted || !record.isEmpty()) {
        record.append(cell);
        records.append(record);
    }
    if (records.isEmpty()) {
        if (error)
            *error = u"CSV data %1 has no header line"_s.arg(name);
        return false;
    }
    *out = DataSet(name, records.takeFirst());
    for (const QStringList &r : std::as_const(records)) {
        if (r.size() == 1 && r[0].isEmpty())
            continue;
        out->addRow(r);
    }
    return true;
}

} // namespace quor::report
