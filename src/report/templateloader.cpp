/*
 * Turns a report template's XML into the Template model that the engine prints and that scripts
 * and editors work on. load reads the file and loadData drives the rest: readTree parses the
 * bytes, and for an `inherited` root it fetches the parent file, recursing up to a fixed depth,
 * and folds the child's overrides into it with mergeInherited. A TemplateSource then records each
 * element's name, attributes and place in the tree, keyed by its span number. Finally a Builder
 * walks the tree page by page, band by band and object by object, filling the model from
 * attributes with fallback defaults. Classes it cannot draw are collected once each and reported
 * as warnings at the end.
 */
#include <quor/report/templateloader.h>

#include "chart.h"
#include "enumtext.h"
#include "propdata.h"
#include "richtext.h"
#include "templatesource.h"
#include "xmlreader.h"
#include <quor/platform/filenames.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// readTree refuses an inherited root once depth reaches this value, and the top-level call starts
// at 0. So a chain may hold at most eight inherited files above the plain report they finally rest
// on.
constexpr int maxInheritanceDepth = 8;

// An absent or empty attribute yields the fallback without parsing. Otherwise the text goes to
// values::toNumber, which is given the same fallback.
double num(const XmlNode &n, QStringView key, double fallback)
{
    // attribute returns an empty string for an absent key, so absence and an empty value are
    // treated alike.
    const QString v = n.attribute(key);
    return v.isEmpty() ? fallback : values::toNumber(v, fallback);
}

bool flag(const XmlNode &n, QStringView key, bool fallback)
{
    const QString v = n.attribute(key);
    return v.isEmpty() ? fallback : values::toBool(v, fallback);
}

// Enumerations are written with a two-letter prefix (haCenter, smMaxHeight); compare the rest.
QString enumName(const XmlNode &n, QStringView key)
{
    // Example: "haCenter" skips "ha" and gives "center". An absent attribute, or one written
    // wholly in lower case, gives an empty name.
    QString v = n.attribute(key);
    qsizetype i = 0;
    while (i < v.size() && v[i].isLower())
        ++i;
    return v.mid(i).toLower();
}

LineStyle lineStyle(const QString &v)
{
    // Solid is the value handed to enumtext::fromText, and it is what the caller gets for text
    // that names no known style.
    LineStyle style = LineStyle::Solid;
    enumtext::fromText(enumtext::LineStyles, v, &style);
    return style;
}

// The four sides start from one base line built from Frame.Color, Frame.Width and Frame.Style.
// Each side then overrides only the parts its own prefixed attributes give. Example:
// Frame.Width="2" with Frame.TopLine.Width="0.5" draws the top at 0.5 and the other three sides at
// 2.
Frame readFrame(const XmlNode &n)
{
    Frame f;
    f.typ = int(num(n, u"Frame.Typ", 0));
    FrameLine base;
    base.color = values::toColor(n.attribute(u"Frame.Color", u"0"_s), Qt::black);
    base.width = num(n, u"Frame.Width", 1);
    base.style = lineStyle(n.attribute(u"Frame.Style"));
    const auto side = [&](QStringView prefix) {
        FrameLine l = base;
        const QString p = u"Frame."_s + prefix.toString();
        if (n.hasAttribute(QString(p + u".Color"_s)))
            l.color = values::toColor(n.attribute(QString(p + u".Color"_s)), base.color);
        if (n.hasAttribute(QString(p + u".Width"_s)))
            l.width = num(n, QString(p + u".Width"_s), base.width);
        if (n.hasAttribute(QString(p + u".Style"_s)))
            l.style = lineStyle(n.attribute(QString(p + u".Style"_s)));
        return l;
    };
    f.left = side(u"LeftLine");
    f.top = side(u"TopLine");
    f.right = side(u"RightLine");
    f.bottom = side(u"BottomLine");
    f.shadow = flag(n, u"Frame.DropShadow", false);
    f.shadowWidth = num(n, u"Frame.ShadowWidth", 4);
    f.shadowColor = values::toColor(n.attribute(u"Frame.ShadowColor", u"0"_s));
    return f;
}

// Starting from `parent` lets every attribute that is missing keep the parent's value. The prefix
// lets the same code read the highlight font under "Highlight.Font.".
FontSpec readFont(const XmlNode &n, const FontSpec &parent, QStringView prefix = u"Font.")
{
    const QString p = prefix.toString();
    FontSpec f = parent;
    if (n.hasAttribute(QString(p + u"Name"_s)))
        f.family = n.attribute(QString(p + u"Name"_s));
    if (n.hasAttribute(QString(p + u"Height"_s)))
        f.height = int(num(n, QString(p + u"Height"_s), -13));
    // A zero height, whether read or inherited from the parent, becomes -13, the same value used
    // when Height does not parse.
    if (f.height == 0)
        f.height = -13;
    if (n.hasAttribute(QString(p + u"Style"_s)))
        f.style = int(num(n, QString(p + u"Style"_s), 0));
    if (n.hasAttribute(QString(p + u"Color"_s)))
        f.color = values::toColor(n.attribute(QString(p + u"Color"_s)), Qt::black);
    return f;
}

