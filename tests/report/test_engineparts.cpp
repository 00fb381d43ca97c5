// The engine's parts on their own: an object built outside a report looks as it does inside one,
// barcode symbols become the right bars, and pictures are found where templates name them.
#include "barcode.h"
#include "evaluator.h"
#include "objectbuilder.h"
#include "pictureresolver.h"
#include "propdata.h"
#include "reporttestutil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

namespace {

const double margin = values::mmToPx(10); // the page helper's margins

// The fields of one row of frxDBDataset1, as a designer holding sample values would give them.
class RowValues : public ExpressionContext
{
public:
    explicit RowValues(QHash<QString, QVariant> fields)
        : m_fields(std::move(fields))
    { }
    bool field(const QString &dataset, const QString &field, QVariant *value) override
    {
        if (dataset != u"frxDBDataset1" || !m_fields.contains(field))
            return false;
        *value = m_fields.value(field);
        return true;
    }
    bool variable(const QString &name, QVariant *value) override
    {
        Q_UNUSED(name)
        Q_UNUSED(value)
        return false;
    }

private:
    QHash<QString, QVariant> m_fields;
};

const QStringList rowColumns {u"NOTE"_s, u"AMOUNT"_s, u"CODE"_s, u"PAID"_s};
const QStringList rowValues {u"Forty crates of machine parts, to be kept dry and stacked no more than two high"_s,
    u"1234.5"_s, u"J100-HAMBURG"_s, u"1"_s};

QHash<QString, QVariant> rowFields()
{
    QHash<QString, QVariant> fields;
    for (qsizetype i = 0; i < rowColumns.size(); ++i)
        fields.insert(rowColumns[i], rowValues[i]);
    return fields;
}

// A report whose title band holds `object` and nothing else, prepared with the job row.
bool prepareWith(Report &report, const QString &object, const QString &bandExtra = {})
{
    report.setDataSet(jobRow(rowColumns, rowValues));
    return prepare(report,
        page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"120\" Width=\"718\" %1>%2</TfrxReportTitle>"_s.arg(
            bandExtra, object)));
}

struct ObjectCase
{
    const char *name;
    const char *xml;
};

class BuiltAlone : public ::testing::TestWithParam<ObjectCase>
{
};

