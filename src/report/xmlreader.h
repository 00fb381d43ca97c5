#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace quor::report {

// One element of a template: its tag, its attributes in document order, and its child elements.
// Text content is not kept: `.fr3` files carry everything in attributes.
struct XmlNode
{
    QString name;
    QList<QPair<QString, QString>> attributes;
    std::vector<XmlNode> children;
    int line = 0;
    int span = -1; // index of the element's XmlSpan when the parse recorded them

    // The value of the attribute `key` (exact spelling), or `fallback` when the element lacks it.
    QString attribute(QStringView key, const QString &fallback = {}) const;
    bool hasAttribute(QStringView key) const;
    // Sets or replaces an attribute, keeping the position of an existing one.
    void setAttribute(const QString &key, const QString &value);
};

// Where an element lies in the parsed bytes (offsets into the document), so that a writer can
// change some attributes and copy the rest of the document byte for byte.
struct XmlSpan
{
    struct Attribute
    {
        qsizetype valueStart = 0, valueEnd = 0; // the value between its quotes
    };
    qsizetype start = 0; // '<' of the start tag
    qsizetype attrsEnd = 0; // after the tag name or the last attribute's closing quote
    qsizetype tagEnd = 0; // after the start tag's '>' (or "/>")
    qsizetype closeStart = 0; // '<' of the end tag; tagEnd for an empty element
    qsizetype end = 0; // after the element's last byte
    bool empty = false; // written as <Name .../>
    std::vector<Attribute> attributes; // in the order of XmlNode::attributes
};

// A tolerant reader for the XML that report designers write. It accepts what real templates
// contain and strict parsers refuse: an attribute value that is not valid UTF-8 is decoded as
// Windows-1252, and whatever follows the root element is ignored. Everything else that is not
// well-formed (unclosed or mismatched tags, broken attribute syntax, unknown entities, a file
// with no root element) is an error.
class XmlReader
{
public:
    // Parses `data` into `root`. On failure returns false and, when `error` is given, says what
    // is wrong and on which line.
    // With `spans`, each element's XmlNode::span indexes its place in the bytes there (document
    // order: the root is 0).
    static bool parse(const QByteArray &data, XmlNode *root, QString *error, std::vector<XmlSpan> *spans = nullptr);

    // Decodes bytes as UTF-8 when they are valid UTF-8, and as Windows-1252 otherwise.
    static QString decodeText(QByteArrayView bytes);
};

// Escapes an attribute value for writing between double quotes; line breaks and tabs become
// character references so that reading it back gives the same text.
QByteArray escapeAttribute(const QString &value);
// Writes an element tree as UTF-8 XML with a declaration, one element a line, two blanks of
// indent a level.
QByteArray writeXml(const XmlNode &root);

} // namespace quor::report
