// The designer's commands on a real template: each one checked on the saved file, on the pages the
// engine renders from it (the PDF's text) and through undo and redo; the surface driven with mouse
// and key events; opening a template the engine cannot read; the program itself.
#include "confighome.h"
#include "scriptedmessages.h"
#include "testtools.h"
#include "testwindows.h"

#include <quor/designer/datatree.h>
#include <quor/designer/designer.h>
#include <quor/designer/designsurface.h>
#include <quor/designer/objectinspector.h>
#include <quor/designer/previewwindow.h>
#include <quor/designer/quordesigner.h>
#include <quor/platform/ui.h>
#include <quor/report/report.h>
#include <quor/report/templateloader.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace quor::designer;
using quor::report::BandType;
using quor::report::ReportObject;
using quor::report::Template;

namespace {

// Folder holding the test templates, fixed at build time. Every fixture-based test copies
// simple_list.fr3 out of it into a temporary folder, so the saves never touch the original.
const QString Fixtures = QStringLiteral(QUOR_DESIGNER_FIXTURES);

// Sends one left-button mouse event straight to `w`, so the widget has handled it before this
// returns. The held buttons are LeftButton for press and move but NoButton on release, as a real
// release reports them. The global position comes from mapToGlobal so both positions agree.
void mouse(QWidget *w, QEvent::Type type, const QPointF &at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
}

// Drags with the left button from `from` to `to` (widget coordinates) in a few steps.
void drag(QWidget *w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A press, four moves at quarter steps, then a release at `to`. For example, from (100,50) to
    // (-50,50) the moves land at x = 62.5, 25, -12.5 and -50. The surface therefore sees positions
    // between the ends rather than one jump.
    mouse(w, QEvent::MouseButtonPress, from, mods);
    for (int i = 1; i <= 4; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * i / 4.0, mods);
    mouse(w, QEvent::MouseButtonRelease, to, mods);
}

// Sends a single KeyPress with no matching release, straight to `w`. Keyboard focus is bypassed,
// so the target needs no focus for the key to arrive.
void key(QWidget *w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &e);
}

// Linear search over every page, band and object of `t`, returning the first object named `name`.
// `band` receives the band's index within its own page, and the page index is not reported. On no
// match it returns nullptr and leaves `band` untouched. The pointer points into `t`, so it is only
// valid while that template is not changed.
const ReportObject *findObject(const Template &t, const QString &name, int *band = nullptr)
{
    for (const auto &page : t.pages) {
        for (int b = 0; b < int(page.bands.size()); ++b) {
            for (const ReportObject &o : page.bands[b].objects) {
                if (o.name == name) {
                    if (band)
                        *band = b;
                    return &o;
                }
            }
        }
    }
    return nullptr;
}

// The inspector's row of `property`.
QTreeWidgetItem *inspectorRow(QuorDesigner &designer, const QString &property)
{
    // The search is recursive over column 0. Only items that have a parent count as property rows,
    // so a top-level item with the same text is skipped. The first such row wins.
    QTreeWidget *tree = designer.inspector()->tree();
    for (QTreeWidgetItem *i : tree->findItems(property, Qt::MatchExactly | Qt::MatchRecursive, 0)) {
        if (i->parent())
            return i;
    }
    // A missing row is a non-fatal failure. Callers get nullptr and ASSERT on it themselves.
    ADD_FAILURE() << "no property " << property.toStdString();
    return nullptr;
}

// Selects band `band` alone, as a click on its title does.
void selectBand(DesignSurface *surface, int band)
{
    // The selection is cleared first, so the inspector shows the band rather than whatever objects
    // were selected before.
    surface->setSelection({});
    surface->setCurrentBand(band);
}

// What the engine makes of a saved template with the job's row bound: the prepared pages and
// the PDF's text.
struct Rendered
{
    // Kept whole so the checks can read the prepared pages' items (their rects, fonts and fills)
    // as well as the text.
    quor::report::Report report;
    QString text;
};

