/*
 * Tests of the job database class TDatafiles and of the server database. Tests on the DatabaseTest
 * fixture work on a fresh database file that is created and then opened; the others construct a
 * TDatafiles without opening it and only use its bookkeeping of XML documents, whose clean-up
 * methods act on the folders named in the settings. Constraint checks run raw SQL and count a
 * refused statement as the expected result. Messages meant for the user are caught by the scripted
 * backend that ui::useScripted installs, so its notes can be compared.
 */
#include "testservers.h"
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/data/serverdb.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Each test gets its own temporary directory; createDatabase must run before open, because open
// never creates a missing file (see OpenRefusesMissingAndForeignFiles).
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.filePath(u"quordesktop.mdb"_s);
        ASSERT_TRUE(TDatafiles::createDatabase(path));
        ASSERT_TRUE(dm.open(path));
    }
    // Runs SQL straight on the open connection and reports only success; a false result is how the
    // tests see a width or type rule refusing a row.
    bool exec(const QString &sql)
    {
        QSqlQuery query(dm.database());
        return query.exec(sql);
    }

    // Members are built in declaration order, so settings exists before dm is given it, and
    // destroyed in reverse, so dm goes away before the temporary directory is removed.
    QTemporaryDir dir;
    QString path;
    TConfSettings settings;
    TDatafiles dm {settings};
};

TEST_F(DatabaseTest, FixedTablesAndWidths)
{
    EXPECT_EQ(dm.tableNames(), (QStringList {u"reports"_s, u"pointer"_s, u"roster"_s}));
    EXPECT_EQ(dm.columnNames(u"roster"_s),
        (QStringList {u"FORM_NAME"_s, u"FORM_VERSION"_s, u"PRINT"_s, u"SAVE"_s, u"WANTEMAIL"_s, u"VIEW"_s,
            u"EMAILADRESS"_s, u"FILENAME"_s, u"Class"_s, u"Status"_s, u"delete"_s, u"auxtables"_s, u"Copies"_s}));
    EXPECT_TRUE(exec(u"INSERT INTO reports (REPORTNAME, VERSION) VALUES ('invoice', '1.0')"_s));
    EXPECT_FALSE(exec(u"INSERT INTO reports (REPORTNAME, VERSION) VALUES ('invoice', '1.0.10')"_s)); // Text(5)
    // Thirty-one characters are more than REPORTNAME takes, so the insert is refused.
    EXPECT_FALSE(exec(u"INSERT INTO reports (REPORTNAME) VALUES ('%1')"_s.arg(QString(31, u'x'))));
    EXPECT_FALSE(exec(u"INSERT INTO roster (PRINT) VALUES (2)"_s)); // booleans are 0 or 1
}

// The database compares table names without regard to case, and so does the question whether a
// form's table exists: a form MANIFEST after a form manifest finds the table already made.
TEST_F(DatabaseTest, FindThisTableIgnoresCaseAndSeesNewTables)
{
    EXPECT_TRUE(dm.FindThisTable(u"pointer"_s));
    EXPECT_TRUE(dm.FindThisTable(u"Pointer"_s));
    EXPECT_FALSE(dm.FindThisTable(u"invoice"_s));
    // ExecuteJetSql accepts the Jet type names Memo and Text(25); the width is enforced, as the
    // insert of 26 characters below shows.
    ASSERT_TRUE(dm.ExecuteJetSql(u"CREATE TABLE invoice ([ITEM] Memo NULL, [filename] Text(25) NULL, SQLact Memo)"_s));
    EXPECT_TRUE(dm.FindThisTable(u"invoice"_s));
    EXPECT_TRUE(dm.FindThisTable(u"INVOICE"_s));
    EXPECT_FALSE(dm.ExecuteJetSql(u"CREATE TABLE INVOICE ([ITEM] Memo NULL)"_s)); // what checking first avoids
    EXPECT_FALSE(exec(u"INSERT INTO invoice (filename) VALUES ('%1')"_s.arg(QString(26, u'x'))));
}

