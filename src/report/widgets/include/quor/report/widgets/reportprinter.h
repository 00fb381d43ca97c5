#pragma once

#include <quor/report/prepared.h>

class QPrinter;

namespace quor::report {

// Prints prepared pages on `printer` (its current printer, page range and settings), `copies`
// times. Each page's paper size and orientation are set before it is printed. Returns false
// with a reason when the printer cannot be started.
bool printReport(const PreparedReport &report, QPrinter *printer, int copies, QString *error);

} // namespace quor::report