QColor readFill(const XmlNode &n)
{
    // Newer writers use Fill.BackColor, older ones Color; both absent means transparent.
    if (n.hasAttribute(u"Fill.BackColor"))
        return values::toColor(n.attribute(u"Fill.BackColor"), QColor());
    // When both attributes are present, Fill.BackColor wins and Color is never read.
    if (n.hasAttribute(u"Color"))
        return values::toColor(n.attribute(u"Color"), QColor());
    return {};
}

EventHandlers readEvents(const XmlNode &n)
{
    // The handler names are trimmed so that a whitespace-only attribute counts as no handler.
    return {n.attribute(u"OnBeforePrint").trimmed(), n.attribute(u"OnAfterPrint").trimmed(),
        n.attribute(u"OnAfterData").trimmed()};
}

QByteArray hexBytes(const QString &hex)
{
    // QByteArray::fromHex skips characters that are not hex digits, so stray whitespace in the
    // attribute does not stop decoding.
    return QByteArray::fromHex(hex.toLatin1());
}

// Delphi's DefineProperties blob: a length-prefixed property name, a value type byte (0x0A:
// binary) and a 32-bit little-endian length, then the value.
QByteArray propertyBlob(const QByteArray &blob, QByteArrayView wanted)
{
    // Only the blob's first property is looked at; any other leading name returns an empty array.
    // Example: 0x04 "Data" 0x0A followed by the bytes 10 00 00 00 yields the next 16 bytes.
    if (blob.size() < 2)
        return {};
    const int nameLen = static_cast<unsigned char>(blob[0]);
    // One length byte, the name, the type byte and four length bytes must all be present before
    // any of them is read.
    if (blob.size() < 1 + nameLen + 5)
        return {};
    // The name match ignores case.
    if (QByteArrayView(blob).sliced(1, nameLen).compare(wanted, Qt::CaseInsensitive) != 0)
        return {};
    qsizetype pos = 1 + nameLen;
    if (static_cast<unsigned char>(blob[pos]) != 0x0A)
        return {};
    ++pos;
    const quint32 len = quint32(static_cast<unsigned char>(blob[pos]))
        | quint32(static_cast<unsigned char>(blob[pos + 1])) << 8
        | quint32(static_cast<unsigned char>(blob[pos + 2])) << 16
        | quint32(static_cast<unsigned char>(blob[pos + 3])) << 24;
    pos += 4;
    // The value is clamped to the bytes that are actually there, so a truncated blob gives a
    // shorter value instead of failing.
    return blob.mid(pos, std::min<qsizetype>(len, blob.size() - pos));
}

} // namespace

// The image is first looked for just after the class name and then four bytes later. It is loaded
// only where a BMP, PNG, JPEG or GIF signature starts. Example: a length byte of 7, then
// "TBitmap", then a size and "BM…": at offset 8 the size bytes do not match, and at offset 12 "BM"
// does. If neither offset works, the whole payload is tried; a null image means nothing loaded.
QImage decodePictureData(const QByteArray &payload)
{
    // The payload names the graphic class (a short string) and then holds the file image,
    // for TBitmap after a 32-bit size.
    if (payload.isEmpty())
        return {};
    const int nameLen = static_cast<unsigned char>(payload[0]);
    // A name length past the payload's end makes mid return empty data, so no signature matches
    // and control reaches the whole-payload attempt.
    qsizetype pos = 1 + nameLen;
    for (qsizetype skip : {qsizetype(0), qsizetype(4)}) {
        const QByteArray data = payload.mid(pos + skip);
        if (data.startsWith("BM") || data.startsWith("\x89PNG") || data.startsWith("\xFF\xD8")
            || data.startsWith("GIF8")) {
            QImage img;
            if (img.loadFromData(data))
                return img;
        }
    }
    QImage img;
    img.loadFromData(payload);
    return img;
}

namespace {

// One Builder fills one Template per build call. skippedClasses holds each unsupported class or
// reason once, and build turns the list into warnings after everything else has been read.
struct Builder
{
    Template t;
    QStringList skippedClasses;

    void skip(const QString &what)
    {
        if (!skippedClasses.contains(what))
            skippedClasses.append(what);
    }

