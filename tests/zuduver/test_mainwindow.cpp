// The main window of the full desktop on the offscreen platform: its menu, the frame's Window
// commands, closing, "Print the report(s)", the windows the menu opens and the About window.
#include "../../src/zuduver/menu.h"
#include "scriptedmessages.h"
#include "testtools.h"
#include "testwindows.h"

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/processing/roster.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/startup.h>
#include <quor/zuduver/tools/About.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolBar>

#include <quor_config.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One line of a menu as the user sees it: object name, caption, help context, visible.
QString describe(QAction *action)
{
    // Formats an action as name|caption|context|shown, e.g. "Files1|&Files|1062|shown"; a
    // separator shows "-" as its caption, an action without the property gives 0, and "shown" is
    // the action's own visible flag, not whether its menu is open.
    return u"%1|%2|%3|%4"_s.arg(action->objectName(), action->isSeparator() ? u"-"_s : action->text())
        .arg(action->property(Tquormenu::HelpContextProperty).toInt())
        .arg(action->isVisible() ? u"shown"_s : u"hidden"_s);
}

// Types a file name into a file dialog's name field, as a user does.
void typeFileName(QFileDialog &dialog, const QString &name)
{
    // "fileNameEdit" is the name field of Qt's widget-based file dialog; ASSERT_NE in a void
    // helper returns from it when the field is not found.
    auto *edit = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Unlike the help test's version, this one makes no folders: callers create them first.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        scripted->setInteractive(true);
        // The folders lie in the temporary folder but are not created here; each test makes those
        // it needs.
        settings.XmlFolder = folder.filePath(u"XMLs"_s);
        settings.TemplatesFolder = folder.filePath(u"templates"_s);
        settings.AttachmentsFolder = folder.filePath(u"attachments"_s);
        settings.SavedReportsFolder = folder.filePath(u"saved"_s);
        menu = std::make_unique<Tquormenu>(settings);
        // The program folder is where the menu looks for files such as the console settings file.
        menu->setProgramFolder(folder.path());
        menu->resize(900, 700);
    }
    void TearDown() override
    {
        // Switched off before the menu is destroyed, because while it is on the menu refuses to
        // close (see ClosingIsRefusedWhileTheDesignerIsActive).
        menu->setDesignerActive(false);
        menu.reset();
        // Restored only after the menu is gone, so it never runs against the default backend.
        ui::useDefaultBackend();
    }
    // Three child windows in the frame, titled one, two, three.
    QList<QMdiSubWindow *> openThree()
    {
        QList<QMdiSubWindow *> list;
        for (const QString &title : {u"one"_s, u"two"_s, u"three"_s}) {
            auto *child = new QWidget;
            child->setWindowTitle(title);
            // Deliberately small, so the cascade test can show that the windows grow.
            child->resize(200, 150);
            list.append(menu->addChild(child));
        }
        return list;
    }
    // An opener that writes each target it is given as a line of `opened`.
    void recordOpener()
    {
        const QString script = folder.filePath(u"opener.sh"_s);
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The target is appended as one line of `opened`, so several openings pile up in order.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toLocal8Bit() + "'\n");
        file.close();
        // The owner needs execute permission so the menu can run the script.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QUOR_OPENER", script.toLocal8Bit());
    }
    QStringList openedTargets()
    {
        QFile file(opened);
        // No file yet means nothing has been opened: an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    // Initialised from `folder`, which is declared above it and therefore constructed first.
    QString opened = folder.filePath(u"opened.txt"_s);
    TConfSettings settings;
    ui::ScriptedBackend *scripted = nullptr;
    // Held by pointer so a test can replace the menu and TearDown can destroy it before restoring
    // the backend.
    std::unique_ptr<Tquormenu> menu;
};

