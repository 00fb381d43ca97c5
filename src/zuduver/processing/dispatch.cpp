/*
 * Turns the rows of the pointer table into work for the JobProcessor. DispatchJobs reads the jobs
 * through pointerJobs and decides whether someone should choose among them in the roster window.
 * If so, FillRoster writes them into the roster table, then AddDetailColumns and fillDetailColumns
 * add and fill the per-form columns. Otherwise each job goes straight to the processor, and in
 * mail-as-one mode the rendered files are gathered into a single mail. Jobs that cannot run keep
 * their documents through TDatafiles and are counted in m_unprocessed or m_failed.
 */
#include <quor/zuduver/processing/dispatch.h>

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/data/jobaction.h>
#include <quor/zuduver/data/rostercolumns.h>
#include <quor/zuduver/settings/settings.h>

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <bitset>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The roster's fixed columns never go, whatever the number of kept columns is set to: dropping
// one of them (Copies with the setting at 12) would lose what the jobs asked for.
int keptRosterColumns(const TConfSettings &settings)
{
    // The result is the index of the first column FillRoster drops; every column before it stays.
    return std::max(settings.NumRosterFields, TDatafiles::RosterFixedColumns);
}

// Splits on CRLF, CR or LF, trims each line with Useful::AllTrim and drops blank ones, so
// "A\r\n\r\n B " gives A and B.
QStringList titleLines(const QString &titlesCols)
{
    static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
    QStringList titles;
    for (const QString &line : titlesCols.split(lineBreak)) {
        const QString title = Useful::AllTrim(line);
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
}

// Form "Inv" and file "42.xml" give "Inv (job 42.xml)"; keepFailedJobs also uses this text as the
// key that merges repeated failures of one job.
QString jobName(const QString &form, const QString &file)
{
    return form + u" (job "_s + file + u')';
}

// "INSERT INTO roster (<columns>) VALUES (?, ...)" with one bound value a column.
QString rosterInsert(const QStringList &columns)
{
    // Column names go in as given, unquoted; only RosterColumns names are passed here.
    return u"INSERT INTO "_s + RosterColumns::Table + u" ("_s + columns.join(u", "_s) + u") VALUES ("_s
        + QStringList(columns.size(), u"?"_s).join(u", "_s) + u')';
}

} // namespace

// Trims each subject and skips blank ones and exact repeats, keeping the first place of each; " A
// ", "B", "A", "" gives "A; B".
QString BatchSubject(const QStringList &subjects)
{
    QStringList distinct;
    for (const QString &subject : subjects) {
        const QString trimmed = subject.trimmed();
        if (!trimmed.isEmpty() && !distinct.contains(trimmed))
            distinct.append(trimmed);
    }
    return distinct.join(u"; "_s);
}

// Looks up the report's description by name, ignoring case. A failed lookup or a blank description
// falls back to the trimmed form name, and the file follows after a space, so description
// "Invoice" and file "42" give "Invoice 42".
QString MailSubject(const QSqlDatabase &db, const QString &form, const QString &file)
{
    QString description;
    QSqlQuery catalogue(db);
    catalogue.prepare(u"SELECT DESCRIP FROM reports WHERE REPORTNAME = ? COLLATE NOCASE LIMIT 1"_s);
    catalogue.addBindValue(form);
    if (catalogue.exec() && catalogue.next())
        description = catalogue.value(0).toString().trimmed();
    // The outer trim drops the joining space when the file is blank.
    return ((description.isEmpty() ? form.trimmed() : description) + u' ' + file.trimmed()).trimmed();
}

// Holds references only, so the settings, data module and processor must outlive the dispatcher.
JobDispatch::JobDispatch(TConfSettings &settings, TDatafiles &dm, JobProcessor &processor)
    : m_settings(settings)
    , m_dm(dm)
    , m_processor(processor)
{ }

// The set is built once from the four action codes that need a person's decision. DispatchJobs
// opens the roster when more than one job in the batch has such a code.
bool JobDispatch::inDecisionSet(int action)
{
    static const std::bitset<48> set = [] {
        std::bitset<48> codes;
        for (int code : {JobAction::View, JobAction::Email, JobAction::PrintAndEmail, JobAction::PrintAndSave})
            codes.set(code);
        return codes;
    }();
    // Negative codes and codes of 48 or more are never in the set.
    return action >= 0 && action < 48 && set.test(static_cast<size_t>(action));
}

