/*
 * Loads the desktop program's configuration from two INI files into TConfSettings and writes the
 * per-user part back. LoadINI first fixes the install folder and reads the shared server INI:
 * directory services, the admin group and the vendor site. It then resolves the user's working
 * folder, which replaces DependenciesFolder and decides which folders are created, and last reads
 * the per-user INI at iniPath(). ApplyToProcess pushes two loaded values into process-wide Useful
 * settings, so it belongs after LoadINI. SaveINI writes only the per-user fields back; the server
 * INI is only read.
 */
#include <quor/zuduver/settings/settings.h>

#include <quor/platform/ini.h>
#include <quor/shared/useful.h>
#include <quor/shared/workingfolder.h>

#include <QDir>
#include <QFileInfo>

#include <quor_config.h>

using namespace Qt::StringLiterals;

// Defaults used until LoadINI runs; LoadINI replaces both from the server and user INI files.
TConfSettings::TConfSettings()
    : httpServerPath(QStringLiteral(QUOR_VENDOR_SITE "/Zuduver/templates"))
    , VendorSite(QStringLiteral(QUOR_VENDOR_SITE))
{ }

void TConfSettings::LoadINI(const QString &programFolder, bool fullDesktop)
{
    InstallFolder = Useful::withSeparator(programFolder);
    // Until the working folder is resolved below, DependenciesFolder is the install folder, so
    // wallpapers are always listed from the installation's walls folder.
    DependenciesFolder = InstallFolder;

    // The list is cleared first, so a second LoadINI does not append the same files again.
    WallpaperFiles.clear();
    Useful::ListFiles(DependenciesFolder + u"walls/*.jpg"_s, WallpaperFiles);

    const IniFile server(Useful::ServerIniPath(InstallFolder));
    ActiveDirectory = server.readBool(u"ActiveDirectoryServices"_s, u"ADS"_s, false);
    const QString ads = u"ActiveDirectoryServices"_s;
    Directory.domain = server.readString(ads, u"domain"_s);
    Directory.extension = server.readString(ads, u"extension"_s, u"com"_s);
    Directory.SQL = server.readString(ads, u"SQL"_s);
    Directory.StrConn = server.readString(ads, u"StrConn"_s);
    Directory.contexto = server.readString(ads, u"contexto"_s, u"user"_s);
    Directory.LDAPSQLQuery = server.readString(ads, u"LDAPSQLQuery"_s);
    Directory.LDAPGlobalServer = server.readString(ads, u"LDAPGlobalServer"_s);
    Directory.LDAPGlobalPort = server.readString(ads, u"LDAPGlobalPort"_s, u"389"_s);
    Directory.titulos = server.readString(ads, u"titulos"_s);
    Directory.campoCuenta = server.readString(ads, u"campoCuenta"_s, u"samAccountName"_s);
    Directory.anchos = server.readString(ads, u"anchos"_s);
    AdminGroup = server.readString(u"Security"_s, u"AdminGroup"_s, u"sudo"_s);
    VendorSite = server.readString(u"Internal"_s, u"VendorSite"_s, QStringLiteral(QUOR_VENDOR_SITE));
    // VendorSite ends with no slash, however many were written: a value ending in two slashes
    // loses both. httpServerPath's default below appends "/Zuduver/templates" to it, so this must
    // come first.
    while (VendorSite.endsWith(u'/'))
        VendorSite.chop(1);

    // The result replaces DependenciesFolder, so the XML and template folders below are derived
    // from the working folder rather than the install folder.
    const Useful::WorkingFolder work = Useful::userWorkFolder(InstallFolder, Useful::CurrentUserName());
    TerminalServices = work.terminalServices;
    LoginRefused = work.loginRefused;
    DependenciesFolder = work.folder;

    XmlFolder = DependenciesFolder + u"XMLs"_s;
    // Under Terminal Services the XML folder is never created here. mkdir makes only the last
    // level, so the working folder itself must already exist.
    if (!TerminalServices && !QFileInfo::exists(XmlFolder))
        QDir().mkdir(XmlFolder);
    TemplatesFolder = DependenciesFolder + u"templates"_s;
    SavedReportsFolder = Useful::MyDocumentsPath() + u"/QuorUserSave"_s;
    AttachmentsFolder = Useful::MyDocumentsPath() + u"/QuorAttachments"_s;
    // A new account may have no Documents folder yet, so the parents are made too.
    for (const QString &folder : {SavedReportsFolder, AttachmentsFolder}) {
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder);
    }

    const IniFile ini(iniPath());
    EraseReports = ini.readBool(u"general"_s, u"erasereports"_s, false);
    preview = ini.readBool(u"general"_s, u"preview"_s, false);
    eraseXML = ini.readBool(u"general"_s, u"eraseXML"_s, false);
    dontwannasendmails = ini.readBool(u"email"_s, u"dontwannasendmails"_s, true);
    AllwaysUseOurMailDispatcher = ini.readBool(u"email"_s, u"AllwaysUseOurMailDispatcher"_s, false);
    Iemailusername = ini.readString(u"email"_s, u"username"_s);
    Iemailaddress = ini.readString(u"email"_s, u"emailaddress"_s);
    Iemailincoming = ini.readString(u"email"_s, u"incomingserver"_s);
    Iemailoutgoing = ini.readString(u"email"_s, u"outgoingserver"_s);
    enableAUTH = ini.readBool(u"email"_s, u"authentication"_s, false);
    au_user = ini.readString(u"email"_s, u"au_user"_s);
    au_pass = ini.readString(u"email"_s, u"au_pass"_s);
    Iemailloguser = ini.readString(u"email"_s, u"logonuser"_s);
    Iemaillogpass = ini.readString(u"email"_s, u"logonpassword"_s);
    // With no key, smtpsecurity keeps the value it already holds.
    smtpsecurity = ini.readString(u"email"_s, u"smtpsecurity"_s, smtpsecurity);
    ftpserver = ini.readString(u"ftp"_s, u"server"_s);
    ftpuser = ini.readString(u"ftp"_s, u"ftpuser"_s);
    ftppass = ini.readString(u"ftp"_s, u"ftppassword"_s);
    RemotePathHelp = ini.readString(u"ftp"_s, u"remotepath_hlp"_s);
    // Edit2 and Edit1 are working copies of the two remote paths for the settings window; SaveINI
    // copies them back into RemotePathHelp and RemotePathForms before writing.
    Edit2 = RemotePathHelp;
    RemotePathForms = ini.readString(u"ftp"_s, u"remotepath_forms"_s);
    Edit1 = RemotePathForms;
    FtpPassive = ini.readBool(u"ftp"_s, u"ftppassive "_s, false);
    ifupdate = ini.readBool(u"update"_s, u"autoupdate"_s, false);
    UpdateVia = ini.readInteger(u"update"_s, u"updatevia"_s, 0);
    // The default follows the VendorSite read from the server INI above: a site "S" gives
    // "S/Zuduver/templates" when the user INI has no value.
    httpServerPath = ini.readString(u"http"_s, u"httpServerPath"_s, VendorSite + u"/Zuduver/templates"_s);
    TarmelServerPath = ini.readString(u"ServerPath"_s, u"TarmelServerPath"_s);
    OLSendImmediatly = ini.readBool(u"MSOutlook"_s, u"OLSendImmediatly"_s, true);
    OLFolder = ini.readString(u"MSOutlook"_s, u"OLFolder"_s);
    Compressed = ini.readBool(u"PDF Exporter"_s, u"Compressed"_s, true);
    Enhanced = ini.readBool(u"PDF Exporter"_s, u"Enhanced"_s, true);
    FontsInside = ini.readBool(u"PDF Exporter"_s, u"FontsInside"_s, false);
    ReservedTables = ini.readString(u"SystemTables"_s, u"ReservedTables"_s, u"pointer reports roster"_s);
    MaxColsRoster = ini.readInteger(u"Internal"_s, u"MaxColsRoster"_s, 6);
    NumRosterFields = ini.readInteger(u"Internal"_s, u"NumRosterFields"_s, 12);
    CheckBox1 = ini.readBool(u"wallpaper"_s, u"wall"_s, false);
    localFtp_host = ini.readString(u"LocalFTP"_s, u"LocalFTP_host"_s);
    localFtp_user = ini.readString(u"LocalFTP"_s, u"LocalFTP_user"_s);
    localFtp_pass = ini.readString(u"LocalFTP"_s, u"LocalFTP_pass"_s);
    localFtp_passive = ini.readBool(u"LocalFTP"_s, u"LocalFTP_passive"_s, true);
    localFtp_remotedir = ini.readString(u"LocalFTP"_s, u"LocalFTP_remotedir"_s);
    DownloadPause = ini.readInteger(u"Internal"_s, u"DownloadPause"_s, 3800);
    // A negative value becomes 0; for example, -500 gives 0. The value is the wait in milliseconds
    // passed when the database is opened.
    DatabaseWait = qMax(0, ini.readInteger(u"Internal"_s, u"DatabaseWait"_s, 15000));

    // The wallpaper choice matters only when the main window is shown.
    if (fullDesktop) {
        // WallIndex changes only in full desktop mode. Otherwise, and when wallpaper is on but no
        // files were found, it keeps its earlier value.
        if (CheckBox1) {
            if (!WallpaperFiles.isEmpty()) {
                WallIndex = ini.readInteger(u"wallpaper"_s, u"whatwall"_s, -1);
                // A stored index past the list falls back to -1: with three files, 3 or more gives
                // -1, while 0 to 2 are kept.
                if (WallIndex >= WallpaperFiles.size())
                    WallIndex = -1;
            }
        } else {
            // Wallpaper off means no index, so SaveINI then writes -1 for whatwall.
            WallIndex = -1;
        }
    }
}

