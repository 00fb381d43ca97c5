#pragma once

#include <quor/report/format.h>
#include <quor/report/values.h>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quor::report {

struct ChartSpec; // the engine's reading of a chart object
struct TemplateSource; // the document a template was read from, for writing it back

// Model objects, bands and pages read from a file carry `sourceId`, the identity of the element
// they came from; TemplateWriter writes such an item back over that element, changing only the
// attributes whose values in the model differ from what was read. New items keep -1; an item
// copied from another keeps its id, and the writer writes every copy after the first as new.

// The template model: what a `.fr3` file describes, with every value read and defaulted.
// Geometry is in pixels at 96 dpi; object rectangles are relative to their band (or to the
// printable area for objects placed on the page itself); paper sizes and margins are in mm.

enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Double };

struct FrameLine
{
    QColor color = Qt::black;
    double width = 1;
    LineStyle style = LineStyle::Solid;
    bool operator==(const FrameLine &) const = default;
};

// Frame.Typ bits: 1 left, 2 right, 4 top, 8 bottom.
struct Frame
{
    enum Side { Left = 1, Right = 2, Top = 4, Bottom = 8 };
    int typ = 0;
    FrameLine left, top, right, bottom;
    bool shadow = false;
    double shadowWidth = 4;
    QColor shadowColor = Qt::black;
    bool operator==(const Frame &) const = default;
};

enum class HAlign { Left, Center, Right, Block };
enum class VAlign { Top, Center, Bottom };
enum class StretchMode { None, ActualHeight, MaxHeight };
enum class ShiftMode { Always, WhenOverlapped, DontShift };
// Align: how an object attaches to its band's edges.
enum class ObjectAlign { None, Left, Right, Center, Width, Bottom, Client };

struct Highlight
{
    QString condition;
    bool applyFont = true;
    bool applyFill = true;
    FontSpec font;
    QColor fill;
    bool visible = true;
};

// The script procedures a component's events call, by name as written; empty: none.
struct EventHandlers
{
    QString beforePrint;
    QString afterPrint;
    QString afterData; // data bands: after a row is read
    bool operator==(const EventHandlers &) const = default;
};

struct ReportObject
{
    enum Kind {
        Memo,
        Line,
        Shape,
        Picture,
        Barcode,
        Barcode2D,
        CheckBox,
        Rich,
        Subreport,
        Gradient,
        Chart,
        Unsupported
    };
    Kind kind = Memo;
    QString className;
    int sourceId = -1;
    QString name;
    QRectF rect;
    bool visible = true;
    ObjectAlign align = ObjectAlign::None;
    StretchMode stretch = StretchMode::None;
    ShiftMode shift = ShiftMode::Always;
    Frame frame;
    QColor fill; // invalid: transparent
    FontSpec font;
    QString dataSet; // DataSetName
    QString dataField;

    // Memo (also system memo, rich text as plain text, table cells)
    QString text;
    bool sysMemo = false;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool autoWidth = false;
    bool allowExpressions = true;
    bool allowHtml = false;
    bool hideZeros = false;
    bool underlines = false;
    double gapX = 2;
    double gapY = 1;
    double lineSpacing = 2;
    double charSpacing = 0;
    int rotation = 0;
    QString exprOpen = QStringLiteral("[");
    QString exprClose = QStringLiteral("]");
    DisplayFormat displayFormat;
    std::vector<DisplayFormat> formats; // <Formats> items, one per expression in order
    Highlight highlight;
    bool hasHighlight = false;

    // Line
    bool diagonal = false;
    bool arrowEnd = false;
    bool arrowStart = false;

    // Shape: 0 rectangle, 1 round rectangle, 2 ellipse, 3 triangle, 4 diamond, 5 diagonal1, 6 diagonal2
    int shape = 0;
    double curve = 2;

    // Picture
    QImage image;
    QString fileLink; // a path or an expression such as [logo]
    bool center = false;
    bool stretched = true;
    bool keepAspect = true;

    // Barcode (1D and 2D) and check box
    QString barType;
    QString expression;
    bool showText = true;
    bool calcChecksum = false;
    double zoom = 1;
    double wideBarRatio = 2;
    QColor barColor = Qt::black;
    bool checked = false;
    int checkStyle = 0; // 0 cross, 1 check, 2 line, 3 plus
    QColor checkColor = Qt::black;

    // Subreport
    QString subreportPage;
    bool printOnParent = false;

    // Gradient
    QColor beginColor, endColor;
    bool gradientVertical = false;

    EventHandlers events;
    std::shared_ptr<const ChartSpec> chart; // Chart
};

enum class BandType {
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    ColumnHeader,
    ColumnFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    GroupHeader,
    GroupFooter,
    Child,
    Overlay,
};

struct Band
{
    BandType type = BandType::MasterData;
    QString className;
    int sourceId = -1;
    QString name;
    QRectF rect; // Top is the design position, used only to order bands of one type
    bool visible = true;
    bool stretched = false;
    bool startNewPage = false;
    bool reprintOnNewPage = false;
    bool keepTogether = false;
    bool allowSplit = false;
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
    bool printIfDetailEmpty = false;
    bool printChildIfInvisible = false;
    QString child; // name of the Child band printed after this one
    QString dataSet; // DataSetName of a data band
    int rowCount = 0;
    QString filter;
    QString condition; // group header
    int columns = 1;
    double columnWidth = 0;
    double columnGap = 0;
    Frame frame;
    QColor fill;
    FontSpec font;
    std::vector<ReportObject> objects;
    EventHandlers events;

    bool isData() const
    {
        return type == BandType::MasterData || type == BandType::DetailData || type == BandType::SubdetailData;
    }
};

struct Page
{
    int sourceId = -1;
    QString name;
    double paperWidth = 210; // mm, as laid out (already swapped for landscape)
    double paperHeight = 297;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;
    bool landscape = false;
    bool visible = true;
    bool titleBeforeHeader = true;
    bool printOnPreviousPage = false;
    bool resetPageNumbers = false;
    bool endlessHeight = false;
    Frame frame;
    FontSpec font;
    std::vector<Band> bands;
    std::vector<ReportObject> objects; // placed on the page itself, printed on every sheet
    EventHandlers events;

    // The printable width and height in pixels.
    double printableWidth() const { return values::mmToPx(paperWidth - leftMargin - rightMargin); }
    double printableHeight() const { return values::mmToPx(paperHeight - topMargin - bottomMargin); }
};

struct Variable
{
    QString name;
    QString expression; // as written in the template: a Pascal expression
};

struct Template
{
    QString path; // file it was read from, if any
    QString version;
    QString reportName;
    bool doublePass = false;
    std::vector<Page> pages;
    std::vector<Variable> variables;
    QStringList dataSets; // names declared in <Datasets>
    QStringList warnings; // what was read but will not be honoured (dialogs, data components, ...)
    QString script; // ScriptText: the procedures that event handlers name
    QString onStartReport, onStopReport; // report events: handler names
    // What the template was read from (null for a new one): TemplateWriter writes back from it
    // all that the model does not hold (unknown objects and attributes, dialog and data pages,
    // the designer's settings after the root) unchanged.
    std::shared_ptr<const TemplateSource> source;
};

} // namespace quor::report
