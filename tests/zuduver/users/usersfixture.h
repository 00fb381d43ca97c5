#pragma once

#include "testservers.h"
#include <quor/zuduver/data/serverdb.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

// A shared installation in a scratch folder: the program folder with server.mdb, "insusers.ini"
// naming a folder and a file, and the administrator "Administrator" working in
// ADSuserProfiles/Administrator/.
class UsersFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program = dir.path() + QStringLiteral("/quor/");
        ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("ADSuserProfiles/Administrator")));
        ASSERT_TRUE(writeFile(program + QStringLiteral("support/help/guide.txt"), "guide"));
        ASSERT_TRUE(writeFile(program + QStringLiteral("logo.txt"), "logo"));
        ASSERT_TRUE(writeFile(program + QStringLiteral("insusers.ini"), "Dir=support\r\n\r\nlogo.txt\r\n"));
        settings.InstallFolder = program;
        settings.DependenciesFolder = program + QStringLiteral("ADSuserProfiles/Administrator/");
        QString error;
        ASSERT_TRUE(ServerDatabase::create(program + QStringLiteral("server.mdb"), &error)) << error.toStdString();
        ASSERT_TRUE(ServerDatabase::open(program + QStringLiteral("server.mdb"), connection, &error))
            << error.toStdString();
    }
    void TearDown() override { QSqlDatabase::removeDatabase(connection); }

    QSqlDatabase server() const { return QSqlDatabase::database(connection, false); }
    void exec(const QString &sql)
    {
        QSqlQuery query(server());
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }
    QString profile(const QString &user) const { return program + QStringLiteral("ADSuserProfiles/") + user + u'/'; }

    QTemporaryDir dir;
    QString program;
    TConfSettings settings;
    const QString connection = QStringLiteral("users-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};
