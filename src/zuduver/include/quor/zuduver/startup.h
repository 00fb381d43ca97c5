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

// What quordesktop's exit status tells the program that started it.
namespace ExitCode {
// The run did what it was asked: its batch was carried out, nothing was found to do, or the
// person ended it.
constexpr int Finished = 0;
// The run could not start: no installation or no usable job database (the message says which).
constexpr int NotStarted = 1;
// A newer instance asked this one to close: the job documents it did not carry out stay in the
// XML folder, and the work folders were not cleaned.
constexpr int ClosedByNewerInstance = 3;
// The batch was carried out, but the document of one or more jobs could not be made (a template
// missing, an office that stopped on every try, a file that cannot be written): each such job is
// named on standard error and its job document stays in the XML folder for the next run.
constexpr int JobsFailed = 4;
// The job database stayed in use by another instance for the whole wait: nothing was done and
// every job document stays for the next run.
constexpr int DatabaseInUse = 75;
} // namespace ExitCode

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
// EndRun (when the run cannot go on). While a closing instance still holds the file the open waits
// for it up to the DatabaseWait setting; past that the run ends with databaseBusyMessage (a line of
// the run's log, never a box a host's run would wait on) and dm.openFailedBusy() is true.
void openDesktopDatabase(TConfSettings &settings, TDatafiles &dm, bool fullDesktop, const QString &userName,
    bool isAdministrator, MenuLimiter *menu);

QString programErrorMessage();
QString databaseBusyMessage(const QString &path, int waitMs);

// What a person who starts the full desktop on a fresh installation (no templates and no settings
// file yet) needs to get going: where the job documents are read from, how to load a sample job
// (from `samplesFolder` when it exists) and where the settings are. Empty once the installation
// has templates or settings.
QString firstRunHint(const TConfSettings &settings, const QString &samplesFolder);