// Sets up one of everything CleanFloor must deal with: three extra tables, two extra roster
// columns and one row in each fixed table.
TEST_F(DatabaseTest, CleanFloorKeepsReservedNamesAndTheFixedRosterColumns)
{
    for (const QString &table : {u"port"_s, u"form1"_s, u"Lines"_s})
        ASSERT_TRUE(exec(u"CREATE TABLE \"%1\" (a TEXT)"_s.arg(table)));
    ASSERT_TRUE(exec(u"ALTER TABLE roster ADD COLUMN \"Weight\" TEXT"_s));
    ASSERT_TRUE(exec(u"ALTER TABLE roster ADD COLUMN \"Ref\" TEXT"_s));
    ASSERT_TRUE(exec(u"INSERT INTO roster (FORM_NAME, Weight) VALUES ('invoice', '12')"_s));
    ASSERT_TRUE(exec(u"INSERT INTO pointer (FORM_NAME) VALUES ('invoice')"_s));
    ASSERT_TRUE(exec(u"INSERT INTO reports (REPORTNAME) VALUES ('invoice')"_s));

    QString error;
    ASSERT_TRUE(dm.CleanFloor(&error)) << error.toStdString();
    // "port" occurs inside "pointer reports roster", so it counts as reserved.
    EXPECT_EQ(dm.tableNames(), (QStringList {u"reports"_s, u"pointer"_s, u"roster"_s, u"port"_s}));
    // The added Weight and Ref columns are gone, leaving only the fixed roster columns.
    EXPECT_EQ(dm.columnNames(u"roster"_s).size(), TDatafiles::RosterFixedColumns);
    QSqlQuery count(dm.database());
    count.exec(
        u"SELECT (SELECT count(*) FROM pointer), (SELECT count(*) FROM roster), (SELECT count(*) FROM reports)"_s);
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 0);
    EXPECT_EQ(count.value(1).toInt(), 0);
    EXPECT_EQ(count.value(2).toInt(), 1); // the catalogue is never emptied
}

// A second TDatafiles with its own settings tries the file the fixture still holds open.
TEST_F(DatabaseTest, SecondOpenOfTheSameFileIsRefused)
{
    TConfSettings other;
    TDatafiles second(other);
    QString error;
    EXPECT_FALSE(second.open(path, &error, 200));
    // The error text is the one SQLite gives for a locked database.
    EXPECT_EQ(error, u"database is locked Unable to execute statement"_s);
    // openFailedBusy tells a lock apart from other failures; the missing file below fails without
    // it.
    EXPECT_TRUE(second.openFailedBusy());
    // Closing the first connection releases the lock, so the same second open now succeeds.
    dm.EndZuduver();
    EXPECT_TRUE(second.open(path, &error, 200)) << error.toStdString();
    EXPECT_FALSE(second.openFailedBusy());
    EXPECT_FALSE(dm.open(dir.filePath(u"missing.mdb"_s), &error, 200));
    EXPECT_FALSE(dm.openFailedBusy());
}

// The file is compacted at shutdown when that gives back a good part of it, and left as it is
// when only a little of it is free (compaction flushes to disk at every step).
TEST_F(DatabaseTest, EndZuduverCompactsTheFileWhenWorthIt)
{
    // Case 200: 200 × 2000 = 400000 bytes are freed, so the file is compacted below 64 KiB. Case
    // 20: 40000 bytes are freed, too little, so the file stays above 40000 bytes.
    for (const int rows : {200, 20}) {
        SCOPED_TRACE(rows);
        // The first pass ends with EndZuduver, which closes the database, so the second pass
        // reopens it.
        ASSERT_TRUE(dm.isOpen() || dm.open(path));
        ASSERT_TRUE(exec(u"CREATE TABLE big (a TEXT)"_s));
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(exec(u"INSERT INTO big VALUES ('%1')"_s.arg(QString(2000, u'x'))));
        ASSERT_TRUE(exec(u"DROP TABLE big"_s));
        // rows * 2 KB were written and freed; the log holds them until the database is closed.
        EXPECT_GT(QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size(), rows * 2000);
        dm.EndZuduver();
        EXPECT_FALSE(dm.isOpen());
        // Closing through EndZuduver leaves no write-ahead log file beside the database.
        EXPECT_FALSE(QFileInfo::exists(path + u"-wal"_s));
        if (rows == 200)
            EXPECT_LT(QFileInfo(path).size(), 64 * 1024);
        else
            EXPECT_GT(QFileInfo(path).size(), rows * 2000);
    }
}

