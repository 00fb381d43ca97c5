/*
 * Serializes a report Template back to the XML format it was read from, changing as little of the
 * source document as it can. When the template carries a TemplateSource, a Writer maps each page,
 * band and object of the model to the element it was read from by sourceId. It then walks the
 * source tree recursively and copies untouched bytes as they are. It rewrites only the attribute
 * groups whose values differ from the model as read, and fills the source's page, band and object
 * positions with the model's items in model order. Items left over are written as new elements,
 * and positions no item fills are dropped. New elements carry only the attributes that differ from
 * the defaults the loader gives an attribute-less element of their class; without a source, a
 * whole document is generated.
 */
#include <quor/report/templatewriter.h>

#include "enumtext.h"
#include "templatesource.h"
#include "xmlreader.h"
#include <quor/report/templateloader.h>

#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QSet>

#include <array>
#include <deque>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

using Attr = QPair<QString, QString>;
using Group = std::vector<Attr>;
using Groups = std::vector<Group>;

// --- Values as the format writes them ---

QString num(double v)
{
    // Gives the shortest decimal text that reads back as the same double, in fixed notation with
    // no exponent: 2.5 gives "2.5" and 0.1 gives "0.1".
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

QString boolText(bool v)
{
    return v ? u"True"_s : u"False"_s;
}

QString colorText(const QColor &c)
{
    // An invalid QColor is written as the fixed value beside it rather than as packed channels.
    if (!c.isValid())
        return u"536870911"_s; // clNone
    // Packs red into the low byte, green into the second and blue into the third, and drops alpha:
    // red 255, green 128, blue 0 gives 255 + 128*256 = 33023.
    return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QString lineStyleText(LineStyle s)
{
    // fsSolid is passed to the table lookup as the fallback text for this style.
    return enumtext::toText(enumtext::LineStyles, s, u"fsSolid"_s);
}

QString formatKindText(DisplayFormat::Kind k)
{
    return enumtext::toText(enumtext::FormatKinds, k);
}

// Delphi's DefineProperties blob holding one binary property.
QByteArray propertyBlob(QByteArrayView name, const QByteArray &value)
{
    // The blob holds one length byte for the name, the name, the byte 0x0A, the value's size as
    // four little-endian bytes, then the value. For the name "Data" and a 300-byte value, the
    // header is 04 'D' 'a' 't' 'a' 0A 2C 01 00 00.
    QByteArray blob;
    blob.append(char(name.size())).append(name).append('\x0A');
    const quint32 len = quint32(value.size());
    for (int i = 0; i < 4; ++i)
        blob.append(char((len >> (8 * i)) & 0xFF));
    return blob + value;
}

QString pictureData(const QImage &image)
{
    // A null image gives an empty string. When a picture is cleared, writeElement sets
    // Picture.PropData to that empty value.
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray cls = "TPngImage";
    // Inside the blob, the class name comes with its own one-byte length (9 for TPngImage),
    // followed by the PNG bytes. The whole blob is then written as upper-case hex, two characters
    // per byte.
    return QString::fromLatin1(propertyBlob("Data", char(cls.size()) + cls + png).toHex().toUpper());
}

// Plain paragraphs as the RTF a rich-text object keeps.
QString richData(const QString &text)
{
    // The header declares a single font table entry and sets the size with \fs20, which RTF counts
    // in half-points.
    QByteArray rtf = "{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A newline becomes a paragraph break and a carriage return is dropped, so CRLF and LF
        // text give the same RTF.
        if (u == u'\n')
            rtf += "\\par ";
        else if (u == u'\r')
            continue;
        else if (u == u'\\' || u == u'{' || u == u'}')
            rtf.append('\\').append(char(u));
        else if (u >= 0x20 && u < 0x80)
            rtf.append(char(u));
        else
            rtf += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    rtf += '}';
    return QString::fromLatin1(propertyBlob("RichEdit", rtf).toHex().toUpper());
}

// --- The attributes of each model item, in groups written together ---

Group fontGroup(const FontSpec &f, const QString &prefix, bool parentFontKey)
{
    // Font groups always have the same keys in the same order, so two fonts' groups compare equal
    // only when all values match. The ParentFont entry, used for objects and bands but not pages
    // or highlights, is always False. As a result, writing a changed font also ends inheritance
    // from the parent. Charset is always written as 1.
    Group g;
    if (parentFontKey)
        g.push_back({u"ParentFont"_s, u"False"_s});
    g.push_back({prefix + u"Charset"_s, u"1"_s});
    g.push_back({prefix + u"Color"_s, colorText(f.color)});
    g.push_back({prefix + u"Height"_s, QString::number(f.height)});
    g.push_back({prefix + u"Name"_s, f.family});
    g.push_back({prefix + u"Style"_s, QString::number(f.style)});
    return g;
}

// `allSides`: write each side's line even when all four are alike (the element being written over
// has lines of its own that would otherwise stay).
Group frameGroup(const Frame &f, bool allSides)
{
    // The frame-wide colour, width and style are taken from the left line.
    Group g = {{u"Frame.Typ"_s, QString::number(f.typ)}, {u"Frame.Color"_s, colorText(f.left.color)},
        {u"Frame.Width"_s, num(f.left.width)}, {u"Frame.Style"_s, lineStyleText(f.left.style)}};
    const std::pair<const char16_t *, const FrameLine *> sides[]
        = {{u"LeftLine", &f.left}, {u"TopLine", &f.top}, {u"RightLine", &f.right}, {u"BottomLine", &f.bottom}};
    // Frame lines are compared by FrameLine equality, so uniform means the four sides are equal to
    // the left line.
    const bool uniform = f.top == f.left && f.right == f.left && f.bottom == f.left;
    for (const auto &[side, line] : sides) {
        // For a uniform frame written without allSides, no side keys are written at all: the group
        // has 7 entries instead of 19.
        if (uniform && !allSides)
            break;
        const QString p = u"Frame."_s + QString::fromUtf16(side) + u'.';
        g.push_back({p + u"Color"_s, colorText(line->color)});
        g.push_back({p + u"Width"_s, num(line->width)});
        g.push_back({p + u"Style"_s, lineStyleText(line->style)});
    }
    g.push_back({u"Frame.DropShadow"_s, boolText(f.shadow)});
    g.push_back({u"Frame.ShadowWidth"_s, num(f.shadowWidth)});
    g.push_back({u"Frame.ShadowColor"_s, colorText(f.shadowColor)});
    return g;
}

Group formatGroup(const DisplayFormat &f, const QString &prefix)
{
    // A null thousand separator is written as an empty value rather than as a character.
    return {{prefix + u"Kind"_s, formatKindText(f.kind)}, {prefix + u"FormatStr"_s, f.formatStr},
        {prefix + u"DecimalSeparator"_s, QString(f.decimalSeparator)},
        {prefix + u"ThousandSeparator"_s, f.thousandSeparator.isNull() ? QString() : QString(f.thousandSeparator)}};
}

void addEvents(Groups *g, const EventHandlers &e)
{
    // Each handler gets a group of its own, so changing one handler rewrites only that attribute.
    g->push_back({{u"OnBeforePrint"_s, e.beforePrint}});
    g->push_back({{u"OnAfterPrint"_s, e.afterPrint}});
    g->push_back({{u"OnAfterData"_s, e.afterData}});
}

Group one(const QString &key, const QString &value)
{
    return {{key, value}};
}

// Group indexes that new elements always write (name, geometry, font).
constexpr std::size_t alwaysWritten = 6;

// How an item's attributes are written: over an element (which may lack geometry of its own, as
// table cells do, or have frame lines per side) or as a new one.
struct Target
{
    // False for table cells, whose geometry groups are then pushed empty.
    bool geometry = true;
    // True when the element being written over already has per-side frame keys; frameGroup then
    // writes all four sides.
    bool frameSides = false;
};

// Position matters here: changed() and fresh() compare groups by index. Groups that don't apply,
// such as geometry for cells, are pushed empty so later indexes stay aligned. Kind-specific groups
// come after the common ones so that the common groups keep their indexes whatever the kind.
Groups objectGroups(const ReportObject &o, Target shape = {})
{
    const bool geometry = shape.geometry;
    Groups g;
    g.push_back(one(u"Name"_s, o.name));
    g.push_back(geometry ? one(u"Left"_s, num(o.rect.left())) : Group());
    g.push_back(geometry ? one(u"Top"_s, num(o.rect.top())) : Group());
    g.push_back(geometry ? one(u"Width"_s, num(o.rect.width())) : Group());
    g.push_back(geometry ? one(u"Height"_s, num(o.rect.height())) : Group());
    g.push_back(fontGroup(o.font, u"Font."_s, true));
    g.push_back(one(u"Visible"_s, boolText(o.visible)));
    g.push_back(one(u"Align"_s, enumtext::toText(enumtext::ObjectAligns, o.align)));
    g.push_back(one(u"StretchMode"_s, enumtext::toText(enumtext::StretchModes, o.stretch)));
    g.push_back(one(u"ShiftMode"_s, enumtext::toText(enumtext::ShiftModes, o.shift)));
    g.push_back(frameGroup(o.frame, shape.frameSides));
    g.push_back(one(u"Fill.BackColor"_s, colorText(o.fill)));
    g.push_back(one(u"DataSetName"_s, o.dataSet));
    g.push_back(one(u"DataField"_s, o.dataField));
    addEvents(&g, o.events);
    switch (o.kind) {
    case ReportObject::Memo:
    case ReportObject::Rich:
        // Rich objects keep their text as RTF in PropData and memos as Text. writeStartTag maps
        // Text onto Memo.Text when the element has only that key.
        g.push_back(o.kind == ReportObject::Rich ? one(u"PropData"_s, richData(o.text)) : one(u"Text"_s, o.text));
        g.push_back(one(u"HAlign"_s, enumtext::toText(enumtext::HAligns, o.hAlign)));
        g.push_back(one(u"VAlign"_s, enumtext::toText(enumtext::VAligns, o.vAlign)));
        g.push_back(one(u"WordWrap"_s, boolText(o.wordWrap)));
        g.push_back(one(u"AutoWidth"_s, boolText(o.autoWidth)));
        g.push_back(one(u"AllowExpressions"_s, boolText(o.allowExpressions)));
        g.push_back(one(u"AllowHTMLTags"_s, boolText(o.allowHtml)));
        g.push_back(one(u"HideZeros"_s, boolText(o.hideZeros)));
        g.push_back(one(u"Underlines"_s, boolText(o.underlines)));
        g.push_back(one(u"GapX"_s, num(o.gapX)));
        g.push_back(one(u"GapY"_s, num(o.gapY)));
        g.push_back(one(u"LineSpacing"_s, num(o.lineSpacing)));
        g.push_back(one(u"CharSpacing"_s, num(o.charSpacing)));
        g.push_back(one(u"Rotation"_s, QString::number(o.rotation)));
        // The two delimiters are joined by a comma: "[" and "]" give "[,]".
        g.push_back(one(u"ExpressionDelimiters"_s, o.exprOpen + u',' + o.exprClose));
        g.push_back(formatGroup(o.displayFormat, u"DisplayFormat."_s));
        // With a highlight, one group of 10 attributes is written: five highlight keys plus a
        // five-key font without ParentFont. Without one, only an empty condition is written. Any
        // other Highlight keys an existing element has therefore stay as they were read.
        if (o.hasHighlight) {
            Group h = {{u"Highlight.Condition"_s, o.highlight.condition},
                {u"Highlight.ApplyFont"_s, boolText(o.highlight.applyFont)},
                {u"Highlight.ApplyFill"_s, boolText(o.highlight.applyFill)},
                {u"Highlight.Fill.BackColor"_s, colorText(o.highlight.fill)},
                {u"Highlight.Visible"_s, boolText(o.highlight.visible)}};
            const Group font = fontGroup(o.highlight.font, u"Highlight.Font."_s, false);
            h.insert(h.end(), font.begin(), font.end());
            g.push_back(std::move(h));
        } else {
            g.push_back(one(u"Highlight.Condition"_s, QString()));
        }
        break;
    case ReportObject::Line:
        g.push_back(one(u"Diagonal"_s, boolText(o.diagonal)));
        g.push_back(one(u"ArrowEnd"_s, boolText(o.arrowEnd)));
        g.push_back(one(u"ArrowStart"_s, boolText(o.arrowStart)));
        break;
    case ReportObject::Shape:
        g.push_back(one(u"Shape"_s, enumtext::toText(enumtext::Shapes, std::clamp(o.shape, 0, 6))));
        g.push_back(one(u"Curve"_s, num(o.curve)));
        break;
    case ReportObject::Picture:
        g.push_back(one(u"Center"_s, boolText(o.center)));
        g.push_back(one(u"Stretched"_s, boolText(o.stretched)));
        g.push_back(one(u"KeepAspectRatio"_s, boolText(o.keepAspect)));
        g.push_back(one(u"FileLink"_s, o.fileLink));
        break;
    case ReportObject::Barcode:
    case ReportObject::Barcode2D:
        g.push_back(one(u"BarType"_s, o.barType));
        g.push_back(one(u"Expression"_s, o.expression));
        g.push_back(one(u"Text"_s, o.text));
        g.push_back(one(u"ShowText"_s, boolText(o.showText)));
        g.push_back(one(u"CalcCheckSum"_s, boolText(o.calcChecksum)));
        g.push_back(one(u"Zoom"_s, num(o.zoom)));
        g.push_back(one(u"WideBarRatio"_s, num(o.wideBarRatio)));
        g.push_back(one(u"Rotation"_s, QString::number(o.rotation)));
        g.push_back(one(u"ColorBar"_s, colorText(o.barColor)));
        break;
    case ReportObject::CheckBox:
        g.push_back(one(u"Expression"_s, o.expression));
        g.push_back(one(u"Checked"_s, boolText(o.checked)));
        g.push_back(one(u"CheckStyle"_s, enumtext::toText(enumtext::CheckStyles, std::clamp(o.checkStyle, 0, 3))));
        g.push_back(one(u"CheckColor"_s, colorText(o.checkColor)));
        break;
    case ReportObject::Subreport:
        g.push_back(one(u"Page"_s, o.subreportPage));
        g.push_back(one(u"PrintOnParent"_s, boolText(o.printOnParent)));
        break;
    case ReportObject::Gradient:
        g.push_back(one(u"BeginColor"_s, colorText(o.beginColor)));
        g.push_back(one(u"EndColor"_s, colorText(o.endColor)));
        // The vertical flag itself is the index looked up in the gradient style table.
        g.push_back(one(u"Style"_s, enumtext::toText(enumtext::GradientStyles, o.gradientVertical)));
        break;
    case ReportObject::Chart:
    // These kinds contribute only the common groups, so their own attributes in an existing
    // element are kept as read.
    case ReportObject::Unsupported:
        break;
    }
    return g;
}

// Bands always write their geometry; only the frameSides part of the target is used.
Groups bandGroups(const Band &b, Target shape = {})
{
    Groups g;
    g.push_back(one(u"Name"_s, b.name));
    g.push_back(one(u"Left"_s, num(b.rect.left())));
    g.push_back(one(u"Top"_s, num(b.rect.top())));
    g.push_back(one(u"Width"_s, num(b.rect.width())));
    g.push_back(one(u"Height"_s, num(b.rect.height())));
    g.push_back(fontGroup(b.font, u"Font."_s, true));
    g.push_back(one(u"Visible"_s, boolText(b.visible)));
    g.push_back(one(u"Stretched"_s, boolText(b.stretched)));
    g.push_back(one(u"StartNewPage"_s, boolText(b.startNewPage)));
    g.push_back(one(u"ReprintOnNewPage"_s, boolText(b.reprintOnNewPage)));
    g.push_back(one(u"KeepTogether"_s, boolText(b.keepTogether)));
    g.push_back(one(u"AllowSplit"_s, boolText(b.allowSplit)));
    g.push_back(one(u"PrintOnFirstPage"_s, boolText(b.printOnFirstPage)));
    g.push_back(one(u"PrintOnLastPage"_s, boolText(b.printOnLastPage)));
    g.push_back(one(u"PrintIfDetailEmpty"_s, boolText(b.printIfDetailEmpty)));
    g.push_back(one(u"PrintChildIfInvisible"_s, boolText(b.printChildIfInvisible)));
    g.push_back(one(u"Child"_s, b.child));
    // The component reference goes with the name: a band whose data set is cleared or changed
    // must not keep reading the old one through it.
    g.push_back({{u"DataSet"_s, b.dataSet}, {u"DataSetName"_s, b.dataSet}});
    g.push_back(one(u"RowCount"_s, QString::number(b.rowCount)));
    g.push_back(one(u"Filter"_s, b.filter));
    g.push_back(one(u"Condition"_s, b.condition));
    g.push_back(one(u"Columns"_s, QString::number(b.columns)));
    g.push_back(one(u"ColumnWidth"_s, num(b.columnWidth)));
    g.push_back(one(u"ColumnGap"_s, num(b.columnGap)));
    g.push_back(frameGroup(b.frame, shape.frameSides));
    g.push_back(one(u"Fill.BackColor"_s, colorText(b.fill)));
    addEvents(&g, b.events);
    return g;
}

// Matches the size in either orientation, with a tolerance of 0.5 on each side. For example, 297 x
// 210 and 210.3 x 297.4 both match the first entry. Any size not listed is written as 256.
QString paperSize(double w, double h)
{
    const auto is = [&](double a, double b) {
        return (qAbs(w - a) < 0.5 && qAbs(h - b) < 0.5) || (qAbs(w - b) < 0.5 && qAbs(h - a) < 0.5);
    };
    if (is(210, 297))
        return u"9"_s;
    if (is(215.9, 279.4))
        return u"1"_s;
    if (is(148, 210))
        return u"11"_s;
    if (is(297, 420))
        return u"8"_s;
    return u"256"_s;
}

Groups pageGroups(const Page &p, Target shape = {})
{
    Groups g;
    g.push_back(one(u"Name"_s, p.name));
    // Width, height and the code are in one group, so changing either dimension also rewrites the
    // code.
    g.push_back({{u"PaperWidth"_s, num(p.paperWidth)}, {u"PaperHeight"_s, num(p.paperHeight)},
        {u"PaperSize"_s, paperSize(p.paperWidth, p.paperHeight)}});
    g.push_back(one(u"Orientation"_s, p.landscape ? u"poLandscape"_s : u"poPortrait"_s));
    g.push_back(one(u"LeftMargin"_s, num(p.leftMargin)));
    g.push_back(one(u"TopMargin"_s, num(p.topMargin)));
    g.push_back(fontGroup(p.font, u"Font."_s, false));
    g.push_back(one(u"RightMargin"_s, num(p.rightMargin)));
    g.push_back(one(u"BottomMargin"_s, num(p.bottomMargin)));
    g.push_back(one(u"Visible"_s, boolText(p.visible)));
    g.push_back(one(u"TitleBeforeHeader"_s, boolText(p.titleBeforeHeader)));
    g.push_back(one(u"PrintOnPreviousPage"_s, boolText(p.printOnPreviousPage)));
    g.push_back(one(u"ResetPageNumbers"_s, boolText(p.resetPageNumbers)));
    g.push_back(one(u"EndlessHeight"_s, boolText(p.endlessHeight)));
    g.push_back(frameGroup(p.frame, shape.frameSides));
    addEvents(&g, p.events);
    return g;
}

Groups rootGroups(const Template &t)
{
    // These are five single-attribute groups. writeNewRoot compares them against no groups, so all
    // five are written there, even when empty.
    return {one(u"ReportOptions.Name"_s, t.reportName), one(u"EngineOptions.DoublePass"_s, boolText(t.doublePass)),
        one(u"ScriptText.Text"_s, t.script), one(u"OnStartReport"_s, t.onStartReport),
        one(u"OnStopReport"_s, t.onStopReport)};
}

// The attributes of the groups that differ between what was read and what the model holds.
std::vector<Attr> changed(const Groups &now, const Groups &before)
{
    // Differences are found per group, and a differing group is written whole. For example,
    // changing only Frame.Width on a uniform frame writes all 7 frame attributes. Empty
    // placeholder groups add nothing. Groups beyond the end of before are all written.
    std::vector<Attr> out;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (i >= before.size() || now[i] != before[i])
            out.insert(out.end(), now[i].begin(), now[i].end());
    }
    return out;
}

// The attributes a new element writes: what differs from the reader's defaults for its class.
std::vector<Attr> fresh(const Groups &now, const Groups &defaults)
{
    // The first six groups are written even when they equal the defaults. For example, a new memo
    // at the default position still gets Name, Left, Top, Width, Height and all Font keys, while
    // Visible is written only when it differs.
    std::vector<Attr> out;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (i < alwaysWritten || i >= defaults.size() || now[i] != defaults[i])
            out.insert(out.end(), now[i].begin(), now[i].end());
    }
    return out;
}

