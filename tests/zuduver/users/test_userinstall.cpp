/*
 * Tests the user installation routines against the users fixture's database connection, settings
 * and program folder. Analize turns a distinguished name into a dotted path. FillADSusers stores
 * the rows of a directory search in the adsi table. UserInstaller copies the entries of
 * insusers.ini into a per-user folder and records that folder in the users table, and
 * UpdateTemplatesForAllUsers downloads templates and copies them into each user's folder. Each
 * test sets up rows and files, calls one routine, then compares the table rows, files and error
 * texts it leaves behind. The directory and web tests start local test servers, and the directory
 * test is skipped unless required when slapd is absent.
 */
#include "testtools.h"
#include "usersfixture.h"
#include <quor/platform/directory.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/users/userinstall.h>

#include <QFileInfo>
#include <QSqlRecord>

using namespace Qt::StringLiterals;
using namespace UserAdministration;

namespace {

// Flattens each users row to "account|server account|folder" in the order userRows gives, so a
// whole table compares as one QStringList; a blank field leaves nothing between its bars, as in
// "bob||".
QStringList usersTable(QSqlDatabase db)
{
    QStringList rows;
    for (const UserRow &row : userRows(db))
        rows.append(row.WindowsUserAccount + u'|' + row.ServerAccount + u'|' + row.Dependences);
    return rows;
}

} // namespace

TEST(UserAdministrationTest, AnalizeKeepsTheOrganizationalPath)
{
    // Only the OU and DC parts are kept, in their order and joined with dots, whatever the case of
    // their keys, while their values keep their own case. CN and O parts are dropped, so
    // "CN=a,O=Corp,DC=z" gives "z", and a name with no OU or DC part gives an empty path.
    const std::pair<const char *, const char *> cases[] = {
        {"CN=Ann Lee,OU=Sales,OU=East,DC=corp,DC=com", "Sales.East.corp.com"},
        {"cn=bob,ou=IT,dc=corp,dc=com", "IT.corp.com"},
        {"CN=x,DC=corp", "corp"},
        {"OU=a,OU=b", "a.b"},
        {"CN=only", ""},
        {"", ""},
        {"cn=a,ou=x,Dc=y,dC=z", "x.y.z"},
        {"CN=a,OU=x,DC=y", "x.y"},
        {"CN=a,O=Corp,DC=z", "z"},
    };
    for (const auto &[dn, path] : cases)
        EXPECT_EQ(Analize(QString::fromUtf8(dn)), QString::fromUtf8(path)) << dn;
    // "%10" is read as "%1" followed by a literal 0, so it becomes "corp0"; the same placeholder
    // may appear more than once.
    EXPECT_EQ(substitute(u"%1.%2 %1 %3 %10"_s, {u"corp"_s, u"com"_s, u"user"_s}), u"corp.com corp user corp0"_s);
}

