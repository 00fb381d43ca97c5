/*
 * Sends one message through libcurl's SMTP support. send() checks the attachments, sets the URL,
 * the encryption policy and the credentials, then passes To, Cc and Bcc alike as envelope
 * recipients. It writes the header lines itself and builds a MIME body of quoted-printable text
 * and base64 attachments. Progress watches libcurl's debug stream to report progress steps and to
 * remember the last command and reply, and send() turns these into a readable sentence when
 * perform fails. The free helpers encode header values as RFC 2047 words, fold long header lines,
 * quote display names, and build the Date and Message-ID values.
 */
#include <quor/platform/smtpclient.h>

#include "curlfunctions.h"
#include "transfer.h"

#include <quor/platform/secrets.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

#include <curl/curl.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace net {

namespace {

// Owns the list and MIME objects of one transfer.
struct CurlList
{
    // A null list is the empty list; the destructor frees every appended line at once.
    curl_slist *list = nullptr;
    ~CurlList() { lazy::curl::curl_slist_free_all(list); }
    void append(const QByteArray &line) { list = lazy::curl::curl_slist_append(list, line.constData()); }
};

struct CurlMime
{
    // Freeing the MIME object also frees its parts and the header lists the parts were given to
    // own.
    curl_mime *mime = nullptr;
    ~CurlMime() { lazy::curl::curl_mime_free(mime); }
};

// CR or LF in a header value would start a new header line, so each one becomes a blank.
QString withoutLineBreaks(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return result;
}

// Accepts only codes 32 to 126; an empty text counts as printable.
bool isPrintableAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return true;
}

// The address inside angle brackets for the envelope: no brackets or line breaks of its own.
QByteArray envelopeAddress(const QString &address)
{
    QString plain = withoutLineBreaks(address.trimmed());
    plain.remove(u'<');
    plain.remove(u'>');
    return "<" + plain.toUtf8() + ">";
}

// Trims each address and drops blank ones, so "", " " and " a@b " give just "a@b".
QStringList nonEmpty(const QStringList &addresses)
{
    QStringList result;
    for (const QString &address : addresses) {
        if (!address.trimmed().isEmpty())
            result.append(address.trimmed());
    }
    return result;
}

