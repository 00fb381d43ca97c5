#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace quor::docmerge {

// A temporary folder (made like QTemporaryDir, removed with the object) that holds an owner file
// locked for as long as the object lives. The system releases the lock however the owner ends, so
// a later run tells a folder whose owner was killed from one in use and removes only the former
// (removeStale).
class OwnedTemporaryDir
{
public:
    // `templatePath` as for QTemporaryDir: a path whose last "XXXXXX" is replaced.
    explicit OwnedTemporaryDir(const QString &templatePath);
    ~OwnedTemporaryDir();
    OwnedTemporaryDir(const OwnedTemporaryDir &) = delete;
    OwnedTemporaryDir &operator=(const OwnedTemporaryDir &) = delete;

    // False when the folder could not be made or locked (errorString() says why).
    bool isValid() const { return m_lock >= 0; }
    QString errorString() const { return m_error; }
    QString path() const;
    QString filePath(const QString &name) const;

    // Removes the folders of this user in `folder` whose names start with `prefix` and whose owner
    // is gone. A folder without an owner file (its owner may still be setting it up) only counts
    // once it is ten minutes old. `beforeRemoving` is called with each stale folder before it goes
    // (to end processes still working in it). The number of folders removed.
    static int removeStale(
        const QString &folder, const QString &prefix, void (*beforeRemoving)(const QString &path) = nullptr);

    static constexpr const char *OwnerFile = ".quor-owner";

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lock = -1;
    QString m_error;
};

} // namespace quor::docmerge
