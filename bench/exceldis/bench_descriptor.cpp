// Times quorexceldis -p on generated descriptors (mixed N, D, S and F lines, a two-line NOTE
// every 50 lines), with and without speedup, and the same cells written by openpyxl and by a bare
// libxlsxwriter loop. Prints lines per second, peak memory and the ratios.
//
//   bench_descriptor [lines ...]     (default: 100000 1000000)
//
// EXCELDIS_BENCH_RUNS=N runs quorexceldis and the bare loop N times in turns and prints the
// medians (default 1); EXCELDIS_BENCH_OPENPYXL=0 leaves openpyxl out.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

extern char **environ;

namespace {

struct Cell
{
    int row, column; // 1-based
    char type;
    QByteArray value;
    QByteArray note; // empty: none
};

// Line i (0-based) of the descriptor: four cells per row, one of each type.
Cell cellOf(qint64 i)
{
    Cell c;
    c.row = int(i / 4) + 1;
    c.column = int(i % 4) + 1;
    switch (c.column) {
    case 1:
        c.type = 'N';
        c.value = QByteArray::number(double(i) * 1.25);
        break;
    case 2:
        c.type = 'D';
        c.value = QByteArray::number(1 + i % 12) + '/' + QByteArray::number(1 + i % 28) + '/'
            + QByteArray::number(1990 + i % 30);
        break;
    case 3:
        c.type = 'S';
        c.value = "T" + QByteArray::number(i).rightJustified(8, '0');
        break;
    default:
        c.type = 'F';
        c.value = "=A" + QByteArray::number(c.row) + "*2";
        break;
    }
    if (i % 50 == 49)
        c.note = "Note of line " + QByteArray::number(i + 1);
    return c;
}

bool writeDescriptor(const QString &path, qint64 lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (qint64 i = 0; i < lines; ++i) {
        const Cell c = cellOf(i);
        chunk += 'R' + QByteArray::number(c.row) + 'C' + QByteArray::number(c.column) + '\t' + c.value + '\t' + c.type;
        if (!c.note.isEmpty())
            chunk += "\t[NOTE(\"" + c.note + "\r\nsecond line\")]";
        chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return true;
}

struct Measure
{
    double seconds = 0;
    double cpuSeconds = 0; // user and system time: steadier than the wall time on a busy machine
    long peakKb = 0;
    int status = -1;
};

double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program and returns its wall time and peak resident memory.
Measure runProcess(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    std::vector<char *> argv;
    for (const QString &a : arguments)
        bytes.append(a.toLocal8Bit());
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Measure m;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return m;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    m.seconds = timer.nsecsElapsed() / 1e9;
    m.cpuSeconds = cpuSeconds(usage);
    m.peakKb = usage.ru_maxrss;
    m.status = status;
    return m;
}

// The same cells written straight through libxlsxwriter (no parsing, no cell store), in the same
// formats: texts in a format of their own (quorexceldis marks it and turns the mark into the quote
// prefix afterwards, which this library version cannot write), formulas with an empty result.
int bareLoop(const QString &path, qint64 lines)
{
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "mm/dd/yyyy");
    lxw_format *quoted = workbook_add_format(book);
    format_set_hidden(quoted);
    for (qint64 i = 0; i < lines; ++i) {
        const Cell c = cellOf(i);
        const lxw_row_t r = lxw_row_t(c.row - 1);
        const lxw_col_t col = lxw_col_t(c.column - 1);
        switch (c.type) {
        case 'N':
            worksheet_write_number(sheet, r, col, c.value.toDouble(), nullptr);
            break;
        case 'D': {
            const QList<QByteArray> p = c.value.split('/');
            lxw_datetime dt = {p[2].toInt(), p[0].toInt(), p[1].toInt(), 0, 0, 0};
            worksheet_write_datetime(sheet, r, col, &dt, date);
            break;
        }
        case 'S':
            worksheet_write_string(sheet, r, col, c.value.constData(), quoted);
            break;
        default:
            worksheet_write_formula_str(sheet, r, col, c.value.constData(), nullptr, "");
            break;
        }
        if (!c.note.isEmpty())
            worksheet_write_comment(sheet, r, col, (c.note + "\nsecond line").constData());
    }
    return workbook_close(book);
}

// Runs the bare loop in a child process so that its peak memory is its own.
Measure bareLoopMeasured(const QString &path, qint64 lines)
{
    Measure m;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(bareLoop(path, lines));
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    m.seconds = timer.nsecsElapsed() / 1e9;
    m.cpuSeconds = cpuSeconds(usage);
    m.peakKb = usage.ru_maxrss;
    m.status = status;
    return m;
}

const char openpyxlScript[] = R"(
import datetime, sys
from openpyxl import Workbook
from openpyxl.comments import Comment
lines = int(sys.argv[2])
book = Workbook()
sheet = book.active
for i in range(lines):
    row = i // 4 + 1
    col = i % 4 + 1
    cell = sheet.cell(row=row, column=col)
    if col == 1:
        cell.value = i * 1.25
    elif col == 2:
        cell.value = datetime.datetime(1990 + i % 30, 1 + i % 12, 1 + i % 28)
        cell.number_format = 'mm/dd/yyyy'
    elif col == 3:
        cell.value = 'T%08d' % i
        cell.quotePrefix = True
    else:
        cell.value = '=A%d*2' % row
    if i % 50 == 49:
        cell.comment = Comment('Note of line %d\nsecond line' % (i + 1), 'quor')
book.save(sys.argv[1])
)";

