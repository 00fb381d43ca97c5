#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QIODevice;
class Workbook;

// The processing loop that fills a workbook from a descriptor, apart from any window: the caller
// supplies the hooks through which the status window, the stop command and event processing
// take part.
namespace descriptor {

struct ProcessOptions
{
    bool debug = false;
    bool speedup = false;
    QLocale locale = QLocale::system();
};

class ProcessHooks
{
public:
    virtual ~ProcessHooks() = default;
    // Lets pending window events run (every 1000 lines unless speedup is on).
    virtual void pumpEvents() { }
    // True once the user asked to stop; looked at before each line.
    virtual bool stopRequested() { return false; }
    // Debug mode: the 1-based number and raw text of the line being processed.
    virtual void showLine(qint64 number, const QString &text)
    {
        Q_UNUSED(number);
        Q_UNUSED(text);
    }
    // Debug mode: a batch of 1000 lines is done (the raw text shown so far can go).
    virtual void batchDone() { }
    // The number of lines processed so far (unless speedup is on).
    virtual void progress(qint64 lines) { Q_UNUSED(lines); }
};

struct ProcessResult
{
    enum Outcome { Completed, Stopped, Failed };
    Outcome outcome = Completed;
    // For Failed: "Line#: " + number + CR LF + the text in question + CR LF + the reason.
    QString report;
    // Data lines consumed (blank lines count, note continuation lines do not).
    qint64 lines = 0;
    // Macro commands that were skipped because they are not supported, one "Line n: command"
    // entry each.
    QStringList skippedMacros;
};

// Reads the descriptor from `file` and fills `book`. On a stop request the text "STOPPED BY USER"
// goes into the cell addressed last. On an error the cells written so far stay in `book`.
ProcessResult process(QIODevice *file, Workbook &book, const ProcessOptions &options, ProcessHooks &hooks);

} // namespace descriptor
