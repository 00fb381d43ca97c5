#pragma once

#include <QString>
#include <QStringList>

class TConfSettings;
class TDatafiles;

// How quordesktop was asked to run, read from its arguments in order (a later one overrides an
// earlier one). Switches are compared without regard to case; path values are kept as written.
struct CommandLine
{
    bool fullDesktop = false; // "/quor"
    bool browse = false; // "/brw"
    bool localFtp = false; // "/ftp"
    QString xmlPath; // "/pathxml=..."
    QString pdfOutPath; // "/pathpdfout=..."

    static CommandLine parse(const QStringList &arguments);
};

// The menu items that stay usable when an administrator without a per-user installation works on
// the shared one.
class MenuLimiter
{
public:
    virtual ~MenuLimiter() = default;
    virtual void limitToUserAdministration() = 0;
};

// Resolves the database path from the settings and the run mode and opens it, telling the user
// what went wrong in the system's words. Sets DatabasePath (when a path was opened or tried) and
// EndRun (when the run cannot go on).
void openDesktopDatabase(TConfSettings &settings, TDatafiles &dm, bool fullDesktop, const QString &userName,
    bool isAdministrator, MenuLimiter *menu);

QString programErrorMessage();

// What a person who starts the full desktop on a fresh installation (no templates and no settings
// file yet) needs to get going: where the job documents are read from, how to load a sample job
// (from `samplesFolder` when it exists) and where the settings are. Empty once the installation
// has templates or settings.
QString firstRunHint(const TConfSettings &settings, const QString &samplesFolder);
