/*
 * Presents the rows of the reports table as a Qt table model with one current row and a state of
 * Inactive, Browse, Edit or Insert. load reads every row with its rowid into m_rows; edits go into
 * m_buffer, a copy of the current row, and m_modified marks the columns Post will write. While
 * editing or inserting, rowValue and so data show the buffer for the current row; Post writes it
 * back and Cancel discards it. Moving rows, inserting and each setData post or cancel pending
 * changes first. For rows of Class DOC, the file column can show a template found in a chosen
 * folder.
 */
#include <quor/zuduver/catalogue/reportstable.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Column order of the model: the index of a name here is its column number, the SELECT in load
// reads fields in this order, and Titles must stay parallel to it.
const char *const FieldNames[ReportsTable::ColumnCount]
    = {"REPORTNAME", "REPORTFILE", "DESCRIP", "VERSION", "Class", "logoRTF", "watermark", "signature", "remarks"};
const char *const Titles[ReportsTable::ColumnCount] = {"Report name", "Template report filename", "Description",
    "Version", "Class", "Logo RTF", "Watermark", "Signature", "Remarks"};

// Prefers the driver's own message and falls back to Qt's combined error text when the driver gave
// none.
QString databaseReason(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// What a field holds in the table: booleans as 0 or 1, an empty text as null.
QVariant stored(int column, const QVariant &value)
{
    if (ReportsTable::isFlag(column))
        return value.toBool() ? 1 : 0;
    if (value.isNull() || value.toString().isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return value.toString();
}

// Used by setData to skip writes that change nothing; comparing flags as booleans makes 1 and true
// equal, and comparing text makes a null and an empty value equal.
bool sameValue(int column, const QVariant &a, const QVariant &b)
{
    if (ReportsTable::isFlag(column))
        return a.toBool() == b.toBool();
    return a.toString() == b.toString();
}

} // namespace

ReportsTable::ReportsTable(QSqlDatabase db, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(std::move(db))
{ }

ReportsTable::~ReportsTable() = default;

QString ReportsTable::fieldName(int column)
{
    // Out-of-range columns give an empty name rather than failing.
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(FieldNames[column]) : QString();
}

// Matches case-sensitively; -1 for an unknown name, which rowValue turns into an invalid QVariant.
int ReportsTable::fieldIndex(const QString &name)
{
    for (int i = 0; i < ColumnCount; ++i) {
        if (name == QLatin1String(FieldNames[i]))
            return i;
    }
    return -1;
}

bool ReportsTable::load(QString *error)
{
    // The cached template lookups are keyed by report name, so they are dropped whenever rows are
    // reread.
    m_wordTemplates.clear();
    QStringList fields;
    for (const char *name : FieldNames)
        fields.append(u'"' + QString::fromLatin1(name) + u'"');
    QSqlQuery query(m_db);
    // Column 0 of the result is rowid, so model column c is read at result index c + 1.
    if (!query.exec(u"SELECT rowid, "_s + fields.join(u", "_s) + u" FROM reports ORDER BY rowid"_s)) {
        // On failure m_rows and the model are left as they were; error may be null.
        if (error)
            *error = databaseReason(query);
        return false;
    }
    QList<Row> rows;
    while (query.next()) {
        Row row;
        row.rowid = query.value(0).toLongLong();
        for (int c = 0; c < ColumnCount; ++c) {
            const QVariant v = query.value(c + 1);
            // Flags arrive as integers and are held as booleans.
            row.values[c] = isFlag(c) ? QVariant(v.toInt() != 0) : v;
        }
        rows.append(row);
    }
    // The model is reset only after every row is read, so views never see a half-filled list.
    beginResetModel();
    m_rows = rows;
    endResetModel();
    return true;
}

bool ReportsTable::open(QString *error)
{
    if (!load(error))
        return false;
    setState(State::Browse);
    // Selects the first row, or none (-1) when the table is empty.
    m_current = m_rows.isEmpty() ? -1 : 0;
    Q_EMIT currentRowChanged(m_current);
    return true;
}

void ReportsTable::close()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_current = -1;
    setState(State::Inactive);
    Q_EMIT currentRowChanged(m_current);
}

// Rereads the table and keeps the same record current by rowid. Example: current index 5 with
// rowid 42; if rowid 42 is now at index 3, 3 becomes current; if it is gone and 4 rows remain, the
// old index 5 is clamped to 3.
bool ReportsTable::refresh(QString *error)
{
    if (!isOpen())
        return false;
    const qint64 rowid = m_current >= 0 ? m_rows.at(m_current).rowid : -1;
    const int was = m_current;
    // Switching to Browse before reloading discards any pending edit or unsaved inserted row, even
    // when the reload then fails.
    setState(State::Browse);
    if (!load(error))
        return false;
    m_current = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).rowid == rowid)
            m_current = i;
    }
    if (m_current < 0 && !m_rows.isEmpty())
        m_current = std::clamp(was, 0, int(m_rows.size()) - 1);
    Q_EMIT currentRowChanged(m_current);
    return true;
}

int ReportsTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReportsTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReportsTable::rowValue(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    // Views of the current row show the unposted buffer while editing or inserting.
    if (row == m_current && (m_state == State::Edit || m_state == State::Insert))
        return m_buffer.values[column];
    return m_rows.at(row).values[column];
}

// Looks for a file named after the form, trimmed and lower-cased, trying .doc, .docx, .odt and
// .rtf in that order; for each it takes an exact name first and then any case-insensitive match,
// returning its full path or an empty string. Example: form " Invoice " finds "invoice.doc", or
// "INVOICE.DOC" on the second pass, before any .docx.
QString ReportsTable::findWordTemplate(const QString &folder, const QString &form)
{
    if (folder.isEmpty() || form.trimmed().isEmpty())
        return {};
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString &family : {u".doc"_s, u".docx"_s, u".odt"_s, u".rtf"_s}) {
        const QString wanted = form.trimmed().toLower() + family;
        if (names.contains(wanted))
            return dir.filePath(wanted);
        for (const QString &name : names) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
        }
    }
    return {};
}

void ReportsTable::setTemplatesFolder(const QString &folder)
{
    m_templatesFolder = folder;
    // Cached lookups belong to the old folder; repainting the file column lets views show names
    // resolved against the new one.
    m_wordTemplates.clear();
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, REPORTFILE), index(rowCount() - 1, REPORTFILE), {Qt::DisplayRole});
}

QString ReportsTable::shownFile(int row) const
{
    const QString stored = rowValue(row, REPORTFILE).toString();
    // Only rows whose Class is DOC, in any case and with spaces trimmed, are resolved, and only
    // once a templates folder is set.
    if (m_templatesFolder.isEmpty() || rowValue(row, Class).toString().trimmed().toUpper() != u"DOC"_s)
        return stored;
    const QString form = rowValue(row, REPORTNAME).toString();
    auto found = m_wordTemplates.find(form);
    // Misses are cached as empty strings too, so a name is searched at most once until load or
    // setTemplatesFolder clears the cache.
    if (found == m_wordTemplates.end())
        found = m_wordTemplates.insert(form, findWordTemplate(m_templatesFolder, form));
    // Shows just the file name of a found template, otherwise the stored value.
    return found->isEmpty() ? stored : QFileInfo(*found).fileName();
}

QVariant ReportsTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const QVariant v = rowValue(index.row(), index.column());
    // Editors get the raw value; the display role below reshapes it.
    if (role == Qt::EditRole)
        return v;
    if (role != Qt::DisplayRole)
        return {};
    if (isFlag(index.column()))
        return v.toBool() ? u"Yes"_s : QString();
    // Only the first line of the remarks is shown, with any carriage return removed.
    if (index.column() == remarks)
        return v.toString().section(u'\n', 0, 0).remove(u'\r');
    if (index.column() == REPORTFILE)
        return shownFile(index.row());
    return v.toString();
}

QVariant ReportsTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(Titles[section]);
    if (role == Qt::BackgroundRole && section == Class)
        return QColor(0xA6, 0xCA, 0xF0); // light blue: the column with a pick list
    return {};
}

Qt::ItemFlags ReportsTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The flags belong to the feature chooser, the remarks to their editor.
    if (!isFlag(index.column()) && index.column() != remarks)
        f |= Qt::ItemIsEditable;
    return f;
}