    // Geometry, frame, fill, font, events and data binding are filled for every element, and then
    // the kind-specific fields. A false return means the element is unsupported or its chart
    // cannot be read; every caller then drops the object.
    bool readObject(const XmlNode &n, const FontSpec &parentFont, ReportObject *o)
    {
        const QString &cls = n.name;
        o->className = cls;
        o->sourceId = n.span;
        o->events = readEvents(n);
        o->name = n.attribute(u"Name");
        o->rect = QRectF(num(n, u"Left", 0), num(n, u"Top", 0), num(n, u"Width", 0), num(n, u"Height", 0));
        o->visible = flag(n, u"Visible", true);
        o->align = enumtext::fromName(enumtext::ObjectAligns, enumName(n, u"Align"), ObjectAlign::None);
        o->stretch = enumtext::fromName(enumtext::StretchModes, enumName(n, u"StretchMode"), StretchMode::None);
        o->shift = enumtext::fromName(enumtext::ShiftModes, enumName(n, u"ShiftMode"), ShiftMode::Always);
        o->frame = readFrame(n);
        o->fill = readFill(n);
        // ParentFont, true by default, copies the enclosing band's or page's font. Otherwise the
        // font is read onto a default FontSpec, not onto the parent font.
        o->font = flag(n, u"ParentFont", true) ? parentFont : readFont(n, FontSpec());
        o->dataSet = n.attribute(u"DataSetName");
        o->dataField = n.attribute(u"DataField");

        // The kind the class names; a class of no kind the engine draws is skipped.
        ReportObject::Kind kind = ReportObject::Unsupported;
        enumtext::fromText(enumtext::ObjectClasses, cls, &kind);
        // Memo and rich views share the memo reading. A rich view then replaces its text with the
        // plain text of the RichEdit property in PropData.
        if (kind == ReportObject::Memo || kind == ReportObject::Rich) {
            o->kind = ReportObject::Memo;
            o->sysMemo = cls == u"TfrxSysMemoView";
            o->text = n.hasAttribute(u"Text") ? n.attribute(u"Text") : n.attribute(u"Memo.Text");
            if (kind == ReportObject::Rich) {
                o->kind = ReportObject::Rich;
                o->text = rtfToPlainText(propertyBlob(hexBytes(n.attribute(u"PropData")), "RichEdit"));
                o->allowExpressions = true;
            }
            // A data-bound memo with no text prints its field. Example: DataSetName "Orders" with
            // DataField "Total" gives the text [Orders."Total"].
            if (o->text.isEmpty() && !o->dataField.isEmpty() && !o->dataSet.isEmpty())
                o->text = u"[%1.\"%2\"]"_s.arg(o->dataSet, o->dataField);
            o->hAlign = enumtext::fromName(enumtext::HAligns, enumName(n, u"HAlign"), HAlign::Left);
            o->vAlign = enumtext::fromName(enumtext::VAligns, enumName(n, u"VAlign"), VAlign::Top);
            o->wordWrap = flag(n, u"WordWrap", true);
            o->autoWidth = flag(n, u"AutoWidth", false);
            o->allowExpressions = flag(n, u"AllowExpressions", true);
            o->allowHtml = flag(n, u"AllowHTMLTags", false);
            o->hideZeros = flag(n, u"HideZeros", false);
            o->underlines = flag(n, u"Underlines", false);
            o->gapX = num(n, u"GapX", 2);
            o->gapY = num(n, u"GapY", 1);
            o->lineSpacing = num(n, u"LineSpacing", 2);
            o->charSpacing = num(n, u"CharSpacing", 0);
            o->rotation = int(num(n, u"Rotation", 0));
            // Only the first comma splits the pair, so "<<,>>" gives "<<" and ">>". An empty side
            // resets both to square brackets. Without a comma, the delimiters keep the values
            // ReportObject starts with.
            const QString delims = n.attribute(u"ExpressionDelimiters");
            if (!delims.isEmpty() && delims.contains(u',')) {
                const qsizetype comma = delims.indexOf(u',');
                o->exprOpen = delims.left(comma);
                o->exprClose = delims.mid(comma + 1);
                if (o->exprOpen.isEmpty() || o->exprClose.isEmpty()) {
                    o->exprOpen = u"["_s;
                    o->exprClose = u"]"_s;
                }
            }
            o->displayFormat = readFormat(n, u"DisplayFormat.");
            // Each item under a Formats child is read with no prefix and appended after the
            // object's own DisplayFormat.
            for (const XmlNode &c : n.children) {
                if (c.name == u"Formats") {
                    for (const XmlNode &item : c.children)
                        o->formats.push_back(readFormat(item, u""));
                }
            }
            // A highlight is recorded only when its condition has non-blank text. Its font starts
            // from the object's own font, so only the attributes given under Highlight.Font.
            // differ.
            if (n.hasAttribute(u"Highlight.Condition") && !n.attribute(u"Highlight.Condition").trimmed().isEmpty()) {
                o->hasHighlight = true;
                o->highlight.condition = n.attribute(u"Highlight.Condition");
                o->highlight.applyFont = flag(n, u"Highlight.ApplyFont", true);
                o->highlight.applyFill = flag(n, u"Highlight.ApplyFill", true);
                o->highlight.font = readFont(n, o->font, u"Highlight.Font.");
                // Highlight.Fill.BackColor takes precedence, and Highlight.Color is read only when
                // it is absent.
                o->highlight.fill = n.hasAttribute(u"Highlight.Fill.BackColor")
                    ? values::toColor(n.attribute(u"Highlight.Fill.BackColor"), QColor())
                    : values::toColor(n.attribute(u"Highlight.Color", u"536870911"_s), QColor());
                o->highlight.visible = flag(n, u"Highlight.Visible", true);
            }
        } else if (kind == ReportObject::Line) {
            o->kind = ReportObject::Line;
            o->diagonal = flag(n, u"Diagonal", false);
            o->arrowEnd = flag(n, u"ArrowEnd", false);
            o->arrowStart = flag(n, u"ArrowStart", false);
        } else if (kind == ReportObject::Shape) {
            o->kind = ReportObject::Shape;
            o->shape = enumtext::fromName(enumtext::Shapes, enumName(n, u"Shape"), 0);
            o->curve = num(n, u"Curve", 2);
        } else if (kind == ReportObject::Picture) {
            o->kind = ReportObject::Picture;
            o->center = flag(n, u"Center", false);
            o->stretched = flag(n, u"Stretched", true);
            o->keepAspect = flag(n, u"KeepAspectRatio", true);
            o->fileLink = n.attribute(u"FileLink");
            if (n.hasAttribute(u"Picture.PropData"))
                o->image = decodePictureData(propertyBlob(hexBytes(n.attribute(u"Picture.PropData")), "Data"));
        } else if (kind == ReportObject::Barcode || kind == ReportObject::Barcode2D) {
            o->kind = kind;
            // Without a BarType, linear and 2D barcodes get different default symbologies.
            o->barType = n.attribute(u"BarType", kind == ReportObject::Barcode ? u"bcCode39"_s : u"bcCodeQR"_s);
            o->expression = n.attribute(u"Expression");
            o->text = n.attribute(u"Text");
            o->showText = flag(n, u"ShowText", true);
            o->calcChecksum = flag(n, u"CalcCheckSum", false);
            o->zoom = num(n, u"Zoom", 1);
            o->wideBarRatio = num(n, u"WideBarRatio", 2);
            o->rotation = int(num(n, u"Rotation", 0));
            o->barColor = values::toColor(n.attribute(u"ColorBar", u"0"_s));
            // An object whose font read back as the default FontSpec, and that names no Font.Name,
            // falls back to the parent font. That covers ParentFont="False" with no font
            // attributes.
            if (o->font == FontSpec() && !n.hasAttribute(u"Font.Name"))
                o->font = parentFont;
        } else if (kind == ReportObject::CheckBox) {
            o->kind = ReportObject::CheckBox;
            o->expression = n.attribute(u"Expression");
            o->checked = flag(n, u"Checked", true);
            o->checkStyle = enumtext::fromName(enumtext::CheckStyles, enumName(n, u"CheckStyle"), 0);
            o->checkColor = values::toColor(n.attribute(u"CheckColor", u"0"_s));
        } else if (kind == ReportObject::Subreport) {
            o->kind = ReportObject::Subreport;
            o->subreportPage = n.attribute(u"Page");
            o->printOnParent = flag(n, u"PrintOnParent", false);
        } else if (kind == ReportObject::Chart) {
            auto chart = std::make_shared<ChartSpec>();
            // A chart whose PropData cannot be read becomes unsupported, with one shared warning,
            // and is dropped.
            if (!readChart(hexBytes(n.attribute(u"PropData")), chart.get())) {
                o->kind = ReportObject::Unsupported;
                skip(u"TfrxChartView without a readable chart"_s);
                return false;
            }
            // Newer writers list the series' data as child elements.
            std::size_t i = 0;
            // TfrxSeriesItem children are paired with the chart's series in order. Items beyond
            // the number of series are ignored. Each item's attributes are written back as
            // attribute text for readSeriesData, with double quotes escaped as &#34;.
            for (const XmlNode &c : n.children) {
                if (c.name != u"TfrxSeriesItem" || i >= chart->series.size())
                    continue;
                QString attributes;
                for (const auto &a : c.attributes)
                    attributes += u" %1=\"%2\""_s.arg(a.first, QString(a.second).replace(u'"', u"&#34;"_s));
                readSeriesData(attributes, &chart->series[i++]);
            }
            o->kind = ReportObject::Chart;
            o->chart = std::move(chart);
        } else if (kind == ReportObject::Gradient) {
            o->kind = ReportObject::Gradient;
            o->beginColor = values::toColor(n.attribute(u"BeginColor", u"16777215"_s));
            o->endColor = values::toColor(n.attribute(u"EndColor", u"0"_s));
            o->gradientVertical = false;
            // The gradient is horizontal unless Style matches an entry in GradientStyles.
            enumtext::fromText(enumtext::GradientStyles, n.attribute(u"Style"), &o->gradientVertical);
        } else {
            o->kind = ReportObject::Unsupported;
            skip(cls);
            return false;
        }
        return true;
    }

