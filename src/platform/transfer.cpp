#include "transfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace net {

namespace {

bool &transferRunning()
{
    static bool running = false;
    return running;
}

int pumpEvents(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    static QElapsedTimer sinceLast;
    if (!sinceLast.isValid() || sinceLast.elapsed() >= 50) {
        QCoreApplication::processEvents();
        sinceLast.restart();
    }
    return 0;
}

struct GlobalInit
{
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~GlobalInit() { curl_global_cleanup(); }
};

} // namespace

TransferHandle::TransferHandle()
{
    static GlobalInit init;
    m_curl = curl_easy_init();
    if (m_curl) {
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &pumpEvents);
    }
}

TransferHandle::~TransferHandle()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

CURLcode TransferHandle::perform()
{
    if (transferRunning()) {
        std::snprintf(m_errorBuffer, sizeof m_errorBuffer, "another transfer is still running");
        return CURLE_SEND_ERROR;
    }
    transferRunning() = true;
    m_errorBuffer[0] = '\0';
    const CURLcode code = curl_easy_perform(m_curl);
    transferRunning() = false;
    return code;
}

QString TransferHandle::errorText(CURLcode code) const
{
    const QString detail = QString::fromLocal8Bit(m_errorBuffer);
    return detail.isEmpty() ? QString::fromLatin1(curl_easy_strerror(code)) : detail;
}

} // namespace net
