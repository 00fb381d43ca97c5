#pragma once

#include <QString>

// Where the programs of an installation keep a user's files, and the FTP settings of
// quorexceldis.ini that the spreadsheet dispatcher edits and the editor uses. Nothing here needs
// a widget.
namespace Useful {

// `folder` with a separator at its end, as the folder paths of the programs are kept.
QString withSeparator(const QString &folder);

// "server.ini" in the installation folder, found whatever the case of its name; the lower-case
// path when there is none.
QString ServerIniPath(const QString &installFolder);

struct WorkingFolder
{
    QString folder; // ends with a separator
    bool terminalServices = false; // server.ini [TerminalServices] WTS
    bool loginRefused = false; // terminal services on, but the login cannot name a folder
};

// The installation folder, or, on a terminal server (server.ini [TerminalServices] WTS true), the
// user's own folder "ADSuserProfiles/<login>/" below it. A login that is empty, holds a path
// separator or is "." or ".." would name no folder of its own, or one outside the profiles: the
// installation folder is used instead and `loginRefused` says so. A missing or unreadable
// server.ini counts as no terminal server.
WorkingFolder userWorkFolder(const QString &installFolder, const QString &login);

// The FTP settings of quorexceldis.ini ([general] ftpip, ftpuser, ftppass, ftpremotedir).
struct ExcelDisFtpSettings
{
    QString ftpip;
    QString ftpuser;
    QString ftppass;
    QString ftpremotedir;
};

// quorexceldis.ini in the working folder, found whatever the case of its name; the lower-case
// path when there is none.
QString ExcelDisIniPath(const QString &workingFolder);
// A missing file or key gives empty values.
ExcelDisFtpSettings ReadExcelDisFtpSettings(const QString &workingFolder);

} // namespace Useful
