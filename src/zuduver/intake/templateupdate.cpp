/*
 * Reads template catalogues and writes their entries into the reports table. Each XML input is
 * read through readFile, which caps the bytes taken from disk. It is then checked by
 * admitCatalogue for size and attribute counts, and only then parsed by QXmlStreamReader. During
 * parsing a Guard is entered at each start tag and left at each end tag, and enterElement turns
 * any refusal into a reader error. Names come from an XML descriptor, a plain text list or an FTP
 * directory listing. catalogueRowFor shapes one name into a CatalogueRow, and writeCatalogueRow
 * updates the matching row or inserts a new one.
 */
#include <quor/zuduver/intake/templateupdate.h>

#include <quor/platform/filenames.h>
#include <quor/platform/xmlinput.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

QString readerError(const QXmlStreamReader &reader)
{
    return u"%1 (line %2, column %3)"_s.arg(reader.errorString()).arg(reader.lineNumber()).arg(reader.columnNumber());
}

// A catalogue lists some dozens of templates in a few kilobytes; the limits leave it a thousand
// times that and keep a hostile one from exhausting the machine.
xmlinput::Limits catalogueLimits()
{
    xmlinput::Limits limits;
    // 8 << 20 is 8,388,608 bytes, 8 MiB.
    limits.maxBytes = qint64(8) << 20;
    limits.maxElements = 200'000;
    return limits;
}

// Checks what can be checked before Qt's reader sees the document: its size, and the number of
// attributes of each start tag (the reader compares them pairwise). False with the reason and the
// place of the crowded tag.
bool admitCatalogue(const QByteArray &xml, xmlinput::Guard &guard, QString *error)
{
    // Size is checked first, so the attribute scan only ever runs over a document within the byte
    // limit.
    if (guard.checkSize(xml.size()) && guard.checkAttributeCounts(xml))
        return true;
    if (error) {
        *error = guard.error();
        if (guard.errorOffset() >= 0) {
            const QByteArrayView before(xml.constData(), guard.errorOffset());
            const qsizetype lineStart = before.lastIndexOf('\n') + 1;
            *error += u" (line %1, column %2)"_s.arg(before.count('\n') + 1).arg(guard.errorOffset() - lineStart + 1);
        }
    }
    return false;
}

// The reader stops at the element that passes a limit, with the guard's reason as its error.
void enterElement(QXmlStreamReader &reader, xmlinput::Guard &guard)
{
    // Raising the error makes the reader's atEnd() true, which ends the callers' loops at this
    // element.
    if (!guard.enter(reader.name(), reader.attributes().size()))
        reader.raiseError(guard.error());
}

bool readFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Never more than one byte past the limit: a larger file is refused, not read whole.
    *bytes = file.read(catalogueLimits().maxBytes + 1);
    // A read of maxBytes + 1 bytes is how an oversized file shows itself to the size check without
    // reading the rest.
    xmlinput::Guard guard(catalogueLimits());
    if (!guard.checkSize(bytes->size())) {
        bytes->clear();
        if (error)
            *error = guard.error();
        return false;
    }
    return true;
}

} // namespace

bool readTemplateDescriptor(const QByteArray &xml, QList<TtemplateForm> *entries, QString *error)
{
    // The list is emptied first; on a later failure it keeps the entries read before the error.
    entries->clear();
    xmlinput::Guard guard(catalogueLimits());
    if (!admitCatalogue(xml, guard, error))
        return false;
    QXmlStreamReader reader(xml);
    bool takeName = false; // set at a FORM start tag, cleared once its text is taken
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // On a refused element nothing is recorded for it, so no half-made entry is appended.
            enterElement(reader, guard);
            if (reader.hasError())
                break;
            // The attributes come before the element itself: those of a FORM element still belong
            // to the entry before it.
            if (!entries->isEmpty()) {
                TtemplateForm &last = entries->last();
                for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                    const QStringView name = attribute.qualifiedName();
                    if (name == u"version"_s)
                        last.version = attribute.value().toString();
                    else if (name == u"description"_s)
                        last.description = attribute.value().toString();
                    else if (name == u"format"_s)
                        last.format = attribute.value().toString();
                }
            }
            // Only the qualified name is compared, so a prefixed form such as x:FORM starts no
            // entry.
            if (reader.qualifiedName() == u"FORM"_s) {
                entries->append(TtemplateForm());
                takeName = true;
            }
            break;
        }
        // The first text node after a FORM start tag becomes the name of the entry just appended;
        // later text is ignored until the next FORM.
        case QXmlStreamReader::Characters:
            if (takeName) {
                entries->last().name = reader.text().toString();
                takeName = false;
            }
            break;
        case QXmlStreamReader::EndElement:
            guard.leave();
            break;
        default:
            break;
        }
    }
    // Either a reader error or a guard refusal ends up here, with its line and column attached.
    if (reader.hasError()) {
        if (error)
            *error = readerError(reader);
        return false;
    }
    return true;
}

