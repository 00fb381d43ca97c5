/*
 * Tests the report engine end to end. Templates are loaded from a fixture or built from XML
 * snippets, bound to data sets and prepared into pages, then painted or exported to PDF and
 * checked by reading the PDF back with pdftotext, pdftoppm, zbarimg and pdfinfo. Any check that
 * needs one of those tools first calls missingTools and, if a tool is absent, skips through
 * QUOR_SKIP_UNLESS_REQUIRED. Several tests make their in-process assertions before that check, so
 * those still run without the tools. Other tests cover saving and loading prepared pages, item
 * details shared by copies until one is edited, the colour that hides text, CSV value typing and
 * the errors for missing or invalid files.
 */
#include "reporttestutil.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

// Loads the fixture and feeds two rows. The raw amounts "1234.5" and "80" are expected back as
// "1,234.50" and "80.00", so the fixture's number formatting is part of what is checked.
TEST(ReportOutput, SimpleListToPdf)
{
    Report report;
    QString error;
    ASSERT_TRUE(report.load(fixture(u"simple_list.fr3"_s), &error)) << error.toStdString();
    DataSet ds(u"frxDBDataset1"_s, {u"NUMBER"_s, u"ITEM"_s, u"AMOUNT"_s});
    ds.addRow(QStringList {u"J100"_s, u"Freight Hamburg"_s, u"1234.5"_s});
    ds.addRow(QStringList {u"J100"_s, u"Customs fee"_s, u"80"_s});
    report.setDataSet(ds);
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    ASSERT_EQ(report.pageCount(), 1);
    QByteArray pdf;
    // The PDF is exported before the tool check, so an export failure is reported even where
    // pdftotext is not installed.
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(u"Invoice J100"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Freight Hamburg"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"1,234.50"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"80.00"_s)) << text.toStdString();
}

namespace {

// Builds a page with one barcode view named "Bar" at (40, 20). The two strings fill %1 and %2 in
// one arg call, and the next two calls fill %3 and %4, the lowest markers left each time. The
// expression is HTML-escaped because it goes inside an XML attribute; for example, the quotes and
// angle brackets in <frxDBDataset1."CODE"> must be escaped.
QByteArray barcodeTemplate(const QString &barType, const QString &expression, double width, double height)
{
    return page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"200\" Width=\"718\">"
                u"<TfrxBarCodeView Name=\"Bar\" Left=\"40\" Top=\"20\" Width=\"%3\" Height=\"%4\" BarType=\"%1\" "
                u"Expression=\"%2\" Rotation=\"0\" ShowText=\"False\" Zoom=\"1\"/></TfrxReportTitle>"_s
                    .arg(barType, expression.toHtmlEscaped())
                    .arg(width)
                    .arg(height));
}

// Renders the PDF's first page at 300 dpi and reads the barcodes on it with zbarimg.
QString readBarcodes(const QByteArray &pdf)
{
    // The temporary directory and both image files are removed when dir goes out of scope, after
    // zbarimg's output has been read.
    QTemporaryDir dir;
    QFile f(dir.filePath(u"b.pdf"_s));
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    // With -singlefile and the prefix "b", pdftoppm writes only the first page, to b.png, which is
    // the name zbarimg reads next.
    QProcess::execute(
        u"pdftoppm"_s, {u"-r"_s, u"300"_s, u"-png"_s, u"-singlefile"_s, f.fileName(), dir.filePath(u"b"_s)});
    QProcess z;
    // -q drops zbarimg's summary, so standard output holds only decoded lines such as
    // "CODE-128:J100-HAMBURG". The wait is capped at 30 seconds.
    z.start(u"zbarimg"_s, {u"-q"_s, dir.filePath(u"b.png"_s)});
    z.waitForFinished(30000);
    // trimmed strips the trailing newline so the result compares exactly with
    // BarcodeCase::expected.
    return QString::fromUtf8(z.readAllStandardOutput()).trimmed();
}

// One case: the template's bar type, the value fed into the CODE field, the symbology-prefixed
// text zbarimg should print, and the size of the barcode view in template units.
struct BarcodeCase
{
    const char *barType;
    const char *data;
    const char *expected; // what zbarimg prints
    double width, height;
};

class Barcodes : public ::testing::TestWithParam<BarcodeCase>
{
};

TEST_P(Barcodes, ReadBackFromThePdf)
{
    if (const QString missing = missingTools({u"zbarimg"_s, u"pdftoppm"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    const BarcodeCase &c = GetParam();
    Report report;
    // The barcode's expression reads the CODE field of this one-row data set.
    report.setDataSet(jobRow({u"CODE"_s}, {QString::fromLatin1(c.data)}));
    ASSERT_TRUE(prepare(
        report, barcodeTemplate(QString::fromLatin1(c.barType), u"<frxDBDataset1.\"CODE\">"_s, c.width, c.height)));
    ASSERT_EQ(report.pageCount(), 1);
    const PreparedItem *bar = report.prepared().pages[0].find(u"Bar"_s);
    ASSERT_TRUE(bar);
    // Bars means the view was turned into drawn bars. On failure the report's warnings are printed
    // to show why it was not.
    ASSERT_EQ(bar->kind, PreparedItem::Bars) << report.warnings().join(u'\n').toStdString();
    QByteArray pdf;
    QString error;
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error));
    EXPECT_EQ(readBarcodes(pdf).toStdString(), std::string(c.expected));
}

// The EAN cases pass data without a check digit and expect it appended. For example,
// "400638133393" (12 digits) reads back as "4006381333931" (13), and "9638507" (7) reads back as
// "96385074" (8). bcCode128C gets an even-length digit string, and the QR view is square. The name
// generator reports each case under its bar type.
INSTANTIATE_TEST_SUITE_P(Census, Barcodes,
    ::testing::Values(BarcodeCase {"bcCode_2_5_interleaved", "12345678", "I2/5:12345678", 300, 60},
        BarcodeCase {"bcCode128", "J100-HAMBURG", "CODE-128:J100-HAMBURG", 360, 60},
        BarcodeCase {"bcCode128C", "12345678", "CODE-128:12345678", 240, 60},
        BarcodeCase {"bcCodeEAN13", "400638133393", "EAN-13:4006381333931", 240, 80},
        BarcodeCase {"bcCodeEAN8", "9638507", "EAN-8:96385074", 200, 80},
        BarcodeCase {"bcCode39", "QUOR 42", "CODE-39:QUOR 42", 400, 60},
        BarcodeCase {"bcCodeQR", "https://example.com/J100", "QR-Code:https://example.com/J100", 150, 150}),
    [](const auto &info) { return std::string(info.param.barType); });

} // namespace

// A memo set in the "3 of 9 Barcode" font is expected to become a Bars item, not text. The start
// and stop asterisks of "*AB12*" are not in the decoded "CODE-39:AB12". The item checks come
// before the tool check, so they hold without zbarimg.
TEST(ReportOutput, Code39FontMemoIsDrawnAsABarcode)
{
    Report report;
    ASSERT_TRUE(prepare(report,
        page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"100\" Width=\"718\"><TfrxMemoView Name=\"Font39\" "
             u"Left=\"40\" Top=\"10\" Width=\"400\" Height=\"60\" Font.Name=\"3 of 9 Barcode\" Font.Height=\"-40\" "
             u"ParentFont=\"False\" Text=\"*AB12*\"/></TfrxReportTitle>"_s)));
    ASSERT_EQ(report.pageCount(), 1);
    const PreparedItem *item = report.prepared().pages[0].find(u"Font39"_s);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, PreparedItem::Bars);
    EXPECT_FALSE(item->details().bars.empty());
    if (const QString missing = missingTools({u"zbarimg"_s, u"pdftoppm"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    QByteArray pdf;
    QString error;
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error));
    EXPECT_EQ(readBarcodes(pdf), u"CODE-39:AB12"_s);
}