TEST_F(MainWindowTest, MenuCaptionsNamesAndHelpContexts)
{
    // Hidden entries are listed too: the users item, and the separator and return-to-designer item
    // that appear only while the designer is active.
    const QStringList expected = {
        u"Files1|&Files|1062|shown"_s,
        u"Reports1|R&eports and forms|1062|shown"_s,
        u"N6|-|0|shown"_s,
        u"QuorConsole1|Quor Console|0|shown"_s,
        u"N1|-|0|shown"_s,
        u"miniMe|Quor &XML debugger|1050|shown"_s,
        u"N2|-|0|shown"_s,
        u"AnalizedatatagsinsideareportFR31|&Analize data tags inside a report FR3|1050|shown"_s,
        u"N3|-|0|shown"_s,
        u"UTS|&Define users for sessions on Windows Terminal or Active Directory services|2030|hidden"_s,
        u"Exit1|&Exit|1000|shown"_s,
        u"Print|&Reports|1030|shown"_s,
        u"Printt|&Print the report(s)|1030|shown"_s,
        u"N4|-|0|shown"_s,
        u"Viewattachmentsfolder1|View attachments folder|0|shown"_s,
        u"Viewsavedreportsfolder1|View saved reports folder|0|shown"_s,
        u"Configuration1|&Configuration|1020|shown"_s,
        u"MenuWindow|&Window|1000|shown"_s,
        u"Cascade1|&Cascade|0|shown"_s,
        u"Tilehorizontal1|&Tile horizontal|0|shown"_s,
        u"Tilevertical1|Tile &vertical|0|shown"_s,
        u"Arrangeicons1|&Arrange icons |0|shown"_s,
        u"Minimizeallwindows1|&Minimize all windows|0|shown"_s,
        u"Closeallwindows1|Close all windows|0|shown"_s,
        u"Help1|&Help|1000|shown"_s,
        u"QuorHelpIndex1|Quor Help Index|1000|shown"_s,
        u"Website1|Web site|1000|shown"_s,
        u"HelpSep|-|0|hidden"_s,
        u"MenuReturnDesigner|>Return to the active designer|1000|hidden"_s,
        u"N5|-|0|shown"_s,
        u"About1|About...|1000|shown"_s,
    };
    // The menu bar and its menus in their order; the Window menu's list of windows (no object
    // names) follows its commands.
    QStringList actual;
    for (QAction *top : menu->menuBar()->actions()) {
        actual.append(describe(top));
        if (QMenu *sub = top->menu()) {
            // Only named items are taken, which leaves out the window entries the Window menu adds
            // after its commands.
            for (QAction *item : sub->actions()) {
                if (!item->objectName().isEmpty())
                    actual.append(describe(item));
            }
            // Not collapsible: a separator stays drawn even when it follows another or sits at an
            // edge of the menu.
            EXPECT_FALSE(sub->separatorsCollapsible()) << sub->objectName().toStdString();
        }
    }
    EXPECT_EQ(actual, expected);

    // Every command of a menu has a picture (the menu bar shows captions only), and the items other
    // windows reach are found by name.
    for (QAction *top : menu->menuBar()->actions()) {
        EXPECT_TRUE(top->icon().isNull()) << top->objectName().toStdString();
        const QList<QAction *> items = top->menu() ? top->menu()->actions() : QList<QAction *> {};
        for (QAction *item : items) {
            if (item->isSeparator()) {
                // Separators carry no text, so describe shows them only as "-".
                EXPECT_EQ(item->text(), QString()) << item->objectName().toStdString();
            }
            // Submenu actions and unnamed window entries are left out of the picture check.
            if (!item->isSeparator() && !item->objectName().isEmpty() && !item->menu()) {
                EXPECT_FALSE(item->icon().isNull()) << item->objectName().toStdString();
            }
        }
    }
    // menuItem finds an action by object name; "Print" is the top-level action whose submenu has
    // the same name, and an unknown name gives null.
    EXPECT_EQ(menu->menuItem(u"Printt"_s), menu->Printt);
    EXPECT_EQ(menu->menuItem(u"Print"_s)->menu()->objectName(), u"Print"_s);
    EXPECT_EQ(menu->menuItem(u"NoSuchItem"_s), nullptr);
    EXPECT_EQ(menu->windowTitle(), u"Quor Zuduver Client"_s);
    // 1000 is the context F1 opens in the main window.
    EXPECT_EQ(menu->property(Tquormenu::HelpContextProperty).toInt(), 1000);
}

TEST_F(MainWindowTest, StatusBarHasItsTwoPanels)
{
    menu->setStatusPanels(u"User:jdoe"_s, u"Dependencies:/opt/quor/"_s);
    menu->show();
    const QList<QLabel *> panels = menu->statusBar()->findChildren<QLabel *>();
    ASSERT_EQ(panels.size(), 2);
    // The first panel has a fixed width of 200; the second only has a minimum, as it takes the
    // remaining space.
    EXPECT_EQ(panels[0]->width(), 200);
    EXPECT_GE(panels[1]->width(), 50);
    EXPECT_EQ(menu->statusPanel(0), u"User:jdoe"_s);
    EXPECT_EQ(menu->statusPanel(1), u"Dependencies:/opt/quor/"_s);
}

