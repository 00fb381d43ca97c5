// The template writer: a template saved without edits gives back its bytes; edits to the model
// are written back (and render as the edited model does) while everything the model does not
// hold stays as it was; new reports and objects; failed saves.
#include "reporttestutil.h"
#include <quor/report/pdfexport.h>
#include <quor/report/templatewriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using reporttest::fixture;
using reporttest::loadTemplate;
using reporttest::loadXml;

namespace {

// Returns an empty array when the file cannot be opened, so a missing fixture fails the byte
// comparison instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks at each page's own objects before that page's bands, page by page, and returns the first
// object with the name, or nullptr. The pointer points into the template's containers, so callers
// use it before anything is added to or removed from them.
ReportObject *object(Template &t, const QString &name)
{
    for (Page &p : t.pages) {
        for (ReportObject &o : p.objects) {
            if (o.name == name)
                return &o;
        }
        for (Band &b : p.bands) {
            for (ReportObject &o : b.objects) {
                if (o.name == name)
                    return &o;
            }
        }
    }
    return nullptr;
}

// Casts away const so the search is written once; the result goes back as a pointer to const.
const ReportObject *object(const Template &t, const QString &name)
{
    return object(const_cast<Template &>(t), name);
}

// Searches only bands, across all pages in order; the first band with the name wins, or nullptr.
Band *band(Template &t, const QString &name)
{
    for (Page &p : t.pages) {
        for (Band &b : p.bands) {
            if (b.name == name)
                return &b;
        }
    }
    return nullptr;
}

const Band *band(const Template &t, const QString &name)
{
    return band(const_cast<Template &>(t), name);
}

// The text of the pages `t` renders with a few rows of job data, as pdftotext lays it out.
QString renderedText(const Template &t)
{
    // Both rows share NUMBER A-17 but differ in GROUP (G1 and G2), so a group header on GROUP
    // starts twice. A failed prepare or export gives back a marker string instead of failing, so a
    // comparison of two renderings shows the error in its mismatch message.
    Report report;
    report.setTemplate(t);
    DataSet job(u"frxDBDataset1"_s,
        {u"NUMBER"_s, u"ITEM"_s, u"AMOUNT"_s, u"TAX"_s, u"QTY"_s, u"NAME"_s, u"GROUP"_s, u"QTY2"_s});
    job.addRow(QStringList {u"A-17"_s, u"Bolts"_s, u"12.5"_s, u"3"_s, u"4"_s, u"Ann"_s, u"G1"_s, u"40"_s});
    job.addRow(QStringList {u"A-17"_s, u"Nuts"_s, u"7.25"_s, u"1"_s, u"9"_s, u"Bob"_s, u"G2"_s, u"90"_s});
    report.setDataSet(job);
    QString error;
    if (!report.prepare(&error))
        return u"<prepare failed: %1>"_s.arg(error);
    QByteArray pdf;
    if (!exportPdf(report.prepared(), &pdf, PdfOptions(), &error))
        return u"<export failed: %1>"_s.arg(error);
    return pdfText(pdf, true);
}

// Lines of `after` that differ from those of `before`, or -1 when the line counts differ.
int changedLines(const QByteArray &before, const QByteArray &after)
{
    // Compares lines by position. For example, "a\nb\nc" against "a\nX\nc" gives 1, and against
    // "a\nc" gives -1. A trailing '\r' stays on each line on both sides, so CRLF files compare
    // line for line.
    const QList<QByteArray> a = before.split('\n'), b = after.split('\n');
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// With no edits, toXml must give back the fixture's exact bytes, for a plain list, the designer
// fixture and an inherited child alike.
TEST(TemplateWriter, UnchangedTemplatesAreWrittenByteForByte)
{
    for (const QString &name : {u"designer_kept.fr3"_s, u"simple_list.fr3"_s, u"inherited_child.fr3"_s}) {
        SCOPED_TRACE(name.toStdString());
        const Template t = loadTemplate(fixture(name));
        EXPECT_EQ(TemplateWriter::toXml(t), readAll(fixture(name)));
    }
}

// One row of the edit table: `edit` changes a freshly loaded template, and `check` runs on the
// template loaded back from the saved XML, so it sees what was written and not what was edited.
struct Edit
{
    const char *name;
    std::function<void(Template &)> edit;
    std::function<void(const Template &)> check;
    int lines; // lines of the file the edit changes; -1: lines are added or removed
};

// Every edit works on designer_kept.fr3. Names such as Title, Item, Amount, Cell2 and PageFooter1,
// and values such as Title's 718.1107 width, come from that fixture. A count of 1 means the writer
// changes only the one line that holds the edited element.
const Edit edits[] = {
    {"move", [](Template &t) { object(t, u"Title"_s)->rect.moveTo(10, 5.5); },
        [](const Template &t) { EXPECT_EQ(object(t, u"Title"_s)->rect, QRectF(10, 5.5, 718.1107, 30)); }, 1},
    {"resize",
        [](Template &t) {
            object(t, u"Item"_s)->rect.setSize({350, 30});
        },
        [](const Template &t) { EXPECT_EQ(object(t, u"Item"_s)->rect.size(), QSizeF(350, 30)); }, 1},
    {"change a font",
        [](Template &t) {
            object(t, u"Amount"_s)->font = {u"Times New Roman"_s, -16, 1, QColor(200, 0, 0)};
        },
        [](const Template &t) {
            EXPECT_EQ(object(t, u"Amount"_s)->font, (FontSpec {u"Times New Roman"_s, -16, 1, QColor(200, 0, 0)}));
            EXPECT_EQ(object(t, u"Item"_s)->font, FontSpec()); // its neighbour keeps its own
        },
        1},
    {"bind a field",
        [](Template &t) {
            ReportObject *o = object(t, u"Item"_s);
            o->dataSet = u"frxDBDataset1"_s;
            o->dataField = u"NAME"_s;
            o->text = u"[frxDBDataset1.\"NAME\"]"_s;
        },
        [](const Template &t) {
            EXPECT_EQ(object(t, u"Item"_s)->text, u"[frxDBDataset1.\"NAME\"]"_s);
            EXPECT_EQ(object(t, u"Item"_s)->dataField, u"NAME"_s);
        },
        1},
    {"delete an object",
        [](Template &t) {
            // Removing an element removes lines, so the line count cannot be compared (-1).
            std::erase_if(band(t, u"ReportTitle1"_s)->objects, [](auto &o) { return o.name == u"Title"; });
        },
        [](const Template &t) { EXPECT_EQ(object(t, u"Title"_s), nullptr); }, -1},
    {"add a band and an object",
        [](Template &t) {
            Band b = TemplateWriter::newBand(BandType::GroupHeader, u"GroupHeader1"_s, 24);
            b.rect.moveTop(60);
            b.condition = u"frxDBDataset1.\"GROUP\""_s;
            ReportObject o = TemplateWriter::newObject(ReportObject::Memo, u"Group"_s, QRectF(0, 2, 200, 20));
            o.text = u"Group [frxDBDataset1.\"GROUP\"] & <more>"_s;
            b.objects.push_back(o);
            t.pages[0].bands.push_back(b);
        },
        [](const Template &t) {
            const Band *b = band(t, u"GroupHeader1"_s);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->type, BandType::GroupHeader);
            EXPECT_EQ(b->condition, u"frxDBDataset1.\"GROUP\""_s);
            EXPECT_EQ(b->rect.height(), 24);
            ASSERT_EQ(b->objects.size(), 1u);
            EXPECT_EQ(b->objects[0].text, u"Group [frxDBDataset1.\"GROUP\"] & <more>"_s);
            EXPECT_EQ(b->objects[0].rect, QRectF(0, 2, 200, 20));
            EXPECT_EQ(b->objects[0].font, FontSpec());
        },
        -1},
    {"add an object to an empty band",
        [](Template &t) {
            ReportObject o = TemplateWriter::newObject(ReportObject::Memo, u"PageNo"_s, QRectF(600, 0, 100, 20));
            o.text = u"Page [Page#]"_s;
            o.hAlign = HAlign::Right;
            band(t, u"PageFooter1"_s)->objects.push_back(o);
        },
        [](const Template &t) {
            const Band *b = band(t, u"PageFooter1"_s);
            ASSERT_EQ(b->objects.size(), 1u);
            EXPECT_EQ(b->objects[0].hAlign, HAlign::Right);
            EXPECT_EQ(b->objects[0].text, u"Page [Page#]"_s);
        },
        -1},
    {"bring to front",
        [](Template &t) {
            auto &objects = band(t, u"MasterData1"_s)->objects;
            // Rotating the first two elements swaps them: [Item, Amount, …] becomes [Amount, Item,
            // …], and the writer must keep that order.
            std::rotate(objects.begin(), objects.begin() + 1, objects.begin() + 2);
        },
        [](const Template &t) {
            const auto &objects = band(t, u"MasterData1"_s)->objects;
            ASSERT_GE(objects.size(), 2u);
            EXPECT_EQ(objects[0].name, u"Amount"_s);
            EXPECT_EQ(objects[1].name, u"Item"_s);
        },
        -1},
    {"change an expression's format", [](Template &t) { object(t, u"Amount"_s)->formats[1].formatStr = u"%2.3n"_s; },
        [](const Template &t) {
            ASSERT_EQ(object(t, u"Amount"_s)->formats.size(), 2u);
            EXPECT_EQ(object(t, u"Amount"_s)->formats[1].formatStr, u"%2.3n"_s);
        },
        -1},
    {"edit a table cell",
        [](Template &t) {
            // Cell2 is found by object(), so table cells sit in a band's objects list; its text
            // and fill both change, yet the count stays 1.
            object(t, u"Cell2"_s)->text = u"[frxDBDataset1.\"QTY2\"]"_s;
            object(t, u"Cell2"_s)->fill = Qt::yellow;
        },
        [](const Template &t) {
            EXPECT_EQ(object(t, u"Cell2"_s)->text, u"[frxDBDataset1.\"QTY2\"]"_s);
            EXPECT_EQ(object(t, u"Cell2"_s)->fill, QColor(Qt::yellow));
        },
        1},
    {"page margins and band height",
        [](Template &t) {
            // Two elements change, the page and the band, so two lines differ.
            t.pages[0].leftMargin = 20;
            band(t, u"MasterData1"_s)->rect.setHeight(26);
        },
        [](const Template &t) {
            EXPECT_EQ(t.pages[0].leftMargin, 20);
            EXPECT_EQ(band(t, u"MasterData1"_s)->rect.height(), 26);
        },
        2},
    {"variables and script",
        [](Template &t) {
            t.variables.push_back({u"Extra"_s, u"'x'"_s});
            // QString::replace changes every "True" in the script; the check only needs Memo1's
            // visibility line.
            t.script.replace(u"True"_s, u"False"_s);
        },
        [](const Template &t) {
            ASSERT_EQ(t.variables.size(), 2u);
            EXPECT_EQ(t.variables[1].name, u"Extra"_s);
            EXPECT_TRUE(t.script.contains(u"Memo1.Visible := False;"_s));
        },
        -1},
    {"change a band's type", [](Template &t) { band(t, u"PageFooter1"_s)->type = BandType::ReportSummary; },
        [](const Template &t) { EXPECT_EQ(band(t, u"PageFooter1"_s)->type, BandType::ReportSummary); }, 1},
    {"delete a band",
        [](Template &t) { std::erase_if(t.pages[0].bands, [](const Band &b) { return b.name == u"MasterData1"; }); },
        [](const Template &t) { EXPECT_EQ(band(t, u"MasterData1"_s), nullptr); }, -1},
};

// For each edit: load fresh, edit, save, load back, check. Then it compares changed lines with the
// original file, looks for fragments the model does not hold (a comment, a query, an OLE view, a
// dialog page and its button, an empty guide attribute, designer settings after the closing tag),
// compares warnings and renderings, and saves again to check that the output is stable.
TEST(TemplateWriter, EditsAreWrittenAndTheRestIsKept)
{
    const QByteArray original = readAll(fixture(u"designer_kept.fr3"_s));
    // Checked once; when pdftotext is missing, the skip is reported only after the loop, so every
    // other check still runs.
    const bool canRender = missingTools({u"pdftotext"_s}).isEmpty();
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        Template t = loadTemplate(fixture(u"designer_kept.fr3"_s));
        e.edit(t);
        const QByteArray saved = TemplateWriter::toXml(t);
        const Template back = loadXml(saved);
        e.check(back);
        if (e.lines >= 0) {
            EXPECT_EQ(changedLines(original, saved), e.lines) << saved.toStdString();
        }
        for (const char *kept :
            {"<!-- a comment the writer keeps -->", "<TfrxADOQuery Name=\"Query1\"", "<TfrxOleView Name=\"Ole1\"",
                "<TfrxDialogPage Name=\"Dialog1\" Caption=\"Ask\"", "<TfrxButtonControl Name=\"Ok\"",
                "HGuides.Text=\"\"", "</TfrxReport>\r\n<DesignerSettings Zoom=\"1,5\""})
            EXPECT_TRUE(saved.contains(kept)) << kept;
        EXPECT_EQ(back.warnings, t.warnings);
        if (canRender) {
            EXPECT_EQ(renderedText(back), renderedText(t));
        }
        // Saved again without edits, the saved file stays as it is.
        EXPECT_EQ(TemplateWriter::toXml(back), saved);
    }
    if (!canRender)
        QUOR_SKIP_UNLESS_REQUIRED("pdftotext is not installed: renderings not compared");
}

