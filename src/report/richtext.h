#pragma once

#include <QByteArray>
#include <QString>

namespace quor::report {

// Reads the text of an RTF document: paragraphs, tabs, escaped characters (\'hh as
// Windows-1252, \uN), leaving out font and colour tables, pictures and other destinations.
QString rtfToPlainText(const QByteArray &rtf);

} // namespace quor::report
