#pragma once

// Qt's own messages in a run without a display.
namespace qtmessages {

// On the offscreen platform Qt's own warnings and notes ("XDG_RUNTIME_DIR not set", a window
// manager that cannot raise a window) mean nothing to the person who started the run, so they stay
// off the terminal; QUOR_DEBUG=1 lets them through, as do Qt's critical and fatal messages. Call
// it once the platform is chosen and before the application object is made; elsewhere it does
// nothing.
void quietWhenOffscreen();

} // namespace qtmessages
