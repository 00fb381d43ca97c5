#include "testservers.h"
#include <quor/platform/ini.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qt::StringLiterals;

TEST(Ini, ReadsByWindowsProfileRules)
{
    IniFile ini;
    ini.parse("; comment\r\n[General]\r\nPreview=1\r\n  Count = 42 \r\nname=Some Text=with equals\r\n"
              "[ftp]\r\nftppassive =1\r\nbad=12x\r\n[Empty]\r\n");
    EXPECT_TRUE(ini.readBool(u"general"_s, u"preview"_s, false));
    EXPECT_EQ(ini.readInteger(u"GENERAL"_s, u"count"_s, 0), 42);
    EXPECT_EQ(ini.readString(u"general"_s, u"NAME"_s), u"Some Text=with equals"_s);
    EXPECT_TRUE(ini.readBool(u"ftp"_s, u"ftppassive "_s, false));
    EXPECT_EQ(ini.readInteger(u"ftp"_s, u"bad"_s, 7), 7); // not a number: the default
    EXPECT_EQ(ini.readString(u"missing"_s, u"key"_s, u"dflt"_s), u"dflt"_s);
    EXPECT_FALSE(ini.readBool(u"general"_s, u"absent"_s, false));
    EXPECT_TRUE(ini.readBool(u"general"_s, u"absent"_s, true));
    EXPECT_EQ(ini.keys(u"General"_s), (QStringList {u"Preview"_s, u"  Count "_s, u"name"_s}));
}

TEST(Ini, MissingFileGivesDefaults)
{
    IniFile ini;
    EXPECT_FALSE(ini.load(u"/nonexistent/quor.ini"_s));
    EXPECT_EQ(ini.readInteger(u"a"_s, u"b"_s, 5), 5);
}

TEST(Ini, WritesKeepEveryOtherLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"app.ini"_s);
    ASSERT_TRUE(writeFile(path, "; keep me\r\n[ftp]\r\nserver=old\r\nftppassive =1\r\n\r\n[other]\r\nx=1\r\n"));
    IniFile ini(path);
    ini.writeString(u"FTP"_s, u"Server"_s, u"new host"_s);
    ini.writeString(u"ftp"_s, u"ftpuser"_s, u"joe"_s);
    ini.writeBool(u"general"_s, u"preview"_s, true);
    ASSERT_TRUE(ini.save(true));
    EXPECT_EQ(readFile(path),
        "; keep me\r\n[ftp]\r\nserver=new host\r\nftppassive =1\r\nftpuser=joe\r\n\r\n"
        "[other]\r\nx=1\r\n[general]\r\npreview=1\r\n");
    EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    IniFile again(path);
    EXPECT_EQ(again.readString(u"ftp"_s, u"server"_s), u"new host"_s);
}

TEST(Ini, Latin1FileIsReadAsLatin1)
{
    IniFile ini;
    ini.parse("[a]\nname=Jos\xe9\n");
    EXPECT_EQ(ini.readString(u"a"_s, u"name"_s), u"Jos\u00e9"_s);
}
