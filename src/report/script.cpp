#include "script.h"

#include <quor/report/values.h>

#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

constexpr int maxNesting = 200; // statements inside statements, while parsing
constexpr int maxCallDepth = 64; // procedures calling procedures, while running

struct Stmt;
using StmtPtr = std::shared_ptr<Stmt>;

struct Label
{
    ExprPtr from, to; // `to` only for a range
};

struct Stmt
{
    enum Kind { Block, Assign, Call, If, Case, For, While, Repeat, Exit, Break, Continue };
    Kind kind = Block;
    int line = 0;
    QString target; // Assign: the designator as written; Call: the procedure; For: the variable
    ExprPtr value; // Assign: the value; If, While, Repeat: the condition; Case: the selector; For: start
    ExprPtr limit; // For: end
    bool downTo = false;
    std::vector<ExprPtr> args; // Call
    std::vector<StmtPtr> body; // Block, Repeat: statements; If: then, else; For, While: body; Case: branches
    std::vector<std::vector<Label>> labels; // Case: one list per branch; the else branch has none
    bool hasElse = false;
};

struct VarDecl
{
    QString name; // lower case
    QString type; // lower case, as written
    ExprPtr init;
};

struct Procedure
{
    QString name; // as written
    int line = 0;
    bool isFunction = false;
    std::vector<QString> params; // lower case
    std::vector<VarDecl> locals;
    StmtPtr body;
    QString error; // a parse error, with its line
    QString unsupported; // the first thing it uses that we do not run
};

