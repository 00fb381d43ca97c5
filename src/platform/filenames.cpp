#include <quor/platform/filenames.h>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace sys {

bool isPlainFileName(const QString &name)
{
    // A name of dots alone (".", "..", or "..." that some systems read as "..") leads out of the
    // folder; dots inside a name ("j.doe..x") do not.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.count(u'.') == trimmed.size())
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

QString findFileNoCase(const QString &folder, const QString &name)
{
    if (!isPlainFileName(name))
        return {};
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList entries
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

} // namespace sys
