/*
 * Tests how userWorkFolder picks a per-user folder below an installation folder from server.ini
 * and the login, and how the ini files are found whatever the case of their names. Each
 * PerUserRule case gets a fresh temporary installation folder and, if it names one, a server.ini.
 * It then checks the resulting folder, the terminal-services flag and the refusal flag twice, once
 * for the folder given without a trailing separator and once with one.
 */
#include "testservers.h"
#include <quor/shared/workingfolder.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(WorkingFolder, PerUserRule)
{
    struct Case
    {
        const char *name;
        QString serverIniName; // empty: no server.ini
        QByteArray serverIni;
        QString login;
        QString expected; // below the installation folder
        bool terminalServices;
        bool loginRefused;
    };
    // The ini text uses CR LF line ends.
    const QByteArray wtsOn = "[TerminalServices]\r\nWTS=1\r\n";
    const QList<Case> cases {
        {"no server.ini", {}, {}, u"alice"_s, QString(), false, false},
        {"terminal services off", u"server.ini"_s, "[TerminalServices]\r\nWTS=0\r\n", u"alice"_s, QString(), false,
            false},
        {"safe login", u"server.ini"_s, wtsOn, u"alice"_s, u"ADSuserProfiles/alice/"_s, true, false},
        {"login with dots inside", u"server.ini"_s, wtsOn, u"j.doe..x"_s, u"ADSuserProfiles/j.doe..x/"_s, true, false},
        {"server.ini in capitals", u"SERVER.INI"_s, wtsOn, u"alice"_s, u"ADSuserProfiles/alice/"_s, true, false},
        {"mixed-case section and key", u"Server.Ini"_s, "[terminalservices]\r\nwts=1\r\n", u"bob"_s,
            u"ADSuserProfiles/bob/"_s, true, false},
        {"login leaving the folder", u"server.ini"_s, wtsOn, u"../x"_s, QString(), true, true},
        {"login with a separator", u"server.ini"_s, wtsOn, u"a/b"_s, QString(), true, true},
        {"login with a backslash", u"server.ini"_s, wtsOn, u"a\\b"_s, QString(), true, true},
        {"parent folder as login", u"server.ini"_s, wtsOn, u".."_s, QString(), true, true},
        {"empty login", u"SERVER.INI"_s, wtsOn, QString(), QString(), true, true},
        {"unsafe login, terminal services off", u"server.ini"_s, "[TerminalServices]\r\nWTS=0\r\n", u"../x"_s,
            QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir install;
        const QString root = install.path() + u'/';
        if (!c.serverIniName.isEmpty()) {
            ASSERT_TRUE(writeFile(root + c.serverIniName, c.serverIni));
        }
        // The folder is the same whether or not the caller ends it with a separator.
        for (const QString &folder : {install.path(), root}) {
            const Useful::WorkingFolder work = Useful::userWorkFolder(folder, c.login);
            // The expected value is relative and is always appended to the installation path
            // ending in '/'.
            EXPECT_EQ(work.folder, root + c.expected);
            EXPECT_EQ(work.terminalServices, c.terminalServices);
            EXPECT_EQ(work.loginRefused, c.loginRefused);
        }
    }
}

TEST(WorkingFolder, ServerIniAndExcelDisIniWhateverTheirCase)
{
    QTemporaryDir install;
    const QString root = install.path() + u'/';
    // With no file there, the path is built with the lower-case name.
    EXPECT_EQ(Useful::ServerIniPath(install.path()), root + u"server.ini"_s); // none there: the usual name
    EXPECT_EQ(Useful::ExcelDisIniPath(root), root + u"quorexceldis.ini"_s);
    // With no ini file, the settings come back empty.
    EXPECT_TRUE(Useful::ReadExcelDisFtpSettings(root).ftpip.isEmpty());

    ASSERT_TRUE(writeFile(root + u"Server.INI"_s, ""));
    ASSERT_TRUE(writeFile(root + u"QUOREXCELDIS.INI"_s,
        "[General]\r\nftpip=10.0.0.1\r\nftpuser=host\r\nftppass=pw\r\nftpremotedir=/out\r\n"));
    // Once a file exists under another case, that spelling is returned.
    EXPECT_EQ(Useful::ServerIniPath(root), root + u"Server.INI"_s);
    EXPECT_EQ(Useful::ExcelDisIniPath(install.path()), root + u"QUOREXCELDIS.INI"_s);
    const Useful::ExcelDisFtpSettings ftp = Useful::ReadExcelDisFtpSettings(root);
    EXPECT_EQ(ftp.ftpip, u"10.0.0.1"_s);
    EXPECT_EQ(ftp.ftpuser, u"host"_s);
    EXPECT_EQ(ftp.ftppass, u"pw"_s);
    EXPECT_EQ(ftp.ftpremotedir, u"/out"_s);

    // The exact name wins over another spelling.
    ASSERT_TRUE(writeFile(root + u"quorexceldis.ini"_s, "[general]\r\nftpip=exact\r\n"));
    EXPECT_EQ(Useful::ReadExcelDisFtpSettings(root).ftpip, u"exact"_s);
}

} // namespace
