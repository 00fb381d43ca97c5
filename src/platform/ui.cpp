/*
 * Sends every message box, error dialog and note through one replaceable backend. The backend is
 * either built by the registered dialog factory, an unattended one that writes to standard error
 * and answers with the default button, or a scripted one that records messages and replays queued
 * answers. styleInfo turns a style code into buttons, icon and default button for all of them. The
 * public functions mask secrets before the backend sees any text.
 */
#include <quor/platform/ui.h>

#include <quor/platform/secrets.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

std::unique_ptr<Backend> &current()
{
    // Owns the active backend; assigning a new one destroys the previous one.
    static std::unique_ptr<Backend> instance;
    return instance;
}

} // namespace

QString buttonName(Button b)
{
    switch (b) {
    case IDOK:
        return u"OK"_s;
    case IDCANCEL:
        return u"Cancel"_s;
    case IDYES:
        return u"Yes"_s;
    case IDNO:
        return u"No"_s;
    }
    return {};
}

DialogFactory &dialogFactory()
{
    static DialogFactory factory;
    return factory;
}

StyleInfo styleInfo(int style)
{
    switch (style) {
    case MB_OK_ERROR:
        return {{IDOK}, Icon::Error, IDOK};
    case MB_OK_WARNING:
        return {{IDOK}, Icon::Warning, IDOK};
    case MB_OK_INFORMATION:
        return {{IDOK}, Icon::Information, IDOK};
    case MB_YESNO_WARNING:
        return {{IDYES, IDNO}, Icon::Warning, IDYES};
    case MB_YESNO_WARNING_DEFNO:
        return {{IDYES, IDNO}, Icon::Warning, IDNO};
    case MB_YESNO_QUESTION_DEFNO:
        return {{IDYES, IDNO}, Icon::Question, IDNO};
    case MB_OKCANCEL_QUESTION_DEFCANCEL:
        return {{IDOK, IDCANCEL}, Icon::Question, IDCANCEL};
    case MB_YESNO_ERROR:
        return {{IDYES, IDNO}, Icon::Error, IDYES};
    case MB_YESNOCANCEL_QUESTION:
        return {{IDYES, IDNO, IDCANCEL}, Icon::Question, IDYES};
    default:
        // An unknown style shows a single OK button with no icon.
        return {{IDOK}, Icon::None, IDOK};
    }
}

int UnattendedBackend::show(const Message &message)
{
    const StyleInfo info = styleInfo(message.style);
    QString line = message.caption.isEmpty() ? message.text : message.caption + u": "_s + message.text;
    // Only a choice gets its default in brackets: caption "Save", text "Overwrite?" and
    // MB_YESNO_WARNING_DEFNO print "Save: Overwrite? [No]" and return IDNO.
    if (info.buttons.size() > 1)
        line += u" ["_s + buttonName(info.defaultButton) + u"]"_s;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return info.defaultButton;
}

void Backend::note(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

int ScriptedBackend::show(const Message &message)
{
    messages.append(message);
    if (onShow)
        onShow(message);
    // Queued answers are taken first in, first out; once they run out the style's default button
    // is returned.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return styleInfo(message.style).defaultButton;
}

Backend &backend()
{
    // The first use picks the default backend.
    if (!current())
        useDefaultBackend();
    return *current();
}

void setBackend(std::unique_ptr<Backend> backend)
{
    current() = std::move(backend);
}

ScriptedBackend &useScripted()
{
    auto scripted = std::make_unique<ScriptedBackend>();
    // The reference stays valid until the backend is replaced.
    ScriptedBackend &ref = *scripted;
    current() = std::move(scripted);
    return ref;
}

void useDefaultBackend()
{
    const QString platform = QGuiApplication::platformName();
    // Headless means no QGuiApplication, whether the application is core-only or absent, or the
    // offscreen or minimal platform; then, or without a factory, messages go to standard error.
    const bool headless = !qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || platform == u"offscreen"_s
        || platform == u"minimal"_s;
    if (headless || !dialogFactory())
        current() = std::make_unique<UnattendedBackend>();
    else
        current() = dialogFactory()();
}

bool interactive()
{
    return backend().interactive();
}

// Every text shown or written passes here, so a password inside one (an address with its
// credentials, a connection string) never reaches a window, standard error or a test's record.
int messageBox(const QString &text, const QString &caption, int style)
{
    return backend().show({secrets::masked(text), secrets::masked(caption), style});
}

void attention(const QString &text)
{
    backend().show({secrets::masked(text), u"Attention"_s, MB_OK_ERROR});
}

void errorDialog(const QString &text)
{
    // A GUI application titles the dialog with its display name, a core one with its application
    // name.
    const QString title = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::applicationDisplayName()
        : QCoreApplication::applicationName();
    backend().show({secrets::masked(text), title, MB_OK_ERROR});
}

void note(const QString &text)
{
    backend().note(secrets::masked(text));
}

} // namespace ui
