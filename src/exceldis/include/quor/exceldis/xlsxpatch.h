#pragma once

#include <QByteArray>
#include <QString>

// Changes to an .xlsx file after the writing library has closed it, for what the library
// cannot express.
namespace xlsx {

// In styles.xml: every cell format that carries the "hidden" protection mark gets the quote
// prefix flag instead. Returns the changed text.
QByteArray quotePrefixStyles(const QByteArray &styles);

// Rewrites the package at `path` with quotePrefixStyles() applied to xl/styles.xml. The other
// parts are copied as they are, without recompressing them.
bool quotePrefixPackage(const QString &path, QString *error);

} // namespace xlsx
