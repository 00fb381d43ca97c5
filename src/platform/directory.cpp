#include <quor/platform/directory.h>

#include <QByteArray>
#include <QFileInfo>
#include <QUrl>

#include "ldapfunctions.h"
#include <ldap.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace directory {

namespace {

// Writes the reason only when a place for it is given, and always returns false, so a check can
// end with return fail(...).
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Escapes a value for a filter; '*' stays a wildcard.
QString escapeFilterValue(const QString &value)
{
    // Each backslash, parenthesis and NUL becomes a backslash and two hex digits, and every other
    // character is copied: a(b)* becomes a\28b\29*.
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += u"\\5c"_s;
            break;
        case '(':
            out += u"\\28"_s;
            break;
        case ')':
            out += u"\\29"_s;
            break;
        case 0:
            out += u"\\00"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Accepts a non-empty name of ASCII letters and digits, '-', '.', ';' and '_'. An accented letter
// fails through the check below 128.
bool validAttribute(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.' && c != u';' && c != u'_')
            return false;
    }
    return true;
}

// "LDAP://server:389/dc=corp,dc=com", "GC://server/base", "LDAP://dc=corp,dc=com" (no server)
// or "LDAP://server" into the search's server and base.
bool readPath(const QString &path, LdapSearch *search, QString *error)
{
    const qsizetype colon = path.indexOf(u"://"_s);
    if (colon < 0)
        return fail(error, u"not a directory path: "_s + path);
    const QString scheme = path.left(colon).toUpper();
    if (scheme == u"LDAP"_s) {
        search->scheme = u"ldap"_s;
    } else if (scheme == u"GC"_s) {
        search->scheme = u"ldap"_s;
        search->port = 3268;
    } else if (scheme == u"LDAPS"_s) {
        search->scheme = u"ldaps"_s;
    } else {
        return fail(error, u"unknown directory path: "_s + path);
    }
    const QString rest = path.mid(colon + 3);
    qsizetype slash = rest.indexOf(u'/');
    QString server = slash < 0 ? rest : rest.left(slash);
    QString base = slash < 0 ? QString() : rest.mid(slash + 1);
    if (slash < 0 && server.contains(u'=')) {
        // A path without a server names the base only.
        base = server;
        server.clear();
    }
    search->pathPrefix = u"LDAP://"_s + (server.isEmpty() ? QString() : server + u'/');
    QString host = server;
    // A bracketed IPv6 address: [::1]:636 gives host ::1 and port 636. Text after ] that is not
    // :port fails, and [::1] alone keeps the port already set.
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return fail(error, u"bad server in "_s + path);
        const QString after = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!after.isEmpty()) {
            bool ok = false;
            search->port = after.startsWith(u':') ? after.mid(1).toInt(&ok) : 0;
            if (!ok)
                return fail(error, u"bad port in "_s + path);
        }
    } else if (const qsizetype p = host.lastIndexOf(u':'); p >= 0) {
        bool ok = false;
        search->port = host.mid(p + 1).toInt(&ok);
        host = host.left(p);
        if (!ok)
            return fail(error, u"bad port in "_s + path);
    }
    // Negative numbers parse as ports, so the range is checked here.
    if (search->port < 0 || search->port > 65535)
        return fail(error, u"bad port in "_s + path);
    for (const QChar c : host) {
        if (c.unicode() <= 32 || c == u'/' || c == u'?' || c == u'#' || c == u'@')
            return fail(error, u"bad server in "_s + path);
    }
    search->host = host;
    search->base = base;
    return true;
}

// ---- The SQL dialect ----------------------------------------------------------------------------

struct Token
{
    // End is also what peek() yields past the last token.
    enum Kind { End, Word, String, Symbol } kind = End;
    QString text;
};

// Used in two steps: tokenize() fills m_tokens from the text, then parse() reads them through
// m_position. A parse without tokens fails at SELECT.
class SqlReader
{
public:
    explicit SqlReader(const QString &text)
        : m_text(text)
    { }

