/*
 * Runs the watcher: a Qt event loop that queues each complete XML document of one folder, carries
 * the queued documents out one at a time through the job dispatch, and notes in a WatchRecord
 * which jobs of which document are done. FolderWatch events and rescans feed the queue.
 * processNext takes one document, and processDocument loads it, dispatches its jobs through
 * RecordedJobs and records how it ended. A WatchChannel request either triggers a rescan for a
 * hand-over or closes the job database until every yielding run has disconnected. SIGTERM, SIGINT
 * and the tray menu set stopSignalled, which lets the job in hand finish and then ends the loop.
 */
#include <quor/zuduver/watch/watcher.h>

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/mail/logmail.h>
#include <quor/zuduver/processing/dispatch.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/programrenderhost.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/processing/reportingjobs.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/startup.h>
#include <quor/zuduver/watch/folderwatch.h>
#include <quor/zuduver/watch/watchchannel.h>
#include <quor/zuduver/watch/watchrecord.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLocalSocket>
#include <QMenu>
#include <QSet>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace watch {

namespace {

// Set from the signal handler: the job in hand is finished, no further one is started.
std::atomic<bool> stopSignalled {false};
// The signal handler writes to end 1 and the event loop's notifier reads end 0, since Qt calls are
// not allowed inside a signal handler.
int signalPipe[2] = {-1, -1};

// Only an atomic store and a write, both usable from a signal handler; the byte wakes stopNotifier
// in run.
void onStopSignal(int)
{
    stopSignalled.store(true);
    const char byte = 1;
    // The result is not checked: the flag alone already stops processNext and RecordedJobs.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// A document that stopped the watcher this many times while its jobs were carried out (a crash,
// a kill) is kept rather than tried again.
constexpr int MaxAttempts = 3;
// A file found by the start-up scan that changed this recently may still be being written: it
// waits for its close (or for this long without a change).
constexpr qint64 SettleMs = 1000;

void say(const QString &text)
{
    ui::note(u"quordesktop: "_s + text);
}

// "Order.XML" passes; "aa1.xml" does not, while "AA1.xml" does, since the prefix test is
// case-sensitive.
bool isDocumentName(const QString &name)
{
    // Names starting with "aa" are never loaded by a batch either.
    return name.endsWith(u".xml"_s, Qt::CaseInsensitive) && !name.startsWith(u"aa"_s);
}

// Messages on standard error (the journal, under systemd) as in any unattended run, and the first
// error of the document in hand remembered as the reason it failed.
class WatchBackend final : public ui::Backend
{
public:
    int show(const ui::Message &message) override
    {
        const ui::StyleInfo info = ui::styleInfo(message.style);
        // Warnings are questions answered with their default (save when there is no printer):
        // the job goes on. Errors end the job.
        if (m_problem.isEmpty() && info.icon == ui::Icon::Error)
            m_problem = message.text.trimmed();
        // Showing and the default answer are left to the unattended backend.
        return m_unattended.show(message);
    }
    bool interactive() const override { return false; }
    void note(const QString &text) override
    {
        ui::Backend::note(text);
        // Kept without the 13-character "quordesktop: " prefix, as a reason to give when loading
        // stops without any other message.
        m_lastNote = text;
        if (m_lastNote.startsWith(u"quordesktop: "_s))
            m_lastNote.remove(0, 13);
    }

    // Called once per document so one document's error is not blamed on the next.
    void startDocument()
    {
        m_problem.clear();
        m_lastNote.clear();
    }
    QString problem() const { return m_problem; }
    QString lastNote() const { return m_lastNote; }

private:
    ui::UnattendedBackend m_unattended;
    // Only the first error since startDocument.
    QString m_problem;
    QString m_lastNote;
};

// The job routines as the watcher calls them: each job is noted in the record once carried out, a
// job already noted (before a restart) is not carried out again, and once the watcher is asked to
// stop or yield no further job starts. Files are written before the job returns (no writes left
// in the background), so a job noted as done has its document on disk.
class RecordedJobs final : public JobProcessor
{
public:
    RecordedJobs(JobProcessor &inner, WatchRecord &record)
        : m_inner(inner)
        , m_record(record)
    { }

    void startDocument(const QString &name)
    {
        m_name = name;
        m_next = 0;
        m_interrupted = false;
    }
    void setInterruptRequested(const std::function<bool()> &requested) { m_interruptRequested = requested; }
    bool interrupted() const { return m_interrupted; }

    // Jobs are numbered by the order of ProcessJob calls within a document, from 0, so a resumed
    // document must dispatch the same jobs in the same order for the numbers to match the record.
    void ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies) override
    {
        const int job = m_next++;
        // A job done before a restart is skipped but still uses up its number, so the jobs after
        // it keep theirs.
        if (m_record.jobDone(m_name, job))
            return;
        // Once stopping, every later job of the document is skipped, and interrupted() tells
        // processDocument to release the document rather than finish it.
        if (stopping())
            return;
        m_inner.ProcessJob(form, action, cls, file, copies);
        // Marked only after the inner call returns, so a crash during the job leaves it not done
        // and it runs again on resume.
        m_record.markJobDone(m_name, job);
    }
    // Rendering calls pass straight through: they are neither numbered nor stopped.
    void RenderReport(const QString &form, bool preview, const QString &file, int copies) override
    {
        m_inner.RenderReport(form, preview, file, copies);
    }
    QString RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail) override
    {
        // After a stop an empty path comes back instead of a file.
        if (stopping())
            return {};
        return m_inner.RenderToFile(form, cls, file, forMail);
    }
    void RenderWordDocument(const QString &form, bool view, const QString &file) override
    {
        m_inner.RenderWordDocument(form, view, file);
    }
    void MailBatchAsOne() override
    {
        // The batch's one mail is the document's last step, noted as job -1.
        if (m_record.jobDone(m_name, -1) || stopping())
            return;
        m_inner.MailBatchAsOne();
        // Marked only after mailing returns; -1 cannot clash with the ProcessJob numbers, which
        // start at 0.
        m_record.markJobDone(m_name, -1);
    }
    void setMailAsOne(bool on, const QString &address) override { m_inner.setMailAsOne(on, address); }
    bool mailAsOne() const override { return m_inner.mailAsOne(); }
    void appendBatchFile(const QString &path, const QString &jobEmail, const QString &subject) override
    {
        m_inner.appendBatchFile(path, jobEmail, subject);
    }
    void setCurrentPrinter(const QString &name) override { m_inner.setCurrentPrinter(name); }
    QString currentPrinter() const override { return m_inner.currentPrinter(); }

private:
    // Sticky until startDocument: a yielder leaving later does not let the document's remaining
    // jobs start.
    bool stopping()
    {
        if (m_interrupted || stopSignalled.load() || (m_interruptRequested && m_interruptRequested()))
            m_interrupted = true;
        return m_interrupted;
    }

