/*
 * The property inspector: tables of object and band properties, each turning a field into text and
 * setting it back from text with a check, feed a two-column tree grouped by property group.
 * rebuild() turns the current target (objects of one page, or one band) into rows. An edit in the
 * value column reaches itemChanged(), which tries the setter on a copy and then applies it through
 * the document as one named command. The document's pageChanged signal rebuilds the rows, and
 * m_filling keeps that refill from counting as an edit. The delegate picks each row's editor from
 * role data that rebuild() stores on the value cell.
 */
#include <quor/designer/objectinspector.h>

#include <quor/report/designitems.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <functional>

using namespace Qt::StringLiterals;
using quor::report::Band;
using quor::report::ReportObject;

namespace quor::designer {

namespace {

// On the value cell: the list a combo editor offers. Only Bool and Choice rows carry it.
constexpr int ChoicesRole = Qt::UserRole + 1;
// On the name cell: the property name that itemChanged() looks the setter up by.
constexpr int PropertyRole = Qt::UserRole + 2;

// MultiLine opens a text editor of several lines in place; File a line with a button that picks
// a file.
enum class Type { Text, Number, Bool, Choice, MultiLine, File };
// On the value cell: the row's Type as an int, which the delegate reads to choose the editor.
constexpr int TypeRole = Qt::UserRole + 3;

// One property of objects or bands: how to read it as text and how to set it from text.
template<class T> struct Property
{
    // Names the top-level tree item the row goes under. Rows with equal groups share one item.
    QString group;
    QString name;
    // Type decides the editor. Text means a plain line.
    Type type = Type::Text;
    // The combo values for Choice rows. A Choice getter returns one of these, or empty when the
    // stored value is out of range.
    QStringList choices;
    // Decides whether the row is shown. With several objects, it must hold for all of them.
    std::function<bool(const T &)> applies;
    // The text the row shows. Two objects show as sharing a value only when these texts compare
    // equal.
    std::function<QString(const T &)> get;
    // Returns false to refuse the text. itemChanged() runs it on a copy first, so a refusal
    // changes nothing in the document.
    std::function<bool(T &, const QString &)> set;
};

// Two decimals, then a trailing zero run and the dot before it are removed: 12.5 gives "12.50" and
// then "12.5", 3 gives "3.00" and then "3", 0 gives "0.00" and then "0".
QString number(double v)
{
    return QString::number(v, 'f', 2).remove(QRegularExpression(u"\\.?0+$"_s));
}

// Accepts a comma as the decimal sign, so "2,5" reads as 2.5. "1,000.5" becomes "1.000.5" and
// fails. *out is written even on failure (with 0), so callers use a local and check the result.
bool toNumber(const QString &text, double *out)
{
    bool ok = false;
    *out = QString(text).replace(u',', u'.').toDouble(&ok);
    return ok;
}

// An invalid colour (none set) shows as empty text. A valid one shows as #rrggbb.
QString color(const QColor &c)
{
    return c.isValid() ? c.name() : QString();
}

// Blank text means "no colour": it yields an invalid QColor and succeeds. Setters that need a real
// colour check isValid() afterwards. Other text goes to QColor::fromString (names or #hex).
bool toColor(const QString &text, QColor *out)
{
    if (text.trimmed().isEmpty()) {
        *out = QColor();
        return true;
    }
    const QColor c = QColor::fromString(text.trimmed());
    if (!c.isValid())
        return false;
    *out = c;
    return true;
}

// These are the same two words the Bool rows offer in their combo.
QString yes(bool b)
{
    return b ? u"True"_s : u"False"_s;
}

// Case-insensitive true/1/yes and false/0/no. Any other text fails and leaves *out as it was, so a
// setter that passes a field directly changes nothing on failure.
bool toBool(const QString &text, bool *out)
{
    const QString t = text.trimmed().toLower();
    if (t == u"true"_s || t == u"1"_s || t == u"yes"_s)
        *out = true;
    else if (t == u"false"_s || t == u"0"_s || t == u"no"_s)
        *out = false;
    else
        return false;
    return true;
}

// The enum value is the index of the trimmed text in `names`, so each list must follow its enum's
// order. The match is case-sensitive, and unknown text leaves *out unchanged.
template<class E> bool pick(const QStringList &names, const QString &text, E *out)
{
    const qsizetype i = names.indexOf(text.trimmed());
    if (i < 0)
        return false;
    *out = E(i);
    return true;
}

// Memo and Rich objects both count as text. They get the Text, Font and Highlight rows and take
// part in the expression check.
bool isText(const ReportObject &o)
{
    return o.kind == ReportObject::Memo || o.kind == ReportObject::Rich;
}

bool isBarcode(const ReportObject &o)
{
    return o.kind == ReportObject::Barcode || o.kind == ReportObject::Barcode2D;
}

// The applies test of properties every object has.
bool any(const ReportObject &)
{
    return true;
}

// Indexed by the enum values of the matching fields. The getters use value(int), which gives empty
// text for an index out of range.
const QStringList HAligns = {u"Left"_s, u"Center"_s, u"Right"_s, u"Justify"_s};
const QStringList VAligns = {u"Top"_s, u"Center"_s, u"Bottom"_s};
const QStringList Stretches = {u"None"_s, u"Actual height"_s, u"Max height"_s};
using ObjectProperty = Property<ReportObject>;
using BandProperty = Property<Band>;

const QStringList FormatKinds = {u"None"_s, u"Text"_s, u"Number"_s, u"Date and time"_s, u"Boolean"_s};
const QStringList LineStyles = {u"Solid"_s, u"Dash"_s, u"Dot"_s, u"Dash dot"_s, u"Dash dot dot"_s, u"Double"_s};
const QStringList Shifts = {u"Always"_s, u"When overlapped"_s, u"Never"_s};
// Barcode types are stored by name, not by index. The setter accepts only these exact names.
const QStringList BarTypes = {u"bcCode_2_5_interleaved"_s, u"bcCode_2_5_industrial"_s, u"bcCode_2_5_matrix"_s,
    u"bcCode39"_s, u"bcCode39Extended"_s, u"bcCode128"_s, u"bcCode128A"_s, u"bcCode128B"_s, u"bcCode128C"_s,
    u"bcCode93"_s, u"bcCode93Extended"_s, u"bcCodeMSI"_s, u"bcCodePostNet"_s, u"bcCodeCodabar"_s, u"bcCodeEAN8"_s,
    u"bcCodeEAN13"_s, u"bcCodeUPC_A"_s, u"bcCodeUPC_E0"_s, u"bcCodeUPC_E1"_s, u"bcCodeEAN128"_s, u"bcCodeITF14"_s,
    u"bcCodeQR"_s, u"bcCodePDF417"_s, u"bcCodeDataMatrix"_s, u"bcCodeAztec"_s};

// True when all four sides have the same FrameLine as the left one. Only then do Frame width and
// Frame color show a value.
bool uniformFrame(const report::Frame &f)
{
    return f.top == f.left && f.right == f.left && f.bottom == f.left;
}

// Each side of a frame: whether it is drawn, and its own width, colour and style.
std::vector<ObjectProperty> frameSideProperties()
{
    using O = ReportObject;
    using F = report::Frame;
    using Line = report::FrameLine;
    // A side's label, its bit in Frame::typ, and a pointer to the member holding its line.
    struct Side
    {
        QString name;
        F::Side bit;
        Line F::*line;
    };
    // Four sides with four rows each give 16 rows, such as "Top line", "Top line width", "Top line
    // color" and "Top line style".
    const Side sides[] = {{u"Left"_s, F::Left, &F::left}, {u"Top"_s, F::Top, &F::top},
        {u"Right"_s, F::Right, &F::right}, {u"Bottom"_s, F::Bottom, &F::bottom}};
    std::vector<ObjectProperty> list;
    for (const Side &side : sides) {
        const QString g = u"Frame and fill"_s;
        // The bit and member pointer are copied into locals so the lambdas capture them by value.
        // The sides array does not outlive this function.
        const F::Side bit = side.bit;
        Line F::*line = side.line;
        list.push_back(
            {g, side.name + u" line"_s, Type::Bool, {}, any, [bit](const O &o) { return yes(o.frame.typ & bit); },
                [bit](O &o, const QString &v) {
                    bool b;
                    if (!toBool(v, &b))
                        return false;
                    // Setting the bit adds the side to the drawn ones, clearing it removes it. For
                    // example, typ with Left|Top and "False" on Top leaves only Left.
                    o.frame.typ = b ? (o.frame.typ | bit) : (o.frame.typ & ~bit);
                    return true;
                }});
        list.push_back({g, side.name + u" line width"_s, Type::Number, {}, any,
            [line](const O &o) { return number((o.frame.*line).width); },
            [line](O &o, const QString &v) {
                double d;
                // Refuses unreadable or negative widths.
                if (!toNumber(v, &d) || d < 0)
                    return false;
                (o.frame.*line).width = d;
                return true;
            }});
        list.push_back({g, side.name + u" line color"_s, Type::Text, {}, any,
            [line](const O &o) { return color((o.frame.*line).color); },
            [line](O &o, const QString &v) {
                QColor c;
                // A side's line needs a real colour, so blank text is refused here even though
                // toColor() accepts it.
                if (!toColor(v, &c) || !c.isValid())
                    return false;
                (o.frame.*line).color = c;
                return true;
            }});
        // The style is read by its index in LineStyles and set by picking the name from the same
        // list.
        list.push_back({g, side.name + u" line style"_s, Type::Choice, LineStyles, any,
            [line](const O &o) { return LineStyles.value(int((o.frame.*line).style)); },
            [line](O &o, const QString &v) { return pick(LineStyles, v, &(o.frame.*line).style); }});
    }
    return list;
}

// The highlight of a memo: a condition and the font and fill it prints with while it holds. An
// empty condition removes the highlight.
std::vector<ObjectProperty> highlightProperties()
{
    using O = ReportObject;
    // Every highlight getter shows empty text while the memo has none. Every setter except the
    // condition's refuses until a condition has created the highlight, so the condition must be
    // set first.
    const QString g = u"Highlight"_s;
    const auto on = [](const O &o) { return o.hasHighlight; };
    // Builds a Bool row for one flag of the highlight. The returned lambdas capture the member
    // pointer and `on` by value.
    const auto boolProperty = [&](const QString &name, bool report::Highlight::*flag) {
        return ObjectProperty {g, name, Type::Bool, {}, isText,
            [flag, on](const O &o) { return on(o) ? yes(o.highlight.*flag) : QString(); },
            [flag](O &o, const QString &v) { return o.hasHighlight && toBool(v, &(o.highlight.*flag)); }};
    };
    return {
        {g, u"Highlight condition"_s, Type::Text, {}, isText,
            [](const O &o) { return o.hasHighlight ? o.highlight.condition : QString(); },
            [](O &o, const QString &v) {
                // A blank condition removes the highlight and resets its settings, so a later
                // condition starts afresh.
                if (v.trimmed().isEmpty()) {
                    o.hasHighlight = false;
                    o.highlight = {};
                    return true;
                }
                // A condition the engine's parser reports an error for is refused.
                if (!report::expressionError(v).isEmpty())
                    return false;
                if (!o.hasHighlight) {
                    // A new highlight starts from the memo's own font: only what the author
                    // changes differs.
                    o.highlight = {};
                    o.highlight.font = o.font;
                    o.hasHighlight = true;
                }
                // The condition is stored trimmed.
                o.highlight.condition = v.trimmed();
                return true;
            }},
        boolProperty(u"Highlight applies font"_s, &report::Highlight::applyFont),
        boolProperty(u"Highlight applies fill"_s, &report::Highlight::applyFill),
        {g, u"Highlight font color"_s, Type::Text, {}, isText,
            [on](const O &o) { return on(o) ? color(o.highlight.font.color) : QString(); },
            [](O &o, const QString &v) {
                // The font colour must be a real colour: blank text is refused.
                return o.hasHighlight && toColor(v, &o.highlight.font.color) && o.highlight.font.color.isValid();
            }},
        {g, u"Highlight bold"_s, Type::Bool, {}, isText,
            [on](const O &o) { return on(o) ? yes(o.highlight.font.style & 1) : QString(); },
            [](O &o, const QString &v) {
                bool b;
                if (!o.hasHighlight || !toBool(v, &b))
                    return false;
                // Bit 1 of the font style is bold, as in the memo's own Bold row.
                o.highlight.font.style = b ? (o.highlight.font.style | 1) : (o.highlight.font.style & ~1);
                return true;
            }},
        {g, u"Highlight fill"_s, Type::Text, {}, isText,
            [on](const O &o) { return on(o) ? color(o.highlight.fill) : QString(); },
            [](O &o, const QString &v) { return o.hasHighlight && toColor(v, &o.highlight.fill); }},
    };
}

// Built once, on the first call. The order of this list is the order rows are made in, with the
// per-side frame rows and the highlight rows added after the rest.
const std::vector<ObjectProperty> &objectProperties()
{
    using O = ReportObject;
    static const std::vector<ObjectProperty> list = [] {
        std::vector<ObjectProperty> list = {
            {u"Name"_s, u"Name"_s, Type::Text, {}, any, [](const O &o) { return o.name; },
                [](O &o, const QString &v) {
                    // A blank name is refused. A name is stored trimmed.
                    if (v.trimmed().isEmpty())
                        return false;
                    o.name = v.trimmed();
                    return true;
                }},
            {u"Position and size"_s, u"Left"_s, Type::Number, {}, any, [](const O &o) { return number(o.rect.left()); },
                [](O &o, const QString &v) {
                    double d;
                    if (!toNumber(v, &d))
                        return false;
                    // moveLeft keeps the width, and setWidth below keeps the left edge, so each
                    // row changes only its own value.
                    o.rect.moveLeft(d);
                    return true;
                }},
            {u"Position and size"_s, u"Top"_s, Type::Number, {}, any, [](const O &o) { return number(o.rect.top()); },
                [](O &o, const QString &v) {
                    double d;
                    if (!toNumber(v, &d))
                        return false;
                    o.rect.moveTop(d);
                    return true;
                }},
            {u"Position and size"_s, u"Width"_s, Type::Number, {}, any,
                [](const O &o) { return number(o.rect.width()); },
                [](O &o, const QString &v) {
                    double d;
                    // Unreadable or negative sizes are refused. Zero is taken.
                    if (!toNumber(v, &d) || d < 0)
                        return false;
                    o.rect.setWidth(d);
                    return true;
                }},
            {u"Position and size"_s, u"Height"_s, Type::Number, {}, any,
                [](const O &o) { return number(o.rect.height()); },
                [](O &o, const QString &v) {
                    double d;
                    if (!toNumber(v, &d) || d < 0)
                        return false;
                    o.rect.setHeight(d);
                    return true;
                }},
            {u"Text"_s, u"Text"_s, Type::MultiLine, {}, isText, [](const O &o) { return o.text; },
                [](O &o, const QString &v) {
                    // The text is taken as typed, neither trimmed nor checked. The expression
                    // check reports on it separately.
                    o.text = v;
                    return true;
                }},
            {u"Text"_s, u"Display format kind"_s, Type::Choice, FormatKinds, isText,
                [](const O &o) { return FormatKinds.value(int(o.displayFormat.kind)); },
                [](O &o, const QString &v) { return pick(FormatKinds, v, &o.displayFormat.kind); }},
            {u"Text"_s, u"Display format"_s, Type::Text, {}, isText,
                [](const O &o) { return o.displayFormat.formatStr; },
                [](O &o, const QString &v) {
                    // A format string on a memo with no format kind switches the kind from None to
                    // Numeric, so the string takes effect.
                    o.displayFormat.formatStr = v;
                    if (o.displayFormat.kind == report::DisplayFormat::None && !v.isEmpty())
                        o.displayFormat.kind = report::DisplayFormat::Numeric;
                    return true;
                }},
            {u"Text"_s, u"Word wrap"_s, Type::Bool, {}, isText, [](const O &o) { return yes(o.wordWrap); },
                [](O &o, const QString &v) { return toBool(v, &o.wordWrap); }},
            {u"Text"_s, u"Horizontal alignment"_s, Type::Choice, HAligns, isText,
                [](const O &o) { return HAligns.value(int(o.hAlign)); },
                [](O &o, const QString &v) { return pick(HAligns, v, &o.hAlign); }},
            {u"Text"_s, u"Vertical alignment"_s, Type::Choice, VAligns, isText,
                [](const O &o) { return VAligns.value(int(o.vAlign)); },
                [](O &o, const QString &v) { return pick(VAligns, v, &o.vAlign); }},
            {u"Font"_s, u"Font name"_s, Type::Text, {}, isText, [](const O &o) { return o.font.family; },
                [](O &o, const QString &v) {
                    if (v.trimmed().isEmpty())
                        return false;
                    o.font.family = v.trimmed();
                    return true;
                }},
            {u"Font"_s, u"Font size"_s, Type::Number, {}, isText,
                [](const O &o) { return QString::number(qRound(-o.font.height * 72.0 / 96.0)); },
                [](O &o, const QString &v) {
                    double d;
                    // Zero and negative sizes are refused.
                    if (!toNumber(v, &d) || d <= 0)
                        return false;
                    o.font.height = -qRound(d * 96.0 / 72.0);
                    return true;
                }},
            {u"Font"_s, u"Bold"_s, Type::Bool, {}, isText, [](const O &o) { return yes(o.font.style & 1); },
                [](O &o, const QString &v) {
                    bool b;
                    if (!toBool(v, &b))
                        return false;
                    o.font.style = b ? (o.font.style | 1) : (o.font.style & ~1);
                    return true;
                }},
            {u"Font"_s, u"Italic"_s, Type::Bool, {}, isText, [](const O &o) { return yes(o.font.style & 2); },
                [](O &o, const QString &v) {
                    bool b;
                    if (!toBool(v, &b))
                        return false;
                    o.font.style = b ? (o.font.style | 2) : (o.font.style & ~2);
                    return true;
                }},
            {u"Font"_s, u"Font color"_s, Type::Text, {}, isText, [](const O &o) { return color(o.font.color); },
                [](O &o, const QString &v) { return toColor(v, &o.font.color) && o.font.color.isValid(); }},
            {u"Frame and fill"_s, u"Frame width"_s, Type::Number, {}, any,
                [](const O &o) { return uniformFrame(o.frame) ? number(o.frame.left.width) : QString(); },
                [](O &o, const QString &v) {
                    double d;
                    if (!toNumber(v, &d) || d < 0)
                        return false;
                    // One width for every side. The side's drawn bits in typ are left as they are.
                    o.frame.left.width = o.frame.top.width = o.frame.right.width = o.frame.bottom.width = d;
                    return true;
                }},
            {u"Frame and fill"_s, u"Frame color"_s, Type::Text, {}, any,
                [](const O &o) { return uniformFrame(o.frame) ? color(o.frame.left.color) : QString(); },
                [](O &o, const QString &v) {
                    QColor c;
                    if (!toColor(v, &c) || !c.isValid())
                        return false;
                    o.frame.left.color = o.frame.top.color = o.frame.right.color = o.frame.bottom.color = c;
                    return true;
                }},
            {u"Frame and fill"_s, u"Fill"_s, Type::Text, {}, any, [](const O &o) { return color(o.fill); },
                [](O &o, const QString &v) { return toColor(v, &o.fill); }},
            {u"Data"_s, u"Data set"_s, Type::Text, {}, any, [](const O &o) { return o.dataSet; },
                [](O &o, const QString &v) {
                    // Stored trimmed. Blank text is accepted and clears the link.
                    o.dataSet = v.trimmed();
                    return true;
                }},
            {u"Data"_s, u"Data field"_s, Type::Text, {}, any, [](const O &o) { return o.dataField; },
                [](O &o, const QString &v) {
                    o.dataField = v.trimmed();
                    return true;
                }},
            {u"Behaviour"_s, u"Visible"_s, Type::Bool, {}, any, [](const O &o) { return yes(o.visible); },
                [](O &o, const QString &v) { return toBool(v, &o.visible); }},
            {u"Behaviour"_s, u"Stretch"_s, Type::Choice, Stretches, any,
                [](const O &o) { return Stretches.value(int(o.stretch)); },
                [](O &o, const QString &v) { return pick(Stretches, v, &o.stretch); }},
            {u"Behaviour"_s, u"Shift"_s, Type::Choice, Shifts, any,
                [](const O &o) { return Shifts.value(int(o.shift)); },
                [](O &o, const QString &v) { return pick(Shifts, v, &o.shift); }},
            {u"Barcode"_s, u"Barcode type"_s, Type::Choice, BarTypes, isBarcode, [](const O &o) { return o.barType; },
                [](O &o, const QString &v) {
                    // The type must be one of BarTypes after trimming.
                    if (!BarTypes.contains(v.trimmed()))
                        return false;
                    o.barType = v.trimmed();
                    return true;
                }},
            {u"Barcode"_s, u"Barcode text"_s, Type::Text, {}, isBarcode,
                [](const O &o) { return o.expression.isEmpty() ? o.text : o.expression; },
                [](O &o, const QString &v) {
                    // Written in brackets or as a field it is an expression, otherwise the code itself.
                    if (v.startsWith(u'[') || v.startsWith(u'<')) {
                        // Only one of expression and text is kept, so the getter never shows a
                        // stale one.
                        o.expression = v;
                        o.text.clear();
                    } else {
                        o.expression.clear();
                        o.text = v;
                    }
                    return true;
                }},
            {u"Picture"_s, u"Picture file"_s, Type::File, {}, [](const O &o) { return o.kind == O::Picture; },
                [](const O &o) { return o.fileLink; },
                [](O &o, const QString &v) {
                    // Stored trimmed and not checked against the disk. choosePicture() is the way
                    // to pick an existing file.
                    o.fileLink = v.trimmed();
                    return true;
                }},
        };
        // The two extra lists are built here, inside the one-time initialiser, and copied onto the
        // end.
        for (auto &more : {frameSideProperties(), highlightProperties()})
            list.insert(list.end(), more.begin(), more.end());
        return list;
    }();
    return list;
}

// Band rows. `data` limits a row to bands whose isData() holds. The lambdas are copied into the
// static list on the first call only.
const std::vector<BandProperty> &bandProperties()
{
    using B = Band;
    const auto all = [](const B &) { return true; };
    const auto data = [](const B &b) { return b.isData(); };
    static const std::vector<BandProperty> list = {
        {u"Name"_s, u"Name"_s, Type::Text, {}, all, [](const B &b) { return b.name; },
            [](B &b, const QString &v) {
                if (v.trimmed().isEmpty())
                    return false;
                b.name = v.trimmed();
                return true;
            }},
        {u"Position and size"_s, u"Height"_s, Type::Number, {}, all, [](const B &b) { return number(b.rect.height()); },
            [](B &b, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d < 0)
                    return false;
                b.rect.setHeight(d);
                return true;
            }},
        {u"Data"_s, u"Data set"_s, Type::Text, {}, data, [](const B &b) { return b.dataSet; },
            [](B &b, const QString &v) {
                b.dataSet = v.trimmed();
                return true;
            }},
        {u"Data"_s, u"Row count"_s, Type::Number, {}, data, [](const B &b) { return QString::number(b.rowCount); },
            [](B &b, const QString &v) {
                // Row count is a whole number, read without the comma handling of toNumber(). Zero
                // is accepted and negatives are refused.
                bool ok = false;
                const int n = v.toInt(&ok);
                if (!ok || n < 0)
                    return false;
                b.rowCount = n;
                return true;
            }},
        {u"Data"_s, u"Filter"_s, Type::Text, {}, data, [](const B &b) { return b.filter; },
            [](B &b, const QString &v) {
                // The filter is taken as typed, untrimmed.
                b.filter = v;
                return true;
            }},
        {u"Data"_s, u"Condition"_s, Type::Text, {}, [](const B &b) { return b.type == report::BandType::GroupHeader; },
            [](const B &b) { return b.condition; },
            [](B &b, const QString &v) {
                b.condition = v;
                return true;
            }},
        {u"Behaviour"_s, u"Visible"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.visible); },
            [](B &b, const QString &v) { return toBool(v, &b.visible); }},
        {u"Behaviour"_s, u"Stretched"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.stretched); },
            [](B &b, const QString &v) { return toBool(v, &b.stretched); }},
        {u"Behaviour"_s, u"Start new page"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.startNewPage); },
            [](B &b, const QString &v) { return toBool(v, &b.startNewPage); }},
        {u"Behaviour"_s, u"Print on first page"_s, Type::Bool, {}, all,
            [](const B &b) { return yes(b.printOnFirstPage); },
            [](B &b, const QString &v) { return toBool(v, &b.printOnFirstPage); }},
        {u"Behaviour"_s, u"Print on last page"_s, Type::Bool, {}, all,
            [](const B &b) { return yes(b.printOnLastPage); },
            [](B &b, const QString &v) { return toBool(v, &b.printOnLastPage); }},
        {u"Behaviour"_s, u"Reprint on new page"_s, Type::Bool, {}, all,
            [](const B &b) { return yes(b.reprintOnNewPage); },
            [](B &b, const QString &v) { return toBool(v, &b.reprintOnNewPage); }},
        {u"Behaviour"_s, u"Keep together"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.keepTogether); },
            [](B &b, const QString &v) { return toBool(v, &b.keepTogether); }},
        {u"Behaviour"_s, u"Allow split"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.allowSplit); },
            [](B &b, const QString &v) { return toBool(v, &b.allowSplit); }},
        {u"Behaviour"_s, u"Print if detail empty"_s, Type::Bool, {}, data,
            [](const B &b) { return yes(b.printIfDetailEmpty); },
            [](B &b, const QString &v) { return toBool(v, &b.printIfDetailEmpty); }},
        {u"Behaviour"_s, u"Print child if invisible"_s, Type::Bool, {}, all,
            [](const B &b) { return yes(b.printChildIfInvisible); },
            [](B &b, const QString &v) { return toBool(v, &b.printChildIfInvisible); }},
        {u"Columns"_s, u"Columns"_s, Type::Number, {}, data, [](const B &b) { return QString::number(b.columns); },
            [](B &b, const QString &v) {
                bool ok = false;
                const int n = v.toInt(&ok);
                // A band needs at least one column.
                if (!ok || n < 1)
                    return false;
                b.columns = n;
                return true;
            }},
        {u"Columns"_s, u"Column width"_s, Type::Number, {}, data, [](const B &b) { return number(b.columnWidth); },
            [](B &b, const QString &v) {
                double d;
                // Column width and gap, like other lengths, refuse negatives and accept zero.
                if (!toNumber(v, &d) || d < 0)
                    return false;
                b.columnWidth = d;
                return true;
            }},
        {u"Columns"_s, u"Column gap"_s, Type::Number, {}, data, [](const B &b) { return number(b.columnGap); },
            [](B &b, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d < 0)
                    return false;
                b.columnGap = d;
                return true;
            }},
        {u"Behaviour"_s, u"Child"_s, Type::Choice, {}, all, [](const B &b) { return b.child; },
            [](B &b, const QString &v) {
                b.child = v.trimmed();
                return true;
            }},
    };
    return list;
}