    // A decimal separator implies the other of comma and period as the thousand separator.
    // Example: DecimalSeparator="," gives "." for thousands. A ThousandSeparator attribute, read
    // afterwards, overrides that, and an empty one sets a null QChar.
    static DisplayFormat readFormat(const XmlNode &n, QStringView prefix)
    {
        const QString p = prefix.toString();
        DisplayFormat f;
        const QString kind = n.attribute(QString(p + u"Kind"_s));
        f.formatStr = n.attribute(QString(p + u"FormatStr"_s));
        enumtext::fromText(enumtext::FormatKinds, kind, &f.kind);
        const QString dec = n.attribute(QString(p + u"DecimalSeparator"_s));
        if (!dec.isEmpty()) {
            f.decimalSeparator = dec[0];
            f.thousandSeparator = dec[0] == u',' ? u'.' : u',';
        }
        if (n.hasAttribute(QString(p + u"ThousandSeparator"_s))) {
            const QString th = n.attribute(QString(p + u"ThousandSeparator"_s));
            f.thousandSeparator = th.isEmpty() ? QChar() : th[0];
        }
        return f;
    }

    // A table object becomes memos laid on its grid.
    void readTable(const XmlNode &n, const FontSpec &parentFont, std::vector<ReportObject> *out)
    {
        // Cells ignore their own Left and Top. Rows stack downward from the table's Top, and cells
        // sit side by side from its Left, using the TfrxTableColumn widths in order.
        const double left = num(n, u"Left", 0), top = num(n, u"Top", 0);
        std::vector<double> widths;
        for (const XmlNode &c : n.children) {
            if (c.name == u"TfrxTableColumn")
                widths.push_back(num(c, u"Width", 0));
        }
        double y = top;
        for (const XmlNode &row : n.children) {
            if (row.name != u"TfrxTableRow")
                continue;
            const double h = num(row, u"Height", 0);
            double x = left;
            std::size_t col = 0;
            for (const XmlNode &cell : row.children) {
                if (cell.name != u"TfrxTableCell")
                    continue;
                // Example: Left 10 with column widths 20 and 30 puts the second cell at x 30. A
                // cell beyond the listed columns gets width 0.
                const double w = col < widths.size() ? widths[col] : 0;
                ReportObject o;
                if (readObject(cell, parentFont, &o)) {
                    o.rect = QRectF(x, y, w, h);
                    out->push_back(std::move(o));
                }
                // x moves on even for a cell that readObject rejects, so later cells keep their
                // grid columns.
                x += w;
                ++col;
            }
            y += h;
        }
    }

