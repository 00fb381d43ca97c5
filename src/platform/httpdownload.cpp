#include <quor/platform/httpdownload.h>

#include "curlfunctions.h"
#include "transfer.h"

#include <quor/platform/secrets.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace net {

namespace {

size_t writeToSaveFile(char *data, size_t size, size_t count, void *userData)
{
    auto *file = static_cast<QSaveFile *>(userData);
    const qint64 bytes = qint64(size * count);
    return file->write(data, bytes) == bytes ? size * count : 0;
}

} // namespace

DownloadResult downloadToFile(
    const QString &url, const QString &destination, const QString &user, const QString &password)
{
    DownloadResult result;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || !(scheme == u"http"_s || scheme == u"https"_s || scheme == u"ftp"_s)) {
        result.status = DownloadStatus::RaisedError;
        result.errorText = u"Unsupported or malformed URL"_s;
        return result;
    }

    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = DownloadStatus::RaisedError;
        result.errorText = file.errorString();
        return result;
    }

    TransferHandle curl;
    if (!curl) {
        result.status = DownloadStatus::RaisedError;
        result.errorText = curl.initError();
        return result;
    }
    const QByteArray encodedUrl = parsed.toEncoded();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (!user.isEmpty()) {
        lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_USERNAME, userBytes.constData());
        lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, passwordBytes.constData());
    }
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_URL, encodedUrl.constData());
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
#if LIBCURL_VERSION_NUM >= 0x075500
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#endif
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &writeToSaveFile);
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &file);
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    lazy::curl::curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    const CURLcode code = curl.perform();
    lazy::curl::curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.responseCode);

    if (code != CURLE_OK) {
        file.cancelWriting();
        result.status = code == CURLE_WRITE_ERROR ? DownloadStatus::RaisedError : DownloadStatus::Failed;
        result.errorText = secrets::masked(curl.errorText(code), {password});
        return result;
    }
    if (!file.commit()) {
        result.status = DownloadStatus::RaisedError;
        result.errorText = file.errorString();
        return result;
    }
    result.status = DownloadStatus::Ok;
    return result;
}

} // namespace net
