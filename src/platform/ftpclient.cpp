/*
 * Runs FTP sessions through the curl easy interface, with one blocking transfer per call. connect
 * parses and checks the host, then logs in with a request that transfers nothing; the server's
 * entry folder becomes the starting current folder. Each later operation builds a Request naming
 * an absolute path and passes it to run. run sets every option, performs the transfer, clears
 * options that point at short-lived objects and turns failures into masked error text. The current
 * folder is tracked only in m_dir, and one handle is kept so the control connection can stay open
 * between calls.
 */
#include <quor/platform/ftpclient.h>

#include "curlfunctions.h"
#include "transfer.h"
#include <quor/platform/filenames.h>

#include <quor/platform/secrets.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace net {

namespace {

// With no sink (login, folder change, DELE), the bytes are accepted and dropped. A short write
// returns 0, which curl treats as an error that ends the transfer.
size_t writeToDevice(char *data, size_t size, size_t count, void *userData)
{
    auto *device = static_cast<QIODevice *>(userData);
    const qint64 bytes = qint64(size * count);
    if (!device)
        return size * count;
    return device->write(data, bytes) == bytes ? size * count : 0;
}

// A read error aborts the upload; a return of 0 at the end of the device tells curl the upload is
// complete.
size_t readFromDevice(char *buffer, size_t size, size_t count, void *userData)
{
    auto *device = static_cast<QIODevice *>(userData);
    const qint64 read = device->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

// The library hands every reply line of the server to the header function; the last complete
// one is what a failure is reported with.
size_t keepReply(char *data, size_t size, size_t count, void *userData)
{
    auto *reply = static_cast<QByteArray *>(userData);
    // Trimming strips the line ending, and blank lines leave the previous reply in place.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (!line.isEmpty())
        *reply = line;
    return size * count;
}

// Resolves "." and ".." in an absolute remote path; ".." at the root stays at the root.
QString normalisedPath(const QString &path)
{
    // Example: "/a/./b/../c/" yields "/a/c", "/../x" yields "/x" and "" yields "/". A trailing
    // slash is always dropped except on the root.
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s)
            continue;
        if (part == u".."_s) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return u"/"_s + parts.join(u'/');
}

// "name", "name:port", "address:with:colons" (IPv6 without port), "[address]" or "[address]:port".
bool splitHostPort(const QString &text, int defaultPort, QString *host, int *port)
{
    *port = defaultPort;
    QString portText;
    // Example: "[::1]:2121" gives host ::1 and port 2121, and "[::1]" keeps the default port.
    // "[::1]x", "[::1]:" and a missing "]" fail.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        *host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        portText = rest.mid(1);
        if (rest.startsWith(u':') && portText.isEmpty())
            return false;
    } else if (text.count(u':') == 1) {
        *host = text.section(u':', 0, 0);
        portText = text.section(u':', 1);
        if (portText.isEmpty())
            return false;
    } else {
        *host = text;
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        *port = portText.toInt(&ok);
        // Non-numeric port text fails here; connect checks the range.
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Holds everything run needs for one transfer. The devices are borrowed from the caller and must
// outlive the call to run.
struct FtpClient::Request
{
    QString path; // absolute remote path; a folder ends with "/"
    bool noBody = false; // log in and enter the folder, transfer nothing
    bool listOnly = false;
    QStringList quote; // raw commands sent right after the login
    bool forbidReuse = false;
    QIODevice *source = nullptr; // upload from
    // -1 tells curl the upload size is unknown.
    qint64 sourceSize = -1;
    QIODevice *sink = nullptr; // download to
};

FtpClient::FtpClient() = default;

FtpClient::~FtpClient() = default;

bool FtpClient::isPlainRemoteName(const QString &name)
{
    return sys::isPlainFileName(name);
}

void FtpClient::fail(const QString &error)
{
    // A server's reply or a name typed with credentials in it may carry the password.
    m_error = secrets::masked(error, {m_password});
}

QString FtpClient::urlFor(const QString &absolutePath) const
{
    // "%2F" makes the path absolute for the library rather than relative to the login folder.
    const QByteArray encoded = QUrl::toPercentEncoding(absolutePath.mid(1), "/");
    return serverUrl() + u"%2F"_s + QString::fromLatin1(encoded);
}

QString FtpClient::serverUrl() const
{
    const QString host = m_serverHost.contains(u':') ? u"["_s + m_serverHost + u"]"_s : m_serverHost;
    return u"ftp://"_s + host + u':' + QString::number(m_serverPort) + u'/';
}

QString FtpClient::pathOf(const QString &name) const
{
    // m_dir is stored without a trailing slash except for the root "/", so both cases join with
    // exactly one slash.
    return m_dir.endsWith(u'/') ? m_dir + name : m_dir + u'/' + name;
}

bool FtpClient::run(const Request &request)
{
    // Events run during a transfer; a call that comes in through them must not touch the options
    // of the transfer under way.
    if (m_busy) {
        fail(u"another transfer is still running"_s);
        return false;
    }
    // The handle is created once and kept, so later calls reuse its open control connection;
    // disconnect drops it.
    if (!m_handle)
        m_handle = std::make_unique<TransferHandle>();
    if (!*m_handle) {
        fail(m_handle->initError());
        return false;
    }
    CURL *curl = m_handle->get();
    // The login itself goes to the login folder; everything after it names absolute paths.
    const QByteArray url = (request.path.isEmpty() ? serverUrl() : urlFor(request.path)).toUtf8();
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();

    curl_slist *quote = nullptr;
    for (const QString &command : request.quote)
        quote = lazy::curl::curl_slist_append(quote, command.toUtf8().constData());

    QByteArray reply;
    // Every option is set on every call, because the reused handle would otherwise keep values
    // from the previous request.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_URL, url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    lazy::curl::curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
#endif
    // Clearing both options keeps credentials from an earlier session on this handle from being
    // sent again.
    if (m_user.isEmpty()) {
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
        lazy::curl::curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    } else {
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        lazy::curl::curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    // Explicit TLS where the server offers it, plain FTP otherwise.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // SINGLECWD issues one CWD to the whole folder part of the path, rather than one CWD per
    // component.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    // A null value keeps passive mode; "-" asks curl for active mode on its default address.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_FTPPORT, m_passive ? nullptr : "-");
    lazy::curl::curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, m_binary ? 0L : 1L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, request.forbidReuse ? 1L : 0L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_NOBODY, request.noBody ? 1L : 0L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, request.listOnly ? 1L : 0L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &keepReply);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToDevice);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_WRITEDATA, request.sink);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_UPLOAD, request.source ? 1L : 0L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readFromDevice);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_READDATA, request.source);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.sourceSize));

    // m_busy covers only perform, during which event callbacks can re-enter this object. run and
    // disconnect refuse to touch the handle while it is set.
    m_busy = true;
    const CURLcode code = m_handle->perform();
    m_busy = false;

    // The quote list and reply buffer are local to this call, and the devices belong to the
    // caller. Their pointers are removed so the kept handle holds none of them.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, nullptr);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    lazy::curl::curl_slist_free_all(quote);
    m_lastReply = QString::fromUtf8(reply);

    if (code == CURLE_OK) {
        // The entry path is read only on the first success after connect, which is the login.
        // disconnect clears it for the next session.
        if (m_entryPath.isEmpty()) {
            const char *entry = nullptr;
            if (lazy::curl::curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
                m_entryPath = normalisedPath(QString::fromUtf8(entry));
        }
        return true;
    }
    QString error = m_handle->errorText(code);
    // A server reply is appended only when it is not 1xx or 2xx and curl's text does not already
    // contain it, e.g. "... (server: 550 No such file)".
    if (!m_lastReply.isEmpty() && !m_lastReply.startsWith(u'1') && !m_lastReply.startsWith(u'2')
        && !error.contains(m_lastReply))
        error += u" (server: "_s + m_lastReply + u")"_s;
    fail(error);
    return false;
}

