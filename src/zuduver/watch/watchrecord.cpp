/*
 * Keeps a per-folder SQLite record of which documents have been started, finished or failed, and
 * which numbered jobs of each are done. A document's identity string, built from its file's inode,
 * size and modification time, decides whether a stored row still applies. begin() keeps a matching
 * row and counts another attempt, and otherwise restarts the row and drops its jobs. open() must
 * succeed first, since every query runs on the connection it registers under this instance's name.
 */
#include <quor/zuduver/watch/watchrecord.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Maps a state to the text stored in the state column; None has no stored form and gives an empty
// string.
QString stateText(WatchRecord::State state)
{
    switch (state) {
    case WatchRecord::State::Started:
        return u"started"_s;
    case WatchRecord::State::Done:
        return u"done"_s;
    case WatchRecord::State::Failed:
        return u"failed"_s;
    case WatchRecord::State::None:
        break;
    }
    return {};
}

// Inverse of stateText(); any text it does not know, the empty one included, reads as None.
WatchRecord::State stateOf(const QString &text)
{
    if (text == u"started"_s)
        return WatchRecord::State::Started;
    if (text == u"done"_s)
        return WatchRecord::State::Done;
    if (text == u"failed"_s)
        return WatchRecord::State::Failed;
    return WatchRecord::State::None;
}

} // namespace

// Each instance registers its connection under its own random name, so several records can be open
// in one process at once.
WatchRecord::WatchRecord()
    : m_connection(u"watchrecord-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

WatchRecord::~WatchRecord()
{
    close();
}

// Gives inode, size and modification time as "inode:size:seconds.nanoseconds", the nanoseconds
// zero-padded to nine digits. For example, inode 42, size 100 and time 7 s 5 ns give
// "42:100:7.000000005". An empty string means the path is missing or is not a regular file.
QString WatchRecord::identityOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return u"%1:%2:%3.%4"_s.arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec), 9, 10, QChar(u'0'));
}

QString WatchRecord::defaultPath(const QString &xmlFolder)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored and ~/.local/state is used instead, as the XDG base
    // directory rules require.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    // The canonical path makes different spellings and symlinks of one folder share a record; a
    // folder that does not exist has none and falls back to its cleaned absolute path.
    const QString folder = QFileInfo(xmlFolder).canonicalFilePath().isEmpty()
        ? QDir::cleanPath(QDir(xmlFolder).absolutePath())
        : QFileInfo(xmlFolder).canonicalFilePath();
    // Only the first 16 hex digits (64 bits) of the SHA-1 of the folder path go into the file
    // name.
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return state + u"/quordesktop/watch-"_s + QString::fromLatin1(key) + u".sqlite"_s;
}

bool WatchRecord::open(const QString &path, QString *error)
{
    // Closing first frees the connection name, so open() may be called again on the same instance.
    close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = u"cannot create the folder of "_s + path;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
    db.setDatabaseName(path);
    // A statement that finds the file locked by another connection waits up to 5000 ms before it
    // fails.
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    QString why;
    bool ok = db.open();
    if (!ok)
        why = db.lastError().text();
    // Write-ahead log: a commit is in the file as soon as it returns, whatever becomes of the
    // process; only a power cut may lose the last ones, which then makes a job done again rather
    // than lose it.
    const QStringList setup = {u"PRAGMA journal_mode = WAL"_s, u"PRAGMA synchronous = NORMAL"_s,
        u"CREATE TABLE IF NOT EXISTS documents (name TEXT PRIMARY KEY, identity TEXT NOT NULL, state TEXT NOT "
        u"NULL, reason TEXT, attempts INTEGER NOT NULL DEFAULT 0, updated TEXT)"_s,
        u"CREATE TABLE IF NOT EXISTS jobs (name TEXT NOT NULL, job INTEGER NOT NULL, PRIMARY KEY (name, job))"_s};
    for (const QString &sql : setup) {
        if (!ok)
            break;
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            why = q.lastError().text();
            ok = false;
        }
    }
    if (!ok) {
        db.close();
        // The local handle is dropped before removeDatabase(), which would otherwise find the
        // connection still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        if (error)
            *error = path + u": "_s + why;
        return false;
    }
    return true;
}

void WatchRecord::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // False looks the connection up without reopening it; the handle is scoped to this block
        // so that it is gone when removeDatabase() runs.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

