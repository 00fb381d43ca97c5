/*
 * Keeps one named SQLite connection for the program's data file and does the work on it: opening
 * an existing file under an exclusive lock, creating a new file with the fixed tables, translating
 * Jet CREATE TABLE statements to SQLite, clearing the job tables between batches and compacting
 * the file at the end. Each instance has its own connection name, and every query goes through
 * database(), so open must succeed before tableNames, CleanFloor or ExecuteJetSql give results.
 * Beside the database it tracks the documents behind each job: setJobDocument records them,
 * jobCarriedOut marks them, keepDocument spares them with a reason, and CleanCarriedOut and
 * CleanTheMess remove the files not kept.
 */
#include <quor/zuduver/data/dm.h>

#include <quor/platform/ui.h>
#include <quor/zuduver/data/rostercolumns.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

struct Column
{
    const char *name;
    const char *type; // Jet type as written in the table definitions
};

// The fixed tables, in column order.
const QList<std::pair<const char *, QList<Column>>> &fixedTables()
{
    // createDatabase creates these tables in this order with their columns in this order;
    // CleanFloor later drops roster columns after the first RosterFixedColumns.
    static const QList<std::pair<const char *, QList<Column>>> tables = {
        {"reports",
            {{"REPORTNAME", "Text(30)"}, {"REPORTFILE", "Text(30)"}, {"DESCRIP", "Text(30)"}, {"VERSION", "Text(5)"},
                {"Class", "Text(6)"}, {"logoRTF", "YesNo"}, {"watermark", "YesNo"}, {"signature", "YesNo"},
                {"remarks", "Memo"}}},
        {"pointer",
            {{"FORM_NAME", "Text(25)"}, {"FORM_VERSION", "Text(10)"}, {"FORM_ACTION", "Short"}, {"EMAIL", "Text(50)"},
                {"FILENAME", "Text(30)"}, {"Class", "Text(6)"}, {"auxtables", "YesNo"}, {"cols", "Short"},
                {"detailCols", "Memo"}, {"titlesCols", "Memo"}, {"SQLambient", "Memo"}, {"copies", "Short"}}},
        {RosterColumns::Table.data(),
            {{RosterColumns::FormName.data(), "Text(25)"}, {RosterColumns::FormVersion.data(), "Text(10)"},
                {RosterColumns::Print.data(), "YesNo"}, {RosterColumns::Save.data(), "YesNo"},
                {RosterColumns::WantEmail.data(), "YesNo"}, {RosterColumns::View.data(), "YesNo"},
                {RosterColumns::EmailAddress.data(), "Text(60)"}, {RosterColumns::FileName.data(), "Text(30)"},
                {RosterColumns::Class.data(), "Text(6)"}, {RosterColumns::Status.data(), "Text(10)"},
                {RosterColumns::Delete.data(), "Short"}, {RosterColumns::AuxTables.data(), "YesNo"},
                {RosterColumns::Copies.data(), "Long"}}},
    };
    return tables;
}

// Unknown types fall to TEXT. ("NAME", "Text(30)") gives "NAME" TEXT CHECK(length("NAME") <= 30),
// and ("auxtables", "YesNo") gives "auxtables" INTEGER NOT NULL DEFAULT 0 CHECK("auxtables" IN (0,
// 1)).
QString sqliteColumn(const QString &name, const QString &jetType)
{
    // Anchored and case-insensitive: "text ( 30 )" matches, "Text(30) x" does not and becomes
    // plain TEXT.
    static const QRegularExpression text(
        u"^text\\s*\\(\\s*(\\d+)\\s*\\)$"_s, QRegularExpression::CaseInsensitiveOption);
    const QString quoted = TDatafiles::quoteIdentifier(name);
    const QString type = jetType.trimmed();
    if (const auto m = text.match(type); m.hasMatch())
        return quoted + u" TEXT CHECK(length("_s + quoted + u") <= "_s + m.captured(1) + u')';
    const QString lower = type.toLower();
    if (lower == u"yesno"_s || lower == u"bit"_s || lower == u"logical"_s)
        return quoted + u" INTEGER NOT NULL DEFAULT 0 CHECK("_s + quoted + u" IN (0, 1))"_s;
    if (lower == u"short"_s || lower == u"smallint"_s || lower == u"long"_s || lower == u"integer"_s
        || lower == u"int"_s)
        return quoted + u" INTEGER"_s;
    if (lower == u"double"_s || lower == u"single"_s || lower == u"float"_s)
        return quoted + u" REAL"_s;
    return quoted + u" TEXT"_s; // memo and anything else
}

} // namespace