bool JobDispatch::isUsableTitle(const QString &title)
{
    // Titles are capped at 64 characters and may not be empty.
    if (title.isEmpty() || title.size() > 64)
        return false;
    // Control characters, brackets, quotes and semicolons are refused because they delimit
    // identifiers, strings and statements in the SQL built from a title.
    return std::none_of(title.begin(), title.end(),
        [](QChar c) { return c.unicode() < 32 || c == u'[' || c == u']' || c == u'\'' || c == u'"' || c == u';'; });
}

// Roster-filling problems go to ui::attention, while the batch summaries below use ui::note.
void JobDispatch::report(const QString &text)
{
    ui::attention(text);
}

// Rows are read in insertion order (rowid). A failed query gives an empty list, which DispatchJobs
// treats as a batch with no jobs. The value indexes below follow the column order of the SELECT.
QList<PointerJob> JobDispatch::pointerJobs() const
{
    QList<PointerJob> jobs;
    QSqlQuery q(m_dm.database());
    q.setForwardOnly(true);
    if (!q.exec(u"SELECT FORM_NAME, FORM_VERSION, FORM_ACTION, EMAIL, FILENAME, Class, cols, detailCols, titlesCols, "
                u"copies FROM pointer ORDER BY rowid"_s))
        return jobs;
    while (q.next()) {
        PointerJob job;
        job.FORM_NAME = q.value(0).toString();
        job.FORM_VERSION = q.value(1).toString();
        job.FORM_ACTION = q.value(2).toInt();
        job.EMAIL = q.value(3).toString();
        job.FILENAME = q.value(4).toString();
        job.Class = q.value(5).toString();
        job.cols = q.value(6).toInt();
        job.detailCols = q.value(7).toString();
        job.titlesCols = q.value(8).toString();
        job.copies = q.value(9).toInt();
        jobs.append(job);
    }
    return jobs;
}

