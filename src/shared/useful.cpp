/*
 * Carries out the Useful routines by handing work to the platform wrappers (sys, ui, desktop, net,
 * secrets) and to std::filesystem. The administrators group, the user-name override, the download
 * pause and the wait function live in function-local statics that last for the program's lifetime
 * and change only through their setters. The file routines all start from expand, which turns a
 * path, or a wildcard in its last part, into a list of entries. DownloadURL words its errors, then
 * waits the configured pause.
 */
#include <quor/shared/useful.h>

#include <quor/platform/desktopservices.h>
#include <quor/platform/httpdownload.h>
#include <quor/platform/secrets.h>
#include <quor/platform/system.h>
#include <quor/platform/ui.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <quor_config.h>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace Useful {

namespace {

// The reason phrase of the HTTP statuses a download site answers with.
QString httpStatusText(int code)
{
    // An unlisted code gives an empty text, and DownloadURL then shows the bare number.
    switch (code) {
    case 400:
        return u"Bad Request"_s;
    case 401:
        return u"Unauthorized"_s;
    case 403:
        return u"Forbidden"_s;
    case 404:
        return u"Not Found"_s;
    case 407:
        return u"Proxy Authentication Required"_s;
    case 408:
        return u"Request Timeout"_s;
    case 410:
        return u"Gone"_s;
    case 429:
        return u"Too Many Requests"_s;
    case 500:
        return u"Internal Server Error"_s;
    case 502:
        return u"Bad Gateway"_s;
    case 503:
        return u"Service Unavailable"_s;
    case 504:
        return u"Gateway Timeout"_s;
    default:
        return {};
    }
}

// The settings are function-local statics, so each starts with its default on first use, whatever
// order the globals are set up in.
QString &userNameOverride()
{
    static QString name;
    return name;
}

QString &adminGroup()
{
    static QString group = u"sudo"_s;
    return group;
}

int &pauseAfterDownload()
{
    static int ms = 3800;
    return ms;
}

std::function<void(int)> &waitAfterDownload()
{
    static std::function<void(int)> wait;
    return wait;
}

bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// The entries a shell operation works on: the path itself, or the entries of its folder that
// match the wildcard of its last part.
QStringList expand(const QString &path, bool filesOnly)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!hasWildcard(name)) {
        // A symbolic link whose target is missing still counts as an entry, so it can be copied or
        // deleted.
        if (!info.exists() && !info.isSymLink())
            return {};
        if (filesOnly && info.isDir())
            return {};
        return {path};
    }
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(name), QRegularExpression::CaseInsensitiveOption);
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (!filesOnly)
        filters |= QDir::Dirs;
    const QDir dir = info.dir();
    QStringList matches;
    for (const QString &entry : dir.entryList(filters, QDir::Name | QDir::IgnoreCase)) {
        if (re.match(entry).hasMatch())
            matches.append(dir.filePath(entry));
    }
    return matches;
}

bool copyEntries(const QString &source, const QString &destination, bool filesOnly)
{
    const QStringList entries = expand(source, filesOnly);
    if (entries.isEmpty())
        return false;
    std::error_code ec;
    const fs::path dest = fs::path(destination.toStdString());
    const bool intoFolder
        = fs::is_directory(dest, ec) || entries.size() > 1 || hasWildcard(QFileInfo(source).fileName());
    if (intoFolder)
        fs::create_directories(dest, ec);
    bool ok = true;
    for (const QString &entry : entries) {
        const fs::path from(entry.toStdString());
        const fs::path to = intoFolder ? dest / from.filename() : dest;
        ec.clear();
        if (fs::is_directory(from, ec)) {
            fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        } else {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        }
        // A failed entry makes the result false, but the remaining entries are still copied.
        if (ec)
            ok = false;
    }
    return ok;
}

} // namespace

QString SubStr(const QString &text, int start, int count)
{
    // SubStr("hello", 2, 3) gives "ell". A start below 1 counts as 1, so SubStr("abc", 0, 2) gives
    // "ab"; a start past the end or a negative count gives an empty string.
    if (start < 1)
        start = 1;
    if (count < 0 || start > text.size())
        return {};
    return text.mid(start - 1, count);
}

bool IsAdministrator()
{
    return sys::isRootOrMemberOf(adminGroup());
}

void setAdministratorsGroup(const QString &group)
{
    adminGroup() = group;
}

QString administratorsGroup()
{
    return adminGroup();
}

void ListFiles(const QString &pattern, QStringList &list)
{
    for (const QString &path : expand(pattern, true))
        list.append(QFileInfo(path).fileName());
}

