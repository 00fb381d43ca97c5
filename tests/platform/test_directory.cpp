/*
 * Tests the directory module in three layers. First, translateQuery turns a SQL-like SELECT, the
 * angle-bracket form split by semicolons, or an ldap URL into an LdapSearch, and
 * parseConnectionString reads the bind identity. Then runQuery is run against a real slapd that
 * the fixture starts once per suite. Last, a password bind is checked to go only over StartTLS or
 * ldaps unless the clear bind is allowed, with a silent QTcpServer capturing what the client sent.
 * The TLS tests change process-wide state, the libldap default authority and QUOR_LDAP_CA_FILE,
 * and reset it before they end.
 */
#include "closedport.h"
#include "testservers.h"
#include "testtools.h"
#include <quor/platform/directory.h>

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ldap.h>

using namespace Qt::StringLiterals;
using directory::LdapSearch;

namespace {

// One expected translation. Port 0 stands where the query names no port, and host is empty where
// the address names none. Attributes are compared as a comma-joined string, so an empty string
// means an empty list.
struct TranslationCase
{
    const char *query;
    const char *host;
    int port;
    const char *base;
    LdapSearch::Scope scope;
    const char *filter;
    const char *attributes; // joined by ","
};

} // namespace

TEST(DirectoryQueryTest, TranslatesEachDialectIntoASearch)
{
    const TranslationCase cases[] = {
        {"SELECT samAccountName, cn FROM 'LDAP://srv/dc=corp,dc=com' WHERE objectCategory='person' AND "
         "objectClass='user'",
            "srv", 0, "dc=corp,dc=com", LdapSearch::Subtree, "(&(objectCategory=person)(objectClass=user))",
            "samAccountName,cn"},
        {"select * from 'LDAP://srv:636/dc=x' where cn='a*' or not (sn<>'b' and uid>=5) order by cn desc, sn", "srv",
            636, "dc=x", LdapSearch::Subtree, "(|(cn=a*)(!(&(!(sn=b))(uid>=5))))", ""},
        {"SELECT cn FROM 'LDAP://srv/dc=x' WHERE cn = 'O''Brien (x)\\y' AND sn != *", "srv", 0, "dc=x",
            LdapSearch::Subtree, "(&(cn=O'Brien \\28x\\29\\5cy)(!(sn=*)))", "cn"},
        {"SELECT cn FROM 'LDAP://srv/dc=x' WHERE a < 5 AND b > 'x' AND c <= 'y'", "srv", 0, "dc=x", LdapSearch::Subtree,
            "(&(!(a>=5))(!(b<=x))(c<=y))", "cn"},
        {"SELECT cn FROM 'LDAP://dc=corp,dc=com'", "", 0, "dc=corp,dc=com", LdapSearch::Subtree, "(objectClass=*)",
            "cn"},
        {"SELECT cn FROM 'LDAP://[::1]:1389/dc=x'", "::1", 1389, "dc=x", LdapSearch::Subtree, "(objectClass=*)", "cn"},
        {"<LDAP://srv/dc=corp,dc=com>;(objectClass=user);samAccountName, cn;onelevel", "srv", 0, "dc=corp,dc=com",
            LdapSearch::OneLevel, "(objectClass=user)", "samAccountName,cn"},
        {"<GC://srv/dc=corp,dc=com>;objectClass=user;cn", "srv", 3268, "dc=corp,dc=com", LdapSearch::Subtree,
            "(objectClass=user)", "cn"},
        {"<LDAP://srv:389/dc=x>;(&(cn=a*)(sn=b));cn;Base", "srv", 389, "dc=x", LdapSearch::Base, "(&(cn=a*)(sn=b))",
            "cn"},
        {"ldap://srv:1389/dc=corp,dc=com?cn,sn?one?(cn=a%20b)", "srv", 1389, "dc=corp,dc=com", LdapSearch::OneLevel,
            "(cn=a b)", "cn,sn"},
        {"LDAP://srv/dc=corp,dc=com", "srv", 0, "dc=corp,dc=com", LdapSearch::Base, "(objectClass=*)", ""},
    };
    for (const TranslationCase &c : cases) {
        SCOPED_TRACE(c.query);
        QString error;
        const std::optional<LdapSearch> search = directory::translateQuery(QString::fromUtf8(c.query), &error);
        // An ASSERT, because the checks below read through search; if the translation fails, error
        // is printed as the reason.
        ASSERT_TRUE(search) << error.toStdString();
        EXPECT_EQ(search->host, QString::fromUtf8(c.host));
        EXPECT_EQ(search->port, c.port);
        EXPECT_EQ(search->base, QString::fromUtf8(c.base));
        EXPECT_EQ(search->scope, c.scope);
        EXPECT_EQ(search->filter, QString::fromUtf8(c.filter));
        EXPECT_EQ(search->attributes.join(u','), QString::fromUtf8(c.attributes));
    }
}

