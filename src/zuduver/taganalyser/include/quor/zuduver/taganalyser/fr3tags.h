#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// The pieces of the FR3 tag analyser that need no window: reading a report template as a stream
// of parser events, finding the data tags in its text values, the sample job document made from
// the tags, and the catalogue row that registers the template.

// An event-driven reader of a template: it hands the attributes of every start tag, then the start
// tag itself, and at last the end of the document to the handlers that are set. A template that is not
// well-formed stops the reading at the first error; the events before it have been handed on, the
// end of the document is not, and nothing is shown to anyone. The document ends with its root
// element (what follows is not read), and a template declared (or taken) to be UTF-8 whose bytes
// are not is read as Windows-1252, as designers on Windows write them.
class Fr3EventParser
{
public:
    std::function<void(const QString &name)> onStartElement;
    std::function<void(const QString &name, bool specified, const QString &value)> onAttribute;
    std::function<void()> onEndDocument;

    // True when the whole document was read; otherwise errorString() says where it stopped.
    bool parse(QIODevice *device);
    bool parse(const QByteArray &xml);
    bool parseFile(const QString &path);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};

// The element of a rich-text object, whose tags sit inside its RTF and cannot be listed.
inline constexpr char RichTextElement[] = "TfrxRichView";

// The field names an attribute value names. Only "Memo.Text" and "Text" values that hold
// "frxDBDataset1" are looked at: every period followed by a double quote gives one name, the text
// from that double quote up to the next "]" (or to the end of the value) with its double quotes
// removed. Fields of other data sets are listed too, and a field as often as it occurs.
QStringList tagFieldsOf(const QString &attributeName, const QString &value);

// "<count> RichText elements with possible tags inside. See the template.", or empty for 0.
QString richTextWarning(int count);

// What a scan of a whole template found.
struct Fr3TagScan
{
    QStringList fields; // in document order
    int richTextCount = 0;
    bool complete = false; // false: the template is not well-formed and the scan stopped early
    QString error;
};
Fr3TagScan scanFr3Tags(const QByteArray &xml);

// The template name the analyser's commands use: the file name without its folder, cut before
// the first period, in upper case. A name without a period gives an empty name.
QString templateNameOf(const QString &templateFile);

// The lines of a sample job document for the template: one form, action VIEW, whose data hold one
// element per line of `fieldLines` that is not blank, named by the line as it is. With blank
// values each element holds one blank; otherwise its own name in lower case.
QStringList GenerateXML(const QStringList &fieldLines, const QString &templateName, bool blankValues);

// Registers the template in the catalogue `reports` as the analyser does: name, name + ".FR3",
// version "1.0", class "FR3" and the analyser's description. A row of that name is edited, else
// one is appended. False with the reason when the catalogue refuses the row.
bool saveToDictionary(QSqlDatabase db, const QString &templateName, QString *error);
