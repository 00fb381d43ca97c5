#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class TConfSettings;
class TDatafiles;
namespace directory {
struct DirectoryResult;
}

// The work of the users window that needs no widget: the directory list, and installing,
// reinstalling and erasing a user's dependencies folder in the server database's `users` table.
namespace UserAdministration {

// The error text of every failed installation step.
inline constexpr const char *InstallError = "Error while installing files. Contact Quor Tech Support.";

// `text` with every "%1", "%2", ... replaced by the values in order.
QString substitute(QString text, const QStringList &values);

// The organizational-unit path of a distinguished name: the OU and DC parts in order, each with
// its "OU="/"DC=" (ignoring case) replaced by ".", the CN parts left out, and a leading "." dropped.
// "CN=Ann Lee,OU=Sales,OU=East,DC=corp,DC=com" gives "Sales.East.corp.com".
QString Analize(const QString &distinguishedName);

// Empties "adsi" and fills it from a directory result, in order: entries whose samAccountName is
// blank or holds "$", or whose userPrincipalName or name is blank, are left out; the values are
// lower-cased and cut to their columns' widths. Returns the rows written, -1 on a database error.
int FillADSusers(QSqlDatabase server, const directory::DirectoryResult &result, QString *error = nullptr);

// A row of `users` with all three fields empty is free.
struct UserRow
{
    qint64 rowid = 0;
    QString WindowsUserAccount;
    QString ServerAccount;
    QString Dependences;
    bool isFree() const;
};
QList<UserRow> userRows(QSqlDatabase server);
// True when `login` has a row (ignoring case).
bool isInstalledUser(QSqlDatabase server, const QString &login);

// Installing users for the administrator `currentUser`, whose own folder is the settings'
// DependenciesFolder. Names in "insusers.ini" are taken relative to the program folder.
class UserInstaller
{
public:
    UserInstaller(QSqlDatabase server, const TConfSettings &settings, const QString &currentUser);

    // Called after each line of "insusers.ini" and each user, to let the window repaint.
    std::function<void()> repaint;

    // The installation's per-user folder: the program folder's "ADSuserProfiles/".
    QString profilesFolder() const;
    // The administrator's folder with every occurrence of the administrator's login name replaced
    // by `user`, ignoring case.
    QString dependenciesFolderFor(const QString &user) const;
    // Why `user` may not be installed into `folder`, empty when it may: a name a login cannot
    // hold, or a folder that is not a folder of its own below the per-user folder.
    QString refusal(const QString &user, const QString &folder) const;

    // Records the user in `users` (its row, else the first free row, else a new one), makes its
    // folder and copies the lines of "insusers.ini" into it. When the program runs as root the
    // folder is given to the user (mode 0700). `folder` receives the folder computed.
    bool InstallFiles(const QString &user, QString *error, QString *folder = nullptr);
    // Copies the lines of "insusers.ini" into an existing folder again; nothing else changes.
    bool InstallFilesAgain(const QString &folder, QString *error);
    // Deletes a user's folder with all its contents and frees its row. Only a folder below the
    // per-user folder that is no symbolic link is deleted; false with the reason otherwise.
    bool eraseUser(qint64 rowid, QString *error);

private:
    bool copyInstallationList(const QString &folder, QString *error);
    bool recordUser(const QString &user, const QString &folder, QString *error);
    bool belowProfiles(const QString &folder) const;

    QSqlDatabase m_server;
    const TConfSettings &m_settings;
    QString m_currentUser;
};

// "Update templates for all users": fetches "templates.txt" and every template it lists from the
// HTTP server path into the program folder's "templates", writes their catalogue rows into the
// program folder's job database (where `dm` stays pointed, disconnected), and copies the templates
// folder into the folder of every installed user. `status` receives the status texts. False when
// the descriptor could not be fetched (nothing is changed then), or when the templates could not
// be copied into the folder of one of the users (the others still get them).
bool UpdateTemplatesForAllUsers(TDatafiles &dm, QSqlDatabase server, const TConfSettings &settings,
    const std::function<void(const QString &)> &status, const std::function<void()> &repaint = {});

} // namespace UserAdministration
