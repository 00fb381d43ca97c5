/*
 * Writes a crash report when the program terminates on an uncaught exception. install stores the
 * program name and version in function-local statics and sets onTerminate as the terminate
 * handler. onTerminate recovers the exception's message and hands it to report, which writes a
 * masked text file, echoes the text to stderr and shows an error dialog before the process aborts.
 */
#include <quor/platform/errorreport.h>
#include <quor/platform/secrets.h>

#include <quor/platform/ui.h>

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace Qt::StringLiterals;

namespace errorreport {

namespace {

QString &programName()
{
    static QString name;
    return name;
}

QString &programVersion()
{
    static QString version;
    return version;
}

[[noreturn]] void onTerminate()
{
    // Kept when terminate is reached with no active exception, or with one not derived from
    // std::exception.
    QString what = u"unknown error"_s;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            what = QString::fromLocal8Bit(e.what());
        } catch (...) { }
    }
    report(what);
    std::abort();
}

} // namespace

QString report(const QString &what)
{
    // Reports go into a quor subfolder of the generic data location, or into the temp folder when
    // no writable data location is known.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).isEmpty()
        ? QDir::tempPath()
        : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quor"_s;
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTime();
    const QString path
        = folder + u"/"_s + programName() + u"-crash-"_s + now.toString(u"yyyyMMdd-HHmmss"_s) + u".txt"_s;
    const QString text = u"Program: %1%2\nTime: %3\nError: %4\n"_s.arg(
        programName(), programVersion(), now.toString(Qt::ISODate), secrets::masked(what));
    QSaveFile file(path);
    QString written;
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        // written stays empty when the save fails, so the dialog leaves out the path and the
        // caller gets an empty string.
        if (file.commit())
            written = path;
    }
    std::fprintf(stderr, "%s", text.toLocal8Bit().constData());
    ui::errorDialog(u"An unexpected error stopped the program:\n"_s + what
        + (written.isEmpty() ? QString() : u"\nA report was written to "_s + written));
    return written;
}

void install(const QString &name, const QString &versionText)
{
    programName() = name;
    programVersion() = versionText;
    std::set_terminate(&onTerminate);
}

} // namespace errorreport
