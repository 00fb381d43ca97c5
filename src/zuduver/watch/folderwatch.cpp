/*
 * Wraps one inotify descriptor holding at most one watch on a folder, read through a
 * QSocketNotifier on the Qt event loop. watch creates the descriptor and its notifier on the first
 * call and replaces the current watch on each later call. readEvents drains the nonblocking
 * descriptor and turns each event on the watched folder into one of the signals, skipping
 * subfolders and events left over from an older watch. The descriptor stays open until
 * destruction, and the notifier is a child of this object.
 */
#include <quor/zuduver/watch/folderwatch.h>

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

FolderWatch::FolderWatch(QObject *parent)
    : QObject(parent)
{ }

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderWatch::watch(const QString &folder, QString *error)
{
    if (m_fd < 0) {
        // IN_NONBLOCK lets readEvents read until the queue is empty without blocking the event
        // loop; IN_CLOEXEC keeps the descriptor out of child processes.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Created only together with the descriptor, so a later call to watch does not connect
        // readEvents a second time.
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    }
    // The old watch is removed first so there is only one; events still queued for it, including
    // its IN_IGNORED, are then skipped in readEvents because their wd no longer matches.
    if (m_watch >= 0)
        inotify_rm_watch(m_fd, m_watch);
    // IN_ONLYDIR makes the call fail with errno set when the path is not a directory, so that
    // reason reaches the caller.
    m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF
            | IN_ONLYDIR);
    // On failure m_watch stays negative, so watching() is false, while the descriptor and notifier
    // stay for a later call.
    if (m_watch < 0) {
        if (error)
            *error = folder + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

void FolderWatch::readEvents()
{
    // Aligned for inotify_event so the casts below point at aligned records; a read returns only
    // whole events.
    alignas(struct inotify_event) char buffer[16384];
    // Repeats until read returns -1 (the nonblocking queue is empty) or 0, so one activation
    // handles every queued event.
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            // Each record is the fixed header followed by len bytes of NUL-padded name, so the
            // next record starts right after the name.
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            // Checked before the wd filter because the overflow record does not belong to the
            // folder's watch.
            if (event->mask & IN_Q_OVERFLOW) {
                Q_EMIT overflowed();
                continue;
            }
            if (event->wd != m_watch)
                continue;
            // IN_IGNORED follows any removal of the watch, so all three mean nothing more comes
            // for this folder; m_watch -1 makes watching() false so the owner can call watch
            // again.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                inotify_rm_watch(m_fd, m_watch);
                m_watch = -1;
                Q_EMIT folderLost();
                continue;
            }
            // A zero len means the event is about the folder itself.
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const QString name = QFile::decodeName(event->name);
            // When a mask holds several bits, a close after writing or a move in takes precedence
            // over creation or modification.
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                Q_EMIT completed(name);
            else if (event->mask & (IN_CREATE | IN_MODIFY))
                Q_EMIT changing(name);
            else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                Q_EMIT removed(name);
        }
    }
}
