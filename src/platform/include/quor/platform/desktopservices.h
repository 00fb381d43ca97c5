#pragma once

#include <QString>

// Opens URLs, files and folders with the desktop's default programs. One replaceable opener
// command serves every request: the environment variable QUOR_OPENER names it when set (tests set
// it to a program that records or ignores the request); otherwise the desktop's own handler is
// used. The target is always passed as one argument, never through a shell.
namespace desktop {

bool openUrl(const QString &url);
bool openFile(const QString &path);
bool openFolder(const QString &path);

} // namespace desktop
