#pragma once

#include <quor/shared/clipper.h>

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Routines shared by the three programs: message boxes, the user's identity, files and the shell,
// special folders, web pages and downloads, the program's version.
namespace Useful {

using Clipper::AllTrim;
using Clipper::Empty;
using Clipper::PadL;
using Clipper::StrTran;
using Clipper::Trim;

// The characters from 1-based position `start` on, at most `count` of them.
QString SubStr(const QString &text, int start, int count);

// True for root or for a member of the administrators group (see setAdministratorsGroup).
bool IsAdministrator();
// The group whose members count as administrators; "sudo" unless the installation names another.
void setAdministratorsGroup(const QString &group);
QString administratorsGroup();

// Appends the names (without folder) of the entries matching `pattern` (a folder, a separator and
// a wildcard such as "*.xml", matched without regard to case) to `list`, in name order.
// Folders are left out.
void ListFiles(const QString &pattern, QStringList &list);
bool IsValidEmail(const QString &text);
// Every character outside 'A'..'z' becomes '_', in `text` itself; returns the changed text.
QString UnderscoreNonLetters(QString &text);

// The one-line error report: caption "Attention", error icon, OK.
void AttentionBox(const QString &message);
// A modal message box; returns the identifier of the pressed button (OK 1, Cancel 2, Yes 6, No 7).
int MsgBox(const QString &message, const QString &caption, int style);

// Waits `milliseconds` while window events keep being processed.
void Delay(int milliseconds);
bool PrinterInstalled();

// Copies files (wildcards allowed in the source's name) and folders with their contents,
// replacing what is there, without questions. The owner window and the silent flag change nothing.
bool CopyFiles(QWidget *owner, const QString &source, const QString &destination, bool silent = true);
// The same, files only: folders matched by the source are not copied.
bool CopyFilesOnly(const QString &source, const QString &destination);
// Deletes a file, a folder with all its contents, or the entries matching a wildcard, for good.
void DeleteFiles(const QString &path);

enum class ShellFolder { Personal, ProgramFiles };
QString SpecialFolderPath(ShellFolder folder);
QString MyDocumentsPath();
QString ProgramFilesPath();
// The login name; empty when it cannot be read.
QString CurrentUserName();
// Tests run as one user; this makes CurrentUserName() answer another name. Empty restores it.
void overrideCurrentUserNameForTesting(const QString &name);

// Opens the URL in a new browser window.
void OpenInInternetExplorer(const QString &url);
// Downloads `url` into `file`, then waits for the download pause; true when the download
// succeeded. A transfer the server or the network refused returns false with `error` empty: the
// caller treats the file as not fetched. A request that cannot be made at all (a bad URL, an
// unusable destination) returns false at once with the error the caller must show in `error`:
// "Error downloading <url>\n<reason>\n".
bool DownloadURL(const QString &url, const QString &file, QString *error);
// The same, with the reason of a refused transfer in `failure` (empty when it succeeded or the
// request could not be made): "Error downloading <url>\n<reason>", the reason naming the server's
// status ("404 Not Found") or the network's error.
bool DownloadURL(const QString &url, const QString &file, QString *error, QString *failure);
// The pause after every DownloadURL, 3800 ms unless the installation sets another.
void setDownloadPause(int milliseconds);
int downloadPause();
// How DownloadURL waits its pause: Delay unless replaced. Tests give a function that records the
// pause instead of waiting it on the wall clock; an empty function restores Delay.
void setDownloadWait(std::function<void(int milliseconds)> wait);

// " Version " and the four parts of the program's version joined by ".".
QString VersionText();

} // namespace Useful