    void readObjects(const XmlNode &parent, const FontSpec &font, std::vector<ReportObject> *out)
    {
        for (const XmlNode &c : parent.children) {
            // A table expands into one memo per readable cell in the same output list, instead of
            // becoming a single object.
            if (c.name == u"TfrxTableObject") {
                readTable(c, font, out);
                continue;
            }
            ReportObject o;
            if (readObject(c, font, &o))
                out->push_back(std::move(o));
        }
    }

    static bool bandType(const QString &cls, BandType *type)
    {
        return enumtext::fromText(enumtext::BandClasses, cls, type);
    }

    void readBand(const XmlNode &n, BandType type, const FontSpec &pageFont, Page *page)
    {
        Band b;
        b.events = readEvents(n);
        b.type = type;
        b.className = n.name;
        b.sourceId = n.span;
        b.name = n.attribute(u"Name");
        // Width defaults to the page's printable width. readPage sets the margins before it reads
        // any band, so that width already allows for them. A negative height is raised to 0.
        b.rect = QRectF(num(n, u"Left", 0), num(n, u"Top", 0), num(n, u"Width", page->printableWidth()),
            std::max(0.0, num(n, u"Height", 0)));
        b.visible = flag(n, u"Visible", true);
        b.stretched = flag(n, u"Stretched", false);
        b.startNewPage = flag(n, u"StartNewPage", false);
        b.reprintOnNewPage = flag(n, u"ReprintOnNewPage", false);
        b.keepTogether = flag(n, u"KeepTogether", false);
        b.allowSplit = flag(n, u"AllowSplit", false);
        b.printOnFirstPage = flag(n, u"PrintOnFirstPage", true);
        b.printOnLastPage = flag(n, u"PrintOnLastPage", true);
        b.printIfDetailEmpty = flag(n, u"PrintIfDetailEmpty", false);
        b.printChildIfInvisible = flag(n, u"PrintChildIfInvisible", false);
        b.child = n.attribute(u"Child");
        b.dataSet = n.attribute(u"DataSetName");
        // Without DataSetName, the component reference's last dotted part is used. Example:
        // "Report.Customers" gives "Customers", and a name with no dot is kept whole.
        if (b.dataSet.isEmpty()) {
            const QString component = n.attribute(u"DataSet");
            b.dataSet = component.mid(component.lastIndexOf(u'.') + 1);
        }
        // RowCount is limited to 0–100000 and Columns to 1–100, so a bad value cannot ask for
        // negative or huge repeats or for zero columns.
        b.rowCount = int(std::clamp(num(n, u"RowCount", 0), 0.0, 100000.0));
        b.filter = n.attribute(u"Filter");
        b.condition = n.attribute(u"Condition");
        b.columns = int(std::clamp(num(n, u"Columns", 1), 1.0, 100.0));
        b.columnWidth = num(n, u"ColumnWidth", 0);
        b.columnGap = num(n, u"ColumnGap", 0);
        b.frame = readFrame(n);
        b.fill = readFill(n);
        b.font = flag(n, u"ParentFont", true) ? pageFont : readFont(n, FontSpec());
        readObjects(n, b.font, &b.objects);
        page->bands.push_back(std::move(b));
    }