// Each accepted cell edit is written at once: the edited row becomes current (posting or
// cancelling another row's pending changes), the value goes into the buffer, and Post runs.
// Returns true for an unchanged value without writing, and false when the row could not be made
// current or the database refused the value.
bool ReportsTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int column = index.column();
    setCurrentRow(index.row());
    // setCurrentRow may shift the target by one when it drops an unsaved inserted row above it, so
    // the current row is checked again.
    if (m_current != index.row() || sameValue(column, value, rowValue(m_current, column)))
        return m_current == index.row();
    const State before = m_state;
    const QVariant old = rowValue(m_current, column);
    const bool wasModified = m_modified[column];
    setValue(column, value);
    if (Post())
        return true;
    // A refused edit leaves the row as it was.
    if (before == State::Insert || m_state == State::Insert) {
        // For an inserted row only this column is rolled back, keeping the row and its other
        // values pending; an edited row is cancelled as a whole.
        m_buffer.values[column] = old;
        m_modified[column] = wasModified;
        Q_EMIT dataChanged(index, index);
    } else {
        Cancel();
    }
    return false;
}

void ReportsTable::setState(State state)
{
    // Leaving edit mode always clears the modified marks, even when the state is already Browse,
    // so a stale mark cannot reach a later Post.
    if (state == State::Browse || state == State::Inactive)
        std::fill(std::begin(m_modified), std::end(m_modified), false);
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Moves the current row, clamped into range; does nothing when closed or empty. Leaving a row
// being edited or inserted posts it if any column was changed; an unchanged row, or one the
// database refuses, is cancelled instead.
void ReportsTable::setCurrentRow(int row)
{
    if (!isOpen() || m_rows.isEmpty())
        return;
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    if (row == m_current)
        return;
    if (m_state == State::Edit || m_state == State::Insert) {
        const bool modified = std::any_of(std::begin(m_modified), std::end(m_modified), [](bool m) { return m; });
        if (modified && Post()) {
            // written
        } else {
            const int leaving = m_current;
            const bool dropsRow = m_state == State::Insert;
            Cancel();
            // Cancelling an insert removes that row, so a target below it moves up one. Example:
            // inserted row at 2, target 4 becomes 3.
            if (dropsRow && row > leaving)
                --row;
        }
    }
    // Clamped again because the cancel may have shortened the list.
    m_current = m_rows.isEmpty() ? -1 : std::clamp(row, 0, int(m_rows.size()) - 1);
    Q_EMIT currentRowChanged(m_current);
}

QVariant ReportsTable::value(int column) const
{
    return rowValue(m_current, column);
}

QVariant ReportsTable::value(const QString &field) const
{
    return value(fieldIndex(field));
}

// Enters Edit from Browse by copying the current row into the buffer; in Edit or Insert the
// existing buffer is kept. False when no row is current or the table is not open.
bool ReportsTable::Edit()
{
    if (m_current < 0)
        return false;
    if (m_state == State::Browse) {
        m_buffer = m_rows.at(m_current);
        setState(State::Edit);
    }
    return m_state == State::Edit || m_state == State::Insert;
}

// Changes only the buffer and marks the column for the next Post; nothing reaches the database
// here.
bool ReportsTable::setValue(int column, const QVariant &value)
{
    if (column < 0 || column >= ColumnCount || !Edit())
        return false;
    m_buffer.values[column] = isFlag(column) ? QVariant(value.toBool()) : value;
    m_modified[column] = true;
    Q_EMIT dataChanged(index(m_current, column), index(m_current, column));
    return true;
}

// Stores the reason for callers and emits refused; returns false so failing paths can return its
// result directly.
bool ReportsTable::fail(const QString &reason)
{
    m_error = reason;
    Q_EMIT refused(reason);
    return false;
}

// Writes the pending row. In Browse there is nothing to write and it returns true; when Inactive
// it returns false. Only columns marked modified are written, in column order.
bool ReportsTable::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return m_state == State::Browse;
    QStringList fields;
    QStringList titles;
    QVariantList values;
    for (int c = 0; c < ColumnCount; ++c) {
        if (!m_modified[c])
            continue;
        fields.append(u'"' + fieldName(c) + u'"');
        titles.append(u'"' + QString::fromLatin1(Titles[c]) + u'"');
        values.append(stored(c, m_buffer.values[c]));
    }
    QSqlQuery query(m_db);
    if (m_state == State::Edit) {
        if (fields.isEmpty()) {
            setState(State::Browse);
            return true;
        }
        // With fields "A" and "B" this gives UPDATE reports SET "A" = ?, "B" = ? WHERE rowid = ?,
        // so the rowid is bound last.
        query.prepare(u"UPDATE reports SET "_s + fields.join(u" = ?, "_s) + u" = ? WHERE rowid = ?"_s);
        values.append(m_buffer.rowid);
    } else if (fields.isEmpty()) {
        // An inserted row with no values set still gets a record, filled with the table's
        // defaults.
        query.prepare(u"INSERT INTO reports DEFAULT VALUES"_s);
    } else {
        query.prepare(u"INSERT INTO reports ("_s + fields.join(u", "_s) + u") VALUES ("_s
            + QStringList(fields.size(), u"?"_s).join(u", "_s) + u')');
    }
    for (const QVariant &v : std::as_const(values))
        query.addBindValue(v);
    // On refusal the state and buffer stay as they were, so the caller can change the value or
    // Cancel.
    if (!query.exec()) {
        const QString what
            = titles.size() == 1 ? u"the column "_s + titles.first() : u"the columns "_s + titles.join(u", "_s);
        return fail(u"The database refused the value of "_s + what + u":\r\n"_s + databaseReason(query));
    }
    if (m_state == State::Insert)
        m_buffer.rowid = query.lastInsertId().toLongLong();
    // The cache takes the buffer as posted; values the database might set itself are not reread
    // until load.
    m_rows[m_current] = m_buffer;
    setState(State::Browse);
    Q_EMIT dataChanged(index(m_current, 0), index(m_current, ColumnCount - 1));
    return true;
}