// Edits properties with a choice of values in a combo box, text of several lines in a text editor
// that opens below the row (Ctrl+Return or leaving it keeps the text, Escape drops it), a file in a
// line with a button that opens the inspector's file chooser, the rest in a line.
class PropertyDelegate final : public QStyledItemDelegate
{
public:
    PropertyDelegate(ObjectInspector *inspector, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_inspector(inspector)
    { }

    // The editor follows the row's TypeRole, then its ChoicesRole: a combo when there are choices,
    // otherwise the default line editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto type = Type(index.data(TypeRole).toInt());
        if (type == Type::MultiLine) {
            auto *edit = new QPlainTextEdit(parent);
            edit->setObjectName(u"MultiLineEditor"_s);
            // Tab moves the focus out instead of typing a tab, and leaving the editor keeps the
            // text.
            edit->setTabChangesFocus(true);
            return edit;
        }
        if (type == Type::File) {
            auto *box = new QWidget(parent);
            // The box paints its background so the row's old text does not show between the line
            // and the button.
            box->setAutoFillBackground(true);
            auto *layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            auto *line = new QLineEdit(box);
            auto *choose = new QToolButton(box);
            choose->setObjectName(u"ChooseFile"_s);
            choose->setText(u"..."_s);
            choose->setToolTip(u"Choose a file"_s);
            layout->addWidget(line);
            layout->addWidget(choose);
            // Editing focus goes to the line inside the box.
            box->setFocusProxy(line);
            auto *inspector = m_inspector;
            // The click first closes the editor without committing, so the typed text is dropped.
            // choosePicture() is then queued, so it runs after the editor is gone. It sets the
            // value through edit(). The const_cast is needed because createEditor() is const while
            // signals are not.
            connect(choose, &QToolButton::clicked, box, [this, box, inspector] {
                Q_EMIT const_cast<PropertyDelegate *>(this)->closeEditor(box, NoHint);
                QMetaObject::invokeMethod(
                    inspector, [inspector] { inspector->choosePicture(); }, Qt::QueuedConnection);
            });
            return box;
        }
        const QStringList choices = index.data(ChoicesRole).toStringList();
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        combo->addItems(choices);
        return combo;
    }
    // The multi-line editor starts at the row and reaches below it, seven rows tall or at least
    // 140 pixels. Other editors keep the base geometry.
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (qobject_cast<QPlainTextEdit *>(editor)) {
            QRect r = option.rect;
            r.setHeight(std::max(r.height() * 7, 140));
            editor->setGeometry(r);
            return;
        }
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    }
    // Only the file box goes to the third branch. The default line editor is itself a QLineEdit
    // and is left to the base class.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentText(index.data().toString());
        else if (auto *edit = qobject_cast<QPlainTextEdit *>(editor))
            edit->setPlainText(index.data().toString());
        else if (auto *line = editor->findChild<QLineEdit *>(); line && !qobject_cast<QLineEdit *>(editor))
            line->setText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // Writing the value cell fires the tree's itemChanged, which applies or refuses the edit.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText());
        else if (auto *edit = qobject_cast<QPlainTextEdit *>(editor))
            model->setData(index, edit->toPlainText());
        else if (auto *line = editor->findChild<QLineEdit *>(); line && !qobject_cast<QLineEdit *>(editor))
            model->setData(index, line->text());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    // The base delegate installs itself as the event filter of its editors. This catches only
    // Ctrl+Return and Ctrl+Enter in the multi-line editor, and passes every other event on.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *edit = qobject_cast<QPlainTextEdit *>(object);
        if (edit && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & Qt::ControlModifier)) {
                // Committing applies the edit through itemChanged(). The document's change then
                // rebuilds the inspector before the editor closes.
                Q_EMIT commitData(edit);
                // The edit may have moved the focus, which already closed the editor.
                if (edit->isVisible())
                    Q_EMIT closeEditor(edit, NoHint);
                // The key is consumed, so no new line reaches the text.
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    ObjectInspector *m_inspector;
};

} // namespace

