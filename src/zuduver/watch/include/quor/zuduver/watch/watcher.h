#pragma once

#include <QStringList>

class QApplication;

namespace watch {

// True when the arguments ask for the watcher ("--watch", in any letter case).
bool requested(const QStringList &arguments);

// Runs quordesktop as a watcher of its XML folder until SIGTERM (or SIGINT, or "Quit" in its tray
// menu): every job document that arrives complete in the folder is loaded and its jobs carried out
// as a headless run would, once. Returns the program's exit status.
int run(QApplication &app);

} // namespace watch
