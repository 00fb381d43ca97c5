/*
 * Loads a batch of job documents into the job tables. Analize gathers the files into the XML
 * folder, from the local FTP server or the shared folder, empties the job tables and calls
 * loadDocument on each file. loadDocument reads the whole file once with parseDocument into a flat
 * list of events and, for each RECORD, its data tags. Only a well-formed document is replayed
 * through the four Parser handlers, inside one transaction. The handlers share the per-document
 * and per-form fields: a version attribute followed by text runs catalogueCheck, the end of a
 * DataSet fills its table, and the end of a RECORD stores the form row and its pointer row. Every
 * error goes through fail(): the first one ends the document and rolls it back, while a value too
 * long for its column leaves out only its job, under that job's savepoint.
 */
#include <quor/zuduver/intake/parsingxml.h>

#include <quor/platform/ftpclient.h>
#include <quor/platform/system.h>
#include <quor/platform/ui.h>
#include <quor/platform/xmlinput.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/data/jobaction.h>
#include <quor/zuduver/intake/templatedownload.h>
#include <quor/zuduver/settings/settings.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

// One event of the event-driven pass: the attributes of a start tag come before the start tag.
struct TfrmParsingXML::Event
{
    // Attribute events are appended before the StartElement of their element, so the handlers see
    // an element's attributes while the previous element's state is still in force.
    enum Kind { Attribute, StartElement, CharData, EndElement } kind;
    // The qualified attribute name or the element name; for CharData it stays empty and the text
    // is in value.
    QString name;
    QString value;
};

// What the loader reads from the object model: for each RECORD, its DATA elements that have
// children, each as the list of their child elements.
struct TfrmParsingXML::Record
{
    // One child element of a DATA element. extracDataNode uses text when the tag has no
    // attributes, and lines, one entry per LINE child, when it has some.
    struct Tag
    {
        QString name;
        bool hasAttributes = false;
        QString text;
        QStringList lines;
    };
    // One inner list per DATA element that has children, in document order.
    QList<QList<Tag>> data;
};

namespace {

// Separates the lines of generated SQL, of SQLact and roster texts, and of multi-line tag values.
const QString CRLF = u"\r\n"_s;

// Texts are stored as empty rather than missing values.
QString text(const QString &value)
{
    return value.isNull() ? u""_s : value;
}

// Makes an SQL string literal by doubling single quotes: O'Neil becomes 'O''Neil'.
QString quoted(const QString &value)
{
    QString text = value;
    text.replace(u"'"_s, u"''"_s);
    return u'\'' + text + u'\'';
}

// When ok is false, message, reason and the position describe the first error. The events and
// records read until then are never replayed.
struct ParsedDocument
{
    QList<TfrmParsingXML::Event> events;
    QList<TfrmParsingXML::Record> records;
    bool ok = true;
    QString message, reason;
    qint64 line = 0, column = 0, offset = 0;
};

// The first line of the malformation text. Limits refused through raiseError arrive as a custom
// error, so they fall to the default and read as not well-formed.
QString errorCategory(QXmlStreamReader::Error error)
{
    switch (error) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return u"Unexpected end of document"_s;
    case QXmlStreamReader::UnexpectedElementError:
        return u"Unexpected element"_s;
    default:
        return u"The document is not well-formed"_s;
    }
}