// A fresh installation (no templates, no settings file) says where to begin instead of showing an
// empty frame; the note goes once templates or settings exist, or when the person closes it.
TEST_F(MainWindowTest, FirstRunHintOnAFreshInstallation)
{
    // The trailing slash matches the way the dependencies folder is written in the status panel.
    settings.DependenciesFolder = folder.path() + u"/"_s;
    QTemporaryDir samples;
    const QString hint = firstRunHint(settings, samples.path());
    for (const QString &part : {settings.XmlFolder, settings.iniPath(), samples.path(), u"Print the report(s)"_s})
        EXPECT_TRUE(hint.contains(part)) << part.toStdString() << " in " << hint.toStdString();
    // With a samples folder that does not exist, the hint leaves the samples out.
    EXPECT_FALSE(firstRunHint(settings, folder.filePath(u"none"_s)).contains(u"sample"_s));

    menu->setStatusPanels(u"User:ana"_s, u"Dependencies:/d/"_s);
    // The hint is set before the window is shown.
    menu->showFirstRunHint(hint);
    menu->show();
    EXPECT_EQ(menu->firstRunHint(), hint);
    QStringList statusTexts;
    for (QLabel *label : menu->statusBar()->findChildren<QLabel *>())
        statusTexts.append(label->text());
    // The pointer goes into an extra status label; the first panel keeps the user text.
    EXPECT_TRUE(statusTexts.contains(u"First run: see the note above the windows."_s))
        << statusTexts.join(u'|').toStdString();
    EXPECT_EQ(menu->statusPanel(0), u"User:ana"_s);
    auto *bar = menu->findChild<QToolBar *>(u"FirstRunHint"_s);
    ASSERT_NE(bar, nullptr);
    // The long note wraps: it never makes the main window wider than a small screen.
    EXPECT_LT(menu->minimumSizeHint().width(), 800);
    menu->resize(600, 400);
    QCoreApplication::processEvents();
    auto *note = bar->findChild<QLabel *>();
    ASSERT_NE(note, nullptr);
    EXPECT_LE(note->width(), 600);
    // The label is at least as tall as its wrapped text needs at its width, so no line is cut off.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    ASSERT_FALSE(bar->actions().isEmpty());
    // The last action of the note's bar closes it, and after that the menu reports no hint.
    bar->actions().constLast()->trigger();
    EXPECT_TRUE(menu->firstRunHint().isEmpty());

    ASSERT_TRUE(QDir().mkpath(settings.TemplatesFolder));
    // A template alone ends the hint; it is removed again so the settings file can be checked on
    // its own.
    ASSERT_TRUE(writeText(settings.TemplatesFolder + u"/invoice.fr3"_s, "<TfrxReport/>"));
    EXPECT_TRUE(firstRunHint(settings, samples.path()).isEmpty());
    ASSERT_TRUE(QFile::remove(settings.TemplatesFolder + u"/invoice.fr3"_s));
    ASSERT_TRUE(writeText(settings.iniPath(), "[general]\r\n"));
    EXPECT_TRUE(firstRunHint(settings, samples.path()).isEmpty());
}

// An administrator of a shared installation who is no user of it has the reports disabled: the
// note sends them to the users window, whichever of the two comes first.
TEST_F(MainWindowTest, FirstRunHintOfAUsersAdministratorPointsToTheUsersWindow)
{
    // An empty samples folder gives the plain hint, which the menu has to rewrite for an
    // administrator.
    const QString hint = firstRunHint(settings, QString());
    for (const bool limitFirst : {true, false}) {
        // A new menu each round, so each order starts from a window with no hint and no limit.
        menu = std::make_unique<Tquormenu>(settings);
        if (limitFirst)
            menu->limitToUserAdministration();
        menu->showFirstRunHint(hint);
        if (!limitFirst)
            menu->limitToUserAdministration();
        const QString shown = menu->firstRunHint();
        EXPECT_FALSE(shown.contains(u"Print the report(s)"_s)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(u"the Configuration menu"_s)) << shown.toStdString();
        // The users item's caption without its accelerator mark, e.g. "&Define users…" read as
        // "Define users…".
        const QString users = menu->menuItem(u"UTS"_s)->text().remove(u'&');
        EXPECT_TRUE(shown.contains(users)) << shown.toStdString();
        EXPECT_FALSE(menu->menuItem(u"Reports1"_s)->isEnabled());
    }
}

