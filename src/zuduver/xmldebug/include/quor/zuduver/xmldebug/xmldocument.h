#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QXmlStreamReader;

// The document object model behind the XML debugger: a tree of nodes read from a file, from an
// HTTP or FTP address, or from a text in memory, that can be changed in place and written back
// as UTF-8. Widget-free; the debugger's windows show and edit it.

// Node kinds, numbered as the standard object model numbers them.
enum class XmlNodeKind {
    Element = 1,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
};

class XmlNode
{
public:
    struct Attribute
    {
        QString name;
        QString value;
    };

    XmlNode(XmlNodeKind kind, const QString &name, const QString &value = {});
    ~XmlNode();
    XmlNode(const XmlNode &) = delete;
    XmlNode &operator=(const XmlNode &) = delete;

    XmlNodeKind kind() const { return m_kind; }
    // The element's name, the processing instruction's target, the document type's name;
    // "#text", "#cdata-section", "#comment", "#document" for the others.
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The text of a text, CDATA, comment or processing instruction (its data); empty otherwise.
    const QString &value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }

    XmlNode *parent() const { return m_parent; }
    // The node's place among its parent's children.
    int row() const { return m_row; }
    int childCount() const { return int(m_children.size()); }
    bool hasChildNodes() const { return !m_children.empty(); }
    XmlNode *child(int index) const { return m_children[size_t(index)].get(); }
    XmlNode *appendChild(std::unique_ptr<XmlNode> node);
    void removeChildren();

    int attributeCount() const { return int(m_attributes.size()); }
    bool hasAttributes() const { return !m_attributes.empty(); }
    const Attribute &attribute(int index) const { return m_attributes[size_t(index)]; }
    void appendAttribute(const QString &name, const QString &value) { m_attributes.push_back({name, value}); }
    void setAttributeValue(int index, const QString &value) { m_attributes[size_t(index)].value = value; }

private:
    XmlNodeKind m_kind;
    QString m_name;
    QString m_value;
    XmlNode *m_parent = nullptr;
    int m_row = 0;
    std::vector<Attribute> m_attributes;
    std::vector<std::unique_ptr<XmlNode>> m_children;
};

// A parser error: where the text stopped being well-formed and why. Positions count from 1;
// the absolute position counts characters of the whole text (a line break is one character).
struct XmlParseError
{
    int line = 0;
    int linePosition = 0;
    int absolutePosition = 0;
    QString reason;
    // "Line 3, position 7: <reason>".
    QString text() const;
};

class XmlDocument
{
public:
    enum class LoadResult {
        Loaded,
        ParseError, // the data were read but are not well-formed: parseError() says where
        Failed, // the data could not be read (no such file, a refused download): errors() say why
    };

    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Written output is indented, one node a line (on by default).
    bool FormattedOutput = true;
    // Text nodes that hold only white space are left out when a text is read (on by default).
    bool NormalizeData = true;

    // The log-in for the next load from an HTTP or FTP address.
    void setUserName(const QString &user) { m_user = user; }
    void setPassword(const QString &password) { m_password = password; }

    // Reads a file, or an "http://", "https://" or "ftp://" address through the platform's
    // download layer with the user name and password set. The document is replaced only when the
    // data parse; the data read stay available as sourceText() either way.
    LoadResult loadDataSource(const QString &source);
    // Parses a text in memory; on failure the document is left as it was.
    LoadResult loadText(const QString &text);
    // Every error of the last load, one line each; empty after a successful one.
    const QStringList &errors() const { return m_errors; }
    const XmlParseError &parseError() const { return m_parseError; }
    // The text the last load read (decoded as its encoding declaration or byte-order mark says).
    const QString &sourceText() const;

    // The invisible root whose children are the document's top-level nodes.
    XmlNode &root() { return *m_root; }
    const XmlNode &root() const { return *m_root; }
    // The top-level element, or null for an empty document.
    XmlNode *documentElement() const;
    void clear();

    // A deep copy of `node` (from any document) that this document owns, ready to be appended.
    static std::unique_ptr<XmlNode> importNode(const XmlNode &node);

    // The whole document as text, with the declaration (version and encoding "UTF-8").
    QString xml() const;
    // Writes xml() as UTF-8 with a byte-order mark. False with `error` set on failure.
    bool saveToFile(const QString &path, QString *error) const;

    // The debugger's value column for a node: an element's attributes as (name="value") each
    // followed by a blank; the text of text, CDATA, comment and processing instruction nodes;
    // empty for the others.
    static QString valueText(const XmlNode &node);
    // True when `name` can name an element or a processing instruction.
    static bool isValidName(const QString &name);

private:
    // Builds the tree from the reader; on success it replaces the document.
    LoadResult parse(QXmlStreamReader &reader);
    // The parser error of the reader, with its absolute position in sourceText().
    void setParseError(const QXmlStreamReader &reader);

    std::unique_ptr<XmlNode> m_root;
    QString m_version;
    QString m_user;
    QString m_password;
    QStringList m_errors;
    XmlParseError m_parseError;
    // The text read, decoded when it is first asked for (a document that parses never needs it).
    mutable QString m_sourceText;
    QByteArray m_sourceBytes;
};

// Decodes the bytes of an XML file: a byte-order mark wins, then the encoding declaration; without
// either, UTF-8 when the bytes are valid UTF-8 and Latin-1 otherwise.
QString decodeXmlBytes(const QByteArray &bytes);
// Encodes an XML text for a file in the encoding its declaration names (with a byte-order mark for
// UTF-8, the default); an encoding this system cannot write gives UTF-8.
QByteArray encodeXmlText(const QString &text);

// Writes `data` to `path` so that the document is never lost: the bytes go to a temporary file in
// the same folder first; only once it is complete is an existing file renamed to its backup name
// (the path with its last three characters replaced by "~ml": job.xml keeps job.~ml, replacing an
// older backup) and the new file renamed into place. The file keeps its permissions.
bool writeWithBackup(const QString &path, const QByteArray &data, QString *error);
QString backupPath(const QString &path);
