#pragma once

#include <QString>
#include <QStringList>

// What the dispatcher works out before it does anything: its folders, its settings and the
// mode its command line asks for.
namespace exceldis {

// The program folder itself, or, on a Terminal Services installation (server.ini,
// [TerminalServices] WTS true), the user's own folder "ADSuserProfiles/<user>/" under it.
// `programFolder` ends with a separator and so does the result.
QString workingFolderFor(const QString &programFolder);

// quorexceldis.ini in the working folder.
struct Settings
{
    QString ftpip;
    QString ftpuser;
    QString ftppass;
    QString ftpremotedir;
    bool debug = false;
    bool speedup = false;
};
QString settingsPath(const QString &workingFolder);
// A missing or unreadable file gives the defaults.
Settings readSettings(const QString &workingFolder);
// Writes the four FTP keys, keeping the rest of the file. The file holds a password, so only its
// owner may read it.
bool writeFtpSettings(const QString &workingFolder, const Settings &settings, QString *error);

struct CommandLine
{
    QString switchText; // "-p", "-f" or empty
    QString argument; // what follows the switch and the character after it
};
// The command line text: the program path and the arguments joined by single blanks.
QString commandLineText(const QStringList &arguments);
// "-p" found anywhere in the text wins over "-f"; the argument is the text from the third
// character after the switch's start to the end, as it stands.
CommandLine parseCommandLine(const QString &text);

// Where the workbook of a descriptor goes: beside it with the same base name and ".xlsx", or in
// the user's Documents folder when the descriptor's folder cannot be written.
QString workbookPathFor(const QString &descriptorPath);

} // namespace exceldis