// The 80 rows are expected to fill exactly three pages. "1 de 3" on the first page shows that the
// total page count was known when that page's footer was filled.
TEST(ReportOutput, TotalPagesAndMetadataInThePdf)
{
    DataSet ds(u"DS"_s, {u"N"_s});
    for (int i = 1; i <= 80; ++i)
        ds.addRow(QStringList {QString::number(i)});
    Report report;
    report.setDataSet(ds);
    ASSERT_TRUE(prepare(report,
        page(u"<TfrxMasterData Name=\"MD\" Top=\"50\" Height=\"30\" Width=\"718\" DataSetName=\"DS\">"
             u"<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"Row "
             u"[DS.&#34;N&#34;]\"/>"
             u"</TfrxMasterData><TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"20\" Width=\"718\">"
             u"<TfrxSysMemoView Name=\"Pg\" Left=\"500\" Top=\"0\" Width=\"200\" Height=\"20\" "
             u"Text=\"[PAGE#] de [TOTALPAGES#]\"/></TfrxPageFooter>"_s)));
    ASSERT_EQ(report.pageCount(), 3);
    PdfOptions options;
    options.title = u"J100"_s;
    options.author = u"FastReport"_s;
    options.subject = u"FastReport® PDF export"_s;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"INVOICE_J100.pdf"_s);
    QString error;
    // This export goes through Report::exportPdf to a file path, so pdfText and pdfInfo below read
    // the path, not a buffer.
    ASSERT_TRUE(report.exportPdf(path, options, &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s, u"pdfinfo"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains(u"1 de 3"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"3 de 3"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Row 80"_s));
    const QString meta = pdfInfo(path);
    // No creator is set in options, yet a fixed creator is expected, so the exporter fills it in.
    // The spacing matches pdfinfo's aligned columns.
    EXPECT_TRUE(meta.contains(u"Creator:         Quor Zuduver Client"_s)) << meta.toStdString();
    EXPECT_TRUE(meta.contains(u"Author:          FastReport"_s)) << meta.toStdString();
    // The ® checks that non-ASCII metadata survives into the PDF.
    EXPECT_TRUE(meta.contains(u"Subject:         FastReport® PDF export"_s)) << meta.toStdString();
    EXPECT_TRUE(meta.contains(u"Pages:           3"_s)) << meta.toStdString();
}

TEST(ReportOutput, PreparedPagesSaveAndLoadBack)
{
    Report report;
    QString error;
    ASSERT_TRUE(report.load(fixture(u"simple_list.fr3"_s), &error));
    report.setDataSet(jobRow({u"NUMBER"_s, u"ITEM"_s, u"AMOUNT"_s}, {u"J7"_s, u"Crate"_s, u"5"_s}));
    ASSERT_TRUE(report.prepare(&error));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"J7.FRX"_s);
    ASSERT_TRUE(report.prepared().save(path, &error)) << error.toStdString();
    PreparedReport back;
    ASSERT_TRUE(back.load(path, &error)) << error.toStdString();
    ASSERT_EQ(back.pages.size(), 1u);
    ASSERT_EQ(report.pageCount(), 1);
    // The saved and reloaded pages must agree on text and on the Amount item's rectangle. hasItems
    // is asserted first, so both find calls below return an item.
    EXPECT_EQ(back.pages[0].text(), report.prepared().pages[0].text());
    ASSERT_TRUE(hasItems(back.pages[0], {u"Amount"_s}));
    ASSERT_TRUE(hasItems(report.prepared().pages[0], {u"Amount"_s}));
    EXPECT_EQ(back.pages[0].find(u"Amount"_s)->rect, report.prepared().pages[0].find(u"Amount"_s)->rect);
    // A file that is not a prepared-pages file must fail to load with this exact message.
    QFile junk(dir.filePath(u"junk.FRX"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not pages");
    junk.close();
    EXPECT_FALSE(back.load(junk.fileName(), &error));
    EXPECT_EQ(error, u"not a file of prepared report pages"_s);
}

TEST(ReportOutput, ItemDetailsSurviveSavingAndCopying)
{
    PreparedReport report;
    PreparedPage page;
    PreparedItem plain;
    plain.name = u"Plain"_s;
    plain.text = u"no frame"_s;
    // boxed is copied from plain before any edit. plain's frame type staying 0 below shows that
    // edit() on one copy leaves the other alone.
    PreparedItem boxed = plain;
    boxed.name = u"Boxed"_s;
    boxed.edit().frame.typ = Frame::Left | Frame::Bottom;
    boxed.edit().frame.bottom.color = QColor(0, 128, 0);
    PreparedItem line;
    line.kind = PreparedItem::Line;
    line.name = u"Line"_s;
    line.edit().p2 = QPointF(40, 0);
    line.edit().pen.width = 3;
    page.items = {plain, boxed, line};
    report.pages.push_back(page);

    // Copies share their details until one of them changes.
    PreparedItem copy = boxed;
    // Editing copy must not change boxed, which it was copied from.
    copy.edit().frame.typ = 0;
    EXPECT_EQ(boxed.frame().typ, Frame::Left | Frame::Bottom);
    EXPECT_EQ(plain.frame().typ, 0);

    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    QString error;
    ASSERT_TRUE(report.save(&buffer, &error)) << error.toStdString();
    // save leaves the buffer positioned at its end, so without rewinding, load would start reading
    // at the end.
    buffer.seek(0);
    PreparedReport back;
    ASSERT_TRUE(back.load(&buffer, &error)) << error.toStdString();
    ASSERT_EQ(back.pages.size(), 1u);
    const PreparedPage &p = back.pages[0];
    ASSERT_TRUE(hasItems(p, {u"Plain"_s, u"Boxed"_s, u"Line"_s}));
    // An item that was never edited loads back with default ItemDetails.
    EXPECT_EQ(p.find(u"Plain"_s)->details(), ItemDetails());
    EXPECT_EQ(p.find(u"Boxed"_s)->details(), boxed.details());
    EXPECT_EQ(p.find(u"Boxed"_s)->frame().bottom.color, QColor(0, 128, 0));
    EXPECT_EQ(p.find(u"Line"_s)->details(), line.details());
    EXPECT_EQ(p.find(u"Line"_s)->details().pen.width, 3);
}

// The colour "none" (clNone) hides a memo's text, in the PDF as on screen, but not its frame.
TEST(ReportOutput, TextInColourNoneIsNotPrinted)
{
    // Hidden gets a frame through Frame.Typ and the colour none as its font colour, so its frame
    // is drawn but its text is not. Shown uses the default font.
    const QByteArray xml
        = page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"100\" Width=\"718\">"
               u"<TfrxMemoView Name=\"Hidden\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"40\" ParentFont=\"False\" "
               u"Font.Color=\"536870911\" "
               u"Font.Height=\"-24\" Frame.Typ=\"15\" Text=\"Concealed\"/>"
               u"<TfrxMemoView Name=\"Shown\" Left=\"0\" Top=\"50\" Width=\"300\" Height=\"40\" Text=\"Visible\"/>"
               u"</TfrxReportTitle>"_s);
    Report report;
    ASSERT_TRUE(prepare(report, xml));
    const PreparedItem *hidden = report.prepared().pages[0].find(u"Hidden"_s);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->text, u"Concealed"_s); // still found by a search

    // The image is sized to the page in pixels and filled white, so any pixel darker than mid-grey
    // is ink.
    QImage image(report.prepared().pages[0].sizePx().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        report.paintPage(0, &painter, QRectF(QPointF(0, 0), image.size()));
    }
    // Shrinking the rectangle by 3 pixels on each side keeps the frame lines out of the count.
    const QRect inside = hidden->rect.toAlignedRect().adjusted(3, 3, -3, -3);
    int dark = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    }
    EXPECT_EQ(dark, 0);
    // 20 pixels right of the top-left corner lies on the frame's top edge, which must be dark.
    EXPECT_LT(qGray(image.pixel(hidden->rect.toAlignedRect().topLeft() + QPoint(20, 0))), 128); // the frame

    QByteArray pdf;
    QString error;
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(u"Visible"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Concealed"_s)) << text.toStdString();
}

// CSV values that read as numbers are bound as numbers: they sum and format as numbers.
TEST(ReportOutput, CsvNumbersAreNumbers)
{
    // Semicolon-separated values with a decimal comma. "007" keeps its leading zeros as text, and
    // the quoted "12" stays text.
    const QByteArray csv = "CODE;AMOUNT;QTY;NOTE\r\n007;1234,5;2;\"12\"\r\n010;-0,25;10;x\r\n";
    DataSet ds;
    QString error;
    ASSERT_TRUE(DataSet::fromCsv(u"DS"_s, csv, &ds, &error)) << error.toStdString();
    ASSERT_EQ(ds.rowCount(), 2);
    EXPECT_EQ(ds.value(0, u"CODE"_s), QVariant(u"007"_s));
    EXPECT_EQ(ds.value(0, u"AMOUNT"_s), QVariant(1234.5));
    EXPECT_EQ(ds.value(1, u"AMOUNT"_s), QVariant(-0.25));
    EXPECT_EQ(ds.value(1, u"QTY"_s), QVariant(qlonglong(10)));
    EXPECT_EQ(ds.value(0, u"NOTE"_s), QVariant(u"12"_s)); // quoted: text
    // With a comma separator, "1.5,2,5" splits at each comma, so B is 2 and the trailing 5 lies
    // beyond the two header columns.
    ASSERT_TRUE(DataSet::fromCsv(u"DS"_s, "A,B\n1.5,2,5\n", &ds, &error));
    EXPECT_EQ(ds.value(0, u"A"_s), QVariant(1.5));
    EXPECT_EQ(ds.value(0, u"B"_s), QVariant(qlonglong(2))); // a comma separates values here

    // ds was overwritten by the second parse, so the first CSV is read again.
    ASSERT_TRUE(DataSet::fromCsv(u"DS"_s, csv, &ds, &error));
    const QString bands = u"<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" Width=\"718\" DataSetName=\"DS\">"
                          u"<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
                          u"Text=\"[IIF(&#60;DS.&#34;QTY&#34;&#62; &#62; 9, 'many', 'few')]\"/></TfrxMasterData>"
                          u"<TfrxFooter Name=\"F\" Top=\"40\" Height=\"20\" Width=\"718\">"
                          u"<TfrxMemoView Name=\"Sum\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
                          u"Text=\"[SUM(&#60;DS.&#34;AMOUNT&#34;&#62;,MD)]\"/></TfrxFooter>"_s;
    Report report;
    report.setDataSet(ds);
    ASSERT_TRUE(prepare(report, page(bands)));
    const PreparedPage &p = report.prepared().pages[0];
    ASSERT_TRUE(hasItems(p, {u"Row"_s, u"Sum"_s}));
    // The second row proves numeric comparison: as text, "10" > "9" would be false and give "few".
    EXPECT_EQ(p.findAll(u"Row"_s)[0]->text, u"few"_s); // 2 > 9 compares numbers, not text
    EXPECT_EQ(p.findAll(u"Row"_s)[1]->text, u"many"_s);
    // 1234.5 + (-0.25) = 1234.25 over both rows of MD.
    EXPECT_EQ(p.find(u"Sum"_s)->text, u"1234.25"_s);
}

// A missing file fails to load with a "cannot open" message, and prepare then refuses because no
// template is loaded.
TEST(ReportOutput, MissingTemplateIsAnError)
{
    Report report;
    QString error;
    EXPECT_FALSE(report.load(fixture(u"nothing-here.fr3"_s), &error));
    EXPECT_TRUE(error.startsWith(u"cannot open "_s)) << error.toStdString();
    EXPECT_FALSE(report.prepare(&error));
    EXPECT_EQ(error, u"no report template is loaded"_s);
}
