#pragma once

#include <quor/shared/workingfolder.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The files the editor exchanges with the host, and where they lie. Nothing here needs a widget.
namespace editor {

// The three folders of a run, each ending with "/".
struct Folders
{
    QString programFolder;
    // The program folder, or its per-user folder "ADSuserProfiles/<login>/" when server.ini
    // says the program runs on a terminal server.
    QString workingFolder;
    // working folder + "txt/": the host's file and the editor's files lie here.
    QString fileFolder;
};

// Computes the folders for a program installed in `programFolder` by the installation's rule
// for working folders (see Useful::userWorkFolder).
Folders folders(const QString &programFolder);

// The FTP settings of quorexceldis.ini in the working folder.
using FtpSettings = Useful::ExcelDisFtpSettings;

// How a text file was encoded, so that the answer goes back the same way.
enum class Encoding { Utf8, Latin1 };

struct HostText
{
    QStringList lines;
    Encoding encoding = Encoding::Utf8;
};

// Splits the bytes of a text file into lines: CR LF, LF and CR all end a line, and a final line
// break does not start another line. Valid UTF-8 (with or without a byte-order mark) is read as
// UTF-8, anything else as Latin-1.
HostText decodeHostText(const QByteArray &bytes);
// Reads "quoreditor.txt"; false with `error` when it is missing or unreadable.
bool readHostText(const QString &path, HostText *text, QString *error);

// The lines with CR LF after each one (an empty list gives an empty file). Latin-1 when asked
// and every character fits, UTF-8 otherwise.
QByteArray encodeLines(const QStringList &lines, Encoding encoding);
// Writes the lines through a temporary file and a rename.
bool writeLines(const QString &path, const QStringList &lines, Encoding encoding, QString *error);

// The 18 bytes of the marker file: "Editor is running" and a zero byte.
QByteArray runningMarker();

} // namespace editor
