/*
 * Shows a terminal session in a child window of the main frame, with File items to open or save
 * session files and Setup items that each edit one group of ConsoleSettings. open reads the
 * settings file from the program folder, adds and centres the window, and starts the session. The
 * window keeps its settings in m_settings and changes them only through applySettings, which
 * pushes them to the terminal, refits the window when grid or font changed and restarts the
 * session when asked. Each Setup item runs a TfrmConsoleSetup dialog whose result is a copy of the
 * settings with that group's fields replaced.
 */
#include <quor/zuduver/console/QuorConsole.h>

#include <quor/platform/filenames.h>
#include <quor/platform/ui.h>
#include <quor/terminal/terminalwidget.h>
#include <quor/zuduver/frame/mainframe.h>

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Used as the window title and as the caption of the reconnect question.
const QString Caption = QStringLiteral("Quor Console");
const QString SessionFilter = QStringLiteral("Session files (*.ini);;All files (*)");

QFont fontOf(const ConsoleSettings &settings)
{
    QFont font(settings.FontFamily);
    font.setPointSize(settings.FontSize);
    return font;
}

// Text settings are matched case-sensitively and anything unlisted falls to the last choice: an
// encoding other than "UTF-8" turns UTF-8 off, a bell other than "none" or "audible" is visual,
// backspace sends BS only for "BS", and Enter sends CR LF only for "CRLF".
void applyToTerminal(TerminalWidget &terminal, const ConsoleSettings &settings)
{
    terminal.setUtf8(settings.Encoding == QLatin1String("UTF-8"));
    terminal.setTerminalFont(fontOf(settings));
    terminal.setColors(settings.Foreground, settings.Background, settings.Cursor, settings.Palette);
    terminal.setScrollbackLines(settings.ScrollBack);
    terminal.setBell(settings.Bell == QLatin1String("none") ? TerminalWidget::Bell::None
            : settings.Bell == QLatin1String("audible")     ? TerminalWidget::Bell::Audible
                                                            : TerminalWidget::Bell::Visual);
    terminal.setBackspaceSendsBs(settings.Backspace == QLatin1String("BS"));
    terminal.setEnterSendsCrLf(settings.Enter == QLatin1String("CRLF"));
}

// A current value missing from the choices is added as an extra item, so a setting loaded from a
// file is shown and returned unchanged. Example: a Bell of "silent" appears as a fourth item and
// stays selected.
QComboBox *choiceBox(const QString &name, const QStringList &choices, const QString &current, bool editable = false)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setEditable(editable);
    box->addItems(choices);
    if (box->findText(current) < 0)
        box->addItem(current);
    box->setCurrentText(current);
    return box;
}

// QSpinBox clamps the initial value to the range, so an out-of-range setting comes back clamped
// when the dialog is accepted; for example 400 rows becomes 300.
QSpinBox *numberBox(const QString &name, int low, int high, int value)
{
    auto *box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QLineEdit *textBox(const QString &name, const QString &value)
{
    auto *edit = new QLineEdit(value);
    edit->setObjectName(name);
    return edit;
}

// A button that shows a colour and lets the user pick another.
QPushButton *colorButton(const QString &name, QColor *color)
{
    // The picked colour is written straight through the pointer, so it must outlive the button;
    // here it points into the dialog's own settings.
    auto *button = new QPushButton;
    button->setObjectName(name);
    auto show = [button, color] {
        button->setText(color->name());
        // Label text is black on light colours and white on dark ones, split at lightness 128.
        button->setStyleSheet(
            QStringLiteral("background-color: %1; color: %2")
                .arg(color->name(), color->lightness() > 128 ? QStringLiteral("black") : QStringLiteral("white")));
    };
    show();
    QObject::connect(button, &QPushButton::clicked, button, [button, color, show] {
        const QColor chosen = QColorDialog::getColor(*color, button->window());
        // A cancelled colour dialog returns an invalid colour, leaving the setting as it was.
        if (chosen.isValid()) {
            *color = chosen;
            show();
        }
    });
    return button;
}

} // namespace

