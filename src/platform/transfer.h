#pragma once

#include <QString>

#include <curl/curl.h>

#include <functional>

// An easy handle of the transfer library that keeps the user interface alive while it works:
// perform() drives the transfer in steps and processes window events every 50 ms at least, also
// while the other side is slow to answer, and refuses to start a second transfer while one is
// running (all work happens on the one UI thread).
namespace net {

class TransferHandle
{
public:
    TransferHandle();
    ~TransferHandle();
    TransferHandle(const TransferHandle &) = delete;
    TransferHandle &operator=(const TransferHandle &) = delete;

    explicit operator bool() const { return m_curl != nullptr && m_multi != nullptr; }
    CURL *get() const { return m_curl; }

    // Why the handle could not be made (false above): the transfer library cannot be loaded, or
    // it refused to make the handle.
    QString initError() const;

    // Runs the transfer; CURLE_OK (0) on success.
    CURLcode perform();
    // The library's description of `code`, with the detailed message when there is one.
    QString errorText(CURLcode code) const;

    // Called during perform() with the bytes sent so far and the number to send (0 while unknown).
    std::function<void(qint64 sent, qint64 total)> onUpload;

private:
    static int progress(void *handle, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);

    CURL *m_curl = nullptr;
    // Drives the transfer step by step; it keeps the connections, so a handle used for several
    // transfers reuses its connection.
    CURLM *m_multi = nullptr;
    char m_errorBuffer[256] = {};
    QString m_loadError;
};

// How every mail connection (sending, and the connection tests of POP3 and SMTP) checks the
// server: the certificate must be signed by a trusted authority and issued for the server's name.
// The trusted authorities are the system's bundle, plus those of `caFile` when one is named, else
// of the file QUOR_SMTP_CA_FILE names (a company's own authority). False, with `error` naming the
// file, when that file cannot be read.
bool setUpMailTls(CURL *curl, const QString &caFile, QString *error);

// True when a text bound for a command line or a URL holds a control character (a line break
// would start another command).
inline bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    }
    return false;
}

} // namespace net
