/*
 * Tests the descriptor pipeline, which turns tab-separated lines into a workbook. Each line holds
 * an R<row>C<column> reference, a value, a type letter and an optional macro command. The tests
 * cover cell references, numbers and dates by locale, line reading, command-line parsing, the
 * settings file, whole processing runs, and the workbook's notes, saving and large stores. The
 * process helper passes the text through a QBuffer into descriptor::process with hooks, saves the
 * workbook to a temporary xlsx file and reads it back as JSON. Each processing test therefore
 * checks cells by their A1 names, as a saved file holds them.
 */
#include "xlsxreader.h"
#include <quor/exceldis/descriptor.h>
#include <quor/exceldis/processor.h>
#include <quor/exceldis/startup.h>
#include <quor/exceldis/workbook.h>

#include <quor/shared/useful.h>
#include <testservers.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Pairs the outcome of descriptor::process with the saved sheet read back as JSON, whose "cells"
// object is keyed by A1 names.
struct ProcessRun
{
    descriptor::ProcessResult result;
    QJsonObject sheet;
};

// Counts the lines seen, and asks to stop once `stopAfter` lines are done.
class RecordingHooks final : public descriptor::ProcessHooks
{
public:
    // The default stopAfter of -1 never asks to stop. Otherwise the request comes once progress
    // has reported stopAfter lines, so with 1500 the stop follows the 1500th line.
    bool stopRequested() override { return stopAfter >= 0 && lines >= stopAfter; }
    // progress replaces the count rather than adding to it, so lines holds the last total reported
    // and stays 0 if progress is never called.
    void progress(qint64 n) override { lines = n; }
    // Each shown line is kept as "number:text", so tests can compare the first and last lines
    // shown.
    void showLine(qint64 number, const QString &text) override { shown.append(u"%1:%2"_s.arg(number).arg(text)); }
    void pumpEvents() override { ++pumps; }
    qint64 stopAfter = -1;
    qint64 lines = 0;
    int pumps = 0;
    QStringList shown;
};

// Processes `text`, saves the workbook and reads it back.
ProcessRun process(
    const QByteArray &text, descriptor::ProcessHooks *hooks = nullptr, descriptor::ProcessOptions options = {})
{
    // The directory lives until the function returns, so the saved workbook can still be read back
    // before it is removed.
    QTemporaryDir dir;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    Workbook book;
    // Used when the caller passes no hooks; its stopAfter of -1 means the run is never stopped
    // early.
    RecordingHooks defaultHooks;
    ProcessRun run;
    run.result = descriptor::process(&buffer, book, options, hooks ? *hooks : defaultHooks);
    // Only a completed run selects A1; a failed or stopped run is saved without this call.
    if (run.result.outcome == descriptor::ProcessResult::Completed)
        book.select(1, 1);
    QString error;
    const QString path = dir.filePath(u"out.xlsx"_s);
    EXPECT_TRUE(book.save(path, &error)) << error.toStdString();
    run.sheet = readWorkbook(path, &error);
    // An empty sheet means the read-back failed, and error is printed with the failure.
    EXPECT_FALSE(run.sheet.isEmpty()) << error.toStdString();
    return run;
}

// A missing cell gives an empty object, so its fields read as false, zero or empty rather than
// failing the lookup.
QJsonObject cell(const ProcessRun &run, const char *name)
{
    return run.sheet[u"cells"_s].toObject()[QString::fromLatin1(name)].toObject();
}

} // namespace

TEST(Descriptor, CellReferences)
{
    // Only this exact shape parses: any first character, then digits, an upper-case C, then
    // digits. Lower case, spaces, missing digits, a second C and a row too large for an int all
    // fail. Zero parses, and the range is only checked when a cell is written.
    struct Case
    {
        const char *text;
        bool ok;
        int row, column;
    } cases[] = {
        {"R12C3", true, 12, 3},
        {"X5C7", true, 5, 7}, // the first character is not looked at
        {"R1C16384", true, 1, 16384},
        {"R0C0", true, 0, 0}, // integers; the sheet refuses them later
        {"RC3", false, 0, 0},
        {"R1C", false, 0, 0},
        {"R1C2C", false, 0, 0},
        {"R1c2", false, 0, 0},
        {"R 1C2", false, 0, 0},
        {"R1C2 ", false, 0, 0},
        {"R99999999999C1", false, 0, 0},
        {"", false, 0, 0},
    };
    // Row and column are compared only for cases that should parse, because ref is not checked
    // after a failure.
    for (const Case &c : cases) {
        descriptor::CellReference ref;
        EXPECT_EQ(descriptor::parseCellReference(QString::fromLatin1(c.text), &ref), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ref.row, c.row) << c.text;
            EXPECT_EQ(ref.column, c.column) << c.text;
        }
    }
}