bool sameVariables(const std::vector<Variable> &a, const std::vector<Variable> &b)
{
    // The four-iterator std::equal returns false when the sizes differ. Only name and expression
    // are compared.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const Variable &x, const Variable &y) { return x.name == y.name && x.expression == y.expression; });
}

bool sameFormats(const std::vector<DisplayFormat> &a, const std::vector<DisplayFormat> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DisplayFormat &x, const DisplayFormat &y) {
        return x.kind == y.kind && x.formatStr == y.formatStr && x.decimalSeparator == y.decimalSeparator
            && x.thousandSeparator == y.thousandSeparator;
    });
}

// A template with one page, one band and, optionally, one object of a class, read back: the
// defaults the reader gives items written without attributes.
Template defaultsTemplate(const QString &bandClass, const QString &objectClass)
{
    // The tree is built directly as attribute-less nodes and read through TemplateLoader::build,
    // so the defaults are whatever the loader assigns. If the loader's defaults change, what new
    // elements leave out changes with them.
    XmlNode root;
    root.name = u"TfrxReport"_s;
    XmlNode page;
    page.name = u"TfrxReportPage"_s;
    XmlNode band;
    band.name = bandClass;
    if (!objectClass.isEmpty()) {
        XmlNode object;
        object.name = objectClass;
        band.children.push_back(std::move(object));
    }
    page.children.push_back(std::move(band));
    root.children.push_back(std::move(page));
    return TemplateLoader::build(root);
}

