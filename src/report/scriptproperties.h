#pragma once

#include "expression.h"
#include <quor/report/template.h>

#include <QHash>
#include <QStringView>
#include <QVariant>

namespace quor::report::script {

// A component of the report that a script names: one of its objects, bands or pages.
struct Target
{
    ReportObject *object = nullptr;
    Band *band = nullptr;
    Page *page = nullptr;
};

// One property a script may read, and set where `set` is given; `name` is lower case, with its
// dots ("font.size"). `valueNode` is the assigned expression: a band's Child takes a band named
// bare.
struct Property
{
    enum class Of { Object, Band, Page };
    QStringView name;
    Of of;
    QVariant (*get)(const Target &target);
    void (*set)(Target &target, const QVariant &value, const ExprNode *valueNode);
};

// The property `name` (lower case) of what `target` is, or null when scripts cannot reach it.
const Property *findProperty(const Target &target, QStringView name);

// A memo's text as the lines its Lines property holds (no empty line after a final line break),
// and back.
QStringList memoLines(const QString &text);
QString memoText(const QStringList &lines);

// What a designator such as `Memo1.Lines.Add` or `Engine.ShowBand` calls: a method of a component
// or of the engine that scripts may call, as a statement or (`asFunction`) in an expression.
enum class Method {
    None,
    LinesClear, // memo.Lines.Clear
    LinesAdd, // memo.Lines.Add(text); as a function, the new line's index
    LinesInsert, // memo.Lines.Insert(index, text)
    LinesDelete, // memo.Lines.Delete(index)
    LinesStrings, // memo.Lines.Strings(index), a function
    PictureLoad, // picture.Picture.LoadFromFile(name) or picture.LoadFromFile(name), from the folders the report allows
    PictureAssign, // picture.Picture.Assign(other.Picture or nil)
    ShowBand, // Engine.ShowBand(band)
    NewPage, // Engine.NewPage
};
// The method `designator` (any case) names, with `target` set to its component (or the engine's
// none); Method::None when scripts cannot call it that way.
Method findMethod(const QHash<QString, Target> &targets, const QString &designator, bool asFunction, Target *target);

// A string list's member that scripts may use on a variable declared TStringList (lower case,
// after the variable's name): methods called as statements or functions, properties read or set.
enum class ListMember { None, Add, Clear, Delete, Insert, Free, Strings, IndexOf, Count, Text };
ListMember findListMember(QStringView member);
// Whether `type` (lower case, as declared) is a string list.
bool isStringListType(QStringView type);

// The read-only Engine.<name> values (lower-case name) scripts may read.
bool isEngineValue(QStringView name);
// Delphi colour constants and font styles that scripts name (lower case).
bool namedConstant(const QString &lower, QVariant *value);

} // namespace quor::report::script