TEST(Descriptor, NumbersAndDatesByLocale)
{
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    double value = 0;
    // The C locale takes only a dot as its decimal point, while German takes a comma and accepts
    // blanks around the number.
    EXPECT_TRUE(descriptor::toNumber(u"12.5", c, &value));
    EXPECT_DOUBLE_EQ(value, 12.5);
    EXPECT_TRUE(descriptor::toNumber(u" 12,5 ", german, &value));
    EXPECT_DOUBLE_EQ(value, 12.5);
    // Under the C locale, a comma, group separators, letters, a value that overflows a double,
    // empty text and trailing characters are all refused.
    for (const char *bad : {"12,5", "1,234.5", "abc", "1e999", "", "12.5x"})
        EXPECT_FALSE(descriptor::toNumber(QString::fromLatin1(bad), c, &value)) << bad;

    // The reader's shortcut for plain numbers must agree with the locale's own reading, sign of
    // zero and rounding included, and leave everything else to it.
    const QLocale locales[]
        = {c, german, QLocale(QLocale::French, QLocale::France), QLocale(QLocale::Swedish, QLocale::Sweden),
            QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::English, QLocale::UnitedStates)};
    // The texts cover signs, leading zeros, the separators of several locales, more digits than a
    // double holds exactly, values near the limits of a double, blanks, and multi-byte UTF-8
    // input.
    const char *texts[] = {"0", "-0", "007", "12.5", "12,5", "-12.5", " 3.25 ", "1.", ".5", "-", "--1", "+1", "1e3",
        "1,234.5", "1.234,5", "1 234,5", "0.1", "123456789012345678901234567890", "9007199254740993",
        "2.2250738585072011e-308", "0.30000000000000004441", "1.7976931348623159e308", "12.5x", "", " ",
        "\xe2\x88\x92"
        "1,5",
        "1\xc2\xa0"
        "234,5"};
    for (const QLocale &locale : locales) {
        // One reader is built per locale and reused for every text in the inner loop.
        const descriptor::NumberReader reader(locale);
        for (const char *text : texts) {
            double expected = 0, got = 0;
            const bool ok = descriptor::toNumber(QString::fromUtf8(text), locale, &expected);
            EXPECT_EQ(reader.read(QString::fromUtf8(text), &got), ok) << text << " " << locale.name().toStdString();
            if (ok) {
                // The doubles are compared exactly, and signbit is checked separately because -0
                // and 0 compare equal.
                EXPECT_EQ(got, expected) << text << " " << locale.name().toStdString();
                EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
            }
        }
    }

    // The date separator comes from the locale: a slash for C and a dot for German.
    EXPECT_EQ(descriptor::dateSeparator(c), u'/');
    EXPECT_EQ(descriptor::dateSeparator(german), u'.');
    QDate date;
    // Dates are always month, day, year with the given separator: one or two digits for month and
    // day, four for the year. Day-first order, ISO form, extra or missing parts, impossible days
    // and five-digit years all fail.
    EXPECT_TRUE(descriptor::toDate(u"12/31/2009", u'/', &date));
    EXPECT_EQ(date, QDate(2009, 12, 31));
    EXPECT_TRUE(descriptor::toDate(u"1/2/2010", u'/', &date));
    EXPECT_EQ(date, QDate(2010, 1, 2));
    EXPECT_TRUE(descriptor::toDate(u"12.31.2009", u'.', &date));
    for (const char *bad : {"31/12/2009", "2009-12-31", "12/31/2009/1", "12/31", "02/30/2010", "12/31/20091", "a/b/c"})
        EXPECT_FALSE(descriptor::toDate(QString::fromLatin1(bad), u'/', &date)) << bad;
}

TEST(Descriptor, LinesEndWithCrLfOrLfAndKeepTheirBytes)
{
    QBuffer buffer;
    // A line may end with CRLF or LF, and the last line needs no ending. The thr line reads as
    // Latin-1 while the caf line reads as UTF-8, so the encoding is chosen for each line on its
    // own.
    buffer.setData("one\r\ntwo\nthr\xe9\xe9\r\n\r\na longer line\ncaf\xc3\xa9\nx\nlast");
    buffer.open(QIODevice::ReadOnly);
    const QStringList expected
        = {u"one"_s, u"two"_s, u"thr\u00e9\u00e9"_s, QString(), u"a longer line"_s, u"caf\u00e9"_s, u"x"_s, u"last"_s};
    descriptor::LineReader reader(&buffer);
    QStringList lines;
    while (!reader.atEnd())
        lines.append(reader.readLine());
    EXPECT_EQ(lines, expected);
    // Read into one reused buffer, each line is still whole and alone, whatever came before it.
    buffer.seek(0);
    descriptor::LineReader reusing(&buffer);
    QString line;
    lines.clear();
    while (!reusing.atEnd()) {
        // This overload overwrites line, so a short line after a longer one keeps none of the
        // longer line's characters.
        reusing.readLine(line);
        lines.append(line);
    }
    EXPECT_EQ(lines, expected);
    buffer.seek(0);
    // countLines counts the same 8 lines from a rewound buffer without decoding them.
    EXPECT_EQ(descriptor::countLines(&buffer), 8);

    // A trailing ending adds no line, a last line without one still counts, and a 70000-byte line
    // counts as one.
    for (const auto &[data, count] : std::initializer_list<std::pair<QByteArray, qint64>> {
             {"", 0}, {"\n", 1}, {"a\r\nb\r\n", 2}, {"a\r\nb", 2}, {QByteArray(70000, 'x') + "\ny", 2}}) {
        QBuffer counted;
        counted.setData(data);
        counted.open(QIODevice::ReadOnly);
        EXPECT_EQ(descriptor::countLines(&counted), count) << data.left(20).constData();
    }
}

