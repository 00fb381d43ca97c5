#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The pieces of a template update that need no window: the two template descriptors published
// beside the templates, the detailed FTP listing of a remote folder, the file names that take part
// in an update, and the catalogue row written for a fetched template.

// One template named by the XML descriptor.
struct TtemplateForm
{
    QString name;
    QString version;
    QString description;
    QString format;
    // name + "." + format
    QString fileName() const { return name + u'.' + format; }
};

// Reads the XML descriptor ("templates.xml"). Every element named FORM begins an entry; the first
// character data after its start tag is the entry's name, unchanged; an attribute named
// "version", "description" or "format", on whatever element, fills that field of the entry begun
// by the last FORM element before the element that carries it (attributes before the first FORM,
// and those of a FORM element itself for the entry it begins, go elsewhere or nowhere). Nothing
// else is read. `entries` receives what was read, also when the document is malformed: then the
// result is false and `error` gives the reason with its line and column. A descriptor larger than
// 8 MB, nested deeper than 256 elements, with more than 200,000 elements or more than 1000
// attributes on one element is refused as malformed, with the limit it passed.
bool readTemplateDescriptor(const QByteArray &xml, QList<TtemplateForm> *entries, QString *error);
bool loadTemplateDescriptor(const QString &path, QList<TtemplateForm> *entries, QString *error);
// Whether the document is well-formed XML as a whole; `error` as above.
bool checkXmlDocument(const QString &path, QString *error);

// Reads the plain-text descriptor ("templates.txt"): one template file name a line, lines ended
// by CR LF (a bare LF is taken too). Blank lines are skipped; names are taken as written. Either
// descriptor's file is refused unread when it is larger than 8 MB.
QStringList readTemplateList(const QByteArray &text);
bool loadTemplateList(const QString &path, QStringList *fileNames, QString *error);

// An item of a detailed FTP listing.
struct FtpListItem
{
    QString name;
    qint64 size = 0;
    QString permissions; // "-rw-r--r--" in the Unix style; "<DIR>" or empty in the Windows style
    bool directory = false;
};

// Parses the detailed listing of a folder in the Unix "ls -l" style and in the Windows (IIS)
// style "MM-DD-YY  HH:MMAM  <DIR>|size  name"; both may be mixed. Lines of neither style, such as
// "total 12", are left out. The names are as listed (a symbolic link loses its " -> target").
QList<FtpListItem> parseFtpListing(const QByteArray &listing);

// True when `name` can be written inside the templates or help folder: not empty, no folder
// separator, no "..", no control character.
bool isSafeTemplateFileName(const QString &name);
// Whether a file takes part in a forms update (its name contains "fr3", "doc", "rtf" or "xls")
// or in a help update (it contains "chm" or "html"). Both look for the text anywhere in the name
// and are case-sensitive: "NAME.FR3" is no template.
bool isFormsFileName(const QString &name);
bool isHelpFileName(const QString &name);

// Where the catalogue row's values come from.
enum class CatalogueSource { XmlDescriptor, FtpListing, TextDescriptor };

struct CatalogueRow
{
    QString REPORTNAME;
    QString REPORTFILE;
    QString VERSION;
    QString Class;
    QString DESCRIP;
    bool writeDescription = false; // only the XML descriptor carries one
};

// The row for a fetched template. The base is the text before the first "." of the file name and
// the type the three characters after it in upper case (with no "." the base is empty and the
// type is the name's first three characters). The XML and the text descriptor write base and file
// name in upper case, the FTP listing as listed; the XML descriptor gives version and
// description, the others write the version "1.0" and no description.
CatalogueRow catalogueRowFor(
    const QString &fileName, CatalogueSource source, const QString &version = {}, const QString &description = {});

// Finds the row of `reports` whose REPORTNAME equals the row's ignoring case and edits it, or
// appends a new one; the other fields (logo, watermark, signature, remarks) are left as they are.
// A version or description longer than its column keeps what fits; a name or file name too long
// for its column is refused with `error`.
bool writeCatalogueRow(QSqlDatabase db, const CatalogueRow &row, QString *error);
