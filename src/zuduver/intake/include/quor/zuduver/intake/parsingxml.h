#pragma once

#include <quor/platform/xmlinput.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TConfSettings;
class TDatafiles;
class TemplateDownload;

namespace net {
class FtpClient;
}

// What the batch shows while it runs. The windows of the program implement it; without them
// (tests, no display) nothing is shown, and the template alert, which waits for a person, is
// answered with "Cancel".
class IntakeView
{
public:
    enum class AlertResult { Ok, No, Cancel };

    virtual ~IntakeView() = default;
    virtual void showProgress() { }
    virtual void setProgress(int value) { Q_UNUSED(value); }
    virtual void setProgressCaption(const QString &caption) { Q_UNUSED(caption); }
    virtual void closeProgress() { }
    virtual void setTray(bool on) { Q_UNUSED(on); }
    // Shows the template alert modally; `allowKeep` enables "Do not download: use the form you
    // have". The alert runs `download.Descarga()` itself when the user asks for the download.
    virtual AlertResult askTemplateDownload(TemplateDownload &download, bool allowKeep);
    // The run must end (a new template could not be fetched unattended).
    virtual void requestEndOfRun() { }
};

// The job documents of one batch: collects the documents the host left for this user into the
// XML folder and loads each of them into the job tables. Nobody sees this object; it lives for
// the run.
class TfrmParsingXML final : public QObject
{
    Q_OBJECT
public:
    TfrmParsingXML(TConfSettings &settings, TDatafiles &dm, QObject *parent = nullptr);
    ~TfrmParsingXML() override;

    void setView(IntakeView *view) { m_view = view ? view : &m_nullView; }

    // Runs a batch; true when every document that was not skipped was loaded.
    bool Analize();
    // Moves the job documents of the shared folder into the XML folder.
    void GetFromTarmelLocationXMLFiles();
    // Fetches the job documents from the local FTP server into the XML folder.
    void GetFromLOCALFTPTheXMLfiles();

    // Loads one job document into the tables. False when it could not be loaded; `error` then
    // holds the reason when it is an error to report. A document that is not well-formed cancels
    // the job: `malformed` then gets the attention text that says where ("An error occurred while
    // parsing the XML file document: ..."), for the caller to show. Both empty means the job was
    // cancelled.
    // A document larger than documentLimits() allows is not read: `error` says so, in the words
    // of tooLargeText(), which Analize() shows before it goes on with the next document.
    bool loadDocument(const QString &path, QString *error, QString *malformed = nullptr);
    // What a job document may hold: its size, depth, elements and attributes an element.
    static xmlinput::Limits documentLimits();
    static QString tooLargeText(const QString &path, qint64 size);

    // The progress step for `count` documents: 100 / count, halves rounded to the even neighbour.
    static int progressStep(int count);
    // The action code of a FORM_ACTION text.
    static int decodeAction(const QString &text);

    bool JobCancelled = false;
    QString EmailAddress;
    int progress = 0;

    struct Event;
    struct Record;

private:
    // The handlers of the event-driven pass.
    void ParserAttribute(const QString &name, const QString &value);
    void ParserStartElement(const QString &name);
    void ParserCharData(const QString &text);
    void ParserEndElement(const QString &name);
    QString extracDataNode(const QString &tag) const;

    void resetDocument();
    void resetForm();
    void catalogueCheck();
    // Fetches the template without a window, the progress moved on by `progressShare`; false when
    // the download raised an error (the document then ends with it).
    bool downloadSilently(TemplateDownload &download, int progressShare);
    void endDataSet();
    void storeForm();
    void storeFormRows();
    // A value too long for its column leaves the job out rather than the whole document: the
    // reason in words (document, job, value and limit) when `error` is such a refusal, else empty.
    QString tooLongReason(const QString &error) const;
    // Undoes what the job wrote, says why it was left out, and goes on with the next job.
    void leaveOutJob();
    bool exec(const QString &sql);
    void fail(const QString &error);
    bool checkName(const QString &what, const QString &name);

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    IntakeView m_nullView;
    IntakeView *m_view = &m_nullView;
    std::unique_ptr<net::FtpClient> m_ftp;

    // Per document.
    QString m_path;
    QList<Record> m_records;
    int m_recordIndex = 0;
    const Record *m_record = nullptr;
    QString m_error; // the first error raised while loading: ends the document
    bool m_inRecord = false; // between the start of a RECORD and its end, under a savepoint
    QString m_skipReason; // why the current job is left out; empty while it is not
    QString m_writingTable; // the table the statement under way writes to
    // Per form.
    bool m_captureEmail = false, m_captureForm = false, m_captureAction = false;
    QString m_formName, m_version, m_description, m_format, m_fileName, m_formClass;
    int m_copies = 1;
    int m_action = 0;
    bool m_versionSeen = false;
    bool m_inData = false, m_inRoster = false, m_inDataSet = false;
    int m_columnCount = 0;
    QStringList mtag;
    QStringList m_titles, m_assignments, m_columnValues;
    QString m_rowName;
    QStringList m_rowColumns;
    QStringList mvalues;
    QStringList m_formStatements;
    QStringList mvision;
};