struct Program
{
    std::vector<VarDecl> globals;
    std::vector<std::pair<QString, ExprPtr>> consts; // lower-case name, value
    std::vector<Procedure> procedures;
    StmtPtr main;
    QString error; // outside any procedure
    QString unsupported; // of the whole script (`uses`)
};

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The text with its comments turned into blanks (line breaks kept, so that lines still count),
// which spares the statement and expression parsers from knowing comments.
QString blankComments(const QString &text)
{
    QString s = text;
    qsizetype i = 0;
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < s.size(); ++k) {
            if (s[k] != u'\n')
                s[k] = u' ';
        }
    };
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'\'') {
            const qsizetype end = s.indexOf(u'\'', i + 1);
            if (end < 0)
                break;
            i = end + 1;
        } else if (c == u'"') {
            const qsizetype end = s.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            i = end + 1;
        } else if (c == u'{') {
            qsizetype end = s.indexOf(u'}', i + 1);
            end = end < 0 ? s.size() : end + 1;
            blank(i, end);
            i = end;
        } else if (c == u'(' && i + 1 < s.size() && s[i + 1] == u'*') {
            qsizetype end = s.indexOf(u"*)"_s, i + 2);
            end = end < 0 ? s.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'/') {
            qsizetype end = s.indexOf(u'\n', i);
            end = end < 0 ? s.size() : end;
            blank(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return s;
}

class Parser
{
public:
    explicit Parser(const QString &text)
        : m_src(blankComments(text))
    {
        m_lineStarts.push_back(0);
        for (qsizetype i = 0; i < m_src.size(); ++i) {
            if (m_src[i] == u'\n')
                m_lineStarts.push_back(i + 1);
        }
    }

    Program parse()
    {
        Program p;
        while (m_error.isEmpty()) {
            skip();
            if (atEnd())
                break;
            if (keyword(u"uses")) {
                p.unsupported = u"the script uses units"_s;
                skipPast(u';');
            } else if (keyword(u"var")) {
                varSection(&p.globals);
            } else if (keyword(u"const")) {
                constSection(&p.consts);
            } else if (peekKeyword(u"procedure") || peekKeyword(u"function")) {
                procedure(&p);
                continue;
            } else if (keyword(u"begin")) {
                p.main = blockRest(0);
                symbol(u".");
                break;
            } else {
                fail(u"unexpected '%1'"_s.arg(word().isEmpty() ? QString(m_src[m_pos]) : word()));
            }
        }
        if (!m_error.isEmpty())
            p.error = m_error;
        return p;
    }

private:
    int lineAt(qsizetype pos) const
    {
        const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), pos);
        return int(it - m_lineStarts.begin());
    }
    bool atEnd() const { return m_pos >= m_src.size(); }
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = u"line %1: %2"_s.arg(lineAt(std::min(m_pos, m_src.size()))).arg(why);
    }
    void skip()
    {
        while (m_pos < m_src.size() && m_src[m_pos].isSpace())
            ++m_pos;
    }
    QString word()
    {
        skip();
        qsizetype i = m_pos;
        if (i >= m_src.size() || !isIdentStart(m_src[i]))
            return {};
        while (i < m_src.size() && isIdentChar(m_src[i]))
            ++i;
        return m_src.mid(m_pos, i - m_pos);
    }
    bool peekKeyword(QStringView w) { return word().compare(w, Qt::CaseInsensitive) == 0; }
    bool keyword(QStringView w)
    {
        if (!peekKeyword(w))
            return false;
        m_pos += w.size();
        return true;
    }
    bool symbol(QStringView s)
    {
        skip();
        if (QStringView(m_src).mid(m_pos, s.size()) == s) {
            m_pos += s.size();
            return true;
        }
        return false;
    }
    bool peekSymbol(QStringView s)
    {
        skip();
        return QStringView(m_src).mid(m_pos, s.size()) == s;
    }
    void expectKeyword(QStringView w)
    {
        if (!keyword(w))
            fail(u"'%1' expected"_s.arg(w));
    }
    void expectSymbol(QStringView s)
    {
        if (!symbol(s))
            fail(u"'%1' expected"_s.arg(s));
    }
    QString ident()
    {
        const QString w = word();
        if (w.isEmpty())
            fail(u"a name expected"_s);
        m_pos += w.size();
        return w;
    }
    void skipPast(QChar c)
    {
        const qsizetype end = m_src.indexOf(c, m_pos);
        m_pos = end < 0 ? m_src.size() : end + 1;
    }
    static bool reserved(const QString &w)
    {
        static const QStringList words = {u"begin"_s, u"end"_s, u"var"_s, u"const"_s, u"procedure"_s, u"function"_s,
            u"if"_s, u"then"_s, u"else"_s, u"case"_s, u"of"_s, u"for"_s, u"to"_s, u"downto"_s, u"do"_s, u"while"_s,
            u"repeat"_s, u"until"_s, u"with"_s, u"try"_s, u"except"_s, u"finally"_s, u"uses"_s};
        return words.contains(w.toLower());
    }

    ExprPtr expr()
    {
        skip();
        if (!m_error.isEmpty())
            return nullptr;
        if (peekSymbol(u"["))
            return setLiteral();
        qsizetype end = 0;
        QString why;
        ExprPtr e = expression::parsePrefix(QStringView(m_src).mid(m_pos), &end, &why);
        if (!e) {
            m_pos += end;
            fail(why.isEmpty() ? u"an expression expected"_s : why);
            return nullptr;
        }
        m_pos += end;
        return e;
    }
    // [fsBold, fsItalic]: the set's members or-ed together, as bits.
    ExprPtr setLiteral()
    {
        expectSymbol(u"[");
        ExprPtr acc;
        if (!symbol(u"]")) {
            for (;;) {
                qsizetype end = 0;
                ExprPtr e = expression::parsePrefix(QStringView(m_src).mid(m_pos), &end);
                m_pos += end;
                if (!e) {
                    fail(u"a set member expected"_s);
                    return nullptr;
                }
                if (acc) {
                    auto n = std::make_shared<ExprNode>();
                    n->kind = ExprNode::Binary;
                    n->name = u"or"_s;
                    n->args = {acc, e};
                    acc = n;
                } else {
                    acc = e;
                }
                if (symbol(u","))
                    continue;
                expectSymbol(u"]");
                break;
            }
        }
        if (!acc) {
            auto n = std::make_shared<ExprNode>();
            n->value = 0LL;
            acc = n;
        }
        return acc;
    }

    QString typeName()
    {
        // Types are read as written; arrays and records count as unknown types.
        skip();
        const qsizetype start = m_pos;
        while (m_pos < m_src.size() && m_src[m_pos] != u';' && m_src[m_pos] != u'=' && m_src[m_pos] != u')')
            ++m_pos;
        return m_src.mid(start, m_pos - start).simplified().toLower();
    }

    void varSection(std::vector<VarDecl> *out)
    {
        while (m_error.isEmpty()) {
            const QString w = word();
            if (w.isEmpty() || reserved(w))
                return;
            std::vector<QString> names;
            do {
                names.push_back(ident().toLower());
            } while (m_error.isEmpty() && symbol(u","));
            expectSymbol(u":");
            const QString type = typeName();
            ExprPtr init;
            if (symbol(u"="))
                init = expr();
            expectSymbol(u";");
            for (const QString &n : names)
                out->push_back({n, type, init});
        }
    }

    void constSection(std::vector<std::pair<QString, ExprPtr>> *out)
    {
        while (m_error.isEmpty()) {
            const QString w = word();
            if (w.isEmpty() || reserved(w))
                return;
            const QString name = ident().toLower();
            if (symbol(u":"))
                typeName();
            expectSymbol(u"=");
            ExprPtr value = expr();
            expectSymbol(u";");
            out->emplace_back(name, value);
        }
    }

    void procedure(Program *p)
    {
        Procedure proc;
        proc.line = lineAt(m_pos);
        proc.isFunction = keyword(u"function");
        if (!proc.isFunction)
            keyword(u"procedure");
        proc.name = ident();
        if (symbol(u"(")) {
            while (m_error.isEmpty() && !symbol(u")")) {
                if (!keyword(u"var") && !keyword(u"const"))
                    keyword(u"out");
                do {
                    proc.params.push_back(ident().toLower());
                } while (m_error.isEmpty() && symbol(u","));
                if (symbol(u":"))
                    typeName();
                symbol(u";");
                if (atEnd())
                    fail(u"')' expected"_s);
            }
        }
        if (proc.isFunction && symbol(u":"))
            typeName();
        expectSymbol(u";");
        while (m_error.isEmpty()) {
            if (keyword(u"var"))
                varSection(&proc.locals);
            else if (keyword(u"const"))
                constSection(&m_localConsts);
            else
                break;
        }
        for (auto &[name, value] : m_localConsts)
            proc.locals.push_back({name, u"const"_s, value});
        m_localConsts.clear();
        if (m_error.isEmpty()) {
            expectKeyword(u"begin");
            proc.body = blockRest(0);
            symbol(u";");
        }
        m_unsupported.swap(proc.unsupported);
        m_unsupported.clear();
        if (!m_error.isEmpty()) {
            // Keep the procedures that follow: start again at the next declaration.
            proc.error = m_error;
            m_error.clear();
            resync();
        }
        p->procedures.push_back(std::move(proc));
    }
    void resync()
    {
        while (m_pos < m_src.size()) {
            const QString w = word();
            if (w.isEmpty()) {
                ++m_pos;
                continue;
            }
            if (w.compare(u"procedure", Qt::CaseInsensitive) == 0 || w.compare(u"function", Qt::CaseInsensitive) == 0)
                return;
            m_pos += w.size();
        }
    }

    void unsupported(const QString &what, int line)
    {
        if (m_unsupported.isEmpty())
            m_unsupported = u"%1 (line %2)"_s.arg(what).arg(line);
    }

    // The statements after `begin`, up to and with `end`.
    StmtPtr blockRest(int depth)
    {
        auto b = std::make_shared<Stmt>();
        b->kind = Stmt::Block;
        b->line = lineAt(m_pos);
        statements(&b->body, depth, {u"end"});
        expectKeyword(u"end");
        return b;
    }
    void statements(std::vector<StmtPtr> *out, int depth, std::initializer_list<QStringView> enders)
    {
        while (m_error.isEmpty()) {
            const auto ends = [&] {
                for (QStringView e : enders) {
                    if (peekKeyword(e))
                        return true;
                }
                return atEnd();
            };
            if (ends())
                return;
            StmtPtr s = statement(depth + 1);
            if (s)
                out->push_back(s);
            if (symbol(u";"))
                continue;
            if (!ends())
                fail(u"';' expected"_s);
        }
    }

    StmtPtr statement(int depth)
    {
        if (depth > maxNesting) {
            fail(u"statements nested too deeply"_s);
            return nullptr;
        }
        skip();
        auto s = std::make_shared<Stmt>();
        s->line = lineAt(m_pos);
        if (peekSymbol(u";") || peekKeyword(u"end") || peekKeyword(u"else") || peekKeyword(u"until")
            || peekKeyword(u"except") || peekKeyword(u"finally") || atEnd())
            return nullptr;
        if (keyword(u"begin"))
            return blockRest(depth);
        if (keyword(u"if")) {
            s->kind = Stmt::If;
            s->value = expr();
            expectKeyword(u"then");
            s->body.push_back(statement(depth + 1));
            if (keyword(u"else"))
                s->body.push_back(statement(depth + 1));
            return s;
        }
        if (keyword(u"case")) {
            s->kind = Stmt::Case;
            s->value = expr();
            expectKeyword(u"of");
            while (m_error.isEmpty() && !peekKeyword(u"end") && !peekKeyword(u"else") && !atEnd()) {
                std::vector<Label> labels;
                do {
                    Label l;
                    l.from = expr();
                    if (symbol(u".."))
                        l.to = expr();
                    labels.push_back(l);
                } while (m_error.isEmpty() && symbol(u","));
                expectSymbol(u":");
                s->labels.push_back(std::move(labels));
                s->body.push_back(statement(depth + 1));
                if (!symbol(u";") && !peekKeyword(u"end") && !peekKeyword(u"else"))
                    fail(u"';' expected"_s);
            }
            if (keyword(u"else")) {
                auto b = std::make_shared<Stmt>();
                b->line = lineAt(m_pos);
                statements(&b->body, depth, {u"end"});
                s->body.push_back(b);
                s->hasElse = true;
            }
            expectKeyword(u"end");
            return s;
        }
        if (keyword(u"for")) {
            s->kind = Stmt::For;
            s->target = ident().toLower();
            expectSymbol(u":=");
            s->value = expr();
            if (keyword(u"downto"))
                s->downTo = true;
            else
                expectKeyword(u"to");
            s->limit = expr();
            expectKeyword(u"do");
            s->body.push_back(statement(depth + 1));
            return s;
        }
        if (keyword(u"while")) {
            s->kind = Stmt::While;
            s->value = expr();
            expectKeyword(u"do");
            s->body.push_back(statement(depth + 1));
            return s;
        }
        if (keyword(u"repeat")) {
            s->kind = Stmt::Repeat;
            statements(&s->body, depth, {u"until"});
            expectKeyword(u"until");
            s->value = expr();
            return s;
        }
        if (keyword(u"with")) {
            unsupported(u"uses 'with'"_s, s->line);
            expr();
            expectKeyword(u"do");
            statement(depth + 1);
            return nullptr;
        }
        if (keyword(u"try")) {
            unsupported(u"uses 'try'"_s, s->line);
            std::vector<StmtPtr> ignored;
            statements(&ignored, depth, {u"except", u"finally"});
            if (!keyword(u"except"))
                expectKeyword(u"finally");
            statements(&ignored, depth, {u"end"});
            expectKeyword(u"end");
            return nullptr;
        }
        if (keyword(u"exit")) {
            s->kind = Stmt::Exit;
            return s;
        }
        if (keyword(u"break")) {
            s->kind = Stmt::Break;
            return s;
        }
        if (keyword(u"continue")) {
            s->kind = Stmt::Continue;
            return s;
        }
        // A designator: an assignment or a procedure call.
        QString target = ident();
        while (m_error.isEmpty() && peekSymbol(u".") && !peekSymbol(u"..")) {
            symbol(u".");
            target += u'.' + ident();
        }
        if (!m_error.isEmpty())
            return nullptr;
        if (reserved(target)) {
            fail(u"unexpected '%1'"_s.arg(target));
            return nullptr;
        }
        if (peekSymbol(u"[")) {
            unsupported(u"indexes %1"_s.arg(target), s->line);
            ++m_pos;
            expr();
            while (symbol(u","))
                expr();
            expectSymbol(u"]");
        }
        s->target = target;
        if (symbol(u":=")) {
            s->kind = Stmt::Assign;
            s->value = expr();
            return s;
        }
        s->kind = Stmt::Call;
        if (symbol(u"(")) {
            if (!symbol(u")")) {
                do {
                    s->args.push_back(expr());
                } while (m_error.isEmpty() && symbol(u","));
                expectSymbol(u")");
            }
        }
        return s;
    }

    QString m_src;
    qsizetype m_pos = 0;
    std::vector<qsizetype> m_lineStarts;
    QString m_error;
    QString m_unsupported;
    std::vector<std::pair<QString, ExprPtr>> m_localConsts;
};

