/*
 * Decides whether a handler of a template's script, and every script procedure or function it
 * reaches, keeps to what the interpreter runs, and if not gives a one-line reason. skipReason is
 * the entry point: it looks the handler up through the lower-cased procedure index and stops early
 * on parse errors or constructs already marked unsupported. It then walks the body with checkStmt,
 * which judges each assignment, call, name and expression through checkExpr, checkName and
 * checkMethod. Targets map lower-cased component names to the template's objects and bands. An
 * empty string means the handler may run; the first problem found ends the search.
 */
#include "scriptcheck.h"

using namespace Qt::StringLiterals;

namespace quor::report::script {

// Keeps references to the program, the index and the targets, so all three must outlive the
// checker; hasFunction may be empty, and then no host function counts as known.
Checker::Checker(const Program &program, const QHash<QString, int> &procIndex, const QHash<QString, Target> &targets,
    std::function<bool(const QString &name)> hasFunction)
    : m_program(program)
    , m_procIndex(procIndex)
    , m_targets(targets)
    , m_hasFunction(std::move(hasFunction))
{ }

QString Checker::skipReason(const QString &handler) const
{
    // Holds the lower-cased names of procedures already entered during this check, so recursive or
    // mutually calling procedures end the walk instead of looping.
    QSet<QString> visiting;
    return skipReason(handler, &visiting);
}

// Depth-first, the node before its arguments; literals and field references end the walk, and a
// bare name is only a read.
QString Checker::checkExpr(const ExprNode &n, const Procedure *proc) const
{
    switch (n.kind) {
    case ExprNode::Literal:
    case ExprNode::Field:
        return {};
    case ExprNode::Name:
        return checkName(n.name, proc, false);
    case ExprNode::Call: {
        // A procedure that is not a function is refused when called inside an expression; a
        // one-argument list or Lines method such as Lines.Strings(i) is accepted through
        // methodCall.
        const bool known = expression::isBuiltinFunction(n.name) || n.name == u"GET"
            || (m_procIndex.contains(n.name.toLower())
                && m_program.procedures[m_procIndex[n.name.toLower()]].isFunction)
            || (m_hasFunction && m_hasFunction(n.name)) || methodCall(n, proc);
        if (!known)
            return u"calls %1"_s.arg(n.name);
        break;
    }
    default:
        break;
    }
    for (const auto &a : n.args) {
        if (a) {
            const QString why = checkExpr(*a, proc);
            if (!why.isEmpty())
                return why;
        }
    }
    return {};
}

// Why a name read (or, with `write`, assigned) is outside what we run; empty when it is fine.
QString Checker::checkName(const QString &name, const Procedure *proc, bool write) const
{
    const qsizetype dot = name.indexOf(u'.');
    const QString lower = name.toLower();
    if (dot < 0) {
        // Any undotted read passes, even of an unknown name; only assignments need a declaration,
        // looked up in parameters, locals, the function's own Result or name, then globals.
        if (!write)
            return {}; // a variable, a report variable or a constant
        if (proc) {
            if (std::find(proc->params.begin(), proc->params.end(), lower) != proc->params.end())
                return {};
            for (const VarDecl &v : proc->locals) {
                if (v.name == lower)
                    return v.type == u"const" ? u"assigns the constant %1"_s.arg(name) : QString();
            }
            if (proc->isFunction && (lower == u"result" || lower == proc->name.toLower()))
                return {};
        }
        for (const VarDecl &v : m_program.globals) {
            if (v.name == lower)
                return {};
        }
        return u"assigns %1, which is not declared"_s.arg(name);
    }
    // For Memo1.Lines.Count, head is "memo1" and prop is "lines.count": only the first dot splits,
    // so prop may itself hold dots.
    const QString head = lower.left(dot);
    const QString prop = lower.mid(dot + 1);
    if (!write && lower == u"tstringlist.create")
        return {};
    if (isStringList(head, proc)) {
        const ListMember m = findListMember(prop);
        if (m == ListMember::Text || (!write && m == ListMember::Count))
            return {};
    }
    // Engine values are read-only; a write to Engine.x falls through and is refused unless a
    // component is named engine.
    if (head == u"engine" && !write)
        return isEngineValue(prop) ? QString() : u"reads %1"_s.arg(name);
    const auto it = m_targets.constFind(head);
    if (it != m_targets.cend()) {
        // A band's DataSet.RecordCount is accepted before the property table is consulted; other
        // properties pass when found, and for a write only when the property has a setter.
        if (it->band && !write && prop == u"dataset.recordcount")
            return {};
        const Property *p = findProperty(*it, prop);
        if (p && (!write || p->set))
            return {};
    }
    return (write ? u"sets %1"_s : u"reads %1"_s).arg(name);
}

QString Checker::checkStmt(const Stmt &s, const Procedure *proc) const
{
    const auto within
        = [&](const QString &why) { return why.isEmpty() ? why : u"%1 (line %2)"_s.arg(why).arg(s.line); };
    QString why;
    switch (s.kind) {
    case Stmt::Assign:
        why = checkName(s.target, proc, true);
        break;
    case Stmt::Call: {
        const QString lower = s.target.toLower();
        if (lower == u"inc" || lower == u"dec") {
            // Inc and Dec change their first argument, so it must be a bare name that may be
            // assigned; Set and calls of script procedures pass here, and skipReason checks those
            // procedures afterwards.
            if (s.args.empty() || !s.args[0] || s.args[0]->kind != ExprNode::Name)
                why = u"calls %1 without a variable"_s.arg(s.target);
            else
                why = checkName(s.args[0]->name, proc, true);
        } else if (lower != u"set" && !m_procIndex.contains(lower)) {
            why = checkMethod(s, proc);
        }
        break;
    }
    case Stmt::For:
        why = checkName(s.target, proc, true);
        break;
    default:
        break;
    }
    if (!why.isEmpty())
        return within(why);
    for (const ExprPtr &e : {s.value, s.limit}) {
        if (e && !(why = checkExpr(*e, proc)).isEmpty())
            return within(why);
    }
    Target target;
    if (s.kind == Stmt::Call && findMethod(m_targets, s.target, false, &target) == Method::PictureAssign)
        return {}; // its argument names a picture, checked with the call
    for (const ExprPtr &e : s.args) {
        // The band named as a Child is a component, not a value.
        if (e && !(why = checkExpr(*e, proc)).isEmpty())
            return within(why);
    }
    for (const auto &labels : s.labels) {
        for (const Label &l : labels) {
            for (const ExprPtr &e : {l.from, l.to}) {
                if (e && !(why = checkExpr(*e, proc)).isEmpty())
                    return within(why);
            }
        }
    }
    for (const StmtPtr &b : s.body) {
        if (b && !(why = checkStmt(*b, proc)).isEmpty())
            return why;
    }
    return {};
}

// A call of a component's or the engine's method as an expression: Lines.Strings(i), Lines.Add(s).
bool Checker::isStringList(const QString &name, const Procedure *proc) const
{
    // A parameter hides any string-list variable of the same name and is never a list; otherwise a
    // local, then a global declaration decides by its type.
    if (proc) {
        if (std::find(proc->params.begin(), proc->params.end(), name) != proc->params.end())
            return false;
        for (const VarDecl &v : proc->locals) {
            if (v.name == name)
                return isStringListType(v.type);
        }
    }
    for (const VarDecl &v : m_program.globals) {
        if (v.name == name)
            return isStringListType(v.type);
    }
    return false;
}

bool Checker::methodCall(const ExprNode &n, const Procedure *proc) const
{
    const QString lower = n.name.toLower();
    if (const qsizetype dot = lower.indexOf(u'.'); dot > 0 && isStringList(lower.left(dot), proc)) {
        const ListMember m = findListMember(QStringView(lower).mid(dot + 1));
        return (m == ListMember::Add || m == ListMember::Strings || m == ListMember::IndexOf) && n.args.size() == 1;
    }
    Target target;
    const Method m = findMethod(m_targets, n.name, true, &target);
    return (m == Method::LinesStrings || m == Method::LinesAdd) && n.args.size() == 1;
}

// Why the call statement `s` of a method is outside what we run; empty when it is fine.
QString Checker::checkMethod(const Stmt &s, const Procedure *proc) const
{
    const QString lower = s.target.toLower();
    if (const qsizetype dot = lower.indexOf(u'.'); dot > 0 && isStringList(lower.left(dot), proc)) {
        const ListMember m = findListMember(QStringView(lower).mid(dot + 1));
        // As a statement, Insert takes two arguments, Add and Delete one, any other accepted
        // member none; Strings, IndexOf, Count and Text only give values and cannot stand alone.
        const std::size_t arity
            = m == ListMember::Insert ? 2 : (m == ListMember::Add || m == ListMember::Delete ? 1 : 0);
        if (m == ListMember::None || m == ListMember::Strings || m == ListMember::IndexOf || m == ListMember::Count
            || m == ListMember::Text)
            return u"calls %1"_s.arg(s.target);
        return s.args.size() == arity ? QString() : u"calls %1 with %2 arguments"_s.arg(s.target).arg(s.args.size());
    }
    Target target;
    const Method m = findMethod(m_targets, s.target, false, &target);
    // The lower-cased name of argument i only when it is a bare name, else empty, so a missing or
    // computed argument fails the lookups below.
    const auto nameArg = [&](std::size_t i) {
        return i < s.args.size() && s.args[i] && s.args[i]->kind == ExprNode::Name ? s.args[i]->name.toLower()
                                                                                   : QString();
    };
    std::size_t arity = 0;
    switch (m) {
    case Method::None:
        return u"calls %1"_s.arg(s.target);
    case Method::ShowBand: {
        const auto it = m_targets.constFind(nameArg(0));
        if (s.args.size() != 1 || it == m_targets.cend() || !it->band)
            return u"calls %1 without a band"_s.arg(s.target);
        return {};
    }
    case Method::PictureAssign: {
        const QString from = nameArg(0);
        const auto it = m_targets.constFind(from.section(u'.', 0, 0));
        // The argument must be exactly one dot deep, like Picture2.Picture with picture2 a picture
        // object of the template, or nil; checkStmt does not walk this argument as an expression.
        const bool picture = from.endsWith(u".picture") && from.count(u'.') == 1 && it != m_targets.cend() && it->object
            && it->object->kind == ReportObject::Picture;
        if (s.args.size() != 1 || !(picture || from == u"nil"))
            return u"calls %1 without a picture"_s.arg(s.target);
        return {};
    }
    // The remaining methods only fix their argument count; their arguments are checked as
    // expressions by checkStmt.
    case Method::NewPage:
    case Method::LinesClear:
        arity = 0;
        break;
    case Method::LinesInsert:
        arity = 2;
        break;
    case Method::LinesAdd:
    case Method::LinesDelete:
    case Method::LinesStrings:
    case Method::PictureLoad:
        arity = 1;
        break;
    }
    return s.args.size() == arity ? QString() : u"calls %1 with %2 arguments"_s.arg(s.target).arg(s.args.size());
}

QString Checker::skipReason(const QString &handler, QSet<QString> *visiting) const
{
    // A construct that makes the whole program unsupported skips every handler, before the handler
    // is even looked up.
    if (!m_program.unsupported.isEmpty())
        return m_program.unsupported;
    const auto it = m_procIndex.constFind(handler.toLower());
    if (it == m_procIndex.cend())
        return m_program.error.isEmpty() ? u"no such procedure in the script"_s
                                         : u"no such procedure (the script does not parse: %1)"_s.arg(m_program.error);
    const Procedure &p = m_program.procedures[*it];
    if (!p.error.isEmpty())
        return u"does not parse: %1"_s.arg(p.error);
    if (!p.unsupported.isEmpty())
        return p.unsupported;
    if (!p.body)
        return u"has no body"_s;
    const QString why = checkStmt(*p.body, &p);
    if (!why.isEmpty())
        return why;
    // Procedures and functions it calls must run too.
    visiting->insert(handler.toLower());
    // inner holds the first failing callee's reason and callee its declared spelling for the
    // message; once inner is set, no further procedure is checked.
    QString inner, callee;
    const auto visit = [&](const QString &name) {
        const QString lower = name.toLower();
        // Names stay in visiting after their check, so each procedure is checked at most once per
        // top-level call, and one already on the path counts as fine.
        if (inner.isEmpty() && m_procIndex.contains(lower) && !visiting->contains(lower)) {
            inner = skipReason(name, visiting);
            callee = m_program.procedures[std::size_t(m_procIndex.value(lower))].name;
        }
    };
    const std::function<void(const ExprNode &)> exprCalls = [&](const ExprNode &e) {
        if (e.kind == ExprNode::Call)
            visit(e.name);
        for (const auto &a : e.args) {
            if (a)
                exprCalls(*a);
        }
    };
    const std::function<void(const Stmt &)> calls = [&](const Stmt &s) {
        if (!inner.isEmpty())
            return;
        if (s.kind == Stmt::Call)
            visit(s.target);
        for (const ExprPtr &e : {s.value, s.limit}) {
            if (e)
                exprCalls(*e);
        }
        for (const ExprPtr &e : s.args) {
            if (e)
                exprCalls(*e);
        }
        for (const auto &labels : s.labels) {
            for (const Label &l : labels) {
                for (const ExprPtr &e : {l.from, l.to}) {
                    if (e)
                        exprCalls(*e);
                }
            }
        }
        for (const StmtPtr &b : s.body) {
            if (b)
                calls(*b);
        }
    };
    // Callees are checked only after the handler's own body passed, so a reason in the body comes
    // before any in a callee.
    calls(*p.body);
    return inner.isEmpty() ? QString() : u"calls %1, which %2"_s.arg(callee, inner);
}

} // namespace quor::report::script
