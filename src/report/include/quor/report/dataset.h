#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace quor::report {

// A named table the report reads: an ordered list of column names and rows of values. Field
// look-ups ignore case, as templates written against Windows databases expect.
class DataSet
{
public:
    DataSet() = default;
    DataSet(const QString &name, const QStringList &columns);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QStringList columns() const { return m_columns; }
    // -1 when there is no such column.
    int columnIndex(const QString &column) const;

    // Appends a row; missing trailing values are empty, extra ones are dropped.
    void addRow(const QVariantList &values);
    void addRow(const QStringList &values);
    int rowCount() const { return int(m_rows.size()); }
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString &column) const;

    // Master-detail: the detail rows printed for a master row are those whose `detailFields`
    // equal the master's `masterFields`. Without a link every row is printed under each master.
    void setMasterLink(const QString &masterDataSet, const QStringList &masterFields, const QStringList &detailFields);
    QString masterDataSet() const { return m_masterName; }
    QStringList masterFields() const { return m_masterFields; }
    QStringList detailFields() const { return m_detailFields; }

    // Reads a CSV file (first line: column names; comma or semicolon separated; quotes). Values
    // that read as numbers are bound as numbers (a decimal comma too when semicolons separate
    // them); quoted values and digits with a leading zero stay text.
    static bool fromCsv(const QString &name, const QByteArray &csv, DataSet *out, QString *error);

private:
    QString m_name;
    QStringList m_columns;
    QHash<QString, int> m_index; // lower-case name -> column
    QList<QVariantList> m_rows;
    QString m_masterName;
    QStringList m_masterFields;
    QStringList m_detailFields;
};

} // namespace quor::report