// Creates, places and starts a console. When no settings file is found the console uses
// default-constructed settings; one that fails to load is reported and the console still opens.
TfrmQuorConsole *TfrmQuorConsole::open(MainFrame &frame, const QString &programFolder)
{
    ConsoleSettings settings;
    const QString path = sys::findFileNoCase(programFolder, QLatin1String(SettingsFileName));
    QString error;
    if (!path.isEmpty() && !loadConsoleSettings(path, &settings, &error))
        ui::attention(QStringLiteral("The console settings \"%1\" cannot be used: %2").arg(path, error));

    auto *console = new TfrmQuorConsole(settings);
    // Read before the console is added to the frame. When true, the new child is left at the size
    // and place the frame gives it.
    const bool joinsMaximised = activeChildMaximised(frame);
    QMdiSubWindow *child = frame.addChild(console);
    if (!joinsMaximised) {
        // Centred in the frame, at the size of its terminal.
        console->fitToTerminalSize();
        const QRect area = frame.mdiArea()->viewport()->rect();
        // Example: a 1000x700 viewport and a 600x400 child put its corner at 200,150; a child
        // larger than the area is pinned at 0 rather than pushed off the top or left.
        child->move(
            std::max(0, (area.width() - child->width()) / 2), std::max(0, (area.height() - child->height()) / 2));
    }
    console->startSession();
    console->WSession1->setFocus();
    return console;
}