TEST_F(MainWindowTest, ConsoleItemsFollowTheConsoleSettingsFile)
{
    menu->show();
    // No console settings file in the program folder yet, so the item and its separator stay
    // hidden.
    EXPECT_FALSE(menu->QuorConsole1->isVisible());
    EXPECT_FALSE(menu->N1->isVisible());
    menu->hide();

    // Found whatever the case of its name.
    ASSERT_TRUE(writeText(folder.filePath(u"quorconsole.INI"_s), "[session]\n"));
    menu->show();
    EXPECT_TRUE(menu->QuorConsole1->isVisible());
    EXPECT_TRUE(menu->N1->isVisible());
}

TEST_F(MainWindowTest, WindowMenuCommandsOnThreeChildWindows)
{
    menu->show();
    const QList<QMdiSubWindow *> children = openThree();
    // The viewport rectangle is the space the arrangements must fill.
    const QRect area = menu->mdiArea()->viewport()->rect();

    // The Window menu lists the open windows after its commands; choosing one brings it to front.
    Q_EMIT menu->MenuWindow->aboutToShow();
    QStringList listed;
    QList<QAction *> entries;
    for (QAction *item : menu->MenuWindow->actions()) {
        // Window entries are the unnamed, non-separator items; they are numbered with
        // accelerators, "&1 one" onwards.
        if (item->objectName().isEmpty() && !item->isSeparator()) {
            listed.append(item->text());
            entries.append(item);
        }
    }
    EXPECT_EQ(listed, (QStringList {u"&1 one"_s, u"&2 two"_s, u"&3 three"_s}));
    entries[0]->trigger();
    EXPECT_EQ(menu->mdiArea()->activeSubWindow(), children[0]);

    // Rows of full width, each a third of the height: with a viewport 600 high, the tops are near
    // 0, 200 and 400 and each height is near 200; the tolerance of 1 allows for rounding.
    menu->Tilehorizontal1Click();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->geometry().left(), 0);
        EXPECT_EQ(children[i]->width(), area.width());
        EXPECT_NEAR(children[i]->geometry().top(), area.height() * i / 3, 1);
        EXPECT_NEAR(children[i]->height(), area.height() / 3, 1);
    }
    // The same split by columns: each is a third of the width and full height.
    menu->Tilevertical1Click();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->geometry().top(), 0);
        EXPECT_EQ(children[i]->height(), area.height());
        EXPECT_NEAR(children[i]->geometry().left(), area.width() * i / 3, 1);
        EXPECT_NEAR(children[i]->width(), area.width() / 3, 1);
    }
    // Cascaded, the small windows grow to share the frame: the last one reaches its lower right
    // corner and each is at least two thirds of it.
    menu->Cascade1Click();
    for (int i = 1; i < 3; ++i) {
        EXPECT_GT(children[i]->geometry().left(), children[i - 1]->geometry().left());
        EXPECT_GT(children[i]->geometry().top(), children[i - 1]->geometry().top());
    }
    for (QMdiSubWindow *child : children) {
        EXPECT_GE(child->width(), area.width() * 2 / 3);
        EXPECT_GE(child->height(), area.height() * 2 / 3);
    }
    // The last window ends exactly at the viewport's lower right corner and is the active one.
    EXPECT_EQ(children[2]->geometry().bottomRight(), area.bottomRight());
    EXPECT_EQ(menu->mdiArea()->activeSubWindow(), children[2]);

    // Minimised from the last to the first, then lined up along the bottom.
    QStringList order;
    QList<QMetaObject::Connection> watches;
    for (QMdiSubWindow *child : children) {
        // Only the change into the minimised state is recorded, so one title per window is added
        // in the order they were minimised.
        watches.append(QObject::connect(child, &QMdiSubWindow::windowStateChanged, child,
            [&order, child](Qt::WindowStates before, Qt::WindowStates now) {
                if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
                    order.append(child->widget()->windowTitle());
            }));
    }
    menu->Minimizeallwindows1Click();
    EXPECT_EQ(order, (QStringList {u"three"_s, u"two"_s, u"one"_s}));
    // Disconnected so that arranging and closing later add nothing to `order`, which is used again
    // below.
    for (const QMetaObject::Connection &watch : watches)
        QObject::disconnect(watch);
    // All are moved away from the left edge to the same spot, so Arrange has to move every one of
    // them.
    for (QMdiSubWindow *child : children)
        child->move(area.width() / 3, 20);
    menu->Arrangeicons1Click();
    int left = 0;
    for (QMdiSubWindow *child : children) {
        EXPECT_TRUE(child->isMinimized());
        // Arranged left to right in list order along the bottom, each starting where the one
        // before it ends.
        EXPECT_EQ(child->geometry().left(), left);
        EXPECT_EQ(child->geometry().bottom(), area.bottom());
        left += child->width();
    }

    // Closed from the last to the first.
    order.clear();
    for (QMdiSubWindow *child : children) {
        const QString title = child->widget()->windowTitle();
        // The title is captured by value because the child widget is already gone when destroyed
        // fires; the menu is the connection's context.
        QObject::connect(child, &QObject::destroyed, menu.get(), [&order, title] { order.append(title); });
    }
    menu->Closeallwindows1Click();
    // The windows are deleted through deferred deletion, so those events are run before the order
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(order, (QStringList {u"three"_s, u"two"_s, u"one"_s}));
    EXPECT_TRUE(menu->mdiArea()->subWindowList().isEmpty());
    // After closing, rebuilding the Window menu lists no window.
    Q_EMIT menu->MenuWindow->aboutToShow();
    for (QAction *item : menu->MenuWindow->actions())
        EXPECT_FALSE(item->objectName().isEmpty() && !item->isSeparator()) << item->text().toStdString();
}

