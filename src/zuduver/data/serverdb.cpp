/*
 * Keeps the layout of the server database's two tables in one static list, which create turns into
 * SQL and displayLabel reads for captions. create hands TDatafiles::createDatabaseWith a build
 * step that makes each table from its fields in the job dialect, adds an "id" key column and
 * case-blind indexes. open attaches to an existing file only, takes an exclusive lock at once and
 * checks that both tables are there. On any failure open removes the connection it registered, so
 * the same name can be tried again.
 */
#include <quor/zuduver/data/serverdb.h>

#include <quor/zuduver/data/dm.h>

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ServerDatabase {

const QList<Table> &tables()
{
    // Built once, on the first call; the order of the fields is the order of the columns in the
    // created tables.
    static const QList<Table> list = {
        {u"users"_s,
            {{u"WindowsUserAccount"_s, u"Text(35)"_s, u"User Account"_s},
                {u"ServerAccount"_s, u"Text(35)"_s, u"Pellow Account"_s},
                {u"Dependences"_s, u"Text(164)"_s, u"Dependencies"_s}},
            {{u"WindowsUserAccount"_s, u"WindowsUserAccount"_s}}},
        {u"adsi"_s,
            {{u"selected"_s, u"YesNo"_s, u"Selected?"_s}, {u"Organizational Unit"_s, u"Text(50)"_s, {}},
                {u"AccountName"_s, u"Text(50)"_s, u"Account Name"_s}, {u"installed"_s, u"YesNo"_s, u"Installed?"_s},
                {u"UserInDomain"_s, u"Text(50)"_s, u"User In Domain"_s}, {u"RealName"_s, u"Text(50)"_s, u"Real Name"_s},
                {u"Contexto"_s, u"Text(40)"_s, u"Context"_s}, {u"ADSPath"_s, u"Text(64)"_s, u"ADS Path"_s}},
            {{u"account"_s, u"AccountName"_s}, {u"ou"_s, u"Organizational Unit"_s}}},
    };
    return list;
}

// A table or column not listed here, or a field with an empty label such as adsi's "Organizational
// Unit", gives back the column name unchanged.
QString displayLabel(const QString &table, const QString &column)
{
    for (const Table &t : tables()) {
        if (t.name != table)
            continue;
        for (const Field &f : t.fields) {
            if (f.name == column)
                return f.label.isEmpty() ? f.name : f.label;
        }
    }
    return column;
}

bool create(const QString &path, QString *error)
{
    return TDatafiles::createDatabaseWith(
        path,
        [](QSqlDatabase &db, QString *why) {
            for (const Table &table : tables()) {
                QStringList definitions;
                for (const Field &f : table.fields)
                    definitions.append(u'[' + f.name + u"] "_s + f.type);
                // The key column last, after the table's own: the grids find a changed row by it,
                // and as the row number it keeps the rows in the order they were added.
                QString create = TDatafiles::translateJetSql(
                    u"CREATE TABLE "_s + table.name + u" ("_s + definitions.join(u", "_s) + u')');
                // Inserts just before the last character, the closing parenthesis of the built
                // statement, so this relies on the translated text still ending with it.
                create.insert(create.size() - 1, u", \"id\" INTEGER PRIMARY KEY"_s);
                if (!TDatafiles::execute(db, create, why))
                    return false;
                // Account names are looked up without regard to case, so their index ignores it too.
                for (const Index &index : table.indexes) {
                    // Index and column names are quoted because columns such as "Organizational
                    // Unit" hold a space.
                    if (!TDatafiles::execute(db,
                            u"CREATE INDEX "_s + TDatafiles::quoteIdentifier(index.name) + u" ON "_s + table.name
                                + u" ("_s + TDatafiles::quoteIdentifier(index.column) + u" COLLATE NOCASE)"_s,
                            why))
                        return false;
                }
            }
            return true;
        },
        error);
}

bool ensure(const QString &path, QString *error)
{
    // Any existing path counts as present; its contents are not checked here.
    return QFileInfo::exists(path) || create(path, error);
}

bool open(const QString &path, const QString &connectionName, QString *error)
{
    // Directories and missing paths are both refused, so the mode=rw open below never meets them.
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = path + u" does not exist"_s;
        return false;
    }
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
        // mode=rw: never create a file that is not there.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setScheme(u"file"_s);
        // mode=rw in the URI, which QSQLITE_OPEN_URI lets the driver read, opens for writing
        // without creating the file; the busy timeout waits up to 5000 ms while another program
        // holds it.
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
        db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            why = db.lastError().text();
        } else if (!TDatafiles::execute(db, u"PRAGMA locking_mode = EXCLUSIVE"_s, &why)
            || !TDatafiles::execute(db, u"BEGIN EXCLUSIVE"_s, &why) || !TDatafiles::execute(db, u"COMMIT"_s, &why)) {
            db.close();
        } else if (!db.tables().contains(u"users"_s) || !db.tables().contains(u"adsi"_s)) {
            why = path + u" is not a server database"_s;
            db.close();
        }
        // On success the connection stays registered under connectionName for the caller to use
        // and later remove.
        if (db.isOpen())
            return true;
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (error)
        *error = why;
    return false;
}

} // namespace ServerDatabase
