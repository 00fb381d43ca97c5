#pragma once

#include <QByteArray>
#include <QString>

namespace quor::report {

// Reads the text of an RTF document: paragraphs, tabs, escaped characters (\'hh as
// Windows-1252, \uN), leaving out font and colour tables, pictures and other destinations.
QString rtfToPlainText(const QByteArray &rtf);
// The bytes of the first PNG or JPEG picture (\pict with \pngblip or \jpegblip, hex coded) of an
// RTF document; empty when there is none.
QByteArray rtfFirstPicture(const QByteArray &rtf);

} // namespace quor::report
