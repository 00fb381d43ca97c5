#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>

#include <vector>

// What every reader of XML from outside (templates, Word documents, job documents, documents
// opened in the XML debugger) shares: one set of limits with one wording for its refusals, one
// linear check for attributes given twice, and one Windows-1252 code page. Needs Qt Core only, so
// the engines use it as well as the programs.
namespace xmlinput {

// How much of a document a reader takes before it refuses it.
struct Limits
{
    qint64 maxBytes = qint64(64) << 20;
    int maxDepth = 256; // elements inside elements
    qint64 maxElements = 2'000'000;
    int maxAttributes = 1000; // on one element
};

// Counts what a reader meets, element by element, and says when a document goes past a limit.
// Each check returns false once a limit is passed; error() then says which, in words for people.
class Guard
{
public:
    explicit Guard(const Limits &limits = Limits());

    // Before reading: the document's size in bytes.
    bool checkSize(qint64 bytes);
    // A start tag with `attributes` attributes, which goes one level deeper.
    bool enter(QStringView name, qsizetype attributes = 0);
    // The number of attributes read so far on the element `name`, for readers that count them
    // as they go.
    bool checkAttributes(QStringView name, qsizetype attributes);
    // Its end tag.
    void leave();
    // Counts the attributes of every start tag of a whole text in one pass, for readers that
    // would otherwise compare an element's attribute names pairwise before it is reported (Qt's
    // stream reader does): false when one has more than the limit. errorOffset() is then where
    // its tag starts, in bytes or characters of the text.
    bool checkAttributeCounts(QByteArrayView text);
    bool checkAttributeCounts(QStringView text);
    qsizetype errorOffset() const { return m_errorOffset; }
    int depth() const { return m_depth; }
    const Limits &limits() const { return m_limits; }
    const QString &error() const { return m_error; }

private:
    bool fail(const QString &why);

    Limits m_limits;
    int m_depth = 0;
    qint64 m_elements = 0;
    qsizetype m_errorOffset = -1;
    QString m_error;
};

// The attribute names of one element, to find one given twice in linear time: a few are compared
// in turn, more go through a hash.
class AttributeNames
{
public:
    // False when `name` was added before.
    bool add(QStringView name);
    void clear();

private:
    std::vector<QStringView> m_few;
    QSet<QStringView> m_many;
};

// Windows code page 1252: Latin-1 but for 0x80..0x9F; the five codes it leaves unassigned map to
// themselves, as Windows does.
QString decodeWindows1252(QByteArrayView bytes);
// The text in Windows-1252; characters it cannot hold become '?' and clear `lossless`.
QByteArray encodeWindows1252(QStringView text, bool *lossless = nullptr);
// Whether an encoding name ("windows-1252", "cp1252" ...) means Windows-1252.
bool isWindows1252(QStringView encodingName);

} // namespace xmlinput
