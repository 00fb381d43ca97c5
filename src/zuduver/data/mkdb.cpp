// Creates an empty desktop database with its fixed tables, for installations and the demo.
// Optional catalogue rows ("--report name:version:class[:description]") describe templates the
// installation already holds. With "--server" it creates the server database of the user
// administration instead.
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/data/serverdb.h>
#include <quor/zuduver/settings/settings.h>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace Qt::StringLiterals;

// Exits with 0 on success, 2 on a usage error and 1 when creating, opening or filling the database
// fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // "--server" is taken only with exactly one path after it; any other use of it fails the "--"
    // check below and prints the usage.
    if (args.size() == 2 && args.first() == u"--server"_s) {
        QString error;
        if (!ServerDatabase::create(args.at(1), &error)) {
            std::fprintf(stderr, "quormkdb: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    if (args.isEmpty() || args.first().startsWith(u"--"_s)) {
        std::fprintf(stderr,
            "usage: quormkdb <new quordesktop.mdb> [--report name:version:class[:description]]...\n"
            "       quormkdb --server <new server.mdb>\n");
        return 2;
    }
    const QString path = args.takeFirst();
    QList<QStringList> reports;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        // Each option takes the next argument as its value; an option left without one gets an
        // empty list and so fails the check below. For example "--report inv:2:pdf" gives ["inv",
        // "2", "pdf"].
        const QStringList parts = args.isEmpty() ? QStringList() : args.takeFirst().split(u':');
        if (option != u"--report"_s || parts.size() < 3) {
            std::fprintf(stderr, "quormkdb: expected --report name:version:class[:description]\n");
            return 2;
        }
        reports.append(parts);
    }
    QString error;
    if (!TDatafiles::createDatabase(path, &error)) {
        std::fprintf(stderr, "quormkdb: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // Without catalogue rows the new file is left as created and never opened.
    if (reports.isEmpty())
        return 0;
    TConfSettings settings;
    TDatafiles dm(settings);
    if (!dm.open(path, &error)) {
        std::fprintf(stderr, "quormkdb: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    for (const QStringList &report : std::as_const(reports)) {
        QSqlQuery insert(dm.database());
        insert.prepare(
            u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class, DESCRIP) VALUES (?, ?, ?, ?, ?)"_s);
        insert.addBindValue(report.at(0));
        // The template file name is name plus class: "inv:2:pdf" gives REPORTFILE "inv.pdf",
        // VERSION "2" and Class "pdf".
        insert.addBindValue(report.at(0) + u'.' + report.at(2));
        insert.addBindValue(report.at(1));
        insert.addBindValue(report.at(2));
        // value(3) gives an empty description when the row has only three parts.
        insert.addBindValue(report.value(3));
        if (!insert.exec()) {
            std::fprintf(stderr, "quormkdb: %s\n", insert.lastError().text().toLocal8Bit().constData());
            return 1;
        }
    }
    // Closes the database once every row is in; the header says it also compacts the file when
    // enough of it is free.
    dm.EndZuduver();
    return 0;
}