// The roster is wanted when the main window is visible, in browse mode or with preview on; a mail
// address overrides all three. With none of these, more than one decision job also asks for it, so
// two View jobs, a hidden window, no preview and no address open the roster.
void JobDispatch::DispatchJobs(bool jobCancelled, const QString &emailAddress)
{
    m_rosterChosen = m_rosterShown = false;
    m_unprocessed = 0;
    m_failed = 0;
    // A cancelled batch returns with the flags and counters cleared and nothing else touched.
    if (jobCancelled)
        return;
    m_view->disableReports();

    bool showRoster = false;
    if (m_view->mainWindowVisible())
        showRoster = true;
    else if (m_view->browseMode())
        showRoster = true;
    if (m_settings.preview)
        showRoster = true;

    // A non-empty address sends every rendered job as one mail, so no roster is shown.
    const bool mailAsOne = !Useful::Empty(emailAddress);
    m_processor.setMailAsOne(mailAsOne, emailAddress);
    if (mailAsOne)
        showRoster = false;

    const QList<PointerJob> jobs = pointerJobs();
    if (!m_settings.preview && !showRoster && Useful::Empty(emailAddress)) {
        const auto count = std::count_if(
            jobs.begin(), jobs.end(), [](const PointerJob &job) { return inDecisionSet(job.FORM_ACTION); });
        if (count > 1)
            showRoster = true;
    }
    // An empty pointer table never opens the roster, even when it was wanted.
    m_rosterChosen = showRoster && !jobs.isEmpty();

    if (m_rosterChosen) {
        m_view->prepareRoster(m_view->mainWindowVisible());
        // The tray icon animates only while the roster table is filled.
        m_view->setTray(true);
        FillRoster();
        m_view->setTray(false);
        if (m_view->canShowWindows()) {
            // A false result from showRoster leaves m_unprocessed at 0, so the jobs fall through
            // to direct processing below.
            m_rosterShown = m_view->showRoster();
        } else {
            // Nobody could check the marks: the jobs stay in the roster table, unprocessed.
            m_unprocessed = int(jobs.size());
            for (const PointerJob &job : jobs)
                keepDocumentsOf(job);
            ui::note(u"quordesktop: %1 job(s) of this batch left unprocessed: the roster window, where they are "
                     "chosen, cannot be shown without a display"_s.arg(m_unprocessed));
            m_dm.EndRun = true;
        }
    }

    // Direct processing is skipped only when the roster window took the jobs or when, without a
    // display, their documents were already kept.
    const bool leftInRoster = m_rosterChosen && !m_rosterShown && m_unprocessed > 0;
    if (!m_rosterShown && !leftInRoster) {
        if (!jobs.isEmpty()) {
            m_view->setTray(true);
            int previews = 0;
            // Failures of jobs run before this batch (from the roster window) are not this batch's.
            m_processor.takeFailedJobs();
            // Everything the processor renders between beginBatch and endBatch belongs to this
            // batch.
            m_processor.beginBatch();
            int interrupted = 0;
            for (const PointerJob &job : jobs) {
                // A newer instance asked this one to close: the jobs not begun stay, with their
                // documents, for the run that takes over.
                if (m_dm.ClosedByOtherInstance) {
                    ++interrupted;
                    keepDocumentsOf(job);
                    continue;
                }
                // Without a display a View job is not run; its documents stay and it counts as
                // unprocessed.
                if (job.FORM_ACTION == JobAction::View && !m_view->canShowWindows()) {
                    ++previews;
                    keepDocumentsOf(job);
                } else {
                    m_processor.ProcessJob(job.FORM_NAME, job.FORM_ACTION, job.Class, job.FILENAME, job.copies);
                    // jobCarriedOut is called for every job that was run; failures are collected
                    // by the processor and handled in keepFailedJobs.
                    m_dm.jobCarriedOut(job.FORM_NAME, job.FILENAME);
                }
                // In mail-as-one mode each job is also rendered to a file, even a skipped preview,
                // and each file that renders is queued with the job's address and subject.
                if (m_processor.mailAsOne()) {
                    const QString path = m_processor.RenderToFile(job.FORM_NAME, job.Class, job.FILENAME, true);
                    if (!path.isEmpty())
                        m_processor.appendBatchFile(
                            path, job.EMAIL, MailSubject(m_dm.database(), job.FORM_NAME, job.FILENAME));
                }
            }
            m_processor.endBatch();
            m_view->setTray(false);
            // The single mail goes out after endBatch, once every file is queued.
            if (m_processor.mailAsOne())
                m_processor.MailBatchAsOne();
            // The failed jobs are taken and kept before the unprocessed notes are written.
            keepFailedJobs();
            if (interrupted > 0) {
                m_unprocessed += interrupted;
                ui::note(u"quordesktop: %1 job(s) of this batch left unprocessed: a newer instance asked this one to "
                         "close"_s.arg(interrupted));
            }
            if (previews > 0) {
                m_unprocessed += previews;
                ui::note(u"quordesktop: %1 job(s) of this batch left unprocessed: a preview cannot be shown "
                         "without a display"_s.arg(previews));
            }
        }
        // EndRun is set after direct processing even for an empty batch; when the roster window
        // took the jobs it stays as it was.
        m_dm.EndRun = true;
    }
    // The tray is switched off on every path that reaches this point, the roster paths included.
    m_view->setTray(false);
}

// Keeps each document the data module links to this job's form and file, with the reason recorded,
// so a later run can take it up.
void JobDispatch::keepDocumentsOf(const PointerJob &job)
{
    for (const QString &document : m_dm.jobDocuments(job.FORM_NAME, job.FILENAME))
        m_dm.keepDocument(document, u"its jobs were left unprocessed"_s);
}

// Keeps documents and writes a note once per distinct form and file, and sets m_failed to the
// number of distinct jobs. Three failures, two of them from the same job, give m_failed 2.
void JobDispatch::keepFailedJobs()
{
    QStringList named;
    for (const FailedJob &job : m_processor.takeFailedJobs()) {
        const QString name = jobName(job.form, job.file);
        if (named.contains(name))
            continue;
        named.append(name);
        const QStringList documents = m_dm.jobDocuments(job.form, job.file);
        for (const QString &document : documents)
            m_dm.keepDocument(document, u"its job "_s + name + u" failed"_s);
        ui::note(u"quordesktop: the job %1 failed: %2; %3"_s.arg(name, job.reason,
            documents.isEmpty() ? u"it came from no job document of this batch"_s
                                : u"its job document is kept: "_s + documents.join(u", "_s)));
    }
    m_failed = int(named.size());
    if (m_failed > 0)
        ui::note(u"quordesktop: %1 job(s) of this batch failed"_s.arg(m_failed));
}

