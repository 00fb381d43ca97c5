#include <quor/editor/quoreditor.h>
#include <quor/platform/dialogbackend.h>
#include <quor/platform/ui.h>

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(u"quoredt"_s);
    ui::registerDialogBackend();
    ui::useDefaultBackend();

    TfrmQuorEditor form(QCoreApplication::applicationDirPath());
    QObject::connect(&form, &TfrmQuorEditor::terminateRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    // The switch only decides what happens when the window closes.
    form.setFtpMode(TfrmQuorEditor::hasFtpSwitch(app.arguments()));
    app.exec();
    // Nothing is reported to the caller through the exit status.
    return 0;
}
