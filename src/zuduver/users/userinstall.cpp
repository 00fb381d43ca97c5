/*
 * Keeps the server database's `users` and `adsi` tables and the per-user folders below the program
 * folder's ADSuserProfiles in step. An installation runs refusal, then recordUser, then makes the
 * folder, then copyInstallationList; the folder is the administrator's DependenciesFolder with the
 * administrator's login swapped for the user's. eraseUser deletes that folder and blanks the row,
 * which recordUser may later reuse. belowProfiles checks the folder before InstallFiles,
 * InstallFilesAgain and eraseUser touch it. UpdateTemplatesForAllUsers fetches templates into the
 * program folder and copies them into the folder recorded in each user row.
 */
#include <quor/zuduver/users/userinstall.h>

#include <quor/platform/directory.h>
#include <quor/platform/filenames.h>
#include <quor/platform/secrets.h>
#include <quor/platform/system.h>
#include <quor/shared/useful.h>
#include <quor/shared/workingfolder.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/templateupdate.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <filesystem>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace UserAdministration {

namespace {

// Stores the reason only when the caller asked for one and always returns false, so a failing step
// can end with return fail(...).
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString installError()
{
    return QString::fromLatin1(InstallError);
}

// The installation error with what went wrong, on a line of its own.
QString installError(const QString &why)
{
    return installError() + u"\n"_s + why;
}

// Replaces every occurrence of `from`, ignoring case.
QString replaceNoCase(QString text, const QString &from, const QString &to)
{
    // An empty `from` leaves the text as it is, so an empty administrator login leaves the
    // configured folder unchanged.
    if (!from.isEmpty())
        text.replace(from, to, Qt::CaseInsensitive);
    return text;
}

// The longest login name the `users` table holds.
constexpr int AccountWidth = 35;

} // namespace

// Example: with ten values, "%10" becomes the tenth value before "%1" becomes the first; the other
// way round, "%10" would read as the first value followed by "0".
QString substitute(QString text, const QStringList &values)
{
    // From the highest number down, so that "%1" never eats the start of "%10".
    for (qsizetype i = values.size(); i >= 1; --i)
        text.replace(u'%' + QString::number(i), values.at(i - 1), Qt::CaseInsensitive);
    return text;
}

// Parts are tested with contains, not at their start, and a part holding "CN=" anywhere is dropped
// first; parts with none of the prefixes add nothing. Splitting at every comma, "CN=Lee\,
// Ann,OU=Sales" gives "CN=Lee\", " Ann" and "OU=Sales", and the result is "Sales".
QString Analize(const QString &distinguishedName)
{
    QString result;
    for (const QString &part : distinguishedName.split(u',')) {
        if (part.contains(u"CN="_s, Qt::CaseInsensitive))
            continue;
        if (part.contains(u"OU="_s, Qt::CaseInsensitive))
            result += replaceNoCase(part, u"OU="_s, u"."_s);
        else if (part.contains(u"DC="_s, Qt::CaseInsensitive))
            result += replaceNoCase(part, u"DC="_s, u"."_s);
    }
    if (result.startsWith(u'.'))
        result.remove(0, 1);
    return result;
}

int FillADSusers(QSqlDatabase server, const directory::DirectoryResult &result, QString *error)
{
    QSqlQuery query(server);
    // The delete runs before the transaction begins and is not undone by the rollback below, so a
    // failed insert leaves adsi empty.
    if (!query.exec(u"DELETE FROM adsi"_s)) {
        fail(error, query.lastError().text());
        return -1;
    }
    server.transaction();
    int written = 0;
    QSqlQuery insert(server);
    insert.prepare(u"INSERT INTO adsi (\"Organizational Unit\", selected, installed, UserInDomain, AccountName, "
                   u"RealName, Contexto, ADSPath) VALUES (?, 0, 0, ?, ?, ?, ?, ?)"_s);
    for (qsizetype i = 0; i < result.rows.size(); ++i) {
        const QString account = result.value(i, u"samAccountName"_s);
        const QString principal = result.value(i, u"userPrincipalName"_s);
        const QString name = result.value(i, u"name"_s);
        // A "$" in samAccountName marks a computer account in a directory, which is why such
        // entries are skipped.
        if (account.contains(u'$') || Useful::Empty(account) || Useful::Empty(principal) || Useful::Empty(name))
            continue;
        // Bound in the order of the placeholders: organizational unit, principal name, account,
        // name, cn and ADsPath, cut to 50, 50, 50, 50, 40 and 64 characters; selected and
        // installed always start at 0.
        insert.addBindValue(Analize(result.value(i, u"distinguishedName"_s)).toLower().left(50));
        insert.addBindValue(principal.left(50).toLower());
        insert.addBindValue(account.left(50).toLower());
        insert.addBindValue(name.left(50).toLower());
        insert.addBindValue(result.value(i, u"cn"_s).left(40).toLower());
        insert.addBindValue(result.value(i, u"ADsPath"_s).left(64).toLower());
        // The first failing insert undoes every row inserted so far, and the caller gets -1, not
        // the count reached.
        if (!insert.exec()) {
            server.rollback();
            fail(error, insert.lastError().text());
            return -1;
        }
        ++written;
    }
    server.commit();
    return written;
}

