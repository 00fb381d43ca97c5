#include <quor/platform/system.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cups/cups.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace sys {

QString loginName()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return {};
    return QString::fromLocal8Bit(result->pw_name);
}

bool isRootOrMemberOf(const QString &group)
{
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
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(dests[i].name));
    cupsFreeDests(count, dests);
    return names;
}

} // namespace sys
