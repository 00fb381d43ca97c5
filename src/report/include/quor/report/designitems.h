#pragma once

#include <quor/report/prepared.h>
#include <quor/report/template.h>

#include <QStringList>

#include <memory>

namespace quor::report {

// Draws the objects of a template as a designer shows them, through the same object builder and
// painter the engine prepares pages with, so that the design looks like the output: a memo shows
// its text as written (expressions in their brackets, not their values), a picture its embedded
// image or the file it links, a barcode its bars when its data is written out.
class DesignItems final
{
public:
    // `templateFolder` is where pictures named by the template are looked for.
    explicit DesignItems(const QString &templateFolder);
    ~DesignItems();
    DesignItems(const DesignItems &) = delete;
    DesignItems &operator=(const DesignItems &) = delete;

    // The item that draws `object` at its design rectangle (relative to its band).
    PreparedItem item(const ReportObject &object);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The parser's message for `expression`, or an empty string when it parses.
QString expressionError(const QString &expression);
// The messages of the bracketed expressions of a memo's text (with its own delimiters) that do
// not parse, each naming the expression; empty when all of them parse.
QStringList textExpressionErrors(const ReportObject &memo);

} // namespace quor::report
