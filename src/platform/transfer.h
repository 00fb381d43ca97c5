#pragma once

#include <QString>

#include <curl/curl.h>

// An easy handle of the transfer library that keeps the user interface alive while it works:
// perform() processes window events between progress reports, and refuses to start a second
// transfer while one is running (all work happens on the one UI thread).
namespace net {

class TransferHandle
{
public:
    TransferHandle();
    ~TransferHandle();
    TransferHandle(const TransferHandle &) = delete;
    TransferHandle &operator=(const TransferHandle &) = delete;

    explicit operator bool() const { return m_curl != nullptr; }
    CURL *get() const { return m_curl; }

    // Runs the transfer; CURLE_OK (0) on success.
    CURLcode perform();
    // The library's description of `code`, with the detailed message when there is one.
    QString errorText(CURLcode code) const;

private:
    CURL *m_curl = nullptr;
    char m_errorBuffer[256] = {};
};

} // namespace net
