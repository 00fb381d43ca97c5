#pragma once

#include <QString>
#include <QStringList>

// Every setting of the desktop client, held for the whole run under the names the rest of the
// program uses. The values come from two INI files: "server.ini" in the program folder (written
// by the installation and the user administration) and "quordesktop.ini" in the user's
// dependencies folder. The configuration windows edit this object; SaveINI writes it back.
class TConfSettings
{
public:
    // Paths. InstallFolder and DependenciesFolder end with a separator; the others carry none.
    QString InstallFolder;
    QString DependenciesFolder;
    QString XmlFolder;
    QString TemplatesFolder;
    QString SavedReportsFolder;
    QString AttachmentsFolder;
    QString PdfOutFolder;
    QString RemotePathHelp;
    QString RemotePathForms;
    QString RemotePathSystem; // never assigned: written empty at every save
    QString ReservedTables = QStringLiteral("pointer reports roster");
    int MaxColsRoster = 6;
    int NumRosterFields = 12;
    int WallIndex = -1;
    bool TerminalServices = false;
    // Terminal services are on but the login name cannot name a folder of its own: there is no
    // per-user installation to use.
    bool LoginRefused = false;
    bool ActiveDirectory = false;
    bool FtpPassive = false;
    QStringList WallpaperFiles; // names of the pictures in the program folder's "walls"

    // [general]
    bool EraseReports = false;
    bool preview = false;
    bool eraseXML = false;
    // [email]
    bool dontwannasendmails = true;
    bool AllwaysUseOurMailDispatcher = false;
    QString Iemailusername;
    QString Iemailaddress;
    QString Iemailincoming;
    QString Iemailoutgoing;
    bool enableAUTH = false; // of the SMTP authentication window
    QString au_user;
    QString au_pass;
    QString Iemailloguser;
    QString Iemaillogpass;
    // How the outgoing server's connection is secured: "starttls-if-offered" (encrypt when the
    // server offers it), "starttls" (refuse to log in without encryption) or "tls" (implicit TLS,
    // usually port 465). Iemailoutgoing may carry the port as "host:port".
    QString smtpsecurity = QStringLiteral("starttls-if-offered");
    // [ftp], edited in the download settings window
    QString ftpserver;
    QString ftpuser;
    QString ftppass;
    QString Edit1; // the download settings window's copy of RemotePathForms
    QString Edit2; // the download settings window's copy of RemotePathHelp
    // [update]
    bool ifupdate = false;
    int UpdateVia = 0; // 0 "HTTP protocol", 1 "FTP protocol"
    // [http]
    QString httpServerPath;
    // [ServerPath]
    QString TarmelServerPath;
    // [MSOutlook], of the Outlook settings window
    bool OLSendImmediatly = true;
    QString OLFolder;
    // [PDF Exporter]
    bool Compressed = true;
    bool Enhanced = true;
    bool FontsInside = false;
    // [wallpaper]
    bool CheckBox1 = false;
    // [LocalFTP]
    QString localFtp_host;
    QString localFtp_user;
    QString localFtp_pass;
    bool localFtp_passive = true;
    QString localFtp_remotedir;

    // server.ini [ActiveDirectoryServices], used by the user administration.
    struct DirectoryServices
    {
        QString domain;
        QString extension = QStringLiteral("com");
        QString SQL;
        QString StrConn;
        QString contexto = QStringLiteral("user");
        QString LDAPSQLQuery;
        QString LDAPGlobalServer;
        QString LDAPGlobalPort = QStringLiteral("389");
        QString titulos;
        QString campoCuenta = QStringLiteral("samAccountName");
        QString anchos;
    } Directory;

    // Installation values of our own: the group whose members are administrators (server.ini
    // [Security] AdminGroup) and the pause after every download (quordesktop.ini [Internal]
    // DownloadPause, in milliseconds). Both are read, never written, and both hold for the whole
    // process once ApplyToProcess has run.
    QString AdminGroup = QStringLiteral("sudo");
    int DownloadPause = 3800;
    // How long a starting instance waits for a closing one to release the job database
    // (quordesktop.ini [Internal] DatabaseWait, in milliseconds; read, never written).
    int DatabaseWait = 15000;
    // The vendor's web site, without a trailing slash: the build setting, unless server.ini
    // [Internal] VendorSite names another (a test server, a site's own mirror). The default HTTP
    // server path and the help file's address start with it.
    QString VendorSite;

    TConfSettings();

    // Resolves the folders from the program folder and the per-user rule (Useful::userWorkFolder),
    // creates the folders that must exist, and reads both INI files. `fullDesktop` says whether
    // the main window is shown (the wallpaper choice is only loaded then). A missing or unreadable
    // file gives the defaults. The values stay in this object: nothing else in the process changes.
    void LoadINI(const QString &programFolder, bool fullDesktop = false);
    // Hands the values the whole process shares to their owners: the administrators group and
    // the pause after every download.
    void ApplyToProcess() const;
    // Writes quordesktop.ini in the dependencies folder, owner-only because it holds passwords.
    bool SaveINI(QString *error = nullptr);

    QString iniPath() const { return DependenciesFolder + QStringLiteral("quordesktop.ini"); }
    // The address of the compiled help file on the vendor's site.
    QString helpFileUrl() const { return VendorSite + QStringLiteral("/Zuduver/help/quordesktop.chm"); }
};