ObjectInspector::ObjectInspector(DesignDocument *document, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_tree(new QTreeWidget(this))
    , m_check(new QPushButton(u"Check the expressions"_s, this))
    , m_result(new QLabel(this))
{
    setObjectName(u"ObjectInspector"_s);
    m_tree->setObjectName(u"InspectorTree"_s);
    // Column 0 holds the property names and column 1 the values.
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({u"Property"_s, u"Value"_s});
    // The name column widens to its longest name.
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The delegate serves only the value column. The tree owns it.
    m_tree->setItemDelegateForColumn(1, new PropertyDelegate(this, m_tree));
    // A click or a key on a value opens its editor at once.
    m_tree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_tree->setAlternatingRowColors(true);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    layout->addWidget(m_check);
    layout->addWidget(m_result);
    // itemChanged also fires for text set by code, which is why rebuild() raises m_filling.
    connect(m_tree, &QTreeWidget::itemChanged, this, &ObjectInspector::itemChanged);
    connect(m_check, &QPushButton::clicked, this, &ObjectInspector::checkExpressions);
    // Edits, undo and redo on the page shown refresh the values. Changes to other pages are
    // ignored.
    connect(document, &DesignDocument::pageChanged, this, [this](int page) {
        if (page == m_page)
            rebuild();
    });
    // With no target yet, the tree is empty and the check button is disabled.
    rebuild();
}

void ObjectInspector::setTarget(int page, const std::vector<ObjectRef> &objects, int band)
{
    m_page = page;
    m_objects = objects;
    // The band is shown only when no objects are selected. Otherwise m_band is -1, so
    // itemChanged() never edits a band alongside objects.
    m_band = objects.empty() ? band : -1;
    // A message from an earlier target or a refused edit does not carry over.
    m_result->clear();
    rebuild();
}

void ObjectInspector::rebuild()
{
    // One line of the tree: where it goes, how it is edited, the value of the first object, and
    // whether all the objects agree on it.
    struct Row
    {
        QString group, name;
        Type type;
        QStringList choices;
        QString value;
        bool shared;
    };
    std::vector<Row> rows;
    std::vector<const ReportObject *> objects;
    // Selected references the document no longer resolves are left out, so a stale selection shows
    // fewer or no rows.
    for (const ObjectRef &r : m_objects) {
        if (const ReportObject *o = m_document->object(m_page, r))
            objects.push_back(o);
    }
    if (!objects.empty()) {
        for (const ObjectProperty &p : objectProperties()) {
            // A row is shown only if it applies to every object. A memo and a picture together
            // show neither the Text and Font rows nor the Picture file row.
            if (!std::all_of(objects.begin(), objects.end(), [&](const ReportObject *o) { return p.applies(*o); }))
                continue;
            // A name is one object's own.
            if (p.name == u"Name"_s && objects.size() > 1)
                continue;
            // The first object's text is the row's value. fill() blanks it when any object
            // differs.
            const QString first = p.get(*objects.front());
            const bool shared = std::all_of(
                objects.begin(), objects.end(), [&](const ReportObject *o) { return p.get(*o) == first; });
            rows.push_back({p.group, p.name, p.type, p.choices, first, shared});
        }
    } else if (m_band >= 0 && m_page < m_document->pageCount() && m_band < int(m_document->page(m_page).bands.size())) {
        const Band &b = m_document->page(m_page).bands[m_band];
        // A band's child is one of the page's child bands.
        QStringList children = {QString()};
        for (const Band &other : m_document->page(m_page).bands) {
            if (other.type == report::BandType::Child && other.name != b.name)
                children << other.name;
        }
        for (const BandProperty &p : bandProperties()) {
            // Only one band is edited at a time, so band rows always count as shared.
            if (p.applies(b))
                rows.push_back({p.group, p.name, p.type, p.name == u"Child"_s ? children : p.choices, p.get(b), true});
        }
    }

    // Until the end of this function, text set on items is not taken as the user's edit.
    m_filling = true;
    const auto fill = [](QTreeWidgetItem *item, const Row &row) {
        item->setText(1, row.shared ? row.value : QString());
        item->setData(1, TypeRole, int(row.type));
        // Bool rows get a True/False combo. Choice rows get their own list, and other rows none,
        // so they edit in a line.
        if (row.type == Type::Bool)
            item->setData(1, ChoicesRole, QStringList {u"True"_s, u"False"_s});
        else if (row.type == Type::Choice)
            item->setData(1, ChoicesRole, row.choices);
        item->setToolTip(1, row.shared ? QString() : u"The selected objects differ"_s);
    };
    // When the same properties are shown (an edit, an undo), the rows keep their items and only
    // their values change: an editor open on a row stays valid while its edit is applied.
    std::vector<QTreeWidgetItem *> items;
    // The current rows are collected group by group, in the order the tree shows them.
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        for (int i = 0; i < m_tree->topLevelItem(g)->childCount(); ++i)
            items.push_back(m_tree->topLevelItem(g)->child(i));
    }
    // Items are reused only when there are as many of them as rows, and each one, in order, has
    // the row's name and group. Any difference clears the tree and builds it anew, which closes an
    // editor that is open.
    const bool same = items.size() == rows.size()
        && std::equal(rows.begin(), rows.end(), items.begin(), [](const Row &r, const QTreeWidgetItem *i) {
               return i->text(0) == r.name && i->parent()->text(0) == r.group;
           });
    if (same) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            fill(items[i], rows[i]);
    } else {
        m_tree->clear();
        QHash<QString, QTreeWidgetItem *> groups;
        for (const Row &row : rows) {
            // A reference into the hash, so a group made here is remembered for the rows after it.
            // Rows of a group always go under its first item, even when they come later in the
            // list.
            QTreeWidgetItem *&g = groups[row.group];
            if (!g) {
                g = new QTreeWidgetItem(m_tree, {row.group});
                // A group line is a heading across both columns, in bold.
                g->setFirstColumnSpanned(true);
                g->setExpanded(true);
                QFont f = g->font(0);
                f.setBold(true);
                g->setFont(0, f);
            }
            auto *item = new QTreeWidgetItem(g, {row.name});
            // The property name is also stored as data, and itemChanged() reads it from there.
            item->setData(0, PropertyRole, row.name);
            // Both columns become editable. itemChanged() ignores edits to column 0.
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            fill(item, row);
        }
    }
    // The check button needs at least one object, and every shown object must be a memo or rich
    // text.
    const bool memos = !objects.empty()
        && std::all_of(objects.begin(), objects.end(), [](const ReportObject *o) { return isText(*o); });
    m_check->setEnabled(memos);
    m_filling = false;
}