// After an edit, the child is written with its parent's content folded in, without the
// "<inherited" reference.
TEST(TemplateWriter, AnEditedInheritedReportIsWrittenWhole)
{
    Template t = loadTemplate(fixture(u"inherited_child.fr3"_s));
    ASSERT_NE(object(t, u"StaffName"_s), nullptr);
    object(t, u"StaffName"_s)->rect.moveLeft(40);
    const QByteArray saved = TemplateWriter::toXml(t);
    EXPECT_FALSE(saved.contains("<inherited"));
    // Loaded from another folder, it needs no parent.
    const Template back = loadXml(saved, QDir::temp().filePath(u"elsewhere/child.fr3"_s));
    EXPECT_EQ(object(back, u"StaffName"_s)->rect.left(), 40);
    EXPECT_EQ(object(back, u"Caption"_s)->text, u"Staff list"_s);
    EXPECT_EQ(back.pages[0].bands.size(), t.pages[0].bands.size());
}

// A report built only from the writer's factories must save, load back with the default page (210
// by 297, portrait, margins of 10) and the default Arial -13 black font, and render like the
// in-memory template.
TEST(TemplateWriter, NewReportsHaveTheDesignerDefaults)
{
    Template t = TemplateWriter::newReport();
    ASSERT_EQ(t.pages.size(), 1u);
    Band data = TemplateWriter::newBand(BandType::MasterData, u"MasterData1"_s, 20);
    data.dataSet = u"frxDBDataset1"_s;
    data.rect.moveTop(40);
    ReportObject memo = TemplateWriter::newObject(ReportObject::Memo, u"Memo1"_s, QRectF(0, 0, 300, 18));
    memo.text = u"[frxDBDataset1.\"ITEM\"]"_s;
    data.objects.push_back(memo);
    ReportObject code = TemplateWriter::newObject(ReportObject::Barcode, u"Barcode1"_s, QRectF(320, 0, 120, 18));
    code.expression = u"<frxDBDataset1.\"NUMBER\">"_s;
    data.objects.push_back(code);
    data.objects.push_back(TemplateWriter::newObject(ReportObject::Line, u"Line1"_s, QRectF(0, 19, 700, 0)));
    t.pages[0].bands.push_back(data);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"new.fr3"_s);
    QString error;
    ASSERT_TRUE(TemplateWriter::save(t, path, &error)) << error.toStdString();
    const Template back = loadTemplate(path);
    ASSERT_EQ(back.pages.size(), 1u);
    const Page &p = back.pages[0];
    EXPECT_EQ(p.paperWidth, 210);
    EXPECT_EQ(p.paperHeight, 297);
    EXPECT_FALSE(p.landscape);
    for (double m : {p.leftMargin, p.topMargin, p.rightMargin, p.bottomMargin})
        EXPECT_EQ(m, 10);
    ASSERT_EQ(p.bands.size(), 1u);
    EXPECT_EQ(p.bands[0].dataSet, u"frxDBDataset1"_s);
    ASSERT_EQ(p.bands[0].objects.size(), 3u);
    EXPECT_EQ(p.bands[0].objects[0].font, (FontSpec {u"Arial"_s, -13, 0, Qt::black}));
    EXPECT_EQ(p.bands[0].objects[0].text, u"[frxDBDataset1.\"ITEM\"]"_s);
    EXPECT_EQ(p.bands[0].objects[1].kind, ReportObject::Barcode);
    // Compared with whatever newObject set, not with a fixed bar type.
    EXPECT_EQ(p.bands[0].objects[1].barType, code.barType);
    EXPECT_EQ(p.bands[0].objects[2].kind, ReportObject::Line);
    // The structural checks above run even without pdftotext; only the rendering comparison is
    // skipped.
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED(missing.toStdString() + " is not installed");
    const QString text = renderedText(back);
    EXPECT_TRUE(text.contains(u"Bolts"_s) && text.contains(u"Nuts"_s)) << text.toStdString();
    EXPECT_EQ(text, renderedText(t));
}

