#pragma once

#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class TConfSettings;

// The desktop database and the run flags. The database file keeps its historical name
// "quordesktop.mdb" but holds SQLite; it is opened by one program instance at a time (exclusive
// locking), so a second instance cannot write the same file.
class TDatafiles final : public QObject
{
    Q_OBJECT
public:
    explicit TDatafiles(TConfSettings &settings, QObject *parent = nullptr);
    ~TDatafiles() override;

    // Opens the database at `path`, which must already exist and be one of ours. While another
    // instance still holds the file the open waits up to `busyTimeoutMs` for it to be released.
    bool open(const QString &path, QString *error = nullptr, int busyTimeoutMs = 5000);
    // True when the last open failed because another instance held the file for the whole wait.
    bool openFailedBusy() const { return m_openBusy; }
    bool isOpen() const;
    void close();
    QSqlDatabase database() const;

    // True when a user table named `name` exists; names are compared without regard to case, as
    // the database compares them.
    bool FindThisTable(const QString &name) const;
    QStringList tableNames() const;
    QStringList columnNames(const QString &table) const;

    // Empties the job tables for a new batch: drops every table whose name does not occur in the
    // reserved-tables text, empties pointer and roster, and drops the roster's extra columns.
    bool CleanFloor(QString *error = nullptr);
    // At shutdown, when so configured: deletes the files of the XML folder, except the job documents
    // kept with keepDocument (each one noted with its reason), and the files of the debug folder.
    void CleanTheMess();
    // At shutdown: closes the database, and compacts the file when a quarter of it or more (and
    // at least 256 KB) is free space.
    void EndZuduver();
    // The roster's record position text ("Rec.No.:3 of 12"); raises recordPosition when the
    // roster window asked for it.
    QString rosterAfterScroll(int recordNumber, int recordCount);

    // The job documents of the latest batch, by their names in the XML folder. The loader records
    // the document each job came from (a job is its form and file name, as `pointer` holds them);
    // the loader and job dispatch name the documents whose jobs this run did not carry out, which
    // the shutdown then keeps. Both are forgotten when a new batch starts.
    void forgetJobDocuments();
    void setJobDocument(const QString &form, const QString &file, const QString &document);
    // The documents a job came from: more than one when documents repeat a job.
    QStringList jobDocuments(const QString &form, const QString &file) const;
    // The first reason given for a document is the one kept.
    void keepDocument(const QString &document, const QString &reason);
    const QMap<QString, QString> &keptDocuments() const { return m_keptDocuments; }
    // Job dispatch names each job it carried out; a run closed by a newer instance then deletes
    // (when so configured) only the documents all of whose carried-out jobs are done and none kept,
    // before it releases the database, so that the newer run neither repeats them nor loses any.
    void jobCarriedOut(const QString &form, const QString &file);
    void CleanCarriedOut();

    // Runs one statement written in the table-definition dialect of the job documents
    // ("Text(20)", "Memo", "YesNo", "Short", bracketed names), translated for SQLite.
    bool ExecuteJetSql(const QString &statement, QString *error = nullptr);
    static QString translateJetSql(const QString &statement);

    // Creates a new, empty database file with the fixed tables. Refuses to overwrite a file.
    static bool createDatabase(const QString &path, QString *error = nullptr);
    // Creates a new database file made by `build` (false with the reason when it fails). Refuses
    // to overwrite a file; the file is built beside the target and renamed into place, so a
    // failure leaves no half-made file.
    static bool createDatabaseWith(
        const QString &path, const std::function<bool(QSqlDatabase &db, QString *error)> &build, QString *error);

    // Runs one SQL statement on `db`; false with the database's reason when it fails.
    static bool execute(QSqlDatabase &db, const QString &sql, QString *error = nullptr);

    // A name quoted for use as an SQL identifier.
    static QString quoteIdentifier(const QString &name);

    QString DatabasePath;
    bool EndRun = false;
    bool UseLocalFtp = false;
    bool ShowRecordPosition = false;
    bool ClosedByOtherInstance = false;

    static constexpr int RosterFixedColumns = 13;

Q_SIGNALS:
    void recordPosition(const QString &text);

private:
    TConfSettings &m_settings;
    QString m_connectionName;
    bool m_openBusy = false;
    QMultiHash<QString, QString> m_jobDocuments;
    QMap<QString, QString> m_keptDocuments;
    QSet<QString> m_carriedOut;
};
