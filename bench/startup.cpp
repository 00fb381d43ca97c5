// Start-up times of quordesktop on a fresh installation, as the median of repeated runs: a
// headless run with an empty XML folder from start to exit, and full desktop mode ("/quor") from
// start to the main window shown and taking requests (the moment it answers a newer instance's
// close request, which only its running event loop does).
#include <quor/platform/instancechannel.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    QTemporaryDir install;
    QTemporaryDir home;
    const QString program = install.filePath(u"quordesktop"_s);
    if (!QFile::copy(QStringLiteral(QUORDESKTOP_BIN), program)
        || QProcess::execute(QStringLiteral(QUORMKDB_BIN), {install.filePath(u"quordesktop.mdb"_s)}) != 0) {
        std::fprintf(stderr, "bench_startup: cannot lay out the installation\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"TMPDIR"_s, home.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    env.remove(u"DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);

    const auto median = [](std::vector<double> &ms) {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };

    std::vector<double> ms;
    for (int i = 0; i < runs + 1; ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        if (!process.waitForFinished(30000)) {
            std::fprintf(stderr, "bench_startup: run %d did not end\n", i);
            return 1;
        }
        if (i > 0) // the first run warms the caches
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    double middle = median(ms);
    std::printf("startup: headless run, empty XML folder: median %.1f ms (min %.1f, max %.1f, %d runs)\n", middle,
        ms.front(), ms.back(), runs);

    // The instance channel's socket lives in the temporary folder of the program's environment.
    qputenv("TMPDIR", home.path().toLocal8Bit());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    ms.clear();
    for (int i = 0; i < runs + 1; ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(program, {u"/quor"_s});
        bool answered = false;
        while (!answered && clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
            answered = InstanceChannel::askRunningInstanceToClose(u"Quor Zuduver Client"_s, 30000);
            if (!answered)
                QThread::usleep(500);
        }
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (!answered || !process.waitForFinished(30000)) {
            std::fprintf(stderr, "bench_startup: full desktop run %d did not answer\n", i);
            return 1;
        }
        if (i > 0)
            ms.push_back(elapsed);
    }
    middle = median(ms);
    std::printf("startup: full desktop (/quor) to the main window shown: median %.1f ms (min %.1f, max %.1f, %d "
                "runs)\n",
        middle, ms.front(), ms.back(), runs);
    return 0;
}