    void readPage(const XmlNode &n)
    {
        Page p;
        p.sourceId = n.span;
        p.events = readEvents(n);
        p.name = n.attribute(u"Name");
        // PaperSize only picks the defaults. An explicit PaperWidth or PaperHeight wins, and codes
        // not listed here default to 210 × 297.
        const int paperSize = int(num(n, u"PaperSize", 9));
        double w = 210, h = 297;
        if (paperSize == 1) { // Letter
            w = 215.9;
            h = 279.4;
        } else if (paperSize == 11) { // A5
            w = 148;
            h = 210;
        } else if (paperSize == 8) { // A3
            w = 297;
            h = 420;
        }
        p.paperWidth = std::clamp(num(n, u"PaperWidth", w), 10.0, 5000.0);
        p.paperHeight = std::clamp(num(n, u"PaperHeight", h), 10.0, 5000.0);
        p.landscape = n.attribute(u"Orientation") == u"poLandscape";
        // The swap happens only when width is below height, so landscape sizes already written
        // wide are not turned back.
        if (p.landscape && p.paperWidth < p.paperHeight)
            std::swap(p.paperWidth, p.paperHeight);
        // Each margin stays below half the paper size less one. Example: a 210-wide page allows
        // left and right margins of at most 104 each, which keeps some printable width.
        p.leftMargin = std::clamp(num(n, u"LeftMargin", 10), 0.0, p.paperWidth / 2 - 1);
        p.rightMargin = std::clamp(num(n, u"RightMargin", 10), 0.0, p.paperWidth / 2 - 1);
        p.topMargin = std::clamp(num(n, u"TopMargin", 10), 0.0, p.paperHeight / 2 - 1);
        p.bottomMargin = std::clamp(num(n, u"BottomMargin", 10), 0.0, p.paperHeight / 2 - 1);
        p.visible = flag(n, u"Visible", true);
        p.titleBeforeHeader = flag(n, u"TitleBeforeHeader", true);
        p.printOnPreviousPage = flag(n, u"PrintOnPreviousPage", false);
        p.resetPageNumbers = flag(n, u"ResetPageNumbers", false);
        p.endlessHeight = flag(n, u"EndlessHeight", false);
        p.frame = readFrame(n);
        p.font = readFont(n, FontSpec(), u"Font.");
        // Band classes become bands, tables become memos, and anything else becomes a loose object
        // on the page itself.
        for (const XmlNode &c : n.children) {
            BandType type;
            if (bandType(c.name, &type)) {
                readBand(c, type, p.font, &p);
            } else if (c.name == u"TfrxTableObject") {
                readTable(c, p.font, &p.objects);
            } else {
                ReportObject o;
                if (readObject(c, p.font, &o))
                    p.objects.push_back(std::move(o));
            }
        }
        t.pages.push_back(std::move(p));
    }