// An unsaved inserted row is removed and the row now at its index, or the last row, becomes
// current. An edit returns to Browse; repainting the row shows the stored values again, since
// rowValue no longer reads the buffer.
void ReportsTable::Cancel()
{
    if (m_state == State::Insert) {
        const int row = m_current;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
        setState(State::Browse);
        m_current = m_rows.isEmpty() ? -1 : std::min(row, int(m_rows.size()) - 1);
        Q_EMIT currentRowChanged(m_current);
        return;
    }
    if (m_state == State::Edit) {
        setState(State::Browse);
        Q_EMIT dataChanged(index(m_current, 0), index(m_current, ColumnCount - 1));
    }
}

// Pending changes are posted first, or cancelled if refused. The new row is placed at the current
// index, or 0 with none current, pushing the old row down; it exists only in the model until Post
// writes it.
void ReportsTable::Insert()
{
    if (!isOpen())
        return;
    if (m_state == State::Edit || m_state == State::Insert) {
        if (!Post())
            Cancel();
    }
    const int row = std::max(m_current, 0);
    Row fresh;
    for (int c = 0; c < ColumnCount; ++c)
        fresh.values[c] = isFlag(c) ? QVariant(false) : QVariant();
    beginInsertRows({}, row, row);
    m_rows.insert(row, fresh);
    endInsertRows();
    m_current = row;
    m_buffer = fresh;
    setState(State::Insert);
    Q_EMIT currentRowChanged(m_current);
}

// An unsaved inserted row is simply dropped. Otherwise the record is deleted by the rowid of the
// cached row and any pending edit is discarded; if the database refuses, nothing changes.
// Afterwards the row at the same index, or the last one, is current.
bool ReportsTable::Delete()
{
    if (m_current < 0)
        return false;
    if (m_state == State::Insert) {
        Cancel();
        return true;
    }
    QSqlQuery query(m_db);
    query.prepare(u"DELETE FROM reports WHERE rowid = ?"_s);
    query.addBindValue(m_rows.at(m_current).rowid);
    if (!query.exec())
        return fail(u"The database refused to delete the row:\r\n"_s + databaseReason(query));
    const int row = m_current;
    setState(State::Browse);
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    m_current = m_rows.isEmpty() ? -1 : std::min(row, int(m_rows.size()) - 1);
    Q_EMIT currentRowChanged(m_current);
    return true;
}
