// The designer's figures: milliseconds to open a 30-page template with 2000 objects and show its
// first page, and milliseconds per repaint while one object is dragged across the page (the
// frames a drag makes, each repainting what the object left and where it went).
#include <quor/designer/designsurface.h>
#include <quor/designer/quordesigner.h>
#include <quor/report/templateloader.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quor::designer;

namespace {

// 30 pages, each a title, a header and a data band; 2000 memos, some framed, spread over them.
QByteArray bigTemplate()
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9\">"_s;
    int object = 0;
    for (int page = 0; page < 30; ++page) {
        xml += u"<TfrxReportPage Name=\"Page%1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
               u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"_s.arg(page + 1);
        const int count = page < 20 ? 67 : 66; // 20 * 67 + 10 * 66 = 2000
        const char *bands[] = {"TfrxReportTitle", "TfrxPageHeader", "TfrxMasterData"};
        int placed = 0;
        for (int b = 0; b < 3; ++b) {
            const int rows = b == 2 ? 18 : 2;
            xml += u"<%1 Name=\"Band%2_%3\" Left=\"0\" Top=\"%4\" Width=\"718\" Height=\"%5\" %6>"_s
                       .arg(QLatin1StringView(bands[b]))
                       .arg(page)
                       .arg(b)
                       .arg(b * 200)
                       .arg(rows * 22)
                       .arg(b == 2 ? u"DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\""_s : QString());
            const int here = b == 2 ? count - placed : 8;
            for (int i = 0; i < here; ++i, ++object) {
                xml += u"<TfrxMemoView Name=\"M%1\" Left=\"%2\" Top=\"%3\" Width=\"170\" Height=\"18,9\" "
                       u"Font.Name=\"Arial\" Font.Height=\"-12\" ParentFont=\"False\" Frame.Typ=\"%4\" "
                       u"Text=\"[frxDBDataset1.&#34;FIELD%1&#34;] text %1\"/>"_s.arg(object)
                           .arg((i % 4) * 178)
                           .arg((i / 4) * 22)
                           .arg(i % 3 == 0 ? 15 : 0);
            }
            placed += here;
            xml += u"</%1>"_s.arg(QLatin1StringView(bands[b]));
        }
        xml += u"</TfrxReportPage>"_s;
    }
    xml += u"</TfrxReport>"_s;
    return xml.toUtf8();
}

void mouse(QWidget *w, QEvent::Type type, const QPointF &at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.fr3"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bigTemplate()) < 0)
        return 1;
    file.close();

    QElapsedTimer reading;
    reading.start();
    quor::report::Template model;
    QString error;
    quor::report::TemplateLoader().load(path, &model, &error);
    const double readMs = reading.nsecsElapsed() / 1e6;

    // The window first (its first showing also loads the fonts and the style), then opening the
    // template in it and showing it: reading, the tabs of 30 pages, the first paint of page one.
    QElapsedTimer timer;
    timer.start();
    QuorDesigner designer;
    designer.resize(1280, 900);
    designer.show();
    designer.grab();
    const double windowMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    if (!designer.openFile(path))
        return 1;
    designer.show();
    DesignSurface *surface = designer.currentSurface();
    surface->grab(); // paints the page as the screen would
    const double openMs = timer.nsecsElapsed() / 1e6;

    int objects = 0;
    for (int p = 0; p < designer.document()->pageCount(); ++p)
        objects += int(designer.document()->objects(p).size());

    // Drag one memo across the page: each step repaints the damaged area, as a frame would.
    const QRectF r = surface->objectRect({2, 0});
    QPointF at = surface->toWidget(r.center());
    mouse(surface, QEvent::MouseButtonPress, at);
    QImage frame(surface->size(), QImage::Format_ARGB32_Premultiplied);
    const int steps = 200;
    double total = 0;
    std::vector<double> times;
    for (int i = 0; i < steps; ++i) {
        const QPointF next = at + QPointF(2.5, i % 2 ? 1 : -1);
        // The region a move damages: where the object was and where it goes, handles included.
        const QRect damage = QRectF(at - QPointF(110, 30), next + QPointF(110, 30)).toAlignedRect();
        timer.restart();
        mouse(surface, QEvent::MouseMove, next);
        QPainter painter(&frame);
        surface->render(&painter, damage.topLeft(), QRegion(damage));
        painter.end();
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        times.push_back(ms);
        at = next;
    }
    mouse(surface, QEvent::MouseButtonRelease, at);
    std::sort(times.begin(), times.end());
    std::printf("designer: the window shown empty: %.1f ms\n", windowMs);
    std::printf("designer: open and show a 30-page template with %d objects: %.1f ms (the engine reads it in %.1f ms; "
                "goal < 300 ms)\n",
        objects, openMs, readMs);
    std::printf("designer: drag one object across the page: %.2f ms a frame on average, %.2f ms at the 95th "
                "percentile, %.2f ms at worst (the first) over %d frames (goal < 8 ms)\n",
        total / steps, times[steps * 95 / 100], times.back(), steps);
    return 0;
}