// The rows a directory search gives, as "adsi" keeps them.
TEST_F(UsersFixture, FillADSusersSkipsCutsAndLowersFromARealDirectory)
{
    if (!QFileInfo::exists(u"/usr/sbin/slapd"_s))
        QUOR_SKIP_UNLESS_REQUIRED("slapd is not installed");
    LdapTestServer ldap(dir.filePath(u"ldap"_s));
    ASSERT_TRUE(ldap.isRunning()) << ldap.errorString().toStdString();
    directory::DirectoryResult result;
    QString error;
    // The search runs against the local test server with the connection argument left empty, and
    // its rows land in result.
    ASSERT_TRUE(directory::runQuery({},
        u"SELECT samAccountName, userPrincipalName, name, distinguishedName, cn, ADsPath FROM "
        u"'LDAP://%1/dc=corp,dc=com' WHERE objectClass='user' AND objectCategory='person'"_s.arg(ldap.server()),
        &result, &error))
        << error.toStdString();
    // The three person entries come back, and the return value counts the rows written to adsi.
    ASSERT_EQ(FillADSusers(server(), result, &error), 3) << error.toStdString();
    QSqlQuery query(server());
    // The eight columns are read by position below and joined with bars, one string per row,
    // ordered by account.
    ASSERT_TRUE(query.exec(u"SELECT \"Organizational Unit\", AccountName, UserInDomain, RealName, Contexto, ADSPath, "
                           u"selected, installed FROM adsi ORDER BY AccountName"_s));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < 8; ++i)
            values.append(query.value(i).toString());
        rows.append(values.join(u'|'));
    }
    const QString path = u"ldap://"_s + ldap.server() + u'/';
    const QString longName = u"maximiliana dorothea wolkenstein-trostburg von hohenfels"_s;
    EXPECT_EQ(rows,
        QStringList({u"sales.east.corp.com|ann|ann.lee@corp.com|ann lee|ann lee|"_s
                + (path + u"cn=ann lee,ou=sales,ou=east,dc=corp,dc=com"_s).left(64) + u"|0|0"_s,
            u"it.corp.com|bob|bob@corp.com|bob stone|bob stone|"_s
                + (path + u"cn=bob stone,ou=it,dc=corp,dc=com"_s).left(64) + u"|0|0"_s,
            u"it.corp.com|"_s + u"maximilianadorotheawolkensteintrostburghohenfels-admin"_s.left(50) + u'|'
                + u"maximiliana.dorothea.wolkenstein-trostburg@corp.com"_s.left(50) + u'|' + longName.left(50) + u'|'
                + longName.left(40) + u'|' + (path + u"cn="_s + longName + u",ou=it,dc=corp,dc=com"_s).left(64)
                + u"|0|0"_s}));
    // A new search replaces the rows.
    EXPECT_EQ(FillADSusers(server(), directory::DirectoryResult {}, &error), 0);
    // Storing an empty result returns 0 and still empties adsi, so the rows of the earlier search
    // do not remain.
    ASSERT_TRUE(query.exec(u"SELECT count(*) FROM adsi"_s) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
}

TEST_F(UsersFixture, InstallingUpdatesTheRowThenTakesAFreeOneThenAppends)
{
    // Three seed rows: one already naming the account in upper case with a server account, one
    // free row with every field blank, and one held by "keep".
    exec(u"INSERT INTO users (WindowsUserAccount, ServerAccount, Dependences) VALUES ('ANN', 'PELLOW1', '/old/')"_s);
    exec(u"INSERT INTO users (WindowsUserAccount, ServerAccount, Dependences) VALUES ('', '', '')"_s);
    exec(u"INSERT INTO users (WindowsUserAccount, ServerAccount, Dependences) VALUES ('keep', '', '/k/')"_s);
    UserInstaller installer(server(), settings, u"administrator"_s);
    QString error;
    QString folder;
    // "ann" matches "ANN" without regard to case, so that row is updated in place. The account
    // takes the new spelling, PELLOW1 is kept and the folder is replaced; the third argument
    // receives that folder.
    ASSERT_TRUE(installer.InstallFiles(u"ann"_s, &error, &folder)) << error.toStdString();
    EXPECT_EQ(folder, profile(u"ann"_s));
    // No row names bob, so he takes the free second row; the "keep" row has a non-blank account
    // and is left alone.
    ASSERT_TRUE(installer.InstallFiles(u"bob"_s, &error)) << error.toStdString();
    // With no match and no free row left, a fourth row is appended; a dot in the name is accepted.
    ASSERT_TRUE(installer.InstallFiles(u"carl.price"_s, &error)) << error.toStdString();
    EXPECT_EQ(usersTable(server()),
        QStringList({u"ann|PELLOW1|"_s + profile(u"ann"_s), u"bob||"_s + profile(u"bob"_s), u"keep||/k/"_s,
            u"carl.price||"_s + profile(u"carl.price"_s)}));
    // The folder line copied the folder with its contents, the file line the file.
    EXPECT_EQ(readFile(profile(u"bob"_s) + u"support/help/guide.txt"_s), "guide");
    EXPECT_EQ(readFile(profile(u"bob"_s) + u"logo.txt"_s), "logo");
    // The lookup ignores case, and a name absent from users gives false.
    EXPECT_TRUE(isInstalledUser(server(), u"BOB"_s));
    EXPECT_FALSE(isInstalledUser(server(), u"administrator"_s));

    // A file already there is replaced.
    ASSERT_TRUE(writeFile(program + u"logo.txt"_s, "new logo"));
    ASSERT_TRUE(installer.InstallFiles(u"bob"_s, &error));
    EXPECT_EQ(readFile(profile(u"bob"_s) + u"logo.txt"_s), "new logo");
}