// The roster is first cut back to the kept columns, then gets one row per pointer job inside one
// transaction. Detail columns are added and filled afterwards, one job at a time.
void JobDispatch::FillRoster()
{
    QSqlDatabase db = m_dm.database();
    const QStringList columns = m_dm.columnNames(RosterColumns::Table);
    // With 15 columns kept and 18 present, the 16th to the 18th are dropped.
    for (qsizetype i = keptRosterColumns(m_settings); i < columns.size(); ++i) {
        // A column that cannot be dropped stays; the fill goes on.
        QSqlQuery(db).exec(
            u"ALTER TABLE "_s + RosterColumns::Table + u" DROP COLUMN "_s + TDatafiles::quoteIdentifier(columns.at(i)));
    }

    const QList<PointerJob> jobs = pointerJobs();
    // When no transaction can be started, each insert runs on its own and no commit is made.
    const bool transaction = db.transaction();
    for (const PointerJob &job : jobs) {
        const int a = job.FORM_ACTION;
        // Print, Save and WantEmail are stored as 1 or 0, derived from the action code.
        const bool print = JobAction::prints(a);
        const bool mail = JobAction::mails(a);
        const bool save = JobAction::saves(a);
        QSqlQuery insert(db);
        using namespace RosterColumns;
        insert.prepare(
            rosterInsert({FormName, FileName, Print, Save, WantEmail, EmailAddress, FormVersion, Class, Copies}));
        for (const QVariant &v : {QVariant(job.FORM_NAME), QVariant(job.FILENAME), QVariant(print ? 1 : 0),
                 QVariant(save ? 1 : 0), QVariant(mail ? 1 : 0), QVariant(job.EMAIL), QVariant(job.FORM_VERSION),
                 QVariant(job.Class), QVariant(job.copies)})
            insert.addBindValue(v);
        if (insert.exec())
            continue;
        // The four optional values could not be stored (too long for their columns): the job keeps
        // its row without them.
        insert.prepare(rosterInsert({FormName, FileName, Print, Save, WantEmail}));
        for (const QVariant &v : {QVariant(job.FORM_NAME), QVariant(job.FILENAME), QVariant(print ? 1 : 0),
                 QVariant(save ? 1 : 0), QVariant(mail ? 1 : 0)})
            insert.addBindValue(v);
        // A failed insert is reported and the next job is still listed.
        if (!insert.exec())
            report(u"The job "_s + jobName(job.FORM_NAME, job.FILENAME) + u" cannot be listed in the roster: "_s
                + insert.lastError().text());
    }
    if (transaction)
        db.commit();

    // Only jobs whose cols is above 0 get detail columns, and only those with a column statement
    // have them filled.
    for (const PointerJob &job : jobs) {
        if (job.cols <= 0)
            continue;
        AddDetailColumns(job);
        if (!Useful::Empty(job.detailCols))
            fillDetailColumns(job);
    }
}

// Titles already in the table or repeated in the list are skipped, ignoring case, so "Total" and
// "TOTAL" count once. Unusable titles are reported. Each remaining title becomes a TEXT column of
// at most 20 characters. The result is the number added, or 0 when none were new or any addition
// failed.
int JobDispatch::AddDetailColumns(const PointerJob &job)
{
    const QStringList existing = m_dm.columnNames(RosterColumns::Table);
    QStringList titles;
    for (const QString &title : titleLines(job.titlesCols)) {
        if (existing.contains(title, Qt::CaseInsensitive) || titles.contains(title, Qt::CaseInsensitive))
            continue;
        if (!isUsableTitle(title)) {
            report(u"The roster column title \""_s + title + u"\" of the form "_s + jobName(job.FORM_NAME, job.FILENAME)
                + u" cannot be used as a column name; the column is not added"_s);
            continue;
        }
        titles.append(title);
    }
    if (titles.isEmpty())
        return 0;

    // One schema change for all of them: either every column is added or none.
    QSqlDatabase db = m_dm.database();
    const bool transaction = db.transaction();
    bool ok = true;
    for (const QString &title : std::as_const(titles)) {
        const QString column = TDatafiles::quoteIdentifier(title);
        if (!QSqlQuery(db).exec(u"ALTER TABLE "_s + RosterColumns::Table + u" ADD COLUMN "_s + column
                + u" TEXT CHECK(length("_s + column + u") <= 20)"_s)) {
            ok = false;
            break;
        }
    }
    if (transaction) {
        // A failed commit also makes the result 0.
        if (ok)
            ok = db.commit();
        else
            db.rollback();
    }
    return ok ? int(titles.size()) : 0;
}

