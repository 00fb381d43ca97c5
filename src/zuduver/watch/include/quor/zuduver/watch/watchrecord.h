#pragma once

#include <QSet>
#include <QString>

// What the watcher has done with each job document of its folder, kept in a small SQLite file of
// its own so that it survives a restart and a kill: a document is carried out once, resumed at
// the first job not yet done after an interruption, and a failed one is not tried again.
//
// A document is known by its name and its identity (inode, size and modification time): the host
// writing a new document under an old name makes it a new document.
class WatchRecord
{
public:
    enum class State { None, Started, Done, Failed };
    struct Entry
    {
        State state = State::None;
        QString identity;
        QString reason;
        int attempts = 0;
    };

    WatchRecord();
    ~WatchRecord();
    WatchRecord(const WatchRecord &) = delete;
    WatchRecord &operator=(const WatchRecord &) = delete;

    // Opens (creating when missing) the record at `path`; false with the reason when it cannot.
    bool open(const QString &path, QString *error = nullptr);
    void close();

    // The identity of the file at `path`, empty when there is no such file.
    static QString identityOf(const QString &path);
    // Where the record of the XML folder `xmlFolder` lives: the user's state folder
    // ($XDG_STATE_HOME, else ~/.local/state), one file a folder.
    static QString defaultPath(const QString &xmlFolder);

    Entry entry(const QString &name) const;
    // Starts carrying out `name`: a new identity starts afresh (its jobs not done); the same one
    // resumes. Counts the attempt and returns the entry as it now stands.
    Entry begin(const QString &name, const QString &identity);
    bool jobDone(const QString &name, int job) const;
    bool markJobDone(const QString &name, int job);
    // The document was stopped on purpose (SIGTERM, another run): the attempt does not count.
    void release(const QString &name);
    bool finish(const QString &name);
    bool fail(const QString &name, const QString &reason);
    void forget(const QString &name);
    // Forgets every document whose name is not in `present`; returns how many.
    int prune(const QSet<QString> &present);
    // The number of documents recorded.
    int count() const;

private:
    bool close(const QString &name, State state, const QString &reason);

    QString m_connection;
};