TEST(DirectoryQueryTest, RefusesWhatItCannotTranslate)
{
    // Each entry breaks one rule: empty text, a statement other than SELECT, an unquoted source, a
    // dangling WHERE, an unclosed string or parenthesis, two conditions with no AND or OR, an
    // unknown scheme, an empty select list, a port above 65535 or not a number, a wildcard in an
    // ordering comparison, an empty value, a bracket form with no filter, an unknown scope word,
    // an unclosed angle bracket, or an unknown URL scope.
    const char *queries[] = {"", "DELETE FROM users", "SELECT cn FROM LDAP", "SELECT cn FROM 'LDAP://s/d' WHERE",
        "SELECT cn FROM 'LDAP://s/d' WHERE cn='x", "SELECT cn FROM 'LDAP://s/d' WHERE (cn='x'",
        "SELECT cn FROM 'LDAP://s/d' WHERE cn='x' cn='y'", "SELECT cn FROM 'FTP://s/d'", "SELECT FROM 'LDAP://s/d'",
        "SELECT cn FROM 'LDAP://s:99999/d'", "SELECT cn FROM 'LDAP://s:x/d'",
        "SELECT cn FROM 'LDAP://s/d' WHERE a>'b*'", "SELECT cn FROM 'LDAP://s/d' WHERE a=''", "<LDAP://s/d>;",
        "<LDAP://s/d>;(cn=a);cn;everywhere", "<LDAP://s/d;(cn=a);cn", "ldap://s/d?cn?nowhere"};
    for (const char *query : queries) {
        QString error;
        EXPECT_FALSE(directory::translateQuery(QString::fromUtf8(query), &error)) << query;
        // A refusal must also leave a reason, not only an empty optional.
        EXPECT_FALSE(error.isEmpty()) << query;
    }
    // Deep nesting is refused rather than followed down the stack.
    QString error;
    // 100000 levels of each kind; only the false result is checked, and the test can pass only if
    // the process survives both.
    EXPECT_FALSE(directory::translateQuery(
        u"SELECT cn FROM 'LDAP://s/d' WHERE "_s + QString(100000, u'(') + u"cn='a'"_s, &error));
    EXPECT_FALSE(directory::translateQuery(
        u"SELECT cn FROM 'LDAP://s/d' WHERE "_s + u"NOT "_s.repeated(100000) + u"cn='a'"_s, &error));
}

TEST(DirectoryQueryTest, ReadsTheBindIdentityOfAConnectionString)
{
    struct Case
    {
        const char *connection;
        const char *user;
        const char *password;
    };
    // Keys match regardless of case, with spaces around keys and values trimmed. A double-quoted
    // value may hold semicolons, and a doubled quote inside it is one quote. A missing key, or
    // text with no '=', gives an empty user and password rather than a failure.
    const Case cases[] = {
        {"Provider=ADsDSOObject;User ID=cn=admin,dc=corp,dc=com;Password=secret;Encrypt Password=False",
            "cn=admin,dc=corp,dc=com", "secret"},
        {"provider=ADsDSOObject; user id = CORP\\ann ; PASSWORD=\"se;c\"\"ret\"", "CORP\\ann", "se;c\"ret"},
        {"Provider=ADsDSOObject", "", ""},
        {"", "", ""},
        {"garbage without equals", "", ""},
    };
    for (const Case &c : cases) {
        const directory::BindIdentity identity = directory::parseConnectionString(QString::fromUtf8(c.connection));
        EXPECT_EQ(identity.user, QString::fromUtf8(c.user)) << c.connection;
        EXPECT_EQ(identity.password, QString::fromUtf8(c.password)) << c.connection;
    }
}