    bool tokenize(QString *error)
    {
        // Either quote kind delimits a String token, and a doubled quote stands for itself:
        // 'O''Brien' gives O'Brien. A quote never closed fails.
        qsizetype i = 0;
        const qsizetype n = m_text.size();
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (c == u'\'' || c == u'"') {
                QString value;
                ++i;
                bool closed = false;
                while (i < n) {
                    if (m_text.at(i) == c) {
                        if (i + 1 < n && m_text.at(i + 1) == c) {
                            value += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    value += m_text.at(i++);
                }
                if (!closed)
                    return fail(error, u"unclosed quotation in the query"_s);
                m_tokens.append({Token::String, value});
            } else if (c == u'<' || c == u'>' || c == u'!') {
                QString symbol(c);
                if (i + 1 < n && (m_text.at(i + 1) == u'=' || (c == u'<' && m_text.at(i + 1) == u'>')))
                    symbol += m_text.at(i + 1);
                if (symbol == u"!"_s)
                    return fail(error, u"unexpected ! in the query"_s);
                m_tokens.append({Token::Symbol, symbol});
                i += symbol.size();
            } else if (c == u'=' || c == u'(' || c == u')' || c == u',' || c == u'*') {
                m_tokens.append({Token::Symbol, QString(c)});
                ++i;
            } else if (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u';') {
                QString word;
                while (i < n) {
                    const QChar w = m_text.at(i);
                    if (!(w.isLetterOrNumber() || w == u'_' || w == u'-' || w == u'.' || w == u';'))
                        break;
                    word += w;
                    ++i;
                }
                m_tokens.append({Token::Word, word});
            } else {
                return fail(error, u"unexpected character '%1' in the query"_s.arg(c));
            }
        }
        return true;
    }

    // The grammar is SELECT (* | name {, name}) FROM 'path' [WHERE condition] [ORDER BY column
    // [ASC|DESC] {, ...}], followed by nothing more.
    std::optional<LdapSearch> parse(QString *error)
    {
        LdapSearch search;
        if (!keyword(u"SELECT"))
            return failed(error, u"the query does not start with SELECT"_s);
        if (symbol(u"*")) {
            // An empty attribute list stands for all attributes when the search runs.
            search.attributes.clear();
        } else {
            do {
                if (peek().kind != Token::Word || !validAttribute(peek().text))
                    return failed(error, u"an attribute name was expected after SELECT"_s);
                search.attributes.append(next().text);
            } while (symbol(u","));
        }
        if (!keyword(u"FROM"))
            return failed(error, u"FROM was expected"_s);
        if (peek().kind != Token::String)
            return failed(error, u"a quoted directory path was expected after FROM"_s);
        // readPath sets the scheme, host, port, base and pathPrefix, or writes the error.
        if (!readPath(next().text, &search, error))
            return std::nullopt;
        if (keyword(u"WHERE")) {
            const std::optional<QString> filter = orExpression(error, 0);
            if (!filter)
                return std::nullopt;
            search.filter = *filter;
        }
        if (keyword(u"ORDER")) {
            if (!keyword(u"BY"))
                return failed(error, u"BY was expected after ORDER"_s);
            // The order is the server's; the columns named are read and left.
            do {
                if (peek().kind != Token::Word)
                    return failed(error, u"a column was expected after ORDER BY"_s);
                next();
                if (!keyword(u"ASC"))
                    keyword(u"DESC");
            } while (symbol(u","));
        }
        // Leftover tokens, such as a second FROM, fail the query.
        if (peek().kind != Token::End)
            return failed(error, u"unexpected text in the query: "_s + peek().text);
        return search;
    }

private:
    static std::optional<LdapSearch> failed(QString *error, const QString &why)
    {
        fail(error, why);
        return std::nullopt;
    }
    static std::optional<QString> failedText(QString *error, const QString &why)
    {
        fail(error, why);
        return std::nullopt;
    }

    // Returns a shared End token past the last one, so lookahead never reads out of range.
    const Token &peek() const
    {
        static const Token end;
        return m_position < m_tokens.size() ? m_tokens.at(m_position) : end;
    }
    // Stays at the end once there, returning End each time.
    Token next()
    {
        Token t = peek();
        if (m_position < m_tokens.size())
            ++m_position;
        return t;
    }
    // Matches a Word without regard to case and consumes it only on a match; isKeyword only looks.
    bool keyword(QStringView word)
    {
        if (peek().kind == Token::Word && peek().text.compare(word, Qt::CaseInsensitive) == 0) {
            ++m_position;
            return true;
        }
        return false;
    }
    bool isKeyword(QStringView word) const
    {
        return peek().kind == Token::Word && peek().text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool symbol(QStringView text)
    {
        if (peek().kind == Token::Symbol && peek().text == text) {
            ++m_position;
            return true;
        }
        return false;
    }

    // Nesting is limited so that a hostile query cannot exhaust the stack.
    static constexpr int MaxDepth = 64;

    // OR binds loosest, then AND, then NOT and parentheses: a=1 OR b=2 AND c=3 becomes
    // (|(a=1)(&(b=2)(c=3))). A single term is returned without a wrapper.
    std::optional<QString> orExpression(QString *error, int depth)
    {
        if (depth > MaxDepth)
            return failedText(error, u"the query nests too deeply"_s);
        QStringList terms;
        do {
            const std::optional<QString> term = andExpression(error, depth);
            if (!term)
                return std::nullopt;
            terms.append(*term);
        } while (keyword(u"OR"));
        return terms.size() == 1 ? terms.first() : u"(|"_s + terms.join(QString()) + u')';
    }

    std::optional<QString> andExpression(QString *error, int depth)
    {
        QStringList factors;
        do {
            const std::optional<QString> factor = notExpression(error, depth);
            if (!factor)
                return std::nullopt;
            factors.append(*factor);
        } while (keyword(u"AND"));
        return factors.size() == 1 ? factors.first() : u"(&"_s + factors.join(QString()) + u')';
    }

    // Depth grows by one for each NOT and each parenthesis, so more than 64 nested levels fail
    // instead of recursing further. NOT NOT a=1 gives (!(!(a=1))).
    std::optional<QString> notExpression(QString *error, int depth)
    {
        if (depth > MaxDepth)
            return failedText(error, u"the query nests too deeply"_s);
        if (keyword(u"NOT")) {
            const std::optional<QString> inner = notExpression(error, depth + 1);
            if (!inner)
                return std::nullopt;
            return u"(!"_s + *inner + u')';
        }
        if (symbol(u"(")) {
            const std::optional<QString> inner = orExpression(error, depth + 1);
            if (!inner)
                return std::nullopt;
            if (!symbol(u")"))
                return failedText(error, u"a closing parenthesis was expected"_s);
            return inner;
        }
        return comparison(error);
    }

    std::optional<QString> comparison(QString *error)
    {
        // An AND or OR standing where a name belongs fails here rather than being taken as an
        // attribute.
        if (peek().kind != Token::Word || !validAttribute(peek().text) || isKeyword(u"AND") || isKeyword(u"OR"))
            return failedText(error, u"an attribute name was expected in the condition"_s);
        const QString attribute = next().text;
        if (peek().kind != Token::Symbol)
            return failedText(error, u"a comparison was expected after "_s + attribute);
        const QString op = next().text;
        if (op != u"="_s && op != u"<>"_s && op != u"!="_s && op != u"<"_s && op != u">"_s && op != u"<="_s
            && op != u">="_s)
            return failedText(error, u"a comparison was expected after "_s + attribute);
        // Quoted and bare values are both escaped. Only a bare * is a wildcard on its own, and a *
        // inside quotes is kept, since the escaping leaves it: cn = 'Jo*' gives (cn=Jo*).
        QString value;
        if (peek().kind == Token::String) {
            value = escapeFilterValue(next().text);
        } else if (peek().kind == Token::Word) {
            value = escapeFilterValue(next().text);
        } else if (symbol(u"*")) {
            value = u"*"_s;
        } else {
            return failedText(error, u"a value was expected after "_s + attribute + u' ' + op);
        }
        // An empty quoted value, as in cn = '', is refused.
        if (value.isEmpty())
            return failedText(error, u"an empty value cannot be searched for: "_s + attribute);
        if (op == u"="_s)
            return u'(' + attribute + u'=' + value + u')';
        // <> and != both become a negated equality: cn <> 'x' gives (!(cn=x)).
        if (op == u"<>"_s || op == u"!="_s)
            return u"(!("_s + attribute + u'=' + value + u"))"_s;
        // Ordering comparisons with a wildcard are refused.
        if (value.contains(u'*'))
            return failedText(error, u"a wildcard only goes with = or <>: "_s + attribute);
        if (op == u">="_s)
            return u'(' + attribute + u">="_s + value + u')';
        if (op == u"<="_s)
            return u'(' + attribute + u"<="_s + value + u')';
        // The filter language has only >= and <=, so > is the negation of <= and < the negation of
        // >=: age > 5 gives (!(age<=5)).
        if (op == u">"_s)
            return u"(!("_s + attribute + u"<="_s + value + u"))"_s;
        return u"(!("_s + attribute + u">="_s + value + u"))"_s;
    }

    QString m_text;
    QList<Token> m_tokens;
    qsizetype m_position = 0;
};

// Empty text means subtree; names are trimmed and matched without regard to case.
bool readScope(const QString &text, LdapSearch::Scope *scope)
{
    const QString s = text.trimmed().toLower();
    if (s.isEmpty() || s == u"subtree"_s || s == u"sub"_s)
        *scope = LdapSearch::Subtree;
    else if (s == u"onelevel"_s || s == u"one"_s)
        *scope = LdapSearch::OneLevel;
    else if (s == u"base"_s)
        *scope = LdapSearch::Base;
    else
        return false;
    return true;
}

// Splits on commas, skipping empty parts and *: cn, mail gives [cn, mail], and * gives an empty
// list, meaning all attributes. An invalid name fails.
bool readAttributes(const QString &text, QStringList *attributes)
{
    attributes->clear();
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name == u"*"_s)
            continue;
        if (!validAttribute(name))
            return false;
        attributes->append(name);
    }
    return true;
}

