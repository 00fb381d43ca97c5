// The report engine's figures: milliseconds to render a one-page invoice with 40 fields to PDF,
// and pages per second for a 2000-page list next to a bare QPdfWriter loop that draws the same
// text items, each template to PDF on disk, as medians of five runs with their CPU times; then the
// peak memory of the list at 500 and 2000 pages. An optional argument sets the list's page count
// (fewer pages for profiling runs), `--runs N` the number of runs, `--no-memory` leaves the memory
// figures out; `--pdf FILE` and `--frx FILE` keep the list's PDF (from prepareToPdf) and prepared
// pages, to compare two builds.
#include <quor/report/report.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

QByteArray templateXml(const QString &bands)
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9\">"
            u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
            u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"_s
        + bands + u"</TfrxReportPage></TfrxReport>"_s)
        .toUtf8();
}

QString memo(int i, double left, double top, const QString &text, const QString &extra = {})
{
    return u"<TfrxMemoView Name=\"M%1\" Left=\"%2\" Top=\"%3\" Width=\"170\" Height=\"18,89765\" Font.Name=\"Arial\" "
           u"Font.Height=\"-12\" ParentFont=\"False\" %5 Text=\"%4\"/>"_s.arg(i)
               .arg(left)
               .arg(top)
               .arg(text.toHtmlEscaped(), extra);
}

double invoiceMs()
{
    QString objects;
    QStringList columns, values;
    for (int i = 0; i < 40; ++i) {
        const QString field = u"FIELD%1"_s.arg(i);
        columns << field;
        values << u"Value %1 of the job"_s.arg(i);
        objects += memo(i, (i % 4) * 180, (i / 4) * 24, u"[frxDBDataset1.\"%1\"]"_s.arg(field),
            i % 3 == 0 ? u"Frame.Typ=\"15\""_s : QString());
    }
    const QByteArray xml = templateXml(
        u"<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"260\" Width=\"718\">"_s + objects + u"</TfrxReportTitle>"_s);
    DataSet row(u"frxDBDataset1"_s, columns);
    row.addRow(values);
    const auto once = [&] {
        Report report;
        QString error;
        report.loadFromData(xml, u"invoice.fr3"_s, &error);
        report.setDataSet(row);
        report.prepare(&error);
        QByteArray pdf;
        exportPdf(report.prepared(), &pdf, PdfOptions(), &error);
        return pdf.size();
    };
    for (int i = 0; i < 5; ++i)
        once();
    const int runs = 100;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i)
        once();
    return double(t.nsecsElapsed()) / 1e6 / runs;
}

struct List
{
    QByteArray xml;
    DataSet data {u"Items"_s, {u"CODE"_s, u"TEXT"_s, u"QTY"_s, u"PRICE"_s}};
};

List listReport(int pageCount)
{
    List list;
    const int rows = pageCount * 50;
    for (int i = 0; i < rows; ++i)
        list.data.addRow(QStringList {QString::number(100000 + i), u"Container item %1"_s.arg(i),
            QString::number(i % 17), QString::number(i * 1.25, 'f', 2)});
    const QString data
        = u"<TfrxMasterData Name=\"MD\" Top=\"60\" Height=\"20,3\" Width=\"718\" DataSetName=\"Items\">"_s
        + memo(1, 0, 0, u"[Items.\"CODE\"]"_s) + memo(2, 180, 0, u"[Items.\"TEXT\"]"_s)
        + memo(3, 360, 0, u"[Items.\"QTY\"]"_s, u"HAlign=\"haRight\""_s)
        + memo(4, 540, 0, u"[Items.\"PRICE\"]"_s,
            u"HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\""_s)
        + u"</TfrxMasterData>"_s;
    const QString footer = u"<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"20\" Width=\"718\">"_s
        + memo(5, 540, 0, u"Page [Page#]"_s) + u"</TfrxPageFooter>"_s;
    list.xml = templateXml(data + footer);
    return list;
}

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