TEST_F(MainWindowTest, AMaximisedChildNamesItselfOnceInTheTitle)
{
    menu->show();
    auto *roster = new QWidget;
    // This child's title is the application's own title, so maximising it must not repeat that
    // title.
    roster->setWindowTitle(u"Quor Zuduver Client"_s);
    QMdiSubWindow *rosterWindow = menu->addChild(roster);
    auto *tags = new QWidget;
    tags->setWindowTitle(u"Tags of: invoice.fr3"_s);
    QMdiSubWindow *tagsWindow = menu->addChild(tags);
    rosterWindow->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_EQ(menu->windowTitle(), u"Quor Zuduver Client"_s);
    menu->mdiArea()->setActiveSubWindow(tagsWindow);
    tagsWindow->showMaximized();
    QCoreApplication::processEvents();
    // Any other maximised child's title goes in front of the application's title, joined by " - ".
    EXPECT_EQ(menu->windowTitle(), u"Tags of: invoice.fr3 - Quor Zuduver Client"_s);
    tagsWindow->showNormal();
    rosterWindow->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(menu->windowTitle(), u"Quor Zuduver Client"_s);
}

TEST_F(MainWindowTest, ClosingIsRefusedWhileTheDesignerIsActive)
{
    menu->show();
    menu->setDesignerActive(true);
    EXPECT_TRUE(menu->HelpSep->isVisible());
    EXPECT_TRUE(menu->MenuReturnDesigner->isVisible());

    // close() returns false and the window stays visible; the only message is the scripted one.
    EXPECT_FALSE(menu->close());
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages[0].text, u"Close the Form Designer first"_s);
    EXPECT_EQ(scripted->messages[0].caption, u"Attention"_s);

    int returns = 0;
    menu->windows.returnToDesigner = [&](MainFrame &frame) {
        // The slot receives the menu itself as its frame.
        EXPECT_EQ(&frame, static_cast<MainFrame *>(menu.get()));
        ++returns;
    };
    menu->MenuReturnDesigner->trigger();
    EXPECT_EQ(returns, 1);

    menu->setDesignerActive(false);
    EXPECT_FALSE(menu->HelpSep->isVisible());
    EXPECT_FALSE(menu->MenuReturnDesigner->isVisible());
    // The item is hidden now, but trigger() still fires it; the count staying at 1 shows the menu
    // ignores it while the designer is off.
    menu->MenuReturnDesigner->trigger();
    EXPECT_EQ(returns, 1);
    // Closing takes the child windows with it.
    openThree();
    EXPECT_TRUE(menu->close());
    // Closed children are deleted later, so the pending deletions are run before the list is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu->mdiArea()->subWindowList().isEmpty());
}

