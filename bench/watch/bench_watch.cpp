// The watcher (quordesktop --watch) on a demo-like installation with the invoice template, erasing
// each document once carried out, PDFs saved into a folder of their own, no display:
//  - latency: the median time from a document renamed into the XML folder to its PDF on disk
//    (goal: under 100 ms), one document at a time;
//  - burst: 1,000 documents renamed in at once, the time until every PDF is there, the jobs per
//    second, and whether any document was lost or carried out twice;
//  - long run: memory (resident set) and the size of the job database and of the watcher's record
//    as 10,000 documents go through.
// Arguments: [latency runs] [burst size] [long-run documents]; defaults 41 1000 10000.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QByteArray document(int number)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HEADER><RECORD><FORM>invoice</FORM><FORM_PROPERTIES "
           u"version=\"1.0\" filename=\"INV%1\" format=\"FR3\" copies=\"1\"/><FORM_ACTION>SAVE</FORM_ACTION><DATA>"
           u"<INVOICE_NO>%1</INVOICE_NO><SHIPPER>Quor Freight Demo Ltd</SHIPPER><CONSIGNEE>Northwind Traders"
           u"</CONSIGNEE></DATA></RECORD></HEADER>\n"_s.arg(number)
               .toUtf8();
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

long residentKb(qint64 pid)
{
    QFile file(u"/proc/%1/status"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

qint64 sizeOf(const QStringList &paths)
{
    qint64 total = 0;
    for (const QString &path : paths)
        total += QFileInfo(path).size();
    return total;
}

struct Bench
{
    QTemporaryDir install;
    QTemporaryDir home;
    QString xml, pdf;
    QProcess watcher;
    QByteArray err;

    bool layOut()
    {
        xml = install.filePath(u"XMLs"_s);
        pdf = home.filePath(u"pdf"_s);
        QFile ini(install.filePath(u"quordesktop.ini"_s));
        return QFile::copy(QStringLiteral(QUORDESKTOP_BIN), install.filePath(u"quordesktop"_s))
            && QProcess::execute(QStringLiteral(QUORMKDB_BIN),
                   {install.filePath(u"quordesktop.mdb"_s), u"--report"_s, u"invoice:1.0:FR3:Commercial invoice"_s})
            == 0
            && QDir().mkpath(install.filePath(u"templates"_s)) && QDir().mkpath(xml) && QDir().mkpath(pdf)
            && QFile::copy(QStringLiteral(QUOR_EXAMPLES) + u"/templates/invoice.fr3"_s,
                install.filePath(u"templates/invoice.fr3"_s))
            && ini.open(QIODevice::WriteOnly) && ini.write("[general]\r\neraseXML=1\r\n") > 0;
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"TMPDIR"_s, home.path());
        env.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.remove(u"CUPS_SERVER"_s);
        watcher.setProcessEnvironment(env);
        watcher.setReadChannel(QProcess::StandardError);
        watcher.start(install.filePath(u"quordesktop"_s), {u"--watch"_s, u"/pathpdfout="_s + pdf + u"/"_s});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && watcher.state() != QProcess::NotRunning) {
            watcher.waitForReadyRead(100);
            err += watcher.readAllStandardError();
            if (err.contains("quordesktop: watching "))
                return true;
        }
        return false;
    }

    // Reads what the watcher wrote so far; without an event loop that takes a wait on the pipe.
    void drain()
    {
        while (watcher.waitForReadyRead(0)) { }
        err += watcher.readAllStandardError();
    }

    bool drop(int number)
    {
        const QString part = install.filePath(u"job%1.part"_s.arg(number));
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly) || file.write(document(number)) <= 0)
            return false;
        file.close();
        return QFile::rename(part, xml + u"/job%1.xml"_s.arg(number));
    }
    QString pdfOf(int number) const { return pdf + u"/invoice_INV%1.pdf"_s.arg(number); }
    int pdfCount() const { return int(QDir(pdf).entryList({u"*.pdf"_s}, QDir::Files).size()); }
    QStringList databaseFiles() const
    {
        return {install.filePath(u"quordesktop.mdb"_s), install.filePath(u"quordesktop.mdb-wal"_s)};
    }
    QStringList recordFiles() const
    {
        const QDir state(home.filePath(u"state/quordesktop"_s));
        QStringList files;
        for (const QString &name : state.entryList(QDir::Files))
            files.append(state.filePath(name));
        return files;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int latencyRuns = argc > 1 ? std::max(1, atoi(argv[1])) : 41;
    const int burst = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const int longRun = argc > 3 ? std::max(0, atoi(argv[3])) : 10000;
    std::printf("bench_watch: load average before the runs %s\n", loadAverage().constData());

    Bench bench;
    if (!bench.layOut() || !bench.start()) {
        std::fprintf(stderr, "bench_watch: the watcher did not start: %s\n", bench.err.constData());
        return 1;
    }

    // Latency, one document at a time; the first one warms the caches and is not counted.
    std::vector<double> ms;
    int next = 1;
    for (int i = 0; i <= latencyRuns; ++i, ++next) {
        const QString part = bench.install.filePath(u"one.part"_s);
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly) || file.write(document(next)) <= 0)
            return 1;
        file.close();
        QElapsedTimer clock;
        clock.start();
        if (!QFile::rename(part, bench.xml + u"/job%1.xml"_s.arg(next)))
            return 1;
        while (!QFileInfo::exists(bench.pdfOf(next)) && clock.elapsed() < 60000)
            QThread::usleep(200);
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (!QFileInfo::exists(bench.pdfOf(next))) {
            bench.drain();
            std::fprintf(stderr, "bench_watch: no PDF for job %d: %s\n", next, bench.err.constData());
            return 1;
        }
        if (i > 0)
            ms.push_back(elapsed);
        // The document's erasure comes after its PDF: let it go before the next one.
        while (QFileInfo::exists(bench.xml + u"/job%1.xml"_s.arg(next)) && clock.elapsed() < 60000)
            QThread::usleep(200);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("watch: renamed into the folder -> PDF on disk: median %.1f ms (min %.1f, max %.1f, %d documents; "
                "goal < 100 ms)\n",
        ms[ms.size() / 2], ms.front(), ms.back(), latencyRuns);

    // Burst.
    const int before = bench.pdfCount();
    const int first = next;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < burst; ++i, ++next) {
        if (!bench.drop(next))
            return 1;
    }
    const double dropped = double(clock.nsecsElapsed()) / 1e6;
    while (bench.pdfCount() < before + burst && clock.elapsed() < 1800000) {
        QThread::msleep(5);
        bench.drain();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Every job's PDF is there, and the log names each document carried out exactly once.
    QThread::msleep(500);
    bench.drain();
    int lost = 0, doubled = 0;
    for (int n = first; n < next; ++n) {
        if (!QFileInfo::exists(bench.pdfOf(n)))
            ++lost;
        const int times = int(bench.err.count("carried out job" + QByteArray::number(n) + ".xml "));
        if (times > 1)
            ++doubled;
        if (times == 0 && QFileInfo::exists(bench.pdfOf(n)))
            ++lost; // a PDF without its document carried out is not one of this burst's
    }
    std::printf("watch: burst of %d documents (renamed in within %.0f ms): all carried out in %.2f s, %.1f jobs/s; "
                "%d lost, %d carried out twice\n",
        burst, dropped, seconds, burst / seconds, lost, doubled);

    // Long run: keep a few hundred documents waiting, and read the memory and file sizes on the way.
    if (longRun > 0) {
        const int start = next;
        const long rssStart = residentKb(bench.watcher.processId());
        std::printf("watch: long run: after %d documents: resident %ld KB, job database %lld KB, record %lld KB\n",
            start - 1, rssStart, sizeOf(bench.databaseFiles()) / 1024, sizeOf(bench.recordFiles()) / 1024);
        const int baseline = bench.pdfCount();
        int done = 0;
        int reported = 0;
        while (done < longRun) {
            for (int pending = (next - start) - done; pending < 200 && next - start < longRun; ++pending, ++next) {
                if (!bench.drop(next))
                    return 1;
            }
            QThread::msleep(50);
            bench.drain();
            done = bench.pdfCount() - baseline;
            if (bench.watcher.state() == QProcess::NotRunning) {
                std::fprintf(stderr, "bench_watch: the watcher ended: %s\n", bench.err.right(2000).constData());
                return 1;
            }
            if (done / 2500 > reported) {
                reported = done / 2500;
                std::printf("watch: long run: after %d more documents: resident %ld KB, job database %lld KB, "
                            "record %lld KB\n",
                    done, residentKb(bench.watcher.processId()), sizeOf(bench.databaseFiles()) / 1024,
                    sizeOf(bench.recordFiles()) / 1024);
                std::fflush(stdout);
            }
        }
    }

    ::kill(pid_t(bench.watcher.processId()), SIGTERM);
    bench.watcher.waitForFinished(60000);
    bench.drain();
    const int kept = int(bench.err.count("quordesktop: kept "));
    std::printf("watch: stopped with status %d; %d document(s) kept\n", bench.watcher.exitCode(), kept);
    std::printf("bench_watch: load average after the runs %s\n", loadAverage().constData());
    return 0;
}
