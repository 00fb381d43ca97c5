/*
 * Builds the paths of the install folder's server.ini and of a working folder's quorexceldis.ini,
 * each found whatever the capitals of its name, and reads the FTP settings from the latter's
 * "general" entries. userWorkFolder decides a login's working folder from server.ini: the install
 * folder itself, or a folder of that login under ADSuserProfiles when the TerminalServices/WTS
 * setting is on.
 */
#include <quor/shared/workingfolder.h>

#include <quor/platform/ini.h>
#include <quor/platform/system.h>

using namespace Qt::StringLiterals;

namespace Useful {

namespace {

// The file of that name in the folder; a host or an installer on a system that ignores case may
// have written it in other capitals.
QString findInFolder(const QString &folder, const QString &name)
{
    const QString found = sys::findFileNoCase(folder, name);
    // No match still yields a path: the folder and the name as spelled here.
    return found.isEmpty() ? folder + name : found;
}

} // namespace

QString withSeparator(const QString &folder)
{
    // "/opt/q" and "/opt/q/" both give "/opt/q/", so names can be appended directly; an empty
    // folder gives "/".
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString ServerIniPath(const QString &installFolder)
{
    return findInFolder(withSeparator(installFolder), u"server.ini"_s);
}

WorkingFolder userWorkFolder(const QString &installFolder, const QString &login)
{
    WorkingFolder result;
    result.folder = withSeparator(installFolder);
    IniFile server;
    server.load(ServerIniPath(result.folder));
    result.terminalServices = server.readBool(u"TerminalServices"_s, u"WTS"_s, false);
    // Without terminal services every login works in the install folder itself.
    if (!result.terminalServices)
        return result;
    // A login that sys::isPlainFileName rejects is never joined into the path: the folder stays
    // the install folder and the caller must check loginRefused.
    if (!sys::isPlainFileName(login)) {
        result.loginRefused = true;
        return result;
    }
    // Install folder "/opt/q" with login "user1" gives "/opt/q/ADSuserProfiles/user1/".
    result.folder += u"ADSuserProfiles/"_s + login + u'/';
    return result;
}

QString ExcelDisIniPath(const QString &workingFolder)
{
    return findInFolder(withSeparator(workingFolder), u"quorexceldis.ini"_s);
}

ExcelDisFtpSettings ReadExcelDisFtpSettings(const QString &workingFolder)
{
    IniFile ini;
    ini.load(ExcelDisIniPath(workingFolder));
    ExcelDisFtpSettings settings;
    settings.ftpip = ini.readString(u"general"_s, u"ftpip"_s);
    settings.ftpuser = ini.readString(u"general"_s, u"ftpuser"_s);
    settings.ftppass = ini.readString(u"general"_s, u"ftppass"_s);
    settings.ftpremotedir = ini.readString(u"general"_s, u"ftpremotedir"_s);
    return settings;
}

} // namespace Useful