const ReportObject &defaultObject(const QString &cls)
{
    // Defaults are cached per class name in a function-local static for the life of the process,
    // so the loader runs once per class.
    static QHash<QString, ReportObject> cache;
    auto it = cache.find(cls);
    if (it == cache.end()) {
        const Template t = defaultsTemplate(u"TfrxMasterData"_s, cls);
        const auto &objects = t.pages.front().bands.front().objects;
        // When the loader produces no object for the class, a default-constructed ReportObject
        // serves as the defaults.
        it = cache.insert(cls, objects.empty() ? ReportObject() : objects.front());
    }
    return *it;
}

const Band &defaultBand(const QString &cls)
{
    static QHash<QString, Band> cache;
    auto it = cache.find(cls);
    if (it == cache.end())
        it = cache.insert(cls, defaultsTemplate(cls, {}).pages.front().bands.front());
    return *it;
}

const Page &defaultPage()
{
    // The default page is built once, on first use, and then shared.
    static const Page page = defaultsTemplate(u"TfrxMasterData"_s, {}).pages.front();
    return page;
}

// --- The writer ---

class Writer
{
public:
    // The template is kept by reference, and the maps below hold pointers into its vectors, so the
    // template must outlive the writer and stay unchanged while it runs.
    explicit Writer(const Template &t)
        : m_t(t)
        , m_src(t.source.get())
    {
        if (m_src) {
            // New lines use CRLF if the source contains any CRLF, else LF, so added lines match
            // the file. With no source, m_nl keeps its CRLF default.
            m_nl = m_src->bytes.contains("\r\n") ? "\r\n" : "\n";
            indexLoaded();
            indexCurrent();
        }
    }