// Builds the menus and the terminal from the given settings without starting a session;
// WA_DeleteOnClose makes closing the window delete the console.
TfrmQuorConsole::TfrmQuorConsole(const ConsoleSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("frmQuorConsole"));
    setWindowTitle(Caption);
    setAttribute(Qt::WA_DeleteOnClose);

    menuBar = new QMenuBar(this);
    File1 = menuBar->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Setup1 = menuBar->addMenu(QStringLiteral("Setup"));
    Setup1->setObjectName(QStringLiteral("Setup1"));
    // Each menu action gets an object name and is wired to its handler.
    auto add = [this](QMenu *menu, const char *name, const char *caption, void (TfrmQuorConsole::*handler)()) {
        QAction *action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    OpenSession1 = add(File1, "OpenSession1", "Open Session", &TfrmQuorConsole::OpenSession1Click);
    SaveSession1 = add(File1, "SaveSession1", "Save Session", &TfrmQuorConsole::SaveSession1Click);
    erminal1 = add(Setup1, "erminal1", "Terminal", &TfrmQuorConsole::erminal1Click);
    Comunications1 = add(Setup1, "Comunications1", "Comunications", &TfrmQuorConsole::Comunications1Click);
    Colors1 = add(Setup1, "Colors1", "Colors", &TfrmQuorConsole::Colors1Click);
    Character1 = add(Setup1, "Character1", "Character", &TfrmQuorConsole::Character1Click);
    Preferences1 = add(Setup1, "Preferences1", "Preferences", &TfrmQuorConsole::Preferences1Click);
    Keyboard1 = add(Setup1, "Keyboard1", "Keyboard", &TfrmQuorConsole::Keyboard1Click);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    WSession1 = new TerminalWidget(Panel1);
    WSession1->setObjectName(QStringLiteral("WSession1"));
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(WSession1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(Panel1);
    // Focus given to the console passes on to the terminal.
    setFocusProxy(WSession1);

    applyToTerminal(*WSession1, m_settings);
    // Initial size fits the configured grid of columns and rows plus the menu bar's height.
    resize(WSession1->sizeForTerminal(m_settings.Columns, m_settings.Rows) + QSize(0, menuBar->sizeHint().height()));
}

TfrmQuorConsole::~TfrmQuorConsole() = default;

// Starts the terminal with the command line and terminal type built from the current settings and
// returns what the terminal reports.
bool TfrmQuorConsole::startSession()
{
    return WSession1->start(m_settings.commandLine(), m_settings.TerminalType);
}

// Changes the outer size by the difference between the terminal's wanted and actual size, so
// borders, title bar and menu bar keep theirs. Example: wanted 800x480 with the terminal at
// 720x400 grows the window by 80x80. Inside an MDI child window that child window is resized
// instead of the console.
void TfrmQuorConsole::fitToTerminalSize()
{
    const QSize wanted = WSession1->sizeForTerminal(m_settings.Columns, m_settings.Rows);
    const QSize extra = wanted - WSession1->size();
    QWidget *outer = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    outer->resize(outer->size() + extra);
}

void TfrmQuorConsole::applySettings(const ConsoleSettings &settings, bool restart)
{
    // Compared before m_settings is replaced; only grid and font changes refit the window.
    const bool resized = settings.Columns != m_settings.Columns || settings.Rows != m_settings.Rows
        || settings.FontFamily != m_settings.FontFamily || settings.FontSize != m_settings.FontSize;
    m_settings = settings;
    applyToTerminal(*WSession1, m_settings);
    if (resized)
        fitToTerminalSize();
    if (restart)
        startSession();
}

// Loads onto a copy of the current settings; on failure the current settings are left untouched. A
// loaded session always restarts the terminal.
bool TfrmQuorConsole::openSession(const QString &path)
{
    ConsoleSettings settings = m_settings;
    QString error;
    if (!loadConsoleSettings(path, &settings, &error)) {
        ui::attention(QStringLiteral("The session file \"%1\" cannot be opened: %2").arg(path, error));
        return false;
    }
    applySettings(settings, true);
    return true;
}

// Writes the current settings, including any changed through Setup; a failure is shown to the user
// and returns false.
bool TfrmQuorConsole::saveSession(const QString &path)
{
    QString error;
    if (!saveConsoleSettings(path, m_settings, &error)) {
        ui::attention(QStringLiteral("The session file \"%1\" cannot be written: %2").arg(path, error));
        return false;
    }
    return true;
}

void TfrmQuorConsole::OpenSession1Click()
{
    // A cancelled dialog gives an empty path and nothing happens.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Session"), {}, SessionFilter);
    if (!path.isEmpty())
        openSession(path);
}

void TfrmQuorConsole::SaveSession1Click()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Session"), {}, SessionFilter);
    if (!path.isEmpty())
        saveSession(path);
}