    JobProcessor &m_inner;
    WatchRecord &m_record;
    QString m_name;
    int m_next = 0;
    bool m_interrupted = false;
    std::function<bool()> m_interruptRequested;
};

// The template alert waits for a person; the watcher has none, so the job is cancelled and the
// document kept, saying which template it needs.
class WatchIntakeView final : public IntakeView
{
};

// Holds the queue and all state between documents. m_busy marks the time processDocument runs;
// requests and folder events handled meanwhile only change the queue or m_yielders, and
// processNext acts on them once the document returns.
class Watcher final : public QObject
{
public:
    Watcher(TConfSettings &settings, TDatafiles &dm, TfrmParsingXML &loader, JobDispatch &dispatch, RecordedJobs &jobs,
        WatchRecord &record, WatchBackend &backend)
        : m_settings(settings)
        , m_dm(dm)
        , m_loader(loader)
        , m_dispatch(dispatch)
        , m_jobs(jobs)
        , m_record(record)
        , m_backend(backend)
    {
        // Read once here; every later path is built from this copy.
        m_folder = settings.XmlFolder;
        // A waiting yielder stops the document in hand between jobs, as a stop signal does.
        m_jobs.setInterruptRequested([this] { return !m_yielders.isEmpty(); });
        connect(&m_folderWatch, &FolderWatch::completed, this, &Watcher::completed);
        connect(&m_folderWatch, &FolderWatch::changing, this, &Watcher::changing);
        connect(&m_folderWatch, &FolderWatch::removed, this, &Watcher::removed);
        connect(&m_folderWatch, &FolderWatch::overflowed, this, &Watcher::rescan);
        // The retry timer then polls every 2 seconds until the folder is back.
        connect(&m_folderWatch, &FolderWatch::folderLost, this, [this] {
            say(u"the XML folder "_s + m_folder + u" is gone; waiting for it to be back"_s);
            m_retry.start();
        });
        connect(&m_channel, &WatchChannel::requested, this, &Watcher::requested);
        connect(&m_channel, &WatchChannel::released, this, &Watcher::released);
        m_retry.setInterval(2000);
        connect(&m_retry, &QTimer::timeout, this, &Watcher::retry);
        m_settle.setInterval(250);
        connect(&m_settle, &QTimer::timeout, this, &Watcher::settle);
    }

