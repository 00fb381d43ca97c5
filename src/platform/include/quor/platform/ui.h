#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Message boxes and questions for the whole suite. Every message goes through here, never
// straight to QMessageBox, so the same code runs with Qt dialogs, unattended (no display: text on
// standard error, questions take their default button) or scripted (tests: every message is
// recorded and answers come from a queue).
namespace ui {

// Button identifiers as the callers compare them.
enum Button { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

enum class Icon { None, Error, Warning, Information, Question };

// Message box styles: buttons, icon and default button in one number.
enum Style {
    MB_OK_ERROR = 16,
    MB_OK_WARNING = 48,
    MB_OK_INFORMATION = 64,
    MB_YESNO_WARNING = 52,
    MB_YESNO_WARNING_DEFNO = 308,
    MB_YESNO_QUESTION_DEFNO = 292,
    MB_OKCANCEL_QUESTION_DEFCANCEL = 289,
    MB_YESNO_ERROR = 20,
    MB_YESNOCANCEL_QUESTION = 35,
};

struct StyleInfo
{
    QList<Button> buttons;
    Icon icon = Icon::None;
    Button defaultButton = IDOK;
};

// The buttons, icon and default button of a style number. Unknown styles are a plain OK box.
StyleInfo styleInfo(int style);

struct Message
{
    QString text;
    QString caption;
    int style = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;
    // Shows a modal message and returns the identifier of the button pressed.
    virtual int show(const Message &message) = 0;
    // True when windows that wait for a person can be shown.
    virtual bool interactive() const = 0;
    // A line for the run's log, not a question: what a run left undone or could not do on its
    // own. Standard error, unless a backend keeps it.
    virtual void note(const QString &text);
};

// No display: the message goes to standard error and questions take their default button.
class UnattendedBackend final : public Backend
{
public:
    int show(const Message &message) override;
    bool interactive() const override { return false; }
};

// Tests: records every message; answers from a queue, or with the default button when the queue
// is empty. `onShow` runs for each message, so a test can act while a box would be open.
class ScriptedBackend final : public Backend
{
public:
    int show(const Message &message) override;
    bool interactive() const override { return m_interactive; }

    void setInteractive(bool on) { m_interactive = on; }
    void queueAnswer(int button) { m_answers.append(button); }
    void note(const QString &text) override { notes.append(text); }
    QList<Message> messages;
    QList<QString> notes;
    std::function<void(const Message &)> onShow;

private:
    QList<int> m_answers;
    bool m_interactive = false;
};

// How the dialog backend (which needs Qt Widgets) is made; programs with windows set it at start.
using DialogFactory = std::function<std::unique_ptr<Backend>()>;
DialogFactory &dialogFactory();
QString buttonName(Button b);

// The backend in use; the default is chosen from the platform (offscreen or minimal: unattended).
Backend &backend();
void setBackend(std::unique_ptr<Backend> backend);
// Installs a scripted backend and returns it (owned by the ui layer).
ScriptedBackend &useScripted();
// Picks the dialog or the unattended backend for the running QGuiApplication's platform.
void useDefaultBackend();
bool interactive();

// A modal message with the given caption and style; returns the identifier of the button pressed.
int messageBox(const QString &text, const QString &caption, int style);
// The one-line error report: caption "Attention", error icon, OK.
void attention(const QString &text);
// The error dialog of a step that failed: error icon and OK, captioned with the application name.
void errorDialog(const QString &text);
// A line for the run's log (see Backend::note).
void note(const QString &text);

} // namespace ui