// Neither a missing file nor one that is not a database is touched: open creates nothing and
// changes nothing, and createDatabase refuses a path that already exists.
TEST(Database, OpenRefusesMissingAndForeignFiles)
{
    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm(settings);
    const QString missing = dir.filePath(u"quordesktop.mdb"_s);
    EXPECT_FALSE(dm.open(missing));
    EXPECT_FALSE(QFile::exists(missing)); // never created by an open
    ASSERT_TRUE(writeFile(missing, "this is not a database"));
    EXPECT_FALSE(dm.open(missing));
    EXPECT_EQ(readFile(missing), "this is not a database");
    EXPECT_FALSE(TDatafiles::createDatabase(missing)); // never overwrites
}

// Files are erased only when eraseXML is set and the run was not closed by another instance; each
// case says whether the top-level XML files and the debug folder go.
TEST(Database, CleanTheMess)
{
    struct Case
    {
        bool eraseXML;
        bool closedByOther;
        bool erased;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case &c : cases) {
        QTemporaryDir dir;
        TConfSettings settings;
        settings.XmlFolder = dir.filePath(u"XMLs"_s);
        settings.DependenciesFolder = dir.path() + u'/';
        settings.eraseXML = c.eraseXML;
        ASSERT_TRUE(writeFile(settings.XmlFolder + u"/job.xml"_s, "x"));
        ASSERT_TRUE(writeFile(settings.XmlFolder + u"/notes.txt"_s, "x"));
        ASSERT_TRUE(writeFile(settings.XmlFolder + u"/sub/keep.xml"_s, "x"));
        ASSERT_TRUE(writeFile(settings.XmlFolder + u"/held.xml"_s, "x"));
        ASSERT_TRUE(writeFile(dir.filePath(u"debug/trace.log"_s), "x"));
        ui::ScriptedBackend &script = ui::useScripted();
        TDatafiles dm(settings);
        dm.ClosedByOtherInstance = c.closedByOther;
        // Asked twice for the same document, the first reason is the one reported.
        dm.keepDocument(u"held.xml"_s, u"its jobs were left unprocessed"_s);
        dm.keepDocument(u"held.xml"_s, u"a later reason"_s);
        // A document named to keep that is not in the folder is not reported.
        dm.keepDocument(u"gone.xml"_s, u"it could not be loaded"_s);
        dm.CleanTheMess();
        EXPECT_EQ(QFile::exists(settings.XmlFolder + u"/job.xml"_s), !c.erased);
        EXPECT_EQ(QFile::exists(settings.XmlFolder + u"/notes.txt"_s), !c.erased);
        EXPECT_EQ(QFile::exists(dir.filePath(u"debug/trace.log"_s)), !c.erased);
        // A file in a subfolder of the XML folder is never erased, and a document named to keep
        // survives in every case.
        EXPECT_TRUE(QFile::exists(settings.XmlFolder + u"/sub/keep.xml"_s));
        EXPECT_TRUE(QFile::exists(settings.XmlFolder + u"/held.xml"_s));
        EXPECT_EQ(script.notes,
            c.erased ? QStringList {u"quordesktop: kept held.xml: its jobs were left unprocessed"_s} : QStringList());
    }
}

