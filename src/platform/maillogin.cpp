/*
 * Tests a POP3 or SMTP log-in without fetching or sending mail. connect() first checks the host
 * text and turns it into a URL whose scheme and default port follow the security setting. It then
 * sets up a TransferHandle with the credentials, the encryption policy, timeouts and one command
 * that changes nothing, and performs it. The outcome is kept in m_connected, or as a masked text
 * in m_error through fail(). disconnect() drops the handle; connect() calls it first, so every
 * attempt starts on a fresh handle.
 */
#include <quor/platform/maillogin.h>

#include "curlfunctions.h"
#include "transfer.h"

#include <quor/platform/secrets.h>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace net {

namespace {

// Write callback that swallows whatever the server sends. Returning size * count tells libcurl
// every byte was taken; any other value would end the transfer with a write error.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// "name", "name:port", "[address]" or "[address]:port"; an address with several colons and no
// brackets is an IPv6 address without a port.
bool splitHostPort(const QString &text, QString *host, QString *port)
{
    const QString trimmed = text.trimmed();
    // Bracketed form: "[::1]:995" gives host "::1" and port "995", and "[::1]:" gives an empty
    // port, which later takes the default.
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close < 0)
            return false;
        *host = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        // Only nothing or ":port" may follow the ']', so "[::1]x" is rejected.
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        *port = rest.mid(1);
    } else if (trimmed.count(u':') == 1) {
        *host = trimmed.section(u':', 0, 0);
        *port = trimmed.section(u':', 1);
    } else {
        *host = trimmed;
        // A plain name, or a bare IPv6 address such as "fe80::1" (two colons), has no port here;
        // serverUrl supplies the default.
        port->clear();
    }
    // '/', '@', blanks and control characters would change how the URL is read, so a host
    // containing any of them is refused.
    if (host->isEmpty() || hasControlCharacter(*host) || host->contains(u'/') || host->contains(u'@')
        || host->contains(u' '))
        return false;
    // A given port must be a number from 1 to 65535: "0", "70000" and "abc" are all rejected.
    if (!port->isEmpty()) {
        bool ok = false;
        const int number = port->toInt(&ok);
        if (!ok || number <= 0 || number > 65535)
            return false;
    }
    return true;
}

} // namespace

MailLogin::MailLogin(Protocol protocol)
    : m_protocol(protocol)
{ }

MailLogin::~MailLogin() = default;

// Returns an empty string when the host text is invalid; connect reports that as an invalid server
// name.
QString MailLogin::serverUrl() const
{
    QString host;
    QString port;
    if (!splitHostPort(m_host, &host, &port))
        return {};
    // Only "tls" selects the encrypted-from-the-start scheme; "starttls", "none" and any other
    // word use the plain scheme and may upgrade later.
    const bool implicitTls = m_security == u"tls"_s;
    QString scheme;
    if (m_protocol == Protocol::Pop3) {
        scheme = implicitTls ? u"pop3s"_s : u"pop3"_s;
        if (port.isEmpty())
            port = implicitTls ? u"995"_s : u"110"_s;
    } else {
        scheme = implicitTls ? u"smtps"_s : u"smtp"_s;
        if (port.isEmpty())
            port = implicitTls ? u"465"_s : u"25"_s;
    }
    if (host.contains(u':'))
        host = u"["_s + host + u"]"_s;
    return scheme + u"://"_s + host + u':' + port + u'/';
}

// The single error path: it leaves the object marked as not connected and returns false, so
// callers can write "return fail(...)".
bool MailLogin::fail(const QString &text)
{
    // The library never repeats the password, but a server's reply might.
    m_error = secrets::masked(text, {m_password});
    m_connected = false;
    return false;
}

bool MailLogin::connect()
{
    // Drops any earlier handle first, so a failed attempt never leaves an older connection marked
    // as connected.
    disconnect();
    m_error.clear();
    const QString server = m_protocol == Protocol::Pop3 ? u"POP3"_s : u"SMTP"_s;
    // An empty host gets its own message before URL parsing, which would otherwise call it
    // invalid.
    if (m_host.trimmed().isEmpty())
        return fail(u"No %1 server given"_s.arg(server));
    const QString url = serverUrl();
    if (url.isEmpty())
        return fail(u"Invalid %1 server name: %2"_s.arg(server, m_host));

    m_handle = std::make_unique<TransferHandle>();
    // The handle's boolean test reports a failed set-up; initError() then holds the reason.
    if (!*m_handle)
        return fail(m_handle->initError());
    CURL *curl = m_handle->get();
    // These byte arrays stay alive until the end of connect, after perform, so the pointers given
    // to the options remain valid throughout the transfer.
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    lazy::curl::curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    // Limits the transfer to the two schemes of this protocol, with libcurl versions that have the
    // option.
    lazy::curl::curl_easy_setopt(
        curl, CURLOPT_PROTOCOLS_STR, m_protocol == Protocol::Pop3 ? "pop3,pop3s" : "smtp,smtps");
#endif
    // Without a user, no credentials are set and no AUTH is attempted.
    if (!m_user.isEmpty()) {
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        lazy::curl::curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    // A password goes only over an encrypted connection unless the settings say "none"; a log-in
    // without a user sends no secret and may go in clear.
    if (m_security == u"none"_s)
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    else if (m_security == u"starttls"_s || (m_security != u"tls"_s && !m_user.isEmpty()))
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    else if (m_security != u"tls"_s)
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // The TLS set-up (CA file and the like) can fail before any connection; the handle is dropped
    // so nothing half-configured is kept.
    if (QString error; !setUpMailTls(curl, m_caFile, &error)) {
        m_handle.reset();
        return fail(u"%1 server %2: %3"_s.arg(server, m_host.trimmed(), error));
    }
    // At most 30 seconds to connect and 60 seconds for the whole exchange.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    // The command that changes nothing: it runs only after the greeting, the encryption and the
    // log-in have all succeeded. POP3 "STAT" answers one line, which the library must be told.
    if (m_protocol == Protocol::Pop3) {
        lazy::curl::curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "STAT");
        lazy::curl::curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        lazy::curl::curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    }
    // The command runs only after the greeting, encryption and log-in have succeeded, so CURLE_OK
    // means the log-in worked.
    const CURLcode code = m_handle->perform();
    if (code != CURLE_OK) {
        QString text = m_handle->errorText(code);
        // Outside "starttls", CURLUSESSL_ALL was set only because a user is given, so the failure
        // means a password would have gone in clear. The message therefore points to the setting
        // that allows that.
        if (code == CURLE_USE_SSL_FAILED && m_security != u"starttls"_s)
            text = u"the server offers no encryption (STARTTLS), and the password is never sent in clear. %1 "
                   "allows a log-in without encryption."_s.arg(m_clearLoginSetting);
        m_handle.reset();
        return fail(u"%1 server %2: %3"_s.arg(server, m_host.trimmed(), text));
    }
    // On success the handle is kept until disconnect() or the next connect().
    m_connected = true;
    return true;
}

void MailLogin::disconnect()
{
    m_handle.reset();
    m_connected = false;
}

} // namespace net
