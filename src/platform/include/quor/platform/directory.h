#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Directory queries as administrators write them for the Windows directory provider, answered by
// an LDAP server through OpenLDAP's client library. Three forms are read:
//   the SQL dialect   SELECT samAccountName, cn FROM 'LDAP://server/dc=corp,dc=com'
//                     WHERE objectCategory='person' AND NOT cn='adm*' ORDER BY cn
//   the LDAP dialect  <LDAP://server/dc=corp,dc=com>;(objectClass=user);samAccountName,cn;subtree
//   an LDAP URL       ldap://server:389/dc=corp,dc=com?samAccountName,cn?sub?(objectClass=user)
namespace directory {

// One LDAP search, as a query asks for it.
struct LdapSearch
{
    enum Scope { Base, OneLevel, Subtree };

    QString scheme = QStringLiteral("ldap"); // "ldap" or "ldaps"
    QString host; // empty: the server the system's LDAP client configuration names
    int port = 0; // 0: the scheme's own port
    QString base;
    Scope scope = Subtree;
    QString filter = QStringLiteral("(objectClass=*)");
    QStringList attributes; // as the query names them; empty for all
    // The prefix of an entry's path: "LDAP://" + the server as the query wrote it + "/" (just
    // "LDAP://" without a server).
    QString pathPrefix;

    // "ldap://host:port" for the client library; empty without a host.
    QString uri() const;
};

// Translates a query in any of the three forms into a search. Keywords ignore case; values in
// the SQL dialect are quoted with ' (a doubled ' stands for one) and may hold * as a wildcard;
// AND, OR, NOT, parentheses and the comparisons = <> != < > <= >= are understood, and ORDER BY is
// ignored (entries come in the server's order). Nullopt, with the reason in `error`, for
// anything else.
std::optional<LdapSearch> translateQuery(const QString &query, QString *error = nullptr);

// The bind identity of a provider connection string ("Provider=ADsDSOObject;User ID=...;
// Password=...;Encrypt Password=False"): keys ignore case and blanks around them, values may be
// quoted with " or '. No user means an anonymous bind.
struct BindIdentity
{
    QString user;
    QString password;
    bool anonymous() const { return user.isEmpty(); }
};
BindIdentity parseConnectionString(const QString &connection);

// The entries a query returned, each as its attributes' first values by attribute name (looked
// up without regard to case). Every entry also has "ADsPath" (its LDAP:// path) and, when the
// server sends none, "distinguishedName" (its name) and "name" (the value of its first part).
struct DirectoryResult
{
    QList<QHash<QString, QString>> rows; // keys in lower case
    QString value(qsizetype row, const QString &attribute) const { return rows.at(row).value(attribute.toLower()); }
};

struct QueryOptions
{
    int timeoutSeconds = 180; // for connecting and for each request
    int pageSize = 1000; // entries asked for at a time
    // A bind with a password goes only over TLS (StartTLS, or an ldaps:// address) unless this is
    // set: then a server that offers no StartTLS gets the password in clear.
    bool allowClearBind = false;
    // The setting that sets allowClearBind, as the refusal names it.
    QString clearBindSetting = QStringLiteral("AllowClearBind=1 in [ActiveDirectoryServices] of server.ini");
    // A PEM file of certificate authorities trusted besides the system's (/etc/ssl/certs, or the
    // folder the OpenLDAP client configuration names). Empty: the file named by the environment
    // variable QUOR_LDAP_CA_FILE; without either, the authorities of the client configuration
    // (TLS_CACERT, LDAPTLS_CACERT), else the system's bundle.
    QString caFile;
};

// Opens the directory library (libldap) once per process; the first query does it. False, with
// an error naming the library, when it cannot be opened or lacks a function. The file opened is
// the one the programs were built against, or the one QUOR_LIBLDAP names.
bool loadDirectoryLibrary(QString *error = nullptr);

// Runs a query: connects, uses StartTLS when the server offers it (and fails when it is offered
// but cannot be set up, so a password never goes out in clear after that), binds as the
// connection string says and reads every page of the result. The server's certificate is always
// checked against the trusted authorities and the server's name. A bind with a password to a
// server that offers no encryption is refused (before anything of the password is sent) unless
// options.allowClearBind; an anonymous bind goes in clear. False with the server's or the
// library's reason in `error` (never the password).
bool runQuery(const QString &connection, const QString &query, DirectoryResult *result, QString *error,
    const QueryOptions &options = {});

} // namespace directory
