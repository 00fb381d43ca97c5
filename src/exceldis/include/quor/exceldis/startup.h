#pragma once

#include <quor/shared/workingfolder.h>

#include <QString>
#include <QStringList>

// What the dispatcher works out before it does anything: its folders, its settings and the
// mode its command line asks for.
namespace exceldis {

// The working folder of a program installed in `programFolder` (ending with a separator), for
// the current user: see Useful::userWorkFolder.
QString workingFolderFor(const QString &programFolder);

// quorexceldis.ini in the working folder: the FTP settings the editor shares, and two switches of
// our own.
struct Settings : Useful::ExcelDisFtpSettings
{
    bool debug = false;
    bool speedup = false;
};
// The file, found whatever the case of its name.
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