TEST_F(UsersFixture, EveryOccurrenceOfTheAdministratorsNameIsReplaced)
{
    settings.DependenciesFolder = program + u"ADSuserProfiles/administrator/"_s;
    UserInstaller installer(server(), settings, u"Administrator"_s);
    // The administrator's name in DependenciesFolder is replaced by the user's name.
    EXPECT_EQ(installer.dependenciesFolderFor(u"ann"_s), profile(u"ann"_s));
    // Every occurrence is replaced and case is ignored, so "ADMINISTRATOR/administrator" becomes
    // "ann/ann". The installer built earlier sees this new folder.
    settings.DependenciesFolder = program + u"ADSuserProfiles/ADMINISTRATOR/administrator/"_s;
    EXPECT_EQ(installer.dependenciesFolderFor(u"ann"_s), program + u"ADSuserProfiles/ann/ann/"_s);
}

TEST_F(UsersFixture, AMissingOrBadInstallationListIsAnInstallationError)
{
    UserInstaller installer(server(), settings, u"Administrator"_s);
    struct Case
    {
        const char *list; // null: no list at all
        QString why; // the line after the installation error
    };
    const QString list = program + u"insusers.ini"_s;
    // Each error is the fixed first line plus one reason: the list is missing, a listed entry does
    // not exist in the program folder, or a line reaches outside it through ".." or an absolute
    // path.
    const Case cases[] = {
        {nullptr,
            u"The installation list "_s + list + u", which names the files and folders every user gets, is missing."_s},
        {"Dir=missing\r\n", program + u"missing does not exist (line \"Dir=missing\" of "_s + list + u")."_s},
        {"missing.txt\r\n", program + u"missing.txt does not exist (line \"missing.txt\" of "_s + list + u")."_s},
        // "Dir" inside a file's name does not make it a folder.
        {"readDir.txt\r\n", program + u"readDir.txt does not exist (line \"readDir.txt\" of "_s + list + u")."_s},
        {"../outside.txt\r\n",
            u"The line \"../outside.txt\" of "_s + list + u" does not name a file or folder of the program folder."_s},
        {"Dir=../quor\r\n",
            u"The line \"Dir=../quor\" of "_s + list + u" does not name a file or folder of the program folder."_s},
        {"/etc/passwd\r\n",
            u"The line \"/etc/passwd\" of "_s + list + u" does not name a file or folder of the program folder."_s},
    };
    for (const Case &c : cases) {
        // The list is removed before every case so that no earlier case's list carries over; a
        // null case leaves it absent.
        QFile::remove(list);
        if (c.list) {
            ASSERT_TRUE(writeFile(list, c.list));
        }
        QString error;
        EXPECT_FALSE(installer.InstallFiles(u"ann"_s, &error)) << (c.list ? c.list : "no list");
        EXPECT_EQ(error, u"Error while installing files. Contact Quor Tech Support.\n"_s + c.why);
    }
    // The "../outside.txt" line was refused, so no outside.txt appears in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"outside.txt"_s)));
}