// Gives the text of the first row with this label: empty when the objects differ, and empty for a
// property not shown.
QString ObjectInspector::value(const QString &property) const
{
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->text(0) == property)
                return group->child(i)->text(1);
        }
    }
    return {};
}

// Goes through the same path as an edit in place: setting the cell fires itemChanged(), which
// applies the value or refuses it and rebuilds. It returns at the first row with the label.
bool ObjectInspector::edit(const QString &property, const QString &value)
{
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *item = group->child(i);
            if (item->text(0) != property)
                continue;
            // A grown undo stack means the edit was applied as a command.
            const int before = m_document->undoStack()->count();
            item->setText(1, value); // itemChanged applies it
            // Without a new command, it succeeds only if the row now shows the value asked for. A
            // refused value makes rebuild() restore the old text, so the result is false.
            return m_document->undoStack()->count() != before || this->value(property) == value;
        }
    }
    return false;
}

void ObjectInspector::itemChanged(QTreeWidgetItem *item, int column)
{
    // Fills by rebuild() and edits to the name column are not edits of a value.
    if (m_filling || column != 1)
        return;
    const QString name = item->data(0, PropertyRole).toString();
    const QString value = item->text(1);
    bool ok = true;
    if (!m_objects.empty()) {
        for (const ObjectProperty &p : objectProperties()) {
            if (p.name != name)
                continue;
            // Check the value on a copy first: a value the property does not take changes nothing.
            ReportObject probe = *m_document->object(m_page, m_objects.front());
            ok = p.set(probe, value);
            if (ok)
                m_document->editObjects(
                    m_page, m_objects, u"Change %1"_s.arg(name.toLower()), [&](ReportObject &o) { p.set(o, value); });
            // Property names are unique in each list, so the first match is the only one.
            break;
        }
    } else if (m_band >= 0) {
        for (const BandProperty &p : bandProperties()) {
            if (p.name != name)
                continue;
            // A copy of the band, so a refused value leaves the document alone.
            Band probe = m_document->page(m_page).bands[m_band];
            // For Choice rows, the value must also be one the row offers. This is what limits
            // Child to the page's child bands or blank, since its setter takes any text.
            ok = p.set(probe, value)
                && (p.type != Type::Choice || item->data(1, ChoicesRole).toStringList().contains(value.trimmed()));
            if (ok)
                m_document->editBand(
                    m_page, m_band, u"Change %1"_s.arg(name.toLower()), [&](Band &b) { p.set(b, value); });
            break;
        }
    }
    // The refusal is explained under the tree, and the rebuild puts the real value back in the
    // edited cell.
    if (!ok) {
        m_result->setText(u"\"%1\" is not a value for %2."_s.arg(value, name.toLower()));
        rebuild();
    }
}

