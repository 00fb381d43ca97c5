/*
 * Creates a QTemporaryDir and holds an exclusive, non-blocking flock on an owner file inside it
 * for as long as the object lives, so other processes can tell a folder in use from one left
 * behind. removeStale scans a folder for directories matching a prefix that belong to the
 * effective user, and deletes those whose owner file can be locked or, lacking that file, are
 * older than ten minutes. When construction fails, m_error holds the reason and no lock is taken.
 */
#include <quor/docmerge/ownedtemporarydir.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quor::docmerge {

OwnedTemporaryDir::OwnedTemporaryDir(const QString &templatePath)
    : m_dir(std::make_unique<QTemporaryDir>(templatePath))
{
    if (!m_dir->isValid()) {
        m_error = m_dir->errorString();
        return;
    }
    const QByteArray owner = QFile::encodeName(m_dir->filePath(QLatin1StringView(OwnerFile)));
    // O_NOFOLLOW refuses to open the owner file through a symlink, and 0600 keeps a newly made
    // file private to the user.
    const int fd = ::open(owner.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes a lock that another descriptor already holds fail at once instead of waiting
    // for it.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        m_error = u"the folder %1 cannot be locked"_s.arg(m_dir->path());
        return;
    }
    // The descriptor stays open, and the flock lasts until the destructor closes it.
    m_lock = fd;
}

OwnedTemporaryDir::~OwnedTemporaryDir()
{
    // The folder goes first, while it is still known to be ours.
    m_dir.reset();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString OwnedTemporaryDir::path() const
{
    return m_dir->path();
}

QString OwnedTemporaryDir::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

int OwnedTemporaryDir::removeStale(
    const QString &folder, const QString &prefix, void (*beforeRemoving)(const QString &path))
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        struct stat st;
        // lstat does not follow links, so a symlink named like a folder is skipped, as is any
        // directory of another user.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const QByteArray owner = QFile::encodeName(path + u'/' + QLatin1StringView(OwnerFile));
        const int fd = ::open(owner.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (fd >= 0) {
            // Getting the lock means no live owner holds it; closing the descriptor drops the lock
            // again at once.
            stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            // Without an owner file, for example a folder whose creator has not yet made one, only
            // age decides: more than 600 seconds since its last change.
            stale = QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > 600;
        }
        if (!stale)
            continue;
        // The callback, when given, sees each path before it is deleted.
        if (beforeRemoving)
            beforeRemoving(path);
        // Only folders that are removed completely are counted.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace quor::docmerge
