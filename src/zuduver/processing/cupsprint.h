#pragma once

#include <QString>

// Printing without Qt's printer classes: a PDF handed to the print system's `lp` command. The
// renderer prints this way when it runs without a host; Word documents are printed this way too.
namespace cupsprint {

// Sends the PDF at `path` to `printer` (the default destination when empty), `copies` times.
// False with the reason when `lp` cannot be started or refuses the job.
bool printPdf(const QString &path, const QString &printer, int copies, QString *error);

} // namespace cupsprint