// Loads the saved file with a fresh engine report and binds a one-row data set. It prepares the
// pages and exports the PDF beside the template as `path` + ".pdf". Failures are recorded as test
// failures with the engine's error text, and the function returns false.
bool render(const QString &path, Rendered *out)
{
    QString error;
    if (!out->report.load(path, &error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    // The one row the checks look for: "Crate of tea", 1234.5, "INV-77" and "Acme Freight". The
    // data set name and column names are the ones the fixture's expressions use.
    quor::report::DataSet job(u"frxDBDataset1"_s, {u"ITEM"_s, u"AMOUNT"_s, u"NUMBER"_s, u"CUSTOMER"_s});
    job.addRow(QVariantList {u"Crate of tea"_s, 1234.5, u"INV-77"_s, u"Acme Freight"_s});
    out->report.setDataSet(job);
    const QString pdf = path + u".pdf"_s;
    // Export runs only when prepare succeeded. Either failure leaves its message in `error`.
    if (!out->report.prepare(&error) || !out->report.exportPdf(pdf, {}, &error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    // Without pdftotext the PDF is still made; only its text is left empty.
    if (missingTools({u"pdftotext"_s}).isEmpty())
        out->text = pdfText(pdf).simplified();
    // The text is whitespace-simplified, so a memo's two lines come out joined by a single space.
    // For example, "Invoice INV-77\nfor Acme Freight" is matched as "Invoice INV-77 for Acme
    // Freight".
    return true;
}

// Fixture shared by the command cases and most single tests. Each test opens a private copy of the
// list template in a shown designer at zoom 1 and has a snapshot of the document as opened.
class DesignerTest : public ::testing::Test
{
public:
    // The scripted UI backend is installed before the designer exists, so message boxes are
    // answered from a queue and recorded instead of blocking. The copy is made owner-readable and
    // owner-writable so fileSave can write over it.
    void SetUp() override
    {
        scripted = &ui::useScripted();
        path = dir.filePath(u"list.fr3"_s);
        ASSERT_TRUE(QFile::copy(Fixtures + u"/simple_list.fr3"_s, path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        designer = std::make_unique<QuorDesigner>();
        designer->resize(1200, 900);
        designer->show();
        ASSERT_TRUE(designer->openFile(path));
        surface = designer->currentSurface();
        ASSERT_TRUE(surface);
        // At zoom 1 the pixel distances the cases drag by read directly as template units before
        // snapping.
        surface->setZoom(1);
        // The serialised document as opened; the undo checks compare against it byte for byte.
        original = designer->document()->toXml();
    }
    // Marks the current undo state as saved, so the document reports no unsaved changes when the
    // window goes away with the fixture.
    void TearDown() override { designer->document()->undoStack()->setClean(); }

    DesignDocument &doc() { return *designer->document(); }
    const Template &model() { return doc().reportTemplate(); }
    // The centre of an object in the surface's coordinates.
    QPointF centre(const QString &name)
    {
        // Only page 0 is searched. The object's rectangle is in surface coordinates and is mapped
        // to widget coordinates for the event helpers. A missing name gives (0,0) along with a
        // failure.
        for (const ObjectRef &r : doc().objects(0)) {
            if (doc().object(0, r)->name == name)
                return surface->toWidget(surface->objectRect(r).center());
        }
        ADD_FAILURE() << "no object " << name.toStdString();
        return {};
    }
    ObjectRef ref(const QString &name)
    {
        // Page 0 only. A missing name returns a default ObjectRef without reporting anything, so
        // the callers' later checks are what fail.
        for (const ObjectRef &r : doc().objects(0)) {
            if (doc().object(0, r)->name == name)
                return r;
        }
        return {};
    }

    // Removed with the fixture, taking the copied template and any exported PDF with it.
    QTemporaryDir dir;
    QString path;
    ui::ScriptedBackend *scripted = nullptr;
    std::unique_ptr<QuorDesigner> designer;
    // The surface of the page shown after opening, owned by the designer. AddAReportPage shows
    // that another page has a surface of its own.
    DesignSurface *surface = nullptr;
    QByteArray original;
};

// One parameterised case: `name` becomes the test name, `act` drives the window as a user would,
// and `check` inspects the template read back from disk together with its rendering.
struct CommandCase
{
    const char *name;
    std::function<void(DesignerTest &)> act;
    std::function<void(DesignerTest &, const Template &saved, Rendered &r)> check;
};

// gtest names the case in its messages instead of dumping its bytes.
void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

// Runs the shared fixture once per entry of commandCases.
class DesignerCommands : public DesignerTest, public ::testing::WithParamInterface<CommandCase>
{
};

// Each command is made through the window as a user makes it, saved, read back by the engine and
// rendered; then every step is undone (the document is the original again, byte for byte) and
// redone (the document is the saved one again).
TEST_P(DesignerCommands, SavedRenderedUndoneAndRedone)
{
    // Only the check of the rendered text needs pdftotext: the commands, the saved file and
    // undo and redo are checked on every machine.
    const QString missing = missingTools({u"pdftotext"_s});
    // The untouched copy is rendered first, so a template the engine already rejects fails here
    // and not as if the command had broken it.
    Rendered before;
    ASSERT_TRUE(render(path, &before));
    // The command's undo steps are counted as the growth of the stack. Commands merged into one
    // step count once, as in MoveWithTheKeys, where four key presses make one step.
    const int start = doc().undoStack()->count();
    GetParam().act(*this);
    const int steps = doc().undoStack()->count() - start;
    // A command that left no undo step fails here, before anything is saved.
    ASSERT_GT(steps, 0);
    ASSERT_TRUE(designer->fileSave());
    EXPECT_FALSE(doc().isModified());
    QString error;
    Template saved;
    // Read back with the engine's own loader, not the designer's, so the check sees what another
    // reader of the file would see.
    ASSERT_TRUE(quor::report::TemplateLoader().load(path, &saved, &error)) << error.toStdString();
    Rendered after;
    ASSERT_TRUE(render(path, &after));
    // The whole check is skipped without pdftotext, including its parts about the saved template,
    // because most checks also look at the rendered text.
    if (missing.isEmpty())
        GetParam().check(*this, saved, after);

    // Snapshot after the command, for comparison once the steps are undone and then redone.
    const QByteArray changed = doc().toXml();
    for (int i = 0; i < steps; ++i)
        doc().undoStack()->undo();
    EXPECT_EQ(doc().toXml(), original);
    for (int i = 0; i < steps; ++i)
        doc().undoStack()->redo();
    EXPECT_EQ(doc().toXml(), changed);
    // The skip is reported only after the undo and redo comparisons above have run.
    if (!missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED(missing.toStdString() + " (the rendered text was not checked)");
}

// Each entry's name must be usable as a gtest test name, since the generator at the instantiation
// passes it through unchanged.
const CommandCase commandCases[] = {
    {"InsertBandAndMemo",
        [](DesignerTest &t) {
            // The check expects the new memo in the summary band, so the memo goes into the band
            // just inserted. With the job's single row, COUNT over the master band prints "Lines:
            // 1".
            t.designer->action(u"actInsertReportSummary"_s)->trigger();
            t.designer->action(u"actInsertMemo"_s)->trigger();
            ASSERT_TRUE(t.designer->inspector()->edit(u"Text"_s, u"Lines: [COUNT(MasterData1)]"_s));
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const auto &bands = saved.pages[0].bands;
            const auto summary = std::find_if(
                bands.begin(), bands.end(), [](const auto &b) { return b.type == BandType::ReportSummary; });
            ASSERT_NE(summary, bands.end());
            ASSERT_EQ(summary->objects.size(), 1u);
            // The default font a newly inserted memo is saved with.
            EXPECT_EQ(summary->objects[0].font.family, u"Arial"_s);
            EXPECT_EQ(summary->objects[0].font.height, -13);
            EXPECT_TRUE(r.text.contains(u"Lines: 1"_s)) << r.text.toStdString();
        }},
    {"MoveWithTheMouse",
        [](DesignerTest &t) {
            // Drags the amount memo 150 px to the left of its centre.
            const QPointF from = t.centre(u"Amount"_s);
            drag(t.surface, from, from + QPointF(-150, 0));
        },
        [](DesignerTest &t, const Template &saved, Rendered &r) {
            // 400 px less 150 snapped to the grid.
            const double left = 33 * t.surface->grid();
            // The expected left edge is 33 grid steps, which is where snapping puts the 250 px
            // that remain of its original 400 px.
            const ReportObject *o = findObject(saved, u"Amount"_s);
            ASSERT_TRUE(o);
            EXPECT_NEAR(o->rect.left(), left, 0.01);
            const auto *item = r.report.prepared().pages[0].find(u"Amount"_s);
            ASSERT_TRUE(item);
            // On the prepared page the item's left includes the page's 10 mm left margin, which is
            // subtracted before comparing.
            EXPECT_NEAR(item->rect.left() - quor::report::values::mmToPx(10), left, 0.01);
        }},
    {"MoveIntoAnotherBand",
        [](DesignerTest &t) {
            // From the master band up into the title, which is shown above it.
            const QPointF from = t.centre(u"Item"_s);
            // Band 1 is the report title, as BandsStackByTypeAndResizeByTheirLowerEdge asserts.
            // The target keeps the object's x and lies inside the title's body.
            const QRectF title = t.surface->bandBody(1);
            const QPointF to = t.surface->toWidget(QPointF(from.x(), title.top() + 10 + 9.45));
            drag(t.surface, from, to);
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            int band = -1;
            const ReportObject *o = findObject(saved, u"Item"_s, &band);
            ASSERT_TRUE(o);
            EXPECT_EQ(saved.pages[0].bands[band].type, BandType::ReportTitle);
            // The master band keeps only the amount memo.
            EXPECT_EQ(saved.pages[0].bands[0].objects.size(), 1u);
            // Printed once, in the title, above the rows.
            EXPECT_EQ(r.report.prepared().pages[0].findAll(u"Item"_s).size(), 1u);
            EXPECT_TRUE(r.text.contains(u"Crate of tea"_s));
        }},
    {"MoveWithTheKeys",
        [](DesignerTest &t) {
            // Ctrl+Down is expected to move by one pixel and plain Right by one grid step. The
            // expected top of 3 and left of one grid step assume the memo starts at the band's
            // top-left corner.
            t.surface->setSelection({t.ref(u"Item"_s)});
            for (int i = 0; i < 3; ++i)
                key(t.surface, Qt::Key_Down, Qt::ControlModifier);
            key(t.surface, Qt::Key_Right);
        },
        [](DesignerTest &t, const Template &saved, Rendered &) {
            // Three one-pixel steps and one grid step, undone as one move.
            const ReportObject *o = findObject(saved, u"Item"_s);
            ASSERT_TRUE(o);
            EXPECT_NEAR(o->rect.top(), 3, 0.01);
            EXPECT_NEAR(o->rect.left(), t.surface->grid(), 0.01);
        }},
    {"ResizeByTheHandle",
        [](DesignerTest &t) {
            // The handle is grabbed at the right edge, halfway down the memo's height.
            t.surface->setSelection({t.ref(u"Item"_s)});
            const QRectF r = t.surface->objectRect(t.ref(u"Item"_s));
            const QPointF corner = t.surface->toWidget(QPointF(r.right(), r.center().y()));
            drag(t.surface, corner, corner + QPointF(-100, 0));
        },
        [](DesignerTest &t, const Template &saved, Rendered &r) {
            const ReportObject *o = findObject(saved, u"Item"_s);
            ASSERT_TRUE(o);
            // The memo starts 300 wide; the 100 px drag is taken off after snapping, as 13 grid
            // steps.
            EXPECT_NEAR(o->rect.width(), 300 - 13 * t.surface->grid(), 0.01); // 100 px snapped to the grid
            const auto *item = r.report.prepared().pages[0].find(u"Item"_s);
            ASSERT_TRUE(item);
            // The engine prints the memo at exactly the width saved.
            EXPECT_NEAR(item->rect.width(), o->rect.width(), 0.01);
        }},
    {"ChangeTheFont",
        [](DesignerTest &t) {
            t.surface->setSelection({t.ref(u"Title"_s)});
            // Two inspector edits, so the case is undone over two steps.
            ASSERT_TRUE(t.designer->inspector()->edit(u"Font size"_s, u"20"_s));
            ASSERT_TRUE(t.designer->inspector()->edit(u"Font name"_s, u"Times New Roman"_s));
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const ReportObject *o = findObject(saved, u"Title"_s);
            ASSERT_TRUE(o);
            EXPECT_EQ(o->font.height, -27);
            EXPECT_EQ(o->font.family, u"Times New Roman"_s);
            const auto *item = r.report.prepared().pages[0].find(u"Title"_s);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->font.height, -27);
            EXPECT_TRUE(r.text.contains(u"Invoice INV-77"_s));
        }},
    {"BindAFieldByDragging",
        [](DesignerTest &t) {
            // The data tree's drag carries the field; dropped in the master band it makes a bound memo.
            // The job's table has a column the template does not read yet.
            DesignerOptions options;
            // jobColumns makes the data tree list the job's columns, including CUSTOMER, which the
            // template does not read yet.
            options.jobColumns = {u"NUMBER"_s, u"CUSTOMER"_s};
            t.designer->setOptions(options);
            auto *tree = t.designer->dataTree();
            QTreeWidgetItem *field = nullptr;
            // If the tree holds several items named CUSTOMER, the last one found is kept.
            for (QTreeWidgetItem *i : tree->findItems(u"CUSTOMER"_s, Qt::MatchExactly | Qt::MatchRecursive, 0))
                field = i;
            ASSERT_TRUE(field) << "CUSTOMER is a column of the job's table";
            // The payload the tree itself would put on a drag, so the surface receives what a real
            // drag from the tree carries.
            std::unique_ptr<QMimeData> data(tree->mimeData({field}));
            ASSERT_TRUE(data);
            const QRectF band = t.surface->bandBody(0);
            const QPointF at = t.surface->toWidget(band.topLeft() + QPointF(550, 2));
            // The drop goes 550 px into the master band and 2 px below its top. The enter event
            // must be accepted for the surface to take the drop.
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t.surface, &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t.surface, &drop);
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            int band = -1;
            // The memo the drop made gets the first free default name and carries the data set and
            // field it was bound to.
            const ReportObject *o = findObject(saved, u"Memo1"_s, &band);
            ASSERT_TRUE(o);
            EXPECT_EQ(saved.pages[0].bands[band].type, BandType::MasterData);
            EXPECT_EQ(o->dataSet, u"frxDBDataset1"_s);
            EXPECT_EQ(o->dataField, u"CUSTOMER"_s);
            EXPECT_TRUE(r.text.contains(u"Acme Freight"_s)) << r.text.toStdString();
        }},
    {"DeleteWithTheKey",
        [](DesignerTest &t) {
            // A press and release on the memo selects it before Delete is sent.
            mouse(t.surface, QEvent::MouseButtonPress, t.centre(u"Amount"_s));
            mouse(t.surface, QEvent::MouseButtonRelease, t.centre(u"Amount"_s));
            key(t.surface, Qt::Key_Delete);
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            EXPECT_FALSE(findObject(saved, u"Amount"_s));
            EXPECT_TRUE(r.text.contains(u"Crate of tea"_s));
            // "1,234.50" is how the amount memo prints the job's 1234.5, so its absence shows the
            // memo is gone while the row itself still prints.
            EXPECT_FALSE(r.text.contains(u"1,234.50"_s)) << r.text.toStdString();
        }},
    {"EditTheTextOnSeveralLines",
        [](DesignerTest &t) {
            // The text opens in a multi-line editor in place; Ctrl+Return keeps what was typed.
            t.surface->setSelection({t.ref(u"Title"_s)});
            QTreeWidgetItem *row = inspectorRow(*t.designer, u"Text"_s);
            ASSERT_TRUE(row);
            QTreeWidget *tree = t.designer->inspector()->tree();
            // Column 1 is the value column; editing it there opens the inspector's own editor for
            // the text.
            tree->editItem(row, 1);
            auto *editor = tree->findChild<QPlainTextEdit *>(u"MultiLineEditor"_s);
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->toPlainText(), u"Invoice [frxDBDataset1.\"NUMBER\"]"_s);
            editor->setPlainText(u"Invoice [frxDBDataset1.\"NUMBER\"]\nfor [frxDBDataset1.\"CUSTOMER\"]"_s);
            // Plain Return only adds a line and commits nothing, which the empty undo stack below
            // proves.
            key(editor, Qt::Key_Return); // a new line, not the end of the edit
            EXPECT_EQ(t.doc().undoStack()->count(), 0);
            // The text is set again because the Return above added a newline to it.
            editor->setPlainText(u"Invoice [frxDBDataset1.\"NUMBER\"]\nfor [frxDBDataset1.\"CUSTOMER\"]"_s);
            key(editor, Qt::Key_Return, Qt::ControlModifier);
            // An empty result means every bracketed expression in the new text parsed.
            EXPECT_EQ(t.designer->inspector()->checkExpressions(), QString());
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const ReportObject *o = findObject(saved, u"Title"_s);
            ASSERT_TRUE(o);
            EXPECT_EQ(o->text, u"Invoice [frxDBDataset1.\"NUMBER\"]\nfor [frxDBDataset1.\"CUSTOMER\"]"_s);
            EXPECT_TRUE(r.text.contains(u"Invoice INV-77 for Acme Freight"_s)) << r.text.toStdString();
        }},
    {"BandDataSetRowsAndChild",
        [](DesignerTest &t) {
            // The master band prints three times without a data set, each time with its child band.
            selectBand(t.surface, 0);
            // An empty data set plus a row count of 3 makes the master band print three times with
            // no data.
            ASSERT_TRUE(t.designer->inspector()->edit(u"Data set"_s, QString()));
            ASSERT_TRUE(t.designer->inspector()->edit(u"Row count"_s, u"3"_s));
            t.designer->action(u"actInsertChild"_s)->trigger();
            // The band just inserted becomes the current one, so the memo below goes into the
            // child band.
            const int child = t.surface->currentBand();
            t.designer->action(u"actInsertMemo"_s)->trigger();
            ASSERT_TRUE(t.designer->inspector()->edit(u"Text"_s, u"Child line [Line]"_s));
            selectBand(t.surface, 0);
            // An unknown band name is refused, and the case's step count stays as it was.
            EXPECT_FALSE(t.designer->inspector()->edit(u"Child"_s, u"NoSuchBand"_s));
            // The child is named through the model as it stands after the inserts; the saved check
            // expects "Child1".
            ASSERT_TRUE(t.designer->inspector()->edit(u"Child"_s, t.model().pages[0].bands[child].name));
            ASSERT_TRUE(t.designer->inspector()->edit(u"Keep together"_s, u"True"_s));
            ASSERT_TRUE(t.designer->inspector()->edit(u"Print on first page"_s, u"False"_s));
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const auto &master = saved.pages[0].bands[0];
            EXPECT_EQ(master.dataSet, QString());
            EXPECT_EQ(master.rowCount, 3);
            EXPECT_TRUE(master.keepTogether);
            EXPECT_FALSE(master.printOnFirstPage);
            EXPECT_EQ(master.child, u"Child1"_s);
            EXPECT_EQ(r.text.count(u"Child line"_s), 3) << r.text.toStdString();
            EXPECT_TRUE(r.text.contains(u"Child line 3"_s));
        }},
    {"GroupConditionAndStretch",
        [](DesignerTest &t) {
            // The group header just inserted is current, so the condition, the stretch flag and
            // the new memo all apply to it.
            t.designer->action(u"actInsertGroupHeader"_s)->trigger();
            ASSERT_TRUE(t.designer->inspector()->edit(u"Condition"_s, u"frxDBDataset1.\"CUSTOMER\""_s));
            ASSERT_TRUE(t.designer->inspector()->edit(u"Stretched"_s, u"True"_s));
            t.designer->action(u"actInsertMemo"_s)->trigger();
            ASSERT_TRUE(t.designer->inspector()->edit(u"Text"_s, u"Customer [frxDBDataset1.\"CUSTOMER\"]"_s));
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const auto &bands = saved.pages[0].bands;
            const auto group = std::find_if(
                bands.begin(), bands.end(), [](const auto &b) { return b.type == BandType::GroupHeader; });
            ASSERT_NE(group, bands.end());
            EXPECT_EQ(group->condition, u"frxDBDataset1.\"CUSTOMER\""_s);
            EXPECT_TRUE(group->stretched);
            EXPECT_TRUE(r.text.contains(u"Customer Acme Freight"_s)) << r.text.toStdString();
        }},
    {"FramePerSideHighlightAndFormatKind",
        [](DesignerTest &t) {
            t.surface->setSelection({t.ref(u"Amount"_s)});
            auto *inspector = t.designer->inspector();
            ASSERT_TRUE(inspector->edit(u"Bottom line"_s, u"True"_s));
            ASSERT_TRUE(inspector->edit(u"Bottom line width"_s, u"2"_s));
            ASSERT_TRUE(inspector->edit(u"Bottom line color"_s, u"#ff0000"_s));
            ASSERT_TRUE(inspector->edit(u"Bottom line style"_s, u"Dash"_s));
            ASSERT_TRUE(inspector->edit(u"Left line"_s, u"True"_s));
            // With the sides of the frame now different, the shared frame width has no single
            // value and shows blank.
            EXPECT_EQ(inspector->value(u"Frame width"_s), QString()); // the sides differ now
            // The highlight's font and fill are offered once it has a condition.
            EXPECT_FALSE(inspector->edit(u"Highlight fill"_s, u"#ffff00"_s));
            // An incomplete condition is refused, and nothing is recorded.
            EXPECT_FALSE(inspector->edit(u"Highlight condition"_s, u"<frxDBDataset1.\"AMOUNT\"> >"_s));
            ASSERT_TRUE(inspector->edit(u"Highlight condition"_s, u"<frxDBDataset1.\"AMOUNT\"> > 1000"_s));
            ASSERT_TRUE(inspector->edit(u"Highlight fill"_s, u"#ffff00"_s));
            ASSERT_TRUE(inspector->edit(u"Highlight bold"_s, u"True"_s));
            // With no display format the amount prints as the raw "1234.5" checked below, not the
            // formatted value seen in DeleteWithTheKey.
            ASSERT_TRUE(inspector->edit(u"Display format kind"_s, u"None"_s));
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const ReportObject *o = findObject(saved, u"Amount"_s);
            ASSERT_TRUE(o);
            using F = quor::report::Frame;
            EXPECT_EQ(o->frame.typ, F::Bottom | F::Left);
            EXPECT_EQ(o->frame.bottom.width, 2);
            EXPECT_EQ(o->frame.bottom.color, QColor(Qt::red));
            EXPECT_EQ(o->frame.bottom.style, quor::report::LineStyle::Dash);
            // The left line was only switched on, so it keeps width 1 and a solid style.
            EXPECT_EQ(o->frame.left.width, 1);
            EXPECT_EQ(o->frame.left.style, quor::report::LineStyle::Solid);
            ASSERT_TRUE(o->hasHighlight);
            EXPECT_EQ(o->highlight.fill, QColor(Qt::yellow));
            // The lowest bit of the font style is the one the Bold edit in
            // RubberBandSelectsAndArrangeCommandsAlign sets.
            EXPECT_EQ(o->highlight.font.style & 1, 1);
            EXPECT_EQ(o->displayFormat.kind, quor::report::DisplayFormat::None);
            const auto *item = r.report.prepared().pages[0].find(u"Amount"_s);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->fill, QColor(Qt::yellow)); // 1234.5 is over 1000
            EXPECT_EQ(item->font.style & 1, 1);
            EXPECT_EQ(item->frame().typ, F::Bottom | F::Left);
            EXPECT_TRUE(r.text.contains(u"1234.5"_s)) << r.text.toStdString();
        }},
    {"AddAReportPage",
        [](DesignerTest &t) {
            // The new page takes tab 1 and pushes the script tab to the end.
            t.designer->action(u"actAddPage"_s)->trigger();
            ASSERT_EQ(t.doc().pageCount(), 2);
            // The new page's tab is shown, before the script's.
            EXPECT_EQ(t.designer->pageTabs()->currentIndex(), 1);
            EXPECT_EQ(t.designer->pageTabs()->tabText(1), u"Page2"_s);
            DesignSurface *s = t.designer->currentSurface();
            ASSERT_TRUE(s);
            EXPECT_EQ(s->pageIndex(), 1);
            t.designer->action(u"actInsertReportTitle"_s)->trigger();
            t.designer->action(u"actInsertMemo"_s)->trigger();
            ASSERT_TRUE(t.designer->inspector()->edit(u"Text"_s, u"Terms of sale"_s));
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            ASSERT_EQ(saved.pages.size(), 2u);
            EXPECT_EQ(saved.pages[1].name, u"Page2"_s);
            // The new page gets paper width 210 and left margin 10, as saved.
            EXPECT_EQ(saved.pages[1].paperWidth, 210);
            EXPECT_EQ(saved.pages[1].leftMargin, 10);
            ASSERT_EQ(r.report.prepared().pages.size(), 2u);
            // The memo on the new page is named Memo1 again, since it is the first memo inserted.
            EXPECT_TRUE(r.report.prepared().pages[1].find(u"Memo1"_s));
            EXPECT_TRUE(r.text.contains(u"Terms of sale"_s));
        }},
    {"CopyAndPaste",
        [](DesignerTest &t) {
            // A single paste of the copied memo; the copy is named Memo1 and prints the same row
            // text again.
            t.surface->setSelection({t.ref(u"Item"_s)});
            t.designer->action(u"actCopy"_s)->trigger();
            t.designer->action(u"actPaste"_s)->trigger();
        },
        [](DesignerTest &, const Template &saved, Rendered &r) {
            const ReportObject *copy = findObject(saved, u"Memo1"_s);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->text, findObject(saved, u"Item"_s)->text);
            EXPECT_EQ(r.text.count(u"Crate of tea"_s), 2);
        }},
};

// Each case's name becomes its test name instead of the parameter's index.
INSTANTIATE_TEST_SUITE_P(Designer, DesignerCommands, ::testing::ValuesIn(commandCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DesignerTest, RubberBandSelectsAndArrangeCommandsAlign)
{
    // A rubber band from the empty corner of the master band over both memos selects both.
    const QRectF band = surface->bandBody(0);
    // The drag starts just inside the band's lower-right corner and ends at its top-left, covering
    // both memos.
    drag(surface, surface->toWidget(band.bottomRight() - QPointF(2, 6)), surface->toWidget(band.topLeft()));
    ASSERT_EQ(surface->selection().size(), 2u);
    // Shift-click takes one out again, and puts it back.
    mouse(surface, QEvent::MouseButtonPress, centre(u"Item"_s), Qt::ShiftModifier);
    mouse(surface, QEvent::MouseButtonRelease, centre(u"Item"_s), Qt::ShiftModifier);
    EXPECT_EQ(surface->selection().size(), 1u);
    mouse(surface, QEvent::MouseButtonPress, centre(u"Item"_s), Qt::ShiftModifier);
    mouse(surface, QEvent::MouseButtonRelease, centre(u"Item"_s), Qt::ShiftModifier);
    ASSERT_EQ(surface->selection().size(), 2u);

    // The first selected sets the edge and the size the others take.
    designer->action(u"actAlignRight"_s)->trigger();
    designer->action(u"actSameHeight"_s)->trigger();
    const ReportObject *amount = findObject(model(), u"Amount"_s), *item = findObject(model(), u"Item"_s);
    EXPECT_DOUBLE_EQ(item->rect.right(), amount->rect.right());
    // Several objects in the inspector: shared values show, others are blank; an edit sets all.
    EXPECT_EQ(designer->inspector()->value(u"Top"_s), u"0"_s);
    EXPECT_EQ(designer->inspector()->value(u"Width"_s), QString());
    ASSERT_TRUE(designer->inspector()->edit(u"Bold"_s, u"True"_s));
    EXPECT_EQ(findObject(model(), u"Amount"_s)->font.style & 1, 1);
    EXPECT_EQ(findObject(model(), u"Item"_s)->font.style & 1, 1);
    // A value a property does not take changes nothing.
    const int count = doc().undoStack()->count();
    // A value the property cannot take is refused before any undo step is recorded.
    EXPECT_FALSE(designer->inspector()->edit(u"Width"_s, u"wide"_s));
    EXPECT_EQ(doc().undoStack()->count(), count);

    // Z-order: the last in a band's list is drawn on top.
    surface->setSelection({ref(u"Item"_s)});
    designer->action(u"actBringToFront"_s)->trigger();
    EXPECT_EQ(model().pages[0].bands[0].objects.back().name, u"Item"_s);
    surface->setSelection({ref(u"Item"_s)});
    designer->action(u"actSendToBack"_s)->trigger();
    EXPECT_EQ(model().pages[0].bands[0].objects.front().name, u"Item"_s);
}

TEST_F(DesignerTest, BandsStackByTypeAndResizeByTheirLowerEdge)
{
    // The title is written below the master band in the file but shown above it.
    const int title = 1, master = 0;
    ASSERT_EQ(model().pages[0].bands[title].type, BandType::ReportTitle);
    EXPECT_LT(surface->bandBody(title).top(), surface->bandBody(master).top());
    // The new bands are appended, as indices 2 (footer) and 3 (header), yet they are laid out by
    // type.
    designer->action(u"actInsertPageFooter"_s)->trigger();
    designer->action(u"actInsertPageHeader"_s)->trigger();
    const auto &bands = model().pages[0].bands;
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_LT(surface->bandBody(3).top(), surface->bandBody(master).top()); // header above the data
    EXPECT_GT(surface->bandBody(2).top(), surface->bandBody(master).top()); // footer below
    // Dragging the master band's lower edge sets its height (snapped) and moves the bands below.
    const double footerTop = surface->bandBody(2).top();
    const QRectF body = surface->bandBody(master);
    drag(surface, surface->toWidget(QPointF(body.center().x(), body.bottom())),
        surface->toWidget(QPointF(body.center().x(), body.bottom() + 40)));
    // Height 20 plus the 40 px drag is 60, which snapping turns into 60.48. The footer below moves
    // down by the same growth of 60.48 − 20.
    EXPECT_NEAR(model().pages[0].bands[master].rect.height(), 60.48, 0.01);
    EXPECT_NEAR(surface->bandBody(2).top(), footerTop + 60.48 - 20, 0.01);
    // The resize is a single step; one undo restores height 20.
    doc().undoStack()->undo();
    EXPECT_EQ(model().pages[0].bands[master].rect.height(), 20);
}

TEST_F(DesignerTest, ExpressionsAreCheckedWithTheEnginesParser)
{
    surface->setSelection({ref(u"Title"_s)});
    EXPECT_EQ(designer->inspector()->checkExpressions(), QString());
    // The edit is stored even though the expression is unclosed, because checking is a separate
    // call.
    ASSERT_TRUE(designer->inspector()->edit(u"Text"_s, u"Total [SUM(<frxDBDataset1.\"AMOUNT\">,]"_s));
    const QString error = designer->inspector()->checkExpressions();
    // The report names the object and the start of the text that failed to parse.
    EXPECT_TRUE(error.startsWith(u"Title: expression not understood: SUM("_s)) << error.toStdString();
}

TEST_F(DesignerTest, DoubleClickOrEnterEditsAMemosTextInADialog)
{
    const QString before = doc().object(0, ref(u"Title"_s))->text;
    QString shown;
    // The handler fills in and accepts the dialog that the double click below opens, keeping what
    // the dialog first showed so it can be compared.
    whenModal<QDialog>([&](QDialog &dialog) {
        auto *edit = dialog.findChild<QPlainTextEdit *>(u"TextEdit"_s);
        ASSERT_TRUE(edit);
        shown = edit->toPlainText();
        // Several lines, as a memo holds them.
        edit->setPlainText(u"Invoice no.\n[frxDBDataset1.\"NUMBER\"]"_s);
        dialog.accept();
    });
    const QPointF at = centre(u"Title"_s);
    // Press, release, double-click and release: the order of events a real double click produces.
    mouse(surface, QEvent::MouseButtonPress, at);
    mouse(surface, QEvent::MouseButtonRelease, at);
    mouse(surface, QEvent::MouseButtonDblClick, at);
    mouse(surface, QEvent::MouseButtonRelease, at);
    EXPECT_EQ(shown, before);
    EXPECT_EQ(doc().object(0, ref(u"Title"_s))->text, u"Invoice no.\n[frxDBDataset1.\"NUMBER\"]"_s);
    // Nothing moved on the way.
    EXPECT_EQ(doc().undoStack()->count(), 1);
    ASSERT_TRUE(designer->fileSave());
    Rendered r;
    ASSERT_TRUE(render(path, &r));
    // Simplified PDF text joins the two lines with a space.
    EXPECT_TRUE(r.text.contains(u"Invoice no. INV-77"_s)) << r.text.toStdString();

    // Enter on the selected memo opens the same dialog; Escape there drops the edit.
    whenModal<QDialog>([](QDialog &dialog) {
        dialog.findChild<QPlainTextEdit *>(u"TextEdit"_s)->setPlainText(u"Dropped"_s);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    key(surface, Qt::Key_Return);
    EXPECT_EQ(doc().object(0, ref(u"Title"_s))->text, u"Invoice no.\n[frxDBDataset1.\"NUMBER\"]"_s);
    EXPECT_EQ(doc().undoStack()->count(), 1);
    // Ctrl+Return keeps it.
    whenModal<QDialog>([](QDialog &dialog) {
        auto *edit = dialog.findChild<QPlainTextEdit *>(u"TextEdit"_s);
        edit->setPlainText(u"Kept"_s);
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    });
    // The keypad Enter key opens the dialog the same way as Return.
    key(surface, Qt::Key_Enter);
    EXPECT_EQ(doc().object(0, ref(u"Title"_s))->text, u"Kept"_s);
    // Two undos take back the "Kept" edit and then the double-click edit.
    doc().undoStack()->undo();
    doc().undoStack()->undo();
    EXPECT_EQ(doc().object(0, ref(u"Title"_s))->text, before);
}

TEST_F(DesignerTest, PreviewZoomsAndClosesWithEscape)
{
    designer->action(u"actPreview"_s)->trigger();
    auto *preview = designer->findChild<PreviewWindow *>();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    // The zoom the preview chose on opening, kept to check it is above 0.25.
    const double fit = preview->zoom();
    preview->findChild<QAction *>(u"actZoom100"_s)->trigger();
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.0);
    preview->findChild<QAction *>(u"actZoomIn"_s)->trigger();
    // The steps are consistent with a factor of 1.25: in from 1.0 gives 1.25, then out twice gives
    // 1.0 and then 0.8.
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.25);
    preview->findChild<QAction *>(u"actZoomOut"_s)->trigger();
    preview->findChild<QAction *>(u"actZoomOut"_s)->trigger();
    EXPECT_DOUBLE_EQ(preview->zoom(), 0.8);
    EXPECT_GT(fit, 0.25);
    // Escape where the pages are closes the preview, and only the preview.
    QPointer<PreviewWindow> watch(preview);
    QWidget *pages = preview->findChild<QWidget *>(u"PreviewPages"_s);
    ASSERT_TRUE(pages);
    QTest::keyClick(pages, Qt::Key_Escape);
    // The posted events are run and deferred deletes carried out, so a preview closed by
    // deleteLater is gone and `watch` becomes null. Either a deleted or a hidden preview passes.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!watch || !watch->isVisible());
    EXPECT_TRUE(designer->isVisible());
}

TEST_F(DesignerTest, PreviewRendersSampleValuesWithoutSaving)
{
    surface->setSelection({ref(u"Title"_s)});
    ASSERT_TRUE(designer->inspector()->edit(u"Text"_s, u"Preview of [frxDBDataset1.\"NUMBER\"]"_s));
    PreviewWindow preview;
    QString error;
    // The preview renders the in-memory template with sample data, not the saved file and not the
    // job's row.
    ASSERT_TRUE(preview.render(model(), u"frxDBDataset1"_s, {}, &error)) << error.toStdString();
    EXPECT_EQ(preview.pageCount(), 1);
    // The first sample row shows each field's name.
    EXPECT_TRUE(preview.text().contains(u"Preview of NUMBER"_s)) << preview.text().toStdString();
    EXPECT_TRUE(preview.text().contains(u"ITEM"_s));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The edit was never saved, so the file on disk still lacks the preview text.
    EXPECT_FALSE(file.readAll().contains("Preview of"));
}

TEST_F(DesignerTest, InsertsEveryObjectKind)
{
    // Nine inserts into the master band, which already holds the item and amount memos. The
    // inserted objects take indices 2 to 10 in this order, so index 7 is the plain barcode.
    const char *actions[] = {"actInsertMemo", "actInsertRich", "actInsertPicture", "actInsertLine", "actInsertShape",
        "actInsertBarcode", "actInsertBarcode_bcCodeQR", "actInsertBarcode_bcCodeEAN13", "actInsertSubreport"};
    for (const char *name : actions) {
        QAction *a = designer->action(QLatin1StringView(name));
        ASSERT_TRUE(a) << name;
        a->trigger();
    }
    const auto &objects = model().pages[0].bands[0].objects;
    ASSERT_EQ(objects.size(), 2u + std::size(actions));
    // A barcode inserted without a type gets bcCode39.
    EXPECT_EQ(objects[7].barType, u"bcCode39"_s);
    EXPECT_EQ(objects[8].barType, u"bcCodeQR"_s);
    EXPECT_EQ(objects[8].kind, ReportObject::Barcode2D);
    EXPECT_EQ(objects[9].barType, u"bcCodeEAN13"_s);
    // The subreport brings its own page, shown as a tab of its own.
    ASSERT_EQ(doc().pageCount(), 2);
    EXPECT_EQ(objects.back().subreportPage, model().pages[1].name);
    ASSERT_TRUE(designer->fileSave());
    Rendered r;
    // Saving and rendering show that the engine reads every kind of object inserted.
    ASSERT_TRUE(render(path, &r));
    // Undoing the subreport takes its page away again.
    doc().undoStack()->undo();
    EXPECT_EQ(doc().pageCount(), 1);
}

TEST_F(DesignerTest, PictureFileIsChosenFromTheTemplatesFolderAndShown)
{
    // A plain red image beside the template, so the pixel check below can look for pure red.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(u"logo.png"_s)));
    designer->action(u"actInsertPicture"_s)->trigger();
    ASSERT_EQ(surface->selection().size(), 1u);
    const ObjectRef picture = surface->selection().front();
    // The row's button opens the chooser; the chooser starts in the template's folder.
    QTreeWidget *tree = designer->inspector()->tree();
    tree->editItem(inspectorRow(*designer, u"Picture file"_s), 1);
    EXPECT_TRUE(tree->findChild<QToolButton *>(u"ChooseFile"_s));
    QString startedIn;
    // Runs once the chooser's modal loop is running. It reads the starting folder, picks the image
    // and accepts.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        startedIn = dialog->directory().absolutePath();
        dialog->selectFile(dir.filePath(u"logo.png"_s));
        static_cast<QDialog *>(dialog)->accept();
    });
    ASSERT_TRUE(designer->inspector()->choosePicture());
    // Both sides are made absolute, so symlinks or a trailing separator in the temporary path do
    // not matter.
    EXPECT_EQ(startedIn, QFileInfo(dir.path()).absoluteFilePath());
    // Kept relative to the template, so template and picture move together.
    EXPECT_EQ(doc().object(0, picture)->fileLink, u"logo.png"_s);
    EXPECT_EQ(designer->inspector()->value(u"Picture file"_s), u"logo.png"_s);

    // The surface draws the picture in the object's box.
    const QRectF box = surface->objectRect(picture);
    const QImage shot = surface->grab().toImage();
    // The grab is in device pixels, so the widget point is scaled by the image's device pixel
    // ratio.
    const QPoint middle = surface->toWidget(box.center()).toPoint() * shot.devicePixelRatio();
    EXPECT_EQ(QColor(shot.pixel(middle)), QColor(Qt::red));

    // A cancelled chooser changes nothing.
    const int count = doc().undoStack()->count();
    // Rejects whatever modal dialog is open when the timer fires, which is the chooser opened
    // below.
    QTimer::singleShot(0, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            qobject_cast<QDialog *>(dialog)->reject();
    });
    EXPECT_FALSE(designer->inspector()->choosePicture());
    EXPECT_EQ(doc().undoStack()->count(), count);
}