// Reads the whole document once: the events for the handlers and the data values of every
// record. Nothing is handed to the handlers unless the document is well-formed.
ParsedDocument parseDocument(const QByteArray &bytes)
{
    using Event = TfrmParsingXML::Event;
    using Record = TfrmParsingXML::Record;
    ParsedDocument doc;
    QXmlStreamReader reader(bytes);
    // The attribute counts are checked on the raw bytes before the reader runs. Depth and element
    // counts are checked per start tag in the loop.
    xmlinput::Guard guard(TfrmParsingXML::documentLimits());
    // Qt's reader compares an element's attribute names pairwise: crowded elements are refused
    // before it sees them.
    if (!guard.checkAttributeCounts(bytes)) {
        qsizetype line = 1, lineStart = 0;
        for (qsizetype i = 0; i < guard.errorOffset(); ++i) {
            if (bytes[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        doc.ok = false;
        doc.message = u"The document is not well-formed"_s;
        doc.reason = guard.error();
        doc.line = line;
        doc.column = guard.errorOffset() - lineStart + 1;
        doc.offset = guard.errorOffset();
        return doc;
    }

    // One open element. Its flags place it relative to the RECORD and DATA elements above it.
    struct Open
    {
        QString name;
        int record = -1; // the RECORD this element is in (its own index for a RECORD)
        bool isData = false; // a DATA child of a RECORD
        bool isTag = false; // a child of such a DATA element
        bool isLine = false; // a LINE child of such a tag
    };
    QList<Open> stack;
    // Adjacent Characters tokens are gathered so that one CharData event is emitted for each run
    // of text between tags. flushText drops the run when Clipper::Empty reports it empty.
    QString pendingText;
    // The data tag being read: the last child of the last DATA element of its record.
    auto openTag = [&]() -> Record::Tag * {
        for (qsizetype i = stack.size() - 1; i >= 0; --i) {
            if (stack.at(i).isTag)
                return &doc.records[stack.at(i).record].data.last().last();
        }
        return nullptr;
    };
    auto flushText = [&] {
        if (!pendingText.isEmpty()) {
            if (!Clipper::Empty(pendingText))
                doc.events.append({Event::CharData, {}, pendingText});
            pendingText.clear();
        }
    };

    // After raiseError the reader reports that it is at its end, so a refused element stops the
    // loop.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            // A start tag beyond the depth, element or attribute limits becomes a reader error,
            // reported like any other malformation.
            if (!guard.enter(reader.name(), reader.attributes().size())) {
                reader.raiseError(guard.error());
                break;
            }
            // Pending text is flushed first, so text that came before this tag precedes its
            // attribute events.
            flushText();
            const QString name = reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                doc.events.append(
                    {Event::Attribute, attribute.qualifiedName().toString(), attribute.value().toString()});
            doc.events.append({Event::StartElement, name, {}});

            Open open;
            open.name = name;
            const Open *parent = stack.isEmpty() ? nullptr : &stack.last();
            open.record = parent ? parent->record : -1;
            // A RECORD opens a new record and takes its own index. A DATA directly under a RECORD
            // opens a data list, a child of such a DATA becomes a tag, and a LINE inside a tag
            // adds an empty line to fill.
            if (name == u"RECORD"_s) {
                doc.records.append(Record {});
                open.record = int(doc.records.size() - 1);
            } else if (parent && parent->name == u"RECORD"_s && name == u"DATA"_s && open.record >= 0) {
                open.isData = true;
            } else if (parent && parent->isData) {
                open.isTag = true;
                doc.records[open.record].data.last().append({name, !reader.attributes().isEmpty(), {}, {}});
            } else if (parent && parent->isTag && name == u"LINE"_s) {
                open.isLine = true;
                openTag()->lines.append(QString());
            }
            // The list is added as soon as the DATA opens; if no tag appears in it, the end tag
            // removes it again.
            if (open.isData)
                doc.records[open.record].data.append(QList<Record::Tag> {});
            stack.append(open);
            break;
        }
        case QXmlStreamReader::EndElement: {
            // leave balances enter. End tags only come for start tags the guard accepted, because
            // a refusal stops the reader.
            guard.leave();
            flushText();
            doc.events.append({Event::EndElement, reader.name().toString(), {}});
            const Open closed = stack.takeLast();
            if (closed.isData && doc.records[closed.record].data.last().isEmpty())
                doc.records[closed.record].data.removeLast(); // only DATA elements with children count
            break;
        }
        // Text goes both to the pending event and to the open tag. It goes to the tag's last line
        // only when the innermost element is a LINE. Whitespace between LINE elements also reaches
        // text: <NAME><LINE>a</LINE><LINE>b</LINE></NAME> gives lines a and b.
        case QXmlStreamReader::Characters:
            pendingText += reader.text();
            if (Record::Tag *tag = openTag()) {
                tag->text += reader.text();
                if (stack.last().isLine)
                    tag->lines.last() += reader.text();
            }
            break;
        default:
            break;
        }
    }
    // A reader error, including one raised for a limit, replaces the outcome. Its position comes
    // from the reader.
    if (reader.hasError()) {
        doc.ok = false;
        doc.message = errorCategory(reader.error());
        doc.reason = reader.errorString();
        doc.line = reader.lineNumber();
        doc.column = reader.columnNumber();
        doc.offset = reader.characterOffset();
    }
    return doc;
}

// Names that end up in SQL statements or in file names.
bool isPlainName(const QString &name)
{
    // Starts with a letter or an underscore and is at most 64 characters long. SQLite keeps the
    // sqlite_ prefix for its own tables: Invoice_2 passes, while 2019 and SQLITE_master fail.
    static const QRegularExpression plain(u"^[A-Za-z_][A-Za-z0-9_]{0,63}$"_s);
    return plain.match(name).hasMatch() && !name.startsWith(u"sqlite_"_s, Qt::CaseInsensitive);
}

// A title goes inside brackets in the roster UPDATE text. Titles of 1 to 64 characters pass,
// unless they hold control characters, brackets, quotes or semicolons.
bool isSafeTitle(const QString &title)
{
    if (title.isEmpty() || title.size() > 64)
        return false;
    for (QChar c : title) {
        if (c.unicode() < 32 || c == u'[' || c == u']' || c == u'\'' || c == u'"' || c == u';')
            return false;
    }
    return true;
}

} // namespace

// With no window, a note is written and Cancel is returned. catalogueCheck then cancels the job,
// whether or not keeping the old template was allowed.
IntakeView::AlertResult IntakeView::askTemplateDownload(TemplateDownload &download, bool allowKeep)
{
    Q_UNUSED(allowKeep);
    ui::note(u"quordesktop: the template "_s + download.templateFileName
        + u" must be downloaded, and nobody is there to confirm it; the job is cancelled"_s);
    return AlertResult::Cancel;
}

