#include "menu.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

Tquormenu::Tquormenu(QWidget *parent)
    : QMainWindow(parent)
    , m_mdi(new QMdiArea(this))
{
    setObjectName(u"quormenu"_s);
    setWindowTitle(u"Quor Zuduver Client"_s);
    setCentralWidget(m_mdi);

    QMenu *file = menuBar()->addMenu(u"&File"_s);
    Printt = file->addAction(u"&Print the report(s)"_s);
    Printt->setObjectName(u"Printt"_s);
    QMenu *tools = menuBar()->addMenu(u"&Tools"_s);
    Reports1 = tools->addAction(u"&Reports and forms"_s);
    Reports1->setObjectName(u"Reports1"_s);
    miniMe = tools->addAction(u"&XML debugger"_s);
    miniMe->setObjectName(u"miniMe"_s);
    AnalizedatatagsinsideareportFR31 = tools->addAction(u"&Analize data tags inside a report (FR3)"_s);
    AnalizedatatagsinsideareportFR31->setObjectName(u"AnalizedatatagsinsideareportFR31"_s);
    Configuration1 = tools->addAction(u"&Configuration"_s);
    Configuration1->setObjectName(u"Configuration1"_s);
    UTS = tools->addAction(u"&Users"_s);
    UTS->setObjectName(u"UTS"_s);
    UTS->setVisible(false);
    MenuWindow = menuBar()->addMenu(u"&Window"_s);
    MenuWindow->setObjectName(u"MenuWindow"_s);

    Tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    Tray->setToolTip(u"Quor Zuduver Client"_s);

    for (QLabel *&panel : m_panels) {
        panel = new QLabel(this);
        statusBar()->addWidget(panel, 1);
    }
}

Tquormenu::~Tquormenu() = default;

void Tquormenu::limitToUserAdministration()
{
    for (QAction *action : {Reports1, miniMe, AnalizedatatagsinsideareportFR31, Printt, Configuration1})
        action->setEnabled(false);
}

void Tquormenu::setStatusPanels(const QString &first, const QString &second)
{
    m_panels[0]->setText(first);
    m_panels[1]->setText(second);
}

QString Tquormenu::statusPanel(int index) const
{
    return index >= 0 && index < 2 ? m_panels[index]->text() : QString();
}

void Tquormenu::setTrayActive(bool on)
{
    m_trayActive = on;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        Tray->setVisible(on);
}

QMdiSubWindow *Tquormenu::addChild(QWidget *window)
{
    QMdiSubWindow *frame = m_mdi->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return frame;
}

QAction *Tquormenu::menuItem(const QString &objectName)
{
    return findChild<QAction *>(objectName);
}

void Tquormenu::setDesignerActive(bool on)
{
    m_designerActive = on;
}
