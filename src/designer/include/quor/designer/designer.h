#pragma once

#include <quor/designer/quordesigner.h>

namespace quor::designer {

// Shows the designer as a modal window on `file` (a new report when empty) and returns when the
// user closes it. False, with the reader's reason in `error`, when the file cannot be opened; the
// designer is then not shown.
bool openDesigner(QWidget *parent, const QString &file, const DesignerOptions &options, QString *error = nullptr);
// The designer openDesigner shows, or null when none is open.
QuorDesigner *activeDesigner();
// Brings the open designer to the front; false when none is open.
bool returnToDesigner();

} // namespace quor::designer