// The FTP client is made once and reused by every fetch of this object.
TfrmParsingXML::TfrmParsingXML(TConfSettings &settings, TDatafiles &dm, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_dm(dm)
    , m_ftp(std::make_unique<net::FtpClient>())
{ }

TfrmParsingXML::~TfrmParsingXML() = default;

// Zero or fewer documents give 0, with no division. 8 documents give 12.5, which rounds to 12, and
// 40 give 2.5, which rounds to 2, so the bar may stop short of 100.
int TfrmParsingXML::progressStep(int count)
{
    if (count <= 0)
        return 0;
    return int(std::nearbyint(100.0 / count)); // the default rounding mode takes halves to even
}

// The checks run in order and each match may override the last. PRINT VIEW gives View, PRINT EMAIL
// gives PrintAndEmail and VIEW EMAIL gives Email. PRINT SAVE gives PrintAndSave, while EMAIL SAVE
// stays Email. The match is case-sensitive.
int TfrmParsingXML::decodeAction(const QString &text)
{
    int code = JobAction::None;
    if (text.contains(u"PRINT"_s))
        code = JobAction::Print;
    if (text.contains(u"VIEW"_s))
        code = JobAction::View;
    if (text.contains(u"EMAIL"_s))
        code = code == JobAction::Print ? JobAction::PrintAndEmail : JobAction::Email;
    if (text.contains(u"SAVE"_s)) {
        if (code == JobAction::None)
            code = JobAction::Save;
        else if (code == JobAction::Print)
            code = JobAction::PrintAndSave;
    }
    return code;
}

// Names starting with aa are neither loaded nor kept. result only holds the outcome of the last
// document loaded, so a batch whose documents were all skipped returns false.
bool TfrmParsingXML::Analize()
{
    // The local FTP server takes precedence; the shared folder is read only when its path is set.
    if (m_dm.UseLocalFtp)
        GetFromLOCALFTPTheXMLfiles();
    else if (!Useful::Empty(m_settings.TarmelServerPath))
        GetFromTarmelLocationXMLFiles();
    // The FTP fetch may have switched the tray on.
    m_view->setTray(false);

    QStringList names;
    Useful::ListFiles(m_settings.XmlFolder + u"/*.xml"_s, names);
    // An empty folder gives false; it is only shown when no PDF output folder is set.
    if (names.isEmpty()) {
        if (Useful::Empty(m_settings.PdfOutFolder))
            Useful::AttentionBox(u"No documents found to be processed\nPath:"_s + m_settings.XmlFolder);
        return false;
    }

    // A batch that stops carries out none of its jobs: every document it holds is kept, so the
    // host's jobs are not lost with them at shutdown.
    auto keepBatch = [&](qsizetype stoppedAt) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString &name = names.at(i);
            if (name.startsWith(u"aa"_s))
                continue;
            if (i < stoppedAt)
                m_dm.keepDocument(name, u"the batch stopped before its jobs were carried out"_s);
            else if (i == stoppedAt)
                m_dm.keepDocument(name, u"it could not be loaded"_s);
            else
                m_dm.keepDocument(name, u"the batch stopped before it was loaded"_s);
        }
    };

    m_dm.forgetJobDocuments();
    QString error;
    if (!m_dm.CleanFloor(&error)) {
        ui::errorDialog(u"The job tables could not be emptied for a new batch\n"_s + error);
        keepBatch(-1);
        return false;
    }
    m_view->setTray(true);
    m_view->showProgress();
    // The step is based on every listed name, aa documents included, but those never add their
    // step.
    const int step = progressStep(int(names.size()));
    progress = 0;
    m_view->setProgress(0);
    bool result = false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (name.startsWith(u"aa"_s))
            continue;
        const QString path = m_settings.XmlFolder + u'/' + name;
        // A document too large to load is left out, and the batch goes on with the next.
        const qint64 size = QFileInfo(path).size();
        // The size is checked before the file is opened; loadDocument checks again on the bytes it
        // reads.
        if (size > documentLimits().maxBytes) {
            Useful::AttentionBox(tooLargeText(path, size));
            progress += step;
            m_view->setProgress(progress);
            continue;
        }
        QString why;
        QString malformed;
        // A malformed document comes back with its text in malformed, an empty why and
        // JobCancelled set. Its box is shown and the check below then stops the batch with no
        // error dialog.
        result = loadDocument(path, &why, &malformed);
        if (!malformed.isEmpty())
            Useful::AttentionBox(malformed);
        // A failure with a reason, such as an open error, a file that grew too large or an SQL
        // error, is shown and ends the batch at once.
        if (!result && !why.isEmpty()) {
            ui::errorDialog(u"An error occurred while parsing the document "_s + path + u'\n' + why + u'\n');
            keepBatch(i);
            m_view->closeProgress();
            m_view->setTray(false);
            return false;
        }
        progress += step;
        m_view->setProgress(progress);
        // A cancelled job or a failure without a reason stops the batch. Documents loaded earlier
        // in it are marked as kept even though their rows were committed.
        if (JobCancelled || !result) {
            keepBatch(i);
            result = false;
            break;
        }
    }
    m_view->closeProgress();
    m_view->setTray(false);
    return result;
}

// Stops at the first file that cannot be copied or removed. That file and those after it stay in
// the shared folder.
void TfrmParsingXML::GetFromTarmelLocationXMLFiles()
{
    QStringList names;
    Useful::ListFiles(m_settings.TarmelServerPath + u"/*.xml"_s, names);
    for (const QString &name : names) {
        const QString source = m_settings.TarmelServerPath + u'/' + name;
        const QString target = m_settings.XmlFolder + u'/' + name;
        // The source goes only once its copy is in place, so a failed copy loses nothing.
        if (!Useful::CopyFilesOnly(source, target) || !QFile::remove(source))
            return;
    }
}