// Never fails: a missing, non-numeric or out-of-range port keeps defaultPort. "host:587" gives
// port 587, and "[::1]" gives host "::1" with the default port.
void splitHostPort(const QString &text, int defaultPort, QString *host, int *port)
{
    *host = text.trimmed();
    *port = defaultPort;
    QString portText;
    if (host->startsWith(u'[')) {
        const qsizetype close = host->indexOf(u']');
        // A '[' without a closing ']' leaves the whole trimmed text as the host.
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

// A MIME parameter: name="value" for printable ASCII, else the RFC 2231 form
// name*=UTF-8''percent-encoded, which mail programs turn back into the original name.
QByteArray mimeParameter(const QByteArray &name, const QString &value)
{
    const QString clean = withoutLineBreaks(value);
    // "a\"b.pdf" becomes name="a\"b.pdf", with the quote escaped.
    if (isPrintableAscii(clean)) {
        QByteArray quoted = clean.toLatin1();
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        return name + "=\"" + quoted + "\"";
    }
    // attribute-char of RFC 2231: everything else is percent-encoded.
    return name + "*=UTF-8''" + clean.toUtf8().toPercentEncoding("!#$&+^`|~");
}

// Text outside ASCII as RFC 2047 words of at most 68 characters (42 bytes of UTF-8 each), cut
// between characters, so every word decodes on its own and fits a folded line with the longest
// header name we write before it.
QByteArray encodedWords(const QString &value)
{
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < value.size();) {
        // A surrogate pair is taken whole, so a four-byte UTF-8 character is never split between
        // two words.
        const qsizetype length = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QByteArray bytes = value.mid(i, length).toUtf8();
        // 42 bytes give 56 Base64 characters, which with "=?UTF-8?B?" and "?=" makes 68.
        // Twenty-one "ä" (42 bytes) fill one word, and a twenty-second starts the next.
        if (chunk.size() + bytes.size() > 42) {
            words.append(chunk);
            chunk.clear();
        }
        chunk += bytes;
        i += length;
    }
    if (!chunk.isEmpty())
        words.append(chunk);
    QByteArray result;
    // Words are joined by blanks, the only places where foldedHeader can break the line; an empty
    // value gives an empty result.
    for (const QByteArray &word : std::as_const(words))
        result += (result.isEmpty() ? "" : " ") + QByteArray("=?UTF-8?B?") + word.toBase64() + "?=";
    return result;
}

// Follows the commands the client sends to tell how far the send is. Only the command word is
// looked at: the argument of AUTH carries the credentials.
struct Progress
{
    // The client whose onProgress and onStep callbacks receive the steps.
    SmtpClient *client = nullptr;
    QString server;
    QString user;
    bool implicitTls = false;
    QString password; // kept out of the replies repeated in error texts
    QByteArray lastCommand; // the command word last sent
    QByteArray recipient; // the address of the last RCPT
    QByteArray replyLines; // the server's reply being read
    QString lastReply; // the server's last complete reply, its lines joined by blanks
    bool quitting = false; // QUIT was sent: what follows is not the answer to a request
    // The first EHLO or HELO is reported as the connection only once.
    bool greeted = false;
    // Set by STARTTLS, so the EHLO sent again after the handshake is reported as encryption and
    // not as a new connection.
    bool upgrading = false;
    // The highest percentage reported so far; it never goes down.
    int percent = 0;

    // Only a higher value is reported (step(50) after 55 is ignored), but a text is passed on even
    // when the value does not rise.
    void step(int value, const QString &text = {})
    {
        if (value > percent) {
            percent = value;
            if (client->onProgress)
                client->onProgress(percent);
        }
        if (!text.isEmpty() && client->onStep)
            client->onStep(text);
    }

    void command(const QByteArray &line)
    {
        // A command without arguments ("DATA") has no blank: the whole line is the word.
        const QByteArray trimmed = line.trimmed();
        const qsizetype blank = trimmed.indexOf(' ');
        const QByteArray word = (blank < 0 ? trimmed : trimmed.left(blank)).toUpper();
        // The goodbye after a failure must not hide the answer that told what failed.
        if (word == "QUIT") {
            quitting = true;
            return;
        }
        lastCommand = word;
        if (word == "RCPT") {
            // "RCPT TO:<a@b>" leaves "a@b" as the recipient named if the server refuses it.
            const qsizetype open = trimmed.indexOf('<');
            const qsizetype close = trimmed.indexOf('>', open);
            recipient = open >= 0 && close > open ? trimmed.mid(open + 1, close - open - 1) : QByteArray();
        }
        if (word == "EHLO" || word == "HELO") {
            if (upgrading) {
                upgrading = false;
                step(30, u"Connection encrypted"_s);
            } else if (!greeted) {
                greeted = true;
                step(15, implicitTls ? u"Connected to %1 over TLS"_s.arg(server) : u"Connected to %1"_s.arg(server));
            }
        } else if (word == "STARTTLS") {
            upgrading = true;
            step(25, u"Starting encryption (STARTTLS)"_s);
        } else if (word == "AUTH") {
            step(35, u"Logging in as %1"_s.arg(user));
        } else if (word == "MAIL") {
            step(45, u"Sending the message"_s);
        } else if (word == "RCPT") {
            step(50);
        } else if (word == "DATA") {
            step(55);
        }
    }

    // A line of the server's reply: "250-..." goes on, "250 ..." ends the reply.
    void reply(const QByteArray &line)
    {
        const QByteArray trimmed = line.trimmed();
        // Replies after QUIT are ignored, so lastReply keeps the answer to the command that
        // failed.
        if (trimmed.isEmpty() || quitting)
            return;
        // Continuation lines keep their code with a blank instead of '-'. "250-mail.host" and "250
        // OK" give the lastReply "250 mail.host 250 OK".
        const bool goesOn = trimmed.size() > 3 && trimmed.at(3) == '-';
        if (!replyLines.isEmpty())
            replyLines += ' ';
        replyLines += goesOn ? trimmed.left(3) + ' ' + trimmed.mid(4) : trimmed;
        if (!goesOn) {
            lastReply = QString::fromUtf8(replyLines).simplified();
            // A server that repeats what it was sent must not put the password into a message.
            if (!password.isEmpty())
                lastReply.replace(password, u"********"_s);
            replyLines.clear();
        }
    }

    // With verbose output, libcurl hands the SMTP commands sent as outgoing header data and the
    // server's lines as incoming header data; other kinds of data are ignored. Returning 0 is what
    // libcurl expects from a debug callback.
    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        if (type == CURLINFO_HEADER_OUT)
            static_cast<Progress *>(self)->command(QByteArray(data, qsizetype(size)));
        else if (type == CURLINFO_HEADER_IN)
            static_cast<Progress *>(self)->reply(QByteArray(data, qsizetype(size)));
        return 0;
    }
};

} // namespace

