#pragma once

#include <quor/zuduver/mail/mailclient.h>

#include <QString>
#include <QStringList>

// A mail item shown in the desktop mail program's compose window for the user to send. Where
// the original desktop drove a mail program through its automation interface, this hands the
// item to the desktop's mail program (see mailclient.h).

struct TOutlookItem
{
    QStringList Attachments; // full paths, attached in this order
    QString To;
    QString Subject;
    QString Body;
};

// Shows the item in a compose window. Status CannotStart means the mail program cannot be used
// at all (the callers then open their own mail form); Failed means it was found but did not take
// the item, with the error text the caller shows.
mailclient::Result OpenOutlookMail(const TOutlookItem &item);

// The connection test of the configuration window: opens a test mail to `supportAddress`. Empty
// when it worked; otherwise the error text with the explanations the window shows.
QString OutlookTest(const QString &supportAddress);