    QByteArray run()
    {
        // With no source, or one with no elements, a complete new document is written, starting
        // with an XML declaration.
        if (!m_src || m_src->elements.empty()) {
            m_out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + m_nl;
            writeNewRoot();
            m_out += m_nl;
            return m_out;
        }
        const SourceElement &root = m_src->elements.front();
        m_out.reserve(m_src->bytes.size() + 1024);
        // Everything before the root element is copied as it is.
        m_out += m_src->bytes.left(root.span.start);
        writeElement(0);
        m_out += m_src->bytes.mid(root.span.end); // the designer's settings after the root
        // Byte-identical output means nothing changed. Returning original rather than bytes
        // matters for an inherited report, whose bytes are a merged tree, so its own file is
        // written back unchanged.
        if (m_out == m_src->bytes)
            return m_src->original;
        return m_out;
    }

private:
    enum class Slot { None, Page, Band, Object };
    enum class Container { None, Root, Page, Band };
    // The kind tells writeItem which type model points to: Page, Band or ReportObject.
    struct Item
    {
        Slot kind;
        const void *model;
    };

    const SourceElement &element(int id) const { return m_src->elements[std::size_t(id)]; }
    QByteArrayView bytes(qsizetype from, qsizetype to) const
    {
        // Returns the half-open range from..to of the source bytes.
        return QByteArrayView(m_src->bytes).sliced(from, to - from);
    }