// A connection left open by an earlier call is dropped before the settings are applied. A failed
// connect is only noted, and the batch goes on with what the XML folder holds.
void TfrmParsingXML::GetFromLOCALFTPTheXMLfiles()
{
    if (m_ftp->connected())
        m_ftp->disconnect();
    m_ftp->setHost(m_settings.localFtp_host);
    m_ftp->setUsername(m_settings.localFtp_user);
    m_ftp->setPassword(m_settings.localFtp_pass);
    m_ftp->setPassive(m_settings.localFtp_passive);
    if (!m_ftp->connect()) {
        ui::note(u"quordesktop: job documents not fetched from "_s + m_settings.localFtp_host + u": "_s
            + m_ftp->errorString());
        return;
    }
    m_view->setTray(true);
    QStringList names;
    if ((!Useful::Empty(m_settings.localFtp_remotedir) && !m_ftp->changeDir(m_settings.localFtp_remotedir))
        || !m_ftp->list(&names)) {
        ui::note(u"quordesktop: job documents not fetched from "_s + m_settings.localFtp_host + u": "_s
            + m_ftp->errorString());
        m_ftp->disconnect();
        return;
    }
    QStringList received;
    for (const QString &name : std::as_const(names)) {
        // Only names that contain xml in any case and pass sys::isPlainFileName are fetched. They
        // are stored under the XMLs folder of DependenciesFolder.
        if (!name.toLower().contains(u"xml"_s) || !sys::isPlainFileName(name))
            continue;
        if (m_ftp->get(name, m_settings.DependenciesFolder + u"XMLs/"_s + name, true))
            received.append(name);
        else
            ui::note(u"quordesktop: "_s + name + u" not fetched: "_s + m_ftp->errorString());
    }
    // Each document is collected once: only what arrived whole leaves the server.
    for (const QString &name : std::as_const(received)) {
        if (!m_ftp->remove(name))
            ui::note(u"quordesktop: "_s + name + u" could not be deleted on the server: "_s + m_ftp->errorString());
    }
    m_ftp->disconnect();
}

// Clears what one form (one RECORD) gathered. It runs after each stored or left-out job and at the
// start of each document; copies goes back to 1.
void TfrmParsingXML::resetForm()
{
    m_captureEmail = m_captureForm = m_captureAction = false;
    m_inData = false;
    m_versionSeen = false;
    m_formName.clear();
    m_version.clear();
    m_description.clear();
    m_format.clear();
    m_fileName.clear();
    m_formClass.clear();
    m_action = 0;
    m_copies = 1;
    m_columnCount = 0;
    mtag.clear();
    m_formStatements.clear();
    m_titles.clear();
    m_assignments.clear();
    m_columnValues.clear();
}

// Clears the state that runs across jobs: cancellation, the email, the data set in progress and
// the mapping to the parsed records.
void TfrmParsingXML::resetDocument()
{
    JobCancelled = false;
    EmailAddress.clear();
    m_inRoster = false;
    m_inDataSet = false;
    m_rowName.clear();
    m_rowColumns.clear();
    mvalues.clear();
    mvision.clear();
    m_recordIndex = 0;
    m_record = nullptr;
    m_records.clear();
    m_error.clear();
    m_inRecord = false;
    m_skipReason.clear();
    // A cancelled document must not leave its form's values to the next one.
    resetForm();
}

// While a job is being left out, later errors are dropped until leaveOutJob runs. Inside a RECORD
// with no earlier error, a column-length failure becomes the skip reason. Otherwise only the first
// error is kept, and loadDocument stops at the next event.
void TfrmParsingXML::fail(const QString &error)
{
    if (!m_skipReason.isEmpty())
        return; // the job is left out already; what it wrote goes with it
    if (m_inRecord && m_error.isEmpty()) {
        m_skipReason = tooLongReason(error);
        if (!m_skipReason.isEmpty())
            return;
    }
    if (m_error.isEmpty())
        m_error = error;
}

