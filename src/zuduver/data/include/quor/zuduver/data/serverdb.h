#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// The server database "server.mdb" in the program folder: the users of a shared installation
// (`users`) and the work table of the last directory search (`adsi`). Like the job database it
// keeps its historical name but holds SQLite, and it is opened by one program at a time.
namespace ServerDatabase {

inline constexpr const char *FileName = "server.mdb";

// One column of a table: its name, its type in the table-definition dialect of the job database,
// and the caption the grids show for it (empty: the name itself).
struct Field
{
    QString name;
    QString type;
    QString label;
};

struct Index
{
    QString name;
    QString column;
};

struct Table
{
    QString name;
    QList<Field> fields;
    QList<Index> indexes;
};

// `users` and `adsi`, in column order. Each table also has a last column "id", its row number.
const QList<Table> &tables();
// The caption of a column of `table`; the column's own name when it has no label of its own.
QString displayLabel(const QString &table, const QString &column);

// Creates the file with both tables and their indexes. Refuses to overwrite a file; a failure
// leaves no file behind.
bool create(const QString &path, QString *error = nullptr);
// Creates the file when there is none; true when it exists afterwards.
bool ensure(const QString &path, QString *error = nullptr);

// Opens an existing server database under `connectionName` (exclusive locking).
bool open(const QString &path, const QString &connectionName, QString *error = nullptr);

} // namespace ServerDatabase