// The searches against a real slapd, started once for all of them.
class DirectoryServerTest : public ::testing::Test
{
protected:
    // With no slapd, s_server stays null and SetUp hands each test to QUOR_SKIP_UNLESS_REQUIRED.
    // The folder is created first because the server is started inside it.
    static void SetUpTestSuite()
    {
        if (!QFileInfo::exists(u"/usr/sbin/slapd"_s))
            return;
        s_folder = new QTemporaryDir;
        s_server = new LdapTestServer(s_folder->path());
    }
    static void TearDownTestSuite()
    {
        // The server goes first, while its folder still exists. Both pointers return to null so
        // nothing reaches a deleted object.
        delete s_server;
        delete s_folder;
        s_server = nullptr;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        if (!s_server)
            QUOR_SKIP_UNLESS_REQUIRED("slapd is not installed");
        // A server that is installed but failed to start counts as a failure with its error, not
        // as a skip.
        ASSERT_TRUE(s_server->isRunning()) << s_server->errorString().toStdString();
    }
    static QString server() { return s_server->server(); }
    // Sorting makes the comparison independent of the order the directory returns rows in. A row
    // without the attribute adds what result.value gives for it, which the six-column test expects
    // to be an empty string that sorts first.
    static QStringList column(const directory::DirectoryResult &result, const QString &name)
    {
        QStringList values;
        for (qsizetype i = 0; i < result.rows.size(); ++i)
            values.append(result.value(i, name));
        values.sort();
        return values;
    }

    // Binds as cn=admin with a password; tests that search anonymously pass an empty connection
    // string instead.
    static inline const QString Manager = u"Provider=ADsDSOObject;User ID=cn=admin,dc=corp,dc=com;Password=secret"_s;
    // This server offers no StartTLS: a bind with a password needs the clear bind allowed.
    static directory::QueryOptions clearBind()
    {
        directory::QueryOptions options;
        options.allowClearBind = true;
        return options;
    }
    static inline QTemporaryDir *s_folder = nullptr;
    static inline LdapTestServer *s_server = nullptr;
};

TEST_F(DirectoryServerTest, BothDialectsReadTheSixColumns)
{
    const QString sql = u"SELECT samAccountName, userPrincipalName, name, distinguishedName, cn, ADsPath FROM "
                        u"'LDAP://%1/ou=East,dc=corp,dc=com' WHERE objectCategory='person' AND objectClass='user' "
                        u"ORDER BY name"_s.arg(server());
    const QString ldap = u"<LDAP://%1/ou=East,dc=corp,dc=com>;(&(objectCategory=person)(objectClass=user));"
                         u"samAccountName,userPrincipalName,name,distinguishedName,cn,ADsPath;subtree"_s.arg(server());
    for (const QString &query : {sql, ldap}) {
        SCOPED_TRACE(query.toStdString());
        directory::DirectoryResult result;
        QString error;
        ASSERT_TRUE(directory::runQuery(Manager, query, &result, &error, clearBind())) << error.toStdString();
        EXPECT_EQ(column(result, u"samAccountName"_s), QStringList({u"Ann"_s, u"carl"_s}));
        EXPECT_EQ(column(result, u"userPrincipalName"_s), QStringList({QString(), u"Ann.Lee@Corp.com"_s}));
        EXPECT_EQ(column(result, u"name"_s), QStringList({u"Ann Lee"_s, u"Carl Price"_s}));
        EXPECT_EQ(column(result, u"distinguishedName"_s),
            QStringList(
                {u"cn=Ann Lee,ou=Sales,ou=East,dc=corp,dc=com"_s, u"cn=Carl Price,ou=Sales,ou=East,dc=corp,dc=com"_s}));
        EXPECT_EQ(column(result, u"ADsPath"_s),
            QStringList({u"LDAP://%1/cn=Ann Lee,ou=Sales,ou=East,dc=corp,dc=com"_s.arg(server()),
                u"LDAP://%1/cn=Carl Price,ou=Sales,ou=East,dc=corp,dc=com"_s.arg(server())}));
    }
}