bool UserRow::isFree() const
{
    // A NULL column reads as an empty string here, so this agrees with the coalesce test
    // recordUser uses to find a free row.
    return WindowsUserAccount.isEmpty() && ServerAccount.isEmpty() && Dependences.isEmpty();
}

QList<UserRow> userRows(QSqlDatabase server)
{
    QList<UserRow> rows;
    QSqlQuery query(server);
    query.exec(u"SELECT rowid, WindowsUserAccount, ServerAccount, Dependences FROM users ORDER BY rowid"_s);
    while (query.next()) {
        rows.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString()});
    }
    return rows;
}

bool isInstalledUser(QSqlDatabase server, const QString &login)
{
    QSqlQuery query(server);
    query.prepare(u"SELECT 1 FROM users WHERE WindowsUserAccount = ? COLLATE NOCASE"_s);
    query.addBindValue(login);
    return !login.isEmpty() && query.exec() && query.next();
}

UserInstaller::UserInstaller(QSqlDatabase server, const TConfSettings &settings, const QString &currentUser)
    : m_server(server)
    , m_settings(settings)
    , m_currentUser(currentUser)
{ }

QString UserInstaller::profilesFolder() const
{
    return m_settings.InstallFolder + u"ADSuserProfiles/"_s;
}

QString UserInstaller::dependenciesFolderFor(const QString &user) const
{
    return replaceNoCase(m_settings.DependenciesFolder, m_currentUser, user);
}

bool UserInstaller::belowProfiles(const QString &folder) const
{
    // The path's text comes first: once cleaned, it must lie strictly below the per-user folder.
    // With "/opt/q/ADSuserProfiles", "/opt/q/ADSuserProfiles/ann" passes; the folder itself and
    // "/opt/q/ADSuserProfiles/../etc", cleaned to "/opt/q/etc", fail.
    const QString profiles = QDir::cleanPath(profilesFolder());
    const QString clean = QDir::cleanPath(folder);
    if (!clean.startsWith(profiles + u'/') || clean.size() <= profiles.size() + 1)
        return false;
    // Whatever exists of the way there must be real folders, so a link cannot lead elsewhere.
    const QFileInfo profilesInfo(profiles);
    // Without the per-user folder on disk only the check on the path's text applies.
    if (profilesInfo.exists()) {
        const QString realProfiles = profilesInfo.canonicalFilePath();
        QString existing = clean;
        // Walks up to the nearest part of the path that exists, or that is a link whose target is
        // missing, since QFileInfo::exists follows links.
        while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink())
            existing = QFileInfo(existing).path();
        if (QFileInfo(existing).isSymLink())
            return false;
        const QString real = QFileInfo(existing).canonicalFilePath();
        // canonicalFilePath resolves every link above that part, so a link higher up that leads
        // outside the real per-user folder is refused here.
        if (real != realProfiles && !real.startsWith(realProfiles + u'/'))
            return false;
        if (existing == profiles && QFileInfo(clean).isSymLink())
            return false;
    }
    return true;
}

QString UserInstaller::refusal(const QString &user, const QString &folder) const
{
    // Example: "ann.lee" and "a_1" pass; ".ann", "a..b", "ann lee" and "ann/x" fail, as does any
    // name over 35 characters, so no name can add a folder level or step up one.
    static const QRegularExpression login(u"^[A-Za-z0-9_][A-Za-z0-9._-]*$"_s);
    if (!login.match(user).hasMatch() || user.contains(u".."_s) || user.size() > AccountWidth)
        return u"\"%1\" cannot be the name of a login: nothing was installed for this user."_s.arg(user);
    if (!belowProfiles(folder))
        return u"The folder of user %1 would be %2, which is not a folder of its own below %3: nothing was "
               u"installed for this user."_s.arg(user, folder, profilesFolder());
    return {};
}