// draw() on its own gives the item the engine prints for the same object and values.
TEST_P(BuiltAlone, LooksAsInsideAReport)
{
    Report report;
    ASSERT_TRUE(prepareWith(report, QString::fromUtf8(GetParam().xml)));
    const PreparedItem *printed = report.prepared().pages[0].find(u"Obj"_s);
    ASSERT_TRUE(printed);
    const ReportObject &object = report.reportTemplate().pages[0].bands[0].objects[0];

    RowValues values(rowFields());
    QStringList warnings;
    const auto warn = [&](const QString &w) { warnings.append(w); };
    Evaluator evaluator(values, warn);
    PictureResolver pictures(QStringList(), warn);
    ObjectBuilder builder(evaluator, pictures);
    const PreparedItem drawn = builder.draw(object);

    EXPECT_EQ(drawn.kind, printed->kind);
    EXPECT_EQ(drawn.text, printed->text);
    EXPECT_EQ(drawn.rect.translated(margin, margin), printed->rect);
    EXPECT_EQ(drawn.clip, printed->clip);
    EXPECT_EQ(drawn.fill, printed->fill);
    EXPECT_TRUE(drawn.font == printed->font);
    EXPECT_TRUE(drawn.details() == printed->details());
    ASSERT_EQ(drawn.lines.size(), printed->lines.size());
    for (std::size_t i = 0; i < drawn.lines.size(); ++i) {
        EXPECT_EQ(drawn.lines[i].text, printed->lines[i].text);
        EXPECT_EQ(drawn.lines[i].origin, printed->lines[i].origin);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Objects, BuiltAlone,
    ::testing::Values(ObjectCase {"WrappedMemo",
                          R"(<TfrxMemoView Name="Obj" Left="40" Top="10" Width="150" Height="60" Font.Name="Arial"
               Font.Height="-13" ParentFont="False" Frame.Typ="15" Text="Note: [frxDBDataset1.&quot;NOTE&quot;]"/>)"},
        ObjectCase {"FormattedRightAutoWidth",
            R"(<TfrxMemoView Name="Obj" Left="300" Top="0" Width="200" Height="20" HAlign="haRight"
               AutoWidth="True" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2n"
               Text="[frxDBDataset1.&quot;AMOUNT&quot;]"/>)"},
        ObjectCase {"HighlightedMemo",
            R"(<TfrxMemoView Name="Obj" Left="0" Top="0" Width="200" Height="20" Text="[frxDBDataset1.&quot;CODE&quot;]"
               Highlight.Condition="&lt;frxDBDataset1.&quot;PAID&quot;&gt; = '1'" Highlight.Color="255"/>)"},
        ObjectCase {"Code128", R"(<TfrxBarCodeView Name="Obj" Left="40" Top="20" Width="360" Height="60"
               BarType="bcCode128" Expression="&lt;frxDBDataset1.&quot;CODE&quot;&gt;" ShowText="True"/>)"},
        ObjectCase {"QrCode", R"(<TfrxBarcode2DView Name="Obj" Left="10" Top="10" Width="100" Height="80"
               BarType="bcCodeQR" DataSetName="frxDBDataset1" DataField="CODE"/>)"},
        ObjectCase {"Code39FontMemo", R"(<TfrxMemoView Name="Obj" Left="40" Top="10" Width="400" Height="60"
               Font.Name="3 of 9 Barcode" Font.Height="-40" ParentFont="False" Text="*[frxDBDataset1.&quot;CODE&quot;]*"/>)"},
        ObjectCase {"VerticalLine", R"(<TfrxLineView Name="Obj" Left="20" Top="5" Width="0" Height="70"
               Frame.Typ="1" Frame.Width="2"/>)"},
        ObjectCase {"CheckBox", R"(<TfrxCheckBoxView Name="Obj" Left="20" Top="5" Width="16" Height="16"
               Checked="False" Expression="&lt;frxDBDataset1.&quot;PAID&quot;&gt; = '1'"/>)"}),
    [](const auto &info) { return std::string(info.param.name); });

// The height build() measures for a stretching memo is the height the engine gives it in a
// stretched band, for wrapped text, explicit line breaks, gaps and line spacing.
TEST(ObjectBuilder, MeasuresTheHeightTheEngineStretchesTo)
{
    const QString cases[] = {
        u"Width=\"120\" Text=\"[frxDBDataset1.&quot;NOTE&quot;]\""_s,
        u"Width=\"300\" Text=\"one&#13;&#10;two&#13;&#10;three&#13;&#10;four\" LineSpacing=\"6\""_s,
        u"Width=\"90\" Text=\"[frxDBDataset1.&quot;NOTE&quot;]\" GapY=\"7\" Font.Height=\"-16\" "
        u"ParentFont=\"False\""_s,
    };
    for (const QString &attributes : cases) {
        SCOPED_TRACE(attributes.toStdString());
        Report report;
        ASSERT_TRUE(prepareWith(report,
            u"<TfrxMemoView Name=\"Obj\" Left=\"10\" Top=\"4\" Height=\"20\" StretchMode=\"smActualHeight\" %1/>"_s.arg(
                attributes),
            u"Stretched=\"True\""_s));
        const PreparedItem *printed = report.prepared().pages[0].find(u"Obj"_s);
        ASSERT_TRUE(printed);

        RowValues values(rowFields());
        Evaluator evaluator(values, {});
        PictureResolver pictures(QStringList(), {});
        ObjectBuilder builder(evaluator, pictures);
        ObjectBuilder::Object built;
        builder.build(report.reportTemplate().pages[0].bands[0].objects[0], &built);
        EXPECT_TRUE(built.stretches);
        EXPECT_GT(built.neededHeight, 20);
        EXPECT_DOUBLE_EQ(built.neededHeight, printed->rect.height());
    }
}

TEST(BarcodeBars, Code128StartAndStopPatterns)
{
    BarcodeSymbol sym;
    QString why;
    ASSERT_TRUE(encodeBarcode(u"bcCode128"_s, u"Quor"_s, false, &sym, &why)) << why.toStdString();
    // Start B, four characters of code set B and the check character, 11 modules each; the stop
    // pattern has 13.
    ASSERT_EQ(sym.columns, 6 * 11 + 13);
    const std::vector<QRectF> bars = barcodeBars(sym, 2, 30);
    ASSERT_GE(bars.size(), 7u);
    // Start B is 11010010000: bars of 2, 1 and 1 modules at modules 0, 3 and 6.
    EXPECT_EQ(bars[0], QRectF(0, 0, 4, 30));
    EXPECT_EQ(bars[1], QRectF(6, 0, 2, 30));
    EXPECT_EQ(bars[2], QRectF(12, 0, 2, 30));
    // Stop is 1100011101011: bars of 2, 3, 1 and 2 modules, ending at the symbol's right edge.
    const double stop = (sym.columns - 13) * 2;
    const std::vector<QRectF> last(bars.end() - 4, bars.end());
    EXPECT_EQ(last,
        (std::vector<QRectF> {QRectF(stop, 0, 4, 30), QRectF(stop + 10, 0, 6, 30), QRectF(stop + 18, 0, 2, 30),
            QRectF(stop + 22, 0, 4, 30)}));
    // Every dark module is covered once.
    double dark = 0, covered = 0;
    for (int c = 0; c < sym.columns; ++c)
        dark += sym.dark(0, c) ? 2 : 0;
    for (const QRectF &r : bars)
        covered += r.width();
    EXPECT_EQ(covered, dark);
}

TEST(BarcodeBars, RowsOfTwoDimensionalSymbolsOnly)
{
    BarcodeSymbol sym;
    sym.columns = 4;
    sym.rows = 2;
    sym.modules = {true, true, false, true, false, true, true, true};
    sym.twoDimensional = true;
    EXPECT_EQ(
        barcodeBars(sym, 3, 3), (std::vector<QRectF> {QRectF(0, 0, 6, 3), QRectF(9, 0, 3, 3), QRectF(3, 3, 9, 3)}));
    // A linear symbol draws its first row at the full height.
    sym.twoDimensional = false;
    EXPECT_EQ(barcodeBars(sym, 3, 50), (std::vector<QRectF> {QRectF(0, 0, 6, 50), QRectF(9, 0, 3, 50)}));
    EXPECT_TRUE(barcodeBars(BarcodeSymbol(), 3, 50).empty());
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

TEST(PictureResolver, FindsFilesAsTemplatesNameThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath(u"Logo.PNG"_s), pngBytes(30, 20)));
    // A logo kept as an RTF document with the picture hex coded inside.
    ASSERT_TRUE(writeFile(dir.filePath(u"logo.rtf"_s),
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\pict{\\*\\blipuid 0123}\\pngblip\\picw30\\pich20 "
            + pngBytes(7, 5).toHex() + "}\\par}"));
    QStringList warnings;
    PictureResolver pictures(QStringList {dir.path()}, [&](const QString &w) { warnings.append(w); });

    const struct
    {
        QString name;
        QSize size; // 0 x 0: not found, a null image
    } cases[] = {
        {u"logo.png"_s, {30, 20}}, // case ignored
        {u"C:\\Forms\\Pictures\\LOGO.png"_s, {30, 20}}, // a Windows path: its file name in the folder
        {dir.filePath(u"Logo.PNG"_s), {30, 20}}, // an absolute path
        {u"  logo.png "_s, {30, 20}},
        {dir.filePath(u"logo.rtf"_s), {7, 5}},
        {u"missing.png"_s, {0, 0}},
        {u"../Logo.PNG"_s, {30, 20}}, // only the file name counts: never outside the folder
        {u".."_s, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QImage image = pictures.file(c.name);
        EXPECT_EQ(image.size(), c.size);
    }
    EXPECT_EQ(warnings, (QStringList {u"picture file not found: missing.png"_s, u"picture file not found: .."_s}));
    // Read once per name: a file deleted after its first use is still shown.
    ASSERT_TRUE(QFile::remove(dir.filePath(u"Logo.PNG"_s)));
    EXPECT_EQ(pictures.file(u"logo.png"_s).size(), QSize(30, 20));
}

TEST(PictureResolver, PictureOfAFieldValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath(u"stamp.png"_s), pngBytes(12, 8)));
    PictureResolver pictures(QStringList {dir.path()}, {});
    const QImage fallback(3, 3, QImage::Format_RGB32);
    EXPECT_EQ(pictures.fromValue(pngBytes(4, 6), fallback).size(), QSize(4, 6));
    EXPECT_EQ(pictures.fromValue(QByteArray("not a picture"), fallback).size(), QSize(3, 3));
    EXPECT_EQ(pictures.fromValue(u"STAMP.png"_s, fallback).size(), QSize(12, 8));
    EXPECT_EQ(
        pictures.fromValue(QVariant::fromValue(QImage(5, 5, QImage::Format_RGB32)), fallback).size(), QSize(5, 5));
    EXPECT_EQ(pictures.fromValue(QString(), fallback).size(), QSize(3, 3));
    EXPECT_EQ(pictures.fromValue(QVariant(), fallback).size(), QSize(3, 3));
}

