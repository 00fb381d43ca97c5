#pragma once

#include <quor/zuduver/startup.h>

#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QSystemTrayIcon;

// The main window: an MDI frame whose menu opens every part of the desktop client.
class Tquormenu final : public QMainWindow, public MenuLimiter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tquormenu)
public:
    explicit Tquormenu(QWidget *parent = nullptr);
    ~Tquormenu() override;

    void limitToUserAdministration() override;
    void setStatusPanels(const QString &first, const QString &second);
    QString statusPanel(int index) const;

    QMdiArea *mdiArea() const { return m_mdi; }

    // The tray icon shown while job documents are fetched and loaded. Where the desktop has no
    // system tray the state is kept and nothing is shown.
    void setTrayActive(bool on);
    bool trayActive() const { return m_trayActive; }

    bool BrowseMode = false;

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
};