bool UserInstaller::recordUser(const QString &user, const QString &folder, QString *error)
{
    QSqlQuery find(m_server);
    // COLLATE NOCASE lets "ANN" find the row of "ann"; with several, the lowest rowid is taken.
    find.prepare(u"SELECT rowid FROM users WHERE WindowsUserAccount = ? COLLATE NOCASE ORDER BY rowid LIMIT 1"_s);
    find.addBindValue(user);
    if (!find.exec())
        return fail(error, find.lastError().text());
    qint64 rowid = 0;
    if (find.next()) {
        rowid = find.value(0).toLongLong();
    } else {
        QSqlQuery free(m_server);
        if (!free.exec(u"SELECT rowid FROM users WHERE coalesce(WindowsUserAccount, '') = '' AND "
                       u"coalesce(ServerAccount, '') = '' AND coalesce(Dependences, '') = '' ORDER BY rowid LIMIT 1"_s))
            return fail(error, free.lastError().text());
        if (free.next())
            rowid = free.value(0).toLongLong();
    }
    QSqlQuery write(m_server);
    // rowid stays 0 when neither query found a row, so a new row is inserted; an update overwrites
    // the folder and leaves ServerAccount as it was.
    if (rowid) {
        write.prepare(u"UPDATE users SET WindowsUserAccount = ?, Dependences = ? WHERE rowid = ?"_s);
        write.addBindValue(user);
        write.addBindValue(folder);
        write.addBindValue(rowid);
    } else {
        write.prepare(u"INSERT INTO users (WindowsUserAccount, Dependences) VALUES (?, ?)"_s);
        write.addBindValue(user);
        write.addBindValue(folder);
    }
    if (!write.exec())
        return fail(error, write.lastError().text());
    return true;
}

bool UserInstaller::copyInstallationList(const QString &folder, QString *error)
{
    const QString list = sys::findFileNoCase(m_settings.InstallFolder, u"insusers.ini"_s);
    QFile file(list);
    if (list.isEmpty())
        return fail(error,
            installError(u"The installation list "_s + m_settings.InstallFolder
                + u"insusers.ini, which names the files and folders every user gets, is missing."_s));
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            error, installError(u"The installation list "_s + list + u" cannot be read: "_s + file.errorString()));
    const QString text = QString::fromLocal8Bit(file.readAll());
    const QString target = Useful::withSeparator(folder);
    // Lines may end in CRLF; the carriage return goes before the blank test so it never becomes
    // part of a name.
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (Useful::Empty(line))
            continue;
        // "Dir=templates" names a folder; a file whose name has "Dir" in it is still a file.
        const bool isFolder = line.startsWith(u"Dir="_s);
        // Example: "Dir=templates" copies the folder templates into the user's folder; "quor.ini"
        // copies that one file to the same name there.
        const QString name = (isFolder ? line.mid(4) : line).trimmed();
        // A name is one below the program folder: nothing is copied from or to elsewhere.
        if (name.isEmpty() || QDir::isAbsolutePath(name) || name.split(u'/').contains(u".."_s))
            return fail(error,
                installError(u"The line \""_s + line + u"\" of "_s + list
                    + u" does not name a file or folder of the program folder."_s));
        const QString source = m_settings.InstallFolder + name;
        bool ok = false;
        if (isFolder) {
            ok = QFileInfo(source).isDir() && Useful::CopyFiles(nullptr, source, target);
        } else {
            std::error_code ec;
            // The error_code overloads never throw; a copy counts only when the source is a
            // regular file, copy_file reports success and no error was set, and an existing copy
            // is overwritten.
            ok = fs::is_regular_file(fs::path(source.toStdString()), ec)
                && fs::copy_file(fs::path(source.toStdString()), fs::path((target + name).toStdString()),
                    fs::copy_options::overwrite_existing, ec)
                && !ec;
        }
        // The first line that fails ends the copy; what earlier lines copied stays. The message
        // tells a missing source from one that could not be copied.
        if (!ok) {
            const bool exists = isFolder ? QFileInfo(source).isDir() : QFileInfo(source).isFile();
            return fail(error,
                installError(exists
                        ? u"%1 could not be copied into %2 (line \"%3\" of %4)."_s.arg(source, target, line, list)
                        : u"%1 does not exist (line \"%2\" of %3)."_s.arg(source, line, list)));
        }
        if (repaint)
            repaint();
    }
    return true;
}

bool UserInstaller::InstallFiles(const QString &user, QString *error, QString *folder)
{
    // The folder is handed back before any check, so a refused or failed installation can still
    // name it in its message.
    const QString dependencies = dependenciesFolderFor(user);
    if (folder)
        *folder = dependencies;
    if (const QString why = refusal(user, dependencies); !why.isEmpty())
        return fail(error, why);
    // The row is written before the folder exists, so a later failure leaves the user recorded
    // with that folder.
    if (!recordUser(user, dependencies, error))
        return false;
    // mkdir makes only the last level, so the per-user folder must already exist; an existing user
    // folder is used as it is.
    if (!QFileInfo::exists(dependencies) && !QDir().mkdir(dependencies))
        return fail(error, installError(u"The folder %1 cannot be made."_s.arg(dependencies)));
    if (!copyInstallationList(dependencies, error))
        return false;
    // Each user's job database and settings are the user's own; other users may not read them.
    // A directory user this machine does not know (yet) keeps the folder as it was made.
    if (::geteuid() == 0 && !sys::giveFolderToUser(QDir::cleanPath(dependencies), user)
        && ::getpwnam(user.toLocal8Bit().constData()))
        return fail(error, installError(u"The folder %1 cannot be given to user %2."_s.arg(dependencies, user)));
    return true;
}

