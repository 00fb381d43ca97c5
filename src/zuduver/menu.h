#pragma once

#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/startup.h>

#include <QList>
#include <QMainWindow>
#include <QPixmap>

#include <functional>

class QAction;
class QFileDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSystemTrayIcon;
class QToolBar;
class QTimer;
class HelpViewer;
class TConfSettings;

// The main window: an MDI frame whose menu opens every part of the desktop client.
class Tquormenu final : public QMainWindow, public MenuLimiter, public MainFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tquormenu)
public:
    // The property every menu item and menu carries its help context number in (0: none).
    static constexpr const char *HelpContextProperty = "helpContext";
    // The help context of the window itself, which F1 and "Quor Help Index" open.
    static constexpr int HelpContext = 1000;

    explicit Tquormenu(const TConfSettings &settings, QWidget *parent = nullptr);
    ~Tquormenu() override;

    void limitToUserAdministration() override;
    void setStatusPanels(const QString &first, const QString &second);
    QString statusPanel(int index) const;
    // Shows a line above the child windows (until the person closes it) and a pointer to it in the
    // status bar; for a fresh installation, whose empty frame would say nothing.
    void showFirstRunHint(const QString &hint);
    QString firstRunHint() const;

    QWidget *frameWindow() override { return this; }
    QMdiArea *mdiArea() override { return m_mdi; }
    QMdiSubWindow *addChild(QWidget *window) override;
    QAction *menuItem(const QString &objectName) override;
    bool designerActive() const override { return m_designerActive; }
    void setDesignerActive(bool on) override;

    // The animated tray icon shown while job documents are fetched and loaded. Where the desktop
    // has no system tray the state is kept and nothing is shown.
    void setTrayActive(bool on) override;
    bool trayActive() const { return m_trayActive; }
    // The frame of the animation shown last (it advances every 250 ms while the icon is on).
    int trayFrame() const { return m_trayFrame; }

    // The folder the help file and "QuorConsole.ini" are looked for in: the program's folder
    // unless set otherwise. Setting it finds the help file again.
    void setProgramFolder(const QString &folder);
    QString programFolder() const { return m_programFolder; }
    // The help file "help/quordesktop.chm" below the program folder, found whatever the case of
    // its name; empty when there is none.
    QString helpFile() const { return m_helpFile; }
    // Opens the help window on the topic of a context number. Without a help file it does
    // nothing; a file that is not a help file is named in a message.
    void showHelp(int context);
    // The help window once help has been shown, null before.
    HelpViewer *helpViewer() const { return m_help; }

    bool BrowseMode = false;
    // The windows the menu opens, filled by the program.
    FrameWindows windows;
    // "Print the report(s)" once every child window is closed: the batch analysis, then the
    // dispatch of its jobs when it succeeds.
    std::function<void()> printReports;

    // The menu's handlers, one per item.
    void Reports1Click();
    void QuorConsole1Click();
    void miniMeClick();
    void AnalizedatatagsinsideareportFR31Click();
    void UTSClick();
    void Exit1Click();
    void PrinttClick();
    void Viewattachmentsfolder1Click();
    void Viewsavedreportsfolder1Click();
    void Configuration1Click();
    void Cascade1Click();
    void Tilehorizontal1Click();
    void Tilevertical1Click();
    void Arrangeicons1Click();
    void Minimizeallwindows1Click();
    void Closeallwindows1Click();
    void QuorHelpIndex1Click();
    void Website1Click();
    void MenuReturnDesignerClick();
    void About1Click();

    QAction *Reports1 = nullptr;
    QAction *QuorConsole1 = nullptr;
    QAction *N1 = nullptr;
    QAction *miniMe = nullptr;
    QAction *AnalizedatatagsinsideareportFR31 = nullptr;
    QAction *Printt = nullptr;
    QAction *Configuration1 = nullptr;
    QAction *UTS = nullptr;
    QAction *HelpSep = nullptr;
    QAction *MenuReturnDesigner = nullptr;
    QMenu *MenuWindow = nullptr;
    QSystemTrayIcon *Tray = nullptr;
    // The open-file dialogs of the XML debugger (job documents) and the tag analyser (templates),
    // made when first used.
    QFileDialog *OpenDialog1 = nullptr;
    QFileDialog *OpenDialog = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString adminHint() const;
    void buildMenu();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    // Tells the user that the window an item opens is not in this version; true when so.
    bool missing(const std::function<void(MainFrame &)> &slot, const QString &window);
    bool missingWindow(bool empty, const QString &window);
    QFileDialog *openDialog(QFileDialog *&dialog, const QString &objectName, const QString &filter);
    // The child windows in the order they were opened; `visibleOnly` leaves out the closed ones
    // that stay in the frame (the roster).
    QList<QMdiSubWindow *> children(bool visibleOnly = true) const;
    void closeChildren();
    void tile(Qt::Orientation orientation);
    void fillWindowList();
    void nextTrayFrame();

    const TConfSettings &m_settings;
    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[2] = {};
    QToolBar *m_hintBar = nullptr;
    QLabel *m_hint = nullptr;
    QList<QAction *> m_windowList;
    QAction *m_windowListSeparator = nullptr;
    QTimer *m_trayTimer = nullptr;
    QList<QPixmap> m_trayFrames;
    int m_trayFrame = 0;
    bool m_trayActive = false;
    bool m_designerActive = false;
    bool m_settingTitle = false;
    QString m_programFolder;
    QString m_helpFile;
    HelpViewer *m_help = nullptr;
};