// Delphi colour constants and font styles that scripts name.
bool namedConstant(const QString &lower, QVariant *value)
{
    static const QHash<QString, qlonglong> names = {{u"clblack"_s, 0}, {u"clmaroon"_s, 0x80}, {u"clgreen"_s, 0x8000},
        {u"clolive"_s, 0x8080}, {u"clnavy"_s, 0x800000}, {u"clpurple"_s, 0x800080}, {u"clteal"_s, 0x808000},
        {u"clgray"_s, 0x808080}, {u"clgrey"_s, 0x808080}, {u"clsilver"_s, 0xC0C0C0}, {u"clred"_s, 0xFF},
        {u"cllime"_s, 0xFF00}, {u"clyellow"_s, 0xFFFF}, {u"clblue"_s, 0xFF0000}, {u"clfuchsia"_s, 0xFF00FF},
        {u"claqua"_s, 0xFFFF00}, {u"clwhite"_s, 0xFFFFFF}, {u"clnone"_s, 0x1FFFFFFF}, {u"cltransparent"_s, 0x1FFFFFFF},
        {u"fsbold"_s, 1}, {u"fsitalic"_s, 2}, {u"fsunderline"_s, 4}, {u"fsstrikeout"_s, 8}};
    const auto it = names.constFind(lower);
    if (it == names.cend())
        return false;
    *value = *it;
    return true;
}

