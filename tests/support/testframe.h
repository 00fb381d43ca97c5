#pragma once

#include <quor/zuduver/frame/mainframe.h>

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

// A shown main window with an MDI area, as the child windows see the real one. Its menu items
// are the actions a test adds with addMenu() (found by object name); the designer flag is kept.
class TestFrame : public MainFrame
{
public:
    // An invalid size leaves the window at its own.
    explicit TestFrame(QSize size = QSize(1200, 900))
    {
        window.setCentralWidget(mdi);
        if (size.isValid())
            window.resize(size);
        window.show();
    }
    QWidget *frameWindow() override { return &window; }
    QMdiArea *mdiArea() override { return mdi; }
    QMdiSubWindow *addChild(QWidget *child) override
    {
        QMdiSubWindow *frame = mdi->addSubWindow(child);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->show();
        child->show();
        return frame;
    }
    QAction *menuItem(const QString &name) override { return window.findChild<QAction *>(name); }
    bool designerActive() const override { return active; }
    void setDesignerActive(bool on) override { active = on; }
    void setTrayActive(bool) override { }

    // A menu of the menu bar with an item for each name (its text and object name).
    void addMenu(const QString &title, const QStringList &items, bool visible = true)
    {
        QMenu *menu = window.menuBar()->addMenu(title);
        for (const QString &name : items) {
            QAction *item = menu->addAction(name);
            item->setObjectName(name);
            item->setVisible(visible);
        }
    }
    // The items the catalogue and the designer's client work with: "Reports1" in Files, and the
    // two hidden Help items that say the designer is open.
    void addCatalogueMenus()
    {
        window.menuBar()
            ->addMenu(QStringLiteral("&Files"))
            ->addAction(QStringLiteral("R&eports and forms"))
            ->setObjectName(QStringLiteral("Reports1"));
        addMenu(QStringLiteral("&Help"), {QStringLiteral("HelpSep"), QStringLiteral("MenuReturnDesigner")}, false);
    }
    // Whether the items that say the designer is open are shown.
    bool designerIndicatorShown()
    {
        return menuItem(QStringLiteral("HelpSep"))->isVisible()
            && menuItem(QStringLiteral("MenuReturnDesigner"))->isVisible();
    }

    QMainWindow window;
    QMdiArea *mdi = new QMdiArea;
    bool active = false;
};