// Reads a SQLite message such as CHECK constraint failed: length("EMAIL") <= 60, giving the column
// EMAIL and the limit 60. Anything else gives an empty result, and fail then treats it as a
// document error.
QString TfrmParsingXML::tooLongReason(const QString &error) const
{
    static const QRegularExpression check(u"CHECK constraint failed: length\\(\"?([^\")]+)\"?\\)\\s*<=\\s*(\\d+)"_s);
    const QRegularExpressionMatch m = check.match(error);
    if (!m.hasMatch())
        return {};
    const QString column = m.captured(1);
    const int limit = m.captured(2).toInt();
    const auto is = [&](const char *name) { return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    QString value;
    if (is("filename"))
        value = m_fileName;
    else if (is("FORM_NAME"))
        value = m_formName;
    else if (is("FORM_VERSION"))
        value = m_version;
    else if (is("EMAIL"))
        value = EmailAddress;
    else if (is("Class"))
        value = m_formClass;
    // A data set's values, row after row: its columns, then the job's file name.
    const qsizetype at = m_rowColumns.indexOf(column, 0);
    // mvalues holds each row's values in m_rowColumns order followed by the file name, hence the
    // stride. With columns A and B and values a1, b1, f, a2, b2, f, column B checks indexes 1 and
    // 4.
    if (value.size() <= limit && at >= 0) {
        for (qsizetype i = at; i < mvalues.size(); i += m_rowColumns.size() + 1) {
            if (mvalues.at(i).size() > limit) {
                value = mvalues.at(i);
                break;
            }
        }
    }
    const QString what = is("filename") ? u"file name"_s : u"value of "_s + column;
    return u"The job \"%1\" of the form %2 in the document %3 was left out: its %4 \"%5\" has %6 characters, more "
           u"than the %7 the table %8 holds. The other jobs go on."_s.arg(m_fileName, m_formName,
               QFileInfo(m_path).fileName(), what, value, QString::number(value.size()), QString::number(limit),
               m_writingTable);
}

// Rolling back to the savepoint drops only this job's rows; earlier jobs stay in the document's
// transaction. The record index moves on so that the next RECORD maps to the next parsed record.
void TfrmParsingXML::leaveOutJob()
{
    QSqlQuery undo(m_dm.database());
    undo.exec(u"ROLLBACK TO quor_job"_s);
    undo.exec(u"RELEASE quor_job"_s);
    m_inRecord = false;
    const QString reason = m_skipReason;
    m_skipReason.clear();
    m_dm.keepDocument(QFileInfo(m_path).fileName(), u"one of its jobs was left out"_s);
    ui::errorDialog(reason);
    resetForm();
    ++m_recordIndex;
}

// Runs generated SQL text. A failure is routed through fail(), and false is returned so that
// callers can stop.
bool TfrmParsingXML::exec(const QString &sql)
{
    QString error;
    if (m_dm.ExecuteJetSql(sql, &error))
        return true;
    fail(error);
    return false;
}

// Names that pass must also not be in the space-separated ReservedTables, compared ignoring case:
// with ReservedTables set to pointer reports, the form name POINTER is refused.
bool TfrmParsingXML::checkName(const QString &what, const QString &name)
{
    if (isPlainName(name)
        && !m_settings.ReservedTables.split(u' ', Qt::SkipEmptyParts).contains(name, Qt::CaseInsensitive))
        return true;
    fail(u"The %1 \"%2\" cannot be used as a table or column name: use letters, digits and underscores, "
         u"starting with a letter"_s.arg(what, name));
    return false;
}

xmlinput::Limits TfrmParsingXML::documentLimits()
{
    // Real job documents are a few hundred kilobytes; their events and records take some ten
    // times the document's size.
    xmlinput::Limits limits;
    // 32 << 20 is 33,554,432 bytes.
    limits.maxBytes = qint64(32) << 20;
    limits.maxDepth = 256;
    limits.maxElements = 1'000'000;
    limits.maxAttributes = 1000;
    return limits;
}

QString TfrmParsingXML::tooLargeText(const QString &path, qint64 size)
{
    return u"The job document %1 is not loaded: it has %2 bytes, more than the %3 bytes a job document may have"_s
        .arg(path)
        .arg(size)
        .arg(documentLimits().maxBytes);
}

// Every exit path leaves the per-document state reset first. error and malformed may be null; only
// the texts asked for are written.
bool TfrmParsingXML::loadDocument(const QString &path, QString *error, QString *malformed)
{
    resetDocument();
    if (malformed)
        malformed->clear();
    m_path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Read no more than a document may have, whatever the file grew to since it was listed.
    const QByteArray bytes = file.read(documentLimits().maxBytes + 1);
    if (bytes.size() > documentLimits().maxBytes) {
        if (error)
            *error = tooLargeText(path, file.size());
        return false;
    }
    const ParsedDocument doc = parseDocument(bytes);
    file.close();

    // The object model is loaded before any event is handled, so a document that is not
    // well-formed writes nothing.
    if (!doc.ok) {
        if (malformed)
            *malformed = u"An error occurred while parsing the XML file document: "_s + doc.message + u'\n'
                + u"Error on line: "_s + QString::number(doc.line) + u'\n' + u"Position     : "_s
                + QString::number(doc.column) + u'\n' + u"Abs at       : "_s + QString::number(doc.offset) + u'\n'
                + u"Filename     : "_s + path + u'\n' + u"Description  : "_s + doc.reason;
        JobCancelled = true;
        return false;
    }
    // The records are kept on the object because m_record points into this list while the events
    // are replayed.
    m_records = doc.records;

    // One transaction a document: it is in the tables whole or, after an error, not at all.
    QSqlDatabase db = m_dm.database();
    db.transaction();
    for (const Event &event : doc.events) {
        // Events after a cancel or the first error are not handled.
        if (JobCancelled || !m_error.isEmpty())
            break;
        switch (event.kind) {
        case Event::Attribute:
            ParserAttribute(event.name, event.value);
            break;
        case Event::StartElement:
            ParserStartElement(event.name);
            break;
        case Event::CharData:
            ParserCharData(event.value);
            break;
        case Event::EndElement:
            ParserEndElement(event.name);
            break;
        }
    }
    // The rollback drops every job of the document, including jobs whose savepoints were released.
    if (!m_error.isEmpty()) {
        db.rollback();
        if (error)
            *error = m_error;
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // A document cancelled part way still commits the jobs stored before the cancel, yet returns
    // false.
    return !JobCancelled;
}

// Attributes are matched by name on any element, and one attribute can feed more than one of the
// blocks below. version raises m_versionSeen, which the next text turns into a catalogue check.
void TfrmParsingXML::ParserAttribute(const QString &name, const QString &value)
{
    if (name == u"version"_s) {
        m_version = value;
        m_versionSeen = true;
    } else if (name == u"description"_s) {
        m_description = value;
    } else if (name == u"filename"_s) {
        m_fileName = value;
    } else if (name == u"format"_s) {
        m_format = value;
    } else if (name == u"copies"_s) {
        // Trimmed base-10 integers from -32768 to 32767 are accepted: " 3 " gives 3, while 3.0 and
        // 40000 are errors.
        bool ok = false;
        const int copies = value.trimmed().toInt(&ok, 10);
        if (!ok || copies < -32768 || copies > 32767)
            fail(u"'%1' is not a valid number of copies"_s.arg(value));
        else
            m_copies = copies;
    }
    // Title and Data attributes pair up by position. Title Qty with Data 5 gives the assignment
    // [Qty]= and the value '5'.
    if (m_inRoster) {
        if (name == u"Title"_s) {
            const QString title = Useful::AllTrim(value);
            if (!isSafeTitle(title)) {
                fail(u"The roster column title \"%1\" cannot be used as a column name"_s.arg(title));
                return;
            }
            m_assignments.append(u'[' + title + u"]="_s);
            m_titles.append(title);
        } else if (name == u"Data"_s) {
            m_columnValues.append(quoted(Useful::AllTrim(value)));
        }
    }
    // Each attribute inside a DataSet is a column named after it, added when first seen, with its
    // value appended in document order. The DataSet's own attributes arrive before its
    // StartElement sets m_inDataSet, so they do not count.
    if (m_inDataSet) {
        const QString column = Useful::AllTrim(name);
        if (!m_rowColumns.contains(column)) {
            if (!checkName(u"data set column"_s, column))
                return;
            m_rowColumns.append(column);
        }
        mvalues.append(Useful::AllTrim(value));
    }
}

// The EMAIL, FORM and FORM_ACTION flags each wait for the next text event.
void TfrmParsingXML::ParserStartElement(const QString &name)
{
    if (name == u"EMAIL"_s)
        m_captureEmail = true;
    else if (name == u"FORM"_s)
        m_captureForm = true;
    else if (name == u"FORM_ACTION"_s)
        m_captureAction = true;
    if (name == u"ROSTER"_s) {
        m_inRoster = true;
        m_titles.clear();
        m_assignments.clear();
        m_columnValues.clear();
    }
    if (name == u"COLUMN"_s)
        ++m_columnCount;
    // The Nth RECORD start maps to the Nth parsed record, because each stored or left-out job
    // advances m_recordIndex. m_inRecord is true only if the savepoint was made, and fail only
    // leaves a job out under one.
    if (name == u"RECORD"_s) {
        m_record = m_recordIndex < m_records.size() ? &m_records.at(m_recordIndex) : nullptr;
        // Each job writes under a savepoint of its own, so a job left out takes back only its rows.
        m_inRecord = QSqlQuery(m_dm.database()).exec(u"SAVEPOINT quor_job"_s);
        m_skipReason.clear();
    }
    // Each element opened inside a DataSet becomes the row name, so the last one opened names the
    // table. The DataSet itself does not, since the flag is set below.
    if (m_inDataSet)
        m_rowName = name;
    if (name == u"DataSet"_s) {
        m_inDataSet = true;
        m_rowColumns.clear();
    }
    if (name == u"DATA"_s)
        m_inData = true;
    // These names become the columns of the form table when it is created. Nested elements under a
    // tag count too, though LINE and DATA never do.
    if (m_inData && !m_inDataSet && name != u"LINE"_s && name != u"DATA"_s)
        mtag.append(name);
}

// Each capture takes only the first text after its tag. The form name is captured before the
// catalogue check, so a version attribute on the FORM element is checked against that FORM's name.
void TfrmParsingXML::ParserCharData(const QString &text)
{
    if (m_captureEmail) {
        EmailAddress = text;
        m_captureEmail = false;
    }
    if (m_captureForm) {
        m_formName = text;
        m_captureForm = false;
    }
    if (m_versionSeen) {
        catalogueCheck();
        m_versionSeen = false;
    }
    if (!JobCancelled && m_captureAction) {
        m_action = decodeAction(text);
        m_captureAction = false;
    }
}

// The progress moves before the download: 10 for a changed version, 5 for a new form. False means
// an FTP error, which becomes the document's error. A request that could not be made is shown, and
// true is returned with success left false.
bool TfrmParsingXML::downloadSilently(TemplateDownload &download, int progressShare)
{
    download.silent = true;
    progress += progressShare;
    m_view->setProgressCaption(u"Downloading "_s + download.templateFileName);
    m_view->setProgress(progress);
    QString raised;
    download.Descarga(&raised);
    if (!raised.isEmpty()) {
        fail(raised);
        return false;
    }
    // The request could not be made: said at once, and the template counts as not fetched.
    if (!download.requestError.isEmpty())
        ui::errorDialog(download.requestError);
    return true;
}

// With the same version, only the class is taken from the row. With a different version, a silent
// failed download or the answer No keeps the old row. For a new form, a silent failed download
// cancels the job and ends the run, and any answer but Ok cancels it.
void TfrmParsingXML::catalogueCheck()
{
    if (!checkName(u"form name"_s, m_formName))
        return;
    if (!sys::isPlainFileName(m_format) || !isPlainName(m_format)) {
        fail(u"The template format \"%1\" of the form %2 is not a format name"_s.arg(m_format, m_formName));
        return;
    }
    QSqlDatabase db = m_dm.database();
    QSqlQuery find(db);
    find.prepare(u"SELECT rowid, Class, VERSION FROM reports WHERE REPORTNAME = ? COLLATE NOCASE LIMIT 1"_s);
    find.addBindValue(m_formName);
    if (!find.exec()) {
        fail(find.lastError().text());
        return;
    }
    const bool found = find.next();
    const qint64 rowid = found ? find.value(0).toLongLong() : -1;
    const QString rowClass = found ? find.value(1).toString() : QString();
    const QString rowVersion = found ? find.value(2).toString() : QString();
    // The values are read before finish releases the SELECT, ahead of the UPDATE or INSERT on the
    // same table.
    find.finish();

    enum class Write { None, Edit, Append } write = Write::None;
    if (found) {
        m_formClass = rowClass;
        if (rowVersion != m_version) {
            TemplateDownload download(m_settings);
            download.templateFileName = TemplateDownload::fileNameFor(m_formName, m_format);
            if (m_settings.ifupdate) {
                if (!downloadSilently(download, 10))
                    return;
                if (download.success)
                    write = Write::Edit;
            } else {
                download.silent = false;
                switch (m_view->askTemplateDownload(download, true)) {
                case IntakeView::AlertResult::Ok:
                    write = Write::Edit;
                    break;
                case IntakeView::AlertResult::Cancel:
                    JobCancelled = true;
                    break;
                case IntakeView::AlertResult::No:
                    break;
                }
            }
            m_formClass = rowClass;
        }
    } else {
        TemplateDownload download(m_settings);
        download.templateFileName = TemplateDownload::fileNameFor(m_formName, m_format);
        if (m_settings.ifupdate) {
            if (!downloadSilently(download, 5))
                return;
            if (download.success) {
                write = Write::Append;
            } else {
                JobCancelled = true;
                m_dm.EndRun = true;
                m_view->requestEndOfRun();
            }
        } else {
            download.silent = false;
            if (m_view->askTemplateDownload(download, false) == IntakeView::AlertResult::Ok)
                write = Write::Append;
            else
                JobCancelled = true;
        }
    }

    if (write == Write::None)
        return;
    QSqlQuery store(db);
    // The catalogue keeps five characters of a version; a longer one is asked for at every load.
    const QStringList values = {m_formName, m_formName + u'.' + m_format, m_version.left(5), m_format};
    if (write == Write::Edit) {
        store.prepare(u"UPDATE reports SET REPORTNAME = ?, REPORTFILE = ?, VERSION = ?, Class = ? WHERE rowid = ?"_s);
        for (const QString &v : values)
            store.addBindValue(v);
        store.addBindValue(rowid);
    } else {
        store.prepare(u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class) VALUES (?, ?, ?, ?)"_s);
        for (const QString &v : values)
            store.addBindValue(v);
    }
    if (!store.exec()) {
        fail(store.lastError().text());
        return;
    }
    // After a write, the job's class is the format just stored in the row's Class column.
    m_formClass = m_format;
}

void TfrmParsingXML::ParserEndElement(const QString &name)
{
    // A data set row's end adds the job's file name as its last value and returns, so none of the
    // checks below run for it.
    if (!m_rowName.isEmpty() && name == m_rowName) {
        mvalues.append(m_fileName);
        return;
    }
    if (name == u"DataSet"_s)
        endDataSet();
    if (name == u"DATA"_s)
        m_inData = false;
    if (name == u"ROSTER"_s)
        m_inRoster = false;
    if (name == u"RECORD"_s)
        storeForm();
}

void TfrmParsingXML::endDataSet()
{
    // A missing table is created from the first columns seen, each Text(20), plus filename. Rows
    // are then cut from mvalues by the table's actual column count: with A, B and filename, the
    // values a1, b1, f, a2, b2, f give two INSERTs.
    if (!m_rowColumns.isEmpty() && checkName(u"data set"_s, m_rowName)) {
        if (!m_dm.FindThisTable(m_rowName)) {
            mvision.clear();
            mvision.append(u"CREATE TABLE "_s + m_rowName + u" ("_s);
            for (const QString &column : std::as_const(m_rowColumns))
                mvision.append(column + u" Text(20) NULL,"_s);
            mvision.append(u"filename Text(20) NULL )"_s);
            exec(mvision.join(CRLF));
        }
        const QStringList columns = m_dm.columnNames(m_rowName);
        const qsizetype n = columns.size();
        QStringList statements;
        // n > 0 keeps the loop from running forever when the table shows no columns.
        for (qsizetype at = 0; n > 0 && at < mvalues.size(); at += n) {
            QStringList row;
            for (qsizetype i = at; i < at + n && i < mvalues.size(); ++i)
                row.append(quoted(mvalues.at(i)));
            statements.append(u"INSERT INTO ["_s + m_rowName + u"] ("_s + columns.join(u',') + u") VALUES ("_s
                + row.join(u',') + u");"_s);
        }
        m_writingTable = m_rowName;
        for (const QString &statement : std::as_const(statements)) {
            if (!m_skipReason.isEmpty() || !exec(statement))
                break;
        }
        // Recorded for the SQLact column of the form row, so that the data set's rows can be found
        // from the job.
        m_formStatements.append(
            u"Select * from ["_s + m_rowName + u"] Where FILENAME = "_s + quoted(m_fileName) + u';');
    }
    // The data set state is cleared even when nothing was written.
    mvision.clear();
    m_inDataSet = false;
    m_rowName.clear();
    m_rowColumns.clear();
    mvalues.clear();
}

// Every DATA of the current record is searched. A plain tag's value comes from the last tag of
// that name. A tag with attributes adds each line with CRLF, so lines a and b give a CRLF b CRLF.
QString TfrmParsingXML::extracDataNode(const QString &tag) const
{
    QString result = u""_s; // a tag the document does not hold is an empty value, not a missing one
    if (!m_record)
        return result;
    for (const QList<Record::Tag> &data : m_record->data) {
        for (const Record::Tag &child : data) {
            if (child.name != tag)
                continue;
            if (!child.hasAttributes) {
                result = child.text;
            } else {
                for (const QString &line : child.lines)
                    result += line + CRLF;
            }
        }
    }
    return result;
}

// A value too long for its column in storeFormRows can set the skip reason, so it is checked again
// after storing. With a document error, the savepoint is left for the rollback of the whole
// transaction.
void TfrmParsingXML::storeForm()
{
    if (m_skipReason.isEmpty())
        storeFormRows();
    if (!m_skipReason.isEmpty()) {
        leaveOutJob();
        return;
    }
    if (m_inRecord && m_error.isEmpty())
        QSqlQuery(m_dm.database()).exec(u"RELEASE quor_job"_s);
    m_inRecord = false;
}

// A missing form table is created from the collected tag names as Memo columns, plus filename
// Text(25) and SQLact Memo. One row is then bound per actual column, matching filename and SQLact
// by exact case.
void TfrmParsingXML::storeFormRows()
{
    if (!checkName(u"form name"_s, m_formName))
        return;
    QSqlDatabase db = m_dm.database();
    if (!m_dm.FindThisTable(m_formName)) {
        QStringList columns;
        for (const QString &tag : std::as_const(mtag)) {
            if (tag.contains(u']'))
                return fail(u"The data tag \"%1\" cannot be used as a column name"_s.arg(tag));
            columns.append(u'[' + tag + u"] Memo"_s);
        }
        columns.append(u"[filename] Text(25)"_s);
        columns.append(u"[SQLact] Memo"_s);
        if (!exec(u"CREATE TABLE ["_s + m_formName + u"] ("_s + columns.join(u", "_s) + u')'))
            return;
    }
    const QStringList columns = m_dm.columnNames(m_formName);
    QStringList quotedColumns, marks;
    QVariantList values;
    for (const QString &column : columns) {
        quotedColumns.append(TDatafiles::quoteIdentifier(column));
        marks.append(u"?"_s);
        if (column == u"filename"_s)
            values.append(m_fileName);
        else if (column == u"SQLact"_s)
            values.append(m_formStatements.isEmpty() ? u""_s : m_formStatements.join(CRLF) + CRLF);
        else
            values.append(extracDataNode(column));
    }
    m_writingTable = m_formName;
    QSqlQuery insert(db);
    insert.prepare(u"INSERT INTO "_s + TDatafiles::quoteIdentifier(m_formName) + u" ("_s + quotedColumns.join(u", "_s)
        + u") VALUES ("_s + marks.join(u", "_s) + u')');
    for (const QVariant &v : std::as_const(values))
        insert.addBindValue(v);
    if (!insert.exec())
        return fail(insert.lastError().text());

    // Only when COLUMN elements were seen. Values '5' and '' for [Qty] and [Price] give UPDATE
    // [ROSTER] SET, CRLF, [Qty]='5', CRLF, then WHERE with the form and file names; empty values
    // are left out. The text is stored here, not run.
    QString titlesCols, detailCols;
    if (m_columnCount > 0) {
        for (const QString &title : std::as_const(m_titles))
            titlesCols += title + CRLF;
        QStringList lines {u"UPDATE [ROSTER] SET "_s};
        for (qsizetype i = 0; i < m_assignments.size() && i < m_columnValues.size(); ++i) {
            if (m_columnValues.at(i) != u"''"_s)
                lines.append(m_assignments.at(i) + m_columnValues.at(i) + u',');
        }
        if (lines.size() > 1) {
            lines.last().chop(1);
            detailCols = lines.join(CRLF) + CRLF + u" WHERE ([FORM_NAME] = "_s + quoted(m_formName)
                + u" AND [FILENAME] = "_s + quoted(m_fileName) + u");"_s;
        }
    }
    // auxtables is 1 when roster columns exist. Empty titlesCols and detailCols are bound as null
    // values.
    m_writingTable = u"pointer"_s;
    QSqlQuery pointer(db);
    pointer.prepare(u"INSERT INTO pointer (FORM_NAME, FORM_VERSION, FORM_ACTION, EMAIL, FILENAME, Class, auxtables, "
                    u"cols, copies, titlesCols, detailCols) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    pointer.addBindValue(text(m_formName));
    pointer.addBindValue(text(m_version));
    pointer.addBindValue(m_action);
    pointer.addBindValue(text(EmailAddress));
    pointer.addBindValue(text(m_fileName));
    pointer.addBindValue(text(m_formClass));
    pointer.addBindValue(m_columnCount > 0 ? 1 : 0);
    pointer.addBindValue(m_columnCount);
    pointer.addBindValue(m_copies);
    pointer.addBindValue(titlesCols.isEmpty() ? QVariant() : QVariant(titlesCols));
    pointer.addBindValue(detailCols.isEmpty() ? QVariant() : QVariant(detailCols));
    if (!pointer.exec())
        return fail(pointer.lastError().text());
    // Records which document the job came from, then moves on to the next RECORD's state.
    m_dm.setJobDocument(text(m_formName), text(m_fileName), QFileInfo(m_path).fileName());

    resetForm();
    ++m_recordIndex;
}
