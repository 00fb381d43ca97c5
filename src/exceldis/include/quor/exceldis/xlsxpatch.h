#pragma once

#include <QByteArray>
#include <QString>

// Changes to an .xlsx file after the writing library has closed it, for what the library
// cannot express.
namespace xlsx {

// In styles.xml: every cell format that carries the "hidden" protection mark gets the quote
// prefix flag instead. Returns the changed text.
QByteArray quotePrefixStyles(const QByteArray &styles);

// Formula cells as the writing library leaves them carry a stored result of 0, which spreadsheet
// programs that trust stored results would show. Without a stored result they calculate it.
// Returns the changed text; `carry` holds the end of the text that may begin a match and must be
// passed in again with the next piece (and written out after the last one).
QByteArray dropFormulaResults(const QByteArray &piece, QByteArray *carry);

// Rewrites the package at `path`: quotePrefixStyles() applied to xl/styles.xml when `quotePrefix`
// is set, dropFormulaResults() to the worksheets when `formulas` is set. The other parts are
// copied as they are, without recompressing them.
bool finishPackage(const QString &path, bool quotePrefix, bool formulas, QString *error);

} // namespace xlsx