// The installation list that ships with the demo and the package gives a user the settings, the
// job database, the templates and the pictures of the program folder.
TEST_F(UsersFixture, TheShippedListInstallsAWorkingFolder)
{
    // The fixture's list is swapped for the one under QUOR_EXAMPLES, and the files the test
    // expects it to name are created so that the installation finds them.
    ASSERT_TRUE(QFile::remove(program + u"insusers.ini"_s));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_EXAMPLES) + u"/insusers.ini"_s, program + u"insusers.ini"_s));
    ASSERT_TRUE(writeFile(program + u"quordesktop.ini"_s, "[general]\r\n"));
    ASSERT_TRUE(writeFile(program + u"quordesktop.mdb"_s, "db"));
    ASSERT_TRUE(writeFile(program + u"templates/invoice.fr3"_s, "<TfrxReport/>"));
    ASSERT_TRUE(writeFile(program + u"images/invoice_logo.rtf"_s, "{\\rtf1}"));
    UserInstaller installer(server(), settings, u"Administrator"_s);
    QString error;
    ASSERT_TRUE(installer.InstallFiles(u"ann"_s, &error)) << error.toStdString();
    // Every installed copy must equal its source in the program folder.
    for (const QString &name :
        {u"quordesktop.ini"_s, u"quordesktop.mdb"_s, u"templates/invoice.fr3"_s, u"images/invoice_logo.rtf"_s})
        EXPECT_EQ(readFile(profile(u"ann"_s) + name), readFile(program + name)) << name.toStdString();
}

TEST_F(UsersFixture, RefusesNamesAndFoldersOutsideThePerUserFolder)
{
    struct Case
    {
        QString user;
        QString adminFolder;
    };
    const QString own = program + u"ADSuserProfiles/Administrator/"_s;
    // Refused names include a slash, "..", a space, a semicolon, a leading dash, an empty name and
    // a name of 36 characters. Refused admin folders are any that do not become a folder directly
    // under ADSuserProfiles once the name is replaced.
    const Case cases[] = {
        {u"../evil"_s, own},
        {u"a/b"_s, own},
        {u".."_s, own},
        {u"ann smith"_s, own},
        {u"ann;rm"_s, own},
        {u"-ann"_s, own},
        {u""_s, own},
        {QString(36, u'a'), own},
        // Terminal services off: the administrator works in the program folder itself.
        {u"ann"_s, program},
        // The name occurs elsewhere in the path too, so the folder leaves the per-user folder.
        {u"ann"_s, dir.path() + u"/administrator-data/ADSuserProfiles/Administrator/"_s},
        // The per-user folder itself.
        {u"ann"_s, program + u"ADSuserProfiles/"_s},
    };
    for (const Case &c : cases) {
        // A new installer per case picks up that case's folder, and every refusal must name the
        // user in its error.
        settings.DependenciesFolder = c.adminFolder;
        UserInstaller installer(server(), settings, u"Administrator"_s);
        QString error;
        EXPECT_FALSE(installer.InstallFiles(c.user, &error)) << c.user.toStdString();
        EXPECT_TRUE(error.contains(c.user)) << error.toStdString();
    }
    // No refused case leaves a users row, a new folder under ADSuserProfiles, or anything copied
    // under the program folder's logo.txt.
    EXPECT_TRUE(userRows(server()).isEmpty());
    EXPECT_EQ(QDir(program + u"ADSuserProfiles"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList({u"Administrator"_s}));
    EXPECT_FALSE(QFileInfo::exists(program + u"logo.txt/support"_s));

    // A link in the per-user folder does not lead the installation elsewhere.
    settings.DependenciesFolder = program + u"ADSuserProfiles/Administrator/"_s;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"elsewhere"_s)));
    // ADSuserProfiles/ann is a symbolic link to a folder outside; the installation refuses it and
    // writes nothing through it.
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), program + u"ADSuserProfiles/ann"_s));
    UserInstaller installer(server(), settings, u"Administrator"_s);
    QString error;
    EXPECT_FALSE(installer.InstallFiles(u"ann"_s, &error));
    EXPECT_TRUE(QDir(dir.filePath(u"elsewhere"_s)).isEmpty());
}

