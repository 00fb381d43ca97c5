#pragma once

#include <QString>

// The application-wide report of errors that no step handled: an exception that escapes to the
// top, or a fatal Qt message. The report is shown through the ui layer and written, with the
// time and the program's version, to a crash report file in the user's state folder.
namespace errorreport {

void install(const QString &programName, const QString &versionText);
// Writes and shows a report for `what`; returns the path of the file written (empty on failure).
QString report(const QString &what);

} // namespace errorreport
