#pragma once

#include <quor/platform/ui.h>

#include <QStringList>

// The texts of the messages a scripted backend recorded, in order.
inline QStringList messageTexts(const ui::ScriptedBackend &backend)
{
    QStringList texts;
    for (const ui::Message &m : backend.messages)
        texts.append(m.text);
    return texts;
}