TEST_F(UsersFixture, ReinstallingAndErasing)
{
    UserInstaller installer(server(), settings, u"Administrator"_s);
    QString error;
    ASSERT_TRUE(installer.InstallFiles(u"ann"_s, &error)) << error.toStdString();
    ASSERT_TRUE(installer.InstallFiles(u"bob"_s, &error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove(profile(u"ann"_s) + u"logo.txt"_s));
    // Installing again into an installed user's folder restores a file that was deleted there.
    ASSERT_TRUE(installer.InstallFilesAgain(profile(u"ann"_s), &error));
    EXPECT_EQ(readFile(profile(u"ann"_s) + u"logo.txt"_s), "logo");
    // Given the program folder instead of a user's folder, reinstalling fails.
    EXPECT_FALSE(installer.InstallFilesAgain(program, &error));

    const QList<UserRow> rows = userRows(server());
    ASSERT_EQ(rows.size(), 2);
    // The first row belongs to the first user installed. Erasing it removes that folder, leaves
    // the other user's files and blanks the row so that isFree reports it.
    ASSERT_TRUE(installer.eraseUser(rows.at(0).rowid, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(profile(u"ann"_s)));
    EXPECT_TRUE(QFileInfo::exists(profile(u"bob"_s) + u"logo.txt"_s));
    EXPECT_TRUE(userRows(server()).at(0).isFree());
    // The free row is taken again by the next user.
    ASSERT_TRUE(installer.InstallFiles(u"carl"_s, &error));
    EXPECT_EQ(userRows(server()).at(0).WindowsUserAccount, u"carl"_s);

    // A row whose folder is the per-user folder, the program folder, or a link is refused and kept.
    ASSERT_TRUE(QFile::link(program + u"support"_s, program + u"ADSuserProfiles/linked"_s));
    // The folders that erasing refuses are the per-user folder itself, the program folder, a link,
    // and a path that climbs back out with "..". Before each one, the table is reset to a single
    // row "x" pointing there.
    for (const QString &folder : {program + u"ADSuserProfiles/"_s, program, program + u"ADSuserProfiles/linked"_s,
             program + u"ADSuserProfiles/../support/"_s}) {
        exec(u"DELETE FROM users"_s);
        QSqlQuery insert(server());
        insert.prepare(u"INSERT INTO users (WindowsUserAccount, ServerAccount, Dependences) VALUES ('x', '', ?)"_s);
        insert.addBindValue(folder);
        ASSERT_TRUE(insert.exec());
        // The refusal names the account, and the row keeps its folder unchanged.
        EXPECT_FALSE(installer.eraseUser(userRows(server()).at(0).rowid, &error)) << folder.toStdString();
        EXPECT_TRUE(error.contains(u"x"_s));
        EXPECT_EQ(userRows(server()).at(0).Dependences, folder);
    }
    // Nothing under the support folder or the program folder was removed by the refused erases.
    EXPECT_TRUE(QFileInfo::exists(program + u"support/help/guide.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(program + u"server.mdb"_s));
    // A blank folder leaves the row as it is.
    exec(u"UPDATE users SET Dependences = '  '"_s);
    // A folder of only blanks counts as no folder: eraseUser succeeds and does not touch the row.
    EXPECT_TRUE(installer.eraseUser(userRows(server()).at(0).rowid, &error));
    EXPECT_EQ(userRows(server()).at(0).WindowsUserAccount, u"x"_s);
}

TEST_F(UsersFixture, UpdateTemplatesFetchesListsCataloguesAndCopies)
{
    QTemporaryDir site;
    // The list holds one name per line with CRLF endings. "readme" has no extension and the empty
    // line holds nothing, so neither is downloaded; missing.fr3 is listed but absent from the
    // site.
    ASSERT_TRUE(
        writeFile(site.filePath(u"templates.txt"_s), "invoice.fr3\r\nreadme\r\n\r\nletter.doc\r\nmissing.fr3\r\n"));
    ASSERT_TRUE(writeFile(site.filePath(u"invoice.fr3"_s), "<fr3/>"));
    ASSERT_TRUE(writeFile(site.filePath(u"letter.doc"_s), "doc"));
    HttpTestServer http(site.path());
    ASSERT_TRUE(http.isRunning()) << http.errorString().toStdString();
    Useful::setDownloadPause(0);
    // quordesktop.mdb must exist for the downloaded templates to be catalogued in its reports
    // table.
    ASSERT_TRUE(TDatafiles::createDatabase(program + u"quordesktop.mdb"_s));
    UserInstaller installer(server(), settings, u"Administrator"_s);
    QString error;
    ASSERT_TRUE(installer.InstallFiles(u"ann"_s, &error));
    // A free row is added, which the update passes over without failing.
    exec(u"INSERT INTO users (WindowsUserAccount, ServerAccount, Dependences) VALUES ('', '', '')"_s);

    TDatafiles dm(settings);
    QStringList statuses;
    auto status = [&statuses](const QString &text) { statuses.append(text); };
    settings.httpServerPath = http.url(u"nowhere"_s);
    // An unknown remote path fails the whole update with one status naming the path, before any
    // user's folder gets a templates folder.
    EXPECT_FALSE(UpdateTemplatesForAllUsers(dm, server(), settings, status));
    EXPECT_EQ(statuses, QStringList({u"Error downloading from remote path:"_s + settings.httpServerPath}));
    EXPECT_FALSE(QFileInfo::exists(profile(u"ann"_s) + u"templates"_s));

    statuses.clear();
    // http.url() ends with a slash, which chopped(1) removes, so the path is given without one.
    settings.httpServerPath = http.url().chopped(1);
    ASSERT_TRUE(UpdateTemplatesForAllUsers(dm, server(), settings, status));
    // The statuses open and close with an empty text and show one line per listed name,
    // missing.fr3 included, whose failed download does not stop the rest. The copy step follows.
    EXPECT_EQ(statuses,
        QStringList({QString(), u"Please, wait. Downloading invoice.fr3..."_s,
            u"Please, wait. Downloading letter.doc..."_s, u"Please, wait. Downloading missing.fr3..."_s,
            u"Please wait, updating templates for users..."_s, QString()}));
    EXPECT_EQ(readFile(profile(u"ann"_s) + u"templates/invoice.fr3"_s), "<fr3/>");
    EXPECT_EQ(readFile(profile(u"ann"_s) + u"templates/letter.doc"_s), "doc");
    // The downloaded list is not kept in the program's templates folder, and dm ends closed with
    // DatabasePath set to quordesktop.mdb.
    EXPECT_FALSE(QFileInfo::exists(program + u"templates/templates.txt"_s));
    EXPECT_FALSE(dm.isOpen());
    EXPECT_EQ(dm.DatabasePath, program + u"quordesktop.mdb"_s);
    ASSERT_TRUE(dm.open(dm.DatabasePath));
    QSqlQuery query(dm.database());
    ASSERT_TRUE(query.exec(u"SELECT REPORTNAME, REPORTFILE, VERSION, Class FROM reports ORDER BY REPORTNAME"_s));
    QStringList reports;
    while (query.next())
        reports.append(query.value(0).toString() + u'|' + query.value(1).toString() + u'|' + query.value(2).toString()
            + u'|' + query.value(3).toString());
    // Each downloaded template is catalogued in upper case: the name without its extension, the
    // file name, version 1.0 and the extension as its class. missing.fr3 gets no row.
    EXPECT_EQ(reports, QStringList({u"INVOICE|INVOICE.FR3|1.0|FR3"_s, u"LETTER|LETTER.DOC|1.0|DOC"_s}));
    dm.close();

    // A user whose folder cannot take the templates (a file stands where its parent should be):
    // the others still get them, and the update says it failed.
    ASSERT_TRUE(writeFile(program + u"notafolder"_s, "x"));
    // A file stands where this row's parent folder should be, so no templates can be copied there.
    const QString unusable = program + u"notafolder/bob/"_s;
    exec(
        u"INSERT INTO users (WindowsUserAccount, ServerAccount, Dependences) VALUES ('bob', '', '%1')"_s.arg(unusable));
    // Removing the file from the first user's folder shows that the copy into it still happens
    // during the failing run.
    QFile::remove(profile(u"ann"_s) + u"templates/invoice.fr3"_s);
    statuses.clear();
    // The update returns false and reports "Error copying path:" with the unusable folder, yet the
    // earlier user still receives invoice.fr3.
    EXPECT_FALSE(UpdateTemplatesForAllUsers(dm, server(), settings, status));
    EXPECT_TRUE(statuses.contains(u"Error copying path:"_s + unusable)) << statuses.join(u'|').toStdString();
    EXPECT_EQ(readFile(profile(u"ann"_s) + u"templates/invoice.fr3"_s), "<fr3/>");
}
