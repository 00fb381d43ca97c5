// The report engine's figures: milliseconds to render a one-page invoice with 40 fields to PDF,
// and pages per second for a 2000-page list next to a bare QPdfWriter loop that draws the same
// text items. An optional argument sets the list's page count (fewer pages for profiling runs);
// `--pdf FILE` and `--frx FILE` keep the list's PDF and prepared pages, to compare two builds.
#include <quor/report/report.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

QByteArray templateXml(const QString &bands)
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9\">"
            u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
            u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"_s
        + bands + u"</TfrxReportPage></TfrxReport>"_s)
        .toUtf8();
}

QString memo(int i, double left, double top, const QString &text, const QString &extra = {})
{
    return u"<TfrxMemoView Name=\"M%1\" Left=\"%2\" Top=\"%3\" Width=\"170\" Height=\"18,89765\" Font.Name=\"Arial\" "
           u"Font.Height=\"-12\" ParentFont=\"False\" %5 Text=\"%4\"/>"_s.arg(i)
               .arg(left)
               .arg(top)
               .arg(text.toHtmlEscaped(), extra);
}

double invoiceMs()
{
    QString objects;
    QStringList columns, values;
    for (int i = 0; i < 40; ++i) {
        const QString field = u"FIELD%1"_s.arg(i);
        columns << field;
        values << u"Value %1 of the job"_s.arg(i);
        objects += memo(i, (i % 4) * 180, (i / 4) * 24, u"[frxDBDataset1.\"%1\"]"_s.arg(field),
            i % 3 == 0 ? u"Frame.Typ=\"15\""_s : QString());
    }
    const QByteArray xml = templateXml(
        u"<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"260\" Width=\"718\">"_s + objects + u"</TfrxReportTitle>"_s);
    DataSet row(u"frxDBDataset1"_s, columns);
    row.addRow(values);
    const auto once = [&] {
        Report report;
        QString error;
        report.loadFromData(xml, u"invoice.fr3"_s, &error);
        report.setDataSet(row);
        report.prepare(&error);
        QByteArray pdf;
        exportPdf(report.prepared(), &pdf, PdfOptions(), &error);
        return pdf.size();
    };
    for (int i = 0; i < 5; ++i)
        once();
    const int runs = 100;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i)
        once();
    return double(t.nsecsElapsed()) / 1e6 / runs;
}

void listFigures(int pageCount, const QString &pdfPath, const QString &frxPath)
{
    const int rows = pageCount * 50;
    DataSet ds(u"Items"_s, {u"CODE"_s, u"TEXT"_s, u"QTY"_s, u"PRICE"_s});
    for (int i = 0; i < rows; ++i)
        ds.addRow(QStringList {QString::number(100000 + i), u"Container item %1"_s.arg(i), QString::number(i % 17),
            QString::number(i * 1.25, 'f', 2)});
    const QString data
        = u"<TfrxMasterData Name=\"MD\" Top=\"60\" Height=\"20,3\" Width=\"718\" DataSetName=\"Items\">"_s
        + memo(1, 0, 0, u"[Items.\"CODE\"]"_s) + memo(2, 180, 0, u"[Items.\"TEXT\"]"_s)
        + memo(3, 360, 0, u"[Items.\"QTY\"]"_s, u"HAlign=\"haRight\""_s)
        + memo(4, 540, 0, u"[Items.\"PRICE\"]"_s,
            u"HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\""_s)
        + u"</TfrxMasterData>"_s;
    const QString footer = u"<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"20\" Width=\"718\">"_s
        + memo(5, 540, 0, u"Page [Page#]"_s) + u"</TfrxPageFooter>"_s;
    Report report;
    QString error;
    report.loadFromData(templateXml(data + footer), u"list.fr3"_s, &error);
    report.setDataSet(ds);
    QElapsedTimer t;
    t.start();
    report.prepare(&error);
    const double prepareS = double(t.nsecsElapsed()) / 1e9;
    QByteArray pdf;
    t.restart();
    exportPdf(report.prepared(), &pdf, PdfOptions(), &error);
    const double exportS = double(t.nsecsElapsed()) / 1e9;
    const int pages = report.pageCount();
    if (!pdfPath.isEmpty()) {
        QFile f(pdfPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pdfPath));
    }
    if (!frxPath.isEmpty() && !report.prepared().save(frxPath, &error))
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(frxPath), qPrintable(error));

    // The bare loop: the same text at the same places, straight into QPdfWriter.
    t.restart();
    QByteArray bare;
    {
        QBuffer buffer(&bare);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.scale(1200.0 / 96, 1200.0 / 96);
        QFont font(u"Arial"_s);
        font.setPixelSize(12);
        p.setFont(font);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            for (const PreparedItem &it : report.prepared().pages[std::size_t(page)].items) {
                for (const TextLine &l : it.lines)
                    p.drawText(it.rect.topLeft() + l.origin, l.text);
            }
        }
    }
    const double bareS = double(t.nsecsElapsed()) / 1e9;
    std::printf("list report: %d pages, prepare %.2f s, PDF %.2f s: %.0f pages/s\n", pages, prepareS, exportS,
        pages / (prepareS + exportS));
    std::printf("bare QPdfWriter loop with the same text items: %.2f s: %.0f pages/s (engine takes %.2fx)\n", bareS,
        pages / bareS, (prepareS + exportS) / bareS);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int pages = 2000;
    QString pdfPath, frxPath;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--pdf" && i + 1 < args.size())
            pdfPath = args[++i];
        else if (args[i] == u"--frx" && i + 1 < args.size())
            frxPath = args[++i];
        else
            pages = std::max(1, args[i].toInt());
    }
    std::printf("one-page invoice with 40 fields to PDF: %.2f ms\n", invoiceMs());
    listFigures(pages, pdfPath, frxPath);
    return 0;
}
