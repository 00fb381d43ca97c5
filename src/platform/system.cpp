#include <quor/platform/system.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "cupsfunctions.h"
#include <cups/cups.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace sys {

QString loginName()
{
    // The lookup stores the entry's strings in this buffer, so it must stay alive while
    // result->pw_name is read; a failed or missing lookup gives an empty name.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return {};
    return QString::fromLocal8Bit(result->pw_name);
}

bool isRootOrMemberOf(const QString &group)
{
    // Checked before the group, so root passes even for an empty or unknown group name.
    if (geteuid() == 0)
        return true;
    if (group.isEmpty())
        return false;
    const QByteArray name = group.toLocal8Bit();
    std::vector<char> buffer(65536);
    struct group entry
    {
    };
    struct group *result = nullptr;
    if (getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return false;
    const gid_t wanted = result->gr_gid;
    if (getegid() == wanted)
        return true;
    // A zero size only asks how many supplementary groups there are; the second call may report
    // fewer, so the loop runs to got, and a -1 failure runs it zero times.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[size_t(i)] == wanted)
            return true;
    }
    return false;
}

QString documentsFolder()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        path = QDir::homePath() + u"/Documents"_s;
    // Trailing separators are cut but a lone "/" is kept: "/home/a/Documents//" becomes
    // "/home/a/Documents".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString programsFolder()
{
    return u"/opt"_s;
}

QStringList printerNames()
{
    cups_dest_t *dests = nullptr;
    const int count = lazy::cups::cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(dests[i].name));
    lazy::cups::cupsFreeDests(count, dests);
    return names;
}

QStringList localAccounts()
{
    QStringList names;
    setpwent();
    // A name met twice in the database is kept once, in the order first seen.
    while (const passwd *entry = getpwent()) {
        const QString name = QString::fromLocal8Bit(entry->pw_name);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    endpwent();
    return names;
}

UidRange peopleUidRange(const QString &loginDefs)
{
    UidRange range;
    QFile file(loginDefs);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return range;
    // Matches trimmed lines such as "UID_MIN 1000" or "UID_MAX 60000 # note"; a later line for the
    // same key overrides an earlier one, and a number too large for uint fails toUInt and is
    // skipped.
    static const QRegularExpression setting(uR"(^\s*(UID_MIN|UID_MAX)\s+(\d+)\s*(#.*)?$)"_s);
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = setting.match(QString::fromLocal8Bit(file.readLine()).trimmed());
        bool ok = false;
        const uint value = m.hasMatch() ? m.captured(2).toUInt(&ok) : 0;
        if (!ok)
            continue;
        if (m.captured(1) == u"UID_MIN"_s)
            range.first = value;
        else
            range.last = value;
    }
    return range;
}

bool isPersonAccount(uint uid, const QString &shell, UidRange range)
{
    if (uid < range.first || uid > range.last)
        return false;
    // Both range ends are inclusive, and only the shell's file name counts: "/usr/sbin/nologin"
    // gives "nologin" and is refused, "/bin/bash" is accepted, an empty shell is refused.
    const QString program = QFileInfo(shell.trimmed()).fileName();
    return !program.isEmpty() && program != u"nologin"_s && program != u"false"_s;
}

QStringList localPeople()
{
    const UidRange range = peopleUidRange();
    QStringList names;
    setpwent();
    while (const passwd *entry = getpwent()) {
        const QString name = QString::fromLocal8Bit(entry->pw_name);
        // An account is listed once and only when isPersonAccount accepts it; a null shell is
        // passed as empty and so refused.
        if (!name.isEmpty() && !names.contains(name)
            && isPersonAccount(entry->pw_uid, QString::fromLocal8Bit(entry->pw_shell ? entry->pw_shell : ""), range))
            names.append(name);
    }
    endpwent();
    return names;
}

bool giveFolderToUser(const QString &folder, const QString &user)
{
    const QByteArray name = user.toLocal8Bit();
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *account = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &account) != 0 || !account)
        return false;
    const std::filesystem::path root(folder.toStdString());
    // Only the folder itself gets mode 0700; entries below keep their modes and get only the user
    // as owner and the user's primary group.
    bool ok = ::lchown(root.c_str(), account->pw_uid, account->pw_gid) == 0 && ::chmod(root.c_str(), 0700) == 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ok = ::lchown(it->path().c_str(), account->pw_uid, account->pw_gid) == 0 && ok;
    return ok && !ec;
}

QString workstationDomainFrom(
    const QString &fullHostName, const QString &sssdConf, const QString &krb5Conf, const QString &nisDomain)
{
    const qsizetype dot = fullHostName.indexOf(u'.');
    // A dotted name not ending in ".local" or ".localdomain" gives everything after its first dot:
    // "pc1.corp.example.com" yields "corp.example.com"; "pc1." or ".pc1" falls through.
    if (dot > 0 && dot + 1 < fullHostName.size() && !fullHostName.endsWith(u".localdomain"_s)
        && !fullHostName.endsWith(u".local"_s))
        return fullHostName.mid(dot + 1);
    // "domains = corp.example.com, other" in sssd.conf names the joined domains, first the main one.
    static const QRegularExpression sssd(u"^\\s*domains\\s*=\\s*([^,\\s]+)"_s, QRegularExpression::MultilineOption);
    if (const auto m = sssd.match(sssdConf); m.hasMatch())
        return m.captured(1);
    static const QRegularExpression realm(u"^\\s*default_realm\\s*=\\s*(\\S+)"_s, QRegularExpression::MultilineOption);
    // The realm is lowercased, so "CORP.EXAMPLE.COM" yields "corp.example.com".
    if (const auto m = realm.match(krb5Conf); m.hasMatch())
        return m.captured(1).toLower();
    const QString nis = nisDomain.trimmed();
    if (!nis.isEmpty() && nis != u"(none)"_s)
        return nis;
    return u"WORKGROUP"_s;
}

QString workstationDomain()
{
    char host[256] = {};
    QString fullName;
    // One byte is held back and the buffer starts zeroed, so the name stays NUL-terminated even
    // when cut short.
    if (gethostname(host, sizeof host - 1) == 0) {
        fullName = QString::fromLocal8Bit(host);
        addrinfo hints {};
        hints.ai_flags = AI_CANONNAME;
        addrinfo *info = nullptr;
        // Only a name without a dot is resolved to its canonical name, giving
        // workstationDomainFrom a domain part to take; on failure the short name is kept.
        if (!fullName.contains(u'.') && getaddrinfo(host, nullptr, &hints, &info) == 0) {
            if (info && info->ai_canonname)
                fullName = QString::fromLocal8Bit(info->ai_canonname);
            freeaddrinfo(info);
        }
    }
    // A file that cannot be opened reads as empty, so workstationDomainFrom moves on to its next
    // source.
    auto read = [](const char *path) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    };
    char nis[256] = {};
    if (getdomainname(nis, sizeof nis - 1) != 0)
        nis[0] = 0;
    return workstationDomainFrom(
        fullName, read("/etc/sssd/sssd.conf"), read("/etc/krb5.conf"), QString::fromLocal8Bit(nis));
}

} // namespace sys