TEST_F(MainWindowTest, PrintClosesTheRosterBeforeTheBatchLoads)
{
    TDatafiles dm(settings);
    TfrmRoster roster(settings, dm);
    roster.setFullDesktop(true);
    menu->show();
    // The roster lives on the stack, so deleting on close is turned off to keep the frame from
    // deleting it.
    QMdiSubWindow *rosterFrame = menu->mdiArea()->addSubWindow(&roster);
    rosterFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    roster.show();
    openThree();
    ASSERT_TRUE(roster.isVisible());

    bool rosterOpenAtBatch = true;
    int openChildren = -1;
    int batches = 0;
    // Stands in for the batch: it records whether the roster was still open when the batch began,
    // runs pending deletions, then counts the children still visible.
    menu->printReports = [&] {
        ++batches;
        rosterOpenAtBatch = roster.isVisible();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        openChildren = 0;
        for (QMdiSubWindow *child : menu->mdiArea()->subWindowList())
            openChildren += child->isVisible() ? 1 : 0;
    };
    menu->Printt->trigger();
    EXPECT_EQ(batches, 1);
    EXPECT_FALSE(rosterOpenAtBatch);
    EXPECT_EQ(openChildren, 0);
}

TEST_F(MainWindowTest, EmptySlotsSayWhichWindowIsMissing)
{
    struct Case
    {
        QAction *item;
        QString window;
    };
    // The users item and the return-to-designer item are made reachable first, as a user would see
    // them.
    menu->UTS->setVisible(true);
    menu->setDesignerActive(true);
    const QList<Case> cases = {
        {menu->Reports1, u"reports and forms window"_s},
        {menu->QuorConsole1, u"host console"_s},
        {menu->miniMe, u"XML debugger"_s},
        {menu->AnalizedatatagsinsideareportFR31, u"FR3 tag analyser"_s},
        {menu->UTS, u"users window"_s},
        {menu->Configuration1, u"configuration window"_s},
        {menu->MenuReturnDesigner, u"report designer"_s},
    };
    for (const Case &c : cases) {
        // Cleared for each item, so every item has to produce exactly one message.
        scripted->messages.clear();
        c.item->trigger();
        ASSERT_EQ(scripted->messages.size(), 1) << c.item->objectName().toStdString();
        EXPECT_EQ(scripted->messages[0].text, u"The %1 is not part of this version."_s.arg(c.window));
        EXPECT_EQ(scripted->messages[0].caption, u"Quor Zuduver Client"_s);
    }
}

TEST_F(MainWindowTest, FilledSlotsOpenTheirWindows)
{
    QStringList calls;
    menu->windows.reportsAndForms = [&](MainFrame &) { calls.append(u"reports"_s); };
    menu->windows.console = [&](MainFrame &) { calls.append(u"console"_s); };
    menu->windows.users = [&](MainFrame &) { calls.append(u"users"_s); };
    menu->windows.configuration
        = [&](MainFrame &frame) { calls.append(frame.frameWindow() == menu.get() ? u"configuration"_s : u"?"_s); };
    // The console is triggered twice, so each trigger must call its slot again.
    for (QAction *item : {menu->Reports1, menu->QuorConsole1, menu->QuorConsole1, menu->UTS, menu->Configuration1})
        item->trigger();
    EXPECT_EQ(calls, (QStringList {u"reports"_s, u"console"_s, u"console"_s, u"users"_s, u"configuration"_s}));
    EXPECT_TRUE(scripted->messages.isEmpty());
}

