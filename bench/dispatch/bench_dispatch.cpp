// Jobs per second of a headless quordesktop run, from start to exit: a demo-like installation
// with N job documents, one FR3 form each, saved as PDF (no printer, no display). Each figure is
// the median of five runs (or of the count given as the first argument), printed beside the goal
// it is held to: a one-job run under 100 ms, the 1000-job batch over 200 jobs per second.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    // Keeps the first three space-separated fields of /proc/loadavg (the 1-, 5- and 15-minute
    // averages).
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

bool layOut(const QString &install, int jobs)
{
    if (!QFile::copy(QStringLiteral(QUORDESKTOP_BIN), install + u"/quordesktop"_s)
        || QProcess::execute(QStringLiteral(QUORMKDB_BIN),
               {install + u"/quordesktop.mdb"_s, u"--report"_s, u"invoice:1.0:FR3:Commercial invoice"_s})
            != 0)
        return false;
    QDir().mkpath(install + u"/templates"_s);
    QDir().mkpath(install + u"/XMLs"_s);
    if (!QFile::copy(
            QStringLiteral(QUOR_EXAMPLES) + u"/templates/invoice.fr3"_s, install + u"/templates/invoice.fr3"_s))
        return false;
    for (int i = 0; i < jobs; ++i) {
        // Names are zero-padded to five digits, e.g. job 7 becomes job00007.xml, so up to 99999
        // jobs sort in number order.
        QFile file(install + u"/XMLs/job%1.xml"_s.arg(i, 5, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Each job asks for form "invoice", version 1.0, format FR3, action SAVE and file name
        // INV<i>, which matches the report entry registered in the database above.
        file.write(u"<HEADER><RECORD><FORM>invoice</FORM><FORM_PROPERTIES version=\"1.0\" filename=\"INV%1\" "
                   u"format=\"FR3\" copies=\"1\"/><FORM_ACTION>SAVE</FORM_ACTION><DATA><INVOICE_NO>%1</INVOICE_NO>"
                   u"<SHIPPER>Quor Freight Demo Ltd</SHIPPER><CONSIGNEE>Northwind Traders</CONSIGNEE></DATA>"
                   u"</RECORD></HEADER>"_s.arg(i)
                       .toUtf8());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Run count from the first argument, at least 1; a non-numeric argument gives 0 from atoi and
    // so becomes 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("bench_dispatch: load average before the runs %s\n", loadAverage().constData());
    for (int jobs : {1, 100, 1000}) {
        std::vector<double> ms;
        int pdfs = 0;
        for (int r = 0; r < runs; ++r) {
            // A fresh installation and home for every run, so no run sees the previous run's PDFs
            // or settings.
            QTemporaryDir install;
            QTemporaryDir home;
            if (!layOut(install.path(), jobs)) {
                std::fprintf(stderr, "bench_dispatch: cannot lay out the installation\n");
                return 1;
            }
            // The run's home, temporary and runtime folders all point at the empty home; removing
            // DISPLAY, QT_QPA_PLATFORM and CUPS_SERVER leaves it no display and no print server.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"HOME"_s, home.path());
            env.insert(u"TMPDIR"_s, home.path());
            env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
            env.remove(u"DISPLAY"_s);
            env.remove(u"QT_QPA_PLATFORM"_s);
            env.remove(u"CUPS_SERVER"_s);
            QProcess process;
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(install.path());
            process.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer clock;
            // Started just before the process is launched and read after it exits, so start-up and
            // shutdown are part of each figure.
            clock.start();
            process.start(install.path() + u"/quordesktop"_s, QStringList());
            // A run that has not finished within ten minutes ends the whole benchmark with exit
            // code 1.
            if (!process.waitForFinished(600000)) {
                std::fprintf(stderr, "bench_dispatch: the run did not end\n");
                return 1;
            }
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Only the last run's PDF count is kept and printed.
            pdfs = int(QDir(home.path() + u"/Documents/QuorUserSave"_s).entryList({u"*.pdf"_s}, QDir::Files).size());
        }
        std::sort(ms.begin(), ms.end());
        // Middle of the sorted times; with 5 runs that is index 2, with an even count the upper of
        // the two middle values.
        const double median = ms[ms.size() / 2];
        // E.g. 1000 jobs with a median of 4000 ms give 250 jobs/s, printed as x1.25 of the 200
        // jobs/s goal; the 100-job batch gets no goal text.
        const double perSecond = jobs * 1000.0 / median;
        QByteArray goal;
        if (jobs == 1)
            goal = QByteArray("  (goal: under 100 ms, x") + QByteArray::number(median / 100.0, 'f', 2) + " of it)";
        else if (jobs == 1000)
            goal
                = QByteArray("  (goal: over 200 jobs/s, x") + QByteArray::number(perSecond / 200.0, 'f', 2) + " of it)";
        std::printf("bench_dispatch: %4d job(s): %8.1f ms start to exit (median of %zu), %7.1f jobs/s, %d PDF(s)%s\n",
            jobs, median, ms.size(), perSecond, pdfs, goal.constData());
    }
    return 0;
}
