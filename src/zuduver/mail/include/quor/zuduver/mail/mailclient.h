#pragma once

#include <QString>
#include <QStringList>

// Hands a message to the desktop's mail program, which shows it in a compose window for the user
// to send. The program is the one the desktop names as the handler of mailto links
// (`xdg-mime query default x-scheme-handler/mailto`). Only Thunderbird takes attachments on its
// command line (`thunderbird -compose ...`); every other program would silently drop them, so
// the hand-off refuses such a program as one that cannot be started, and the callers fall back
// to the program's own mail form. Programs are always started with an argument list, never
// through a shell.
namespace mailclient {

struct ComposeRequest
{
    QString to;
    QString subject;
    QString body;
    QStringList attachments; // full paths
};

enum class Status {
    Opened, // the compose window was asked for
    CannotStart, // no mail program, or one that cannot take attachments
    Failed, // the mail program could not be run or reported a failure
};

struct Result
{
    Status status = Status::CannotStart;
    QString error;
    bool ok() const { return status == Status::Opened; }
};

// The desktop entry handling mailto links ("thunderbird.desktop"); empty with `error` when the
// desktop names none.
QString mailtoHandler(QString *error);
// True when `handler` is Thunderbird's desktop entry.
bool takesAttachments(const QString &handler);
// The value of Thunderbird's -compose option for `request`. Quotes in the texts become
// typographic ones and file URLs escape quotes and commas, so no text can end its field early and
// add a field (an attachment) of its own.
QString composeArgument(const ComposeRequest &request);

// Opens the compose window. With `wait` the call returns when the mail program's command has
// ended (at once when Thunderbird is already running), processing window events meanwhile, and
// a non-zero exit status is a failure; without it the program is started and left to run.
Result compose(const ComposeRequest &request, bool wait);

} // namespace mailclient
