#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;
class TConfSettings;
class TDatafiles;

// The subject of a mail of one job: the catalogue description of its form (the form name when
// the catalogue has none) and the job's file name.
QString MailSubject(const QSqlDatabase &db, const QString &form, const QString &file);
// The subject of a mail of several documents: their own subjects, each once, joined by "; ".
QString BatchSubject(const QStringList &subjects);

// A job whose document could not be made (printed, saved, previewed or mailed): its form, its file
// name and what went wrong (the error itself was shown when it happened).
struct FailedJob
{
    QString form;
    QString file;
    QString reason;
};

// The rendering routines job dispatch and the roster window call. The program hands them the
// report engine's routines; the batch state (one mail for the whole batch, its documents) lives
// with the renderer, which reads it while it processes a job.
class JobProcessor
{
public:
    virtual ~JobProcessor() = default;

    virtual void ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies) = 0;
    virtual void RenderReport(const QString &form, bool preview, const QString &file, int copies) = 0;
    // The full path of the file written, or empty when nothing was written.
    virtual QString RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail) = 0;
    virtual void RenderWordDocument(const QString &form, bool view, const QString &file) = 0;
    virtual void MailBatchAsOne() = 0;
    // Between these two, a document ProcessJob saves may still be being written while the next
    // jobs are laid out; the end waits for every one of them.
    virtual void beginBatch() { }
    virtual void endBatch() { }

    // Starts the batch state: one mail for every job of the batch (to `address`) or none. The
    // list of documents for that mail starts empty.
    virtual void setMailAsOne(bool on, const QString &address) = 0;
    virtual bool mailAsOne() const = 0;
    // Adds a document to that mail, with the EMAIL of its job and the job's own subject.
    virtual void appendBatchFile(const QString &path, const QString &jobEmail, const QString &subject) = 0;

    // The printer later prints go to; empty for the system default.
    virtual void setCurrentPrinter(const QString &name) = 0;
    virtual QString currentPrinter() const = 0;

    // The documents saved (not those for mail) over a file of the same name since the last call,
    // as full paths; the list starts again empty.
    virtual QStringList takeReplacedFiles() { return {}; }

    // The jobs whose document could not be made since the last call, in the order they failed (a
    // job may come more than once); the list starts again empty. Call after endBatch(): a document
    // written in the background fails only when its writing ends.
    virtual QList<FailedJob> takeFailedJobs() { return {}; }
};

// What job dispatch touches outside the database: the main window's menu and tray icon, its mode
// flags, and the roster window. The program's windows implement it; the defaults are a run with
// no window at all.
class DispatchView
{
public:
    virtual ~DispatchView() = default;
    // Disables the main window's "&Reports" menu.
    virtual void disableReports() { }
    virtual bool mainWindowVisible() const { return false; }
    virtual bool browseMode() const { return false; }
    virtual void setTray(bool on) { Q_UNUSED(on); }
    // True when windows that wait for a person (the roster, a preview) can be shown.
    virtual bool canShowWindows() const { return false; }
    // Before the fill: the roster window becomes a child of the main frame (or a top-level
    // window) and is maximised.
    virtual void prepareRoster(bool asChild) { Q_UNUSED(asChild); }
    // After the fill: shows the roster window over the filled table. True when it is shown.
    virtual bool showRoster() { return false; }
};

// One job as the pointer table holds it.
struct PointerJob
{
    QString FORM_NAME;
    QString FORM_VERSION;
    int FORM_ACTION = 0;
    QString EMAIL;
    QString FILENAME;
    QString Class;
    int cols = 0;
    QString detailCols;
    QString titlesCols;
    int copies = 0;
};

// Job dispatch: after a batch is loaded, either carries out every job at once or fills the roster
// table and hands the jobs to the roster window.
class JobDispatch
{
public:
    JobDispatch(TConfSettings &settings, TDatafiles &dm, JobProcessor &processor);

    void setView(DispatchView *view) { m_view = view ? view : &m_nullView; }

    // The action codes that can make a batch go to the roster: view, e-mail, print and e-mail,
    // print and save. A set of the codes 0 to 47; a code outside that range is never a member.
    static bool inDecisionSet(int action);

    // Dispatches the batch now in `pointer`. `jobCancelled` is the loader's stop flag and
    // `emailAddress` the batch's e-mail address (the EMAIL of its last document).
    void DispatchJobs(bool jobCancelled, const QString &emailAddress);
    // Fills `roster` from `pointer`, with the detail columns the jobs ask for.
    void FillRoster();
    // Adds the detail columns the job names in its titlesCols that `roster` lacks. Returns the
    // number of columns added.
    int AddDetailColumns(const PointerJob &job);

    // The pointer rows in table order.
    QList<PointerJob> pointerJobs() const;

    // The outcome of the last dispatch: whether the roster was chosen, whether it is shown, how
    // many jobs were left unprocessed because no window could be shown, and how many jobs failed
    // (their documents are kept and each is named on the run's log).
    bool rosterChosen() const { return m_rosterChosen; }
    bool rosterShown() const { return m_rosterShown; }
    int unprocessed() const { return m_unprocessed; }
    int failed() const { return m_failed; }

    // A detail column title is usable as a column name: not empty, at most 64 characters, no
    // control characters, brackets, quotes or semicolons.
    static bool isUsableTitle(const QString &title);

    // The fill statement of one job's detail columns, read into its parts: the columns with their
    // values, and the job's form and file name. False when the text is not such a statement.
    struct DetailUpdate
    {
        QList<std::pair<QString, QString>> assignments;
        QString form;
        QString file;
    };
    static bool parseDetailStatement(const QString &statement, DetailUpdate *update);

private:
    void fillDetailColumns(const PointerJob &job);
    // The shutdown keeps the documents of a job left unprocessed.
    void keepDocumentsOf(const PointerJob &job);
    // Names each job that failed on the run's log and keeps its documents.
    void keepFailedJobs();
    void report(const QString &text);

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    JobProcessor &m_processor;
    DispatchView m_nullView;
    DispatchView *m_view = &m_nullView;
    bool m_rosterChosen = false;
    bool m_rosterShown = false;
    int m_unprocessed = 0;
    int m_failed = 0;
};