TEST_F(DirectoryServerTest, ReadsEveryPageAnonymouslyAndThroughAUrl)
{
    directory::DirectoryResult result;
    QString error;
    directory::QueryOptions options;
    // Two rows a page against six expected accounts means at least three pages must be followed.
    // The empty connection string binds anonymously, so no clear-bind option is needed.
    options.pageSize = 2;
    ASSERT_TRUE(directory::runQuery({},
        u"ldap://%1/dc=corp,dc=com?sAMAccountName?sub?(objectClass=user)"_s.arg(server()), &result, &error, options))
        << error.toStdString();
    // The sort is case-sensitive, so names starting with a capital, such as Ann, Maximiliana...
    // and WS01$, come before bob, carl and printer.
    EXPECT_EQ(column(result, u"sAMAccountName"_s),
        QStringList({u"Ann"_s, u"MaximilianaDorotheaWolkensteinTrostburgHohenfels-Admin"_s, u"WS01$"_s, u"bob"_s,
            u"carl"_s, u"printer"_s}));
}

TEST_F(DirectoryServerTest, FailuresGiveTheReasonButNeverThePassword)
{
    // A port nothing listens on, so the fourth case cannot connect.
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString unreachable = u"127.0.0.1:%1"_s.arg(closed.port());
    struct Case
    {
        QString connection;
        QString query;
        QString reason;
    };
    const QString good = u"SELECT cn FROM 'LDAP://%1/dc=corp,dc=com' WHERE cn='a*'"_s;
    // Each reason is matched as a fragment: a rejected password, a SQL error that names FROM, an
    // unclosed parenthesis in a bracket-form filter, an unreachable address, and a base that does
    // not exist.
    const Case cases[] = {
        {u"User ID=cn=admin,dc=corp,dc=com;Password=wrong-Pa55"_s, good.arg(server()), u"Invalid credentials"_s},
        {Manager, u"SELECT cn FROM WHERE"_s, u"FROM"_s},
        {Manager, u"<LDAP://%1/dc=corp,dc=com>;(cn=a;cn"_s.arg(server()), u"Bad search filter"_s},
        {Manager, good.arg(unreachable), u"Can't contact LDAP server"_s},
        {Manager, u"SELECT cn FROM 'LDAP://%1/dc=nowhere'"_s.arg(server()), u"No such object"_s},
    };
    for (const Case &c : cases) {
        directory::DirectoryResult result;
        QString error;
        EXPECT_FALSE(directory::runQuery(c.connection, c.query, &result, &error, clearBind())) << c.query.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Neither the wrong password nor Manager's password may appear in an error, whichever step
        // failed.
        EXPECT_FALSE(error.contains(u"wrong-Pa55"_s) || error.contains(u"secret"_s)) << error.toStdString();
        // A failed query must leave no partial rows behind.
        EXPECT_TRUE(result.rows.isEmpty());
    }
}

