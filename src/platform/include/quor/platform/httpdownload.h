#pragma once

#include <QString>

// Downloads a URL (HTTP or HTTPS with certificate checks, FTP, or file) into a file. The data go
// to a temporary file beside the destination, which is renamed into place only when the transfer
// is complete, so a failed download never destroys the file it would replace. Window events are
// processed while the transfer runs.
namespace net {

enum class DownloadStatus {
    Ok,
    Failed, // the server or the network refused: a status the caller handles
    RaisedError, // the request could not be made at all (bad URL, unusable destination)
};

struct DownloadResult
{
    DownloadStatus status = DownloadStatus::Failed;
    QString errorText; // the transfer library's own description of the failure
    long responseCode = 0;
    bool ok() const { return status == DownloadStatus::Ok; }
};

// With a user name, the transfer logs in as that user (HTTP basic authentication, FTP USER and
// PASS) instead of anonymously.
DownloadResult downloadToFile(
    const QString &url, const QString &destination, const QString &user = {}, const QString &password = {});

} // namespace net
