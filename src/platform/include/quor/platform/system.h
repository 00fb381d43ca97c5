#pragma once

#include <quor/platform/filenames.h>

#include <QString>
#include <QStringList>

// What the operating system says about the user and the machine.
namespace sys {

// The login name from the account database; empty when it cannot be read.
QString loginName();
// True for root, or for a member of the named group (by primary or supplementary membership).
bool isRootOrMemberOf(const QString &group);
// The user's Documents folder as the desktop defines it, without a trailing separator.
QString documentsFolder();
// The system's folder for add-on programs.
QString programsFolder();
// The names of the printers the print system lists; none when its library (libcups, opened at
// the first call: the file QUOR_LIBCUPS names, or the one built against) cannot be used.
QStringList printerNames();

// Every account of this machine by name, in the order the account database lists them: the local
// accounts and those of the other sources the system's name service reads (LDAP, SSSD, ...)
// where it lists them. Each name once.
QStringList localAccounts();

// The user ids the system gives to people: UID_MIN and UID_MAX of `loginDefs` (1000 and 60000 when
// it does not set them).
struct UidRange
{
    uint first = 1000;
    uint last = 60000;
};
UidRange peopleUidRange(const QString &loginDefs = QStringLiteral("/etc/login.defs"));
// True for the account of a person: a user id in `range` and a shell one can log in with (not
// empty, not nologin or false). Service accounts (daemon, bin, nobody ...) are none.
bool isPersonAccount(uint uid, const QString &shell, UidRange range);
// The accounts of localAccounts() that belong to people, in the same order.
QStringList localPeople();

// Gives `folder` and everything below it (symbolic links themselves, never what they point to) to
// the account `user` and its primary group, and makes the folder 0700. Only root may; false when
// the account is unknown or a change fails.
bool giveFolderToUser(const QString &folder, const QString &user);

// The domain this workstation belongs to: the host's DNS domain, else the realm or domain its
// directory client (SSSD, Kerberos, NIS) is joined to, else "WORKGROUP".
QString workstationDomain();
// The same from what the caller read: the host's full name, the SSSD and Kerberos settings' text
// and the NIS domain name.
QString workstationDomainFrom(
    const QString &fullHostName, const QString &sssdConf, const QString &krb5Conf, const QString &nisDomain);

} // namespace sys