    void build(const XmlNode &root)
    {
        t.version = root.attribute(u"Version");
        t.reportName = root.attribute(u"ReportOptions.Name");
        t.doublePass = flag(root, u"EngineOptions.DoublePass", false);
        t.script = root.attribute(u"ScriptText.Text");
        t.onStartReport = root.attribute(u"OnStartReport").trimmed();
        t.onStopReport = root.attribute(u"OnStopReport").trimmed();
        for (const XmlNode &c : root.children) {
            // A dot-matrix page is read as a normal page and adds a single warning, however many
            // such pages there are.
            if (c.name == u"TfrxReportPage" || c.name == u"TfrxDMPPage") {
                if (c.name == u"TfrxDMPPage")
                    skip(u"dot-matrix page layout (printed as a normal page)"_s);
                readPage(c);
            } else if (c.name == u"TfrxDialogPage") {
                t.warnings.append(u"dialog page %1 skipped: dialogs are not shown"_s.arg(c.attribute(u"Name")));
            } else if (c.name == u"TfrxDataPage") {
                QStringList comps;
                for (const XmlNode &d : c.children)
                    comps.append(d.name);
                if (!comps.isEmpty())
                    t.warnings.append(
                        u"data components skipped (%1): the caller binds the data"_s.arg(comps.join(u", "_s)));
            } else if (c.name == u"Datasets") {
                for (const XmlNode &item : c.children) {
                    const QString name = item.attribute(u"DataSetName");
                    if (!name.isEmpty() && !t.dataSets.contains(name))
                        t.dataSets.append(name);
                }
            } else if (c.name == u"Variables") {
                for (const XmlNode &item : c.children) {
                    const QString name = item.attribute(u"Name");
                    // Entries whose name is empty or starts with a space are category headings,
                    // not variables.
                    if (name.isEmpty() || name.startsWith(u' '))
                        continue; // categories
                    t.variables.push_back({name, item.attribute(u"Value")});
                }
            }
        }
        // Designers may keep the report's datasets and variables in its binary PropData instead.
        if (root.hasAttribute(u"PropData")) {
            // Datasets and variables from PropData are added only under names the XML did not
            // already give, so the XML entries win.
            ReportPropData data;
            readReportPropData(hexBytes(root.attribute(u"PropData")), &data);
            for (const QString &ds : std::as_const(data.dataSets)) {
                if (!t.dataSets.contains(ds))
                    t.dataSets.append(ds);
            }
            for (const auto &variable : data.variables) {
                const QString &name = variable.first;
                if (std::none_of(
                        t.variables.begin(), t.variables.end(), [&](const Variable &v) { return v.name == name; }))
                    t.variables.push_back({name, variable.second});
            }
        }
        // Unsupported-class warnings come after the dialog and data-page warnings, in the order
        // the classes were first met.
        for (const QString &cls : std::as_const(skippedClasses))
            t.warnings.append(u"%1 not supported: skipped"_s.arg(cls));
    }
};

// Applies the overrides of an inherited report to its parent's tree.
void mergeInherited(XmlNode *base, const XmlNode &child)
{
    for (const auto &a : child.attributes) {
        if (a.first != u"ParentReport")
            base->setAttribute(a.first, a.second);
    }
    for (const XmlNode &c : child.children) {
        if (c.name == u"inherited") {
            const QString name = c.attribute(u"Name");
            XmlNode *target = nullptr;
            for (XmlNode &b : base->children) {
                if (b.attribute(u"Name") == name) {
                    target = &b;
                    break;
                }
            }
            if (target)
                mergeInherited(target, c);
            continue;
        }
        if (c.name == u"Datasets" || c.name == u"Variables" || c.name == u"Styles") {
            XmlNode *target = nullptr;
            for (XmlNode &b : base->children) {
                // The loop does not stop at a match, so the last collection of that name in the
                // base receives the items.
                if (b.name == c.name)
                    target = &b;
            }
            if (!target) {
                base->children.push_back(c);
                continue;
            }
            for (const XmlNode &item : c.children) {
                // Items marked InheritedName are skipped, so the base's copy is neither replaced
                // nor duplicated.
                if (item.hasAttribute(u"InheritedName"))
                    continue;
                // Datasets are keyed by DataSetName and the other collections by Name. A matching
                // item is replaced in place; otherwise the item is appended.
                const QString key = item.attribute(c.name == u"Datasets" ? u"DataSetName" : u"Name");
                auto it = std::find_if(target->children.begin(), target->children.end(), [&](const XmlNode &x) {
                    return x.attribute(c.name == u"Datasets" ? u"DataSetName" : u"Name") == key;
                });
                if (it != target->children.end())
                    *it = item;
                else
                    target->children.push_back(item);
            }
            continue;
        }
        // A child element with the name of a parent's element replaces it (Formats, items).
        if (c.name == u"Formats") {
            auto it = std::find_if(
                base->children.begin(), base->children.end(), [&](const XmlNode &x) { return x.name == c.name; });
            if (it != base->children.end()) {
                *it = c;
                continue;
            }
        }
        base->children.push_back(c);
    }
}

} // namespace

// Only the parent's file name is used, with backslashes treated as separators, and it is searched
// for in the child's folder without regard to case. A bare "." or ".." is rejected so that no
// folder is opened as a file.
QString TemplateLoader::defaultParentPath(const QString &parentReport, const QString &childPath)
{
    QString name = parentReport;
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    const QString found = sys::findFileNoCase(QFileInfo(childPath).absolutePath(), name);
    if (!found.isEmpty() && QFileInfo(found).isFile())
        return found;
    // Designers have written "..\.Base.fr3" for "Base.fr3".
    if (name.startsWith(u'.')) {
        // The leading dots are dropped and the search repeated once with the shorter name.
        // Example: ".Base.fr3" is retried as "Base.fr3". A name made only of dots returns empty.
        qsizetype i = 0;
        while (i < name.size() && name[i] == u'.')
            ++i;
        if (i < name.size())
            return defaultParentPath(name.mid(i), childPath);
    }
    return {};
}

// Only this top-level parse fills `spans`. The recursive parent read passes none, and once an
// inherited root is merged the list is emptied, which loadData takes as the sign of inheritance.
bool TemplateLoader::readTree(
    const QByteArray &data, const QString &path, XmlNode *root, QString *error, int depth, std::vector<XmlSpan> *spans)
{
    QString why;
    if (!XmlReader::parse(data, root, &why, spans)) {
        if (error)
            *error = u"%1 is not a readable report template: %2"_s.arg(QFileInfo(path).fileName(), why);
        return false;
    }
    if (root->name != u"TfrxReport" && root->name != u"inherited") {
        if (error)
            *error = u"%1 is not a report template (root element <%2>)"_s.arg(QFileInfo(path).fileName(), root->name);
        return false;
    }
    if (root->name == u"inherited") {
        const QString parentName = root->attribute(u"ParentReport");
        if (depth >= maxInheritanceDepth) {
            if (error)
                *error = u"%1: inherited reports nested too deeply"_s.arg(QFileInfo(path).fileName());
            return false;
        }
        // A resolver that has been installed replaces the folder search; either may return an
        // empty path, which is reported as a missing parent.
        const QString parentPath = m_resolver ? m_resolver(parentName, path) : defaultParentPath(parentName, path);
        QFile f(parentPath);
        if (parentPath.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            if (error)
                *error
                    = u"%1 inherits from %2, which is not in its folder"_s.arg(QFileInfo(path).fileName(), parentName);
            return false;
        }
        XmlNode base;
        if (!readTree(f.readAll(), parentPath, &base, error, depth + 1))
            return false;
        mergeInherited(&base, *root);
        // The merged tree takes the plain report's root name, since the base may itself have been
        // merged from an inherited file.
        base.name = u"TfrxReport"_s;
        *root = std::move(base);
        if (spans)
            spans->clear(); // they index the child's bytes, not the merged tree
    }
    return true;
}

