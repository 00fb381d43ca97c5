#pragma once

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

// The entry of `folder` whose name equals `name` without regard to case: the exact name when it
// exists, otherwise the first entry (in name order) that matches ignoring case. Returns the full
// path, or an empty string when none matches. Names with a path separator or ".." are refused.
QString findFileNoCase(const QString &folder, const QString &name);
// True when `name` can be used as a file name inside a folder: not empty, no separator, not "."
// or "..", no NUL.
bool isPlainFileName(const QString &name);

} // namespace sys