TEST_F(MainWindowTest, FileDialogsHandTheChosenFileToTheirWindow)
{
    // The folders must exist for the dialogs to open in them.
    QDir().mkpath(settings.XmlFolder);
    QDir().mkpath(settings.TemplatesFolder);
    const QString job = settings.XmlFolder + u"/Job1.xml"_s;
    const QString report = settings.TemplatesFolder + u"/invoice.fr3"_s;
    ASSERT_TRUE(writeText(job, "<HEADER/>"));
    ASSERT_TRUE(writeText(report, "<TfrxReport/>"));
    QStringList calls;
    menu->windows.xmlDebugger = [&](MainFrame &, const QString &file, const QString &user, const QString &password) {
        calls.append(file + u"|"_s + user + u"|"_s + password);
    };
    menu->windows.tagAnalyser = [&](MainFrame &, const QString &file) { calls.append(file); };
    menu->show();

    QString directory;
    QStringList filters;
    // The handler records the dialog's folder and filters, types the file's name and accepts, as a
    // user would.
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        directory = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        typeFileName(dialog, u"Job1.xml"_s);
        static_cast<QDialog &>(dialog).done(QDialog::Accepted);
    });
    menu->miniMe->trigger();
    EXPECT_EQ(directory, QDir(settings.XmlFolder).absolutePath());
    EXPECT_EQ(filters, QStringList {u"Quor Destop XML files (*.xml)"_s});

    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        directory = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        typeFileName(dialog, u"invoice.fr3"_s);
        static_cast<QDialog &>(dialog).done(QDialog::Accepted);
    });
    menu->AnalizedatatagsinsideareportFR31->trigger();
    EXPECT_EQ(directory, QDir(settings.TemplatesFolder).absolutePath());
    EXPECT_EQ(filters, QStringList {u"FastReport 3 (*.fr3)"_s});

    // Cancelled: no window.
    whenModal<QFileDialog>([](QFileDialog &dialog) { dialog.reject(); });
    menu->AnalizedatatagsinsideareportFR31->trigger();
    // The debugger gets the chosen file with an empty user and password, giving "…/Job1.xml||";
    // the cancelled dialog adds nothing.
    EXPECT_EQ(calls, (QStringList {job + u"||"_s, report})) << calls.join(u" ; "_s).toStdString();
}

TEST_F(MainWindowTest, FoldersAndWebSiteGoToTheDesktopOpener)
{
    recordOpener();
    menu->menuItem(u"Viewattachmentsfolder1"_s)->trigger();
    // Each wait lets the asynchronous opener finish before the next item runs, so the lines come
    // in the order triggered.
    ASSERT_TRUE(waitUntil([&] { return openedTargets().size() == 1; }));
    menu->menuItem(u"Viewsavedreportsfolder1"_s)->trigger();
    ASSERT_TRUE(waitUntil([&] { return openedTargets().size() == 2; }));
    menu->menuItem(u"Website1"_s)->trigger();
    ASSERT_TRUE(waitUntil([&] { return openedTargets().size() == 3; }));
    // Put back to "true" so nothing after this test writes to the file.
    qputenv("QUOR_OPENER", "true");
    // The site address is the vendor site followed by "/Zuduver".
    EXPECT_EQ(openedTargets(),
        (QStringList {settings.AttachmentsFolder, settings.SavedReportsFolder,
            QStringLiteral(QUOR_VENDOR_SITE) + u"/Zuduver"_s}));
}

TEST_F(MainWindowTest, TrayIconTurnsWhileActive)
{
    EXPECT_FALSE(menu->trayActive());
    EXPECT_EQ(menu->Tray->toolTip(), u"Quor Zuduver Client working"_s);
    menu->setTrayActive(true);
    EXPECT_TRUE(menu->trayActive());
    // After 600 ms the icon has moved on to a later frame; a range rather than one value leaves
    // room for timer jitter.
    Useful::Delay(600);
    const int frame = menu->trayFrame();
    EXPECT_GE(frame, 2);
    EXPECT_LE(frame, 3);
    menu->setTrayActive(false);
    Useful::Delay(300);
    // Once stopped, the frame stays where it was.
    EXPECT_EQ(menu->trayFrame(), frame);
}

// ---- About

class AboutTest : public MainWindowTest
{
protected:
    // The lines of the About window the menu shows, read while it is open.
    QStringList aboutLines()
    {
        QStringList lines;
        whenModal<TAboutBox>([&](TAboutBox &about) {
            // The lines are read while the window is still open, then OK closes it so the trigger
            // returns.
            lines = about.lines();
            about.Button1->click();
        });
        menu->menuItem(u"About1"_s)->trigger();
        return lines;
    }
};