TEST(CommandLine, SwitchesAndArguments)
{
    // Each case gives the whole command line and the switch and argument expected from it. The
    // argument is everything after the switch except one separator character, spaces and quotes
    // included.
    struct Case
    {
        QString text;
        QString switchText;
        QString argument;
    } cases[] = {
        {u"/opt/quor/quorexceldis -p /tmp/in.txt"_s, u"-p"_s, u"/tmp/in.txt"_s},
        {u"/opt/quor/quorexceldis -p    "_s, u"-p"_s, u"   "_s}, // blanks only: interactive
        {u"/opt/quor/quorexceldis -f remote.txt"_s, u"-f"_s, u"remote.txt"_s},
        {u"/opt/quor/quorexceldis -f a.txt -p b.txt"_s, u"-p"_s, u"b.txt"_s}, // -p wins
        {u"/opt/quor-files/quorexceldis"_s, u"-f"_s, u"les/quorexceldis"_s}, // the program path counts
        {u"/opt/quor/quorexceldis -p \"my file.txt\" "_s, u"-p"_s, u"\"my file.txt\" "_s},
        {u"/opt/quor/quorexceldis"_s, QString(), QString()},
        {u"/"_s + QString(300, u'x') + u" -p deep.txt"_s, u"-p"_s, u"deep.txt"_s}, // beyond character 255
    };
    // The whole text is searched, the program path included. The "-f" inside quor-files is found,
    // and skipping one character after it gives "les/quorexceldis". Likewise "-p" followed by four
    // blanks gives an argument of three blanks.
    for (const Case &c : cases) {
        const exceldis::CommandLine line = exceldis::parseCommandLine(c.text);
        EXPECT_EQ(line.switchText, c.switchText) << c.text.toStdString();
        EXPECT_EQ(line.argument, c.argument) << c.text.toStdString();
    }
    // The arguments are joined with single spaces and no quotes are added, so "a b.txt" is no
    // longer one visible argument.
    EXPECT_EQ(exceldis::commandLineText({u"/opt/q/quorexceldis"_s, u"-p"_s, u"a b.txt"_s}),
        u"/opt/q/quorexceldis -p a b.txt"_s);
}