bool IsValidEmail(const QString &text)
{
    // Characters of an unquoted local part are the codes 33 to 255, less the separators listed in
    // the switch.
    auto isAtom = [](ushort c) {
        if (c < 33 || c > 255)
            return false;
        switch (c) {
        case 34:
        case 40:
        case 41:
        case 44:
        case 46:
        case 47:
        case 58:
        case 59:
        case 60:
        case 62:
        case 64:
        case 91:
        case 92:
        case 93:
        case 127:
            return false;
        default:
            return true;
        }
    };
    auto isQuoted = [](ushort c) { return c != 13 && c != 34 && c != 92; };
    auto isLetter = [](ushort c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto isAlnum = [&](ushort c) { return isLetter(c) || (c >= '0' && c <= '9'); };

    // The states are 0 for the start of the local part, 1 inside an unquoted atom, 2 inside a
    // quoted string, 3 after a backslash in it, 4 after the closing quote, 5 after a dot in the
    // local part, 6 at the start of a domain label, 7 inside a label and 8 after a hyphen;
    // `labels` counts the domain labels.
    int state = 0;
    int labels = 1;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        int next = -1;
        switch (state) {
        case 0:
            next = isAtom(c) ? 1 : c == '"' ? 2 : -1;
            break;
        case 1:
            next = c == '@' ? 6 : c == '.' ? 5 : isAtom(c) ? 1 : -1;
            break;
        case 2:
            next = c == '\\' ? 3 : c == '"' ? 4 : isQuoted(c) ? 2 : -1;
            break;
        case 3:
            next = 2;
            break;
        case 4:
            next = c == '@' ? 6 : c == '.' ? 5 : -1;
            break;
        case 5:
            next = isAtom(c) ? 1 : c == '"' ? 2 : -1;
            break;
        case 6:
            next = isLetter(c) ? 7 : -1;
            break;
        case 7:
            if (c == '.') {
                next = 6;
                ++labels;
            } else {
                next = c == '-' ? 8 : isAlnum(c) ? 7 : -1;
            }
            break;
        case 8:
            next = isAlnum(c) ? 7 : c == '-' ? 8 : -1;
            break;
        }
        if (next < 0)
            break;
        state = next;
    }
    return i == text.size() && state == 7 && labels >= 2;
}

QString UnderscoreNonLetters(QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        // Only codes 65 to 122 are kept.
        if (c < 65 || c > 122)
            text[i] = u'_';
    }
    return text;
}

void AttentionBox(const QString &message)
{
    ui::attention(message);
}

int MsgBox(const QString &message, const QString &caption, int style)
{
    return ui::messageBox(message, caption, style);
}

// Runs a nested event loop until the single-shot timer quits it, so windows keep repainting and
// other queued work may run during the wait.
void Delay(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool PrinterInstalled()
{
    return !sys::printerNames().isEmpty();
}

bool CopyFiles(QWidget *owner, const QString &source, const QString &destination, bool silent)
{
    Q_UNUSED(owner);
    Q_UNUSED(silent);
    return copyEntries(source, destination, false);
}

bool CopyFilesOnly(const QString &source, const QString &destination)
{
    return copyEntries(source, destination, true);
}

void DeleteFiles(const QString &path)
{
    for (const QString &entry : expand(path, false)) {
        std::error_code ec;
        fs::remove_all(fs::path(entry.toStdString()), ec);
    }
}

QString SpecialFolderPath(ShellFolder folder)
{
    switch (folder) {
    case ShellFolder::Personal:
        return sys::documentsFolder();
    case ShellFolder::ProgramFiles:
        return sys::programsFolder();
    }
    return {};
}

QString MyDocumentsPath()
{
    return SpecialFolderPath(ShellFolder::Personal);
}

QString ProgramFilesPath()
{
    return SpecialFolderPath(ShellFolder::ProgramFiles);
}

QString CurrentUserName()
{
    // A non-empty override wins over the login name.
    if (!userNameOverride().isEmpty())
        return userNameOverride();
    return sys::loginName();
}

void overrideCurrentUserNameForTesting(const QString &name)
{
    userNameOverride() = name;
}

void OpenInInternetExplorer(const QString &url)
{
    desktop::openUrl(url);
}

bool DownloadURL(const QString &url, const QString &file, QString *error)
{
    return DownloadURL(url, file, error, nullptr);
}

bool DownloadURL(const QString &url, const QString &file, QString *error, QString *failure)
{
    if (error)
        error->clear();
    if (failure)
        failure->clear();
    const net::DownloadResult result = net::downloadToFile(url, file);
    // A request that cannot be made returns at once, without the pause, with the URL passed
    // through secrets::masked in the message.
    if (result.status == net::DownloadStatus::RaisedError) {
        if (error)
            *error = u"Error downloading "_s + secrets::masked(url) + u"\n"_s + result.errorText + u"\n"_s;
        return false;
    }
    if (!result.ok() && failure) {
        QString reason = result.errorText.trimmed();
        // A status of 400 or more replaces the network's text. For example, 404 gives "The server
        // answered 404 Not Found", and an unlisted 418 gives "The server answered 418".
        if (result.responseCode >= 400) {
            const QString status = httpStatusText(int(result.responseCode));
            reason = u"The server answered %1%2"_s.arg(result.responseCode)
                         .arg(status.isEmpty() ? QString() : u" "_s + status);
        } else if (reason.isEmpty()) {
            reason = u"The transfer failed"_s;
        }
        *failure = u"Error downloading "_s + url + u"\n"_s + reason;
    }
    // The pause is waited after a successful transfer and after a refused one alike.
    if (waitAfterDownload())
        waitAfterDownload()(pauseAfterDownload());
    else
        Delay(pauseAfterDownload());
    return result.ok();
}

void setDownloadPause(int milliseconds)
{
    // A negative pause is stored as 0, which Delay treats as no wait.
    pauseAfterDownload() = qMax(0, milliseconds);
}

int downloadPause()
{
    return pauseAfterDownload();
}

void setDownloadWait(std::function<void(int)> wait)
{
    // An empty function makes DownloadURL fall back to Delay.
    waitAfterDownload() = std::move(wait);
}

QString VersionText()
{
    return u" Version %1.%2.%3.%4"_s.arg(QUOR_VERSION_MAJOR)
        .arg(QUOR_VERSION_MINOR)
        .arg(QUOR_VERSION_PATCH)
        .arg(QUOR_VERSION_TWEAK);
}

} // namespace Useful