    bool isCell(int id) const
    {
        const int parent = element(id).parent;
        // A table cell is any element whose parent is a TfrxTableRow.
        return parent >= 0 && element(parent).name == u"TfrxTableRow";
    }

    void indexLoaded()
    {
        // Maps each sourceId to the item of the model as read. Objects of pages and of bands share
        // one map.
        const Template &t = m_src->loaded;
        for (const Page &p : t.pages) {
            m_oldPages.insert(p.sourceId, &p);
            for (const ReportObject &o : p.objects)
                m_oldObjects.insert(o.sourceId, &o);
            for (const Band &b : p.bands) {
                m_oldBands.insert(b.sourceId, &b);
                for (const ReportObject &o : b.objects)
                    m_oldObjects.insert(o.sourceId, &o);
            }
        }
    }

    // The model's items by the element they were read from; a copy carrying an id already
    // taken, or an id that names another kind of item, counts as new.
    void indexCurrent()
    {
        const auto object = [this](const ReportObject &o) {
            const ReportObject *old = m_oldObjects.value(o.sourceId);
            // The old item must have the same class and kind, so the groups compared later
            // describe the same shape. When two items share an id, the first one met in model
            // order claims it.
            if (old && old->className == o.className && old->kind == o.kind && !m_objects.contains(o.sourceId))
                m_objects.insert(o.sourceId, &o);
        };
        for (const Page &p : m_t.pages) {
            // Pages need only an id that was read as a page and is still free.
            if (m_oldPages.contains(p.sourceId) && !m_pages.contains(p.sourceId))
                m_pages.insert(p.sourceId, &p);
            for (const ReportObject &o : p.objects)
                object(o);
            for (const Band &b : p.bands) {
                const Band *old = m_oldBands.value(b.sourceId);
                if (old && old->className == b.className && old->type == b.type && !m_bands.contains(b.sourceId))
                    m_bands.insert(b.sourceId, &b);
                for (const ReportObject &o : b.objects)
                    object(o);
            }
        }
    }

    // Comparing pointers means only the exact item that indexCurrent registered counts. A copy
    // carrying the same id is written as a new element.
    bool isOwnElement(const ReportObject &o) const { return o.sourceId >= 0 && m_objects.value(o.sourceId) == &o; }
    bool isOwnElement(const Band &b) const { return b.sourceId >= 0 && m_bands.value(b.sourceId) == &b; }
    bool isOwnElement(const Page &p) const { return p.sourceId >= 0 && m_pages.value(p.sourceId) == &p; }

    // The white space in front of an element on its line.
    QByteArray indentOf(int id) const
    {
        const qsizetype start = element(id).span.start;
        qsizetype i = start;
        // Walks back over spaces and tabs only. For "\n    <TfrxMemoView" this gives four spaces;
        // any other byte stops the walk.
        while (i > 0 && (m_src->bytes[i - 1] == ' ' || m_src->bytes[i - 1] == '\t'))
            --i;
        return m_src->bytes.mid(i, start - i);
    }

    void writeAttributes(const std::vector<Attr> &attrs, char quote = '"')
    {
        // Keys are written as raw UTF-8 and only values are escaped.
        for (const auto &[key, value] : attrs)
            m_out.append(' ')
                .append(key.toUtf8())
                .append('=')
                .append(quote)
                .append(escaped(value, quote))
                .append(quote);
    }

    static QByteArray escaped(const QString &value, char quote)
    {
        // The rest of the escaping is left to escapeAttribute; an apostrophe is additionally
        // written as &apos; when the value sits in single quotes.
        QByteArray v = escapeAttribute(value);
        if (quote == '\'')
            v.replace('\'', "&apos;");
        return v;
    }