void print(const char *what, qint64 lines, const Measure &m, const Measure *reference = nullptr)
{
    std::printf("  %-34s %7.2f s %7.2f s CPU %9.0f lines/s %7.1f MiB peak", what, m.seconds, m.cpuSeconds,
        lines / m.seconds, m.peakKb / 1024.0);
    if (reference && reference->seconds > 0 && reference->cpuSeconds > 0)
        std::printf("  x%.2f (CPU x%.2f)", m.seconds / reference->seconds, m.cpuSeconds / reference->cpuSeconds);
    std::printf("%s\n", m.status == 0 ? "" : "  (FAILED)");
}

// The run whose wall time is the median, with the medians of the CPU time and the peak memory.
Measure median(std::vector<Measure> runs)
{
    const auto middle = [&](auto field) {
        std::vector<double> v;
        for (const Measure &m : runs)
            v.push_back(double(m.*field));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Measure m;
    m.seconds = middle(&Measure::seconds);
    m.cpuSeconds = middle(&Measure::cpuSeconds);
    m.peakKb = long(middle(&Measure::peakKb));
    m.status = 0;
    for (const Measure &r : runs) {
        if (r.status != 0)
            m.status = r.status;
    }
    return m;
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> parts = file.readAll().split(' ');
    return parts.size() >= 3 ? parts[0] + ' ' + parts[1] + ' ' + parts[2] : QByteArray("unknown");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {100000, 1000000};
    const int rounds = std::max(1, qEnvironmentVariableIntValue("EXCELDIS_BENCH_RUNS"));
    const bool withOpenpyxl = qEnvironmentVariable("EXCELDIS_BENCH_OPENPYXL") != u"0";

    QTemporaryDir dir;
    // quorexceldis reads quorexceldis.ini from its own folder, so it runs from a copy here.
    const QString program = dir.filePath(u"quorexceldis"_s);
    QFile::copy(QStringLiteral(QUOREXCELDIS_PATH), program);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QUOR_OPENER", "true");

    for (const qint64 lines : sizes) {
        const QString descriptor = dir.filePath(u"bench%1.txt"_s.arg(lines));
        writeDescriptor(descriptor, lines);
        std::printf("%lld descriptor lines (%.1f MiB)\n", lines, QFileInfo(descriptor).size() / 1048576.0);

        // Each program runs `rounds` times, in turns, and the median of each figure is kept, so
        // that a burst of load on the machine falls on all of them alike.
        std::vector<Measure> runs[2], bares;
        for (int round = 0; round < rounds; ++round) {
            for (int speedup = 0; speedup <= 1; ++speedup) {
                QFile ini(dir.filePath(u"quorexceldis.ini"_s));
                ini.open(QIODevice::WriteOnly);
                ini.write("[ForVrinUse]\r\nspeedup=" + QByteArray::number(speedup) + "\r\n");
                ini.close();
                Measure m = runProcess({program, u"-p"_s, descriptor});
                if (!QFile::exists(dir.filePath(u"bench%1.xlsx"_s.arg(lines))))
                    m.status = -1;
                QFile::remove(dir.filePath(u"bench%1.xlsx"_s.arg(lines)));
                runs[speedup].push_back(m);
            }
            bares.push_back(bareLoopMeasured(dir.filePath(u"bare.xlsx"_s), lines));
        }
        const Measure plain = median(runs[0]);
        const Measure speedup = median(runs[1]);
        const Measure bare = median(bares);
        const Measure python = withOpenpyxl
            ? runProcess({u"/usr/bin/python3"_s, u"-c"_s, QString::fromUtf8(openpyxlScript),
                dir.filePath(u"openpyxl.xlsx"_s), QString::number(lines)})
            : Measure();

        std::printf("  median of %d runs, load average %s\n", rounds, loadAverage().constData());
        print("quorexceldis -p", lines, plain, &bare);
        print("quorexceldis -p (speedup)", lines, speedup, &bare);
        print("bare libxlsxwriter loop (in bench)", lines, bare);
        if (withOpenpyxl) {
            print("openpyxl", lines, python);
            std::printf("  openpyxl / quorexceldis: x%.1f (speedup x%.1f)\n", python.seconds / plain.seconds,
                python.seconds / speedup.seconds);
        }
    }
    return 0;
}
