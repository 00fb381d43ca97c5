#pragma once

#include <quor/zuduver/frame/mainframe.h>

class TConfSettings;
class TDatafiles;

namespace quor::designer {

// The report designer as the desktop client's reports-and-forms window opens it: modal over the
// main window, its open and save dialogs in the templates folder, and the job's data set with the
// columns of the form's table in the job database. Both live as long as the slot is used.
std::function<bool(MainFrame &, const QString &templateFile)> clientDesigner(
    const TConfSettings &settings, const TDatafiles &database);
// ">Return to the active designer": brings the open designer to the front.
std::function<void(MainFrame &)> clientReturnToDesigner();

// The columns of the job table of the form whose template is `templateFile`: the catalogue row
// that names the file gives the form, whose table holds the jobs; empty when there is none.
QStringList formColumns(const TDatafiles &database, const QString &templateFile);

} // namespace quor::designer