// A template names pictures by any path, and a script may set one: only files inside the allowed
// folders are read, whether named bare, by a Windows path, by an absolute path or through a link.
TEST(PictureResolver, ReadsNothingOutsideItsFolders)
{
    QTemporaryDir templates, images, elsewhere;
    ASSERT_TRUE(templates.isValid() && images.isValid() && elsewhere.isValid());
    ASSERT_TRUE(writeFile(templates.filePath(u"own.png"_s), pngBytes(10, 10)));
    ASSERT_TRUE(writeFile(images.filePath(u"INV_logo.png"_s), pngBytes(20, 10)));
    ASSERT_TRUE(writeFile(elsewhere.filePath(u"secret.png"_s), pngBytes(30, 10)));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(u"secret.png"_s), templates.filePath(u"link.png"_s)));
    ASSERT_TRUE(QFile::link(elsewhere.path(), images.filePath(u"sub"_s)));
    QStringList warnings;
    PictureResolver pictures(
        QStringList {templates.path(), images.path()}, [&](const QString &w) { warnings.append(w); });

    const struct
    {
        QString name;
        QSize size; // 0 x 0: not read
    } cases[] = {
        {u"own.png"_s, {10, 10}},
        {u"inv_logo.png"_s, {20, 10}}, // the second folder, case ignored
        {images.filePath(u"INV_logo.png"_s), {20, 10}},
        {u"c:\\quor\\images\\inv_logo.png"_s, {20, 10}},
        {elsewhere.filePath(u"secret.png"_s), {0, 0}},
        {u"link.png"_s, {0, 0}}, // a link in an allowed folder to a file outside it
        {images.filePath(u"sub/secret.png"_s), {0, 0}},
        {templates.filePath(u"../"_s) + QDir(elsewhere.path()).dirName() + u"/secret.png"_s, {0, 0}},
        {u"/etc/passwd"_s, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(pictures.file(c.name).size(), c.size);
    }
    const QString refused = u"picture file outside the template's folders, not read: "_s;
    EXPECT_EQ(warnings,
        (QStringList {refused + elsewhere.filePath(u"secret.png"_s), refused + u"link.png"_s,
            refused + images.filePath(u"sub/secret.png"_s), refused + cases[7].name, refused + u"/etc/passwd"_s}));
}

