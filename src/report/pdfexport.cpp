#include <quor/report/pdfexport.h>

#include <quor/report/pagepainter.h>

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

QByteArray pdfString(const QString &s)
{
    // UTF-16BE with a byte order mark, written in hex: safe for any text.
    QByteArray out = "<FEFF";
    for (QChar c : s)
        out += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return out + '>';
}

// Qt's writer sets only the title, creator and producer. An incremental update replaces the
// document information dictionary with one that also holds the author and the subject.
bool addDocumentInfo(QByteArray *pdf, const PdfOptions &o)
{
    const qsizetype trailerAt = pdf->lastIndexOf("trailer");
    const qsizetype startxrefAt = pdf->lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt)
        return false;
    const QString trailer = QString::fromLatin1(pdf->mid(trailerAt, startxrefAt - trailerAt));
    const QRegularExpressionMatch size = QRegularExpression(u"/Size\\s+(\\d+)"_s).match(trailer);
    const QRegularExpressionMatch root = QRegularExpression(u"/Root\\s+(\\d+\\s+\\d+\\s+R)"_s).match(trailer);
    const QRegularExpressionMatch prev
        = QRegularExpression(u"startxref\\s+(\\d+)"_s).match(QString::fromLatin1(pdf->mid(startxrefAt)));
    if (!size.hasMatch() || !root.hasMatch() || !prev.hasMatch())
        return false;
    const int objNo = size.captured(1).toInt();
    if (!pdf->endsWith('\n'))
        pdf->append('\n');
    const qsizetype objAt = pdf->size();
    QByteArray obj = QByteArray::number(objNo) + " 0 obj\n<<\n";
    obj += "/Title " + pdfString(o.title) + "\n";
    obj += "/Creator " + pdfString(o.creator) + "\n";
    obj += "/Producer " + pdfString(u"Quor report engine"_s) + "\n";
    if (!o.author.isEmpty())
        obj += "/Author " + pdfString(o.author) + "\n";
    if (!o.subject.isEmpty())
        obj += "/Subject " + pdfString(o.subject) + "\n";
    obj += ">>\nendobj\n";
    pdf->append(obj);
    const qsizetype xrefAt = pdf->size();
    QByteArray xref = "xref\n" + QByteArray::number(objNo) + " 1\n";
    xref += QByteArray::number(objAt).rightJustified(10, '0') + " 00000 n \n";
    xref += "trailer\n<<\n/Size " + QByteArray::number(objNo + 1) + "\n/Root " + root.captured(1).toLatin1()
        + "\n/Info " + QByteArray::number(objNo) + " 0 R\n/Prev " + prev.captured(1).toLatin1() + "\n>>\n";
    xref += "startxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    pdf->append(xref);
    return true;
}

QPageLayout layoutFor(const PreparedPage &p)
{
    const QSizeF mm(p.paperWidth, p.paperHeight);
    const bool landscape = mm.width() > mm.height();
    const QPageSize size(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

PreparedPage reducedPictures(const PreparedPage &page)
{
    PreparedPage copy = page;
    for (PreparedItem &it : copy.items) {
        if (it.kind != PreparedItem::Image || it.details().image.isNull())
            continue;
        const QImage &image = it.details().image;
        const QSize target = it.details().imageRect.size().toSize();
        if (target.width() > 0 && target.height() > 0 && target.width() < image.width()) {
            QImage smaller = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            it.edit().image = std::move(smaller);
        }
    }
    return copy;
}

} // namespace

bool exportPdf(const PreparedReport &report, QByteArray *pdf, const PdfOptions &options, QString *error)
{
    if (report.pages.empty()) {
        if (error)
            *error = u"the report has no pages"_s;
        return false;
    }
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setCreator(options.creator);
        writer.setTitle(options.title);
        writer.setPageLayout(layoutFor(report.pages.front()));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = u"cannot start the PDF"_s;
            return false;
        }
        for (std::size_t i = 0; i < report.pages.size(); ++i) {
            const PreparedPage &page = report.pages[i];
            if (i > 0) {
                writer.setPageLayout(layoutFor(page));
                writer.newPage();
            }
            const QRectF target(0, 0, writer.width(), writer.height());
            if (options.enhanced)
                paintPage(&painter, page, target);
            else
                paintPage(&painter, reducedPictures(page), target);
        }
        painter.end();
    }
    buffer.close();
    addDocumentInfo(pdf, options);
    return true;
}

bool exportPdf(const PreparedReport &report, const QString &path, const PdfOptions &options, QString *error)
{
    QByteArray pdf;
    if (!exportPdf(report, &pdf, options, error))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size() || !f.commit()) {
        if (error)
            *error = u"cannot write %1: %2"_s.arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace quor::report