// <LDAP://server/base>;filter;attributes[;scope]
std::optional<LdapSearch> translateLdapDialect(const QString &query, QString *error)
{
    const qsizetype close = query.indexOf(u'>');
    if (close < 0) {
        fail(error, u"the directory path is not closed with >"_s);
        return std::nullopt;
    }
    LdapSearch search;
    if (!readPath(query.mid(1, close - 1).trimmed(), &search, error))
        return std::nullopt;
    QString rest = query.mid(close + 1).trimmed();
    if (!rest.startsWith(u';')) {
        fail(error, u"a filter was expected after the directory path"_s);
        return std::nullopt;
    }
    // After the path come two or three parts: filter, attributes and an optional scope; fewer or
    // more fail.
    const QStringList parts = rest.mid(1).split(u';');
    if (parts.size() < 2 || parts.size() > 3) {
        fail(error, u"the query needs a filter and attributes, and may have a scope"_s);
        return std::nullopt;
    }
    QString filter = parts.at(0).trimmed();
    if (filter.isEmpty()) {
        fail(error, u"the query has no filter"_s);
        return std::nullopt;
    }
    // A bare filter gets enclosing parentheses.
    if (!filter.startsWith(u'('))
        filter = u'(' + filter + u')';
    search.filter = filter;
    if (!readAttributes(parts.at(1), &search.attributes)) {
        fail(error, u"bad attribute list: "_s + parts.at(1));
        return std::nullopt;
    }
    if (parts.size() == 3 && !readScope(parts.at(2), &search.scope)) {
        fail(error, u"unknown scope: "_s + parts.at(2));
        return std::nullopt;
    }
    return search;
}

