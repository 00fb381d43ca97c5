/*
 * Holds a named table of rows whose cells are QVariants, and builds one from CSV data. Column
 * names are looked up without regard to case through an index built once in the constructor. Every
 * row is cut or padded to exactly the column count, so value() only has to check the row and
 * column range. fromCsv decodes the bytes and picks ',' or ';' as the separator from the first
 * line. It then splits the text into records, turns unquoted numeric-looking cells into numbers
 * and uses the first record as the column names. setMasterLink only stores the names that a detail
 * dataset uses to match rows of its master dataset.
 */
#include <quor/report/dataset.h>

#include "xmlreader.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quor::report {

DataSet::DataSet(const QString &name, const QStringList &columns)
    : m_name(name)
    , m_columns(columns)
{
    // When two names differ only in case, the first one keeps the key. With columns "Id" and "ID",
    // both spellings look up index 0, and column 1 can only be reached by its number.
    for (int i = 0; i < columns.size(); ++i) {
        const QString key = columns[i].toLower();
        if (!m_index.contains(key))
            m_index.insert(key, i);
    }
}

int DataSet::columnIndex(const QString &column) const
{
    // An unknown name gives -1, which value() turns into an invalid QVariant instead of failing.
    return m_index.value(column.toLower(), -1);
}

void DataSet::addRow(const QVariantList &values)
{
    // With 3 columns, ["a"] becomes ["a", invalid, invalid], and a row of five values loses its
    // last two.
    QVariantList row = values.mid(0, m_columns.size());
    while (row.size() < m_columns.size())
        row.append(QVariant());
    m_rows.append(row);
}

void DataSet::addRow(const QStringList &values)
{
    QVariantList row;
    row.reserve(values.size());
    // Cells added through this overload stay QStrings; only fromCsv turns numeric-looking text
    // into numbers.
    for (const QString &v : values)
        row.append(v);
    addRow(row);
}

QVariant DataSet::value(int row, int column) const
{
    // A row or column out of range gives an invalid QVariant, so a caller reading past the end
    // gets an empty value rather than a crash.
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

namespace {

// A cell that reads as a number is bound as one, so that sums, comparisons and numeric formats
// work on it; digits with a leading zero ("007", a code or a postcode) stay text. With ';'
// between values the decimal separator may be a comma.
QVariant csvValue(const QString &cell, bool decimalComma)
{
    // The first digit plus at most 17 more gives at most 18 digits, which always fits a qlonglong.
    // A longer run of digits does not match and stays text.
    static const QRegularExpression integer(u"^[-+]?(0|[1-9][0-9]{0,17})$"_s);
    static const QRegularExpression point(u"^[-+]?(0|[1-9][0-9]*)\\.[0-9]+$"_s);
    static const QRegularExpression comma(u"^[-+]?(0|[1-9][0-9]*),[0-9]+$"_s);
    const QString t = cell.trimmed();
    if (integer.match(t).hasMatch())
        return t.toLongLong();
    if (point.match(t).hasMatch())
        return t.toDouble();
    // "3,5" becomes 3.5, but only when ';' separates the values; with ',' as the separator such a
    // cell could not occur unquoted.
    if (decimalComma && comma.match(t).hasMatch())
        return QString(t).replace(u',', u'.').toDouble();
    // Text keeps its original spacing; only the numeric forms were matched on the trimmed cell.
    return cell;
}

} // namespace

bool DataSet::fromCsv(const QString &name, const QByteArray &csv, DataSet *out, QString *error)
{
    const QString text = XmlReader::decodeText(csv);
    QList<QVariantList> records;
    QVariantList record;
    QString cell;
    bool quoted = false;
    bool wasQuoted = false;
    bool cellStarted = false;
    QChar separator = u',';
    {
        // The first line decides the separator for the whole text. "a;b;c,d" has two ';' and one
        // ',', so ';' is used.
        const qsizetype nl = text.indexOf(u'\n');
        const QString first = text.left(nl < 0 ? text.size() : nl);
        if (first.count(u';') > first.count(u','))
            separator = u';';
    }
    const auto endCell = [&] {
        // Header cells and quoted cells are never converted, so a quoted "007" or "12" stays text.
        record.append(wasQuoted || records.isEmpty() ? QVariant(cell) : csvValue(cell, separator == u';'));
        cell.clear();
        cellStarted = false;
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside a quoted value stands for one literal quote: "a""b" gives
                // a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell.append(u'"');
                    ++i;
                } else {
                    // After the closing quote, cellStarted is still set, so anything before the
                    // next separator is appended as plain text: "ab"c gives abc.
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
        } else if (c == u'"' && !cellStarted) {
            quoted = true;
            wasQuoted = true;
            cellStarted = true;
        } else if (c == separator) {
            endCell();
        } else if (c == u'\n' || c == u'\r') {
            // CRLF counts as one line end, and a lone CR also ends a line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endCell();
            records.append(record);
            record.clear();
        } else {
            cell.append(c);
            cellStarted = true;
        }
    }
    // A quote left open to the end of the text fails the whole parse, and no partial dataset is
    // produced.
    if (quoted) {
        if (error)
            *error = u"unterminated quoted value in CSV data %1"_s.arg(name);
        return false;
    }
    // Handles a last line with no line break. Text that ends with a line break has nothing pending
    // here, so it adds no extra record.
    if (cellStarted || !record.isEmpty()) {
        endCell();
        records.append(record);
    }
    // Only empty text leaves no records; a text of just a line break still yields one record with
    // one empty cell.
    if (records.isEmpty()) {
        if (error)
            *error = u"CSV data %1 has no header line"_s.arg(name);
        return false;
    }
    QStringList columns;
    for (const QVariant &c : records.takeFirst())
        columns.append(c.toString());
    *out = DataSet(name, columns);
    for (const QVariantList &r : std::as_const(records)) {
        // A blank line parses as one empty cell and is skipped, so a one-column dataset also drops
        // rows whose only value is empty.
        if (r.size() == 1 && r[0].toString().isEmpty())
            continue;
        // Records with more or fewer cells than the header are cut or padded by addRow.
        out->addRow(r);
    }
    return true;
}

} // namespace quor::report