TEST_F(DesignerTest, DeletingAPageTakesItsSubreportAndIsUndone)
{
    // The last report page stays.
    designer->action(u"actDeletePage"_s)->trigger();
    EXPECT_EQ(doc().pageCount(), 1);
    // The refused delete is reported through one scripted message and nothing else.
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].text, u"A report keeps at least one page."_s);

    designer->action(u"actInsertSubreport"_s)->trigger();
    ASSERT_EQ(doc().pageCount(), 2);
    // The subreport object joins the two memos in the master band.
    ASSERT_EQ(model().pages[0].bands[0].objects.size(), 3u);
    // Tab 1 is the subreport's page, so the delete below applies to it.
    designer->pageTabs()->setCurrentIndex(1);
    designer->action(u"actDeletePage"_s)->trigger();
    EXPECT_EQ(doc().pageCount(), 1);
    // Two tabs remain: the report page and the script.
    EXPECT_EQ(designer->pageTabs()->count(), 2); // the page and the script
    EXPECT_EQ(designer->pageTabs()->currentIndex(), 0);
    EXPECT_EQ(model().pages[0].bands[0].objects.size(), 2u);
    ASSERT_TRUE(designer->fileSave());
    Template saved;
    QString error;
    ASSERT_TRUE(quor::report::TemplateLoader().load(path, &saved, &error)) << error.toStdString();
    EXPECT_EQ(saved.pages.size(), 1u);
    EXPECT_EQ(saved.pages[0].bands[0].objects.size(), 2u);

    doc().undoStack()->undo();
    EXPECT_EQ(doc().pageCount(), 2);
    EXPECT_EQ(designer->pageTabs()->count(), 3);
    // Undo restores the page and the subreport object, still linked to it by name.
    EXPECT_EQ(model().pages[0].bands[0].objects.back().subreportPage, model().pages[1].name);
}