// A picture whose link a script sets to a file outside the folders stays empty in the report,
// and the report's warnings name the file.
TEST(PictureResolver, ScriptCannotReachOutside)
{
    QTemporaryDir dir, elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    ASSERT_TRUE(writeFile(elsewhere.filePath(u"secret.png"_s), pngBytes(30, 10)));
    const QString script = u"procedure PicOnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;"
                           u"  Pic.FileLink := '%1';&#13;&#10;end;&#13;&#10;begin&#13;&#10;end."_s.arg(
                               elsewhere.filePath(u"secret.png"_s));
    Report report;
    QString error;
    ASSERT_TRUE(report.loadFromData(
        u"<?xml version=\"1.0\"?><TfrxReport ScriptText.Text=\"%1\"><TfrxReportPage Name=\"P\">"
        u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"120\" Width=\"718\">"
        u"<TfrxPictureView Name=\"Pic\" Width=\"200\" Height=\"100\" OnBeforePrint=\"PicOnBeforePrint\"/>"
        u"</TfrxReportTitle></TfrxReportPage></TfrxReport>"_s.arg(script)
            .toUtf8(),
        dir.filePath(u"job.fr3"_s), &error))
        << error.toStdString();
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    EXPECT_EQ(report.scriptCounts().run, 1);
    const PreparedItem *pic = report.prepared().pages[0].find(u"Pic"_s);
    EXPECT_TRUE(!pic || pic->details().image.isNull());
    EXPECT_TRUE(report.warnings().contains(
        u"picture file outside the template's folders, not read: "_s + elsewhere.filePath(u"secret.png"_s)))
        << report.warnings().join(u'\n').toStdString();
}

