/*
 * Runs one easy handle of the run-time-loaded transfer library inside a multi handle, so a
 * transfer advances in short steps with window events processed between them. The constructor
 * loads and initialises the library and registers the error buffer and upload callback. perform
 * adds the easy handle, drives it to completion and removes it, while a flag shared by all handles
 * refuses a nested perform. setUpMailTls configures certificate checks on any easy handle.
 */
#include "transfer.h"
#include "curlfunctions.h"

#include <quor/platform/secrets.h>

#include <quor/platform/curlloader.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace net {

namespace {

bool &transferRunning()
{
    // Shared by every handle, because processEvents inside perform can lead to another handle's
    // perform being called.
    static bool running = false;
    return running;
}

struct GlobalInit
{
    GlobalInit() { lazy::curl::curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~GlobalInit() { lazy::curl::curl_global_cleanup(); }
};

// The longest the window waits for events while the other side is silent.
constexpr int PumpIntervalMs = 50;

} // namespace

TransferHandle::TransferHandle()
{
    if (!loadTransferLibrary(&m_loadError))
        return;
    // A function-local static, so global initialisation runs once, on the first handle whose
    // library loads, and cleanup runs at program exit.
    static GlobalInit init;
    m_curl = lazy::curl::curl_easy_init();
    m_multi = lazy::curl::curl_multi_init();
    if (m_curl) {
        lazy::curl::curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
        lazy::curl::curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        // Zero turns the progress callback on; the callback gets this object's address, which is
        // why copying is deleted.
        lazy::curl::curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        lazy::curl::curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &TransferHandle::progress);
        lazy::curl::curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    }
}

TransferHandle::~TransferHandle()
{
    if (m_curl)
        lazy::curl::curl_easy_cleanup(m_curl);
    if (m_multi)
        lazy::curl::curl_multi_cleanup(m_multi);
}

int TransferHandle::progress(void *handle, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    const auto *self = static_cast<TransferHandle *>(handle);
    if (self->onUpload)
        self->onUpload(qint64(ulnow), qint64(ultotal));
    return 0;
}

CURLcode TransferHandle::perform()
{
    if (transferRunning()) {
        std::snprintf(m_errorBuffer, sizeof m_errorBuffer, "another transfer is still running");
        return CURLE_SEND_ERROR;
    }
    transferRunning() = true;
    m_errorBuffer[0] = '\0';
    CURLcode code = CURLE_OK;
    if (lazy::curl::curl_multi_add_handle(m_multi, m_curl) != CURLM_OK) {
        transferRunning() = false;
        return CURLE_FAILED_INIT;
    }
    int running = 1;
    bool done = false;
    while (!done) {
        if (lazy::curl::curl_multi_perform(m_multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg *message = lazy::curl::curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl) {
                code = message->data.result;
                done = true;
            }
        }
        // A running count of zero also ends the loop when no completion message named this handle.
        if (done || running == 0)
            break;
        // Waits at most PumpIntervalMs for network activity, so events are processed at least that
        // often while the other side is silent.
        if (lazy::curl::curl_multi_poll(m_multi, nullptr, 0, PumpIntervalMs, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        QCoreApplication::processEvents();
    }
    // Reached on every path after a successful add, so the easy handle can be added again on the
    // next perform while the multi handle keeps its connections.
    lazy::curl::curl_multi_remove_handle(m_multi, m_curl);
    transferRunning() = false;
    return code;
}

QString TransferHandle::initError() const
{
    return m_loadError.isEmpty() ? u"The transfer library could not be initialised"_s : m_loadError;
}

QString TransferHandle::errorText(CURLcode code) const
{
    // The library's detail may quote an address as it was given, credentials and all.
    const QString detail = secrets::masked(QString::fromLocal8Bit(m_errorBuffer));
    // perform clears the buffer when it starts, so an empty detail falls back to the library's
    // generic text for code.
    return detail.isEmpty() ? QString::fromLatin1(lazy::curl::curl_easy_strerror(code)) : detail;
}

bool setUpMailTls(CURL *curl, const QString &caFile, QString *error)
{
    lazy::curl::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A caFile argument wins over the environment variable; with neither, the library's default
    // authorities are left as they are.
    const QString extraFile = caFile.isEmpty() ? qEnvironmentVariable("QUOR_SMTP_CA_FILE") : caFile;
    if (extraFile.isEmpty())
        return true;
    // The library takes one bundle: the system's and the extra authorities together.
    const char *systemBundle = nullptr;
#if LIBCURL_VERSION_NUM >= 0x075400
    lazy::curl::curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemBundle);
#endif
    QByteArray pem;
    QFile system(QString::fromLocal8Bit(systemBundle ? systemBundle : "/etc/ssl/certs/ca-certificates.crt"));
    // An unreadable system bundle leaves only the extra authorities; the newline keeps the last
    // certificate of one file from running into the first of the next.
    if (system.open(QIODevice::ReadOnly))
        pem = system.readAll() + '\n';
    QFile extra(extraFile);
    if (!extra.open(QIODevice::ReadOnly)) {
        *error = u"Cannot read the certificate authorities file %1: %2"_s.arg(extraFile, extra.errorString());
        return false;
    }
    pem += extra.readAll();
    // CURL_BLOB_COPY has the library keep its own copy, so pem may go away when this function
    // returns.
    curl_blob blob {pem.data(), size_t(pem.size()), CURL_BLOB_COPY};
    lazy::curl::curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    return true;
}

} // namespace net