// Copies the admin group and download pause into process-wide Useful settings. Called after
// LoadINI, the INI values or their defaults ("sudo" and 3800) take effect.
void TConfSettings::ApplyToProcess() const
{
    Useful::setAdministratorsGroup(AdminGroup);
    Useful::setDownloadPause(DownloadPause);
}

// Writes the per-user fields to the user INI and returns the result of saving it, with any failure
// text in error. Server INI values such as ActiveDirectory and AdminGroup are not written.
bool TConfSettings::SaveINI(QString *error)
{
    IniFile ini(iniPath());
    ini.writeBool(u"general"_s, u"erasereports"_s, EraseReports);
    ini.writeBool(u"general"_s, u"preview"_s, preview);
    ini.writeBool(u"general"_s, u"eraseXML"_s, eraseXML);
    ini.writeBool(u"email"_s, u"dontwannasendmails"_s, dontwannasendmails);
    ini.writeBool(u"email"_s, u"AllwaysUseOurMailDispatcher"_s, AllwaysUseOurMailDispatcher);
    ini.writeString(u"email"_s, u"username"_s, Iemailusername);
    ini.writeString(u"email"_s, u"emailaddress"_s, Iemailaddress);
    ini.writeString(u"email"_s, u"incomingserver"_s, Iemailincoming);
    ini.writeString(u"email"_s, u"outgoingserver"_s, Iemailoutgoing);
    ini.writeString(u"email"_s, u"logonuser"_s, Iemailloguser);
    ini.writeString(u"email"_s, u"logonpassword"_s, Iemaillogpass);
    ini.writeBool(u"email"_s, u"authentication"_s, enableAUTH);
    ini.writeString(u"email"_s, u"au_user"_s, au_user);
    ini.writeString(u"email"_s, u"au_pass"_s, au_pass);
    ini.writeString(u"email"_s, u"smtpsecurity"_s, smtpsecurity);
    // Edits made in the download settings window take effect at once.
    RemotePathHelp = Edit2;
    RemotePathForms = Edit1;
    ini.writeString(u"ftp"_s, u"server"_s, ftpserver);
    ini.writeString(u"ftp"_s, u"ftpuser"_s, ftpuser);
    ini.writeString(u"ftp"_s, u"ftppassword"_s, ftppass);
    ini.writeString(u"ftp"_s, u"remotepath_system"_s, RemotePathSystem);
    ini.writeString(u"ftp"_s, u"remotepath_hlp"_s, RemotePathHelp);
    ini.writeString(u"ftp"_s, u"remotepath_forms"_s, RemotePathForms);
    ini.writeBool(u"update"_s, u"autoupdate"_s, ifupdate);
    ini.writeInteger(u"update"_s, u"updatevia"_s, UpdateVia);
    ini.writeString(u"http"_s, u"httpServerPath"_s, httpServerPath);
    ini.writeString(u"ServerPath"_s, u"TarmelServerPath"_s, TarmelServerPath);
    ini.writeBool(u"PDF Exporter"_s, u"Compressed"_s, Compressed);
    ini.writeBool(u"PDF Exporter"_s, u"Enhanced"_s, Enhanced);
    ini.writeBool(u"PDF Exporter"_s, u"FontsInside"_s, FontsInside);
    ini.writeBool(u"MSOutlook"_s, u"OLSendImmediatly"_s, OLSendImmediatly);
    ini.writeString(u"MSOutlook"_s, u"OLFolder"_s, OLFolder);
    ini.writeString(u"SystemTables"_s, u"ReservedTables"_s, ReservedTables);
    ini.writeInteger(u"Internal"_s, u"MaxColsRoster"_s, MaxColsRoster);
    ini.writeInteger(u"Internal"_s, u"NumRosterFields"_s, NumRosterFields);
    ini.writeBool(u"wallpaper"_s, u"wall"_s, CheckBox1);
    // WallIndex may be -1, meaning no wallpaper chosen; LoadINI turns an out-of-range stored value
    // back into -1.
    ini.writeInteger(u"wallpaper"_s, u"whatwall"_s, WallIndex);
    ini.writeString(u"LocalFTP"_s, u"LocalFTP_host"_s, localFtp_host);
    ini.writeString(u"LocalFTP"_s, u"LocalFTP_user"_s, localFtp_user);
    ini.writeString(u"LocalFTP"_s, u"LocalFTP_pass"_s, localFtp_pass);
    ini.writeBool(u"LocalFTP"_s, u"LocalFTP_passive"_s, localFtp_passive);
    ini.writeString(u"LocalFTP"_s, u"LocalFTP_remotedir"_s, localFtp_remotedir);
    return ini.save(true, error);
}
