// quorreport: renders .fr3 templates with the report engine, for template authors and checks.
//   quorreport render TEMPLATE.fr3 --pdf OUT.pdf [--field NAME=VALUE ...] [--dataset NAME=FILE.csv ...] [--sample]
//   quorreport save IN.fr3 OUT.fr3
//   quorreport corpus DIR [--out OUTDIR]
#include <quor/platform/qtmessages.h>
#include <quor/report/fonts.h>
#include <quor/report/report.h>
#include <quor/report/templatewriter.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

// Writes one line to standard output, converted through qPrintable; results go here, while
// printError sends usage and failure text to standard error.
void print(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
}
void printError(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

// Every caller returns this value straight away, so bad arguments exit with 2, while load, prepare
// and write failures exit with 1.
int usage()
{
    printError(u"usage: quorreport render TEMPLATE.fr3 --pdf OUT.pdf [--field NAME=VALUE ...] "
               u"[--dataset NAME=FILE.csv ...] [--sample]\n"
               u"       quorreport save IN.fr3 OUT.fr3\n"
               u"       quorreport corpus DIR [--out OUTDIR]"_s);
    return 2;
}

// The fonts the template names that are not installed, each as "Family>Substitute".
QStringList fontSubstitutions(const Template &t)
{
    // The set holds each family once, gathered from page objects, bands, band objects and their
    // highlight fonts, so each substitution is listed once.
    QSet<QString> families;
    for (const Page &page : t.pages) {
        for (const ReportObject &o : page.objects)
            families.insert(o.font.family);
        for (const Band &band : page.bands) {
            families.insert(band.font.family);
            for (const ReportObject &o : band.objects) {
                families.insert(o.font.family);
                if (o.hasHighlight)
                    families.insert(o.highlight.font.family);
            }
        }
    }
    QStringList out;
    // Only families whose substitute differs are reported, as "Family>Substitute", which render
    // splits back apart at '>'; the sort gives the same order on every run, since QSet iteration
    // order is not fixed.
    for (const QString &family : std::as_const(families)) {
        const QString used = substituteFamily(family);
        if (used != family)
            out.append(u"%1>%2"_s.arg(family, used));
    }
    out.sort();
    return out;
}

int render(const QStringList &args)
{
    if (args.isEmpty())
        return usage();
    const QString templatePath = args[0];
    QString pdfPath;
    QStringList fieldNames, fieldValues;
    QList<DataSet> dataSets;
    bool sample = false;
    // After the template path, each flag takes the next argument as its value, except --sample,
    // which stands alone; a flag without a value, or an unknown flag, ends in usage.
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--sample") {
            sample = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const QString value = args[++i];
        if (a == u"--pdf") {
            pdfPath = value;
        } else if (a == u"--field") {
            // The pair splits at the first '=': "Total=12=3" gives name "Total" and value "12=3",
            // while "=5" (eq 0) or a pair with no '=' (eq -1) is rejected.
            const qsizetype eq = value.indexOf(u'=');
            if (eq <= 0)
                return usage();
            fieldNames.append(value.left(eq));
            fieldValues.append(value.mid(eq + 1));
        } else if (a == u"--dataset") {
            const qsizetype eq = value.indexOf(u'=');
            if (eq <= 0)
                return usage();
            // The part after the first '=' is the CSV path and the part before it names the
            // dataset; an open or parse failure prints the path with the parser's message and
            // exits 1.
            QFile f(value.mid(eq + 1));
            DataSet ds;
            QString error;
            if (!f.open(QIODevice::ReadOnly) || !DataSet::fromCsv(value.left(eq), f.readAll(), &ds, &error)) {
                printError(u"quorreport: cannot read %1 %2"_s.arg(value.mid(eq + 1), error));
                return 1;
            }
            dataSets.append(ds);
        } else {
            return usage();
        }
    }
    if (pdfPath.isEmpty())
        return usage();
    Report report;
    QString error;
    if (!report.load(templatePath, &error)) {
        printError(u"quorreport: %1"_s.arg(error));
        return 1;
    }
    // Sample values first: the fields and datasets given bind over them.
    if (sample)
        bindSampleData(report);
    // All --field pairs become columns of one single-row dataset named frxDBDataset1, in the order
    // they were given.
    if (!fieldNames.isEmpty()) {
        DataSet row(u"frxDBDataset1"_s, fieldNames);
        row.addRow(fieldValues);
        report.setDataSet(row);
    }
    // The CSV datasets are bound after the field row, in command-line order.
    for (const DataSet &ds : std::as_const(dataSets))
        report.setDataSet(ds);
    // Warnings are printed even when prepare fails, ahead of its error, so the error can be read
    // with them.
    const bool ok = report.prepare(&error);
    for (const QString &w : report.warnings())
        printError(u"warning: %1"_s.arg(w));
    if (!ok) {
        printError(u"quorreport: %1"_s.arg(error));
        return 1;
    }
    if (!report.exportPdf(pdfPath, PdfOptions(), &error)) {
        printError(u"quorreport: %1"_s.arg(error));
        return 1;
    }
    // Substitutions are read from the loaded template and printed only after the PDF is written.
    for (const QString &s : fontSubstitutions(report.reportTemplate()))
        print(u"font %1 drawn as %2"_s.arg(s.section(u'>', 0, 0), s.section(u'>', 1)));
    print(u"%1: %2 pages written to %3"_s.arg(QFileInfo(templatePath).fileName()).arg(report.pageCount()).arg(pdfPath));
    return 0;
}

