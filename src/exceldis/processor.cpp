/*
 * Runs the descriptor line by line. Each line is split into fields: the first addresses a cell as
 * R<row>C<column>, the second and third give a value and its type, and an optional fourth holds a
 * bracketed Excel 4 macro command for that cell. The hooks are called between lines to check for a
 * stop, let events run, report progress and, in debug mode, show the raw text. The first bad line
 * ends the run with a report, while unsupported macros are only recorded.
 */
#include <quor/exceldis/processor.h>

#include <quor/exceldis/descriptor.h>
#include <quor/exceldis/workbook.h>

#include <quor/shared/clipper.h>

using namespace Qt::StringLiterals;

namespace descriptor {

namespace {

QString lineReport(qint64 counter, const QString &text, const QString &reason)
{
    // counter counts the lines before this one, so counter + 1 is the 1-based number of the line
    // being reported; the text and the reason follow on lines of their own.
    return u"Line#: %1\r\n%2\r\n%3"_s.arg(counter + 1).arg(text, reason);
}

} // namespace

ProcessResult process(QIODevice *file, Workbook &book, const ProcessOptions &options, ProcessHooks &hooks)
{
    ProcessResult result;
    LineReader reader(file);
    const QChar separator = dateSeparator(options.locale);
    const NumberReader numbers(options.locale);
    // Speedup turns off all pacing, so there is no event pumping, progress or debug output; debug
    // therefore has effect only when speedup is off.
    const bool paced = !options.speedup;
    const bool debug = options.debug && paced;
    qint64 counter = 0;
    int batch = 0;
    // row and column keep the cell addressed last; row stays 0 until a line addresses one, so a
    // stop before that writes nothing.
    int row = 0;
    int column = 0;
    QString error;
    QString line; // one buffer for every line: its storage is reused

    auto failWith = [&](const QString &text, const QString &reason) {
        result.outcome = ProcessResult::Failed;
        result.report = lineReport(counter, text, reason);
        // The failing line is not counted yet, so lines is the number of lines finished before it.
        result.lines = counter;
        return result;
    };

    while (!reader.atEnd()) {
        if (hooks.stopRequested()) {
            if (row > 0)
                book.setText(row, column, u"STOPPED BY USER"_s, nullptr);
            result.outcome = ProcessResult::Stopped;
            result.lines = counter;
            return result;
        }
        reader.readLine(line);
        if (debug)
            hooks.showLine(counter + 1, line);

        // A line that Clipper::Empty reports as empty writes nothing but is still counted below.
        if (!Clipper::Empty(line)) {
            const Fields fields = splitFields(line);
            // Without a cell reference the line writes no value, and a macro command in it acts on
            // the active cell as earlier lines left it.
            if (!fields[0].isEmpty()) {
                CellReference reference;
                if (!parseCellReference(fields[0], &reference))
                    return failWith(fields[0].toString(),
                        u"\"%1\" is not a cell reference of the form R<row>C<column>"_s.arg(fields[0]));
                if (fields.size() < 3)
                    return failWith(line, u"A line with a cell reference needs a value and a type"_s);
                row = reference.row;
                column = reference.column;
                const QStringView value = fields[1];
                bool written = true;
                switch (valueType(fields[2])) {
                case ValueType::Number: {
                    double number = 0;
                    // A number that cannot be read or stored falls back to the raw text, so only a
                    // failure of that text write ends the run; its error replaces any error from
                    // setNumber.
                    written = numbers.read(value, &number) && book.setNumber(row, column, number, &error);
                    if (!written)
                        written = book.setText(row, column, value, &error);
                    break;
                }
                case ValueType::Date: {
                    QDate date;
                    written = toDate(value, separator, &date) && book.setDate(row, column, date, &error);
                    if (!written)
                        written = book.setText(row, column, value, &error);
                    break;
                }
                case ValueType::Text:
                    written = book.setQuotedText(row, column, value, &error);
                    break;
                case ValueType::Formula:
                    written = book.setFormula(row, column, value, &error);
                    break;
                // No value is written, but the reference still becomes the cell that a stop or a
                // macro command acts on.
                case ValueType::None:
                    break;
                }
                if (!written)
                    return failWith(value.toString(), error);
            }

            if (fields.size() == 4) {
                QString command = fields[3].toString();
                if (command.startsWith(u"[NOTE"_s)) {
                    // The note's text goes on on the next line of the file, which is not a data
                    // line of its own.
                    command += u'\n';
                    command += reader.readLine();
                }
                // The first and last characters are dropped, so "[FORMAT.FONT(...)]" becomes
                // "FORMAT.FONT(...)"; for a note the last one is that of the continuation line. A
                // text of fewer than two characters gives no command.
                command = command.size() >= 2 ? command.mid(1, command.size() - 2) : QString();
                if (!Clipper::Empty(Clipper::Trim(fields[0].toString())) && !book.activate(row, column, &error))
                    return failWith(command, error);
                if (!Clipper::Empty(command)) {
                    switch (book.executeExcel4Macro(command, &error)) {
                    case Workbook::MacroResult::Done:
                        break;
                    case Workbook::MacroResult::Unsupported:
                        // An unsupported command is recorded with its 1-based line number and the
                        // run goes on.
                        result.skippedMacros.append(u"Line %1: %2"_s.arg(counter + 1).arg(command));
                        break;
                    case Workbook::MacroResult::Failed:
                        return failWith(command, error);
                    }
                }
            }
        }

        ++counter;
        ++batch;
        // Every 1000th line lets events run, and progress goes out for every line.
        if (paced) {
            if (batch == 1000) {
                hooks.pumpEvents();
                batch = 0;
                if (debug)
                    hooks.batchDone();
            }
            hooks.progress(counter);
        }
    }
    // A read error is found only after the loop and is reported with no line text.
    if (reader.failed())
        return failWith(QString(), u"The descriptor file cannot be read"_s);
    result.lines = counter;
    return result;
}

} // namespace descriptor