namespace {

// Runs the setup dialog of one group; returns the accepted settings or nothing.
std::optional<ConsoleSettings> runSetup(QWidget *parent, TfrmConsoleSetup::Group group, const ConsoleSettings &current)
{
    TfrmConsoleSetup dialog(group, current, parent);
    // A cancelled dialog yields no settings, so callers apply nothing.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace

void TfrmQuorConsole::erminal1Click()
{
    // The terminal type reaches the host when a session starts; size takes effect at once.
    if (const auto s = runSetup(this, TfrmConsoleSetup::Group::Terminal, m_settings))
        applySettings(*s, false);
}

// Only a change to the command line matters here. With no session running the new connection
// starts at once; with one running the user is asked, No being the default, and a No still keeps
// the settings for the next session start.
void TfrmQuorConsole::Comunications1Click()
{
    const auto s = runSetup(this, TfrmConsoleSetup::Group::Communications, m_settings);
    if (!s)
        return;
    const bool changed = s->commandLine() != m_settings.commandLine();
    bool restart = changed && !WSession1->running();
    if (changed && WSession1->running())
        restart = ui::messageBox(QStringLiteral("End the running session and connect with the new settings?"), Caption,
                      ui::MB_YESNO_QUESTION_DEFNO)
            == ui::IDYES;
    applySettings(*s, restart);
}

// Colours apply to the running terminal without a restart.
void TfrmQuorConsole::Colors1Click()
{
    if (const auto s = runSetup(this, TfrmConsoleSetup::Group::Colors, m_settings))
        applySettings(*s, false);
}

// A change of font or size refits the window through applySettings.
void TfrmQuorConsole::Character1Click()
{
    if (const auto s = runSetup(this, TfrmConsoleSetup::Group::Character, m_settings))
        applySettings(*s, false);
}

// Scroll-back and bell apply to the running terminal.
void TfrmQuorConsole::Preferences1Click()
{
    if (const auto s = runSetup(this, TfrmConsoleSetup::Group::Preferences, m_settings))
        applySettings(*s, false);
}

void TfrmQuorConsole::Keyboard1Click()
{
    // Key mappings apply at once to the running terminal.
    if (const auto s = runSetup(this, TfrmConsoleSetup::Group::Keyboard, m_settings))
        applySettings(*s, false);
}

// Builds the rows for one group and sets m_collect to copy those widgets' values into a settings
// object; the widgets are captured by pointer and owned by the dialog, so result must be called
// while the dialog exists. Fields outside the group are kept from the settings passed in.
TfrmConsoleSetup::TfrmConsoleSetup(Group group, const ConsoleSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_group(group)
    , m_settings(settings)
{
    auto *form = new QFormLayout;
    switch (group) {
    case Group::Terminal: {
        setWindowTitle(QStringLiteral("Terminal"));
        // Editable so a terminal type outside the list can be typed.
        auto *type = choiceBox(QStringLiteral("Type"),
            {QStringLiteral("xterm-256color"), QStringLiteral("xterm"), QStringLiteral("vt220"),
                QStringLiteral("vt100"), QStringLiteral("linux"), QStringLiteral("ansi")},
            settings.TerminalType, true);
        auto *columns = numberBox(QStringLiteral("Columns"), 20, 500, settings.Columns);
        auto *rows = numberBox(QStringLiteral("Rows"), 5, 300, settings.Rows);
        form->addRow(QStringLiteral("Terminal type:"), type);
        form->addRow(QStringLiteral("Columns:"), columns);
        form->addRow(QStringLiteral("Rows:"), rows);
        m_collect = [=](ConsoleSettings &s) {
            // A blank type keeps the previous one.
            if (!type->currentText().trimmed().isEmpty())
                s.TerminalType = type->currentText().trimmed();
            s.Columns = columns->value();
            s.Rows = rows->value();
        };
        break;
    }
    case Group::Communications: {
        setWindowTitle(QStringLiteral("Comunications"));
        auto *protocol = choiceBox(QStringLiteral("Protocol"),
            {QStringLiteral("ssh"), QStringLiteral("telnet"), QStringLiteral("command")}, settings.Protocol);
        auto *host = textBox(QStringLiteral("Host"), settings.Host);
        // Port 0 is shown as "default".
        auto *port = numberBox(QStringLiteral("Port"), 0, 65535, settings.Port);
        port->setSpecialValueText(QStringLiteral("default"));
        auto *user = textBox(QStringLiteral("User"), settings.User);
        auto *command = textBox(QStringLiteral("Command"), settings.Command);
        form->addRow(QStringLiteral("Connect with:"), protocol);
        form->addRow(QStringLiteral("Host:"), host);
        form->addRow(QStringLiteral("Port:"), port);
        form->addRow(QStringLiteral("User:"), user);
        form->addRow(QStringLiteral("Command line:"), command);
        // With the "command" protocol only the command line is enabled, otherwise only host, port
        // and user; disabled fields are still collected. It runs once for the initial choice and
        // again on each change.
        auto enable = [=] {
            const bool isCommand = protocol->currentText() == QLatin1String("command");
            host->setEnabled(!isCommand);
            port->setEnabled(!isCommand);
            user->setEnabled(!isCommand);
            command->setEnabled(isCommand);
        };
        enable();
        connect(protocol, &QComboBox::currentTextChanged, this, enable);
        m_collect = [=](ConsoleSettings &s) {
            s.Protocol = protocol->currentText();
            s.Host = host->text().trimmed();
            s.Port = port->value();
            s.User = user->text().trimmed();
            s.Command = command->text().trimmed();
        };
        break;
    }
    case Group::Colors: {
        setWindowTitle(QStringLiteral("Colors"));
        // The colour buttons write straight into this dialog's m_settings, so the collector copies
        // from there rather than from widgets.
        form->addRow(QStringLiteral("Text:"), colorButton(QStringLiteral("Foreground"), &m_settings.Foreground));
        form->addRow(QStringLiteral("Background:"), colorButton(QStringLiteral("Background"), &m_settings.Background));
        form->addRow(QStringLiteral("Cursor:"), colorButton(QStringLiteral("Cursor"), &m_settings.Cursor));
        m_collect = [this](ConsoleSettings &s) {
            s.Foreground = m_settings.Foreground;
            s.Background = m_settings.Background;
            s.Cursor = m_settings.Cursor;
        };
        break;
    }
    case Group::Character: {
        setWindowTitle(QStringLiteral("Character"));
        auto *encoding = choiceBox(
            QStringLiteral("Encoding"), {QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1")}, settings.Encoding);
        auto *font = new QFontComboBox;
        font->setObjectName(QStringLiteral("Font"));
        // Only monospaced fonts are offered.
        font->setFontFilters(QFontComboBox::MonospacedFonts);
        font->setCurrentFont(QFont(settings.FontFamily));
        auto *size = numberBox(QStringLiteral("FontSize"), 4, 72, settings.FontSize);
        form->addRow(QStringLiteral("Character set:"), encoding);
        form->addRow(QStringLiteral("Font:"), font);
        form->addRow(QStringLiteral("Size:"), size);
        m_collect = [=](ConsoleSettings &s) {
            s.Encoding = encoding->currentText();
            s.FontFamily = font->currentFont().family();
            s.FontSize = size->value();
        };
        break;
    }
    case Group::Preferences: {
        setWindowTitle(QStringLiteral("Preferences"));
        auto *scrollBack = numberBox(QStringLiteral("ScrollBack"), 0, 100000, settings.ScrollBack);
        auto *bell = choiceBox(QStringLiteral("Bell"),
            {QStringLiteral("none"), QStringLiteral("visual"), QStringLiteral("audible")}, settings.Bell);
        form->addRow(QStringLiteral("Scroll-back lines:"), scrollBack);
        form->addRow(QStringLiteral("Bell:"), bell);
        m_collect = [=](ConsoleSettings &s) {
            s.ScrollBack = scrollBack->value();
            s.Bell = bell->currentText();
        };
        break;
    }
    case Group::Keyboard: {
        setWindowTitle(QStringLiteral("Keyboard"));
        auto *backspace
            = choiceBox(QStringLiteral("Backspace"), {QStringLiteral("DEL"), QStringLiteral("BS")}, settings.Backspace);
        auto *enter
            = choiceBox(QStringLiteral("Enter"), {QStringLiteral("CR"), QStringLiteral("CRLF")}, settings.Enter);
        form->addRow(QStringLiteral("Backspace sends:"), backspace);
        form->addRow(QStringLiteral("Return sends:"), enter);
        m_collect = [=](ConsoleSettings &s) {
            s.Backspace = backspace->currentText();
            s.Enter = enter->currentText();
        };
        break;
    }
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TfrmConsoleSetup::~TfrmConsoleSetup() = default;

// Applies the group's collector to a copy of the dialog's settings, so fields of other groups come
// back as they were passed in.
ConsoleSettings TfrmConsoleSetup::result() const
{
    ConsoleSettings s = m_settings;
    m_collect(s);
    return s;
}