qlonglong delphiColorValue(const QColor &c)
{
    if (!c.isValid())
        return 0x1FFFFFFF;
    return qlonglong(c.red()) | qlonglong(c.green()) << 8 | qlonglong(c.blue()) << 16;
}

const QStringList &objectProperties()
{
    static const QStringList props
        = {u"visible"_s, u"text"_s, u"memo.text"_s, u"memo"_s, u"lines.text"_s, u"left"_s, u"top"_s, u"width"_s,
            u"height"_s, u"font.size"_s, u"font.color"_s, u"font.style"_s, u"font.name"_s, u"font.height"_s, u"color"_s,
            u"fill.backcolor"_s, u"filelink"_s, u"wordwrap"_s, u"frame.typ"_s, u"frame.color"_s, u"frame.width"_s};
    return props;
}
const QStringList &bandProperties()
{
    static const QStringList props = {u"visible"_s, u"height"_s, u"top"_s, u"left"_s, u"width"_s, u"child"_s,
        u"startnewpage"_s, u"color"_s, u"fill.backcolor"_s, u"printchildifinvisible"_s};
    return props;
}
const QStringList &engineValues()
{
    static const QStringList names = {u"cury"_s, u"curx"_s, u"pageno"_s, u"totalpages"_s, u"finalpass"_s,
        u"doublepass"_s, u"pageheight"_s, u"pagewidth"_s, u"freespace"_s};
    return names;
}

} // namespace

struct Script::Impl final : ExpressionContext
{
    struct Target
    {
        ReportObject *object = nullptr;
        Band *band = nullptr;
        Page *page = nullptr;
    };
    struct Var
    {
        QVariant value;
        QString type;
    };
    struct Frame
    {
        QHash<QString, Var> vars; // parameters, locals, Result
        QHash<QString, QVariant> consts;
    };
    struct HandlerState
    {
        QString name; // as the template writes it
        bool missing = false;
        bool ran = false;
        bool stopped = false;
        QString skipped; // why it does not run
    };
    enum class Flow { Normal, Exit, Break, Continue };

    QString templateName;
    Program program;
    QHash<QString, int> procIndex; // lower-case name -> index in program.procedures
    Template *templ = nullptr;
    Host host;
    QHash<QString, Target> targets; // lower-case component name
    QHash<QString, Var> globals;
    QHash<QString, QVariant> consts;
    QHash<QString, QVariant> setValues; // Set('name', value)
    QHash<QString, HandlerState> handlers; // lower-case handler name
    bool started = false;
    std::vector<Frame> frames;
    int steps = 0;
    bool stopped = false;
    int callDepth = 0;

    // --- checking -------------------------------------------------------------------------