bool FtpClient::connect()
{
    disconnect();
    m_error.clear();
    const QString host = m_host.trimmed();
    if (host.isEmpty()) {
        fail(u"No FTP server given"_s);
        return false;
    }
    // Rejecting control characters, slashes, "@" and spaces keeps the host from adding a path or
    // credentials to the URL built from it.
    if (!splitHostPort(host, m_port, &m_serverHost, &m_serverPort) || m_serverHost.isEmpty()
        || hasControlCharacter(m_serverHost) || m_serverHost.contains(u'/') || m_serverHost.contains(u'@')
        || m_serverHost.contains(u' ')) {
        // Credentials typed into the server's name are not repeated.
        const qsizetype at = m_host.lastIndexOf(u'@');
        // Example: "user:pw@host" is reported as the mask followed by "@host".
        fail(u"Invalid FTP server name: "_s + (at < 0 ? m_host : secrets::Mask + m_host.mid(at)));
        return false;
    }
    if (m_serverPort <= 0 || m_serverPort > 65535) {
        fail(u"Invalid FTP port"_s);
        return false;
    }
    Request login;
    login.noBody = true;
    // A failed login drops the handle, so the next connect starts with a fresh one.
    if (!run(login)) {
        disconnect();
        return false;
    }
    // A server that reports no entry path starts at the root.
    if (m_entryPath.isEmpty())
        m_entryPath = u"/"_s;
    m_dir = m_entryPath;
    m_connected = true;
    return true;
}

void FtpClient::disconnect()
{
    if (m_busy)
        return; // called from an event during a transfer: the handle is still in use
    // Dropping the handle closes the control connection it holds open.
    m_handle.reset();
    m_connected = false;
    m_dir.clear();
    m_entryPath.clear();
}

bool FtpClient::requireConnection()
{
    if (m_connected)
        return true;
    fail(u"Not connected"_s);
    return false;
}

bool FtpClient::checkName(const QString &name)
{
    if (isPlainRemoteName(name))
        return true;
    fail(u"Invalid remote file name: "_s + name);
    return false;
}