// Loads a template and writes it back through the template writer, as the designer saves it.
int save(const QStringList &args)
{
    if (args.size() != 2)
        return usage();
    Template t;
    TemplateLoader loader;
    QString error;
    if (!loader.load(args[0], &t, &error) || !TemplateWriter::save(t, args[1], &error)) {
        printError(u"quorreport: %1"_s.arg(error));
        return 1;
    }
    print(u"%1: written to %2"_s.arg(QFileInfo(args[0]).fileName(), args[1]));
    return 0;
}

// Writes `data` to `path`, making its folder; false with a message on failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    // The result of mkpath is not checked: if the folder cannot be made, the open below fails and
    // reports the path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed write leaves the file that was there, not half of a new one.
    QSaveFile f(path);
    // A short write counts as failure; commit replaces the file at path only after every write
    // succeeded.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        printError(u"quorreport: cannot write %1"_s.arg(path));
        return false;
    }
    return true;
}

// Memos whose text wrapped onto more lines than their box holds: the lines past its bottom are
// cut off, which the template's author never saw when the text fitted in the designer.
int nearFitCount(const PreparedReport &prepared)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
    int count = 0;
    for (const PreparedPage &page : prepared.pages) {
        for (const PreparedItem &it : page.items) {
            // Only unrotated text items with at least two laid-out lines can hold a wrapped line.
            if (it.kind != PreparedItem::Text || it.rotation != 0 || it.lines.size() < 2)
                continue;
            QStringList paragraphs = it.text.split(lineBreak);
            // Trailing empty paragraphs are dropped, so "a\nb\n" counts two paragraphs, not three,
            // and a final line break does not hide one wrap.
            while (paragraphs.size() > 1 && paragraphs.back().isEmpty())
                paragraphs.removeLast();
            // Wrapping shows as more lines than paragraphs: three lines from two paragraphs means
            // at least one paragraph wrapped.
            if (qsizetype(it.lines.size()) <= paragraphs.size())
                continue; // no line was wrapped
            const QFontMetricsF fm(it.font.toQFont());
            // Adding the font's descent to the last line's origin gives where its glyphs end; the
            // half-pixel slack keeps a line that only touches the bottom, through rounding, from
            // counting.
            if (it.lines.back().origin.y() + fm.descent() > it.rect.height() + 0.5)
                ++count;
        }
    }
    return count;
}