TEST_F(AboutTest, LinesFollowTheInstallation)
{
    menu->show();
    settings.TerminalServices = true;
    QStringList lines = aboutLines();
    ASSERT_EQ(lines.size(), 4);
    // Both figures are in MiB with exactly three decimals.
    EXPECT_TRUE(QRegularExpression(u"^Total Free RAM: \\d+\\.\\d{3} / \\d+\\.\\d{3} M$"_s).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], TAboutBox::systemLine());
    EXPECT_TRUE(lines[1].contains(QSysInfo::kernelVersion()));
    EXPECT_EQ(lines[2], u"TERMINAL SERVICES Edition"_s);
    EXPECT_EQ(lines[3],
        u"Version: Version %1.%2.%3.%4"_s.arg(QUOR_VERSION_MAJOR)
            .arg(QUOR_VERSION_MINOR)
            .arg(QUOR_VERSION_PATCH)
            .arg(QUOR_VERSION_TWEAK));

    settings.ActiveDirectory = true;
    // With both editions set, this line shows the directory-services edition.
    EXPECT_EQ(aboutLines().value(2), u"ACTIVE DIRECTORY SERVICES Edition"_s);
    settings.TerminalServices = false;
    settings.ActiveDirectory = false;
    // With neither set, the third line is empty or absent; value() returns an empty string in both
    // cases.
    EXPECT_EQ(aboutLines().value(2), QString());
}

TEST_F(AboutTest, MemoryFigures)
{
    struct Case
    {
        quint64 available;
        quint64 total;
        QString line;
    };
    const QList<Case> cases = {
        {quint64(3) << 29, quint64(16) << 30, u"Total Free RAM: 1536.000 / 16384.000 M"_s},
        // 1234.5678 MiB: three decimals; 12345678.9 MiB: seven significant digits, then three.
        {quint64(1234.5678 * 1048576), quint64(12345678.9 * 1048576), u"Total Free RAM: 1234.568 / 12345680.000 M"_s},
        {0, 1048576, u"Total Free RAM: 0.000 / 1.000 M"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAboutBox::memoryLine(c.available, c.total), c.line);

    // The total the window shows is the machine's.
    QFile meminfo(u"/proc/meminfo"_s);
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    const QString first = QString::fromLatin1(meminfo.readLine()).simplified();
    ASSERT_TRUE(first.startsWith(u"MemTotal:"_s));
    const quint64 total = first.section(u' ', 1, 1).toULongLong() * 1024;
    const QString line = [&] {
        QStringList lines;
        whenModal<TAboutBox>([&](TAboutBox &about) {
            lines = about.lines();
            // Closed with reject() instead of OK; the lines were read before that.
            about.reject();
        });
        menu->About1Click();
        return lines.value(0);
    }();
    // Worked out here, not by the code under test: the machine's total in MiB to seven significant
    // digits, shown with three decimals.
    const double mib = QString::asprintf("%.7g", double(total) / 1048576.0).toDouble();
    const QString expectedTotal = QString::asprintf(" / %.3f M", mib);
    EXPECT_TRUE(line.endsWith(expectedTotal)) << line.toStdString() << " ends with " << expectedTotal.toStdString();
}

TEST_F(AboutTest, WindowAndAddresses)
{
    recordOpener();
    TAboutBox about;
    about.show();
    EXPECT_EQ(about.windowTitle(), u"About us, by the way..."_s);
    EXPECT_EQ(about.property("helpContext").toInt(), 2010);
    EXPECT_FALSE(about.Image1->pixmap().isNull());
    EXPECT_TRUE(about.Memo1->isReadOnly());
    EXPECT_EQ(about.Button1->text(), u"&Ok"_s);
    EXPECT_TRUE(about.Button1->isDefault());
    EXPECT_EQ(about.URLLabel->text(), QStringLiteral(QUOR_VENDOR_SITE));
    EXPECT_EQ(about.URLLabel->toolTip(), u"Clicking on this web address will make your web browser jump there !"_s);
    EXPECT_EQ(about.EmailLabel->toolTip(), u"Clicking on this email address will prepare an email to us."_s);
    // A press and release inside each label counts as a click; each click sends one target to the
    // opener.
    for (QLabel *label : {about.URLLabel, about.EmailLabel}) {
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, {}, {});
        QApplication::sendEvent(label, &press);
        QApplication::sendEvent(label, &release);
    }
    // Two targets, but the order is not assumed, so contains is used below.
    ASSERT_TRUE(waitUntil([&] { return openedTargets().size() == 2; }));
    qputenv("QUOR_OPENER", "true");
    const QStringList targets = openedTargets();
    EXPECT_TRUE(targets.contains(QStringLiteral(QUOR_VENDOR_SITE)));
    // The email label sends a mailto: address built from the support email.
    EXPECT_TRUE(targets.contains(u"mailto:"_s + QStringLiteral(QUOR_SUPPORT_EMAIL)));
}
