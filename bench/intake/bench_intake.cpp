// Job documents loaded per second by a batch: N generated documents (one form, 40 data tags, a
// data set of 20 rows, a roster of 3 columns), loaded by Analize into a fresh database, against a
// bare loop that only parses the same files.
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/settings/settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Builds job document n from one form with filename JOB n, a roster of 3 columns, 40 data tags and
// a data set of 20 item rows, returned as UTF-8.
QByteArray document(int n)
{
    QString xml = u"<HEADER><RECORD><FORM>invoice</FORM><FORM_PROPERTIES filename=\"JOB%1\" format=\"FR3\"/>"
                  u"<FORM_ACTION>SAVE</FORM_ACTION><ROSTER>"_s.arg(n);
    for (int c = 0; c < 3; ++c)
        xml += u"<COLUMN Title=\"Col%1\" Data=\"value %1\"/>"_s.arg(c);
    xml += u"</ROSTER><DATA>"_s;
    for (int t = 0; t < 40; ++t)
        xml += u"<TAG%1>Some value for tag %1 of job %2</TAG%1>"_s.arg(t).arg(n);
    xml += u"<DataSet>"_s;
    // Row r carries qty r+1 and amount r*10 plus ".50", so row 3 reads code C3, qty 4, amount
    // 30.50.
    for (int r = 0; r < 20; ++r)
        xml += u"<ITEMS code=\"C%1\" description=\"Item %1\" qty=\"%2\" amount=\"%3.50\"/>"_s.arg(r).arg(r + 1).arg(
            r * 10);
    xml += u"</DataSet></DATA></RECORD></HEADER>"_s;
    return xml.toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A count of zero or a non-numeric argument becomes 1; with no argument 1000 documents are
    // written.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    ui::useScripted();
    QTemporaryDir dir;
    TConfSettings settings;
    settings.XmlFolder = dir.filePath(u"XMLs"_s);
    settings.PdfOutFolder = dir.path();
    QDir().mkpath(settings.XmlFolder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // Names are padded to five digits (job00042.xml for i = 42), so they sort in numeric order
        // up to 99999 documents.
        QFile file(settings.XmlFolder + u"/job%1.xml"_s.arg(i, 5, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(document(i));
        files.append(file.fileName());
    }

    // The parse-only baseline reads each file and counts tokens, stopping early on a malformed
    // document.
    QElapsedTimer clock;
    clock.start();
    qint64 tokens = 0;
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(file.readAll());
        while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid)
            ++tokens;
    }
    const double parseSeconds = clock.nsecsElapsed() / 1e9;

    // The database is created first, and only the Analize call below is timed, so writing the
    // files and opening the database stay out of the load figure.
    if (!TDatafiles::createDatabase(dir.filePath(u"quordesktop.mdb"_s)))
        return 1;
    TDatafiles dm(settings);
    if (!dm.open(dir.filePath(u"quordesktop.mdb"_s)))
        return 1;
    TfrmParsingXML loader(settings, dm);
    clock.restart();
    const bool ok = loader.Analize();
    const double loadSeconds = clock.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "bench_intake: the batch failed\n");
        return 1;
    }
    // Rates are count divided by seconds, so 1000 documents in 2.0 s prints 500 documents/s.
    std::printf("intake: %d documents: Analize %.0f documents/s (%.3f s); parsing alone %.0f documents/s "
                "(%.3f s, %lld tokens)\n",
        count, count / loadSeconds, loadSeconds, count / parseSeconds, parseSeconds, tokens);
    return 0;
}
