#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quor::report {

// What a report's own PropData block holds: the binary form of its Datasets and Variables lists,
// written by designers in place of the XML elements of that name.
struct ReportPropData
{
    QStringList dataSets;
    std::vector<std::pair<QString, QString>> variables; // name, value (an expression); no categories
};

// Reads the block (the bytes of the PropData hex text). Returns false when it is not a property
// stream; what could be read before a malformed part is kept.
bool readReportPropData(const QByteArray &blob, ReportPropData *out);

} // namespace quor::report