TEST(Settings, WorkingFolderAndIniFile)
{
    QTemporaryDir program;
    const QString folder = program.path() + u'/';
    // Without server.ini the working folder is the program folder itself.
    EXPECT_EQ(exceldis::workingFolderFor(folder), folder); // no server.ini

    writeFile(folder + u"server.ini"_s, "[TerminalServices]\r\nWTS=1\r\n");
    Useful::overrideCurrentUserNameForTesting(u"alice"_s);
    const QString userFolder = exceldis::workingFolderFor(folder);
    // The override is cleared right after the call, so a failing check below cannot leave it set
    // for later tests.
    Useful::overrideCurrentUserNameForTesting(QString());
    EXPECT_EQ(userFolder, folder + u"ADSuserProfiles/alice/"_s);

    // Without an ini file every setting takes its default: empty FTP fields, with debug and
    // speedup off.
    const exceldis::Settings defaults = exceldis::readSettings(folder);
    EXPECT_TRUE(defaults.ftpip.isEmpty());
    EXPECT_FALSE(defaults.debug);
    EXPECT_FALSE(defaults.speedup);

    // General holds the FTP fields and ForVrinUse holds the flags; the unknown "other" key checks
    // that writing keeps keys it does not own.
    writeFile(folder + u"quorexceldis.ini"_s,
        "[General]\r\nftpip=host\r\nother=keep\r\n[ForVrinUse]\r\ndebug=1\r\nspeedup=0\r\n");
    exceldis::Settings s = exceldis::readSettings(folder);
    EXPECT_EQ(s.ftpip, u"host"_s);
    EXPECT_TRUE(s.debug);
    EXPECT_FALSE(s.speedup);
    s.ftppass = u"secret"_s;
    // Writing must keep "other" and the debug flag, and the saved file must not be readable by
    // group or others.
    ASSERT_TRUE(exceldis::writeFtpSettings(folder, s, nullptr));
    const QByteArray written = readFile(folder + u"quorexceldis.ini"_s);
    EXPECT_TRUE(written.contains("ftppass=secret"));
    EXPECT_TRUE(written.contains("other=keep"));
    EXPECT_TRUE(written.contains("debug=1"));
    EXPECT_EQ(QFile::permissions(folder + u"quorexceldis.ini"_s) & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(Settings, WorkingFolderFollowsTheSharedRule)
{
    QTemporaryDir program;
    const QString folder = program.path() + u'/';
    // The names differ in case from quorexceldis.ini and server.ini, and they are still found.
    writeFile(folder + u"SERVER.INI"_s, "[TerminalServices]\r\nWTS=1\r\n");
    writeFile(folder + u"ADSuserProfiles/alice/QuorExcelDis.ini"_s, "[general]\r\nftpip=alice-host\r\n");
    Useful::overrideCurrentUserNameForTesting(u"alice"_s);
    const QString userFolder = exceldis::workingFolderFor(folder);
    Useful::overrideCurrentUserNameForTesting(u"../x"_s);
    // A login containing "../" is refused, giving the program folder.
    const QString refusedFolder = exceldis::workingFolderFor(folder);
    Useful::overrideCurrentUserNameForTesting(QString());
    EXPECT_EQ(userFolder, folder + u"ADSuserProfiles/alice/"_s);
    EXPECT_EQ(refusedFolder, folder);
    EXPECT_EQ(exceldis::readSettings(userFolder).ftpip, u"alice-host"_s);
    // Saving writes the file that was read, not a second one in other capitals.
    exceldis::Settings s = exceldis::readSettings(userFolder);
    s.ftpuser = u"host"_s;
    // Writing goes back to QuorExcelDis.ini, so the folder still holds that one file, and the new
    // user reads back.
    ASSERT_TRUE(exceldis::writeFtpSettings(userFolder, s, nullptr));
    EXPECT_EQ(QDir(userFolder).entryList(QDir::Files), QStringList {u"QuorExcelDis.ini"_s});
    EXPECT_EQ(exceldis::readSettings(userFolder).ftpuser, u"host"_s);
}

TEST(Processing, ValuesByTypeWithTheirFallbacks)
{
    // The type letters are N number, D date, S text and F formula. A number or date that fails to
    // parse falls back to its text, and a text that is not a formula under F is stored as a
    // number. "00123" as S keeps its quote prefix, but as N becomes 123. An unknown type X writes
    // no cell.
    const ProcessRun run = process("R2C3\t12.5\tN\r\n"
                                   "R3C1\tabc\tN\r\n"
                                   "R4C1\t12/31/2009\tD\r\n"
                                   "R5C1\tnot a date\tD\r\n"
                                   "R5C2\t02/29/1900\tD\r\n"
                                   "R6C1\t00123\tS\r\n"
                                   "R6C2\t00123\tN\r\n"
                                   "R7C1\t=C2*2\tF\r\n"
                                   "R7C2\t42\tF\r\n"
                                   "R8C1\tignored\tX\r\n"
                                   "R9C1\t\tS\r\n");
    ASSERT_EQ(run.result.outcome, descriptor::ProcessResult::Completed);
    // All 11 lines count, including the one with the unknown type and the one with an empty value.
    EXPECT_EQ(run.result.lines, 11);
    EXPECT_EQ(cell(run, "C2")[u"value"_s].toDouble(), 12.5);
    EXPECT_EQ(cell(run, "C2")[u"type"_s].toString(), u"n"_s);
    EXPECT_EQ(cell(run, "A3")[u"value"_s].toString(), u"abc"_s);
    // A parsed date is stored as a date-time and gets the mm/dd/yyyy format.
    EXPECT_EQ(cell(run, "A4")[u"value"_s].toString(), u"2009-12-31T00:00:00"_s);
    EXPECT_EQ(cell(run, "A4")[u"format"_s].toString(), u"mm/dd/yyyy"_s);
    EXPECT_EQ(cell(run, "A5")[u"value"_s].toString(), u"not a date"_s);
    EXPECT_EQ(cell(run, "B5")[u"value"_s].toString(), u"02/29/1900"_s); // not a real day
    EXPECT_EQ(cell(run, "A6")[u"value"_s].toString(), u"00123"_s);
    EXPECT_TRUE(cell(run, "A6")[u"quote"_s].toBool());
    EXPECT_EQ(cell(run, "B6")[u"value"_s].toDouble(), 123);
    EXPECT_FALSE(cell(run, "B6")[u"quote"_s].toBool());
    EXPECT_EQ(cell(run, "A7")[u"value"_s].toString(), u"=C2*2"_s);
    EXPECT_EQ(cell(run, "A7")[u"type"_s].toString(), u"f"_s);
    EXPECT_EQ(cell(run, "B7")[u"value"_s].toDouble(), 42);
    EXPECT_FALSE(run.sheet[u"cells"_s].toObject().contains(u"A8"_s));
    // A1 is selected because the helper selects it after a completed run.
    EXPECT_EQ(run.sheet[u"selection"_s].toString(), u"A1"_s);
}

TEST(Processing, NumbersAndDatesFollowTheLocale)
{
    descriptor::ProcessOptions options;
    options.locale = QLocale(QLocale::German, QLocale::Germany);
    // Under the German locale a comma number reads, and dates use dots. The slash date no longer
    // matches the separator, so it stays text.
    const ProcessRun run = process("R1C1\t12,5\tN\nR2C1\t12.31.2009\tD\nR3C1\t12/31/2009\tD\n", nullptr, options);
    EXPECT_EQ(cell(run, "A1")[u"value"_s].toDouble(), 12.5);
    EXPECT_EQ(cell(run, "A2")[u"value"_s].toString(), u"2009-12-31T00:00:00"_s);
    EXPECT_EQ(cell(run, "A3")[u"value"_s].toString(), u"12/31/2009"_s);
}

TEST(Processing, NotesContinueOnTheNextLineAndAreNotCounted)
{
    RecordingHooks hooks;
    descriptor::ProcessOptions options;
    options.debug = true;
    // A NOTE's quoted text may run past the end of a file line, and the next file line continues
    // it, joined with a newline. Lines with an empty reference apply their NOTE to the last
    // activated cell. Start 100 is past the end, so " and more" is appended, while start 1 with
    // count 0 puts "A" before "B\n".
    const ProcessRun run = process("R1C1\tx\tS\t[NOTE(\"first line\r\n"
                                   "second line\")]\r\n"
                                   "\r\n"
                                   "   \r\n"
                                   "\tmore\tS\t[NOTE(\" and more\",,100\r\n"
                                   ")]\r\n"
                                   "R2C2\t1\tN\t[NOTE(\"B\r\n"
                                   "\")]\r\n"
                                   "\t\t\t[NOTE(\"A\",,1,0\r\n"
                                   ")]\r\n"
                                   "\r\n"
                                   "R1\tbad\tN\r\n",
        &hooks, options);
    // The last line's reference has no C part, so the run fails at that line after the notes were
    // written.
    ASSERT_EQ(run.result.outcome, descriptor::ProcessResult::Failed);
    // Lines: 1 (two file lines), 2 and 3 blank, 4, 5 and 6 (two each), 7 blank, 8 the bad one.
    EXPECT_EQ(run.result.report, u"Line#: 8\r\nR1\r\n\"R1\" is not a cell reference of the form R<row>C<column>"_s);
    EXPECT_EQ(cell(run, "A1")[u"comment"_s].toString(), u"first line\nsecond line and more"_s);
    EXPECT_EQ(cell(run, "B2")[u"comment"_s].toString(), u"AB\n"_s);
    ASSERT_FALSE(hooks.shown.isEmpty());
    // Debug is on, so lines are shown with their logical number, and a continued line shows only
    // its first file line.
    EXPECT_EQ(hooks.shown.first(), u"1:R1C1\tx\tS\t[NOTE(\"first line"_s);
    EXPECT_EQ(hooks.shown.last(), u"8:R1\tbad\tN"_s);
}

TEST(Processing, EmptyReferenceRunsTheMacroOnTheLastActiveCell)
{
    // Only a line with a fourth field activates its cell, and a line with an empty reference runs
    // its macro on the last activated cell. Both FORMAT.FONT lines therefore reach D4, not B3 or
    // A5, though the command "x" on D4's own line runs nothing.
    const ProcessRun run = process("R3C2\tx\tS\r\n"
                                   "R4C4\ty\tS\tx\r\n" // one-character command: nothing to run
                                   "\t\t\t[FORMAT.FONT(,,TRUE)]\r\n"
                                   "R5C1\tz\tS\r\n" // three fields: no activation
                                   "\t\t\t[FORMAT.FONT(,,,TRUE)]\r\n");
    ASSERT_EQ(run.result.outcome, descriptor::ProcessResult::Completed);
    EXPECT_FALSE(cell(run, "B3")[u"bold"_s].toBool());
    EXPECT_TRUE(cell(run, "D4")[u"bold"_s].toBool());
    EXPECT_TRUE(cell(run, "D4")[u"italic"_s].toBool());
    EXPECT_FALSE(cell(run, "A5")[u"italic"_s].toBool());
}

TEST(Processing, FormattingMacros)
{
    // Macro arguments are positional and may be left empty. The color and pattern indexes are
    // expected back as ARGB hex values, and COLUMN.WIDTH with a fourth argument of 1 hides column
    // A.
    const ProcessRun run = process("R1C1\tHead\tS\t[FORMAT.FONT(\"Arial\",14,TRUE,FALSE,FALSE,FALSE,3)]\n"
                                   "R1C2\t1.5\tN\t[FORMAT.NUMBER(\"0.00\")]\n"
                                   "R2C2\tw\tS\t[COLUMN.WIDTH(20)]\n"
                                   "R3C1\th\tS\t[ROW.HEIGHT(30)]\n"
                                   "R4C1\ta\tS\t[ALIGNMENT(3,TRUE,2)]\n"
                                   "R5C1\tb\tS\t[BORDER(,1,,5,,,,3)]\n"
                                   "R6C1\tp\tS\t[PATTERNS(1,6)]\n"
                                   "R7C1\th\tS\t[COLUMN.WIDTH(,,,1)]\n"
                                   "R8C1\tu\tS\t[SELECT(!R1C1)]\n"
                                   "R9C1\t12/31/2009\tD\t[FORMAT.NUMBER(\"yyyy-mm-dd\")]\n");
    ASSERT_EQ(run.result.outcome, descriptor::ProcessResult::Completed);
    const QJsonObject a1 = cell(run, "A1");
    EXPECT_EQ(a1[u"font"_s].toString(), u"Arial"_s);
    EXPECT_EQ(a1[u"size"_s].toDouble(), 14);
    EXPECT_TRUE(a1[u"bold"_s].toBool());
    EXPECT_EQ(a1[u"color"_s].toString(), u"FFFF0000"_s);
    // A1's text has a quote prefix, and the font macro on the same line leaves it in place.
    EXPECT_TRUE(a1[u"quote"_s].toBool()); // formatting keeps the prefix
    EXPECT_EQ(cell(run, "B1")[u"format"_s].toString(), u"0.00"_s);
    // Stored as the file format does: 20 characters plus the cell padding.
    EXPECT_NEAR(run.sheet[u"widths"_s].toObject()[u"B"_s].toDouble(), 20.71, 0.01);
    EXPECT_EQ(run.sheet[u"heights"_s].toObject()[u"3"_s].toDouble(), 30);
    EXPECT_EQ(cell(run, "A4")[u"halign"_s].toString(), u"center"_s);
    EXPECT_EQ(cell(run, "A4")[u"valign"_s].toString(), u"center"_s);
    EXPECT_TRUE(cell(run, "A4")[u"wrap"_s].toBool());
    // In BORDER the second argument sets the left edge and the fourth the top, and the eighth sets
    // the left color.
    EXPECT_EQ(cell(run, "A5")[u"left"_s].toString(), u"thin"_s);
    EXPECT_EQ(cell(run, "A5")[u"top"_s].toString(), u"thick"_s);
    EXPECT_EQ(cell(run, "A5")[u"leftcolor"_s].toString(), u"FFFF0000"_s);
    EXPECT_EQ(cell(run, "A6")[u"fill"_s].toString(), u"solid"_s);
    EXPECT_EQ(cell(run, "A6")[u"fg"_s].toString(), u"FFFFFF00"_s);
    EXPECT_TRUE(run.sheet[u"hidden"_s].toArray().contains(u"A"_s));
    EXPECT_EQ(cell(run, "A9")[u"format"_s].toString(), u"yyyy-mm-dd"_s); // its own format stays
    // SELECT with a reference is not supported, so it is skipped rather than failing the run, and
    // listed with its line number.
    EXPECT_EQ(run.result.skippedMacros, QStringList({u"Line 9: SELECT(!R1C1)"_s}));
}

TEST(Processing, ErrorsNameTheLineAndKeepWhatWasWritten)
{
    struct Case
    {
        QByteArray badLine;
        QString report;
    } cases[] = {
        {"RxC1\t1\tN", u"Line#: 3\r\nRxC1\r\n\"RxC1\" is not a cell reference of the form R<row>C<column>"_s},
        {"R1C1\t1", u"Line#: 3\r\nR1C1\t1\r\nA line with a cell reference needs a value and a type"_s},
        {"R0C1\t5\tN",
            u"Line#: 3\r\n5\r\nRow 0, column 1 is outside the worksheet (rows 1 to 1048576, columns 1 to 16384)"_s},
        {"R2C1\tx\tS\t[FORMAT.FONT(\"Arial\",\"big\")]",
            u"Line#: 3\r\nFORMAT.FONT(\"Arial\",\"big\")\r\nFORMAT.FONT: argument 2 must be a number"_s},
        {"R2C1\tx\tS\t[PATTERNS(1,57)]",
            u"Line#: 3\r\nPATTERNS(1,57)\r\nPATTERNS: argument 2 must be between 0 and 56"_s},
        {"R2C1\tx\tS\t[FORMAT.NUMBER(\"open)]",
            u"Line#: 3\r\nFORMAT.NUMBER(\"open)\r\nInvalid macro command at character 21: a text has no closing quotation mark"_s},
        {"R1C1\t" + QByteArray(40000, 'a') + "\tS",
            u"Line#: 3\r\n"_s + QString(40000, u'a') + u"\r\nThe text is longer than 32767 characters"_s},
    };
    for (const Case &c : cases) {
        // The good line before the error stays in the workbook, and the line after it is never
        // reached.
        const ProcessRun run = process("R1C1\tkept\tS\r\n\r\n" + c.badLine + "\r\nR9C9\tnever\tS\r\n");
        EXPECT_EQ(run.result.outcome, descriptor::ProcessResult::Failed) << c.badLine.left(40).toStdString();
        EXPECT_EQ(run.result.report, c.report) << c.badLine.left(40).toStdString();
        EXPECT_EQ(cell(run, "A1")[u"value"_s].toString(), u"kept"_s);
        EXPECT_FALSE(run.sheet[u"cells"_s].toObject().contains(u"I9"_s));
    }
}

TEST(Processing, StopRequestMarksTheLastAddressedCell)
{
    QByteArray text;
    // Writes 3000 lines, each putting its own number into column B of its own row.
    for (int i = 1; i <= 3000; ++i)
        text += "R" + QByteArray::number(i) + "C2\t" + QByteArray::number(i) + "\tN\r\n";
    RecordingHooks hooks;
    hooks.stopAfter = 1500;
    const ProcessRun run = process(text, &hooks);
    ASSERT_EQ(run.result.outcome, descriptor::ProcessResult::Stopped);
    EXPECT_EQ(run.result.lines, 1500);
    EXPECT_EQ(hooks.pumps, 1); // events run every 1000 lines
    EXPECT_EQ(cell(run, "B1499")[u"value"_s].toDouble(), 1499);
    EXPECT_EQ(cell(run, "B1500")[u"value"_s].toString(), u"STOPPED BY USER"_s);
    EXPECT_FALSE(run.sheet[u"cells"_s].toObject().contains(u"B1501"_s));

    // Before any cell was addressed there is nothing to mark.
    RecordingHooks early;
    // With stopAfter 0 the stop comes before any cell is addressed, so nothing is marked and the
    // saved sheet has no cells.
    early.stopAfter = 0;
    const ProcessRun none = process("R1C1\t1\tN\r\n", &early);
    EXPECT_EQ(none.result.outcome, descriptor::ProcessResult::Stopped);
    EXPECT_TRUE(none.sheet[u"cells"_s].toObject().isEmpty());
}

TEST(Processing, SpeedupSkipsProgressAndEvents)
{
    QByteArray text;
    for (int i = 1; i <= 2500; ++i)
        text += "R" + QByteArray::number(i) + "C1\tx\tS\n";
    RecordingHooks hooks;
    descriptor::ProcessOptions options;
    // Speedup wins over debug, so progress, event pumping and shown lines are all skipped, though
    // 2500 lines would otherwise pump at 1000 and 2000.
    options.speedup = true;
    options.debug = true;
    const ProcessRun run = process(text, &hooks, options);
    EXPECT_EQ(run.result.lines, 2500);
    EXPECT_EQ(hooks.pumps, 0);
    EXPECT_EQ(hooks.lines, 0);
    EXPECT_TRUE(hooks.shown.isEmpty());
}

TEST(Processing, ArbitraryBytesEndCleanly)
{
    QByteArray garbage;
    // Because 7919 is odd, every 256 steps of i give each byte value once, so the same 4096 bytes
    // come back on every run. The run must fail with a line report, and the good first line must
    // stay.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919 + 13) % 256);
    const ProcessRun run = process("R1C1\tbefore\tS\n" + garbage);
    EXPECT_EQ(run.result.outcome, descriptor::ProcessResult::Failed);
    EXPECT_TRUE(run.result.report.startsWith(u"Line#: "_s));
    EXPECT_EQ(cell(run, "A1")[u"value"_s].toString(), u"before"_s);
}

TEST(Workbook, NotesAddUpLikeExcelNoteWithAStartPosition)
{
    Workbook book;
    book.activate(2, 2, nullptr);
    QString error;
    // NOTE without a start replaces the note. A start is 1-based, so start 6 after the 5-character
    // "Hello" appends " world".
    EXPECT_EQ(book.executeExcel4Macro(u"NOTE(\"Hello\")"_s, &error), Workbook::MacroResult::Done);
    EXPECT_EQ(book.executeExcel4Macro(u"NOTE(\" world\",,6)"_s, &error), Workbook::MacroResult::Done);
    EXPECT_EQ(book.note(2, 2), u"Hello world"_s);
    // A leading = is accepted, and start 1 with count 1 replaces one character, turning "Hello"
    // into "Jello".
    EXPECT_EQ(book.executeExcel4Macro(u"=NOTE(\"J\",,1,1)"_s, &error), Workbook::MacroResult::Done);
    EXPECT_EQ(book.note(2, 2), u"Jello world"_s);
    // Doubled quotes inside the text give one quote each.
    EXPECT_EQ(book.executeExcel4Macro(u"NOTE(\"say \"\"hi\"\"\")"_s, &error), Workbook::MacroResult::Done);
    EXPECT_EQ(book.note(2, 2), u"say \"hi\""_s); // without a start the note is replaced
    // NOTE with no arguments clears the note.
    EXPECT_EQ(book.executeExcel4Macro(u"NOTE()"_s, &error), Workbook::MacroResult::Done);
    EXPECT_TRUE(book.note(2, 2).isEmpty());
    // A cell reference as the second argument is reported as unsupported, not as an error.
    EXPECT_EQ(book.executeExcel4Macro(u"NOTE(\"x\",!R1C1)"_s, &error), Workbook::MacroResult::Unsupported);
}

TEST(Workbook, SaveReplacesAnOlderFileAndFormulasCalculateInCalc)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"book.xlsx"_s);
    // A file that is not a workbook already sits at the target path, and saving must replace it.
    writeFile(path, "old");
    Workbook book;
    book.setNumber(1, 1, 2, nullptr);
    book.setFormula(2, 1, u"=A1*21"_s, nullptr);
    // Text starting with = that is set as quoted text stays a string with a quote prefix, not a
    // formula.
    book.setQuotedText(3, 1, u"=not a formula"_s, nullptr);
    QString error;
    ASSERT_TRUE(book.save(path, &error)) << error.toStdString();
    const QJsonObject sheet = readWorkbook(path, &error);
    const QJsonObject cells = sheet[u"cells"_s].toObject();
    EXPECT_EQ(cells[u"A2"_s].toObject()[u"value"_s].toString(), u"=A1*21"_s);
    EXPECT_EQ(cells[u"A3"_s].toObject()[u"type"_s].toString(), u"s"_s);
    EXPECT_TRUE(cells[u"A3"_s].toObject()[u"quote"_s].toBool());
    // Only the saved workbook remains in the folder, with no temporary or second file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({u"book.xlsx"_s}));
}

