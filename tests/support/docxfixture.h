#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Small .docx files built part by part, so that each test shows the XML its case is about.
namespace docxfixture {

// The w:document of `body` (the children of w:body), with the w: and r: namespaces declared.
QByteArray documentXml(const QString &body);

// A zip archive of `parts` (name, bytes), deflated.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &parts);

// A minimal .docx whose body is `body`, with `extra` parts beside it (headers, say).
QByteArray docx(const QString &body, const QList<std::pair<QString, QByteArray>> &extra = {});

// The bytes of the part `name` of the archive `zip`, empty when it has none.
QByteArray partOf(const QByteArray &zip, const QString &name);

// The text of each paragraph of a part, in order: w:t text, w:br as "\n", w:tab as "\t".
QStringList paragraphs(const QByteArray &xml);

} // namespace docxfixture