// A warning's kind: its text with the names it quotes left out.
QString warningKind(const QString &warning)
{
    // The first matching pattern decides, so the anchored prefixes are tried before the suffix
    // pattern: "barcode X not supported: skipped" counts as barcode, not unsupported.
    static const std::pair<QRegularExpression, QString> kinds[] = {
        {QRegularExpression(u"^report script not run"_s), u"script"_s},
        {QRegularExpression(u"^unknown name"_s), u"unknown-name"_s},
        {QRegularExpression(u"^expression"_s), u"expression"_s},
        {QRegularExpression(u"^dataset .* is not bound"_s), u"unbound-dataset"_s},
        {QRegularExpression(u"^barcode"_s), u"barcode"_s},
        {QRegularExpression(u"^picture"_s), u"picture"_s},
        {QRegularExpression(u"^dialog page"_s), u"dialog"_s},
        {QRegularExpression(u" not supported: skipped$"_s), u"unsupported"_s},
    };
    for (const auto &[pattern, kind] : kinds) {
        if (pattern.match(warning).hasMatch())
            return kind;
    }
    return u"other"_s;
}

// QMap keeps its keys sorted, so the kinds come out alphabetically: one script warning and two
// unknown-name warnings give "script:1,unknown-name:2"; no warnings give an empty string.
QString warningsByKind(const QStringList &warnings)
{
    QMap<QString, int> counts;
    for (const QString &w : warnings)
        ++counts[warningKind(w)];
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts.append(u"%1:%2"_s.arg(it.key()).arg(it.value()));
    return parts.join(u',');
}

