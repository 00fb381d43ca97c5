#pragma once

#include "xmlreader.h"
#include <quor/report/template.h>

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace quor::report {

// One element of the document a template was read from. Ids are indexes in document order.
struct SourceElement
{
    QString name;
    QStringList keys; // attribute names, in the order of span.attributes
    XmlSpan span;
    int parent = -1;
    std::vector<int> children;
};

// The document behind a loaded template: its bytes, where each element lies in them, and the
// model as it was read, against which the writer finds what changed.
struct TemplateSource
{
    QByteArray bytes; // the document the spans index (for an inherited report: its merged tree)
    QByteArray original; // the file as read, written back when nothing changed
    std::vector<SourceElement> elements;
    Template loaded; // the model as read; its own `source` is null

    // Indexes the elements of a tree parsed with spans.
    void index(const XmlNode &root);
};

} // namespace quor::report