template<typename Work> Timing timed(Work work)
{
    QElapsedTimer t;
    const double cpu = cpuSeconds();
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

Timing median(std::vector<Timing> runs)
{
    std::vector<double> wall, cpu;
    for (const Timing &r : runs) {
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The bare loop: the same text at the same places, in the same fonts as the engine draws them
// (the template's families after the engine's substitution), straight into a QPdfWriter on a file
// committed as the engine commits its own (QSaveFile).
void bareLoop(const PreparedReport &prepared, const QString &path)
{
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.scale(1200.0 / 96, 1200.0 / 96);
        std::optional<FontSpec> current;
        for (std::size_t page = 0; page < prepared.pages.size(); ++page) {
            if (page > 0)
                writer.newPage();
            for (const PreparedItem &it : prepared.pages[page].items) {
                if (it.lines.empty())
                    continue;
                if (current != it.font) {
                    current = it.font;
                    p.setFont(it.font.toQFont());
                }
                for (const TextLine &l : it.lines)
                    p.drawText(it.rect.topLeft() + l.origin, l.text);
            }
        }
    }
    file.commit();
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> parts = file.readAll().split(' ');
    return parts.size() >= 3 ? parts[0] + ' ' + parts[1] + ' ' + parts[2] : QByteArray("unknown");
}

void print(const char *what, const Timing &t, int pages, const Timing *bare = nullptr)
{
    std::printf("  %-44s %6.2f s %6.2f s CPU %6.0f pages/s", what, t.wall, t.cpu, pages / t.wall);
    if (bare)
        std::printf("  x%.2f (CPU x%.2f)", t.wall / bare->wall, t.cpu / bare->cpu);
    std::printf("\n");
}

void listFigures(int pageCount, int runs, const QString &pdfPath, const QString &frxPath)
{
    const List list = listReport(pageCount);
    QTemporaryDir dir;
    const QString out = dir.filePath(u"list.pdf"_s);
    std::vector<Timing> sequential, streamed, bare;
    int pages = 0;
    for (int run = 0; run < runs; ++run) {
        // Template to PDF on disk, the pages prepared first and written after.
        Report report;
        QString error;
        sequential.push_back(timed([&] {
            report.loadFromData(list.xml, u"list.fr3"_s, &error);
            report.setDataSet(list.data);
            report.prepare(&error);
            report.exportPdf(out, PdfOptions(), &error);
        }));
        pages = report.pageCount();
        if (run == 0 && !frxPath.isEmpty() && !report.prepared().save(frxPath, &error))
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(frxPath), qPrintable(error));
        bare.push_back(timed([&] { bareLoop(report.prepared(), dir.filePath(u"bare.pdf"_s)); }));
        // The same, pages written on a second thread while the next ones are prepared.
        Report direct;
        streamed.push_back(timed([&] {
            direct.loadFromData(list.xml, u"list.fr3"_s, &error);
            direct.setDataSet(list.data);
            if (!direct.prepareToPdf(out, PdfOptions(), &error))
                std::fprintf(stderr, "%s\n", qPrintable(error));
        }));
        if (run == 0 && !pdfPath.isEmpty()) {
            QFile::remove(pdfPath);
            QFile::copy(out, pdfPath);
        }
    }
    const Timing b = median(bare);
    std::printf("list report, %d pages, template to PDF on disk (median of %d runs, load average %s):\n", pages, runs,
        loadAverage().constData());
    print("prepared, then written", median(sequential), pages, &b);
    print("prepared and written at once (prepareToPdf)", median(streamed), pages, &b);
    print("bare QPdfWriter loop with the same text items", b, pages);
}

// Peak memory of a run of this program that only renders the list with prepareToPdf() (or
// prepare() and exportPdf() with `sequential`), as that run reports it.
double peakMiB(int pages, bool sequential)
{
    QTemporaryDir dir;
    QProcess run;
    run.start(QCoreApplication::applicationFilePath(),
        {u"--memory-run"_s, QString::number(pages), sequential ? u"sequential"_s : u"direct"_s,
            dir.filePath(u"m.pdf"_s)});
    if (!run.waitForFinished(600000) || run.exitCode() != 0)
        return -1;
    return run.readAllStandardOutput().trimmed().toDouble() / 1024;
}

int memoryRun(int pages, bool sequential, const QString &path)
{
    const List list = listReport(pages);
    Report report;
    QString error;
    report.loadFromData(list.xml, u"list.fr3"_s, &error);
    report.setDataSet(list.data);
    const bool ok = sequential ? report.prepare(&error) && report.exportPdf(path, PdfOptions(), &error)
                               : report.prepareToPdf(path, PdfOptions(), &error);
    // The high-water mark of this program's own memory, in KiB.
    QFile status(u"/proc/self/status"_s);
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            std::printf("%s\n", line.mid(6).trimmed().split(' ').value(0).constData());
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int pages = 2000;
    int runs = 5;
    bool memory = true;
    QString pdfPath, frxPath;
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == u"--memory-run")
        return memoryRun(args[1].toInt(), args[2] == u"sequential", args[3]);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--pdf" && i + 1 < args.size())
            pdfPath = args[++i];
        else if (args[i] == u"--frx" && i + 1 < args.size())
            frxPath = args[++i];
        else if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--no-memory")
            memory = false;
        else
            pages = std::max(1, args[i].toInt());
    }
    std::printf("one-page invoice with 40 fields to PDF: %.2f ms\n", invoiceMs());
    listFigures(pages, runs, pdfPath, frxPath);
    if (memory) {
        std::printf("peak memory of the list report (load average %s):\n", loadAverage().constData());
        for (const int n : {500, 2000}) {
            std::printf("  %4d pages: prepareToPdf %6.1f MiB, prepare and exportPdf %6.1f MiB\n", n, peakMiB(n, false),
                peakMiB(n, true));
        }
    }
    return 0;
}
