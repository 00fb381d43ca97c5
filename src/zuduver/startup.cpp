#include <quor/zuduver/startup.h>

#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFileInfo>

#include <quor_config.h>

using namespace Qt::StringLiterals;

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

QString installationNotFound(const QString &userName, const QString &code, const QString &folder)
{
    return u"Installation not found for the current user ["_s + userName + u"]. Contact your System Administrator ("_s
        + code + u")\nPath: "_s + folder;
}

} // namespace

void openDesktopDatabase(TConfSettings &settings, TDatafiles &dm, bool fullDesktop, const QString &userName,
    bool isAdministrator, MenuLimiter *menu)
{
    const QString fileName = u"quordesktop.mdb"_s;
    QString error;
    if (!settings.TerminalServices) {
        dm.DatabasePath = settings.InstallFolder + fileName;
        if (!QFileInfo::exists(dm.DatabasePath)) {
            Useful::AttentionBox(dm.DatabasePath + u" does not exist"_s);
            dm.EndRun = true;
        }
        if (!dm.open(dm.DatabasePath, &error)) {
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
        if (!dm.open(path, &error)) {
            // Nothing in this mode can work without the database.
            dm.EndRun = true;
            Useful::AttentionBox(programErrorMessage() + u"\n"_s + error);
        }
        return;
    }

    if (!perUserExists) {
        Useful::MsgBox(installationNotFound(userName, u"0001"_s, settings.DependenciesFolder), u"Error"_s, 16);
        dm.EndRun = true;
        // The folder it fell back to is the shared installation's.
        if (settings.LoginRefused)
            return;
    }
    dm.DatabasePath = perUser;
    if (!dm.open(perUser, &error)) {
        dm.EndRun = true;
        Useful::AttentionBox(u"Unable to open file quordesktop.mdb. Zuduver will exit"_s);
    }
}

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