bool UserInstaller::InstallFilesAgain(const QString &folder, QString *error)
{
    // Only the folder's place is checked, not a login name; a refusal carries the bare
    // installation error, and no row of `users` is touched.
    if (!belowProfiles(folder))
        return fail(error, installError());
    return copyInstallationList(folder, error);
}

bool UserInstaller::eraseUser(qint64 rowid, QString *error)
{
    QSqlQuery find(m_server);
    find.prepare(u"SELECT WindowsUserAccount, Dependences FROM users WHERE rowid = ?"_s);
    find.addBindValue(rowid);
    if (!find.exec() || !find.next())
        return fail(error, find.lastError().text());
    const QString user = find.value(0).toString();
    QString folder = Useful::AllTrim(find.value(1).toString());
    // A row without a folder has nothing to erase: it stays as it is and the call succeeds.
    if (folder.isEmpty())
        return true;
    // Trailing slashes are cut, keeping a lone "/", because a path ending in "/" is resolved
    // through a link, and isSymLink must see the link itself.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (!belowProfiles(folder) || QFileInfo(folder).isSymLink())
        return fail(error,
            u"The folder of user %1, %2, is not a folder of its own below %3: it was not erased."_s.arg(
                user, folder, profilesFolder()));
    Useful::DeleteFiles(folder);
    QSqlQuery empty(m_server);
    // The row is blanked, not deleted, so recordUser can give it to the next user installed.
    empty.prepare(u"UPDATE users SET WindowsUserAccount = '', ServerAccount = '', Dependences = '' WHERE rowid = ?"_s);
    empty.addBindValue(rowid);
    if (!empty.exec())
        return fail(error, empty.lastError().text());
    return true;
}

bool UpdateTemplatesForAllUsers(TDatafiles &dm, QSqlDatabase server, const TConfSettings &settings,
    const std::function<void(const QString &)> &status, const std::function<void()> &repaint)
{
    const QString programFolder = settings.InstallFolder;
    const QString templates = programFolder + u"templates/"_s;
    QDir().mkpath(templates);
    const QString descriptor = templates + u"templates.txt"_s;
    QString error;
    // Nothing is changed when the descriptor cannot be fetched; the server path is shown only as
    // secrets::masked returns it.
    if (!Useful::DownloadURL(settings.httpServerPath + u"/templates.txt"_s, descriptor, &error)) {
        status(u"Error downloading from remote path:"_s + secrets::masked(settings.httpServerPath));
        return false;
    }
    status({});
    QStringList lines;
    loadTemplateList(descriptor, &lines, &error);
    const QString database = programFolder + u"quordesktop.mdb"_s;
    // When the job database cannot be opened, the templates are still fetched but no catalogue
    // rows are written.
    dm.DatabasePath = database;
    const bool connected = dm.open(database, &error);
    for (const QString &line : std::as_const(lines)) {
        if (!isFormsFileName(line) || Useful::Empty(line))
            continue;
        // A name from the server never leads out of the templates folder.
        if (!isSafeTemplateFileName(line))
            continue;
        status(u"Please, wait. Downloading "_s + line + u"..."_s);
        QString fetchError;
        // A template that cannot be fetched is skipped, and a catalogue row that cannot be written
        // leaves the template in place; the loop goes on either way.
        if (!Useful::DownloadURL(settings.httpServerPath + u'/' + line, templates + line, &fetchError))
            continue;
        if (connected)
            writeCatalogueRow(dm.database(), catalogueRowFor(line, CatalogueSource::TextDescriptor), &fetchError);
    }
    dm.close();
    // The database is closed and the descriptor removed before any user's folder is touched.
    QFile::remove(descriptor);

    status(u"Please wait, updating templates for users..."_s);
    bool copied = true;
    // Every row with a folder gets a copy; a failed copy is reported and remembered, and the loop
    // goes on to the next user.
    for (const UserRow &row : userRows(server)) {
        if (Useful::Empty(row.Dependences))
            continue;
        if (!QFileInfo(programFolder + u"templates"_s).isDir()
            || !Useful::CopyFiles(nullptr, programFolder + u"templates"_s, row.Dependences)) {
            status(u"Error copying path:"_s + row.Dependences);
            copied = false;
        }
        if (repaint)
            repaint();
    }
    status({});
    return copied;
}

} // namespace UserAdministration
