/*
 * Lists the component properties a script may read or set, plus lookups for callable members,
 * string-list members, engine value names and named constants. Each property row holds a
 * lower-case name, the kind of target it applies to, a getter and, unless read-only, a setter;
 * both work on the matching pointer in Target. findProperty picks the row by which pointer the
 * Target has set. Colors cross into scripts as integers with red in the low byte, through
 * delphiColorValue and values::delphiColor. Setters clamp or mask what they store.
 */
#include "scriptproperties.h"

#include <quor/report/values.h>

#include <QHash>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report::script {

namespace {

using Of = Property::Of;

qlonglong delphiColorValue(const QColor &c)
{
    // An invalid colour becomes 0x1FFFFFFF, the same number namedConstant gives clnone and
    // cltransparent.
    if (!c.isValid())
        return 0x1FFFFFFF;
    // Red goes in the low byte and blue in the high byte: red 255, green 128, blue 0 gives 255 +
    // 128·256 = 33023.
    return qlonglong(c.red()) | qlonglong(c.green()) << 8 | qlonglong(c.blue()) << 16;
}

QColor color(const QVariant &v, const QColor &fallback)
{
    // The script value goes through a double to a 64-bit integer, and the fallback is passed on to
    // values::delphiColor; fills pass an invalid QColor, while fonts and frames pass black.
    return values::delphiColor(qint64(expression::toDouble(v)), fallback);
}

// Positions and sizes stay within what a page can show.
double size(const QVariant &v)
{
    // For example, 250000 is stored as 100000.
    return std::clamp(expression::toDouble(v), -100000.0, 100000.0);
}

// Shared by the text, memo.text, memo and lines.text rows, so all four read and write the same
// string.
QVariant objectText(const Target &t)
{
    return t.object->text;
}
void setObjectText(Target &t, const QVariant &v, const ExprNode *)
{
    t.object->text = expression::toString(v);
}
QVariant objectColor(const Target &t)
{
    return delphiColorValue(t.object->fill);
}
void setObjectColor(Target &t, const QVariant &v, const ExprNode *)
{
    t.object->fill = color(v, QColor());
}
QVariant bandColor(const Target &t)
{
    return delphiColorValue(t.band->fill);
}
void setBandColor(Target &t, const QVariant &v, const ExprNode *)
{
    t.band->fill = color(v, QColor());
}

// Names are lower case and may hold a dot; the same name can occur once for each kind of target; a
// null setter makes the property read-only.
const Property properties[] = {
    // Objects
    {u"visible", Of::Object, [](const Target &t) -> QVariant { return t.object->visible; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->visible = expression::toBool(v); }},
    {u"text", Of::Object, objectText, setObjectText},
    {u"memo.text", Of::Object, objectText, setObjectText},
    {u"memo", Of::Object, objectText, setObjectText},
    {u"lines.text", Of::Object, objectText, setObjectText},
    {u"left", Of::Object, [](const Target &t) -> QVariant { return t.object->rect.left(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->rect.moveLeft(size(v)); }},
    {u"top", Of::Object, [](const Target &t) -> QVariant { return t.object->rect.top(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->rect.moveTop(size(v)); }},
    {u"width", Of::Object, [](const Target &t) -> QVariant { return t.object->rect.width(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->rect.setWidth(std::max(0.0, size(v))); }},
    {u"height", Of::Object, [](const Target &t) -> QVariant { return t.object->rect.height(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->rect.setHeight(std::max(0.0, size(v))); }},
    {u"font.size", Of::Object,
        [](const Target &t) -> QVariant { return qlonglong(std::lround(-t.object->font.height * 72.0 / 96.0)); },
        [](Target &t, const QVariant &v, const ExprNode *) {
            // Points are stored as a negative pixel height at 96 per inch: size 12 gives
            // -lround(12 · 96 / 72) = -16, and reading it back gives lround(16 · 72 / 96) = 12.
            t.object->font.height = -int(std::lround(std::clamp(expression::toDouble(v), 1.0, 1000.0) * 96.0 / 72.0));
        }},
    {u"font.height", Of::Object, [](const Target &t) -> QVariant { return qlonglong(t.object->font.height); },
        [](Target &t, const QVariant &v, const ExprNode *) {
            // font.height is stored as given, within ±1000, so it may be positive unlike a value
            // set through font.size.
            t.object->font.height = int(std::clamp(expression::toDouble(v), -1000.0, 1000.0));
        }},
    {u"font.color", Of::Object, [](const Target &t) -> QVariant { return delphiColorValue(t.object->font.color); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->font.color = color(v, Qt::black); }},
    {u"font.style", Of::Object, [](const Target &t) -> QVariant { return qlonglong(t.object->font.style); },
        [](Target &t, const QVariant &v, const ExprNode *) {
            // Only the four style bits are kept (fsbold 1, fsitalic 2, fsunderline 4, fsstrikeout
            // 8 in namedConstant): 17 becomes 1.
            t.object->font.style = int(expression::toDouble(v)) & 15;
        }},
    {u"font.name", Of::Object, [](const Target &t) -> QVariant { return t.object->font.family; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->font.family = expression::toString(v); }},
    {u"color", Of::Object, objectColor, setObjectColor},
    {u"fill.backcolor", Of::Object, objectColor, setObjectColor},
    {u"filelink", Of::Object, [](const Target &t) -> QVariant { return t.object->fileLink; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->fileLink = expression::toString(v); }},
    {u"wordwrap", Of::Object, [](const Target &t) -> QVariant { return t.object->wordWrap; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.object->wordWrap = expression::toBool(v); }},
    {u"frame.typ", Of::Object, [](const Target &t) -> QVariant { return qlonglong(t.object->frame.typ); },
        [](Target &t, const QVariant &v, const ExprNode *) {
            // Keeps the low four bits, so 18 becomes 2.
            t.object->frame.typ = int(expression::toDouble(v)) & 15;
        }},
    {u"frame.color", Of::Object,
        [](const Target &t) -> QVariant { return delphiColorValue(t.object->frame.left.color); },
        [](Target &t, const QVariant &v, const ExprNode *) {
            Frame &f = t.object->frame;
            // Sets all four sides, while the getter reports only the left side.
            f.left.color = f.right.color = f.top.color = f.bottom.color = color(v, Qt::black);
        }},
    {u"frame.width", Of::Object, [](const Target &t) -> QVariant { return t.object->frame.left.width; },
        [](Target &t, const QVariant &v, const ExprNode *) {
            Frame &f = t.object->frame;
            // Clamped to 0..100 and applied to every side.
            f.left.width = f.right.width = f.top.width = f.bottom.width
                = std::clamp(expression::toDouble(v), 0.0, 100.0);
        }},
    {u"lines.count", Of::Object,
        [](const Target &t) -> QVariant { return qlonglong(memoLines(t.object->text).size()); }, nullptr},
    {u"picture.width", Of::Object, [](const Target &t) -> QVariant { return qlonglong(t.object->image.width()); },
        nullptr},
    {u"picture.height", Of::Object, [](const Target &t) -> QVariant { return qlonglong(t.object->image.height()); },
        nullptr},
    // Bands
    {u"visible", Of::Band, [](const Target &t) -> QVariant { return t.band->visible; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->visible = expression::toBool(v); }},
    {u"height", Of::Band, [](const Target &t) -> QVariant { return t.band->rect.height(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->rect.setHeight(std::max(0.0, size(v))); }},
    {u"top", Of::Band, [](const Target &t) -> QVariant { return t.band->rect.top(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->rect.moveTop(size(v)); }},
    {u"left", Of::Band, [](const Target &t) -> QVariant { return t.band->rect.left(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->rect.moveLeft(size(v)); }},
    {u"width", Of::Band, [](const Target &t) -> QVariant { return t.band->rect.width(); },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->rect.setWidth(std::max(0.0, size(v))); }},
    {u"child", Of::Band, [](const Target &t) -> QVariant { return t.band->child; },
        [](Target &t, const QVariant &v, const ExprNode *valueNode) {
            // For a bare name, as in "Child := Band2", the name is stored as written rather than
            // its value; any other expression is stored as text.
            t.band->child = valueNode && valueNode->kind == ExprNode::Name ? valueNode->name : expression::toString(v);
        }},
    {u"startnewpage", Of::Band, [](const Target &t) -> QVariant { return t.band->startNewPage; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->startNewPage = expression::toBool(v); }},
    {u"printchildifinvisible", Of::Band, [](const Target &t) -> QVariant { return t.band->printChildIfInvisible; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.band->printChildIfInvisible = expression::toBool(v); }},
    {u"color", Of::Band, bandColor, setBandColor},
    {u"fill.backcolor", Of::Band, bandColor, setBandColor},
    // Pages
    {u"visible", Of::Page, [](const Target &t) -> QVariant { return t.page->visible; },
        [](Target &t, const QVariant &v, const ExprNode *) { t.page->visible = expression::toBool(v); }},
};

} // namespace

const Property *findProperty(const Target &target, QStringView name)
{
    // The kind comes from whichever pointer is set, object before band; a Target with none of the
    // three finds nothing.
    const Of of = target.object ? Of::Object : (target.band ? Of::Band : Of::Page);
    if (of == Of::Page && !target.page)
        return nullptr;
    for (const Property &p : properties) {
        // Names are compared exactly, so callers pass lower case; the first matching row wins.
        if (p.of == of && p.name == name)
            return &p;
    }
    return nullptr;
}

QStringList memoLines(const QString &text)
{
    // An empty text has no lines at all, not one empty line.
    if (text.isEmpty())
        return {};
    static const QRegularExpression breaks(u"\\r\\n|\\n|\\r"_s);
    // CRLF, LF and CR all end a line: "a\r\nb\n" gives ["a", "b"], while "\n" gives a single empty
    // line.
    QStringList lines = text.split(breaks);
    // A text that ends with a line break has no empty line after it.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QString memoText(const QStringList &lines)
{
    // Lines are joined with CRLF, whatever break the text used before.
    return lines.join(u"\r\n"_s);
}

Method findMethod(const QHash<QString, Target> &targets, const QString &designator, bool asFunction, Target *target)
{
    // The result target starts cleared, so callers find an empty Target whenever no method
    // matches.
    const QString lower = designator.toLower();
    *target = Target();
    // The engine calls work only as statements, never inside expressions.
    if (!asFunction && lower == u"engine.showband")
        return Method::ShowBand;
    if (!asFunction && lower == u"engine.newpage")
        return Method::NewPage;
    const qsizetype dot = lower.indexOf(u'.');
    // No dot, or a leading dot, means there is no component name.
    if (dot <= 0)
        return Method::None;
    const auto it = targets.constFind(lower.left(dot));
    // Only an object may own a method; bands and pages return None.
    if (it == targets.cend() || !it->object)
        return Method::None;
    *target = *it;
    const QStringView member = QStringView(lower).mid(dot + 1);
    const bool memo = it->object->kind == ReportObject::Memo;
    const bool picture = it->object->kind == ReportObject::Picture;
    // lines.strings and lines.add work both as statements and inside expressions; the other memo
    // and picture members work only as statements.
    if (memo && member == u"lines.strings")
        return Method::LinesStrings;
    if (memo && member == u"lines.add")
        return Method::LinesAdd;
    if (memo && !asFunction) {
        if (member == u"lines.clear")
            return Method::LinesClear;
        if (member == u"lines.insert")
            return Method::LinesInsert;
        if (member == u"lines.delete")
            return Method::LinesDelete;
    }
    if (picture && !asFunction) {
        if (member == u"picture.loadfromfile" || member == u"loadfromfile")
            return Method::PictureLoad;
        if (member == u"picture.assign")
            return Method::PictureAssign;
    }
    *target = Target();
    return Method::None;
}

ListMember findListMember(QStringView member)
{
    static const std::pair<QStringView, ListMember> members[]
        = {{u"add", ListMember::Add}, {u"clear", ListMember::Clear}, {u"delete", ListMember::Delete},
            {u"insert", ListMember::Insert}, {u"free", ListMember::Free}, {u"strings", ListMember::Strings},
            {u"indexof", ListMember::IndexOf}, {u"count", ListMember::Count}, {u"text", ListMember::Text}};
    for (const auto &[name, m] : members) {
        // The member must already be lower case; for example "Add" finds nothing.
        if (member == name)
            return m;
    }
    return ListMember::None;
}

bool isStringListType(QStringView type)
{
    // Matches the lower-case type text that typeName stores.
    return type == u"tstringlist" || type == u"tstrings";
}

bool isEngineValue(QStringView name)
{
    static const QStringList names = {u"cury"_s, u"curx"_s, u"pageno"_s, u"totalpages"_s, u"finalpass"_s,
        u"doublepass"_s, u"pageheight"_s, u"pagewidth"_s, u"freespace"_s};
    // Expects a lower-case name without the "engine." prefix.
    return names.contains(name);
}

bool namedConstant(const QString &lower, QVariant *value)
{
    // Colours use the same red-in-low-byte integers as delphiColorValue (clred 0xFF, clblue
    // 0xFF0000); the fs names are the font.style bits.
    static const QHash<QString, qlonglong> names = {{u"clblack"_s, 0}, {u"clmaroon"_s, 0x80}, {u"clgreen"_s, 0x8000},
        {u"clolive"_s, 0x8080}, {u"clnavy"_s, 0x800000}, {u"clpurple"_s, 0x800080}, {u"clteal"_s, 0x808000},
        {u"clgray"_s, 0x808080}, {u"clgrey"_s, 0x808080}, {u"clsilver"_s, 0xC0C0C0}, {u"clred"_s, 0xFF},
        {u"cllime"_s, 0xFF00}, {u"clyellow"_s, 0xFFFF}, {u"clblue"_s, 0xFF0000}, {u"clfuchsia"_s, 0xFF00FF},
        {u"claqua"_s, 0xFFFF00}, {u"clwhite"_s, 0xFFFFFF}, {u"clnone"_s, 0x1FFFFFFF}, {u"cltransparent"_s, 0x1FFFFFFF},
        {u"fsbold"_s, 1}, {u"fsitalic"_s, 2}, {u"fsunderline"_s, 4}, {u"fsstrikeout"_s, 8}};
    const auto it = names.constFind(lower);
    // On no match, value is left untouched.
    if (it == names.cend())
        return false;
    *value = *it;
    return true;
}

} // namespace quor::report::script
