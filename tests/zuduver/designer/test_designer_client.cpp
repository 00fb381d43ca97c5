// The designer as the desktop client's catalogue opens it: modal, with the designer-active flag and
// the menu indicator set while it is open, the job's data set showing the columns of the form's
// table, and the catalogue window closed when the designer closes.
#include "confighome.h"
#include "scriptedmessages.h"
#include "testframe.h"

#include <quor/designer/datatree.h>
#include <quor/designer/designer.h>
#include <quor/platform/ui.h>
#include <quor/zuduver/catalogue/reports_forms.h>
#include <quor/zuduver/catalogue/reportstable.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/designer/designerclient.h>
#include <quor/zuduver/settings/settings.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::designer;

namespace {

// The main window, at its own size, with the items the designer's client works with.
class ClientFrame final : public TestFrame
{
public:
    ClientFrame()
        : TestFrame(QSize())
    {
        // These menus hold the items the catalogue window and the designer client act on.
        addCatalogueMenus();
    }
};

// The fixture is copied as Invoice.fr3, a reports row points INVOICE at that file, and a table
// INVOICE gets three columns. formColumns then returns those columns in table order.
TEST(DesignerClient, F11OpensTheTemplateModallyWithTheFlagAndTheFormsColumns)
{
    auto &scripted = ui::useScripted();
    QTemporaryDir dir;
    TConfSettings settings;
    // Both folders get the same path, ending in a slash.
    settings.InstallFolder = settings.DependenciesFolder = dir.path() + u'/';
    settings.TemplatesFolder = dir.filePath(u"templates"_s);
    QDir().mkpath(settings.TemplatesFolder);
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(QUOR_DESIGNER_FIXTURES) + u"/simple_list.fr3"_s, settings.TemplatesFolder + u"/Invoice.fr3"_s));
    TDatafiles dm(settings);
    ASSERT_TRUE(TDatafiles::createDatabase(dir.filePath(u"quordesktop.mdb"_s)));
    ASSERT_TRUE(dm.open(dir.filePath(u"quordesktop.mdb"_s)));
    QSqlQuery q(dm.database());
    ASSERT_TRUE(q.exec(u"INSERT INTO reports (REPORTNAME, REPORTFILE, DESCRIP, VERSION, Class) "
                       u"VALUES ('INVOICE', 'Invoice.fr3', 'The invoice', '1.0', 'FR3')"_s));
    ASSERT_TRUE(q.exec(u"CREATE TABLE INVOICE (NUMBER TEXT, CONSIGNEE TEXT, WEIGHT TEXT)"_s));
    EXPECT_EQ(formColumns(dm, settings.TemplatesFolder + u"/Invoice.fr3"_s),
        QStringList({u"NUMBER"_s, u"CONSIGNEE"_s, u"WEIGHT"_s}));

    ClientFrame frame;
    FrameWindows windows;
    // The catalogue gets the client's open-designer and return-to-designer callbacks.
    windows.designer = clientDesigner(settings, dm);
    windows.returnToDesigner = clientReturnToDesigner();
    QPointer<TfrmReportsAndForms> window = TfrmReportsAndForms::open(frame, windows, settings, dm);
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    // Selecting the first row makes F11 act on the INVOICE template.
    window->DBGrid1->setCurrentIndex(window->table().index(0, ReportsTable::DESCRIP));

    bool seen = false;
    // The designer opens modally, so sendEvent does not return until it closes. The checks
    // therefore run from a timer inside its event loop, and seen proves the timer fired.
    QTimer::singleShot(50, [&] {
        QuorDesigner *designer = activeDesigner();
        ASSERT_TRUE(designer);
        seen = true;
        EXPECT_EQ(QApplication::activeModalWidget(), designer);
        EXPECT_TRUE(frame.active);
        EXPECT_TRUE(frame.designerIndicatorShown());
        EXPECT_EQ(designer->document()->path(), QDir(settings.TemplatesFolder).absoluteFilePath(u"Invoice.fr3"_s));
        EXPECT_EQ(designer->options().folder, settings.TemplatesFolder);
        const QStringList fields = designer->dataTree()->fields(u"frxDBDataset1"_s);
        // ITEM is expected as well, though the INVOICE table has no such column.
        for (const QString &c : {u"CONSIGNEE"_s, u"WEIGHT"_s, u"ITEM"_s})
            EXPECT_TRUE(fields.contains(c)) << c.toStdString();
        EXPECT_TRUE(designer->dataTree()->fields(u"Variables"_s).contains(u"Reportpath"_s));
        // ">Return to the active designer" brings it to the front.
        windows.returnToDesigner(frame);
        EXPECT_TRUE(designer->isVisible());
        designer->close();
    });
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(window->DBGrid1, &f11);
    // Deferred deletions are processed here, so the closed catalogue window is really deleted
    // before its QPointer is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(activeDesigner());
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(frame.active);
    EXPECT_FALSE(frame.designerIndicatorShown());
    // The message texts are joined into the failure output, so an unexpected message shows what it
    // said.
    EXPECT_TRUE(scripted.messages.isEmpty()) << messageTexts(scripted).join(u'|').toStdString();
}

} // namespace