    // 0 when it runs; otherwise the exit status.
    int start()
    {
        // -1 is not an error: run turns it into exit status 0.
        if (!m_channel.listen()) {
            say(u"a watcher of this user already runs; this one ends"_s);
            return -1;
        }
        QString error;
        if (!m_folderWatch.watch(m_folder, &error)) {
            say(u"cannot watch the XML folder "_s + error);
            return 1;
        }
        const QString recordPath = WatchRecord::defaultPath(m_folder);
        if (!m_record.open(recordPath, &error)) {
            say(u"cannot open the watcher's record "_s + error);
            return 1;
        }
        // With TerminalServices on and LoginRefused set the path stays empty, which the check
        // below reports as a missing database.
        if (!m_settings.TerminalServices)
            m_databasePath = m_settings.InstallFolder + u"quordesktop.mdb"_s;
        else if (!m_settings.LoginRefused)
            m_databasePath = m_settings.DependenciesFolder + u"quordesktop.mdb"_s;
        if (m_databasePath.isEmpty() || !QFileInfo(m_databasePath).isFile()) {
            say(u"the job database "_s + m_databasePath + u" does not exist"_s);
            return 1;
        }
        // Only a warning: the watcher still runs.
        if (m_settings.preview)
            say(u"\"Preview always\" is on: every job waits for a person, so every document will be kept"_s);
        say(u"watching "_s + m_folder + u" (record "_s + recordPath + u")"_s);
        // The database may be held by another run; openDatabase then waits on the retry timer
        // instead of failing start.
        openDatabase();
        return 0;
    }

    void stop()
    {
        // While busy, processNext ends the loop once the document in hand returns.
        m_stopping = true;
        if (!m_busy)
            QCoreApplication::exit(0);
    }

    int carriedOut() const { return m_carriedOut; }
    int kept() const { return m_kept; }

    std::function<void(const QString &)> showState;

private:
    // ---- The queue ----------------------------------------------------------------------------

    void enqueue(const QString &name)
    {
        // A file that closes while settling is taken at once, not after the settle delay.
        m_settling.remove(name);
        // Keeps each document in the queue at most once.
        if (!isDocumentName(name) || m_queued.contains(name))
            return;
        m_queued.insert(name);
        m_queue.append(name);
        schedule();
    }

