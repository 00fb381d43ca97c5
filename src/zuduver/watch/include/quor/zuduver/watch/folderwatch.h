#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells what happens to the files of one folder, through inotify: a file is complete once it is
// closed after writing or renamed into the folder, never while it is being written.
class FolderWatch final : public QObject
{
    Q_OBJECT
public:
    explicit FolderWatch(QObject *parent = nullptr);
    ~FolderWatch() override;

    // Starts watching `folder` (stops watching any other); false with the reason when it cannot.
    bool watch(const QString &folder, QString *error = nullptr);
    bool watching() const { return m_watch >= 0; }

Q_SIGNALS:
    // Written and closed, or renamed into the folder.
    void completed(const QString &name);
    // Created or written to: not complete until `completed`.
    void changing(const QString &name);
    // Deleted or renamed away.
    void removed(const QString &name);
    // Events were lost (the kernel's queue overflowed): the folder must be read again.
    void overflowed();
    // The folder itself was deleted or renamed; nothing more is reported for it.
    void folderLost();

private:
    void readEvents();

    int m_fd = -1;
    int m_watch = -1;
    QSocketNotifier *m_notifier = nullptr;
};