    QString checkExpr(const ExprNode &n, const Procedure *proc) const
    {
        switch (n.kind) {
        case ExprNode::Literal:
        case ExprNode::Field:
            return {};
        case ExprNode::Name:
            return checkName(n.name, proc, false);
        case ExprNode::Call: {
            const bool known = expression::isBuiltinFunction(n.name) || n.name == u"GET"
                || (procIndex.contains(n.name.toLower()) && program.procedures[procIndex[n.name.toLower()]].isFunction)
                || (host.hasFunction && host.hasFunction(n.name));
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
    QString checkName(const QString &name, const Procedure *proc, bool write) const
    {
        const qsizetype dot = name.indexOf(u'.');
        const QString lower = name.toLower();
        if (dot < 0) {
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
            for (const VarDecl &v : program.globals) {
                if (v.name == lower)
                    return {};
            }
            return u"assigns %1, which is not declared"_s.arg(name);
        }
        const QString head = lower.left(dot);
        const QString prop = lower.mid(dot + 1);
        if (head == u"engine" && !write)
            return engineValues().contains(prop) ? QString() : u"reads %1"_s.arg(name);
        const auto it = targets.constFind(head);
        if (it != targets.cend()) {
            if (it->object) {
                if (objectProperties().contains(prop))
                    return {};
                if (!write && (prop == u"picture.width" || prop == u"picture.height"))
                    return {};
            } else if (it->band && bandProperties().contains(prop)) {
                return {};
            } else if (it->page && prop == u"visible") {
                return {};
            }
        }
        return (write ? u"sets %1"_s : u"reads %1"_s).arg(name);
    }

    QString checkStmt(const Stmt &s, const Procedure *proc) const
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
                if (s.args.empty() || !s.args[0] || s.args[0]->kind != ExprNode::Name)
                    why = u"calls %1 without a variable"_s.arg(s.target);
                else
                    why = checkName(s.args[0]->name, proc, true);
            } else if (lower != u"set" && !procIndex.contains(lower)) {
                why = u"calls %1"_s.arg(s.target);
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

    QString skipReason(const QString &handler, QSet<QString> *visiting) const
    {
        if (!program.unsupported.isEmpty())
            return program.unsupported;
        const auto it = procIndex.constFind(handler.toLower());
        if (it == procIndex.cend())
            return program.error.isEmpty() ? u"no such procedure in the script"_s
                                           : u"no such procedure (the script does not parse: %1)"_s.arg(program.error);
        const Procedure &p = program.procedures[*it];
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
        QString inner, callee;
        const auto visit = [&](const QString &name) {
            const QString lower = name.toLower();
            if (inner.isEmpty() && procIndex.contains(lower) && !visiting->contains(lower)) {
                inner = skipReason(name, visiting);
                callee = program.procedures[std::size_t(procIndex.value(lower))].name;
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
        calls(*p.body);
        return inner.isEmpty() ? QString() : u"calls %1, which %2"_s.arg(callee, inner);
    }

    // --- values ---------------------------------------------------------------------------

    static QVariant defaultValue(const QString &type)
    {
        if (type.contains(u"int") || type == u"byte" || type == u"word" || type == u"cardinal")
            return 0LL;
        if (type == u"real" || type == u"double" || type == u"extended" || type == u"currency" || type == u"single")
            return 0.0;
        if (type.contains(u"string") || type == u"char")
            return QString();
        if (type == u"boolean")
            return false;
        return {};
    }
    static QVariant coerce(const QVariant &v, const QString &type)
    {
        if (type.contains(u"int") || type == u"byte" || type == u"word" || type == u"cardinal")
            return qlonglong(std::trunc(std::clamp(expression::toDouble(v), -9e18, 9e18)));
        if (type == u"real" || type == u"double" || type == u"extended" || type == u"currency" || type == u"single")
            return expression::toDouble(v);
        if (type.contains(u"string") || type == u"char")
            return expression::toString(v);
        if (type == u"boolean")
            return expression::toBool(v);
        return v;
    }

    Var *findVar(const QString &lower)
    {
        if (!frames.empty()) {
            auto it = frames.back().vars.find(lower);
            if (it != frames.back().vars.end())
                return &*it;
        }
        auto it = globals.find(lower);
        return it == globals.end() ? nullptr : &*it;
    }

    bool readProperty(const Target &t, const QString &prop, QVariant *value)
    {
        if (t.object) {
            const ReportObject &o = *t.object;
            if (prop == u"visible")
                *value = o.visible;
            else if (prop == u"text" || prop == u"memo.text" || prop == u"memo" || prop == u"lines.text")
                *value = o.text;
            else if (prop == u"left")
                *value = o.rect.left();
            else if (prop == u"top")
                *value = o.rect.top();
            else if (prop == u"width")
                *value = o.rect.width();
            else if (prop == u"height")
                *value = o.rect.height();
            else if (prop == u"font.size")
                *value = qlonglong(std::lround(-o.font.height * 72.0 / 96.0));
            else if (prop == u"font.height")
                *value = qlonglong(o.font.height);
            else if (prop == u"font.color")
                *value = delphiColorValue(o.font.color);
            else if (prop == u"font.style")
                *value = qlonglong(o.font.style);
            else if (prop == u"font.name")
                *value = o.font.family;
            else if (prop == u"color" || prop == u"fill.backcolor")
                *value = delphiColorValue(o.fill);
            else if (prop == u"picture.width")
                *value = qlonglong(o.image.width());
            else if (prop == u"picture.height")
                *value = qlonglong(o.image.height());
            else if (prop == u"filelink")
                *value = o.fileLink;
            else if (prop == u"wordwrap")
                *value = o.wordWrap;
            else if (prop == u"frame.typ")
                *value = qlonglong(o.frame.typ);
            else if (prop == u"frame.color")
                *value = delphiColorValue(o.frame.left.color);
            else if (prop == u"frame.width")
                *value = o.frame.left.width;
            else
                return false;
            return true;
        }
        if (t.band) {
            const Band &b = *t.band;
            if (prop == u"visible")
                *value = b.visible;
            else if (prop == u"height")
                *value = b.rect.height();
            else if (prop == u"top")
                *value = b.rect.top();
            else if (prop == u"left")
                *value = b.rect.left();
            else if (prop == u"width")
                *value = b.rect.width();
            else if (prop == u"child")
                *value = b.child;
            else if (prop == u"startnewpage")
                *value = b.startNewPage;
            else if (prop == u"printchildifinvisible")
                *value = b.printChildIfInvisible;
            else if (prop == u"color" || prop == u"fill.backcolor")
                *value = delphiColorValue(b.fill);
            else
                return false;
            return true;
        }
        if (t.page && prop == u"visible") {
            *value = t.page->visible;
            return true;
        }
        return false;
    }

    // `valueNode` is the assigned expression: a band's Child takes a band named bare.
    void writeProperty(const Target &t, const QString &prop, const QVariant &v, const ExprNode *valueNode)
    {
        const auto color
            = [&](const QColor &fallback) { return values::delphiColor(qint64(expression::toDouble(v)), fallback); };
        const double number = expression::toDouble(v);
        const double size = std::clamp(number, -100000.0, 100000.0);
        if (t.object) {
            ReportObject &o = *t.object;
            if (prop == u"visible")
                o.visible = expression::toBool(v);
            else if (prop == u"text" || prop == u"memo.text" || prop == u"memo" || prop == u"lines.text")
                o.text = expression::toString(v);
            else if (prop == u"left")
                o.rect.moveLeft(size);
            else if (prop == u"top")
                o.rect.moveTop(size);
            else if (prop == u"width")
                o.rect.setWidth(std::max(0.0, size));
            else if (prop == u"height")
                o.rect.setHeight(std::max(0.0, size));
            else if (prop == u"font.size")
                o.font.height = -int(std::lround(std::clamp(number, 1.0, 1000.0) * 96.0 / 72.0));
            else if (prop == u"font.height")
                o.font.height = int(std::clamp(number, -1000.0, 1000.0));
            else if (prop == u"font.color")
                o.font.color = color(Qt::black);
            else if (prop == u"font.style")
                o.font.style = int(number) & 15;
            else if (prop == u"font.name")
                o.font.family = expression::toString(v);
            else if (prop == u"color" || prop == u"fill.backcolor")
                o.fill = color(QColor());
            else if (prop == u"filelink")
                o.fileLink = expression::toString(v);
            else if (prop == u"wordwrap")
                o.wordWrap = expression::toBool(v);
            else if (prop == u"frame.typ")
                o.frame.typ = int(number) & 15;
            else if (prop == u"frame.color")
                o.frame.left.color = o.frame.right.color = o.frame.top.color = o.frame.bottom.color = color(Qt::black);
            else if (prop == u"frame.width")
                o.frame.left.width = o.frame.right.width = o.frame.top.width = o.frame.bottom.width
                    = std::clamp(number, 0.0, 100.0);
            return;
        }
        if (t.band) {
            Band &b = *t.band;
            if (prop == u"visible")
                b.visible = expression::toBool(v);
            else if (prop == u"height")
                b.rect.setHeight(std::max(0.0, size));
            else if (prop == u"top")
                b.rect.moveTop(size);
            else if (prop == u"left")
                b.rect.moveLeft(size);
            else if (prop == u"width")
                b.rect.setWidth(std::max(0.0, size));
            else if (prop == u"child")
                b.child = valueNode && valueNode->kind == ExprNode::Name ? valueNode->name : expression::toString(v);
            else if (prop == u"startnewpage")
                b.startNewPage = expression::toBool(v);
            else if (prop == u"printchildifinvisible")
                b.printChildIfInvisible = expression::toBool(v);
            else if (prop == u"color" || prop == u"fill.backcolor")
                b.fill = color(QColor());
            return;
        }
        if (t.page && prop == u"visible")
            t.page->visible = expression::toBool(v);
    }

    // --- ExpressionContext ----------------------------------------------------------------

    bool field(const QString &dataset, const QString &f, QVariant *value) override
    {
        return host.context->field(dataset, f, value);
    }
    bool variable(const QString &name, QVariant *value) override
    {
        const QString lower = name.trimmed().toLower();
        if (Var *v = findVar(lower)) {
            *value = v->value;
            return true;
        }
        if (!frames.empty()) {
            const auto c = frames.back().consts.constFind(lower);
            if (c != frames.back().consts.cend()) {
                *value = *c;
                return true;
            }
        }
        const auto c = consts.constFind(lower);
        if (c != consts.cend()) {
            *value = *c;
            return true;
        }
        const qsizetype dot = lower.indexOf(u'.');
        if (dot > 0) {
            const QString head = lower.left(dot);
            if (head == u"engine")
                return host.engineValue && host.engineValue(lower.mid(dot + 1), value);
            const auto t = targets.constFind(head);
            if (t != targets.cend() && readProperty(*t, lower.mid(dot + 1), value))
                return true;
        }
        if (namedConstant(lower, value))
            return true;
        const auto s = setValues.constFind(lower);
        if (s != setValues.cend()) {
            *value = *s;
            return true;
        }
        if (host.context->variable(name, value))
            return true;
        if (targets.contains(lower)) { // a component named as a value (Sender, a band for Child)
            *value = name;
            return true;
        }
        return false;
    }
    bool function(const QString &name, const QVariantList &args, QVariant *value) override
    {
        if (name == u"GET") {
            const QString key = args.isEmpty() ? QString() : expression::toString(args[0]).toLower();
            const auto s = setValues.constFind(key);
            if (s != setValues.cend())
                *value = *s;
            else
                host.context->variable(key, value);
            return true;
        }
        const auto it = procIndex.constFind(name.toLower());
        if (it != procIndex.cend() && program.procedures[*it].isFunction) {
            *value = call(program.procedures[*it], args, QString());
            return true;
        }
        return host.context->function(name, args, value);
    }
    bool aggregate(
        const QString &name, const ExprPtr &argument, const QString &band, int flags, QVariant *value) override
    {
        return host.context->aggregate(name, argument, band, flags, value);
    }
    void unknown(const QString &what) override { host.context->unknown(what); }

    // --- running --------------------------------------------------------------------------

    bool step()
    {
        if (stopped)
            return false;
        if (++steps > host.maxSteps)
            stopped = true;
        return !stopped;
    }

    QVariant eval(const ExprPtr &e)
    {
        if (!e || stopped)
            return {};
        return expression::evaluate(*e, *this);
    }

    void assign(const QString &target, const QVariant &v, const ExprNode *valueNode)
    {
        const QString lower = target.toLower();
        const qsizetype dot = lower.indexOf(u'.');
        if (dot < 0) {
            if (Var *var = findVar(lower))
                var->value = coerce(v, var->type);
            return;
        }
        const auto t = targets.constFind(lower.left(dot));
        if (t != targets.cend())
            writeProperty(*t, lower.mid(dot + 1), v, valueNode);
    }

    QVariant call(const Procedure &p, const QVariantList &args, const QString &sender)
    {
        if (callDepth >= maxCallDepth) {
            stopped = true;
            return {};
        }
        if (!p.body)
            return {};
        Frame f;
        for (std::size_t i = 0; i < p.params.size(); ++i) {
            QVariant a = i < std::size_t(args.size()) ? args[qsizetype(i)] : QVariant();
            if (i == 0 && !sender.isEmpty())
                a = sender;
            f.vars.insert(p.params[i], {a, QString()});
        }
        for (const VarDecl &v : p.locals) {
            if (v.type == u"const")
                f.consts.insert(v.name, QVariant());
            else
                f.vars.insert(v.name, {defaultValue(v.type), v.type});
        }
        if (p.isFunction)
            f.vars.insert(u"result"_s, {QVariant(), QString()});
        frames.push_back(std::move(f));
        ++callDepth;
        // Constants and initial values may use the ones before them.
        for (const VarDecl &v : p.locals) {
            if (v.type == u"const")
                frames.back().consts[v.name] = eval(v.init);
            else if (v.init)
                frames.back().vars[v.name].value = coerce(eval(v.init), v.type);
        }
        exec(*p.body);
        --callDepth;
        QVariant result = frames.back().vars.value(u"result"_s).value;
        frames.pop_back();
        return result;
    }

    Flow exec(const Stmt &s)
    {
        if (!step())
            return Flow::Exit;
        switch (s.kind) {
        case Stmt::Block:
            for (const StmtPtr &b : s.body) {
                if (!b)
                    continue;
                const Flow f = exec(*b);
                if (f != Flow::Normal)
                    return f;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        case Stmt::Assign: {
            const QVariant v = eval(s.value);
            if (!stopped)
                assign(s.target, v, s.value.get());
            return stopped ? Flow::Exit : Flow::Normal;
        }
        case Stmt::Call:
            return callStatement(s);
        case Stmt::If: {
            const bool c = expression::toBool(eval(s.value));
            const std::size_t branch = c ? 0 : 1;
            if (stopped)
                return Flow::Exit;
            if (branch < s.body.size() && s.body[branch])
                return exec(*s.body[branch]);
            return Flow::Normal;
        }
        case Stmt::Case: {
            const QVariant v = eval(s.value);
            for (std::size_t i = 0; i < s.labels.size(); ++i) {
                for (const Label &l : s.labels[i]) {
                    const QVariant from = eval(l.from);
                    bool match = false;
                    if (l.to) {
                        const QVariant to = eval(l.to);
                        match = compare(v, from) >= 0 && compare(v, to) <= 0;
                    } else {
                        match = compare(v, from) == 0;
                    }
                    if (match)
                        return i < s.body.size() && s.body[i] ? exec(*s.body[i]) : Flow::Normal;
                }
            }
            if (s.hasElse && !s.body.empty() && s.body.back())
                return exec(*s.body.back());
            return stopped ? Flow::Exit : Flow::Normal;
        }
        case Stmt::For: {
            const qlonglong from = qlonglong(expression::toDouble(eval(s.value)));
            const qlonglong to = qlonglong(expression::toDouble(eval(s.limit)));
            Var *var = findVar(s.target);
            if (!var || stopped)
                return stopped ? Flow::Exit : Flow::Normal;
            for (qlonglong i = from; s.downTo ? i >= to : i <= to; s.downTo ? --i : ++i) {
                var = findVar(s.target);
                if (!var || !step())
                    break;
                var->value = i;
                const Flow f = s.body.empty() || !s.body[0] ? Flow::Normal : exec(*s.body[0]);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        }
        case Stmt::While:
            while (step() && expression::toBool(eval(s.value)) && !stopped) {
                const Flow f = s.body.empty() || !s.body[0] ? Flow::Normal : exec(*s.body[0]);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        case Stmt::Repeat:
            for (;;) {
                Flow f = Flow::Normal;
                for (const StmtPtr &b : s.body) {
                    if (b && (f = exec(*b)) != Flow::Normal)
                        break;
                }
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
                if (!step() || expression::toBool(eval(s.value)) || stopped)
                    break;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        case Stmt::Exit:
            return Flow::Exit;
        case Stmt::Break:
            return Flow::Break;
        case Stmt::Continue:
            return Flow::Continue;
        }
        return Flow::Normal;
    }

    static int compare(const QVariant &a, const QVariant &b)
    {
        bool okA = false, okB = false;
        const double x = expression::toDouble(a, &okA), y = expression::toDouble(b, &okB);
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
        return QString::compare(expression::toString(a), expression::toString(b));
    }

    Flow callStatement(const Stmt &s)
    {
        const QString lower = s.target.toLower();
        if (lower == u"inc" || lower == u"dec") {
            if (s.args.empty() || !s.args[0])
                return Flow::Normal;
            const QVariant by = s.args.size() > 1 ? eval(s.args[1]) : QVariant(1LL);
            const QString name = s.args[0]->name;
            QVariant cur;
            variable(name, &cur);
            const double d = expression::toDouble(cur) + (lower == u"inc" ? 1 : -1) * expression::toDouble(by);
            assign(name, d == std::trunc(d) && std::fabs(d) < 9e15 ? QVariant(qlonglong(d)) : QVariant(d), nullptr);
            return stopped ? Flow::Exit : Flow::Normal;
        }
        QVariantList args;
        for (const ExprPtr &a : s.args)
            args.append(eval(a));
        if (lower == u"set") {
            if (!args.isEmpty())
                setValues.insert(expression::toString(args[0]).toLower(), args.value(1));
            return Flow::Normal;
        }
        const auto it = procIndex.constFind(lower);
        if (it != procIndex.cend() && !stopped)
            call(program.procedures[*it], args, QString());
        return stopped ? Flow::Exit : Flow::Normal;
    }

    void collectTargets()
    {
        targets.clear();
        for (Page &p : templ->pages) {
            targets.insert(p.name.toLower(), {nullptr, nullptr, &p});
            for (Band &b : p.bands) {
                targets.insert(b.name.toLower(), {nullptr, &b, nullptr});
                for (ReportObject &o : b.objects)
                    targets.insert(o.name.toLower(), {&o, nullptr, nullptr});
            }
            for (ReportObject &o : p.objects)
                targets.insert(o.name.toLower(), {&o, nullptr, nullptr});
        }
        targets.remove(QString());
    }

    void reference(const QString &name)
    {
        if (!name.isEmpty() && !handlers.contains(name.toLower()))
            handlers[name.toLower()].name = name;
    }

    void start()
    {
        reference(templ->onStartReport);
        reference(templ->onStopReport);
        for (const Page &p : templ->pages) {
            reference(p.events.beforePrint);
            reference(p.events.afterPrint);
            for (const Band &b : p.bands) {
                reference(b.events.beforePrint);
                reference(b.events.afterPrint);
                reference(b.events.afterData);
                for (const ReportObject &o : b.objects) {
                    reference(o.events.beforePrint);
                    reference(o.events.afterPrint);
                    reference(o.events.afterData);
                }
            }
            for (const ReportObject &o : p.objects) {
                reference(o.events.beforePrint);
                reference(o.events.afterPrint);
            }
        }
        if (!program.error.isEmpty() && host.warn)
            host.warn(u"%1: the script does not parse, %2"_s.arg(templateName, program.error));
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            if (program.unsupported.isEmpty() && program.error.isEmpty() && !procIndex.contains(it.key())) {
                it->missing = true;
                it->skipped = u"missing"_s;
                if (host.warn)
                    host.warn(u"%1: the template names the script handler %2, which the script does not declare"_s.arg(
                        templateName, it->name));
                continue;
            }
            QSet<QString> visiting;
            it->skipped = skipReason(it.key(), &visiting);
            if (!it->skipped.isEmpty() && host.warn)
                host.warn(u"%1: script handler %2 skipped: %3"_s.arg(templateName, it->name, it->skipped));
        }
        // Global variables and constants, then the main block, when it stays within what we run.
        for (const auto &[name, value] : program.consts)
            consts.insert(name, eval(value));
        for (const VarDecl &v : program.globals)
            globals.insert(v.name, {v.init ? coerce(eval(v.init), v.type) : defaultValue(v.type), v.type});
        if (program.main && program.unsupported.isEmpty() && checkStmt(*program.main, nullptr).isEmpty()) {
            steps = 0;
            exec(*program.main);
            stopped = false;
        }
    }
};

Script::Script(const QString &templateName, const QString &text)
    : d(std::make_unique<Impl>())
{
    d->templateName = templateName;
    d->program = Parser(text).parse();
    for (int i = 0; i < int(d->program.procedures.size()); ++i)
        d->procIndex.insert(d->program.procedures[std::size_t(i)].name.toLower(), i);
}

Script::~Script() = default;

QStringList Script::errors() const
{
    QStringList list;
    if (!d->program.error.isEmpty())
        list.append(d->program.error);
    for (const Procedure &p : d->program.procedures) {
        if (!p.error.isEmpty())
            list.append(u"%1: %2"_s.arg(p.name, p.error));
    }
    return list;
}

QStringList Script::procedureNames() const
{
    QStringList list;
    for (const Procedure &p : d->program.procedures)
        list.append(p.name);
    return list;
}

void Script::bind(Template *templ, const Host &host)
{
    d->templ = templ;
    d->host = host;
    d->collectTargets();
    if (!d->started) {
        d->started = true;
        d->start();
    }
}

void Script::run(const QString &name, const QString &sender)
{
    if (name.isEmpty() || !d->templ)
        return;
    const QString lower = name.toLower();
    auto it = d->handlers.find(lower);
    if (it == d->handlers.end() || !it->skipped.isEmpty())
        return;
    const Procedure &p = d->program.procedures[d->procIndex.value(lower)];
    d->steps = 0;
    d->stopped = false;
    d->frames.clear();
    d->callDepth = 0;
    d->call(p, {}, sender);
    it = d->handlers.find(lower);
    if (d->stopped) {
        if (!it->stopped && d->host.warn)
            d->host.warn(
                u"%1: script handler %2 stopped after %3 steps"_s.arg(d->templateName, p.name).arg(d->host.maxSteps));
        it->stopped = true;
    } else {
        it->ran = true;
    }
    d->stopped = false;
}

ScriptCounts Script::counts() const
{
    ScriptCounts c;
    for (const Impl::HandlerState &h : std::as_const(d->handlers)) {
        if (h.missing)
            ++c.missing;
        else if (!h.skipped.isEmpty())
            ++c.skipped;
        else if (h.stopped)
            ++c.stopped;
        else if (h.ran)
            ++c.run;
        else
            ++c.notReached;
    }
    return c;
}

bool Script::needed(const Template &t)
{
    const auto has = [](const EventHandlers &e) {
        return !e.beforePrint.isEmpty() || !e.afterPrint.isEmpty() || !e.afterData.isEmpty();
    };
    if (!t.onStartReport.isEmpty() || !t.onStopReport.isEmpty())
        return true;
    for (const Page &p : t.pages) {
        if (has(p.events))
            return true;
        for (const Band &b : p.bands) {
            if (has(b.events))
                return true;
            for (const ReportObject &o : b.objects) {
                if (has(o.events))
                    return true;
            }
        }
        for (const ReportObject &o : p.objects) {
            if (has(o.events))
                return true;
        }
    }
    return false;
}

} // namespace quor::report
