#pragma once

#include "expression.h"
#include <quor/report/template.h>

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

// The read-only Engine.<name> values (lower-case name) scripts may read.
bool isEngineValue(QStringView name);
// Delphi colour constants and font styles that scripts name (lower case).
bool namedConstant(const QString &lower, QVariant *value);

} // namespace quor::report::script