// Each step starts where the last one ended. Assignments repeat while one ends in a comma, and the
// WHERE part must reach the end of the text. For example, SET [Total]='O''Neil', [Qty]='3' WHERE
// ([FORM_NAME] = 'F' AND [FILENAME] = 'a.xml') gives Total=O'Neil, Qty=3, form F and file a.xml.
bool JobDispatch::parseDetailStatement(const QString &statement, DetailUpdate *update)
{
    // UPDATE [ROSTER] SET [title]='value', ... WHERE ([FORM_NAME] = 'form' AND [FILENAME] = 'file');
    // with quoted values whose inner quotes are doubled.
    static const QRegularExpression head(u"\\A\\s*UPDATE\\s+\\["_s + RosterColumns::Table + u"\\]\\s+SET\\s+"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assignment(u"\\G\\s*\\[([^\\]\\[]+)\\]\\s*=\\s*'((?:[^']|'')*)'\\s*(,?)"_s);
    static const QRegularExpression tail(u"\\G\\s*WHERE\\s*\\(\\s*\\["_s + RosterColumns::FormName
            + u"\\]\\s*=\\s*'((?:[^']|'')*)'\\s+AND\\s+\\["_s + RosterColumns::FileName
            + u"\\]\\s*=\\s*'((?:[^']|'')*)'\\s*\\)\\s*;?\\s*\\z"_s,
        QRegularExpression::CaseInsensitiveOption);
    auto unquote = [](QString text) { return text.replace(u"''"_s, u"'"_s); };

    const auto h = head.match(statement);
    if (!h.hasMatch())
        return false;
    DetailUpdate result;
    qsizetype position = h.capturedEnd();
    bool more = true;
    while (more) {
        const auto a = assignment.match(
            statement, position, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!a.hasMatch())
            return false;
        result.assignments.append({a.captured(1), unquote(a.captured(2))});
        // An assignment without a trailing comma is the last one; a comma right before WHERE makes
        // the next assignment fail to match, and the statement is refused.
        more = !a.captured(3).isEmpty();
        position = a.capturedEnd();
    }
    const auto t = tail.match(
        statement, position, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!t.hasMatch())
        return false;
    result.form = unquote(t.captured(1));
    result.file = unquote(t.captured(2));
    // update may be null to only check the statement; it is written only when the whole statement
    // matched.
    if (update)
        *update = result;
    return true;
}

// The form and file bound below come from the statement, not from the job, so the row updated is
// the one the statement names.
void JobDispatch::fillDetailColumns(const PointerJob &job)
{
    // The statement is read into its parts and run again with bound values, so a job document
    // can only ever fill roster columns of a named job.
    DetailUpdate update;
    if (!parseDetailStatement(job.detailCols, &update)) {
        report(u"The roster columns of the form "_s + jobName(job.FORM_NAME, job.FILENAME)
            + u" cannot be filled: its column statement is not an update of the roster"_s);
        return;
    }
    QStringList sets;
    for (const auto &[title, value] : std::as_const(update.assignments)) {
        Q_UNUSED(value);
        // One unusable title stops the whole fill, so no column of this job is filled at all.
        if (!isUsableTitle(title)) {
            report(u"The roster columns of the form "_s + jobName(job.FORM_NAME, job.FILENAME)
                + u" cannot be filled: the title \""_s + title + u"\" cannot be used as a column name"_s);
            return;
        }
        sets.append(TDatafiles::quoteIdentifier(title) + u" = ?"_s);
    }
    QSqlQuery q(m_dm.database());
    q.prepare(u"UPDATE "_s + RosterColumns::Table + u" SET "_s + sets.join(u", "_s) + u" WHERE "_s
        + RosterColumns::FormName + u" = ? AND "_s + RosterColumns::FileName + u" = ?"_s);
    // Values are bound in assignment order, before the form and file, to match the placeholders of
    // the SET and WHERE parts.
    for (const auto &[title, value] : std::as_const(update.assignments)) {
        Q_UNUSED(title);
        q.addBindValue(value);
    }
    q.addBindValue(update.form);
    q.addBindValue(update.file);
    // A value longer than 20 characters fails the CHECK added by AddDetailColumns and ends up in
    // this report.
    if (!q.exec())
        report(u"The roster columns of the form "_s + jobName(job.FORM_NAME, job.FILENAME) + u" cannot be filled: "_s
            + q.lastError().text());
}
