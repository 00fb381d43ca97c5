#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QString>

#include <functional>

class QAction;
class QWidget;

// The main window as the windows it opens see it: the frame that holds child windows, the menu
// items they enable and disable (found by their object names: "Reports1", "miniMe", "Printt",
// ...), the designer-active flag and the tray icon.
class MainFrame
{
public:
    virtual ~MainFrame() = default;

    // The main window itself, the parent of the modal windows opened from its menu.
    virtual QWidget *frameWindow() = 0;
    virtual QMdiArea *mdiArea() = 0;
    // Puts a window into the frame as a child window and shows it. The child window is deleted
    // when it closes unless the caller changes that on the returned frame.
    virtual QMdiSubWindow *addChild(QWidget *window) = 0;
    // Null for a name the menu does not have.
    virtual QAction *menuItem(const QString &objectName) = 0;

    // True while the report designer opened from the reports-and-forms window is in use: the main
    // window refuses to close, and the Help menu shows ">Return to the active designer".
    virtual bool designerActive() const = 0;
    virtual void setDesignerActive(bool on) = 0;

    virtual void setTrayActive(bool on) = 0;
};

// True when the frame's active child window is maximised: a child window added now is maximised
// too, so the caller must not size or place it.
inline bool activeChildMaximised(MainFrame &frame)
{
    const QMdiSubWindow *active = frame.mdiArea()->activeSubWindow();
    return active && active->isMaximized();
}

// The windows that the main window's menu opens, one slot each. The program fills the slots of
// the windows it has; a menu item whose slot is empty tells the user that this window is not part
// of this version.
struct FrameWindows
{
    // "R&eports and forms": the template catalogue, a child window.
    std::function<void(MainFrame &)> reportsAndForms;
    // "&Configuration": the configuration window, modal.
    std::function<void(MainFrame &)> configuration;
    // The users window, a child window.
    std::function<void(MainFrame &)> users;
    // The XML debugger on a job document: brings the window that already shows `file` to the
    // front or opens a new one (empty user name and password when the file is local).
    std::function<void(MainFrame &, const QString &file, const QString &user, const QString &password)> xmlDebugger;
    // The FR3 tag analyser on a template file chosen by the menu.
    std::function<void(MainFrame &, const QString &templateFile)> tagAnalyser;
    // "Quor Console": one more host console window at every call.
    std::function<void(MainFrame &)> console;
    // The report designer on a template file; false when the template could not be opened (the
    // designer has told the user why). The designer-active flag is the caller's to set.
    std::function<bool(MainFrame &, const QString &templateFile)> designer;
    // ">Return to the active designer".
    std::function<void(MainFrame &)> returnToDesigner;
};
