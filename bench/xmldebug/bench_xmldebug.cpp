// The XML debugger on a large job document: the time to open a 20 MB document of 200,000
// elements and show its tree (goal under 1.5 s), and the time to scroll the tree and its value
// column by a page (goal under 16 ms), on the offscreen platform.
#include <quor/platform/ui.h>
#include <quor/zuduver/xmldebug/ExChildW.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// The process's own processor time: on a machine shared with other work, the wall-clock figure
// also counts the time the others had.
double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 20,000 records of one record element and nine fields with an attribute and a text each.
QByteArray document()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HEADER>\n";
    xml.reserve(21 * 1024 * 1024);
    for (int r = 0; r < 20000; ++r) {
        xml += "  <RECORD id=\"" + QByteArray::number(r) + "\">\n";
        for (int f = 0; f < 9; ++f) {
            const QByteArray name = "FIELD_" + QByteArray::number(f);
            xml += "    <" + name + " kind=\"text\" size=\"40\">Value " + QByteArray::number(f) + " of record "
                + QByteArray::number(r) + ", Harbour Road 12, Port District, Quay 4 North</" + name + ">\n";
        }
        xml += "  </RECORD>\n";
    }
    xml += "</HEADER>\n";
    return xml;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::useScripted();

    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.xml"_s);
    const QByteArray bytes = document();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    TXmlChild child;
    child.resize(1000, 700);
    child.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    double cpu = cpuMs();
    if (!child.Load(path, {}, {}))
        return 1;
    const double loadCpuMs = cpuMs() - cpu;
    child.TreeView->viewport()->repaint();
    child.ListView->viewport()->repaint();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    const double openCpuMs = cpuMs() - cpu;

    // Every record open, so that a page is a page of fields deep in the tree.
    child.TreeView->expandToDepth(1);
    QApplication::processEvents();
    QScrollBar *bar = child.TreeView->verticalScrollBar();
    const int pages = 200;
    const int page = bar->pageStep();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    timer.restart();
    cpu = cpuMs();
    for (int i = 0; i < pages; ++i) {
        bar->setValue(bar->value() + page);
        child.TreeView->viewport()->repaint();
        child.ListView->viewport()->repaint();
    }
    const double pageMs = double(timer.nsecsElapsed()) / 1e6 / pages;
    const double pageCpuMs = (cpuMs() - cpu) / pages;
    const QString firstValue = child.ListView->model()->index(0, 0).data().toString();

    std::printf("xml debugger: %.1f MB, 200000 elements opened and shown in %.0f ms, %.0f ms of processor time "
                "(%.0f ms reading the document) (goal < 1500 ms)\n",
        double(bytes.size()) / (1024 * 1024), openMs, openCpuMs, loadCpuMs);
    std::printf("xml debugger: one page (%d rows) scrolled with its value column in %.2f ms, %.2f ms of processor "
                "time (goal < 16 ms)%s\n",
        child.ListView->model()->rowCount(), pageMs, pageCpuMs, firstValue.isEmpty() ? " [value column empty!]" : "");
    return 0;
}