bool TemplateLoader::load(const QString &path, Template *out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"cannot open %1: %2"_s.arg(path, f.errorString());
        return false;
    }
    return loadData(f.readAll(), path, out, error);
}

// On success `out` holds the built template, its path and a TemplateSource. The source keeps the
// original bytes, the bytes the model describes, and a per-element index carrying each element's
// span.
bool TemplateLoader::loadData(const QByteArray &data, const QString &path, Template *out, QString *error)
{
    XmlNode root;
    std::vector<XmlSpan> spans;
    if (!readTree(data, path, &root, error, 0, &spans))
        return false;
    auto source = std::make_shared<TemplateSource>();
    source->original = data;
    // Empty spans mean an inherited report. The merged tree is written out and parsed again, so
    // the stored bytes and the spans describe the same document.
    if (spans.empty()) {
        // An inherited report: its merged tree is what the model describes, so that tree is
        // the document written back once something changes.
        source->bytes = writeXml(root);
        XmlNode merged;
        if (!XmlReader::parse(source->bytes, &merged, error, &spans))
            return false;
        root = std::move(merged);
    } else {
        source->bytes = data;
    }
    source->index(root);
    // index places each element at its node's span number, while spans[i] goes to elements[i]. The
    // i-th span must therefore belong to the node numbered i, and any extra on either side is left
    // unpaired.
    for (std::size_t i = 0; i < spans.size() && i < source->elements.size(); ++i)
        source->elements[i].span = std::move(spans[i]);
    *out = build(root);
    out->path = path;
    // The snapshot is taken before out->source is assigned, so it does not hold this source
    // object.
    source->loaded = *out;
    out->source = std::move(source);
    return true;
}

// Nodes with a negative span are skipped together with everything below them. The list grows to
// the largest span seen, and each element's index is added to its parent's children, with -1 as
// the root's parent.
void TemplateSource::index(const XmlNode &root)
{
    elements.clear();
    // The lambda passes itself as `self` so that it can recurse without a named function.
    const auto visit = [this](const auto &self, const XmlNode &n, int parent) -> void {
        if (n.span < 0)
            return;
        if (std::size_t(n.span) >= elements.size())
            elements.resize(std::size_t(n.span) + 1);
        SourceElement &e = elements[std::size_t(n.span)];
        e.name = n.name;
        e.parent = parent;
        for (const auto &a : n.attributes)
            e.keys.append(a.first);
        if (parent >= 0)
            elements[std::size_t(parent)].children.push_back(n.span);
        for (const XmlNode &c : n.children)
            self(self, c, n.span);
    };
    visit(visit, root, -1);
}

// A fresh Builder for each call keeps skipped classes and warnings from carrying over between
// templates.
Template TemplateLoader::build(const XmlNode &root)
{
    Builder b;
    b.build(root);
    return std::move(b.t);
}

// The parent is first looked for as defaultParentPath would. After that, its leading dots are
// dropped and the part of the child's name up to and including the last "__" is put in front.
// Example: child "Sales__Invoice.fr3" with parent "..\Base.fr3" looks for "Sales__Base.fr3".
QString TemplateLoader::collectionParentPath(const QString &parent, const QString &child)
{
    const QString plain = TemplateLoader::defaultParentPath(parent, child);
    if (!plain.isEmpty())
        return plain;
    QString base = parent;
    base.replace(u'\\', u'/');
    base = base.mid(base.lastIndexOf(u'/') + 1);
    while (base.startsWith(u'.'))
        base.remove(0, 1);
    const QFileInfo info(child);
    const QString prefix = info.fileName().left(info.fileName().lastIndexOf(u"__"_s) + 2);
    const QString sibling = sys::findFileNoCase(info.absolutePath(), prefix + base);
    if (!sibling.isEmpty() && QFileInfo(sibling).isFile())
        return sibling;
    const QDir dir = info.absoluteDir();
    const QStringList entries = dir.entryList(QDir::Files);
    // As a last step, the first file in the folder listing whose name ends in "__" plus the base
    // name, ignoring case, is taken.
    for (const QString &e : entries) {
        if (e.endsWith(u"__"_s + base, Qt::CaseInsensitive))
            return dir.filePath(e);
    }
    return {};
}

} // namespace quor::report
