/*
 * Shows a QuorDesigner as an application-modal window and blocks the caller in a local event loop
 * until the designer emits closed, while a guarded pointer lets other code find the open designer
 * and bring it forward.
 */
#include <quor/designer/designer.h>

#include <QEventLoop>
#include <QPointer>

namespace quor::designer {

namespace {

QPointer<QuorDesigner> active;

} // namespace

bool openDesigner(QWidget *parent, const QString &file, const DesignerOptions &options, QString *error)
{
    QuorDesigner designer(parent);
    designer.setWindowFlag(Qt::Window);
    designer.setWindowModality(Qt::ApplicationModal);
    designer.setOptions(options);
    if (!file.isEmpty() && !designer.document()->open(file, error))
        return false;
    QEventLoop loop;
    QObject::connect(&designer, &QuorDesigner::closed, &loop, &QEventLoop::quit);
    active = &designer;
    designer.restorePlacement();
    designer.show();
    loop.exec();
    // Cleared before the stack designer is destroyed on return; the QPointer would also null
    // itself on destruction.
    active = nullptr;
    return true;
}

QuorDesigner *activeDesigner()
{
    return active.data();
}

bool returnToDesigner()
{
    if (!active)
        return false;
    active->showNormal();
    active->raise();
    active->activateWindow();
    return true;
}

} // namespace quor::designer
