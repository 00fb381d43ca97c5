/*
 * Helpers that tests use to drive outside programs and check what they produce. They cover
 * pdftotext and pdfinfo for PDFs, a polling wait that keeps this process's event loop running, the
 * environment for the program under test, and a flat text dump of SQL rows. Each outside process
 * is waited on for at most 30 seconds.
 */
#include "testtools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

bool toolsRequired()
{
    // Only the exact value "1" turns this on; values such as "true" or "yes" do not.
    return qEnvironmentVariable("QUOR_REQUIRE_TOOLS") == u"1"_s;
}

QString missingTools(const QStringList &programs)
{
    QStringList missing;
    for (const QString &program : programs) {
        // Each name is looked up on PATH, and the result keeps the order the names were given in.
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing.append(program);
    }
    return missing.join(u", "_s);
}

namespace {

// pdftotext reading `source` (a file, or "-" for `input`) and writing the text to its output.
QString runPdftotext(const QString &source, bool layout, const QByteArray &input)
{
    QStringList arguments;
    if (layout)
        arguments << u"-layout"_s;
    QProcess p;
    // The final "-" sends the text to standard output.
    p.start(u"pdftotext"_s, arguments << source << u"-"_s);
    if (!input.isEmpty())
        p.write(input);
    // Closing the write channel ends stdin, so a pdftotext that reads the PDF from "-" sees the
    // end of its input.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return u"<pdftotext failed: %1>"_s.arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

QString pdfText(const QString &path, bool layout)
{
    return runPdftotext(path, layout, {});
}

QString pdfText(const QByteArray &pdf, bool layout)
{
    return runPdftotext(u"-"_s, layout, pdf);
}

QString pdfInfo(const QString &path)
{
    QProcess p;
    p.start(u"pdfinfo"_s, {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &path)
{
    for (const QString &line : pdfInfo(path).split(u'\n')) {
        if (line.startsWith(u"Pages:"_s))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

QString withoutDuration(QString text)
{
    // Every match is replaced: "timed out after 125 ms" becomes "timed out after N ms".
    return text.replace(QRegularExpression(u"after \\d+ ms"_s), u"after N ms"_s);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so it runs at least once, even with a timeout
    // of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // A short pass through the event loop, so that signals and timers of this process go on.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QProcessEnvironment programEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"TMPDIR"_s, home);
    // The instance channel's socket lives in the runtime folder: one per test keeps programs that
    // tests run side by side from closing each other.
    env.insert(u"XDG_RUNTIME_DIR"_s, home);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.remove(u"CUPS_SERVER"_s);
    return env;
}

QStringList tableRows(const QSqlDatabase &db, const QString &sql)
{
    QStringList result;
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {u"<error> "_s + q.lastError().text()};
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values.append(q.value(i).isNull() ? u"NULL"_s : q.value(i).toString());
        result.append(values.join(u'|'));
    }
    return result;
}
