// quordesigner [FILE.fr3]: the report designer as a program of its own for template authors. It
// needs no job database; the data tree shows the fields the template reads and the variables the
// desktop client sets.
#include <quor/designer/datatree.h>
#include <quor/designer/quordesigner.h>
#include <quor/platform/dialogbackend.h>
#include <quor/platform/ui.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(u"quordesigner"_s);
    app.setApplicationDisplayName(u"Quor Designer"_s);
    ui::registerDialogBackend();
    ui::useDefaultBackend();

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Designs .fr3 report templates."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"file"_s, u"The template to open."_s, u"[FILE.fr3]"_s);
    parser.process(app);

    quor::designer::QuorDesigner designer;
    quor::designer::DesignerOptions options;
    options.variables = quor::designer::DataTree::programVariables();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty())
        options.folder = QFileInfo(files.front()).absolutePath();
    designer.setOptions(options);
    // A file that cannot be read is said so; the designer opens on a new report.
    if (!files.isEmpty() && !designer.openFile(files.front()) && !ui::interactive())
        return 1;
    designer.restorePlacement();
    designer.show();
    return app.exec();
}