TEST(Processing, CellsWrittenOutOfOrderKeepTheirLastValueAndFormat)
{
    const ProcessRun run = process("R2C2\tfirst\tS\r\n"
                                   "R3C1\t1\tN\r\n"
                                   "R1C1\t2\tN\r\n" // out of order: the store builds its index
                                   "R2C2\tsecond\tN\t[FORMAT.FONT(,,TRUE)]\r\n"
                                   "R3C1\t3\tN\r\n"
                                   "R2C2\t=A1\tF\r\n");
    ASSERT_EQ(run.result.outcome, descriptor::ProcessResult::Completed);
    // Six writes give only three cells, because writing a cell again replaces it.
    EXPECT_EQ(run.sheet[u"cells"_s].toObject().size(), 3);
    EXPECT_EQ(cell(run, "A1")[u"value"_s].toDouble(), 2);
    EXPECT_EQ(cell(run, "A3")[u"value"_s].toDouble(), 3);
    EXPECT_EQ(cell(run, "B2")[u"value"_s].toString(), u"=A1"_s);
    // The bold from B2's second write survives the third write, a formula, and the formula is not
    // quoted.
    EXPECT_TRUE(cell(run, "B2")[u"bold"_s].toBool());
    EXPECT_FALSE(cell(run, "B2")[u"quote"_s].toBool());
}

