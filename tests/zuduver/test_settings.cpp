/*
 * Tests how TConfSettings loads its INI files and writes them back, each test in a temporary
 * install folder and home of its own. LoadINI gathers values from the install folder's server.ini
 * and from quordesktop.ini. When Terminal Services is on, quordesktop.ini comes from the login's
 * folder under ADSuserProfiles. SaveINI writes quordesktop.ini with its own section order.
 * Process-wide values change only when ApplyToProcess is called. The tests also cover a login that
 * cannot name a folder.
 */
#include "testservers.h"
#include <quor/platform/ini.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The saved-reports default is built from HOME, so pointing it at the temporary home keeps
        // the expected path known: home + "/Documents/QuorUserSave".
        qputenv("HOME", home.path().toLocal8Bit());
        // The trailing slash matters, because the expected folders are built as program + "XMLs",
        // with no separator added.
        program = install.path() + u'/';
    }
    // Clears the login override so the next test sees the real login; an empty override gives it
    // back.
    void TearDown() override { Useful::overrideCurrentUserNameForTesting({}); }

    QTemporaryDir install;
    QTemporaryDir home;
    QString program;
};

TEST_F(SettingsTest, DefaultsWithoutIniFiles)
{
    TConfSettings s;
    s.LoadINI(program);
    EXPECT_EQ(s.InstallFolder, program);
    EXPECT_EQ(s.DependenciesFolder, program);
    // LoadINI creates the XML folder when it is missing, but not the templates folder, as the next
    // checks show.
    EXPECT_EQ(s.XmlFolder, program + u"XMLs"_s);
    EXPECT_TRUE(QFileInfo(s.XmlFolder).isDir());
    EXPECT_EQ(s.TemplatesFolder, program + u"templates"_s);
    EXPECT_FALSE(QFileInfo::exists(s.TemplatesFolder));
    EXPECT_EQ(s.SavedReportsFolder, home.path() + u"/Documents/QuorUserSave"_s);
    EXPECT_TRUE(QFileInfo(s.AttachmentsFolder).isDir());
    EXPECT_TRUE(s.dontwannasendmails);
    EXPECT_TRUE(s.OLSendImmediatly);
    EXPECT_TRUE(s.localFtp_passive);
    EXPECT_TRUE(s.Compressed);
    EXPECT_TRUE(s.Enhanced);
    EXPECT_FALSE(s.FontsInside);
    EXPECT_EQ(s.ReservedTables, u"pointer reports roster"_s);
    EXPECT_EQ(s.NumRosterFields, 12);
    EXPECT_EQ(s.MaxColsRoster, 6);
    EXPECT_EQ(s.WallIndex, -1);
    EXPECT_TRUE(s.httpServerPath.endsWith(u"/Zuduver/templates"_s));
    EXPECT_EQ(s.Directory.LDAPGlobalPort, u"389"_s);
    EXPECT_EQ(s.DownloadPause, 3800);
}

TEST_F(SettingsTest, TerminalServicesUsesThePerUserFolder)
{
    // WTS=1 turns Terminal Services on. DependenciesFolder then becomes ADSuserProfiles/<login>/,
    // and quordesktop.ini is read from there.
    ASSERT_TRUE(writeFile(program + u"server.ini"_s, "[TerminalServices]\r\nWTS=1\r\n"));
    ASSERT_TRUE(writeFile(program + u"walls/sea.jpg"_s, "jpg"));
    ASSERT_TRUE(writeFile(program + u"ADSuserProfiles/jdoe/quordesktop.ini"_s, "[general]\r\npreview=1\r\n"));
    Useful::overrideCurrentUserNameForTesting(u"jdoe"_s);
    TConfSettings s;
    s.LoadINI(program);
    EXPECT_TRUE(s.TerminalServices);
    EXPECT_EQ(s.DependenciesFolder, program + u"ADSuserProfiles/jdoe/"_s);
    EXPECT_TRUE(s.preview);
    EXPECT_FALSE(QFileInfo::exists(s.XmlFolder)); // made by the user installation, not here
    // The wallpaper list holds bare file names taken from the install folder's walls folder, not
    // from the per-user folder.
    EXPECT_EQ(s.WallpaperFiles, QStringList {u"sea.jpg"_s});
}

