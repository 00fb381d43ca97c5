/*
 * Opens a URL, file or folder. When QUOR_OPENER is set, its command is started detached with the
 * target as the last argument; otherwise Qt's desktop services open a URL built from the target.
 */
#include <quor/platform/desktopservices.h>

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace desktop {

namespace {

bool open(const QString &target, const QUrl &url)
{
    const QString opener = qEnvironmentVariable("QUOR_OPENER");
    if (!opener.isEmpty()) {
        QStringList command = QProcess::splitCommand(opener);
        // An opener of only spaces splits to nothing and fails.
        if (command.isEmpty())
            return false;
        const QString program = command.takeFirst();
        command.append(target);
        return QProcess::startDetached(program, command);
    }
    return QDesktopServices::openUrl(url);
}

} // namespace

bool openUrl(const QString &url)
{
    return open(url, QUrl(url));
}

bool openFile(const QString &path)
{
    return open(path, QUrl::fromLocalFile(path));
}

bool openFolder(const QString &path)
{
    return open(path, QUrl::fromLocalFile(path));
}

} // namespace desktop