// ldap://host:port/base?attributes?scope?filter
std::optional<LdapSearch> translateUrl(const QString &query, QString *error)
{
    LdapSearch search;
    const qsizetype scheme = query.indexOf(u"://"_s);
    search.scheme = query.left(scheme).toLower();
    QString rest = query.mid(scheme + 3);
    const qsizetype slash = rest.indexOf(u'/');
    // Without a slash, the server runs up to the first ? and no parts follow.
    const QString server = slash < 0 ? rest.section(u'?', 0, 0) : rest.left(slash);
    const QString tail = slash < 0 ? QString() : rest.mid(slash + 1);
    QStringList parts = tail.split(u'?');
    auto decoded = [](const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
    LdapSearch located;
    if (!readPath(u"LDAP://"_s + QUrl::fromPercentEncoding(server.toUtf8()) + u'/', &located, error))
        return std::nullopt;
    search.host = located.host;
    search.port = located.port;
    search.pathPrefix = located.pathPrefix;
    search.base = decoded(parts.value(0));
    if (!readAttributes(decoded(parts.value(1)), &search.attributes)) {
        fail(error, u"bad attribute list in the URL"_s);
        return std::nullopt;
    }
    // A URL without a scope names one entry.
    search.scope = LdapSearch::Base;
    if (!decoded(parts.value(2)).trimmed().isEmpty() && !readScope(decoded(parts.value(2)), &search.scope)) {
        fail(error, u"unknown scope in the URL"_s);
        return std::nullopt;
    }
    const QString filter = decoded(parts.value(3)).trimmed();
    if (!filter.isEmpty())
        search.filter = filter.startsWith(u'(') ? filter : u'(' + filter + u')';
    // A fifth part is allowed and not read; a sixth fails.
    if (parts.size() > 5) {
        fail(error, u"too many parts in the URL"_s);
        return std::nullopt;
    }
    return search;
}

} // namespace