// Words are trimmed and compared without case: "TLS " gives Tls, blank gives StartTlsIfOffered,
// and any unknown word, such as "ssl", gives StartTls.
SmtpSecurity smtpSecurityFromText(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word.isEmpty() || word == u"starttls-if-offered"_s)
        return SmtpSecurity::StartTlsIfOffered;
    if (word == u"tls"_s)
        return SmtpSecurity::Tls;
    if (word == u"none"_s)
        return SmtpSecurity::None;
    return SmtpSecurity::StartTls;
}

// The inverse of smtpSecurityFromText; a value outside the enum also falls through to
// "starttls-if-offered".
QString smtpSecurityText(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls:
        return u"starttls"_s;
    case SmtpSecurity::Tls:
        return u"tls"_s;
    case SmtpSecurity::None:
        return u"none"_s;
    case SmtpSecurity::StartTlsIfOffered:
        break;
    }
    return u"starttls-if-offered"_s;
}

// A single character above 126 sends the whole value as encoded words; otherwise it goes as
// Latin-1, which for these characters is plain ASCII.
QByteArray headerValue(const QString &text)
{
    const QString value = withoutLineBreaks(text);
    for (const QChar c : value) {
        if (c.unicode() > 126)
            return encodedWords(value);
    }
    return value.toLatin1();
}

// Folds at blanks to keep lines within 78 characters; a continuation line begins with the blank. A
// word longer than the limit stays whole on its own line.
QByteArray foldedHeader(const QByteArray &name, const QByteArray &value)
{
    const qsizetype limit = 78;
    QByteArray result = name + ":";
    qsizetype lineLength = result.size();
    for (const QByteArray &word : value.split(' ')) {
        // A blank of the value always comes before the word: at the end of the line, or as the
        // blank that starts the next one.
        if (lineLength > qsizetype(name.size()) + 1 && lineLength + 1 + word.size() > limit) {
            result += "\r\n";
            lineLength = 0;
        }
        result += ' ' + word;
        lineLength += 1 + word.size();
    }
    return result;
}

QByteArray mailboxValue(const QString &name, const QString &address)
{
    const QByteArray plainAddress = withoutLineBreaks(address.trimmed()).toUtf8();
    const QString display = withoutLineBreaks(name).simplified();
    // Without a display name, the bare address is the whole value.
    if (display.isEmpty())
        return plainAddress;
    QByteArray shown;
    if (!isPrintableAscii(display)) {
        shown = encodedWords(display);
    } else {
        // atext and blanks go as they are; anything else in a quoted string.
        static const QByteArray specials = "()<>[]:;@\\,.\"";
        bool plain = true;
        // Any one special character, such as the comma in "Doe, John", puts the whole name in
        // quotes: "\"Doe, John\" <j@x>".
        for (const QChar c : display)
            plain = plain && !specials.contains(char(c.unicode()));
        QByteArray text = display.toLatin1();
        if (!plain)
            text = '"' + text.replace('\\', "\\\\").replace('"', "\\\"") + '"';
        shown = text;
    }
    return shown + " <" + plainAddress + ">";
}

QByteArray dateHeaderValue(const QDateTime &when)
{
    // The UTC offset in minutes: +5:30 gives 330 and "+0530", and -0:30 gives "-0030", with the
    // sign taken from the offset itself.
    const int offset = when.offsetFromUtc() / 60;
    const int hours = std::abs(offset) / 60;
    const int minutes = std::abs(offset) % 60;
    // The C locale keeps day and month names in English whatever the user's locale.
    return QLocale::c().toString(when, u"ddd, dd MMM yyyy hh:mm:ss"_s).toLatin1() + ' ' + (offset < 0 ? '-' : '+')
        + QByteArray::number(hours).rightJustified(2, '0') + QByteArray::number(minutes).rightJustified(2, '0');
}