// Documents are recorded per form and job; a repeated name is listed once, and the list comes back
// sorted, so b.xml then a.xml gives a.xml, b.xml.
TEST(Database, JobDocumentsAreForgottenForANewBatch)
{
    TConfSettings settings;
    TDatafiles dm(settings);
    dm.setJobDocument(u"invoice"_s, u"INV1"_s, u"b.xml"_s);
    dm.setJobDocument(u"invoice"_s, u"INV1"_s, u"a.xml"_s);
    dm.setJobDocument(u"invoice"_s, u"INV1"_s, u"a.xml"_s);
    dm.setJobDocument(u"manifest"_s, u"INV1"_s, u"c.xml"_s);
    EXPECT_EQ(dm.jobDocuments(u"invoice"_s, u"INV1"_s), QStringList({u"a.xml"_s, u"b.xml"_s}));
    EXPECT_TRUE(dm.jobDocuments(u"invoice"_s, u"INV2"_s).isEmpty());
    dm.keepDocument(u"a.xml"_s, u"its jobs were left unprocessed"_s);
    // Forgetting the batch also clears the documents named to keep.
    dm.forgetJobDocuments();
    EXPECT_TRUE(dm.jobDocuments(u"invoice"_s, u"INV1"_s).isEmpty());
    EXPECT_TRUE(dm.keptDocuments().isEmpty());
}

// A run closed by a newer instance deletes only the documents whose jobs it carried out, and keeps
// those of the jobs it did not reach and those it was told to keep.
TEST(Database, CleanCarriedOutDeletesOnlyFinishedDocuments)
{
    QTemporaryDir dir;
    TConfSettings settings;
    settings.XmlFolder = dir.filePath(u"XMLs"_s);
    settings.eraseXML = true;
    for (const char *name : {"done.xml", "later.xml", "failed.xml", "arrived.xml"})
        ASSERT_TRUE(writeFile(settings.XmlFolder + u'/' + QLatin1StringView(name), "x"));
    // Four documents: done.xml belongs to a carried-out job, later.xml to one not reached,
    // failed.xml to a carried-out job but is kept, and arrived.xml was never registered.
    TDatafiles dm(settings);
    dm.setJobDocument(u"invoice"_s, u"A"_s, u"done.xml"_s);
    dm.setJobDocument(u"invoice"_s, u"B"_s, u"later.xml"_s);
    dm.setJobDocument(u"INVOICE"_s, u"C"_s, u"failed.xml"_s);
    dm.jobCarriedOut(u"INVOICE"_s, u"A"_s); // form names differ only in case
    dm.jobCarriedOut(u"invoice"_s, u"C"_s);
    dm.keepDocument(u"failed.xml"_s, u"its jobs were left unprocessed"_s);
    dm.CleanCarriedOut();
    EXPECT_FALSE(QFile::exists(settings.XmlFolder + u"/done.xml"_s));
    for (const char *name : {"later.xml", "failed.xml", "arrived.xml"})
        EXPECT_TRUE(QFile::exists(settings.XmlFolder + u'/' + QLatin1StringView(name))) << name;

    // Changed after dm was built, the setting still takes effect: later.xml is now carried out yet
    // survives because eraseXML is off.
    settings.eraseXML = false;
    dm.setJobDocument(u"invoice"_s, u"B"_s, u"later.xml"_s);
    dm.jobCarriedOut(u"invoice"_s, u"B"_s);
    dm.CleanCarriedOut();
    EXPECT_TRUE(QFile::exists(settings.XmlFolder + u"/later.xml"_s));
}

// rosterAfterScroll emits recordPosition only once ShowRecordPosition is true, as
// "Rec.No.:<position> of <count>".
TEST(Database, RecordPositionText)
{
    TConfSettings settings;
    TDatafiles dm(settings);
    QStringList shown;
    QObject::connect(&dm, &TDatafiles::recordPosition, &dm, [&](const QString &text) { shown.append(text); });
    dm.rosterAfterScroll(3, 12);
    EXPECT_TRUE(shown.isEmpty());
    dm.ShowRecordPosition = true;
    dm.rosterAfterScroll(3, 12);
    EXPECT_EQ(shown, QStringList {u"Rec.No.:3 of 12"_s});
}