bool loadTemplateDescriptor(const QString &path, QList<TtemplateForm> *entries, QString *error)
{
    // Cleared here as well so a file that cannot be read still leaves an empty list.
    entries->clear();
    QByteArray bytes;
    if (!readFile(path, &bytes, error))
        return false;
    return readTemplateDescriptor(bytes, entries, error);
}

// Checks a document without keeping anything from it: true only when it is within the limits, well
// formed and has at least one element.
bool checkXmlDocument(const QString &path, QString *error)
{
    QByteArray bytes;
    if (!readFile(path, &bytes, error))
        return false;
    xmlinput::Guard guard(catalogueLimits());
    if (!admitCatalogue(bytes, guard, error))
        return false;
    QXmlStreamReader reader(bytes);
    bool hasRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            hasRoot = true;
            enterElement(reader, guard);
        } else if (token == QXmlStreamReader::EndElement) {
            guard.leave();
        }
    }
    if (reader.hasError()) {
        if (error)
            *error = readerError(reader);
        return false;
    }
    // A document of only a declaration, comments or whitespace parses without error, so the root
    // is checked separately.
    if (!hasRoot) {
        if (error)
            *error = u"The document has no root element"_s;
        return false;
    }
    return true;
}

// One name per line, with LF or CRLF endings; blank or whitespace-only lines are dropped and the
// names are kept untrimmed, so "a.fr3\r\n\r\n b.doc" gives "a.fr3" and " b.doc".
QStringList readTemplateList(const QByteArray &text)
{
    QStringList names;
    for (const QByteArray &line : text.split('\n')) {
        const QString name = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
        if (!name.trimmed().isEmpty())
            names.append(name);
    }
    return names;
}

bool loadTemplateList(const QString &path, QStringList *fileNames, QString *error)
{
    QByteArray bytes;
    if (!readFile(path, &bytes, error))
        return false;
    *fileNames = readTemplateList(bytes);
    return true;
}

// Each line is tried as a Unix listing line first, then as a Windows one; lines matching neither,
// such as "total 12", are skipped.
QList<FtpListItem> parseFtpListing(const QByteArray &listing)
{
    // perms, links, owner [group], size, month, day, time or year, name
    static const QRegularExpression unixLine(
        uR"(^([-dlbcpsD][-rwxsStTlL]{9}[.+@]?)\s+\d+\s+(?:\S+\s+)?\S+\s+(\d+)\s+[A-Za-z]{3}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4})\s+(.+)$)"_s);
    static const QRegularExpression windowsLine(
        uR"(^\d{2}-\d{2}-\d{2,4}\s+\d{1,2}:\d{2}\s*(?:[AaPp][Mm])?\s+(<DIR>|\d+)\s+(.+)$)"_s);
    QList<FtpListItem> items;
    for (const QByteArray &raw : listing.split('\n')) {
        const QString line = QString::fromUtf8(raw.endsWith('\r') ? raw.chopped(1) : raw);
        // For "-rw-r--r-- 1 owner group 1234 Jan 5 12:00 INV.FR3" the captures are the
        // permissions, size 1234 and name "INV.FR3".
        if (const QRegularExpressionMatch unix = unixLine.match(line); unix.hasMatch()) {
            FtpListItem item;
            item.permissions = unix.captured(1);
            item.size = unix.captured(2).toLongLong();
            item.name = unix.captured(3);
            item.directory = item.permissions.startsWith(u'd');
            // A link is listed as "name -> target"; only the part before the arrow is kept as its
            // name.
            if (item.permissions.startsWith(u'l')) {
                const qsizetype arrow = item.name.indexOf(u" -> "_s);
                if (arrow >= 0)
                    item.name.truncate(arrow);
            }
            items.append(item);
        } else if (const QRegularExpressionMatch windows = windowsLine.match(line); windows.hasMatch()) {
            FtpListItem item;
            // A directory line carries "<DIR>" where a file has its size, e.g. "01-05-24 10:30AM
            // <DIR> forms"; directories keep size at its default and use "<DIR>" as their
            // permissions text.
            item.directory = windows.captured(1) == u"<DIR>"_s;
            if (item.directory)
                item.permissions = u"<DIR>"_s;
            else
                item.size = windows.captured(1).toLongLong();
            item.name = windows.captured(2);
            items.append(item);
        }
    }
    return items;
}

bool isSafeTemplateFileName(const QString &name)
{
    return sys::isPlainFileName(name);
}