// A server that offers StartTLS gets it: with an authority the client does not trust the query
// stops there, before the bind, and with the authority trusted it goes on encrypted.
TEST(DirectoryTlsTest, UsesStartTlsWhenOfferedAndBindsOnlyThrough)
{
    if (!QFileInfo::exists(u"/usr/sbin/slapd"_s) || !missingTools({u"openssl"_s}).isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("slapd or openssl is not installed");
    QTemporaryDir dir;
    const TestCertificates certificates(dir.filePath(u"tls"_s));
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();
    LdapTestServer ldap(dir.filePath(u"ldap"_s), {}, &certificates);
    ASSERT_TRUE(ldap.isRunning()) << ldap.errorString().toStdString();
    const QString manager = u"User ID=cn=admin,dc=corp,dc=com;Password=secret"_s;
    const QString query = u"SELECT cn FROM 'LDAP://%1/dc=corp,dc=com' WHERE cn='Ann*'"_s.arg(ldap.server());

    directory::DirectoryResult result;
    QString error;
    // No options are given, so the only authorities are the library's, which do not include the
    // test authority.
    EXPECT_FALSE(directory::runQuery(manager, query, &result, &error));
    EXPECT_TRUE(error.startsWith(u"StartTLS: "_s)) << error.toStdString();

    // The authority trusted by the library's configuration, for every connection.
    char *configured = nullptr;
    // On a null handle ldap_get_option reads the library-wide default. The string comes back
    // allocated, so it is copied into previous before ldap_memfree and can be put back afterwards.
    ASSERT_EQ(ldap_get_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, &configured), LDAP_OPT_SUCCESS);
    const QByteArray previous = configured ? QByteArray(configured) : QByteArray();
    ldap_memfree(configured);
    const QByteArray ca = certificates.caFile().toLocal8Bit();
    ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, ca.constData()), LDAP_OPT_SUCCESS);
    const bool found = directory::runQuery(manager, query, &result, &error);
    // Restored before the ASSERTs below, which would return early and leave the test authority as
    // the default for every later test. A null restores an unset option.
    ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, previous.isEmpty() ? nullptr : previous.constData());
    ASSERT_TRUE(found) << error.toStdString();
    ASSERT_EQ(result.rows.size(), 1);
    EXPECT_EQ(result.value(0, u"cn"_s), u"Ann Lee"_s);
}

namespace {

// What a directory that never answers received on its socket while a query ran: the kernel keeps
// the connection and its bytes until the query is over and they are read here.
QByteArray bytesSentTo(QTcpServer &silent)
{
    QByteArray received;
    // Five seconds for the client's connection, which the kernel has already accepted into the
    // listen queue.
    if (!silent.waitForNewConnection(5000))
        return "<no connection>";
    QTcpSocket *socket = silent.nextPendingConnection();
    // Reads until 200 ms pass with nothing new, then takes whatever is still buffered. The socket
    // now belongs to the caller, so it is deleted here.
    while (socket->waitForReadyRead(200))
        received += socket->readAll();
    received += socket->readAll();
    delete socket;
    return received;
}

} // namespace

// A bind with a password goes only over TLS. A directory that does not list StartTLS (here one
// that never answers, so the socket shows what would have been sent) gets nothing of the password
// unless the clear bind is allowed; the refusal names the server and the setting.
TEST(DirectoryTlsTest, NeverBindsWithAPasswordInClearUnlessAllowed)
{
    const QString connection = u"User ID=cn=admin,dc=corp,dc=com;Password=Cl34r-s3cret"_s;
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        // The server listens but never answers, so the client's request for StartTLS goes
        // unanswered. timeoutSeconds of 2 bounds the wait.
        QTcpServer silent;
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        const QString server = u"127.0.0.1:%1"_s.arg(silent.serverPort());
        directory::QueryOptions options;
        options.timeoutSeconds = 2;
        options.allowClearBind = allowed;
        directory::DirectoryResult result;
        QString error;
        // Both settings fail: refused before any bind, or allowed but then left without an answer
        // until the timeout.
        EXPECT_FALSE(directory::runQuery(
            connection, u"SELECT cn FROM 'LDAP://%1/dc=corp,dc=com'"_s.arg(server), &result, &error, options));
        if (!allowed) {
            EXPECT_EQ(error,
                u"The directory server %1 offers no encryption (StartTLS), and the password is never sent in clear: "
                "nothing was searched. Use an ldaps:// address, or AllowClearBind=1 in [ActiveDirectoryServices] of "
                "server.ini allows a bind without encryption."_s.arg(server));
        }
        const QByteArray sent = bytesSentTo(silent);
        EXPECT_FALSE(sent.isEmpty()); // the question for StartTLS at least
        // The password is in the captured bytes exactly when the clear bind is allowed, since a
        // simple bind carries it unencrypted.
        EXPECT_EQ(sent.contains("Cl34r-s3cret"), allowed) << sent.toHex().toStdString();
        EXPECT_FALSE(error.contains(u"Cl34r-s3cret"_s)) << error.toStdString();
    }
}