TEST_F(SettingsTest, FtpPassiveIsReadButNeverWritten)
{
    // The key is written as "ftppassive " with a space before '=', yet LoadINI still reads it.
    // NumRosterFields holds text that is not a number.
    ASSERT_TRUE(writeFile(program + u"quordesktop.ini"_s,
        "[ftp]\r\nftppassive =1\r\nserver=ftp.example.com\r\n[Internal]\r\nNumRosterFields=x\r\n"));
    TConfSettings s;
    s.LoadINI(program);
    EXPECT_TRUE(s.FtpPassive);
    EXPECT_EQ(s.ftpserver, u"ftp.example.com"_s);
    EXPECT_EQ(s.NumRosterFields, 12); // not a number: the default
    // Edit1 is what SaveINI stores as remotepath_forms, and it also copies it into
    // RemotePathForms.
    s.Edit1 = u"/forms"_s;
    s.au_pass = u"secret"_s;
    ASSERT_TRUE(s.SaveINI());
    EXPECT_EQ(s.RemotePathForms, u"/forms"_s);

    // Rereads the saved file to see which raw keys SaveINI wrote or left alone.
    const IniFile kept(s.iniPath());
    EXPECT_TRUE(kept.hasKey(u"ftp"_s, u"ftppassive "_s)); // still there: never rewritten
    EXPECT_TRUE(kept.hasKey(u"ftp"_s, u"remotepath_system"_s));
    // The key exists with an empty value, so readString gives "" rather than the fallback "x".
    EXPECT_EQ(kept.readString(u"ftp"_s, u"remotepath_system"_s, u"x"_s), QString());
    EXPECT_EQ(kept.readString(u"ftp"_s, u"remotepath_forms"_s), u"/forms"_s);
    // The saved file, which also holds au_pass, ends with neither the group nor the other read bit
    // set.
    EXPECT_EQ(QFileInfo(s.iniPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // With the file gone, SaveINI writes everything from scratch. That shows it never writes the
    // spaced ftppassive key, and shows its exact section order.
    QFile::remove(s.iniPath());
    TConfSettings fresh;
    fresh.LoadINI(program);
    ASSERT_TRUE(fresh.SaveINI());
    const IniFile written(fresh.iniPath());
    EXPECT_FALSE(written.hasKey(u"ftp"_s, u"ftppassive "_s));
    EXPECT_EQ(written.sections(),
        (QStringList {u"general"_s, u"email"_s, u"ftp"_s, u"update"_s, u"http"_s, u"ServerPath"_s, u"PDF Exporter"_s,
            u"MSOutlook"_s, u"SystemTables"_s, u"Internal"_s, u"wallpaper"_s, u"LocalFTP"_s}));
    // mid(6, 4) takes the 7th to 10th keys of [email], so this pins their order inside the
    // section.
    EXPECT_EQ(written.keys(u"email"_s).mid(6, 4),
        (QStringList {u"logonuser"_s, u"logonpassword"_s, u"authentication"_s, u"au_user"_s}));
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip)
{
    TConfSettings s;
    s.LoadINI(program);
    s.preview = true;
    s.dontwannasendmails = false;
    s.UpdateVia = 1;
    s.TarmelServerPath = u"/srv/Shared Jobs"_s;
    s.localFtp_passive = false;
    s.OLFolder = u"Outbox"_s;
    ASSERT_TRUE(s.SaveINI());
    TConfSettings again;
    again.LoadINI(program);
    EXPECT_TRUE(again.preview);
    EXPECT_FALSE(again.dontwannasendmails);
    EXPECT_EQ(again.UpdateVia, 1);
    EXPECT_EQ(again.TarmelServerPath, u"/srv/Shared Jobs"_s);
    EXPECT_FALSE(again.localFtp_passive);
    EXPECT_EQ(again.OLFolder, u"Outbox"_s);
}

TEST_F(SettingsTest, LoadingChangesNoProcessValueUntilApplied)
{
    ASSERT_TRUE(writeFile(program + u"server.ini"_s, "[Security]\r\nAdminGroup=quor-admins\r\n"));
    ASSERT_TRUE(writeFile(program + u"quordesktop.ini"_s, "[Internal]\r\nDownloadPause=25\r\n"));
    const QString groupBefore = Useful::administratorsGroup();
    const int pauseBefore = Useful::downloadPause();
    ASSERT_NE(groupBefore, u"quor-admins"_s);
    ASSERT_NE(pauseBefore, 25);

    TConfSettings s;
    // With the second argument true, AdminGroup and DownloadPause land only on the settings
    // object. The process-wide Useful values stay as they were, as the checks below show.
    s.LoadINI(program, true);
    EXPECT_EQ(s.AdminGroup, u"quor-admins"_s);
    EXPECT_EQ(s.DownloadPause, 25);
    EXPECT_EQ(Useful::administratorsGroup(), groupBefore);
    EXPECT_EQ(Useful::downloadPause(), pauseBefore);

    s.ApplyToProcess();
    EXPECT_EQ(Useful::administratorsGroup(), u"quor-admins"_s);
    EXPECT_EQ(Useful::downloadPause(), 25);
    // Puts the process-wide values back so later tests start from the same state.
    Useful::setAdministratorsGroup(groupBefore);
    Useful::setDownloadPause(pauseBefore);
}

TEST_F(SettingsTest, PerUserFolderFollowsTheSharedRule)
{
    // The installer may write the file in capitals; its other sections are read from it too.
    ASSERT_TRUE(writeFile(
        program + u"SERVER.INI"_s, "[TerminalServices]\r\nWTS=1\r\n[ActiveDirectoryServices]\r\ndomain=corp\r\n"));
    ASSERT_TRUE(writeFile(program + u"ADSuserProfiles/jdoe/quordesktop.ini"_s, "[general]\r\npreview=1\r\n"));
    Useful::overrideCurrentUserNameForTesting(u"jdoe"_s);
    TConfSettings s;
    s.LoadINI(program);
    EXPECT_TRUE(s.TerminalServices);
    // A plain login names a folder, so it is not refused.
    EXPECT_FALSE(s.LoginRefused);
    EXPECT_EQ(s.Directory.domain, u"corp"_s);
    EXPECT_EQ(s.DependenciesFolder, program + u"ADSuserProfiles/jdoe/"_s);
    EXPECT_TRUE(s.preview);

    // (An empty override gives the real login back, so the empty name is left to the shared rule's table.)
    for (const QString &login : {u"../jdoe"_s, u"a/b"_s, u".."_s}) {
        SCOPED_TRACE(login.toStdString());
        Useful::overrideCurrentUserNameForTesting(login);
        TConfSettings refused;
        refused.LoadINI(program);
        EXPECT_TRUE(refused.TerminalServices);
        EXPECT_TRUE(refused.LoginRefused);
        EXPECT_EQ(refused.DependenciesFolder, program);
        EXPECT_FALSE(refused.preview);
    }
}