QString LdapSearch::uri() const
{
    if (host.isEmpty())
        return {};
    const QString server = host.contains(u':') ? u'[' + host + u']' : host;
    return scheme + u"://"_s + server + (port > 0 ? u':' + QString::number(port) : QString());
}

std::optional<LdapSearch> translateQuery(const QString &query, QString *error)
{
    // The form is chosen by the leading text after trimming; the URL and SELECT prefixes are
    // matched without regard to case.
    const QString text = query.trimmed();
    if (text.startsWith(u'<'))
        return translateLdapDialect(text, error);
    if (text.startsWith(u"ldap://"_s, Qt::CaseInsensitive) || text.startsWith(u"ldaps://"_s, Qt::CaseInsensitive))
        return translateUrl(text, error);
    if (text.startsWith(u"select"_s, Qt::CaseInsensitive)) {
        SqlReader reader(text);
        if (!reader.tokenize(error))
            return std::nullopt;
        return reader.parse(error);
    }
    fail(error, text.isEmpty() ? u"the directory query is empty"_s : u"unknown kind of directory query"_s);
    return std::nullopt;
}

// Reads key=value pairs separated by ';'. Keys are trimmed and lower-cased. A value may be quoted
// with " or ', with a doubled quote standing for itself, and text after the closing quote up to
// the ';' is dropped. User ID=jo; Password="a;b""c" gives user jo and password a;b"c. Unknown keys
// are skipped, a repeated key keeps its last value, and reading stops when no '=' is left.
BindIdentity parseConnectionString(const QString &connection)
{
    BindIdentity identity;
    qsizetype i = 0;
    const qsizetype n = connection.size();
    while (i < n) {
        const qsizetype equals = connection.indexOf(u'=', i);
        if (equals < 0)
            break;
        const QString key = connection.mid(i, equals - i).trimmed().toLower();
        i = equals + 1;
        while (i < n && connection.at(i) == u' ')
            ++i;
        QString value;
        if (i < n && (connection.at(i) == u'"' || connection.at(i) == u'\'')) {
            const QChar quote = connection.at(i++);
            while (i < n) {
                if (connection.at(i) == quote) {
                    if (i + 1 < n && connection.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += connection.at(i++);
            }
            while (i < n && connection.at(i) != u';')
                ++i;
        } else {
            const qsizetype end = connection.indexOf(u';', i);
            value = connection.mid(i, (end < 0 ? n : end) - i).trimmed();
            i = end < 0 ? n : end;
        }
        ++i; // the ';'
        if (key == u"user id"_s || key == u"uid"_s || key == u"user"_s)
            identity.user = value;
        else if (key == u"password"_s || key == u"pwd"_s)
            identity.password = value;
    }
    return identity;
}

namespace {

// Unbinding frees the handle, so every return from runQuery after initialisation releases the
// connection.
struct LdapDeleter
{
    void operator()(LDAP *ld) const { lazy::ldap::ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
// Results are owned through Message, so each page's result is freed at the end of its loop pass
// and on every early exit.
struct MessageDeleter
{
    void operator()(LDAPMessage *m) const { lazy::ldap::ldap_msgfree(m); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapDeleter>;
using Message = std::unique_ptr<LDAPMessage, MessageDeleter>;

// The code's text, plus the server's diagnostic message in parentheses when the connection holds a
// non-empty one; the diagnostic is freed after copying.
QString ldapError(LDAP *ld, int rc)
{
    QString text = QString::fromUtf8(lazy::ldap::ldap_err2string(rc));
    char *diagnostic = nullptr;
    if (ld && lazy::ldap::ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS
        && diagnostic) {
        if (*diagnostic)
            text += u" ("_s + QString::fromUtf8(diagnostic) + u')';
        lazy::ldap::ldap_memfree(diagnostic);
    }
    return text;
}

// Only the first value of a multi-valued attribute is kept, read as UTF-8. An attribute without
// values gives an empty string.
QString firstValue(LDAP *ld, LDAPMessage *entry, const char *attribute)
{
    berval **values = lazy::ldap::ldap_get_values_len(ld, entry, attribute);
    if (!values)
        return {};
    QString value;
    if (values[0])
        value = QString::fromUtf8(values[0]->bv_val, qsizetype(values[0]->bv_len));
    lazy::ldap::ldap_value_free_len(values);
    return value;
}

// True when the root entry lists the StartTLS operation.
bool offersStartTls(LDAP *ld, timeval *timeout)
{
    // The root entry is read with an empty base, base scope and a size limit of 1. The arrays are
    // writable because the call takes char **. A failed search or a missing entry counts as no
    // StartTLS.
    char attribute[] = "supportedExtension";
    char *attributes[] = {attribute, nullptr};
    LDAPMessage *raw = nullptr;
    const int rc = lazy::ldap::ldap_search_ext_s(
        ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr, timeout, 1, &raw);
    Message result(raw);
    if (rc != LDAP_SUCCESS)
        return false;
    LDAPMessage *entry = lazy::ldap::ldap_first_entry(ld, result.get());
    if (!entry)
        return false;
    berval **values = lazy::ldap::ldap_get_values_len(ld, entry, attribute);
    bool offered = false;
    for (int i = 0; values && values[i]; ++i)
        offered = offered || QByteArray(values[i]->bv_val, qsizetype(values[i]->bv_len)) == LDAP_EXOP_START_TLS;
    lazy::ldap::ldap_value_free_len(values);
    return offered;
}

// A library option holding a file or folder name, as set for every connection (the OpenLDAP
// client configuration, LDAPTLS_* variables or an earlier ldap_set_option on no connection).
QByteArray globalTlsPath(int option)
{
    // A null connection reads the library-wide value; a missing value gives an empty array.
    char *value = nullptr;
    if (lazy::ldap::ldap_get_option(nullptr, option, &value) != LDAP_OPT_SUCCESS || !value)
        return {};
    const QByteArray path(value);
    lazy::ldap::ldap_memfree(value);
    return path;
}

// The connection's own TLS context: the certificate must be valid, signed by a trusted authority
// and issued for the server's name, whatever the client configuration says. The authorities are
// those configured for the library (a connection's own context starts without them, so they are
// handed over), else the system's bundle; a named `caFile` is trusted with the system's folder of
// authorities.
bool setUpTls(LDAP *ld, const QString &caFile, QString *error)
{
    // The order matters: the options are set on the connection first, and LDAP_OPT_X_TLS_NEWCTX
    // then builds the connection's context from them, with 0 asking for a client context.
    int demand = LDAP_OPT_X_TLS_DEMAND;
    if (lazy::ldap::ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) != LDAP_OPT_SUCCESS)
        return fail(error, u"The directory library cannot check certificates"_s);
    QByteArray file = globalTlsPath(LDAP_OPT_X_TLS_CACERTFILE);
    QByteArray folder = globalTlsPath(LDAP_OPT_X_TLS_CACERTDIR);
    if (!caFile.isEmpty()) {
        const QFileInfo info(caFile);
        if (!info.isFile() || !info.isReadable())
            return fail(error, u"Cannot read the certificate authorities file %1"_s.arg(caFile));
        file = info.absoluteFilePath().toLocal8Bit();
        // The system folder is added only when no folder is configured and it exists.
        if (folder.isEmpty() && QFileInfo(u"/etc/ssl/certs"_s).isDir())
            folder = "/etc/ssl/certs";
    } else if (file.isEmpty() && folder.isEmpty() && QFileInfo::exists(u"/etc/ssl/certs/ca-certificates.crt"_s)) {
        file = "/etc/ssl/certs/ca-certificates.crt";
    }
    if (!file.isEmpty())
        lazy::ldap::ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, file.constData());
    if (!folder.isEmpty())
        lazy::ldap::ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTDIR, folder.constData());
    int client = 0;
    if (lazy::ldap::ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client) != LDAP_OPT_SUCCESS)
        return fail(error,
            u"The directory connection's encryption cannot be set up with the certificate authorities of %1"_s.arg(
                QString::fromLocal8Bit(file.isEmpty() ? folder : file)));
    return true;
}

// Used in messages only. The port shown defaults to 636 for ldaps and 389 otherwise; with no host,
// the client configuration's server is meant.
QString serverName(const LdapSearch &search)
{
    if (search.host.isEmpty())
        return u"of the LDAP client configuration"_s;
    const QString host = search.host.contains(u':') ? u'[' + search.host + u']' : search.host;
    return host + u':' + QString::number(search.port > 0 ? search.port : (search.scheme == u"ldaps"_s ? 636 : 389));
}

} // namespace

bool runQuery(const QString &connection, const QString &query, DirectoryResult *result, QString *error,
    const QueryOptions &options)
{
    // Rows are cleared first and filled only at the end, so any failure leaves the result empty.
    result->rows.clear();
    const std::optional<LdapSearch> search = translateQuery(query, error);
    // A bad query fails before the library is opened.
    if (!search || !loadDirectoryLibrary(error))
        return false;

    LDAP *raw = nullptr;
    const QByteArray uri = search->uri().toUtf8();
    // An empty URI becomes null, which lets the library use its configured server.
    int rc = lazy::ldap::ldap_initialize(&raw, uri.isEmpty() ? nullptr : uri.constData());
    LdapHandle ld(raw);
    if (rc != LDAP_SUCCESS || !ld)
        return fail(error, ldapError(nullptr, rc));
    // Sets protocol version 3, turns referral chasing off, and uses the same seconds for the
    // network and operation timeouts; the timeval is also passed to each search.
    const int version = LDAP_VERSION3;
    lazy::ldap::ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
    lazy::ldap::ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeval timeout {options.timeoutSeconds, 0};
    lazy::ldap::ldap_set_option(ld.get(), LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    lazy::ldap::ldap_set_option(ld.get(), LDAP_OPT_TIMEOUT, &timeout);

    // The TLS context is made only for a connection that uses it: a plain anonymous search does
    // not depend on the authorities being readable.
    const QString caFile = options.caFile.isEmpty() ? qEnvironmentVariable("QUOR_LDAP_CA_FILE") : options.caFile;
    // For ldaps, the TLS context must exist before the first operation opens the connection.
    if (search->scheme == u"ldaps"_s && !setUpTls(ld.get(), caFile, error))
        return false;

    const BindIdentity identity = parseConnectionString(connection);
    // Over plain ldap, the root entry is asked in the clear whether StartTLS is offered. If it is,
    // TLS is set up and started, and a failure stops the query. If not, a bind with a password is
    // refused unless allowClearBind is set, and a bind without a password proceeds unencrypted.
    if (search->scheme == u"ldap"_s) {
        if (offersStartTls(ld.get(), &timeout)) {
            if (!setUpTls(ld.get(), caFile, error))
                return false;
            rc = lazy::ldap::ldap_start_tls_s(ld.get(), nullptr, nullptr);
            if (rc != LDAP_SUCCESS)
                return fail(error, u"StartTLS: "_s + ldapError(ld.get(), rc));
        } else if (!identity.password.isEmpty() && !options.allowClearBind) {
            return fail(error,
                u"The directory server %1 offers no encryption (StartTLS), and the password is never sent in clear: "
                "nothing was searched. Use an ldaps:// address, or %2 allows a bind without encryption."_s.arg(
                    serverName(*search), options.clearBindSetting));
        }
    }

    const QByteArray user = identity.user.toUtf8();
    QByteArray password = identity.password.toUtf8();
    berval credentials {ber_len_t(password.size()), password.data()};
    // When identity.anonymous() holds, the DN is null. The password bytes are the simple-bind
    // credentials and are overwritten with zeros right after the call.
    rc = lazy::ldap::ldap_sasl_bind_s(ld.get(), identity.anonymous() ? nullptr : user.constData(), LDAP_SASL_SIMPLE,
        &credentials, nullptr, nullptr, nullptr);
    password.fill('\0');
    if (rc != LDAP_SUCCESS)
        return fail(error, ldapError(ld.get(), rc));

    // The computed columns are never asked of the server.
    QList<QByteArray> requested;
    for (const QString &attribute : search->attributes) {
        if (attribute.compare(u"ADsPath"_s, Qt::CaseInsensitive) != 0)
            requested.append(attribute.toUtf8());
    }
    std::vector<char *> attributes;
    for (QByteArray &a : requested)
        attributes.push_back(a.data());
    // When every named attribute is computed, as in SELECT ADsPath, the list holds only 1.1, the
    // LDAP name for no attributes. Entries then come back without attributes instead of with all
    // of them.
    char noAttributes[] = "1.1";
    if (!search->attributes.isEmpty() && attributes.empty())
        attributes.push_back(noAttributes);
    attributes.push_back(nullptr);

    const QByteArray base = search->base.toUtf8();
    const QByteArray filter = search->filter.toUtf8();
    const int scope = search->scope == LdapSearch::Base
        ? LDAP_SCOPE_BASE
        : (search->scope == LdapSearch::OneLevel ? LDAP_SCOPE_ONELEVEL : LDAP_SCOPE_SUBTREE);
    // Paging: the first request has no cookie, and each later one sends the cookie of the page
    // before. The control is not critical, so a server that ignores paging answers in one result.
    berval *cookie = nullptr;
    QList<QHash<QString, QString>> rows;
    bool ok = true;
    do {
        LDAPControl *page = nullptr;
        rc = lazy::ldap::ldap_create_page_control(ld.get(), ber_int_t(options.pageSize), cookie, 0, &page);
        if (rc != LDAP_SUCCESS) {
            ok = fail(error, ldapError(ld.get(), rc));
            break;
        }
        LDAPControl *controls[] = {page, nullptr};
        LDAPMessage *rawResult = nullptr;
        // An empty attribute list, from SELECT * or an empty URL part, passes null and so asks for
        // all attributes.
        rc = lazy::ldap::ldap_search_ext_s(ld.get(), base.constData(), scope, filter.constData(),
            search->attributes.isEmpty() ? nullptr : attributes.data(), 0, controls, nullptr, &timeout, 0, &rawResult);
        lazy::ldap::ldap_control_free(page);
        Message message(rawResult);
        if (rc != LDAP_SUCCESS) {
            ok = fail(error, ldapError(ld.get(), rc));
            break;
        }
        for (LDAPMessage *entry = lazy::ldap::ldap_first_entry(ld.get(), message.get()); entry;
             entry = lazy::ldap::ldap_next_entry(ld.get(), entry)) {
            QHash<QString, QString> row;
            BerElement *ber = nullptr;
            for (char *attribute = lazy::ldap::ldap_first_attribute(ld.get(), entry, &ber); attribute;
                 attribute = lazy::ldap::ldap_next_attribute(ld.get(), entry, ber)) {
                // Keys are lower-cased so lookups ignore the server's spelling, and each key holds
                // only the first value.
                row.insert(QString::fromUtf8(attribute).toLower(), firstValue(ld.get(), entry, attribute));
                lazy::ldap::ldap_memfree(attribute);
            }
            lazy::ldap::ber_free(ber, 0);
            char *dn = lazy::ldap::ldap_get_dn(ld.get(), entry);
            const QString name = dn ? QString::fromUtf8(dn) : QString();
            lazy::ldap::ldap_memfree(dn);
            row.insert(u"adspath"_s, search->pathPrefix + name);
            if (!row.contains(u"distinguishedname"_s))
                row.insert(u"distinguishedname"_s, name);
            if (!row.contains(u"name"_s)) {
                // The value of the name's first part, as directories that keep no "name" give it.
                QString first = name.section(u',', 0, 0);
                // CN=Jo Smith,OU=Staff gives Jo Smith; everything after the first = of the first
                // part is kept.
                row.insert(u"name"_s, first.section(u'=', 1));
            }
            rows.append(row);
        }
        // The next page, while the server hands out a cookie.
        LDAPControl **serverControls = nullptr;
        int code = LDAP_SUCCESS;
        // freeit is 0 because Message owns the result.
        rc = lazy::ldap::ldap_parse_result(
            ld.get(), message.get(), &code, nullptr, nullptr, nullptr, &serverControls, 0);
        // The cookie sent for this page is freed here, before a new one may be taken.
        if (cookie) {
            lazy::ldap::ber_bvfree(cookie);
            cookie = nullptr;
        }
        // A result code other than success, such as a size limit, fails the whole query and drops
        // the rows of earlier pages.
        if (rc != LDAP_SUCCESS || code != LDAP_SUCCESS) {
            ok = fail(error, ldapError(ld.get(), rc != LDAP_SUCCESS ? rc : code));
            lazy::ldap::ldap_controls_free(serverControls);
            break;
        }
        LDAPControl *response = lazy::ldap::ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, serverControls, nullptr);
        // No page control in the answer, or an empty cookie, leaves cookie null and ends the loop.
        // A non-empty cookie is copied because the parsed bytes are freed just below.
        if (response) {
            ber_int_t estimate = 0;
            berval next {0, nullptr};
            if (lazy::ldap::ldap_parse_pageresponse_control(ld.get(), response, &estimate, &next) == LDAP_SUCCESS
                && next.bv_len > 0)
                cookie = lazy::ldap::ber_bvdup(&next);
            lazy::ldap::ber_memfree(next.bv_val);
        }
        lazy::ldap::ldap_controls_free(serverControls);
    } while (cookie);
    // A break after a failed page control or search leaves the previous page's cookie, which is
    // freed here.
    if (cookie)
        lazy::ldap::ber_bvfree(cookie);
    if (!ok)
        return false;
    result->rows = rows;
    return true;
}

} // namespace directory
