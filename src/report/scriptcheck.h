#pragma once

#include "scriptprogram.h"
#include "scriptproperties.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace quor::report::script {

// Judges, before anything runs, whether a handler stays within what the interpreter runs: the
// names it assigns are declared, the procedures and functions it calls exist (and stay within it
// in turn), and the properties it reads or sets are in the property table.
class Checker
{
public:
    // `targets` are the report's components by lower-case name; `hasFunction` tells the functions
    // the engine answers beyond the built-in ones (upper-case name).
    Checker(const Program &program, const QHash<QString, int> &procIndex, const QHash<QString, Target> &targets,
        std::function<bool(const QString &name)> hasFunction);

    // Why the handler `handler` (any case) cannot run; empty when it can.
    QString skipReason(const QString &handler) const;
    // Why the statement `s` of `proc` (null for the main block) cannot run; empty when it can.
    QString checkStmt(const Stmt &s, const Procedure *proc) const;

private:
    QString checkExpr(const ExprNode &n, const Procedure *proc) const;
    QString checkMethod(const Stmt &s, const Procedure *proc) const;
    bool methodCall(const ExprNode &n, const Procedure *proc) const;
    // Whether `name` (lower case) is a variable of `proc` or a global declared TStringList.
    bool isStringList(const QString &name, const Procedure *proc) const;
    QString checkName(const QString &name, const Procedure *proc, bool write) const;
    QString skipReason(const QString &handler, QSet<QString> *visiting) const;

    const Program &m_program;
    const QHash<QString, int> &m_procIndex;
    const QHash<QString, Target> &m_targets;
    std::function<bool(const QString &name)> m_hasFunction;
};

} // namespace quor::report::script
