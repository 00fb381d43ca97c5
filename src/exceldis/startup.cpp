/*
 * Works out the working folder, reads and writes quorexceldis.ini, splits the command line into
 * its switch and argument, and picks where a descriptor's workbook is saved; each function stands
 * alone.
 */
#include <quor/exceldis/startup.h>

#include <quor/platform/ini.h>
#include <quor/platform/system.h>
#include <quor/shared/useful.h>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exceldis {

QString workingFolderFor(const QString &programFolder)
{
    return Useful::userWorkFolder(programFolder, Useful::CurrentUserName()).folder;
}

QString settingsPath(const QString &workingFolder)
{
    return Useful::ExcelDisIniPath(workingFolder);
}

Settings readSettings(const QString &workingFolder)
{
    Settings s;
    // The FTP part comes from the shared reader; only the two switches are read here, from the
    // [ForVrinUse] section, and each is false when absent.
    static_cast<Useful::ExcelDisFtpSettings &>(s) = Useful::ReadExcelDisFtpSettings(workingFolder);
    IniFile ini;
    ini.load(settingsPath(workingFolder));
    s.debug = ini.readBool(u"ForVrinUse"_s, u"debug"_s, false);
    s.speedup = ini.readBool(u"ForVrinUse"_s, u"speedup"_s, false);
    return s;
}

bool writeFtpSettings(const QString &workingFolder, const Settings &settings, QString *error)
{
    IniFile ini;
    // Loading the file first keeps every other key and section when it is saved again.
    ini.load(settingsPath(workingFolder));
    ini.writeString(u"general"_s, u"ftpip"_s, settings.ftpip);
    ini.writeString(u"general"_s, u"ftpuser"_s, settings.ftpuser);
    ini.writeString(u"general"_s, u"ftppass"_s, settings.ftppass);
    ini.writeString(u"general"_s, u"ftpremotedir"_s, settings.ftpremotedir);
    return ini.save(settingsPath(workingFolder), true, error);
}

QString commandLineText(const QStringList &arguments)
{
    return arguments.join(u' ');
}

CommandLine parseCommandLine(const QString &text)
{
    CommandLine result;
    qsizetype position = text.indexOf(u"-p"_s);
    if (position >= 0) {
        result.switchText = u"-p"_s;
    } else {
        position = text.indexOf(u"-f"_s);
        if (position >= 0)
            result.switchText = u"-f"_s;
    }
    // For "prog -f /tmp/d.txt" the argument is "/tmp/d.txt", since position + 3 skips the switch
    // and one character; a switch at the very end gives an empty argument.
    if (position >= 0)
        result.argument = text.mid(position + 3);
    return result;
}

QString workbookPathFor(const QString &descriptorPath)
{
    const QFileInfo descriptor(descriptorPath);
    // completeBaseName drops only the last suffix, so "a.b.txt" gives "a.b.xlsx".
    const QString name = descriptor.completeBaseName() + u".xlsx"_s;
    const QFileInfo folder(descriptor.absolutePath());
    if (folder.isDir() && folder.isWritable())
        return descriptor.absolutePath() + u'/' + name;
    return sys::documentsFolder() + u'/' + name;
}

} // namespace exceldis
