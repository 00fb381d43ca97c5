#include <quor/zuduver/processing/frf.h>

#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/settings.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;
using quor::report::DataSet;

namespace {

// Runs `sql` with the file bound and reads every row into a dataset named `name`.
bool readRows(
    const QSqlDatabase &db, const QString &sql, const QString &file, const QString &name, DataSet *out, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    query.addBindValue(file);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    *out = DataSet(name, columns);
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < record.count(); ++i)
            values.append(query.value(i).isNull() ? QVariant(QString()) : query.value(i));
        out->addRow(values);
    }
    return true;
}

} // namespace

TfrmFRF::TfrmFRF(TDatafiles &dm, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
{
    pdfout.creator = u"Quor Zuduver Client"_s;
    pdfout.author = u"Quor Zuduver Client"_s;
    pdfout.subject = u"Quor Zuduver Client PDF export"_s;
}

TfrmFRF::~TfrmFRF() = default;

void TfrmFRF::applyExporterSettings(const TConfSettings &settings)
{
    pdfout.compressed = settings.Compressed;
    pdfout.enhanced = settings.Enhanced;
    pdfout.embedFonts = settings.FontsInside;
}

QStringList TfrmFRF::auxTableNames(const QString &sqlAct)
{
    QStringList names;
    const QStringList lines = sqlAct.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        // "Select * from [" is the 15-character prefix.
        if (line.size() < 17 || !line.startsWith(u"select * from ["_s, Qt::CaseInsensitive))
            continue;
        const qsizetype close = line.indexOf(u']', 15);
        if (close <= 15)
            continue;
        names.append(line.mid(15, close - 15));
    }
    return names;
}

bool TfrmFRF::OpenTemplateTable(const QString &form, const QString &file, QString *error)
{
    CloseTemplateTable();
    const QSqlDatabase db = m_dm.database();
    // The file is bound, never pasted into the statement; the form name is quoted as a name.
    if (!readRows(db, u"select * from "_s + TDatafiles::quoteIdentifier(form) + u" where filename = ?;"_s, file,
            DataSetName(), &m_jobRow, error))
        return false;
    m_active = true;

    // The SQLact lines come from the job database: only the table name is taken from them, and
    // only a table that exists is read, with the job's own file bound.
    const int sqlAct = m_jobRow.columnIndex(u"SQLact"_s);
    if (sqlAct < 0 || m_jobRow.rowCount() == 0)
        return true;
    for (const QString &table : auxTableNames(m_jobRow.value(0, sqlAct).toString())) {
        if (!m_dm.FindThisTable(table))
            continue;
        DataSet rows;
        if (readRows(db, u"select * from "_s + TDatafiles::quoteIdentifier(table) + u" where filename = ?;"_s, file,
                table, &rows, nullptr))
            m_aux.append(rows);
    }
    return true;
}

void TfrmFRF::CloseTemplateTable()
{
    m_active = false;
    m_jobRow = DataSet();
    m_aux.clear();
}