bool ObjectInspector::choosePicture()
{
    // Only the first object is checked. The Picture file row that edit() needs exists only when
    // every selected object is a picture.
    const ReportObject *first = m_objects.empty() ? nullptr : m_document->object(m_page, m_objects.front());
    if (!first || first->kind != ReportObject::Picture)
        return false;
    const QString path = m_document->path();
    // An unsaved template has no folder, so the dialog starts in the current directory.
    const QDir folder = path.isEmpty() ? QDir::current() : QFileInfo(path).absoluteDir();
    QString start = folder.absolutePath();
    // The dialog opens in the picture's own folder when its link is a plain path (it has no
    // expression opener) and that folder exists. A relative link is resolved against the
    // template's folder.
    if (!first->fileLink.isEmpty() && !first->fileLink.contains(first->exprOpen)) {
        const QFileInfo current(folder.absoluteFilePath(first->fileLink));
        if (current.absoluteDir().exists())
            start = current.absolutePath();
    }
    QFileDialog dialog(
        this, u"Choose the picture"_s, start, u"Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.svg);;All files (*)"_s);
    dialog.setObjectName(u"PictureFileDialog"_s);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog changes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Relative to the template's folder when the file lies in it. For example, /r/a.fr3 with
    // /r/img/logo.png gives "img/logo.png". /x/logo.png gives "../x/logo.png", so the absolute
    // path is used instead, as it is for an unsaved template.
    const QString relative = folder.relativeFilePath(chosen);
    // Going through edit() makes the choice one undoable command.
    return edit(u"Picture file"_s, path.isEmpty() || relative.startsWith(u"../"_s) ? chosen : relative);
}

QString ObjectInspector::checkExpressions()
{
    QStringList errors;
    // Selected objects that are gone or are not memos or rich text are skipped.
    for (const ObjectRef &r : m_objects) {
        const ReportObject *o = m_document->object(m_page, r);
        if (!o || !isText(*o))
            continue;
        // Each error is prefixed with its object's name, one per line.
        for (const QString &e : report::textExpressionErrors(*o))
            errors << o->name + u": "_s + e;
    }
    const QString text = errors.join(u'\n');
    // The label always says something, while the returned text is empty when all parse.
    m_result->setText(text.isEmpty() ? u"The expressions are correct."_s : text);
    return text;
}

} // namespace quor::designer