    // The start tag of an existing element with `sets` applied: values replaced in place, new
    // attributes added after the last one.
    void writeStartTag(int id, const std::vector<Attr> &sets, bool open)
    {
        const SourceElement &e = element(id);
        std::vector<std::pair<int, QString>> replaced;
        std::vector<Attr> added;
        // Each set either replaces the value of an attribute the element already has or is
        // appended as a new one.
        for (const Attr &a : sets) {
            qsizetype i = e.keys.indexOf(a.first);
            // A memo read with Memo.Text and no Text key has its text written back under
            // Memo.Text.
            if (i < 0 && a.first == u"Text" && !e.keys.contains(u"Text"_s))
                i = e.keys.indexOf(u"Memo.Text"_s);
            if (i < 0)
                added.push_back(a);
            else
                replaced.push_back({int(i), a.second});
        }
        // Sorting by attribute index lets the copy move forward through the source once. The bytes
        // between values, such as keys, spacing and untouched attributes, are copied as they were.
        std::sort(replaced.begin(), replaced.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        qsizetype pos = e.span.start;
        for (const auto &[i, value] : replaced) {
            const XmlSpan::Attribute &at = e.span.attributes[std::size_t(i)];
            m_out.append(bytes(pos, at.valueStart));
            // The quote character is the byte just before the value, so a single-quoted value
            // stays single-quoted and is escaped for that quote.
            m_out += escaped(value, m_src->bytes[at.valueStart - 1]);
            pos = at.valueEnd;
        }
        m_out.append(bytes(pos, e.span.attrsEnd));
        writeAttributes(added);
        // A self-closing tag that must take children loses its original ending and gets '>'
        // instead; writeElement then adds the closing tag.
        if (open && e.span.empty)
            m_out += '>';
        else
            m_out.append(bytes(e.span.attrsEnd, e.span.tagEnd));
    }

    struct Plan
    {
        // The queues hold the model's items in model order and are consumed from the front as the
        // matching source positions are met.
        std::deque<Item> pages, bands, objects;
        QHash<QString, QByteArray> replace; // child elements by name: new text, or empty to drop
        std::deque<Item> &queue(Slot s) { return s == Slot::Page ? pages : (s == Slot::Band ? bands : objects); }
    };

    // What a child element of a container holds: an item of the model as read, or nothing the
    // model knows (written back as it is).
    Slot slotOf(int child, Container container) const
    {
        // Decides, from the model as read, what kind of item a child element of a container holds.
        switch (container) {
        case Container::Root:
            return m_oldPages.contains(child) ? Slot::Page : Slot::None;
        case Container::Page:
            if (m_oldBands.contains(child))
                return Slot::Band;
            // A child of a page that isn't a band may still be an object placed directly on the
            // page.
            [[fallthrough]];
        case Container::Band:
            // Table cells never count as slots; they are written where they stand, inside their
            // rows.
            return m_oldObjects.contains(child) && !isCell(child) ? Slot::Object : Slot::None;
        case Container::None:
            break;
        }
        return Slot::None;
    }

    template<typename T> static void queueItems(std::deque<Item> *q, const std::vector<T> &items, Slot kind)
    {
        // Stores pointers into the vector, which stay valid because m_t isn't modified while
        // writing.
        for (const T &x : items)
            q->push_back({kind, &x});
    }

    void queueObjects(std::deque<Item> *q, const std::vector<ReportObject> &objects) const
    {
        for (const ReportObject &o : objects) {
            // Only cells that own their element are skipped. A new or copied cell object is queued
            // and written as a plain object.
            if (isOwnElement(o) && isCell(o.sourceId))
                continue; // written inside its table
            q->push_back({Slot::Object, &o});
        }
    }

    Target shapeOf(int id) const
    {
        Target shape;
        shape.geometry = !isCell(id);
        // Per-side keys have exactly two dots: "Frame.LeftLine.Color" counts, "Frame.Color"
        // doesn't.
        shape.frameSides = std::any_of(e(id).keys.cbegin(), e(id).keys.cend(),
            [](const QString &k) { return k.startsWith(u"Frame.") && k.count(u'.') == 2; });
        return shape;
    }
    const SourceElement &e(int id) const { return element(id); }

    // Writes an element of the source with the changes the model makes to it.
    void writeElement(int id)
    {
        const SourceElement &e = element(id);
        const Target shape = shapeOf(id);
        std::vector<Attr> sets;
        Plan plan;
        Container containerKind = Container::None;
        // For the root, this step computes the template-wide attributes, queues every page, and
        // regenerates the Datasets and Variables lists only when they differ from the model as
        // read.
        if (id == 0) {
            containerKind = Container::Root;
            sets = changed(rootGroups(m_t), rootGroups(m_src->loaded));
            queueItems(&plan.pages, m_t.pages, Slot::Page);
            if (m_t.dataSets != m_src->loaded.dataSets)
                plan.replace.insert(u"Datasets"_s, dataSetsXml(indentOf(id) + "  "));
            if (!sameVariables(m_t.variables, m_src->loaded.variables))
                plan.replace.insert(u"Variables"_s, variablesXml(indentOf(id) + "  "));
        } else if (const Page *p = m_pages.value(id)) {
            containerKind = Container::Page;
            // Both sides are built with the same shape so that their group indexes line up.
            sets = changed(pageGroups(*p, shape), pageGroups(*m_oldPages.value(id), shape));
            queueItems(&plan.bands, p->bands, Slot::Band);
            queueObjects(&plan.objects, p->objects);
        } else if (const Band *b = m_bands.value(id)) {
            containerKind = Container::Band;
            sets = changed(bandGroups(*b, shape), bandGroups(*m_oldBands.value(id), shape));
            queueObjects(&plan.objects, b->objects);
        } else if (const ReportObject *o = m_objects.value(id)) {
            // The old item always exists here, because indexCurrent registers only ids found in
            // m_oldObjects.
            const ReportObject &old = *m_oldObjects.value(id);
            sets = changed(objectGroups(*o, shape), objectGroups(old, shape));
            // The image is in no group, so it is compared on its own; a changed image is written
            // as new Picture.PropData.
            if (o->kind == ReportObject::Picture && !(o->image == old.image))
                sets.push_back({u"Picture.PropData"_s, pictureData(o->image)});
            if (!sameFormats(o->formats, old.formats))
                plan.replace.insert(u"Formats"_s, formatsXml(*o, indentOf(id) + "  "));
        } else if (e.children.empty()) {
            m_out.append(bytes(e.span.start, e.span.end));
            return;
        }
        // This step is reached for items read under elements the writer doesn't model. If no
        // current item claims the element, nothing is written for it; cells are exempt and are
        // written as read.
        if (m_oldPages.contains(id) || m_oldBands.contains(id) || m_oldObjects.contains(id)) {
            if (!m_pages.contains(id) && !m_bands.contains(id) && !m_objects.contains(id) && !isCell(id))
                return; // deleted (a slot that nothing filled never gets here)
        }
        // The element needs an open tag if any replacement has text or any item is queued.
        const bool adds
            = std::any_of(plan.replace.cbegin(), plan.replace.cend(), [](const QByteArray &x) { return !x.isEmpty(); })
            || !plan.pages.empty() || !plan.bands.empty() || !plan.objects.empty();
        writeStartTag(id, sets, adds);
        // A self-closing element with nothing to add stays as it was written.
        if (e.span.empty && !adds)
            return;
        writeContent(id, containerKind, &plan);
        // An element that was self-closing gets its closing tag on a new line at its own indent.
        if (e.span.empty)
            m_out += m_nl + indentOf(id) + "</" + e.name.toUtf8() + '>';
        else
            m_out.append(bytes(e.span.closeStart, e.span.end));
    }

    void writeContent(int id, Container containerKind, Plan *plan)
    {
        const SourceElement &e = element(id);
        // Copying resumes right after the start tag.
        qsizetype pos = e.span.tagEnd;
        // The gap used for new items defaults to a new line two spaces deeper than the element. It
        // then follows the gap before the last child written, so new items match their siblings.
        QByteArray lastGap = m_nl + indentOf(id) + "  ";
        // Items left over when a kind's last slot is filled follow that slot.
        int lastSlot[4] = {-1, -1, -1, -1};
        // Records, for each slot kind, the position of the last child of that kind; index 0
        // collects non-slot children and is never read.
        for (std::size_t i = 0; i < e.children.size(); ++i)
            lastSlot[int(slotOf(e.children[i], containerKind))] = int(i);
        QSet<QString> replacedDone;
        for (std::size_t i = 0; i < e.children.size(); ++i) {
            const int c = e.children[i];
            const SourceElement &child = element(c);
            const QByteArrayView gap = bytes(pos, child.span.start);
            pos = child.span.end;
            const Slot slot = slotOf(c, containerKind);
            // A non-slot child is either replaced by a regenerated list or written through
            // writeElement, which recurses into it.
            if (slot == Slot::None) {
                const auto r = plan->replace.constFind(child.name);
                if (r != plan->replace.cend()) {
                    // Only the first child of a replaced name gets the new text, and later
                    // duplicates are dropped. An empty replacement drops all of them, together
                    // with their leading gaps.
                    if (!replacedDone.contains(child.name) && !r->isEmpty())
                        m_out.append(gap).append(*r);
                    replacedDone.insert(child.name);
                    continue;
                }
                m_out.append(gap);
                writeElement(c);
                lastGap = gap.toByteArray();
                continue;
            }
            std::deque<Item> &q = plan->queue(slot);
            // Each slot takes the next queued item, wherever that item was read from, so
            // reordering the model reorders the output. When the queue is empty, the slot's
            // element and the gap before it are skipped, which deletes the item without leaving a
            // blank line.
            if (!q.empty()) {
                m_out.append(gap);
                writeItem(q.front(), gap.toByteArray());
                q.pop_front();
                lastGap = gap.toByteArray();
            }
            // Leftover items follow the last slot of their kind. For example, with 3 bands in the
            // source and 5 in the model, bands four and five are written after the third slot.
            if (lastSlot[int(slot)] == int(i)) {
                while (!q.empty()) {
                    m_out += lastGap;
                    writeItem(q.front(), lastGap);
                    q.pop_front();
                }
            }
        }
        // Items of kinds with no slot in this element are appended after the last child.
        for (auto *q : {&plan->pages, &plan->bands, &plan->objects}) {
            while (!q->empty()) {
                m_out += lastGap;
                writeItem(q->front(), lastGap);
                q->pop_front();
            }
        }
        // Replacements whose child wasn't in the source are appended here, unless empty.
        for (auto r = plan->replace.cbegin(); r != plan->replace.cend(); ++r) {
            if (!replacedDone.contains(r.key()) && !r->isEmpty())
                m_out.append(lastGap).append(*r);
        }
        if (e.span.empty)
            return;
        // Copies the text between the last child and the closing tag.
        m_out.append(bytes(pos, e.span.closeStart));
    }

    // Writes a model item: over its own element when it has one, else as a new element.
    // `gap` is the white space written before it, whose last line is its indent.
    void writeItem(const Item &item, const QByteArray &gap)
    {
        // The indent is whatever follows the last newline; with no newline, lastIndexOf gives -1
        // and the whole gap is used.
        const QByteArray indent = gap.mid(gap.lastIndexOf('\n') + 1);
        switch (item.kind) {
        case Slot::Page: {
            const auto &p = *static_cast<const Page *>(item.model);
            // m_written ensures an element's bytes are emitted at most once through this path; any
            // later attempt writes the item as a new element.
            if (isOwnElement(p) && !m_written.contains(p.sourceId)) {
                m_written.insert(p.sourceId);
                writeElement(p.sourceId);
            } else {
                writeNewPage(p, indent);
            }
            break;
        }
        case Slot::Band: {
            const auto &b = *static_cast<const Band *>(item.model);
            if (isOwnElement(b) && !m_written.contains(b.sourceId)) {
                m_written.insert(b.sourceId);
                writeElement(b.sourceId);
            } else {
                writeNewBand(b, indent);
            }
            break;
        }
        case Slot::Object: {
            const auto &o = *static_cast<const ReportObject *>(item.model);
            if (isOwnElement(o) && !m_written.contains(o.sourceId)) {
                m_written.insert(o.sourceId);
                writeElement(o.sourceId);
            } else {
                writeNewObject(o, indent);
            }
            break;
        }
        case Slot::None:
            break;
        }
    }

    void writeNewObject(const ReportObject &o, const QByteArray &indent)
    {
        // A new object takes its own class name when it has one, else the class for its kind.
        const QString cls = o.className.isEmpty() ? TemplateWriter::className(o.kind) : o.className;
        // Compared with the defaults of its class using the default Target, so a new object always
        // writes its geometry.
        std::vector<Attr> attrs = fresh(objectGroups(o), objectGroups(defaultObject(cls)));
        if (o.kind == ReportObject::Picture && !o.image.isNull())
            attrs.push_back({u"Picture.PropData"_s, pictureData(o.image)});
        m_out += '<' + cls.toUtf8();
        writeAttributes(attrs);
        if (o.formats.empty()) {
            m_out += "/>";
            return;
        }
        // The formats go in a child list, one level deeper, before the closing tag.
        m_out += '>' + m_nl + indent + "  " + formatsXml(o, indent + "  ") + m_nl + indent + "</" + cls.toUtf8() + '>';
    }

    void writeNewBand(const Band &b, const QByteArray &indent)
    {
        // A band whose type was changed is written with the class of its new type.
        QString cls = b.className;
        // The band's class is kept if it matches its type's class or is TfrxDMPReportTitle;
        // otherwise the class for the type is used.
        if (cls != TemplateWriter::className(b.type) && cls != u"TfrxDMPReportTitle")
            cls = TemplateWriter::className(b.type);
        m_out += '<' + cls.toUtf8();
        // Defaults are taken for the class actually written, so the attributes match what the
        // loader would assume.
        writeAttributes(fresh(bandGroups(b), bandGroups(defaultBand(cls))));
        std::deque<Item> items;
        queueObjects(&items, b.objects);
        writeChildren(items, cls, indent);
    }

    void writeNewPage(const Page &p, const QByteArray &indent)
    {
        m_out += "<TfrxReportPage";
        // Page defaults come from the loader's page, so attributes equal to those are left out.
        writeAttributes(fresh(pageGroups(p), pageGroups(defaultPage())));
        std::deque<Item> items;
        queueItems(&items, p.bands, Slot::Band);
        queueObjects(&items, p.objects);
        writeChildren(items, u"TfrxReportPage"_s, indent);
    }

    void writeChildren(const std::deque<Item> &items, const QString &cls, const QByteArray &indent)
    {
        // With no children, the start tag is self-closed.
        if (items.empty()) {
            m_out += "/>";
            return;
        }
        m_out += '>';
        const QByteArray gap = m_nl + indent + "  ";
        for (const Item &item : items) {
            m_out += gap;
            writeItem(item, gap);
        }
        m_out += m_nl + indent + "</" + cls.toUtf8() + '>';
    }

    void writeNewRoot()
    {
        m_out += "<TfrxReport";
        // Version is written first and defaults to 4.0 when the template has none.
        writeAttributes({{u"Version"_s, m_t.version.isEmpty() ? u"4.0"_s : m_t.version}});
        // Comparing against no groups writes every root attribute.
        writeAttributes(changed(rootGroups(m_t), {}));
        m_out += '>';
        const QByteArray gap = m_nl + "  ";
        if (!m_t.dataSets.isEmpty())
            m_out += gap + dataSetsXml("  ");
        if (!m_t.variables.empty())
            m_out += gap + variablesXml("  ");
        for (const Page &p : m_t.pages) {
            m_out += gap;
            writeItem({Slot::Page, &p}, gap);
        }
        m_out += m_nl + "</TfrxReport>";
    }

    QByteArray listXml(const QString &name, const std::vector<std::vector<Attr>> &items, const QByteArray &indent) const
    {
        const QByteArray tag = name.toUtf8();
        // An empty list is written as a self-closing tag.
        if (items.empty())
            return '<' + tag + "/>";
        QByteArray x = '<' + tag + '>';
        for (const auto &attrs : items) {
            x += m_nl + indent + "  <item";
            for (const auto &[key, value] : attrs)
                x += ' ' + key.toUtf8() + "=\"" + escapeAttribute(value) + '"';
            x += "/>";
        }
        return x + m_nl + indent + "</" + tag + '>';
    }

    QByteArray dataSetsXml(const QByteArray &indent) const
    {
        std::vector<std::vector<Attr>> items;
        for (const QString &name : m_t.dataSets)
            items.push_back({{u"DataSet"_s, name}, {u"DataSetName"_s, name}});
        return listXml(u"Datasets"_s, items, indent);
    }

    QByteArray variablesXml(const QByteArray &indent) const
    {
        std::vector<std::vector<Attr>> items;
        for (const Variable &v : m_t.variables)
            items.push_back({{u"Name"_s, v.name}, {u"Value"_s, v.expression}});
        return listXml(u"Variables"_s, items, indent);
    }

    QByteArray formatsXml(const ReportObject &o, const QByteArray &indent) const
    {
        std::vector<std::vector<Attr>> items;
        for (const DisplayFormat &f : o.formats)
            items.push_back(formatGroup(f, {}));
        // Empty bytes stand for no list, which the Plan uses to drop an existing Formats child.
        return o.formats.empty() ? QByteArray() : listXml(u"Formats"_s, items, indent);
    }

    const Template &m_t;
    const TemplateSource *m_src;
    QByteArray m_nl = "\r\n";
    QByteArray m_out;
    QHash<int, const Page *> m_oldPages, m_pages;
    QHash<int, const Band *> m_oldBands, m_bands;
    QHash<int, const ReportObject *> m_oldObjects, m_objects;
    QSet<int> m_written;
};

} // namespace

