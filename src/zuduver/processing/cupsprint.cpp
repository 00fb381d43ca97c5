/*
 * Prints a PDF by running the `lp` command and waiting for it, turning a failure to start, a
 * timeout or a nonzero exit into false with a reason when one is asked for.
 */
#include "cupsprint.h"

#include <QProcess>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cupsprint {

bool printPdf(const QString &path, const QString &printer, int copies, QString *error)
{
    QStringList arguments;
    if (!printer.isEmpty())
        arguments << u"-d"_s << printer;
    // A copy count below 1 becomes 1, so copies 0 gives `-n 1`; `--` ends the options, so a path
    // starting with a dash is still read as the file.
    arguments << u"-n"_s << QString::number(std::max(1, copies)) << u"--"_s << path;
    QProcess lp;
    lp.start(u"lp"_s, arguments);
    if (!lp.waitForStarted(10000)) {
        if (error)
            *error = u"The print system cannot be reached: "_s + lp.errorString();
        return false;
    }
    lp.closeWriteChannel();
    if (!lp.waitForFinished(60000) || lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        if (error)
            *error
                = u"The print system refused the job: "_s + QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

} // namespace cupsprint
