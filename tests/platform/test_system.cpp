#include "desktopservices.h"
#include "instancechannel.h"
#include "system.h"
#include "testservers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(System, FindFileNoCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(u"INVOICE.fr3"_s), "x"));
    EXPECT_EQ(sys::findFileNoCase(dir.path(), u"invoice.FR3"_s), dir.filePath(u"INVOICE.fr3"_s));
    EXPECT_EQ(sys::findFileNoCase(dir.path(), u"INVOICE.fr3"_s), dir.filePath(u"INVOICE.fr3"_s));
    EXPECT_TRUE(sys::findFileNoCase(dir.path(), u"other.fr3"_s).isEmpty());
    EXPECT_TRUE(sys::findFileNoCase(dir.path(), u"../INVOICE.fr3"_s).isEmpty());
    for (const QString &bad : {u""_s, u"."_s, u".."_s, u"a/b"_s, u"a\\b"_s})
        EXPECT_FALSE(sys::isPlainFileName(bad)) << bad.toStdString();
}

TEST(System, OpenerCommandGetsTheTargetAsOneArgument)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"opened.txt"_s);
    const QString script = dir.filePath(u"opener.sh"_s);
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUOR_OPENER", script.toLocal8Bit());
    const QString target = u"http://example.com/a b;rm -rf x"_s;
    EXPECT_TRUE(desktop::openUrl(target));
    QDeadlineTimer deadline(5000);
    while (!QFile::exists(script + u".out"_s) && !deadline.hasExpired())
        QThread::msleep(20);
    QThread::msleep(50);
    EXPECT_EQ(readFile(script + u".out"_s), target.toUtf8());
    qputenv("QUOR_OPENER", "true");
}

TEST(System, InstanceChannelAnswersAfterHandling)
{
    const QString title = u"Quor Test Instance %1"_s.arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(InstanceChannel::askRunningInstanceToClose(title, 300)); // nobody listening

    InstanceChannel channel(title);
    ASSERT_TRUE(channel.listen());
    int handled = 0;
    QObject::connect(&channel, &InstanceChannel::closeRequested, &channel, [&] { ++handled; });
    // The asking side blocks, so it runs in a thread while this one serves the request.
    bool answered = false;
    QThread *asker = QThread::create([&] { answered = InstanceChannel::askRunningInstanceToClose(title, 5000); });
    asker->start();
    QDeadlineTimer deadline(5000);
    while (!asker->isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    asker->wait();
    delete asker;
    EXPECT_TRUE(answered);
    EXPECT_EQ(handled, 1);
}
