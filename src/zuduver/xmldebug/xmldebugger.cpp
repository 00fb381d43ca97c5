/*
 * Opens job documents in debugger windows inside the main frame's MDI area. ActiveMDIorChild first
 * looks for an open TXmlChild whose caption matches and falls back to CreateMDIChild only when
 * none does. CreateMDIChild builds the child, runs InitMDIChild on it before anything is loaded,
 * adds it to the frame and only then loads the file. Load errors are shown in a modal TfrmErrors
 * dialog titled by loadErrorsCaption.
 */
#include <quor/zuduver/xmldebug/xmldebugger.h>

#include <quor/platform/secrets.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/xmldebug/ExChildW.h>
#include <quor/zuduver/xmldebug/ExErr.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace xmldebugger {

void ActiveMDIorChild(MainFrame &frame, const QString &fileName, const QString &userName, const QString &password)
{
    // Lower-cased once here and each caption per window below, so a file opened as Job.XML finds a
    // window captioned job.xml.
    const QString caption = fileName.toLower();
    const QList<QMdiSubWindow *> children = frame.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *child : children) {
        // Captions keep their spelling, so both sides are compared in lower case.
        auto *xml = qobject_cast<TXmlChild *>(child->widget());
        if (xml && xml->caption().toLower() == caption) {
            if (child->isMinimized())
                child->showNormal();
            frame.mdiArea()->setActiveSubWindow(child);
            child->raise();
            return;
        }
    }
    CreateMDIChild(frame, fileName, userName, password);
}

TXmlChild *CreateMDIChild(MainFrame &frame, const QString &fileName, const QString &userName, const QString &password)
{
    auto *child = new TXmlChild;
    InitMDIChild(*child);
    const bool joinsMaximised = activeChildMaximised(frame);
    QMdiSubWindow *window = frame.addChild(child);
    if (!joinsMaximised)
        window->resize(800, 560);
    // Load may close and delete the child. The guarded pointer turns null then, so errors and
    // visibility are read only from a live window and a closed one yields null.
    QPointer<TXmlChild> alive(child);
    const bool loaded = child->Load(fileName, userName, password);
    const QStringList errors = alive ? alive->DOM.errors() : QStringList();
    const bool open = alive && window->isVisible();
    if (open && frame.mdiArea()->subWindowList().size() == 1)
        window->showMaximized();
    // The dialog appears only for a failed load that left error lines; a failure with no lines
    // shows nothing.
    if (!loaded && !errors.isEmpty()) {
        TfrmErrors dialog(frame.frameWindow());
        dialog.setErrors(errors);
        dialog.setWindowTitle(loadErrorsCaption(fileName));
        dialog.exec();
    }
    return open ? child : nullptr;
}

void InitMDIChild(TXmlChild &child)
{
    child.DOM.FormattedOutput = true;
    child.DOM.NormalizeData = true;
}

QString loadErrorsCaption(const QString &fileName)
{
    QString quoted = secrets::masked(fileName);
    quoted.replace(u'\'', u"''"_s);
    return u"Load errors for '"_s + quoted + u'\'';
}

} // namespace xmldebugger
