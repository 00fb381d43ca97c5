// Start-up time of a headless run: quordesktop on a fresh installation with an empty XML folder,
// from start to exit, as the median of repeated runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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
    std::sort(ms.begin(), ms.end());
    std::printf("startup: headless run, empty XML folder: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
        ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return 0;
}
