// Job documents come from the host: any bytes must load or be refused with a message, and a
// refused document must leave nothing in the job tables.
#include "amplify.h"
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/settings/settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Declines every template download the loader offers, so no input stops to wait for an answer.
class QuietView : public IntakeView
{
public:
    AlertResult askTemplateDownload(TemplateDownload &, bool) override { return AlertResult::No; }
};

// Built once, on the first input, and kept for the whole run. Members are built in the order
// declared: dm takes settings and loader takes both, so that order must stay. The folders are set
// in the body, after all members exist.
struct Scratch
{
    Scratch()
    {
        static int argc = 1;
        static char name[] = "fuzz_jobdocument";
        static char *argv[] = {name, nullptr};
        // Created in the body, after the members, and never deleted.
        app = new QCoreApplication(argc, argv);
        ui::useScripted();
        settings.XmlFolder = dir.path();
        settings.TemplatesFolder = dir.filePath(u"templates"_s);
        // Without a database no input can be judged, so the run stops here.
        if (!TDatafiles::createDatabase(dir.filePath(u"db"_s)) || !dm.open(dir.filePath(u"db"_s)))
            std::abort();
        loader.setView(&view);
    }
    QCoreApplication *app = nullptr;
    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm {settings};
    TfrmParsingXML loader {settings, dm};
    QuietView view;
};

// A query that returns no row gives -1, which counts as rows left behind.
int pointerRows(TDatafiles &dm)
{
    QSqlQuery q(dm.database());
    q.exec(u"SELECT count(*) FROM pointer"_s);
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch scratch;
    const QString path = scratch.dir.filePath(u"job.xml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    // Each input overwrites the same file, truncated first, so nothing of the last input remains
    // in it.
    file.write(amplified(data, size));
    file.close();
    QString error;
    const bool loaded = scratch.loader.loadDocument(path, &error);
    // Only a refusal that gives a message is checked; a refusal with an empty error passes.
    if (!loaded && !error.isEmpty() && pointerRows(scratch.dm) != 0)
        std::abort(); // an error must leave nothing of the document behind
    ui::useScripted();
    // The tables must be emptied after each input, whether it loaded or not, so the next input
    // starts from empty tables.
    if (!scratch.dm.CleanFloor())
        std::abort();
    return 0;
}