// The server database as quormkdb makes it: both tables with their widths enforced, the indexes,
// and an existing file left alone.
TEST(ServerDatabaseTest, MadeByQuormkdbWithWidthsAndIndexes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"server.mdb"_s);
    // A second quormkdb run on an existing path exits with a nonzero status and leaves the file as
    // it was.
    ASSERT_EQ(QProcess::execute(QStringLiteral(QUORMKDB_BIN), {u"--server"_s, path}), 0);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_NE(QProcess::execute(QStringLiteral(QUORMKDB_BIN), {u"--server"_s, path}), 0);

    // The handles stay in an inner scope so none of them is still alive when removeDatabase drops
    // the named connection.
    const QString connection = u"server-test"_s;
    {
        QString error;
        ASSERT_TRUE(ServerDatabase::open(path, connection, &error)) << error.toStdString();
        QSqlDatabase db = QSqlDatabase::database(connection);
        QStringList users;
        for (int i = 0; i < db.record(u"users"_s).count(); ++i)
            users.append(db.record(u"users"_s).fieldName(i));
        EXPECT_EQ(users, QStringList({u"WindowsUserAccount"_s, u"ServerAccount"_s, u"Dependences"_s, u"id"_s}));
        EXPECT_EQ(db.record(u"adsi"_s).count(), 9);

        QSqlQuery query(db);
        ASSERT_TRUE(
            query.exec(u"SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY tbl_name, name"_s));
        QStringList indexes;
        while (query.next())
            indexes.append(query.value(1).toString() + u'.' + query.value(0).toString());
        // Index names come from sqlite_master and are listed as table.index, sorted by table and
        // then by name.
        EXPECT_EQ(indexes, QStringList({u"adsi.account"_s, u"adsi.ou"_s, u"users.WindowsUserAccount"_s}));

        // Widths as the columns have them: 35 fits, 36 does not; 164 for the folder.
        struct Case
        {
            QString column;
            int length;
            bool fits;
        };
        const Case cases[] = {{u"WindowsUserAccount"_s, 35, true}, {u"WindowsUserAccount"_s, 36, false},
            {u"ServerAccount"_s, 36, false}, {u"Dependences"_s, 164, true}, {u"Dependences"_s, 165, false}};
        for (const Case &c : cases) {
            QSqlQuery insert(db);
            insert.prepare(u"INSERT INTO users (\"%1\") VALUES (?)"_s.arg(c.column));
            insert.addBindValue(QString(c.length, u'a'));
            EXPECT_EQ(insert.exec(), c.fits) << c.column.toStdString() << ' ' << c.length;
        }
        // Contexto takes at most 40 characters: 41 are refused, 40 fit.
        EXPECT_FALSE(query.exec(u"INSERT INTO adsi (Contexto) VALUES ('%1')"_s.arg(QString(41, u'c'))));
        EXPECT_TRUE(query.exec(u"INSERT INTO adsi (Contexto, selected) VALUES ('%1', 1)"_s.arg(QString(40, u'c'))));
        // displayLabel gives the label shown for a column; for the adsi column here the label is
        // the name itself.
        EXPECT_EQ(ServerDatabase::displayLabel(u"users"_s, u"ServerAccount"_s), u"Pellow Account"_s);
        EXPECT_EQ(ServerDatabase::displayLabel(u"adsi"_s, u"Organizational Unit"_s), u"Organizational Unit"_s);
    }
    QSqlDatabase::removeDatabase(connection);
    // Not a server database: the job database is refused.
    const QString jobs = dir.filePath(u"quordesktop.mdb"_s);
    ASSERT_TRUE(TDatafiles::createDatabase(jobs));
    EXPECT_FALSE(ServerDatabase::open(jobs, connection));
}