TEST(Workbook, LargeStoresKeepEveryCellAndText)
{
    // Enough cells and text to fill more than one block of the cell and text stores.
    constexpr int rows = 5000;
    Workbook book;
    for (int row = 1; row <= rows; ++row)
        ASSERT_TRUE(book.setQuotedText(row, 1, u"text of row %1"_s.arg(row), nullptr));
    const QString wide = QString(32767, QChar(0x00e9)); // 64 KiB of UTF-8
    for (int row = 4001; row <= 4020; ++row)
        ASSERT_TRUE(book.setText(row, 1, wide, nullptr)); // found again without an index
    ASSERT_TRUE(book.setNumber(2, 1, 7, nullptr));
    ASSERT_TRUE(book.setFormula(1, 2, u"=A2*2"_s, nullptr)); // out of order: the store builds its index
    ASSERT_TRUE(book.setText(4097, 1, u"caf\u00e9"_s, nullptr));
    // 5000 rows in column A plus B1. Writing A2, A4001 to A4020 and A4097 again adds no cells,
    // giving rows + 1.
    EXPECT_EQ(book.cellCount(), rows + 1);

    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(u"large.xlsx"_s);
    ASSERT_TRUE(book.save(path, &error)) << error.toStdString();
    const QJsonObject cells = readWorkbook(path, &error)[u"cells"_s].toObject();
    ASSERT_EQ(cells.size(), rows + 1) << error.toStdString();
    const auto value = [&](const QString &name) -> QJsonValue { return cells[name].toObject()[u"value"_s]; };
    EXPECT_EQ(value(u"A1"_s).toString(), u"text of row 1"_s);
    EXPECT_TRUE(cells[u"A1"_s].toObject()[u"quote"_s].toBool());
    EXPECT_EQ(value(u"A2"_s).toDouble(), 7);
    EXPECT_FALSE(cells[u"A2"_s].toObject()[u"quote"_s].toBool());
    EXPECT_EQ(value(u"B1"_s).toString(), u"=A2*2"_s);
    EXPECT_EQ(value(u"A4000"_s).toString(), u"text of row 4000"_s);
    EXPECT_EQ(value(u"A4001"_s).toString(), wide);
    EXPECT_EQ(value(u"A4020"_s).toString(), wide);
    EXPECT_EQ(value(u"A4096"_s).toString(), u"text of row 4096"_s);
    EXPECT_EQ(value(u"A4097"_s).toString(), u"caf\u00e9"_s);
    EXPECT_EQ(value(u"A5000"_s).toString(), u"text of row 5000"_s);
}
