#pragma once

#include <quor/platform/ui.h>

namespace ui {

// Qt message boxes with the buttons, icon and default button of the style.
class DialogBackend final : public Backend
{
public:
    int show(const Message &message) override;
    bool interactive() const override { return true; }
};

// Makes the dialog backend the one that useDefaultBackend() picks when there is a display.
void registerDialogBackend();

} // namespace ui
