// The editor's one hot path: a large host file loaded into the window (decoded, split, shown,
// and written back as body.txt) and saved again by "Save and exit". Prints lines per second.

#include <quor/editor/quoreditor.h>
#include <quor/platform/ui.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::useScripted();
    // Body line count from the first argument, 200000 by default; the two header lines are not
    // counted in the per-second figures.
    const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = 3;

    QTemporaryDir program;
    QDir(program.path()).mkpath(u"txt"_s);
    // The host file uses CRLF line endings and is written to txt/quoreditor.txt under the folder
    // the form is given.
    QByteArray host = "To: customs office\r\nRe: shipment 4711\r\n";
    for (int i = 0; i < lines; ++i)
        host += "Line " + QByteArray::number(i) + " of the body, with some words to fill it out.\r\n";
    QFile file(program.filePath(u"txt/quoreditor.txt"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(host) != host.size())
        return 1;
    file.close();

    double bestLoad = 1e9, bestSave = 1e9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // A new form each round; the load time covers its construction and its first show.
        TfrmQuorEditor form(program.path());
        form.show();
        const double load = timer.nsecsElapsed() / 1e9;
        timer.restart();
        // The button is found by its object name; the save time is measured around this click
        // alone.
        form.findChild<QPushButton *>(u"BitBtn1"_s)->click();
        const double save = timer.nsecsElapsed() / 1e9;
        // The minimum of each figure is kept separately, so the best load and best save can come
        // from different rounds.
        bestLoad = std::min(bestLoad, load);
        bestSave = std::min(bestSave, save);
    }
    const double megabytes = host.size() / 1e6;
    std::printf("editor: %d lines (%.1f MB), best of %d\n", lines, megabytes, rounds);
    std::printf("editor load+show+body: %.3f s, %.0f lines/s\n", bestLoad, lines / bestLoad);
    std::printf("editor save and exit:  %.3f s, %.0f lines/s\n", bestSave, lines / bestSave);
    return 0;
}