// With TLS the password bind goes through, the certificate checked against the authorities named
// in the options or in QUOR_LDAP_CA_FILE: over StartTLS and over ldaps://. An anonymous search
// needs no TLS.
TEST(DirectoryTlsTest, BindsOverStartTlsAndLdapsWithTheNamedAuthority)
{
    if (!QFileInfo::exists(u"/usr/sbin/slapd"_s) || !missingTools({u"openssl"_s}).isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("slapd or openssl is not installed");
    QTemporaryDir dir;
    const TestCertificates certificates(dir.filePath(u"tls"_s));
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();
    LdapTestServer ldap(dir.filePath(u"ldap"_s), {}, &certificates);
    ASSERT_TRUE(ldap.isRunning()) << ldap.errorString().toStdString();
    // The ldaps case needs the server's separate TLS port.
    ASSERT_NE(ldap.tlsPort(), 0);
    const QString manager = u"User ID=cn=admin,dc=corp,dc=com;Password=secret"_s;
    const QString startTls = u"SELECT cn FROM 'LDAP://%1/dc=corp,dc=com' WHERE cn='Ann*'"_s.arg(ldap.server());
    const QString ldaps = u"ldaps://127.0.0.1:%1/dc=corp,dc=com?cn?sub?(cn=Ann*)"_s.arg(ldap.tlsPort());
    const QString missing = dir.filePath(u"missing.pem"_s);
    struct Case
    {
        const char *name;
        QString query;
        QString caFile; // in the options
        QString environment; // QUOR_LDAP_CA_FILE
        QString error; // empty: Ann Lee found; else how the error starts
    };
    // The test authority is named in the options or in the environment. With neither, StartTLS
    // stops with "StartTLS: " and ldaps fails at connecting. A missing authorities file is named
    // by its path in the error.
    const QList<Case> cases {
        {"starttls, named authority", startTls, certificates.caFile(), {}, {}},
        {"ldaps, named authority", ldaps, certificates.caFile(), {}, {}},
        {"starttls, authority from the environment", startTls, {}, certificates.caFile(), {}},
        {"starttls, the system's authorities only", startTls, {}, {}, u"StartTLS: "_s},
        {"ldaps, the system's authorities only", ldaps, {}, {}, u"Can't contact LDAP server"_s},
        {"authorities file missing", startTls, missing, {},
            u"Cannot read the certificate authorities file "_s + missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set or cleared on every case, so a value from an earlier case cannot carry over.
        if (c.environment.isEmpty())
            qunsetenv("QUOR_LDAP_CA_FILE");
        else
            qputenv("QUOR_LDAP_CA_FILE", c.environment.toLocal8Bit());
        directory::QueryOptions options;
        options.caFile = c.caFile;
        directory::DirectoryResult result;
        QString error;
        const bool ok = directory::runQuery(manager, c.query, &result, &error, options);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(ok) << error.toStdString();
            ASSERT_EQ(result.rows.size(), 1);
            EXPECT_EQ(result.value(0, u"cn"_s), u"Ann Lee"_s);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        }
    }
    // Cleared after the loop so later tests see no authority from the environment.
    qunsetenv("QUOR_LDAP_CA_FILE");

    // Anonymous: no secret to protect, so a plain connection will do.
    directory::DirectoryResult result;
    QString error;
    // A server started without certificates, so it offers no TLS at all.
    LdapTestServer plain(dir.filePath(u"plain"_s));
    ASSERT_TRUE(plain.isRunning()) << plain.errorString().toStdString();
    // No options are given and allowClearBind stays off, yet the anonymous search must succeed
    // over the plain connection.
    EXPECT_TRUE(directory::runQuery(
        {}, u"SELECT cn FROM 'LDAP://%1/dc=corp,dc=com' WHERE cn='Ann*'"_s.arg(plain.server()), &result, &error))
        << error.toStdString();
    EXPECT_EQ(result.rows.size(), 1);
}
