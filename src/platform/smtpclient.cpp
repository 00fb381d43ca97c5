#include <quor/platform/smtpclient.h>

#include "transfer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace net {

namespace {

// Owns the list and MIME objects of one transfer.
struct CurlList
{
    curl_slist *list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void append(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

struct CurlMime
{
    curl_mime *mime = nullptr;
    ~CurlMime() { curl_mime_free(mime); }
};

QString withoutLineBreaks(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return result;
}

// The address inside angle brackets for the envelope: no brackets or line breaks of its own.
QByteArray envelopeAddress(const QString &address)
{
    QString plain = withoutLineBreaks(address.trimmed());
    plain.remove(u'<');
    plain.remove(u'>');
    return "<" + plain.toUtf8() + ">";
}

QStringList nonEmpty(const QStringList &addresses)
{
    QStringList result;
    for (const QString &address : addresses) {
        if (!address.trimmed().isEmpty())
            result.append(address.trimmed());
    }
    return result;
}

void splitHostPort(const QString &text, int defaultPort, QString *host, int *port)
{
    *host = text.trimmed();
    *port = defaultPort > 0 ? defaultPort : 25;
    QString portText;
    if (host->startsWith(u'[')) {
        const qsizetype close = host->indexOf(u']');
        if (close > 0) {
            if (host->mid(close + 1).startsWith(u':'))
                portText = host->mid(close + 2);
            *host = host->mid(1, close - 1);
        }
    } else if (host->count(u':') == 1) {
        const qsizetype colon = host->indexOf(u':');
        portText = host->mid(colon + 1);
        *host = host->left(colon);
    }
    bool ok = false;
    const int named = portText.toInt(&ok);
    if (ok && named > 0 && named < 65536)
        *port = named;
}

} // namespace

QByteArray headerValue(const QString &text)
{
    const QString value = withoutLineBreaks(text);
    bool ascii = true;
    for (const QChar c : value) {
        if (c.unicode() > 126)
            ascii = false;
    }
    if (ascii)
        return value.toLatin1();
    return "=?UTF-8?B?" + value.toUtf8().toBase64() + "?=";
}

QString SmtpClient::serverUrl() const
{
    QString host;
    int port = 25;
    splitHostPort(m_server.host, m_server.port, &host, &port);
    if (host.contains(u':'))
        host = u"["_s + host + u"]"_s;
    return u"smtp://%1:%2"_s.arg(host).arg(port);
}

bool SmtpClient::fail(int code, const QString &text)
{
    m_code = code;
    m_error = text;
    return false;
}

bool SmtpClient::send(const MailMessage &message)
{
    m_error.clear();
    m_code = 0;
    for (const QString &path : message.attachments) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            return fail(CURLE_READ_ERROR, u"Cannot read the attachment %1"_s.arg(path));
    }
    const QStringList to = nonEmpty(message.to);
    const QStringList cc = nonEmpty(message.cc);
    const QStringList bcc = nonEmpty(message.bcc);

    TransferHandle handle;
    if (!handle)
        return fail(CURLE_FAILED_INIT, u"The mail transfer could not be set up"_s);
    CURL *curl = handle.get();

    const QByteArray url = serverUrl().toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Encrypt whenever the server offers it, so the login never goes in clear to a server that
    // could have taken it encrypted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    const QByteArray user = m_server.user.toUtf8();
    const QByteArray password = m_server.password.toUtf8();
    if (!m_server.user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray from = envelopeAddress(message.from);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    CurlList recipients;
    for (const QStringList *list : {&to, &cc, &bcc}) {
        for (const QString &address : *list)
            recipients.append(envelopeAddress(address));
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.list);

    CurlList headers;
    headers.append(
        "Date: " + QLocale::c().toString(QDateTime::currentDateTime(), u"ddd, dd MMM yyyy hh:mm:ss t"_s).toLatin1());
    headers.append("From: " + headerValue(message.from));
    if (!to.isEmpty())
        headers.append("To: " + headerValue(to.join(u", "_s)));
    if (!cc.isEmpty())
        headers.append("Cc: " + headerValue(cc.join(u", "_s)));
    headers.append("Subject: " + headerValue(message.subject));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    CurlMime mime;
    mime.mime = curl_mime_init(curl);
    curl_mimepart *text = curl_mime_addpart(mime.mime);
    // Mail text ends its lines with CR LF; a bare LF or CR would arrive encoded, not as a break.
    QString bodyText = message.body;
    bodyText.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    const QByteArray body = bodyText.toUtf8();
    curl_mime_data(text, body.constData(), size_t(body.size()));
    const QByteArray textType = withoutLineBreaks(message.contentType).toLatin1() + "; charset=UTF-8";
    curl_mime_type(text, textType.constData());
    curl_mime_encoder(text, "quoted-printable");
    for (const QString &path : message.attachments) {
        curl_mimepart *part = curl_mime_addpart(mime.mime);
        const QByteArray local = QFileInfo(path).absoluteFilePath().toLocal8Bit();
        if (curl_mime_filedata(part, local.constData()) != CURLE_OK)
            return fail(CURLE_READ_ERROR, u"Cannot read the attachment %1"_s.arg(path));
        curl_mime_type(part, "application/octet-stream");
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);

    const CURLcode code = handle.perform();
    if (code != CURLE_OK)
        return fail(code, handle.errorText(code));
    return true;
}

} // namespace net
