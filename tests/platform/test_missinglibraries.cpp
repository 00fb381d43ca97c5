// libcurl, libldap and libcups are opened at their first use. When they cannot be, every
// transfer and directory query fails with a message that names the library, no printer is
// listed, and nothing crashes; checked with QUOR_LIBCURL, QUOR_LIBLDAP and QUOR_LIBCUPS naming
// files that do not exist, set before the first use in this process.
#include "testtools.h"
#include <quor/platform/curlloader.h>
#include <quor/platform/directory.h>
#include <quor/platform/ftpclient.h>
#include <quor/platform/httpdownload.h>
#include <quor/platform/maillogin.h>
#include <quor/platform/smtpclient.h>
#include <quor/platform/system.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <ldap.h>

// Weak references to the libraries' own functions: null unless something linked into this program
// defines them. This program links none of the libraries.
#pragma weak curl_global_init
#pragma weak curl_easy_init
#pragma weak curl_easy_setopt
#pragma weak ldap_initialize
#pragma weak ldap_set_option
#pragma weak ber_free
#pragma weak cupsGetDests2
#pragma weak cupsFreeDests

using namespace Qt::StringLiterals;

namespace {

// The code that opens the libraries at their first use calls them through functions of its own
// namespace: it defines none of the libraries' symbols, which would stand in for the real ones in
// every program or test that links a library itself.
TEST(LazyLibraries, DefineNoneOfTheLibrariesOwnFunctions)
{
    // The code that would define them is linked: the tests below use each library (and must be
    // the first to, so this test opens none).
    const struct
    {
        const char *name;
        void *address;
    } functions[] = {
        {"curl_global_init", reinterpret_cast<void *>(&::curl_global_init)},
        {"curl_easy_init", reinterpret_cast<void *>(&::curl_easy_init)},
        {"curl_easy_setopt", reinterpret_cast<void *>(&::curl_easy_setopt)},
        {"ldap_initialize", reinterpret_cast<void *>(&::ldap_initialize)},
        {"ldap_set_option", reinterpret_cast<void *>(&::ldap_set_option)},
        {"ber_free", reinterpret_cast<void *>(&::ber_free)},
        {"cupsGetDests2", reinterpret_cast<void *>(&::cupsGetDests2)},
        {"cupsFreeDests", reinterpret_cast<void *>(&::cupsFreeDests)},
    };
    for (const auto &f : functions)
        EXPECT_EQ(f.address, nullptr) << f.name << " is defined in this program";
}

constexpr char MissingLibrary[] = "/nonexistent/quor-test/libcurl.so.4";
constexpr char MissingDirectoryLibrary[] = "/nonexistent/quor-test/libldap.so";

TEST(TransferLibrary, CheckSaysWhatIsMissing)
{
    struct Case
    {
        QByteArray file;
        bool usable;
        QStringList mentions;
    };
    const Case cases[] = {
        {QUOR_LIBCURL_FILE, true, {}},
        {MissingLibrary, false, {u"libcurl"_s, QString::fromLatin1(MissingLibrary)}},
        // Opens, but holds none of the functions.
        {"libc.so.6", false, {u"libcurl"_s, u"libc.so.6"_s, u"lacks the function curl_global_init"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString error;
        EXPECT_EQ(net::checkTransferLibrary(c.file, &error), c.usable) << error.toStdString();
        for (const QString &word : c.mentions)
            EXPECT_TRUE(error.contains(word)) << error.toStdString();
    }
}

class NoLibraries : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("QUOR_LIBCURL", MissingLibrary);
        qputenv("QUOR_LIBLDAP", MissingDirectoryLibrary);
        qputenv("QUOR_LIBCUPS", "/nonexistent/quor-test/libcups.so.2");
    }
    static void TearDownTestSuite()
    {
        qunsetenv("QUOR_LIBCURL");
        qunsetenv("QUOR_LIBLDAP");
        qunsetenv("QUOR_LIBCUPS");
    }
};

void expectNamesLibrary(const QString &error)
{
    EXPECT_TRUE(error.contains(u"libcurl"_s) && error.contains(QString::fromLatin1(MissingLibrary)))
        << error.toStdString();
}

TEST_F(NoLibraries, EveryTransferFailsNamingLibcurl)
{
    QString error;
    EXPECT_FALSE(net::loadTransferLibrary(&error));
    expectNamesLibrary(error);

    net::FtpClient ftp;
    ftp.setHost(u"127.0.0.1"_s);
    ftp.setUsername(u"host"_s);
    EXPECT_FALSE(ftp.connect());
    EXPECT_FALSE(ftp.connected());
    expectNamesLibrary(ftp.errorString());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString destination = dir.filePath(u"page.html"_s);
    const net::DownloadResult download = net::downloadToFile(u"http://127.0.0.1:9/page.html"_s, destination);
    EXPECT_FALSE(download.ok());
    expectNamesLibrary(download.errorText);
    EXPECT_FALSE(QFileInfo::exists(destination));

    net::SmtpClient smtp(net::SmtpServer(u"127.0.0.1"_s, 25));
    net::MailMessage message;
    message.from = u"desk@example.org"_s;
    message.to = QStringList {u"host@example.org"_s};
    message.subject = u"Invoice"_s;
    message.body = u"Attached."_s;
    EXPECT_FALSE(smtp.send(message));
    expectNamesLibrary(smtp.errorString());

    for (const auto protocol : {net::MailLogin::Protocol::Smtp, net::MailLogin::Protocol::Pop3}) {
        net::MailLogin login(protocol);
        login.setHost(u"127.0.0.1"_s);
        EXPECT_FALSE(login.connect());
        expectNamesLibrary(login.errorString());
    }
}

TEST_F(NoLibraries, DirectoryQueryFailsNamingLibldap)
{
    QString error;
    EXPECT_FALSE(directory::loadDirectoryLibrary(&error));
    directory::DirectoryResult result;
    error.clear();
    EXPECT_FALSE(directory::runQuery(
        {}, u"SELECT cn FROM 'LDAP://127.0.0.1:9/dc=example,dc=org' WHERE objectClass='user'"_s, &result, &error));
    EXPECT_TRUE(error.contains(u"libldap"_s) && error.contains(QString::fromLatin1(MissingDirectoryLibrary)))
        << error.toStdString();
    EXPECT_TRUE(result.rows.isEmpty());
}

TEST_F(NoLibraries, NoPrinterIsListed)
{
    EXPECT_TRUE(sys::printerNames().isEmpty());
}

} // namespace