TEST_F(DesignerTest, ClosingWithChangesAsksYesNoOrCancel)
{
    surface->setSelection({ref(u"Title"_s)});
    ASSERT_TRUE(designer->inspector()->edit(u"Text"_s, u"Changed"_s));
    // Cancel: the designer stays open with its changes, the file as it was.
    scripted->queueAnswer(ui::IDCANCEL);
    EXPECT_FALSE(designer->close());
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].style, ui::MB_YESNOCANCEL_QUESTION);
    EXPECT_TRUE(designer->isVisible());
    EXPECT_TRUE(doc().isModified());
    // Yes saves and closes.
    scripted->queueAnswer(ui::IDYES);
    EXPECT_TRUE(designer->close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Text=\"Changed\""));
    file.close();
    // No drops the changes and closes.
    designer->show();
    ASSERT_TRUE(designer->inspector()->edit(u"Text"_s, u"Dropped"_s));
    scripted->queueAnswer(ui::IDNO);
    EXPECT_TRUE(designer->close());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The earlier save put "Changed" on disk; answering No leaves the file without "Dropped".
    EXPECT_FALSE(file.readAll().contains("Dropped"));
}

TEST(DesignerOpen, TheModalDesignerStaysOpenOnCancel)
{
    auto &scripted = ui::useScripted();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.fr3"_s);
    ASSERT_TRUE(QFile::copy(Fixtures + u"/simple_list.fr3"_s, path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written from inside the designer's modal loop and read after openDesigner returns.
    bool openAfterCancel = false;
    // Runs inside the loop openDesigner starts. A band is inserted so that close has changes to
    // ask about.
    QTimer::singleShot(0, [&] {
        QuorDesigner *d = activeDesigner();
        ASSERT_TRUE(d);
        d->document()->insertBand(0, BandType::PageFooter);
        scripted.queueAnswer(ui::IDCANCEL);
        d->close();
        // Still the active designer, its loop still running: the next close ends it.
        QTimer::singleShot(0, [&openAfterCancel, &scripted, d] {
            openAfterCancel = activeDesigner() == d && d->isVisible();
            scripted.queueAnswer(ui::IDNO);
            d->close();
        });
    });
    // openDesigner returns only after the second close, answered No, ends the designer's loop.
    ASSERT_TRUE(openDesigner(nullptr, path, {}));
    EXPECT_TRUE(openAfterCancel);
    EXPECT_FALSE(activeDesigner());
    // One question for each close.
    EXPECT_EQ(scripted.messages.size(), 2);
}

// The first time the designer opens maximised; after that where it was closed. Ctrl+Q closes it.
TEST(DesignerOpen, OpensMaximisedFirstThenWhereItWasClosed)
{
    ui::useScripted();
    {
        QuorDesigner designer;
        // No placement has been stored yet in this test's settings, so the window is to open
        // maximised.
        designer.restorePlacement();
        EXPECT_TRUE(designer.windowState() & Qt::WindowMaximized);
        designer.show();
        designer.setWindowState(Qt::WindowNoState);
        designer.setGeometry(40, 50, 700, 500);
        QApplication::processEvents();
        // The window is made active so the Ctrl+Q shortcut reaches it.
        QApplication::setActiveWindow(&designer);
        QTest::keyClick(&designer, Qt::Key_Q, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_FALSE(designer.isVisible());
    }
    // A new designer reads the placement the first one stored when Ctrl+Q closed it, so it comes
    // back at 700×500 and not maximised.
    QuorDesigner designer;
    designer.restorePlacement();
    EXPECT_FALSE(designer.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(designer.size(), QSize(700, 500));
}

TEST_F(DesignerTest, ObjectsGoBetweenDesignerWindowsThroughTheClipboard)
{
    surface->setSelection({ref(u"Item"_s), ref(u"Title"_s)});
    designer->action(u"actCopy"_s)->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The objects travel in the designer's own format, and a plain-text copy carries their XML.
    ASSERT_TRUE(data->hasFormat(u"application/x-quor-designer-objects"_s));
    EXPECT_TRUE(data->text().contains(u"<TfrxMemoView"_s));

    // A second window with a new report takes both, text, font and field intact.
    QuorDesigner other;
    other.show();
    DesignSurface *target = other.currentSurface();
    ASSERT_TRUE(target);
    // The new report has no band yet, so a master band is inserted to receive the paste.
    other.action(u"actInsertMasterData"_s)->trigger();
    other.action(u"actPaste"_s)->trigger();
    const auto &objects = other.document()->page(0).bands[0].objects;
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].text, findObject(model(), u"Item"_s)->text);
    EXPECT_EQ(objects[1].font, findObject(model(), u"Title"_s)->font);
    // The pasted objects end up selected in the target window.
    EXPECT_EQ(target->selection().size(), 2u);
    // Marks the second window's document as saved, so it reports no unsaved changes when it goes
    // away.
    other.document()->undoStack()->setClean();

    // Text from elsewhere is not pasted as objects.
    QGuiApplication::clipboard()->setText(u"plain words"_s);
    const int count = doc().undoStack()->count();
    designer->action(u"actPaste"_s)->trigger();
    EXPECT_EQ(doc().undoStack()->count(), count);
}

TEST(DesignerOpen, AnUnreadableTemplateNamesTheLine)
{
    auto &scripted = ui::useScripted();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.fr3"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?>\n<TfrxReport>\n  <TfrxReportPage Name=\"Page1\">\n    <TfrxMemoView Name=\"A\"\n"
            "  </TfrxReportPage>\n</TfrxReport>\n");
    f.close();
    QuorDesigner designer;
    const QByteArray before = designer.document()->toXml();
    EXPECT_FALSE(designer.openFile(path));
    ASSERT_EQ(scripted.messages.size(), 1);
    EXPECT_TRUE(scripted.messages[0].text.contains(u"line 5"_s)) << scripted.messages[0].text.toStdString();
    // The failed open leaves the designer's current document unchanged.
    EXPECT_EQ(designer.document()->toXml(), before);

    // The program says the same and ends with an error.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program start without a display.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUOR_DESIGNER_PROGRAM), {path});
    // Waits up to 20 seconds; a program that is still running fails the test.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains(u"line 5"_s));
}

TEST(DesignerOpen, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    auto &scripted = ui::useScripted();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.fr3"_s);
    ASSERT_TRUE(QFile::copy(Fixtures + u"/simple_list.fr3"_s, path));
    QuorDesigner designer;
    ASSERT_TRUE(designer.openFile(path));
    designer.document()->insertBand(0, BandType::PageFooter);
    // The target folder does not exist, so the save fails.
    EXPECT_FALSE(designer.saveFile(dir.filePath(u"missing/list.fr3"_s)));
    ASSERT_EQ(scripted.messages.size(), 1);
    EXPECT_TRUE(scripted.messages[0].text.startsWith(u"The template cannot be saved as "_s));
    EXPECT_TRUE(designer.document()->isModified());
    // The failed save leaves the document modified and keeps the original path, so a later plain
    // save still goes to the old file.
    EXPECT_EQ(designer.document()->path(), path);
}

TEST(DesignerOpen, ScriptAndDialogsAreShownAsKeptButNotRun)
{
    QuorDesigner designer;
    // Opened straight from the fixture folder; this test never saves.
    ASSERT_TRUE(designer.openFile(Fixtures + u"/simple_list.fr3"_s));
    QTabWidget *tabs = designer.pageTabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), u"Script"_s);
    auto *script = tabs->widget(1)->findChild<QPlainTextEdit *>(u"ScriptText"_s);
    ASSERT_TRUE(script);
    // The script is shown read-only, as kept text. A label states that it is kept but not run.
    EXPECT_TRUE(script->isReadOnly());
    EXPECT_TRUE(script->toPlainText().startsWith(u"begin"_s));
    EXPECT_TRUE(tabs->widget(1)->findChild<QLabel *>(u"KeptNotRunLine"_s));
}

} // namespace