WatchRecord::Entry WatchRecord::entry(const QString &name) const
{
    // With no row, or a failing query, the Entry is returned as default-constructed.
    Entry e;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(u"SELECT state, identity, reason, attempts FROM documents WHERE name = ?"_s);
    q.addBindValue(name);
    if (q.exec() && q.next()) {
        e.state = stateOf(q.value(0).toString());
        e.identity = q.value(1).toString();
        e.reason = q.value(2).toString();
        e.attempts = q.value(3).toInt();
    }
    return e;
}

WatchRecord::Entry WatchRecord::begin(const QString &name, const QString &identity)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const Entry before = entry(name);
    db.transaction();
    QSqlQuery q(db);
    // A known document whose file is unchanged keeps its state, reason and finished jobs and only
    // counts another attempt: attempts 2 becomes 3. A new document, or one with a different
    // identity, loses its jobs and restarts as started, with attempts 1 and no reason.
    if (before.state != State::None && before.identity == identity) {
        q.prepare(u"UPDATE documents SET attempts = attempts + 1, updated = datetime('now') WHERE name = ?"_s);
        q.addBindValue(name);
        q.exec();
    } else {
        q.prepare(u"DELETE FROM jobs WHERE name = ?"_s);
        q.addBindValue(name);
        q.exec();
        q.prepare(u"INSERT OR REPLACE INTO documents (name, identity, state, reason, attempts, updated) "
                  u"VALUES (?, ?, 'started', NULL, 1, datetime('now'))"_s);
        q.addBindValue(name);
        q.addBindValue(identity);
        q.exec();
    }
    db.commit();
    // Read back so that the caller sees the row as stored, e.g. a document already done under this
    // identity comes back done.
    return entry(name);
}

bool WatchRecord::jobDone(const QString &name, int job) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(u"SELECT 1 FROM jobs WHERE name = ? AND job = ?"_s);
    q.addBindValue(name);
    q.addBindValue(job);
    return q.exec() && q.next();
}

bool WatchRecord::markJobDone(const QString &name, int job)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // OR IGNORE makes marking the same job twice a success that adds no second row.
    q.prepare(u"INSERT OR IGNORE INTO jobs (name, job) VALUES (?, ?)"_s);
    q.addBindValue(name);
    q.addBindValue(job);
    return q.exec();
}

void WatchRecord::release(const QString &name)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Takes back an attempt that begin() counted, never going below zero, and only while the
    // document is still started; a done or failed row keeps its count.
    q.prepare(u"UPDATE documents SET attempts = max(attempts - 1, 0) WHERE name = ? AND state = 'started'"_s);
    q.addBindValue(name);
    q.exec();
}

bool WatchRecord::finish(const QString &name)
{
    return close(name, State::Done, QString());
}

bool WatchRecord::fail(const QString &name, const QString &reason)
{
    return close(name, State::Failed, reason);
}

// A document's last state, with its reason (a null one keeps the reason recorded); its jobs are
// forgotten in the same transaction.
bool WatchRecord::close(const QString &name, State state, const QString &reason)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.transaction();
    QSqlQuery q(db);
    q.prepare(
        u"UPDATE documents SET state = ?, reason = COALESCE(?, reason), updated = datetime('now') WHERE name = ?"_s);
    q.addBindValue(stateText(state));
    q.addBindValue(reason);
    q.addBindValue(name);
    bool ok = q.exec();
    q.prepare(u"DELETE FROM jobs WHERE name = ?"_s);
    q.addBindValue(name);
    // The delete runs even if the update failed; the result is true only when both statements and
    // the commit succeed.
    ok = q.exec() && ok;
    return db.commit() && ok;
}

void WatchRecord::forget(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.transaction();
    QSqlQuery q(db);
    for (const QString &sql : {u"DELETE FROM jobs WHERE name = ?"_s, u"DELETE FROM documents WHERE name = ?"_s}) {
        q.prepare(sql);
        q.addBindValue(name);
        q.exec();
    }
    db.commit();
}

int WatchRecord::prune(const QSet<QString> &present)
{
    QStringList gone;
    {
        // Names are collected first and the query is destroyed at the end of this block, so no row
        // is deleted while its SELECT is still being stepped through.
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        if (q.exec(u"SELECT name FROM documents"_s)) {
            while (q.next()) {
                const QString name = q.value(0).toString();
                if (!present.contains(name))
                    gone.append(name);
            }
        }
    }
    for (const QString &name : std::as_const(gone))
        forget(name);
    // The number of documents removed; present lists the names to keep, so an empty set removes
    // every row.
    return int(gone.size());
}

int WatchRecord::count() const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    return q.exec(u"SELECT count(*) FROM documents"_s) && q.next() ? q.value(0).toInt() : 0;
}
