#pragma once

#include <quor/zuduver/console/consolesettings.h>

#include <QDialog>
#include <QWidget>

#include <functional>

class MainFrame;
class QAction;
class QMenu;
class QMenuBar;
class TerminalWidget;

// The host console: a child window of the main frame whose whole client area is a terminal
// running the session command of its settings. Its File menu opens and saves session files; its
// Setup menu edits the settings one group at a time. Every window runs a session of its own.
class TfrmQuorConsole final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmQuorConsole)

public:
    // The settings file in the program folder (found whatever the case of its name).
    static constexpr const char *SettingsFileName = "QuorConsole.ini";

    // Opens one more console window in `frame` with the settings of "QuorConsole.ini" in
    // `programFolder`, and starts its session. A settings file that cannot be read is reported
    // (naming the file and the line) and the built-in settings are used.
    static TfrmQuorConsole *open(MainFrame &frame, const QString &programFolder);

    explicit TfrmQuorConsole(const ConsoleSettings &settings, QWidget *parent = nullptr);
    ~TfrmQuorConsole() override;

    QMenuBar *menuBar = nullptr;
    QMenu *File1 = nullptr;
    QAction *OpenSession1 = nullptr;
    QAction *SaveSession1 = nullptr;
    QMenu *Setup1 = nullptr;
    QAction *erminal1 = nullptr;
    QAction *Comunications1 = nullptr;
    QAction *Colors1 = nullptr;
    QAction *Character1 = nullptr;
    QAction *Preferences1 = nullptr;
    QAction *Keyboard1 = nullptr;
    QWidget *Panel1 = nullptr;
    TerminalWidget *WSession1 = nullptr;

    // Ask for a file, then open or save it.
    void OpenSession1Click();
    void SaveSession1Click();
    // Each opens the setup dialog of its name and applies what the user accepts.
    void erminal1Click();
    void Comunications1Click();
    void Colors1Click();
    void Character1Click();
    void Preferences1Click();
    void Keyboard1Click();

    // Reads a session file and, when it is valid, makes it the window's settings and starts its
    // session anew. An unknown or corrupt file is reported (its name and the line) and changes
    // nothing.
    bool openSession(const QString &path);
    // Writes the window's settings; a failure is reported.
    bool saveSession(const QString &path);
    const ConsoleSettings &settings() const { return m_settings; }
    // Makes `settings` the window's settings; `restart` starts the session again with them.
    void applySettings(const ConsoleSettings &settings, bool restart);
    // Starts the session of the settings (ending the one that runs).
    bool startSession();
    // Sizes the window so the terminal shows the settings' columns and rows.
    void fitToTerminalSize();

private:
    ConsoleSettings m_settings;
};

// A small dialog for one group of the console settings.
class TfrmConsoleSetup final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmConsoleSetup)

public:
    enum class Group { Terminal, Communications, Colors, Character, Preferences, Keyboard };

    TfrmConsoleSetup(Group group, const ConsoleSettings &settings, QWidget *parent = nullptr);
    ~TfrmConsoleSetup() override;
    Group group() const { return m_group; }
    // The settings with the dialog's fields applied.
    ConsoleSettings result() const;

private:
    Group m_group;
    ConsoleSettings m_settings;
    std::function<void(ConsoleSettings &)> m_collect;
};