    void schedule()
    {
        // The zero-time timer runs processNext from the event loop after the current handler
        // returns; m_scheduled keeps a single call pending.
        if (m_busy || m_scheduled || m_stopping || !m_yielders.isEmpty() || !m_dm.isOpen() || m_queue.isEmpty())
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, &Watcher::processNext);
    }

    void completed(const QString &name) { enqueue(name); }

    // A document taken off the queue comes back only with its next completed event or a rescan.
    void changing(const QString &name)
    {
        // Being written again: it waits for its close.
        if (m_queued.remove(name))
            m_queue.removeOne(name);
        m_settling.remove(name);
    }

    void removed(const QString &name)
    {
        if (m_queued.remove(name))
            m_queue.removeOne(name);
        m_settling.remove(name);
        // The document in hand keeps its entry so its result can still be written; any other is
        // forgotten, so a new file under that name starts afresh.
        if (name != m_current && isDocumentName(name))
            m_record.forget(name);
    }

    // Everything in the folder now: what arrived while the watcher did not run, or while it
    // yielded, or what the kernel's lost events hid.
    void rescan()
    {
        QStringList names;
        Useful::ListFiles(m_folder + u"/*.xml"_s, names);
        // Sorted so that the documents found are queued in name order.
        names.sort();
        const QSet<QString> present(names.begin(), names.end());
        // Pruned only between documents, so the entry of the document in hand is never dropped.
        if (m_current.isEmpty())
            m_record.prune(present);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QString &name : std::as_const(names)) {
            if (!isDocumentName(name) || m_queued.contains(name))
                continue;
            const QFileInfo info(m_folder + u'/' + name);
            // A file modified 400 ms ago gives 400 < 1000, so it waits in m_settling and settle
            // looks at it again every 250 ms.
            if (now - info.lastModified().toMSecsSinceEpoch() < SettleMs) {
                m_settling.insert(name);
                m_settle.start();
            } else {
                enqueue(name);
            }
        }
    }

    void settle()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A copy is walked because enqueue removes names from m_settling during the loop.
        for (const QString &name : QSet<QString>(m_settling)) {
            const QFileInfo info(m_folder + u'/' + name);
            if (!info.exists())
                m_settling.remove(name);
            else if (now - info.lastModified().toMSecsSinceEpoch() >= SettleMs)
                enqueue(name);
        }
        if (m_settling.isEmpty())
            m_settle.stop();
    }

    void processNext()
    {
        // Cleared first so that schedule can post a new call from anything below.
        m_scheduled = false;
        // A stop signal counts from the moment it arrives, not from when its notifier runs: the
        // document in hand has just stopped for it, and no other one is begun.
        if (stopSignalled.load() && !m_busy) {
            m_stopping = true;
            QCoreApplication::exit(0);
            return;
        }
        // The same guards as schedule, checked again because things may have changed since the
        // call was posted.
        if (m_busy || m_stopping || !m_yielders.isEmpty() || !m_dm.isOpen() || m_queue.isEmpty())
            return;
        m_busy = true;
        const QString name = m_queue.takeFirst();
        m_queued.remove(name);
        m_current = name;
        processDocument(name);
        m_current.clear();
        m_busy = false;
        // A stop that came during the document ends the loop now that it has returned.
        if (m_stopping || stopSignalled.load()) {
            m_stopping = true;
            QCoreApplication::exit(0);
            return;
        }
        // A request that came while busy is answered now.
        if (!m_yielders.isEmpty()) {
            yieldNow();
            return;
        }
        updateState();
        schedule();
    }

    // ---- One document -------------------------------------------------------------------------

    void processDocument(const QString &name)
    {
        const QString path = m_folder + u'/' + name;
        const QString identity = WatchRecord::identityOf(path);
        // An empty identity means the file is gone since it was queued: nothing is recorded.
        if (identity.isEmpty())
            return;
        const WatchRecord::Entry known = m_record.entry(name);
        // An entry for another identity under the same name is passed over, and begin starts the
        // document afresh.
        if (known.state != WatchRecord::State::None && known.identity == identity) {
            // Done with the same identity: with eraseXML on the file is removed and forgotten now;
            // if removal fails, the entry stays Done and the file is skipped again.
            if (known.state == WatchRecord::State::Done) {
                // Carried out before a restart that came before its erasure.
                if (m_settings.eraseXML && QFile::remove(path))
                    m_record.forget(name);
                return;
            }
            if (known.state == WatchRecord::State::Failed)
                return;
            // begin counts each attempt and release takes back those stopped on purpose, so three
            // crashes or kills give 3 here and the document is kept.
            if (known.attempts >= MaxAttempts) {
                keep(name, u"it stopped the watcher %1 times while its jobs were carried out"_s.arg(known.attempts));
                return;
            }
            say(u"resuming "_s + name + u", interrupted while its jobs were carried out"_s);
        }
        // Counted before any job runs, so a crash from here on counts as an attempt.
        m_record.begin(name, identity);
        if (showState)
            showState(u"Carrying out "_s + name);

        m_backend.startDocument();
        // Both clear what the previous document left behind before this one loads.
        m_dm.forgetJobDocuments();
        QString error;
        if (!m_dm.CleanFloor(&error)) {
            keep(name, u"the job tables could not be emptied: "_s + error);
            return;
        }
        QString why, malformed;
        const bool loaded = m_loader.loadDocument(path, &why, &malformed);
        if (!loaded) {
            // Shown through the backend, which writes to standard error and records the error as
            // the problem.
            if (!malformed.isEmpty())
                Useful::AttentionBox(malformed);
            else if (!why.isEmpty())
                ui::errorDialog(u"An error occurred while parsing the document "_s + path + u'\n' + why + u'\n');
            // The most specific cause wins: malformed XML, then the loader's reason, then the last
            // note, then a generic one.
            QString reason = !malformed.isEmpty() ? u"it is not well-formed XML"_s
                : !why.isEmpty()                  ? u"it could not be loaded: "_s + why
                : !m_backend.lastNote().isEmpty() ? m_backend.lastNote()
                                                  : u"its jobs were cancelled while it was loaded"_s;
            keep(name, reason);
            return;
        }

        m_jobs.startDocument(name);
        // Every job goes through RecordedJobs, the JobProcessor given to dispatch in run.
        m_dispatch.DispatchJobs(m_loader.JobCancelled, m_loader.EmailAddress);
        // Interrupted by a stop or a yield: release leaves the done jobs recorded and the attempt
        // uncounted.
        if (m_jobs.interrupted()) {
            // The rest of its jobs are carried out when the watcher goes on (or starts again).
            m_record.release(name);
            say(name + u": stopped after the job in hand; the rest follows"_s);
            return;
        }
        // A document the dispatch kept is failed with the reason stored for it.
        const auto kept = m_dm.keptDocuments().constFind(name);
        if (kept != m_dm.keptDocuments().cend()) {
            keep(name, kept.value());
            return;
        }
        // Any error message during the jobs fails the whole document, even when its jobs went on.
        if (!m_backend.problem().isEmpty()) {
            keep(name, m_backend.problem());
            return;
        }
        // Finished before erasing, so a crash between the two leaves a Done entry and the next run
        // erases the file.
        m_record.finish(name);
        ++m_carriedOut;
        if (m_settings.eraseXML) {
            if (QFile::remove(path))
                m_record.forget(name);
            say(u"carried out "_s + name + u" (erased)"_s);
        } else {
            say(u"carried out "_s + name);
        }
    }

    void keep(const QString &name, const QString &reason)
    {
        // A failed document is not tried again until its identity changes.
        m_record.fail(name, reason);
        ++m_kept;
        QString line = reason;
        // Flattened so the reason stays on one log line.
        line.replace(u'\n', u' ');
        say(u"kept "_s + name + u": "_s + line);
    }

    // ---- The job database and the other runs --------------------------------------------------

    void openDatabase()
    {
        QString error;
        if (m_dm.open(m_databasePath, &error, 1000)) {
            m_dm.DatabasePath = m_databasePath;
            if (m_waitingSaid)
                say(u"the job database is free again; going on"_s);
            m_waitingSaid = false;
            m_retry.stop();
            updateState();
            // Picks up documents that arrived while the database was held or the watcher was
            // yielding.
            rescan();
            schedule();
            return;
        }
        if (!m_waitingSaid)
            say(u"waiting for the job database "_s + m_databasePath + u", which another run holds: "_s + error);
        // Keeps the waiting message to one per wait.
        m_waitingSaid = true;
        m_retry.start();
    }

    // Runs every 2 seconds while m_retry runs, which it does for a lost folder or for a held
    // database.
    void retry()
    {
        if (!m_folderWatch.watching()) {
            // Returns while the folder is missing, so the database is not tried meanwhile.
            if (!QFileInfo(m_folder).isDir() || !m_folderWatch.watch(m_folder))
                return;
            say(u"the XML folder "_s + m_folder + u" is back"_s);
            // With the database closed, openDatabase below rescans once it opens.
            if (m_dm.isOpen()) {
                m_retry.stop();
                rescan();
            }
        }
        // Never reopened while another run holds a lease.
        if (m_yielders.isEmpty() && !m_dm.isOpen())
            openDatabase();
    }

    void requested(QLocalSocket *client, bool plainBatch, const QString &folder)
    {
        // Compared in canonical form, the form the lease sends.
        if (plainBatch && folder == WatchChannel::canonicalFolder(m_folder)) {
            say(u"a batch of "_s + folder + u" was handed over"_s);
            WatchChannel::answer(client, "handover");
            // Its documents are here already, or arrive with their own events.
            rescan();
            return;
        }
        // Any other run pauses the watcher; while busy, the interrupt callback stops the document
        // after its current job and processNext yields.
        m_yielders.append(client);
        if (!m_busy)
            yieldNow();
    }

    void yieldNow()
    {
        if (m_dm.isOpen()) {
            // Closing frees the database for the other run; schedule and processNext stay idle
            // while m_yielders is not empty.
            m_dm.close();
            say(u"yielding the XML folder and the job database to another run"_s);
        }
        // Stopped so the database is not reopened while the other run uses it.
        m_retry.stop();
        updateState();
        for (QLocalSocket *client : std::as_const(m_yielders)) {
            // The "answered" property gives each client one answer however many times yieldNow
            // walks the list.
            if (!client->property("answered").toBool()) {
                client->setProperty("answered", true);
                WatchChannel::answer(client, "paused");
            }
        }
    }

    void released(QLocalSocket *client)
    {
        // Goes on only when the last yielder leaves; a client that never yielded, such as a
        // hand-over or a malformed request, is ignored.
        if (!m_yielders.removeOne(client) || !m_yielders.isEmpty() || m_stopping)
            return;
        say(u"the other run ended; going on"_s);
        // The database can still be open when a yielder leaves before the document in hand has
        // returned.
        if (m_dm.isOpen())
            schedule();
        else
            openDatabase();
    }

    void updateState()
    {
        if (!showState)
            return;
        // Paused comes before waiting, and waiting before watching.
        if (!m_yielders.isEmpty())
            showState(u"Paused while another run has the folder"_s);
        else if (!m_dm.isOpen())
            showState(u"Waiting for the job database"_s);
        else
            showState(u"Watching %1: %2 carried out, %3 kept"_s.arg(m_folder).arg(m_carriedOut).arg(m_kept));
    }

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    TfrmParsingXML &m_loader;
    JobDispatch &m_dispatch;
    RecordedJobs &m_jobs;
    WatchRecord &m_record;
    WatchBackend &m_backend;
    FolderWatch m_folderWatch;
    WatchChannel m_channel;
    QTimer m_retry;
    QTimer m_settle;

    QString m_folder;
    QString m_databasePath;
    QStringList m_queue;
    QSet<QString> m_queued;
    QSet<QString> m_settling;
    QString m_current;
    QList<QLocalSocket *> m_yielders;
    bool m_busy = false;
    bool m_scheduled = false;
    bool m_stopping = false;
    bool m_waitingSaid = false;
    int m_carriedOut = 0;
    int m_kept = 0;
};

} // namespace

