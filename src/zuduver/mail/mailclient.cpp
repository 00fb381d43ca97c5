/*
 * Hands a message to the desktop's mail program for the user to finish, instead of sending it
 * directly. compose asks xdg-mime which program handles mailto links and goes on only when that
 * name contains "thunderbird". It then looks up the thunderbird executable and runs it with
 * -compose and one argument built by composeArgument. The program is either started detached, so
 * compose returns at once, or run under a local event loop until it exits. Every failure comes
 * back as text in the Result rather than as a dialog.
 */
#include <quor/zuduver/mail/mailclient.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace mailclient {

namespace {

// Each field of the compose argument is wrapped in single quotes, so an apostrophe would end the
// field early; it becomes U+2019 instead, so don't turns into don’t.
QString fieldText(const QString &text)
{
    QString result = text;
    result.replace(u'\'', QChar(0x2019));
    return result;
}

QString fileUrl(const QString &path)
{
    QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    url.replace(u"'"_s, u"%27"_s);
    url.replace(u","_s, u"%2C"_s);
    return url;
}

} // namespace

// error must point to a string; it is set only when the result is empty. Each wait is capped at
// ten seconds, and a query that hangs is killed and given one more second to end.
QString mailtoHandler(QString *error)
{
    QProcess query;
    query.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, u"x-scheme-handler/mailto"_s});
    if (!query.waitForStarted(10000)) {
        *error = u"The desktop cannot name its mail program: "_s + query.errorString();
        return {};
    }
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(1000);
        *error = u"The desktop did not name its mail program in time"_s;
        return {};
    }
    const QString handler = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0 || handler.isEmpty()) {
        *error = u"The desktop has no mail program for e-mail links"_s;
        return {};
    }
    return handler;
}

bool takesAttachments(const QString &handler)
{
    return handler.contains(u"thunderbird"_s, Qt::CaseInsensitive);
}

// Empty fields are left out, so an empty request gives an empty string; a full one gives
// to='…',subject='…',body='…',attachment='url1,url2'.
QString composeArgument(const ComposeRequest &request)
{
    QStringList fields;
    if (!request.to.isEmpty())
        fields.append(u"to='%1'"_s.arg(fieldText(request.to)));
    if (!request.subject.isEmpty())
        fields.append(u"subject='%1'"_s.arg(fieldText(request.subject)));
    if (!request.body.isEmpty())
        fields.append(u"body='%1'"_s.arg(fieldText(request.body)));
    if (!request.attachments.isEmpty()) {
        QStringList urls;
        for (const QString &path : request.attachments)
            urls.append(fileUrl(path));
        fields.append(u"attachment='%1'"_s.arg(urls.join(u',')));
    }
    return fields.join(u',');
}

Result compose(const ComposeRequest &request, bool wait)
{
    Result result;
    const QString handler = mailtoHandler(&result.error);
    if (handler.isEmpty())
        return result;
    if (!takesAttachments(handler)) {
        result.error = u"The mail program %1 cannot take attachments"_s.arg(handler);
        return result;
    }
    const QString program = QStandardPaths::findExecutable(u"thunderbird"_s);
    if (program.isEmpty()) {
        result.status = Status::Failed;
        result.error = u"The mail program thunderbird cannot be found"_s;
        return result;
    }
    const QStringList arguments {u"-compose"_s, composeArgument(request)};
    if (!wait) {
        if (!QProcess::startDetached(program, arguments)) {
            result.status = Status::Failed;
            result.error = u"The mail program thunderbird could not be started"_s;
            return result;
        }
        result.status = Status::Opened;
        return result;
    }
    // With wait, a local event loop keeps window events running until the program ends, and its
    // output goes to this process's own streams.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    // The loop is entered only while the process runs; a start that failed at once is checked
    // below without waiting.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.error() == QProcess::FailedToStart) {
        result.status = Status::Failed;
        result.error = u"The mail program thunderbird could not be started: "_s + process.errorString();
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.status = Status::Failed;
        result.error = u"The mail program thunderbird did not accept the message"_s;
        return result;
    }
    result.status = Status::Opened;
    return result;
}

} // namespace mailclient