// In a report a picture's link may be a variable holding the file name; the file beats the
// picture embedded in the template.
TEST(PictureResolver, LinkThroughAVariableInAReport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath(u"Logo.png"_s), pngBytes(40, 10)));
    Report report;
    QString error;
    ASSERT_TRUE(report.loadFromData(page(u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"120\" Width=\"718\">"
                                         u"<TfrxPictureView Name=\"Pic\" Left=\"0\" Top=\"0\" Width=\"200\" "
                                         u"Height=\"100\" FileLink=\"[Logo]\" Center=\"True\"/></TfrxReportTitle>"_s),
        dir.filePath(u"job.fr3"_s), &error))
        << error.toStdString();
    report.setVariable(u"Logo"_s, u"c:\\quor\\logos\\LOGO.PNG"_s);
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    const PreparedItem *pic = report.prepared().pages[0].find(u"Pic"_s);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->kind, PreparedItem::Image);
    EXPECT_EQ(pic->details().image.size(), QSize(40, 10));
}

} // namespace

namespace {

// Pieces of Delphi's binary property stream, for PropData blocks.
QByteArray shortString(const QByteArray &s)
{
    return char(s.size()) + s;
}
QByteArray longString(const QByteArray &s)
{
    QByteArray out("\x0C");
    const quint32 n = quint32(s.size());
    out += char(n & 0xFF);
    out += char((n >> 8) & 0xFF);
    out += char((n >> 16) & 0xFF);
    out += char((n >> 24) & 0xFF);
    return out + s;
}

} // namespace

// Variables and datasets kept in the report's binary PropData: as lists of attribute texts, the
// way the datasets appear, and as a collection of Name and Value properties.
TEST(ReportPropData, VariablesFromTheBinaryBlock)
{
    QByteArray asList = shortString("Left") + "\x03\xE8\x01" + shortString("Datasets") + "\x01";
    asList += QByteArray("\x01", 1) + longString(" DataSetName=\"Orders\"") + QByteArray(1, '\0');
    asList += QByteArray(1, '\0') + shortString("Variables") + "\x01";
    for (const QByteArray &item :
        {QByteArray(" Name=\" Invoice\""), QByteArray(" Name=\"Customer\" Value=\"'ACME &amp; Sons'\""),
            QByteArray(" Name=\"Rate\" Value=\"2 * 3\"")})
        asList += QByteArray("\x01", 1) + longString(item) + QByteArray(1, '\0');
    asList += QByteArray(1, '\0') + shortString("Style") + "\x01" + QByteArray(2, '\0');

    QByteArray asCollection = shortString("Variables") + "\x0E";
    asCollection += QByteArray("\x01", 1) + shortString("Name") + "\x06" + shortString("Customer")
        + shortString("Value") + "\x06" + shortString("'ACME & Sons'") + QByteArray(1, '\0');
    asCollection += QByteArray("\x01", 1) + shortString("Name") + "\x06" + shortString("Rate") + shortString("Value")
        + "\x06" + shortString("2 * 3") + QByteArray(1, '\0');
    asCollection += QByteArray(2, '\0');

    for (const QByteArray &blob : {asList, asCollection}) {
        SCOPED_TRACE(blob.toHex().toStdString());
        ReportPropData data;
        ASSERT_TRUE(readReportPropData(blob, &data));
        ASSERT_EQ(data.variables.size(), 2u); // not the category
        EXPECT_EQ(data.variables[0], std::make_pair(u"Customer"_s, u"'ACME & Sons'"_s));
        EXPECT_EQ(data.variables[1], std::make_pair(u"Rate"_s, u"2 * 3"_s));

        // The report's memos print them.
        const QString xml = u"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\" PropData=\"%1\">"
                            u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">"
                            u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"40\" Width=\"718\">"
                            u"<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
                            u"Text=\"[Customer]: [Rate]\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>"_s.arg(
                                QString::fromLatin1(blob.toHex().toUpper()));
        Report report;
        ASSERT_TRUE(reporttest::prepare(report, xml.toUtf8()));
        ASSERT_TRUE(reporttest::hasItems(report.prepared().pages[0], {u"M"_s}));
        EXPECT_EQ(report.prepared().pages[0].find(u"M"_s)->text, u"ACME & Sons: 6"_s);
    }
    ReportPropData data;
    ASSERT_TRUE(readReportPropData(asList, &data));
    EXPECT_EQ(data.dataSets, QStringList {u"Orders"_s});

    // Cut anywhere, the block gives what it held up to there and never reads past its end.
    for (qsizetype n = 0; n < asList.size(); ++n) {
        ReportPropData part;
        readReportPropData(asList.left(n), &part);
        EXPECT_LE(part.variables.size(), 2u);
    }
}
