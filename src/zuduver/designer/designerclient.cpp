/*
 * Joins the report designer to the job database. formColumns finds the form behind a template file
 * and returns the columns of that form's table; clientDesigner returns a callback that opens the
 * designer with the templates folder, those columns and the program variables;
 * clientReturnToDesigner wraps returnToDesigner. The callbacks hold settings and database by
 * reference, so both must outlive them.
 */
#include <quor/zuduver/designer/designerclient.h>

#include <quor/designer/datatree.h>
#include <quor/designer/designer.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/settings.h>

#include <QFileInfo>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace quor::designer {

// The form is the catalogue's REPORTNAME for the file name, else the file's complete base name:
// "/t/inv.pdf" with no catalogue row gives "inv". Returns nothing when no table has that name.
QStringList formColumns(const TDatafiles &database, const QString &templateFile)
{
    if (templateFile.isEmpty() || !database.isOpen())
        return {};
    const QString file = QFileInfo(templateFile).fileName();
    QSqlQuery query(database.database());
    query.prepare(u"SELECT REPORTNAME FROM reports WHERE REPORTFILE = ? COLLATE NOCASE LIMIT 1"_s);
    query.addBindValue(file);
    QString form = QFileInfo(templateFile).completeBaseName();
    if (query.exec() && query.next())
        form = query.value(0).toString();
    // Table names are matched without regard to case, as the database matches them.
    for (const QString &table : database.tableNames()) {
        if (table.compare(form, Qt::CaseInsensitive) == 0)
            return database.columnNames(table);
    }
    return {};
}

std::function<bool(MainFrame &, const QString &)> clientDesigner(
    const TConfSettings &settings, const TDatafiles &database)
{
    return [&settings, &database](MainFrame &frame, const QString &templateFile) {
        DesignerOptions options;
        options.folder = settings.TemplatesFolder;
        options.jobColumns = formColumns(database, templateFile);
        options.variables = DataTree::programVariables();
        return openDesigner(frame.frameWindow(), templateFile, options);
    };
}

std::function<void(MainFrame &)> clientReturnToDesigner()
{
    return [](MainFrame &) { returnToDesigner(); };
}

} // namespace quor::designer