bool FtpClient::changeDir(const QString &dir)
{
    if (!requireConnection())
        return false;
    if (dir.isEmpty() || hasControlCharacter(dir)) {
        fail(u"Invalid remote folder: "_s + dir);
        return false;
    }
    // A relative name is joined to the current folder before normalising, e.g. m_dir "/pub" and
    // "../tmp/x" give "/tmp/x". m_dir changes only if the server accepts the folder.
    const QString target = normalisedPath(dir.startsWith(u'/') ? dir : m_dir + u'/' + dir);
    Request enter;
    // A trailing slash makes curl treat the path as a folder, so the request only enters it.
    enter.path = target.endsWith(u'/') ? target : target + u'/';
    enter.noBody = true;
    if (!run(enter))
        return false;
    m_dir = target;
    return true;
}

bool FtpClient::list(QStringList *names)
{
    if (!requireConnection())
        return false;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Request request;
    // The trailing slash asks curl for a folder listing; listOnly asks for names alone.
    request.path = m_dir.endsWith(u'/') ? m_dir : m_dir + u'/';
    request.listOnly = true;
    request.sink = &buffer;
    if (!run(request))
        return false;
    if (names) {
        names->clear();
        // Lines usually end in CR LF, so a final CR is removed and blank lines are skipped.
        for (const QByteArray &line : buffer.data().split('\n')) {
            const QByteArray name = line.endsWith('\r') ? line.chopped(1) : line;
            if (!name.isEmpty())
                names->append(QString::fromUtf8(name));
        }
    }
    return true;
}

bool FtpClient::listDetails(QByteArray *listing)
{
    if (!requireConnection())
        return false;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Request request;
    request.path = m_dir.endsWith(u'/') ? m_dir : m_dir + u'/';
    // Without listOnly, the server's full listing is returned as received, unparsed.
    request.sink = &buffer;
    if (!run(request))
        return false;
    if (listing)
        *listing = buffer.data();
    return true;
}

bool FtpClient::get(const QString &remoteName, const QString &localPath, bool overwrite)
{
    if (!requireConnection() || !checkName(remoteName))
        return false;
    // QSaveFile writes to a temporary file, so the destination stays untouched until commit. The
    // existence check is repeated after the transfer, because events run during it and the file
    // may have appeared meanwhile.
    if (!overwrite && QFileInfo::exists(localPath)) {
        fail(u"Destination file already exists: "_s + localPath);
        return false;
    }
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(u"Cannot write %1: %2"_s.arg(localPath, file.errorString()));
        return false;
    }
    Request request;
    request.path = pathOf(remoteName);
    request.sink = &file;
    if (!run(request)) {
        // Cancelling discards the temporary file, leaving any existing destination as it was.
        file.cancelWriting();
        return false;
    }
    if (!overwrite && QFileInfo::exists(localPath)) {
        file.cancelWriting();
        fail(u"Destination file already exists: "_s + localPath);
        return false;
    }
    if (!file.commit()) {
        fail(u"Cannot write %1: %2"_s.arg(localPath, file.errorString()));
        return false;
    }
    return true;
}

bool FtpClient::upload(QIODevice *source, const QString &remoteName)
{
    Request request;
    request.path = pathOf(remoteName);
    request.source = source;
    request.sourceSize = source->size();
    return run(request);
}

bool FtpClient::put(const QString &localPath, const QString &remoteName)
{
    if (!requireConnection() || !checkName(remoteName))
        return false;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(u"Cannot open %1: %2"_s.arg(localPath, file.errorString()));
        return false;
    }
    return upload(&file, remoteName);
}

bool FtpClient::put(const QByteArray &data, const QString &remoteName)
{
    if (!requireConnection() || !checkName(remoteName))
        return false;
    // QBuffer's constructor takes a non-const array, so a local copy is attached.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return upload(&buffer, remoteName);
}

bool FtpClient::remove(const QString &remoteName)
{
    if (!requireConnection() || !checkName(remoteName))
        return false;
    Request request;
    request.path = m_dir.endsWith(u'/') ? m_dir : m_dir + u'/';
    request.noBody = true;
    // DELE goes out as a quote command with the absolute path from pathOf, while the request
    // itself only enters the current folder.
    request.quote = {u"DELE "_s + pathOf(remoteName)};
    return run(request);
}

bool FtpClient::sendCommand(const QString &command)
{
    if (!requireConnection())
        return false;
    if (command.trimmed().isEmpty() || hasControlCharacter(command)) {
        fail(u"Invalid FTP command"_s);
        return false;
    }
    // The command runs in the current folder; the connection is not kept afterwards, since the
    // command may have changed the server's folder behind the library's back.
    Request request;
    request.path = m_dir.endsWith(u'/') ? m_dir : m_dir + u'/';
    request.noBody = true;
    // Quote commands go out before curl's own change of folder, so the explicit CWD makes the
    // command run in m_dir.
    request.quote = {u"CWD "_s + m_dir, command};
    request.forbidReuse = true;
    return run(request);
}

} // namespace net