// The name is unique per instance, so two data modules in one process never share or remove each
// other's connection.
TDatafiles::TDatafiles(TConfSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_connectionName(u"zuduver-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

TDatafiles::~TDatafiles()
{
    close();
    // The name is unregistered only here and in open, after close, since models may hold the
    // connection until the module goes.
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString TDatafiles::quoteIdentifier(const QString &name)
{
    // Doubling embedded quotes keeps any name one identifier: a"b becomes "a""b".
    QString escaped = name;
    escaped.replace(u'"', u"\"\""_s);
    return u'"' + escaped + u'"';
}

bool TDatafiles::open(const QString &path, QString *error, int busyTimeoutMs)
{
    // An earlier connection is closed and unregistered before a new one takes the same name, and
    // m_openBusy speaks only of this attempt.
    close();
    m_openBusy = false;
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = path + u" does not exist"_s;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    // mode=rw: never create a file that is not there.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setScheme(u"file"_s);
    // With QSQLITE_OPEN_URI the mode=rw parameter reaches SQLite, so a path gone since the check
    // above fails to open instead of becoming an empty database.
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
    // busyTimeoutMs is how long SQLite waits for another connection's lock before failing.
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(busyTimeoutMs));
    QString why;
    if (!db.open()) {
        why = db.lastError().text();
    } else {
        // Taking the write lock at once both checks that the file is a database and keeps any
        // other instance out until this one closes it.
        // Write-ahead logging with normal syncing: a commit costs no flush to disk, and the file
        // stays consistent whatever happens; the job tables are reloaded by every batch anyway.
        if (!execute(db, u"PRAGMA locking_mode = EXCLUSIVE"_s, &why)
            || !execute(db, u"PRAGMA journal_mode = WAL"_s, &why)
            || !execute(db, u"PRAGMA synchronous = NORMAL"_s, &why) || !execute(db, u"BEGIN EXCLUSIVE"_s, &why)
            || !execute(db, u"COMMIT"_s, &why)) {
            db.close();
        } else if (!FindThisTable(u"pointer"_s) && !execute(db, u"SELECT count(*) FROM sqlite_master"_s, &why)) {
            db.close();
        }
    }
    if (!db.isOpen()) {
        // SQLite's words for SQLITE_BUSY: another connection kept its lock past the wait.
        m_openBusy = why.contains(u"database is locked"_s);
        // The local handle is dropped before the name is removed, so no copy of the connection is
        // in use when it goes.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        if (error)
            *error = why;
        return false;
    }
    return true;
}

bool TDatafiles::isOpen() const
{
    // The name is checked first, since after a failed open it is no longer registered.
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

void TDatafiles::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    // Closing releases the file at once; the connection's name stays registered until the data
    // module goes (or the next open), as the windows' models still hold it until they are released.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.close();
}

QSqlDatabase TDatafiles::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QStringList TDatafiles::tableNames() const
{
    QStringList names;
    if (!isOpen())
        return names;
    QSqlQuery query(database());
    // SQLite's internal tables are left out; the underscore is escaped because in LIKE it matches
    // any one character. Empty when the database is not open.
    query.exec(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
               u"ORDER BY rowid"_s);
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

bool TDatafiles::FindThisTable(const QString &name) const
{
    // SQLite compares table names without regard to case: so must the question whether one exists.
    return tableNames().contains(name, Qt::CaseInsensitive);
}

QStringList TDatafiles::columnNames(const QString &table) const
{
    QStringList names;
    // A table that does not exist gives an empty record and so an empty list.
    const QSqlRecord record = database().record(table);
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

// Stops at the first failing statement with its message in error; what ran before stays done, as
// no transaction wraps these steps.
bool TDatafiles::CleanFloor(QString *error)
{
    if (!isOpen()) {
        if (error)
            *error = u"The database is not open"_s;
        return false;
    }
    QSqlDatabase db = database();
    for (const QString &table : tableNames()) {
        // Tables named in ReservedTables stay, matched without regard to case; pointer and the
        // roster table are emptied below, so they must be reserved too.
        if (m_settings.ReservedTables.contains(table, Qt::CaseInsensitive))
            continue;
        if (!execute(db, u"DROP TABLE "_s + quoteIdentifier(table), error))
            return false;
    }
    if (!execute(db, u"DELETE FROM pointer"_s, error) || !execute(db, u"DELETE FROM "_s + RosterColumns::Table, error))
        return false;
    const QStringList rosterColumns = columnNames(RosterColumns::Table);
    // Roster columns after the fixed ones are dropped, so the table goes back to its fixed
    // columns.
    for (qsizetype i = RosterFixedColumns; i < rosterColumns.size(); ++i) {
        if (!execute(db, u"ALTER TABLE roster DROP COLUMN "_s + quoteIdentifier(rosterColumns.at(i)), error))
            return false;
    }
    return true;
}

void TDatafiles::CleanTheMess()
{
    // Nothing is removed when another instance closed the database or when eraseXML is off.
    if (ClosedByOtherInstance || !m_settings.eraseXML)
        return;
    // The second folder is DependenciesFolder with "debug" appended as is, with no separator
    // added.
    for (const QString &folder : {m_settings.XmlFolder, m_settings.DependenciesFolder + u"debug"_s}) {
        QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            continue;
        const bool xmlFolder = folder == m_settings.XmlFolder;
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // A document whose jobs were not carried out is the host's only record of them: it
            // stays for the next run, and for a person to see why it failed.
            const auto kept = m_keptDocuments.constFind(name);
            // Kept documents are spared only in the XML folder; in the debug folder a file of the
            // same name is still removed.
            if (xmlFolder && kept != m_keptDocuments.cend()) {
                ui::note(u"quordesktop: kept "_s + name + u": "_s + kept.value());
                continue;
            }
            QFile::remove(dir.filePath(name));
        }
    }
}

void TDatafiles::forgetJobDocuments()
{
    m_jobDocuments.clear();
    m_keptDocuments.clear();
    m_carriedOut.clear();
}

void TDatafiles::jobCarriedOut(const QString &form, const QString &file)
{
    // Marks every document recorded for the job; a job with none marks nothing.
    for (const QString &document : jobDocuments(form, file))
        m_carriedOut.insert(document);
}

void TDatafiles::CleanCarriedOut()
{
    if (!m_settings.eraseXML || m_settings.XmlFolder.isEmpty())
        return;
    const QDir dir(m_settings.XmlFolder);
    // A document both carried out and kept stays on disk; the marks are cleared either way, so a
    // second call removes nothing.
    for (const QString &document : std::as_const(m_carriedOut)) {
        if (!m_keptDocuments.contains(document))
            QFile::remove(dir.filePath(document));
    }
    m_carriedOut.clear();
}

void TDatafiles::setJobDocument(const QString &form, const QString &file, const QString &document)
{
    // The form is lowercased and the file is not: ("Invoice", "a.pdf") and ("INVOICE", "a.pdf")
    // name one job, while "A.pdf" names another.
    const QString job = form.toLower() + u'\n' + file;
    // A document already recorded for the job is not added twice.
    if (!m_jobDocuments.contains(job, document))
        m_jobDocuments.insert(job, document);
}

QStringList TDatafiles::jobDocuments(const QString &form, const QString &file) const
{
    QStringList documents = m_jobDocuments.values(form.toLower() + u'\n' + file);
    documents.sort();
    return documents;
}

void TDatafiles::keepDocument(const QString &document, const QString &reason)
{
    // The first reason given for a document stays; later calls change nothing.
    if (!m_keptDocuments.contains(document))
        m_keptDocuments.insert(document, reason);
}

void TDatafiles::EndZuduver()
{
    if (isOpen()) {
        QSqlDatabase db = database();
        // Back to a plain journal first, so the log is folded into the file and the compacted file
        // is the whole database. Compaction rewrites the file, with a flush to disk at each step,
        // so it runs only when it gives back a good part of it (the job tables of a large batch,
        // emptied); its errors are of no consequence.
        QSqlQuery(db).exec(u"PRAGMA journal_mode = DELETE"_s);
        QSqlQuery pages(db);
        if (pages.exec(u"SELECT freelist_count, page_count, page_size FROM pragma_freelist_count, "
                       "pragma_page_count, pragma_page_size"_s)
            && pages.next()) {
            const qint64 free = pages.value(0).toLongLong(), total = pages.value(1).toLongLong();
            const qint64 freeBytes = free * pages.value(2).toLongLong();
            // The statement is finished first, as SQLite refuses VACUUM while another statement on
            // the connection is still running.
            pages.finish();
            // 300 free of 1000 pages of 4096 bytes gives 1200 >= 1000 and 1,228,800 bytes, so
            // VACUUM runs; the same counts with 512-byte pages give 153,600 bytes, below 256 KiB,
            // so it does not.
            if (free * 4 >= total && freeBytes >= 256 * 1024)
                QSqlQuery(db).exec(u"VACUUM"_s);
        }
    }
    close();
}

QString TDatafiles::rosterAfterScroll(int recordNumber, int recordCount)
{
    const QString text = u"Rec.No.:%1 of %2"_s.arg(recordNumber).arg(recordCount);
    // The text is returned either way; ShowRecordPosition decides only whether the signal goes
    // out.
    if (ShowRecordPosition)
        Q_EMIT recordPosition(text);
    return text;
}

QString TDatafiles::translateJetSql(const QString &statement)
{
    // Only CREATE TABLE needs translating: column types and bracketed names.
    static const QRegularExpression create(
        u"^\\s*CREATE\\s+TABLE\\s+(\\[[^\\]]*\\]|\"(?:[^\"]|\"\")*\"|\\S+)\\s*\\((.*)\\)\\s*;?\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = create.match(statement);
    // Other statements, and any CREATE TABLE whose column list does not parse, go back unchanged.
    if (!m.hasMatch())
        return statement;
    auto unbracket = [](QString name) {
        name = name.trimmed();
        if (name.startsWith(u'[') && name.endsWith(u']'))
            return name.mid(1, name.size() - 2);
        if (name.startsWith(u'"') && name.endsWith(u'"'))
            return name.mid(1, name.size() - 2).replace(u"\"\""_s, u"\""_s);
        return name;
    };
    static const QRegularExpression column(
        u"^\\s*(\\[[^\\]]*\\]|\"(?:[^\"]|\"\")*\"|[^\\s\\[\"]+)\\s+(.*?)\\s*(NOT\\s+NULL|NULL)?\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption);
    QStringList columns;
    // Column definitions are separated by commas outside parentheses.
    QStringList parts;
    int depth = 0;
    QString current;
    bool inBracket = false;
    // Parentheses count only outside brackets, so "[Cost (EUR)] Double" stays one column.
    for (QChar c : m.captured(2)) {
        if (c == u'[')
            inBracket = true;
        else if (c == u']')
            inBracket = false;
        else if (!inBracket && c == u'(')
            ++depth;
        else if (!inBracket && c == u')')
            --depth;
        // A comma inside parentheses, as in Decimal(10, 2), does not split.
        if (c == u',' && depth == 0 && !inBracket) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    for (const QString &part : parts) {
        const auto c = column.match(part);
        // An empty part, as after a trailing comma, does not match, and the statement goes back
        // unchanged.
        if (!c.hasMatch())
            return statement;
        QString definition = sqliteColumn(unbracket(c.captured(1)), c.captured(2));
        // NOT NULL is carried over; a bare NULL, already SQLite's default, is dropped.
        if (c.captured(3).startsWith(u"NOT"_s, Qt::CaseInsensitive))
            definition += u" NOT NULL"_s;
        columns.append(definition);
    }
    // CREATE TABLE [My Jobs] ([Name] Text(30) NOT NULL, Qty Short) becomes CREATE TABLE "My Jobs"
    // ("Name" TEXT CHECK(length("Name") <= 30) NOT NULL, "Qty" INTEGER).
    return u"CREATE TABLE "_s + quoteIdentifier(unbracket(m.captured(1))) + u" ("_s + columns.join(u", "_s) + u')';
}

bool TDatafiles::ExecuteJetSql(const QString &statement, QString *error)
{
    QSqlDatabase db = database();
    return execute(db, translateJetSql(statement), error);
}

bool TDatafiles::execute(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

bool TDatafiles::createDatabase(const QString &path, QString *error)
{
    return createDatabaseWith(
        path,
        [](QSqlDatabase &db, QString *why) {
            // The first failing CREATE TABLE stops the build, with its message in why.
            for (const auto &[table, columns] : fixedTables()) {
                QStringList definitions;
                for (const Column &c : columns)
                    definitions.append(sqliteColumn(QString::fromLatin1(c.name), QString::fromLatin1(c.type)));
                if (!execute(db,
                        u"CREATE TABLE "_s + quoteIdentifier(QString::fromLatin1(table)) + u" ("_s
                            + definitions.join(u", "_s) + u')',
                        why))
                    return false;
            }
            return true;
        },
        error);
}

bool TDatafiles::createDatabaseWith(
    const QString &path, const std::function<bool(QSqlDatabase &db, QString *error)> &build, QString *error)
{
    // An existing path is never replaced; the database is built beside it and renamed into place
    // only when complete.
    if (QFileInfo::exists(path)) {
        if (error)
            *error = path + u" already exists"_s;
        return false;
    }
    const QString temporary = path + u".new"_s;
    // A file already at the temporary path is removed, so the build starts from an empty database.
    QFile::remove(temporary);
    const QString connection = u"create-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(temporary);
        if (!db.open()) {
            ok = false;
            if (error)
                *error = db.lastError().text();
        }
        // build is skipped when the open failed, so error keeps the open's message.
        ok = ok && build(db, error);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // QFile::rename does not overwrite, so a file that appeared at path meanwhile makes this fail.
    if (ok && !QFile::rename(temporary, path)) {
        ok = false;
        if (error)
            *error = u"cannot create "_s + path;
    }
    // On any failure the half-built file is removed, so nothing is left at the temporary path.
    if (!ok)
        QFile::remove(temporary);
    return ok;
}
