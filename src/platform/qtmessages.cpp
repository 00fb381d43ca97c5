/*
 * When Qt runs on the offscreen platform and QUOR_DEBUG is empty, quietWhenOffscreen installs a
 * handler that drops debug, info and warning messages and passes critical and fatal ones to the
 * earlier handler; the null test on previousHandler makes any later call do nothing.
 */
#include <quor/platform/qtmessages.h>

#include <QByteArray>
#include <QtGlobal>

namespace qtmessages {

namespace {

QtMessageHandler previousHandler = nullptr;

void quietQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)
        return;
    previousHandler(type, context, message);
}

} // namespace

void quietWhenOffscreen()
{
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QUOR_DEBUG") && !previousHandler)
        previousHandler = qInstallMessageHandler(quietQtMessage);
}

} // namespace qtmessages
