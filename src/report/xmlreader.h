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

    // The value of the attribute `key` (exact spelling), or `fallback` when the element lacks it.
    QString attribute(QStringView key, const QString &fallback = {}) const;
    bool hasAttribute(QStringView key) const;
    // Sets or replaces an attribute, keeping the position of an existing one.
    void setAttribute(const QString &key, const QString &value);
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
    static bool parse(const QByteArray &data, XmlNode *root, QString *error);

    // Decodes bytes as UTF-8 when they are valid UTF-8, and as Windows-1252 otherwise.
    static QString decodeText(QByteArrayView bytes);
};

} // namespace quor::report
