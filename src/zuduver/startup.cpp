/*
 * Turns the command line into a CommandLine, finds and opens the desktop database, and builds the
 * messages shown when that fails. openDesktopDatabase picks the database path from the Terminal
 * Services and login results in the settings and from the run mode. It opens that path through
 * openWaitingForRelease with the configured wait, and sets dm.EndRun on failure so the caller
 * stops. firstRunHint tells a new user where job documents and settings live when nothing is set
 * up yet.
 */
#include <quor/zuduver/startup.h>

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFileInfo>

#include <quor_config.h>

using namespace Qt::StringLiterals;

// Arguments match without regard to case, and a later switch overrides an earlier one: "/brw
// /quor" ends in full desktop mode. The /pathxml test runs for every argument and clears localFtp,
// so "/ftp /pathxml..." leaves localFtp false, while "/pathxml... /ftp" leaves it true.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    for (const QString &argument : arguments) {
        const QString lower = argument.toLower();
        if (lower == u"/quor"_s) {
            line.fullDesktop = true;
            line.browse = false;
        } else if (lower == u"/brw"_s) {
            line.browse = true;
            line.fullDesktop = false;
        } else if (lower == u"/ftp"_s) {
            line.localFtp = true;
        }
        if (lower.left(8) == u"/pathxml"_s) {
            line.localFtp = false;
            // The path is the rest of the argument from position 10 on, as Useful::SubStr counts
            // it.
            line.xmlPath = Useful::SubStr(argument, 10, int(argument.size()));
        }
        if (lower.left(11) == u"/pathpdfout"_s)
            line.pdfOutPath = Useful::SubStr(argument, 13, int(argument.size()));
    }
    return line;
}

QString programErrorMessage()
{
    return u"Program Error: unable to open internal Zuduver database.  It may be a MS DAO error. \n"_s
           u"Please contact Quor at "_s
        + QStringLiteral(QUOR_SUPPORT_EMAIL) + u" for further assistance."_s;
}

namespace {

// The code tells the two cases apart: 0002 comes from the full desktop, 0001 from the other modes.
QString installationNotFound(const QString &userName, const QString &code, const QString &folder)
{
    return u"Installation not found for the current user ["_s + userName + u"]. Contact your System Administrator ("_s
        + code + u")\nPath: "_s + folder;
}

// Opens `path`, waiting for a closing instance to release it. True when open; when another
// instance held it past the wait, says so on the run's log (a person at the full desktop sees it
// in a box) and ends the run, so the host learns from the exit code that nothing was done.
bool openWaitingForRelease(
    TConfSettings &settings, TDatafiles &dm, const QString &path, bool fullDesktop, QString *error)
{
    if (dm.open(path, error, settings.DatabaseWait))
        return true;
    if (dm.openFailedBusy()) {
        dm.EndRun = true;
        const QString text = databaseBusyMessage(path, settings.DatabaseWait);
        if (fullDesktop)
            Useful::AttentionBox(text);
        else
            ui::note(text);
    }
    return false;
}

} // namespace

QString databaseBusyMessage(const QString &path, int waitMs)
{
    // The wait is shown in whole seconds, rounded up: 15000 ms gives 15 and 1500 ms gives 2.
    return u"quordesktop: %1 is still in use by another instance, which did not release it within %2 s; "
           u"nothing was done, the job documents stay for the next run"_s.arg(path)
               .arg((waitMs + 999) / 1000);
}

void openDesktopDatabase(TConfSettings &settings, TDatafiles &dm, bool fullDesktop, const QString &userName,
    bool isAdministrator, MenuLimiter *menu)
{
    const QString fileName = u"quordesktop.mdb"_s;
    QString error;
    // Without Terminal Services the database in the install folder is used. A missing file sets
    // EndRun, but the open is still tried. A busy file is already reported by
    // openWaitingForRelease, so only other failures get the program error box.
    if (!settings.TerminalServices) {
        dm.DatabasePath = settings.InstallFolder + fileName;
        if (!QFileInfo::exists(dm.DatabasePath)) {
            Useful::AttentionBox(dm.DatabasePath + u" does not exist"_s);
            dm.EndRun = true;
        }
        if (!openWaitingForRelease(settings, dm, dm.DatabasePath, fullDesktop, &error) && !dm.openFailedBusy()) {
            dm.EndRun = true;
            Useful::AttentionBox(programErrorMessage());
        }
        return;
    }

    // A login that cannot name a folder has no per-user installation, whatever lies in the
    // folder it fell back to.
    const QString perUser = settings.DependenciesFolder + fileName;
    const bool perUserExists = !settings.LoginRefused && QFileInfo::exists(perUser);
    if (fullDesktop) {
        QString path = perUser;
        if (!perUserExists) {
            // Only an administrator may go on without a per-user installation: the menu is cut
            // down to user administration, and the database in the install folder is opened
            // instead.
            if (!isAdministrator) {
                Useful::MsgBox(installationNotFound(userName, u"0002"_s, settings.DependenciesFolder), u"Error"_s, 16);
                dm.EndRun = true;
                return;
            }
            if (menu)
                menu->limitToUserAdministration();
            path = settings.InstallFolder + fileName;
        }
        dm.DatabasePath = path;
        if (!openWaitingForRelease(settings, dm, path, fullDesktop, &error) && !dm.openFailedBusy()) {
            // Nothing in this mode can work without the database.
            dm.EndRun = true;
            Useful::AttentionBox(programErrorMessage() + u"\n"_s + error);
        }
        return;
    }

    // Outside the full desktop, a missing per-user database ends the run. Unless the login was
    // refused, the open of that path is still tried below.
    if (!perUserExists) {
        Useful::MsgBox(installationNotFound(userName, u"0001"_s, settings.DependenciesFolder), u"Error"_s, 16);
        dm.EndRun = true;
        // The folder it fell back to is the shared installation's.
        if (settings.LoginRefused)
            return;
    }
    dm.DatabasePath = perUser;
    if (!openWaitingForRelease(settings, dm, perUser, fullDesktop, &error) && !dm.openFailedBusy()) {
        dm.EndRun = true;
        Useful::AttentionBox(u"Unable to open file quordesktop.mdb. Zuduver will exit"_s);
    }
}

// Returns an empty string once any .fr3, .doc or .docx template exists in the templates folder or
// the user INI exists. Otherwise it gives a one-line guide naming the XML folder, the samples
// folder when it is a directory, and the INI path.
QString firstRunHint(const TConfSettings &settings, const QString &samplesFolder)
{
    const QStringList templates
        = QDir(settings.TemplatesFolder).entryList({u"*.fr3"_s, u"*.doc"_s, u"*.docx"_s}, QDir::Files);
    if (!templates.isEmpty() || QFileInfo::exists(settings.iniPath()))
        return {};
    QString hint = u"No templates or settings yet: job documents are read from %1"_s.arg(
        QDir::toNativeSeparators(settings.XmlFolder));
    if (QFileInfo(samplesFolder).isDir())
        hint += u"; to try the samples, copy the templates and job documents of %1 into the templates and XML "
                u"folders"_s.arg(QDir::toNativeSeparators(samplesFolder));
    hint += u", then choose Reports > Print the report(s). Settings: the Configuration menu (saved in %1)."_s.arg(
        QDir::toNativeSeparators(settings.iniPath()));
    return hint;
}
