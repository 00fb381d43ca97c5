#pragma once

#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/startup.h>

#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSystemTrayIcon;

// The main window: an MDI frame whose menu opens every part of the desktop client.
class Tquormenu final : public QMainWindow, public MenuLimiter, public MainFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tquormenu)
public:
    explicit Tquormenu(QWidget *parent = nullptr);
    ~Tquormenu() override;

    void limitToUserAdministration() override;
    void setStatusPanels(const QString &first, const QString &second);
    QString statusPanel(int index) const;

    QWidget *frameWindow() override { return this; }
    QMdiArea *mdiArea() override { return m_mdi; }
    QMdiSubWindow *addChild(QWidget *window) override;
    QAction *menuItem(const QString &objectName) override;
    bool designerActive() const override { return m_designerActive; }
    void setDesignerActive(bool on) override;

    // The tray icon shown while job documents are fetched and loaded. Where the desktop has no
    // system tray the state is kept and nothing is shown.
    void setTrayActive(bool on) override;
    bool trayActive() const { return m_trayActive; }

    bool BrowseMode = false;
    // The windows the menu opens, filled by the program.
    FrameWindows windows;

    QAction *Reports1 = nullptr;
    QAction *miniMe = nullptr;
    QAction *AnalizedatatagsinsideareportFR31 = nullptr;
    QAction *Printt = nullptr;
    QAction *Configuration1 = nullptr;
    QAction *UTS = nullptr;
    QMenu *MenuWindow = nullptr;
    QSystemTrayIcon *Tray = nullptr;

private:
    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[2] = {};
    bool m_trayActive = false;
    bool m_designerActive = false;
};
