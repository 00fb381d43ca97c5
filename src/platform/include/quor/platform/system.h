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
// The names of the printers the print system lists.
QStringList printerNames();

} // namespace sys
