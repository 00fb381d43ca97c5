// Feeds arbitrary bytes to the .fr3 reader and, when they make a template, to the template
// writer: a template saved unchanged must give back its bytes, and one whose objects were
// moved, whose first page lost a band and gained an object must read back with those edits and
// save again unchanged. A broken property aborts, so libFuzzer keeps the input.
#include <quor/report/templateloader.h>
#include <quor/report/templatewriter.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_fr3_writer: %s\n", what);
        std::abort();
    }
}

template<typename F> void forEachObject(Template &t, F f)
{
    for (Page &p : t.pages) {
        for (ReportObject &o : p.objects)
            f(o);
        for (Band &b : p.bands) {
            for (ReportObject &o : b.objects)
                f(o);
        }
    }
}

// Numbers that survive being written as text and read back.
bool plain(double v)
{
    return std::isfinite(v) && std::abs(v) < 1e9;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app)
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TemplateLoader loader;
    loader.setParentResolver([](const QString &, const QString &) { return QString(); });
    Template t;
    QString error;
    if (!loader.loadData(bytes, u"fuzz.fr3"_s, &t, &error))
        return 0;
    check(TemplateWriter::toXml(t) == bytes, "an unchanged template was not written back as it was");

    const QString added = u"QuorFuzzAdded"_s;
    if (!t.pages.empty()) {
        Page &page = t.pages.front();
        if (!page.bands.empty())
            page.bands.pop_back();
        page.objects.push_back(TemplateWriter::newObject(ReportObject::Memo, added, QRectF(1, 2, 30, 40)));
    }
    // The rectangles in the model's order, the added object left out: where it lands among
    // table cells on reading back depends on the file's order.
    std::vector<QRectF> moved;
    forEachObject(t, [&](ReportObject &o) {
        if (o.name == added)
            return;
        if (o.className != u"TfrxTableCell") // a cell's place is its table's grid
            o.rect.translate(1, 1);
        moved.push_back(o.rect);
    });
    const QByteArray saved = TemplateWriter::toXml(t);
    Template back;
    check(TemplateLoader().loadData(saved, u"saved.fr3"_s, &back, &error), "an edited template does not load");
    check(back.pages.size() == t.pages.size(), "pages were lost");
    std::vector<QRectF> read;
    bool found = false;
    forEachObject(back, [&](ReportObject &o) {
        if (o.name == added)
            found = found || o.rect == QRectF(1, 2, 30, 40);
        else
            read.push_back(o.rect);
    });
    check(found || t.pages.empty(), "the added object is missing");
    check(read.size() == moved.size(), "objects were lost or added");
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const QRectF &a = moved[i], &b = read[i];
        if (plain(a.x()) && plain(a.y()))
            check(std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6, "a move was lost");
    }
    check(TemplateWriter::toXml(back) == saved, "a saved template was not written back as it was");
    return 0;
}