// Creating a file in /proc fails even for root, so this failure happens whoever runs the test; the
// error must name the path and give a reason after the colon.
TEST(TemplateWriter, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    // A folder nobody may create files in, root included.
    QString error;
    const Template t = loadTemplate(fixture(u"simple_list.fr3"_s));
    EXPECT_FALSE(TemplateWriter::save(t, u"/proc/quor-report.fr3"_s, &error));
    EXPECT_TRUE(error.startsWith(u"cannot write /proc/quor-report.fr3: "_s)) << error.toStdString();
    EXPECT_GT(error.size(), QString(u"cannot write /proc/quor-report.fr3: "_s).size());

    // A disk that fills up halfway: the file size limit stands in for it.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"report.fr3"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    // 200000 characters make the output far larger than the 4096-byte file size limit set below,
    // so the write fails partway.
    Template big = t;
    object(big, u"Item"_s)->text = QString(200000, u'x');
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Past the limit the kernel sends SIGXFSZ, which ends the process by default; ignoring it
    // makes the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised back without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = TemplateWriter::save(big, path, &error);
    // The limit and the handler are restored before any expectation, so a failing check does not
    // run under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.startsWith(u"cannot write "_s + path + u": "_s)) << error.toStdString();
    // The failed save must leave the earlier file's contents as they were and leave no other file
    // in the folder.
    EXPECT_EQ(readAll(path), "old contents");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {u"report.fr3"_s}); // no temporary left
}

} // namespace