bool requested(const QStringList &arguments)
{
    // Whole-argument match ignoring case: "--WATCH" counts, "--watch=1" does not.
    return std::any_of(arguments.begin(), arguments.end(),
        [](const QString &argument) { return argument.compare(u"--watch"_s, Qt::CaseInsensitive) == 0; });
}

int run(QApplication &app)
{
    // mid(1) drops the program's own name.
    const CommandLine commandLine = CommandLine::parse(app.arguments().mid(1));
    app.setApplicationDisplayName(u"Quor Zuduver Client"_s);
    auto backendOwner = std::make_unique<WatchBackend>();
    WatchBackend &backend = *backendOwner;
    // The backend now belongs to ui; the reference is kept to read each document's problem.
    ui::setBackend(std::move(backendOwner));

    // SIGTERM (systemd's stop) and SIGINT reach the event loop through a socket pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        say(u"cannot set up the stop signal"_s);
        return 1;
    }
    // Without SA_RESTART, a system call interrupted by the signal would fail with EINTR.
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    TConfSettings settings;
    auto dm = std::make_unique<TDatafiles>(settings);
    dm->UseLocalFtp = false;
    settings.LoadINI(QCoreApplication::applicationDirPath(), false);
    settings.ApplyToProcess();
    // Only a non-empty XML path overrides the folder read from the INI file, while the PDF output
    // folder always comes from the command line.
    if (!Useful::Empty(commandLine.xmlPath))
        settings.XmlFolder = commandLine.xmlPath;
    settings.PdfOutFolder = commandLine.pdfOutPath;

    auto frf = std::make_unique<TfrmFRF>(*dm);
    auto reporting = std::make_unique<Reporting>(settings, *dm, *frf);
    TfrmEmailStatus emailStatus;
    ProgramRenderHost renderHost(settings, emailStatus);
    reporting->setHost(&renderHost);
    auto loader = std::make_unique<TfrmParsingXML>(settings, *dm);
    WatchIntakeView intakeView;
    loader->setView(&intakeView);
    ReportingJobs reportingJobs(*reporting);
    WatchRecord record;
    RecordedJobs jobs(reportingJobs, record);
    JobDispatch dispatch(settings, *dm, jobs);

    Watcher watcher(settings, *dm, *loader, dispatch, jobs, record, backend);

    // A tray icon with the watcher's state where the desktop has a tray.
    std::unique_ptr<QSystemTrayIcon> tray;
    std::unique_ptr<QMenu> trayMenu;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Falls back to the bundled image when the icon theme has no such icon.
        tray = std::make_unique<QSystemTrayIcon>(QIcon::fromTheme(u"quordesktop"_s, QIcon(u":/quor/menu/quor.png"_s)));
        trayMenu = std::make_unique<QMenu>();
        // Sets the flag too, so the document in hand stops after its current job just as on
        // SIGTERM.
        QObject::connect(trayMenu->addAction(u"Stop watching"_s), &QAction::triggered, &watcher, [&watcher] {
            stopSignalled.store(true);
            watcher.stop();
        });
        tray->setContextMenu(trayMenu.get());
        tray->show();
        // Without a tray, showState stays empty and updateState does nothing.
        watcher.showState = [&tray](const QString &state) { tray->setToolTip(u"Quor Zuduver Client: "_s + state); };
    }

    QSocketNotifier stopNotifier {qintptr(signalPipe[0]), QSocketNotifier::Read};
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &watcher, [&watcher] {
        char byte;
        // Reading the byte keeps the notifier from firing again for it.
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        say(u"stopping: the job in hand is finished first"_s);
        watcher.stop();
    });

    int status = watcher.start();
    if (status == 0) {
        status = app.exec();
        say(u"watcher stopped: %1 document(s) carried out, %2 kept"_s.arg(watcher.carriedOut()).arg(watcher.kept()));
    } else if (status < 0) {
        status = 0;
    }

    // Whatever start returned, the database ends and the record closes; then the loader, reporting
    // and frf are destroyed in reverse order of creation, the view being detached first.
    dm->EndZuduver();
    record.close();
    loader->setView(nullptr);
    loader.reset();
    reporting.reset();
    frf.reset();
    return status;
}

} // namespace watch