// With --out, each rendered template leaves NAME.pdf and its prepared pages NAME.frx in OUTDIR
// (templates of a subfolder in the same subfolder), so two builds' output can be compared; the
// clock then stands at a fixed time, so that dates printed on the pages do not differ.
int corpus(const QStringList &args)
{
    // Takes DIR alone or DIR --out OUTDIR; any other form prints usage.
    if (args.size() != 1 && !(args.size() == 3 && args[1] == u"--out"))
        return usage();
    const QDir dir(args[0]);
    const QString outDir = args.size() == 3 ? args[2] : QString();
    // Templates directly in DIR come first, then those in its _malformed subfolder, each group
    // sorted by name; no other subfolder is searched.
    QStringList files;
    for (const QString &f : dir.entryList({u"*.fr3"_s}, QDir::Files, QDir::Name))
        files.append(dir.filePath(f));
    const QDir malformed(dir.filePath(u"_malformed"_s));
    for (const QString &f : malformed.entryList({u"*.fr3"_s}, QDir::Files, QDir::Name))
        files.append(malformed.filePath(f));
    int rendered = 0;
    ScriptCounts scripts;
    int withHandlers = 0, allHandlersRun = 0;
    int nearFitTotal = 0;
    int wrappedTotal = 0, overflowTotal = 0;
    for (const QString &path : std::as_const(files)) {
        Report report;
        // Each template gets a fresh Report, capped at 500 pages, so one runaway template cannot
        // stall the run.
        report.setParentResolver(TemplateLoader::collectionParentPath);
        report.setMaxPages(500);
        if (!outDir.isEmpty())
            report.setNow(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        QString error;
        bool loaded = report.load(path, &error);
        int pages = 0;
        int nearFit = 0;
        std::vector<WrappedLabel> wrapped;
        QStringList fonts;
        // A failed load skips prepare; its pages and counts stay zero, and the error fills the
        // last column.
        if (loaded) {
            bindSampleData(report);
            QByteArray pdf;
            // A template counts as rendered only when both prepare and the in-memory PDF export
            // succeed; the PDF reaches disk only with --out.
            if (report.prepare(&error) && exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) {
                pages = report.pageCount();
                nearFit = nearFitCount(report.prepared());
                fonts = fontSubstitutions(report.reportTemplate());
                wrapped = wrappedLabels(report.reportTemplate());
                nearFitTotal += nearFit;
                ++rendered;
                if (!outDir.isEmpty()) {
                    // The output keeps the template's path relative to DIR, minus ".fr3":
                    // _malformed/x.fr3 gives OUTDIR/_malformed/x.pdf and .frx. writeFile runs
                    // first and makes the folder, and any failed write ends the whole run with 1.
                    const QString name = QDir(dir.absolutePath()).relativeFilePath(QFileInfo(path).absoluteFilePath());
                    const QString base = QDir(outDir).filePath(name.chopped(4));
                    if (!writeFile(base + u".pdf"_s, pdf) || !report.prepared().save(base + u".frx"_s, &error))
                        return 1;
                }
            }
        }
        // Script counts are added even for templates that failed to load or prepare. A template
        // counts as fully run when its run, missing and never-reached handlers make up its whole
        // total.
        const ScriptCounts counts = report.scriptCounts();
        scripts += counts;
        if (counts.total() > 0) {
            ++withHandlers;
            if (counts.run + counts.missing + counts.notReached == counts.total())
                ++allHandlersRun;
        }
        // Labels flagged overflow were already too wide in the template; the rest are counted as
        // wrapped. For example, five labels with two overflowing give wrapped=3 and overflow=2.
        const auto overflows
            = std::count_if(wrapped.cbegin(), wrapped.cend(), [](const auto &l) { return l.overflow; });
        wrappedTotal += int(wrapped.size() - overflows);
        overflowTotal += int(overflows);
        // One tab-separated line per template. The handler column reads
        // run/skipped/stopped/never-reached/missing, and the last column holds the error, which is
        // empty on success.
        print(u"%1\tloaded=%2\tpages=%3\tnearfit=%4\twrapped=%5\toverflow=%6\twarnings=%7\t%8\tfonts=%9\t"
              u"handlers=%10/%11/%12/%13/%14\t%15"_s.arg(dir.relativeFilePath(path))
                  .arg(loaded ? u"yes"_s : u"no"_s)
                  .arg(pages)
                  .arg(nearFit)
                  .arg(qsizetype(wrapped.size()) - overflows)
                  .arg(overflows)
                  .arg(report.warnings().size())
                  .arg(warningsByKind(report.warnings()), fonts.join(u';'))
                  .arg(counts.run)
                  .arg(counts.skipped)
                  .arg(counts.stopped)
                  .arg(counts.notReached)
                  .arg(counts.missing)
                  .arg(error));
        // Each label gets an indented line of its own, with its overshoot in percent: a 100 px box
        // holding 120 px of text shows 20.0%.
        for (const WrappedLabel &l : wrapped) {
            print(u"\t%1 %2 \"%3\": box %4 px, text %5 px (%6%)"_s
                      .arg(l.overflow ? u"overflows"_s : u"wraps"_s, l.name, l.text)
                      .arg(l.boxWidth, 0, 'f', 1)
                      .arg(l.textWidth, 0, 'f', 1)
                      .arg(100.0 * (l.textWidth / l.boxWidth - 1), 0, 'f', 1));
        }
    }
    // Totals over every template in the run.
    print(u"script handlers: %1 run, %2 skipped, %3 stopped, %4 never reached, %5 missing from their script; %6 of "
          u"%7 templates with handlers skipped or stopped none"_s.arg(scripts.run)
              .arg(scripts.skipped)
              .arg(scripts.stopped)
              .arg(scripts.notReached)
              .arg(scripts.missing)
              .arg(allHandlersRun)
              .arg(withHandlers));
    print(u"near-fit memos (text cut off below its box): %1"_s.arg(nearFitTotal));
    print(u"one-line labels wrapped onto a line their box cannot show: %1 (and %2 too wide for their box in the "
          u"template itself, wrapped as designed)"_s.arg(wrappedTotal)
              .arg(overflowTotal));
    // The exit status stays 0 even when some templates failed; only a failed write under --out
    // returns 1.
    print(u"rendered %1 of %2 templates"_s.arg(rendered).arg(files.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display the offscreen platform lets QGuiApplication start, since font metrics need
    // it; a QT_QPA_PLATFORM that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qtmessages::quietWhenOffscreen();
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    // The first argument picks the command, and the rest goes to it; an unknown command prints
    // usage.
    const QString command = args.takeFirst();
    if (command == u"render")
        return render(args);
    if (command == u"corpus")
        return corpus(args);
    if (command == u"save")
        return save(args);
    return usage();
}