QByteArray newMessageId(const QString &from)
{
    const auto usable = [](const QString &domain) {
        if (domain.isEmpty())
            return false;
        for (const QChar c : domain) {
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-')
                return false;
        }
        return true;
    };
    QString domain = from.trimmed();
    domain = domain.mid(domain.lastIndexOf(u'@') + 1);
    domain.remove(u'>');
    domain = domain.trimmed().toLower();
    // Without '@', lastIndexOf gives -1 and mid(0) keeps the whole text, so the contains test is
    // needed to reject it.
    if (!from.contains(u'@') || !usable(domain))
        domain = QSysInfo::machineHostName().toLower();
    if (!usable(domain))
        domain = u"localhost.localdomain"_s;
    // A millisecond UTC timestamp plus a 128-bit UUID written as 32 hex digits, so two messages
    // never share an ID in practice.
    const QString unique = QDateTime::currentDateTimeUtc().toString(u"yyyyMMddhhmmsszzz"_s) + u'.'
        + QUuid::createUuid().toString(QUuid::Id128);
    return "<" + unique.toLatin1() + "@" + domain.toLatin1() + ">";
}

QByteArray attachmentType(const QString &fileName)
{
    static const QHash<QString, QByteArray> types {
        {u"pdf"_s, "application/pdf"},
        {u"doc"_s, "application/msword"},
        {u"docx"_s, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {u"rtf"_s, "application/rtf"},
        {u"odt"_s, "application/vnd.oasis.opendocument.text"},
        {u"xls"_s, "application/vnd.ms-excel"},
        {u"xlsx"_s, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {u"ods"_s, "application/vnd.oasis.opendocument.spreadsheet"},
        {u"csv"_s, "text/csv"},
        {u"htm"_s, "text/html"},
        {u"html"_s, "text/html"},
        {u"txt"_s, "text/plain"},
        {u"xml"_s, "application/xml"},
        {u"png"_s, "image/png"},
        {u"jpg"_s, "image/jpeg"},
        {u"jpeg"_s, "image/jpeg"},
        {u"gif"_s, "image/gif"},
        {u"zip"_s, "application/zip"},
    };
    // Goes by the last suffix, in lower case: "A.PDF" gives application/pdf, while "x.tar.gz" and
    // files without a suffix get application/octet-stream.
    return types.value(QFileInfo(fileName).suffix().toLower(), "application/octet-stream");
}

QString SmtpClient::serverName() const
{
    QString host;
    int port = 0;
    // A port in the host text wins over m_server.port; when both are missing, 465 with Tls and 25
    // otherwise. So "[::1]" with port 0 and Tls gives "[::1]:465".
    splitHostPort(m_server.host, m_server.port, &host, &port);
    if (port <= 0)
        port = m_server.security == SmtpSecurity::Tls ? 465 : 25;
    if (host.contains(u':'))
        host = u"["_s + host + u"]"_s;
    return u"%1:%2"_s.arg(host).arg(port);
}

QString SmtpClient::serverUrl() const
{
    return (m_server.security == SmtpSecurity::Tls ? u"smtps://"_s : u"smtp://"_s) + serverName();
}

// Keeps the curl code for callers and masks the password in the text, as well as any URL password
// or password setting.
bool SmtpClient::fail(int code, const QString &text)
{
    m_code = code;
    m_error = secrets::masked(text, {m_server.password});
    return false;
}

bool SmtpClient::send(const MailMessage &message)
{
    m_error.clear();
    m_code = 0;
    // Every attachment is checked before anything connects, so a missing file sends nothing at
    // all.
    for (const QString &path : message.attachments) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            return fail(CURLE_READ_ERROR, u"Cannot read the attachment %1"_s.arg(path));
    }
    const QStringList to = nonEmpty(message.to);
    const QStringList cc = nonEmpty(message.cc);
    const QStringList bcc = nonEmpty(message.bcc);

    // One handle per send: each message uses its own connection.
    TransferHandle handle;
    if (!handle)
        return fail(CURLE_FAILED_INIT, handle.initError());
    CURL *curl = handle.get();

    const QByteArray url = serverUrl().toUtf8();
    lazy::curl::curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    switch (m_server.security) {
    case SmtpSecurity::StartTlsIfOffered:
        // A server that needs no login may get the message in clear; a password goes only
        // encrypted, so with a login the transfer stops before AUTH when STARTTLS is missing.
        lazy::curl::curl_easy_setopt(
            curl, CURLOPT_USE_SSL, long(m_server.user.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
        break;
    case SmtpSecurity::StartTls:
        // Without STARTTLS in the server's answer to EHLO the transfer stops there, before AUTH.
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    case SmtpSecurity::Tls:
        break; // the smtps URL encrypts from the first byte
    case SmtpSecurity::None:
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    }
    // A CA file that cannot be used stops the send before connecting; it is reported as
    // CURLE_SSL_CACERT_BADFILE.
    if (QString error; !setUpMailTls(curl, m_server.caFile, &error))
        return fail(CURLE_SSL_CACERT_BADFILE, error);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    const QByteArray user = m_server.user.toUtf8();
    const QByteArray password = m_server.password.toUtf8();
    // Without a user, no credentials are set and no AUTH is sent.
    if (!m_server.user.isEmpty()) {
        lazy::curl::curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        lazy::curl::curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray from = envelopeAddress(message.from);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    CurlList recipients;
    // To, Cc and Bcc are all envelope recipients, in that order; Bcc addresses appear in no header
    // line, so they reach the server only as RCPT commands.
    for (const QStringList *list : {&to, &cc, &bcc}) {
        for (const QString &address : *list)
            recipients.append(envelopeAddress(address));
    }
    lazy::curl::curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.list);

    CurlList headers;
    // An invalid date in the message is replaced by the current time.
    headers.append("Date: " + dateHeaderValue(message.date.isValid() ? message.date : QDateTime::currentDateTime()));
    headers.append("Message-ID: " + newMessageId(message.from));
    headers.append(foldedHeader("From", mailboxValue(message.fromName, message.from)));
    // To and Cc header lines are written only when their lists have addresses.
    if (!to.isEmpty())
        headers.append(foldedHeader("To", headerValue(to.join(u", "_s))));
    if (!cc.isEmpty())
        headers.append(foldedHeader("Cc", headerValue(cc.join(u", "_s))));
    headers.append(foldedHeader("Subject", headerValue(message.subject)));
    // For a MIME mail, libcurl writes this list as the message's top-level header lines.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    CurlMime mime;
    mime.mime = lazy::curl::curl_mime_init(curl);
    curl_mimepart *text = lazy::curl::curl_mime_addpart(mime.mime);
    // Mail text ends its lines with CR LF; a bare LF or CR would arrive encoded, not as a break.
    QString bodyText = message.body;
    // Every break becomes CR LF: "a\rb\r\nc\n" becomes "a\r\nb\r\nc\r\n".
    bodyText.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    const QByteArray body = bodyText.toUtf8();
    lazy::curl::curl_mime_data(text, body.constData(), size_t(body.size()));
    // The caller's type with the charset added, for example "text/plain; charset=UTF-8".
    const QByteArray textType = withoutLineBreaks(message.contentType).toLatin1() + "; charset=UTF-8";
    lazy::curl::curl_mime_type(text, textType.constData());
    lazy::curl::curl_mime_encoder(text, "quoted-printable");
    for (const QString &path : message.attachments) {
        curl_mimepart *part = lazy::curl::curl_mime_addpart(mime.mime);
        const QByteArray local = QFileInfo(path).absoluteFilePath().toLocal8Bit();
        // Failing here returns at once; CurlMime frees the parts already added.
        if (lazy::curl::curl_mime_filedata(part, local.constData()) != CURLE_OK)
            return fail(CURLE_READ_ERROR, u"Cannot read the attachment %1"_s.arg(path));
        // Our own type and disposition lines: the library would write a name outside ASCII raw.
        lazy::curl::curl_mime_filename(part, nullptr);
        const QString name = QFileInfo(path).fileName();
        CurlList partHeaders;
        partHeaders.append("Content-Type: " + attachmentType(name) + "; " + mimeParameter("name", name));
        partHeaders.append("Content-Disposition: attachment; " + mimeParameter("filename", name));
        // The last argument 1 hands ownership of the list to the part.
        lazy::curl::curl_mime_headers(part, partHeaders.list, 1);
        partHeaders.list = nullptr; // the part owns them now
        lazy::curl::curl_mime_encoder(part, "base64");
    }
    lazy::curl::curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);

    // Lives on send's stack; libcurl gets its address as debug data, which is used only during
    // perform.
    Progress progress;
    progress.client = this;
    progress.server = serverName();
    progress.user = m_server.user;
    progress.password = m_server.password;
    progress.implicitTls = m_server.security == SmtpSecurity::Tls;
    // libcurl calls the debug function only with verbose output on, so this is needed for progress
    // and error texts.
    lazy::curl::curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Progress::debug);
    lazy::curl::curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &progress);
    // Only after DATA (percent at least 55) are bytes mapped onto 55 to 95: half of the message
    // sent gives 55 + 20 = 75. A total of 0 is skipped, which avoids dividing by it.
    handle.onUpload = [&progress](qint64 sent, qint64 total) {
        if (total > 0 && progress.percent >= 55)
            progress.step(55 + int(40 * sent / total));
    };
    progress.step(5, u"Connecting to %1..."_s.arg(progress.server));

    const CURLcode code = handle.perform();
    if (code == CURLE_OK) {
        progress.step(100);
        return true;
    }
    const QString detail = handle.errorText(code);
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        // With StartTlsIfOffered, CURLUSESSL_ALL was set only because a user is given, so the
        // missing STARTTLS blocked the password. The message names the setting that allows a clear
        // login.
        if (m_server.security == SmtpSecurity::StartTlsIfOffered)
            return fail(code,
                u"The outgoing mail server %1 offers no encryption (STARTTLS), and the password is never sent in "
                "clear: nothing was sent. %2 allows a login without encryption."_s.arg(
                    progress.server, m_server.clearLoginSetting));
        return fail(code,
            u"The outgoing mail server %1 offers no encryption (STARTTLS), which the settings require: "
            "nothing was sent, neither the login nor the message."_s.arg(progress.server));
    case CURLE_PEER_FAILED_VERIFICATION:
        return fail(code,
            u"The certificate of the outgoing mail server %1 cannot be trusted: %2"_s.arg(progress.server, detail));
    case CURLE_SSL_CONNECT_ERROR:
        return fail(code,
            u"No encrypted connection could be made to the outgoing mail server %1: %2"_s.arg(progress.server, detail));
    default:
        break;
    }
    // Every other failure in words: what failed, at which server, and what the server answered.
    const QString answer
        = progress.lastReply.isEmpty() ? QString() : u" The server answered: %1"_s.arg(progress.lastReply);
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return fail(code,
            u"The outgoing mail server %1 refused the login of the account \"%2\"."_s.arg(
                progress.server, m_server.user)
                + answer);
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(code, u"The outgoing mail server %1 cannot be found: %2"_s.arg(progress.server, detail));
    case CURLE_COULDNT_CONNECT:
        return fail(code, u"Cannot connect to the outgoing mail server %1: %2"_s.arg(progress.server, detail));
    case CURLE_OPERATION_TIMEDOUT:
        return fail(code, u"The outgoing mail server %1 did not answer in time: %2"_s.arg(progress.server, detail));
    default:
        break;
    }
    // The last command sent before the failure tells what was refused. QUIT never counts, since
    // command() does not record it.
    if (progress.lastCommand == "RCPT")
        return fail(code,
            u"The outgoing mail server %1 refused the recipient %2."_s.arg(
                progress.server, QString::fromUtf8(progress.recipient))
                + answer);
    if (progress.lastCommand == "MAIL")
        return fail(code,
            u"The outgoing mail server %1 refused the sender %2."_s.arg(progress.server, message.from.trimmed())
                + answer);
    if (progress.lastCommand == "DATA")
        return fail(
            code, u"The outgoing mail server %1 did not take the message: %2."_s.arg(progress.server, detail) + answer);
    // Any other failure names the server and libcurl's text, plus the server's reply when there is
    // one.
    return fail(
        code, u"Sending through the outgoing mail server %1 failed: %2."_s.arg(progress.server, detail) + answer);
}

} // namespace net