bool isFormsFileName(const QString &name)
{
    // Any occurrence of one of the four type texts in the name counts, in the case given here.
    for (const QString &type : {u"fr3"_s, u"doc"_s, u"rtf"_s, u"xls"_s}) {
        if (name.contains(type))
            return true;
    }
    return false;
}

bool isHelpFileName(const QString &name)
{
    return name.contains(u"chm"_s) || name.contains(u"html"_s);
}

CatalogueRow catalogueRowFor(
    const QString &fileName, CatalogueSource source, const QString &version, const QString &description)
{
    // The base is the text before the first dot and the type the three characters after it,
    // upper-cased: "inv.fr3" gives "inv" and "FR3", and "help.html" gives type "HTM".
    const qsizetype dot = fileName.indexOf(u'.');
    // With no dot the base is empty and mid(0, 3) takes the name's first three characters as the
    // type.
    const QString base = dot < 0 ? QString() : fileName.left(dot);
    const QString type = fileName.mid(dot + 1, 3).toUpper();
    CatalogueRow row;
    row.Class = type;
    // Only the XML descriptor upper-cases names and carries a version and description; the other
    // two sources get version "1.0", and FTP names keep their case.
    switch (source) {
    case CatalogueSource::XmlDescriptor:
        row.REPORTNAME = base.toUpper();
        row.REPORTFILE = fileName.toUpper();
        row.VERSION = version;
        row.DESCRIP = description;
        row.writeDescription = true;
        break;
    case CatalogueSource::FtpListing:
        row.REPORTNAME = base;
        row.REPORTFILE = fileName;
        row.VERSION = u"1.0"_s;
        break;
    case CatalogueSource::TextDescriptor:
        row.REPORTNAME = base.toUpper();
        row.REPORTFILE = fileName.toUpper();
        row.VERSION = u"1.0"_s;
        break;
    }
    return row;
}

bool writeCatalogueRow(QSqlDatabase db, const CatalogueRow &row, QString *error)
{
    // The widths of the catalogue's columns.
    constexpr int NameWidth = 30, FileWidth = 30, DescriptionWidth = 30, VersionWidth = 5, ClassWidth = 6;
    // Name and file are refused when too long rather than cut, since a cut name could match a
    // different row; version, class and description are cut to their widths below.
    if (row.REPORTNAME.size() > NameWidth || row.REPORTFILE.size() > FileWidth) {
        if (error)
            *error = u"The template name %1 is longer than the catalogue holds"_s.arg(row.REPORTFILE);
        return false;
    }
    QSqlQuery find(db);
    // The match ignores case, so a row stored as "inv" is updated by an entry named "INV" instead
    // of gaining a duplicate.
    find.prepare(u"SELECT rowid FROM reports WHERE REPORTNAME = ? COLLATE NOCASE LIMIT 1"_s);
    find.addBindValue(row.REPORTNAME);
    if (!find.exec()) {
        if (error)
            *error = find.lastError().text();
        return false;
    }
    const bool found = find.next();
    const qint64 rowid = found ? find.value(0).toLongLong() : -1;
    // The lookup is finished before the write so its result set is released first.
    find.finish();

    QStringList columns = {u"REPORTNAME"_s, u"REPORTFILE"_s, u"VERSION"_s, u"Class"_s};
    // Values are kept in the same order as columns, which both statements rely on when binding
    // placeholders.
    QStringList values = {row.REPORTNAME, row.REPORTFILE, row.VERSION.left(VersionWidth), row.Class.left(ClassWidth)};
    if (row.writeDescription) {
        columns.append(u"DESCRIP"_s);
        values.append(row.DESCRIP.left(DescriptionWidth));
    }
    QSqlQuery store(db);
    // Both statements are built from the same column list; only a description from the XML
    // descriptor adds the DESCRIP column.
    if (found) {
        QStringList assignments;
        for (const QString &column : columns)
            assignments.append(column + u" = ?"_s);
        store.prepare(u"UPDATE reports SET "_s + assignments.join(u", "_s) + u" WHERE rowid = ?"_s);
    } else {
        store.prepare(u"INSERT INTO reports ("_s + columns.join(u", "_s) + u") VALUES ("_s
            + QStringList(columns.size(), u"?"_s).join(u", "_s) + u")"_s);
    }
    // An empty value is written as empty text, never as NULL.
    for (const QString &value : values)
        store.addBindValue(value.isNull() ? u""_s : value);
    // The rowid binds last, matching the WHERE placeholder after the SET assignments.
    if (found)
        store.addBindValue(rowid);
    if (!store.exec()) {
        if (error)
            *error = store.lastError().text();
        return false;
    }
    return true;
}