QByteArray TemplateWriter::toXml(const Template &t)
{
    return Writer(t).run();
}

bool TemplateWriter::save(const Template &t, const QString &path, QString *error)
{
    const QByteArray xml = toXml(t);
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = u"cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    // Without a commit the temporary file is discarded and the old file stays as it was.
    if (file.write(xml) != xml.size() || !file.commit()) {
        if (error)
            *error = u"cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

QString TemplateWriter::className(ReportObject::Kind kind)
{
    // An object of no kind the writer knows is written as a memo.
    return enumtext::toText(enumtext::ObjectClasses, kind, u"TfrxMemoView"_s);
}

QString TemplateWriter::className(BandType type)
{
    // Band types with no entry in the table are written as TfrxMasterData.
    return enumtext::toText(enumtext::BandClasses, type, u"TfrxMasterData"_s);
}

Template TemplateWriter::newReport()
{
    Template t;
    t.version = u"4.0"_s;
    // Starts from the loader's page defaults and then sets the size, orientation, margins and font
    // explicitly.
    Page page = defaultPage();
    page.name = u"Page1"_s;
    page.paperWidth = 210;
    page.paperHeight = 297;
    page.landscape = false;
    page.leftMargin = page.topMargin = page.rightMargin = page.bottomMargin = 10;
    page.font = FontSpec(); // Arial 10 pt
    // Drops the band carried over from the defaults template.
    page.bands.clear();
    t.pages.push_back(std::move(page));
    return t;
}

Band TemplateWriter::newBand(BandType type, const QString &name, double height)
{
    // Starts from the loader's defaults for the type's class. A sourceId of -1 never matches an
    // element, so the band is always written as new.
    Band b = defaultBand(className(type));
    b.name = name;
    b.rect.setHeight(height);
    b.font = FontSpec();
    b.sourceId = -1;
    return b;
}

ReportObject TemplateWriter::newObject(ReportObject::Kind kind, const QString &name, const QRectF &rect)
{
    // Starts from the defaults for the kind's class. A sourceId of -1 makes the writer write the
    // object as a new element.
    ReportObject o = defaultObject(className(kind));
    o.name = name;
    o.rect = rect;
    o.font = FontSpec();
    o.sourceId = -1;
    return o;
}

} // namespace quor::report
