/*
 * Turns a script's text into a Program by hand-written recursive descent over a single cursor.
 * Comments are blanked first, then Parser reads top-level uses, var, const, procedure and function
 * declarations and the main begin…end block. Statements are built as Stmt trees, and each
 * expression is handed to expression::parsePrefix, which reports how much text it consumed. Only
 * the first error is kept in m_error, and every loop stops once it is set. A procedure that fails
 * stores that error and the parser resyncs at the next declaration; any other error ends the
 * parse.
 */
#include "scriptprogram.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quor::report::script {

namespace {

// statement() fails once depth passes this value, so deeply nested input cannot exhaust the stack
// through recursion.
constexpr int maxNesting = 200; // statements inside statements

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
        // Line breaks are left in place so that lineAt still gives the right line for text after a
        // multi-line comment.
        for (qsizetype k = from; k < to && k < s.size(); ++k) {
            if (s[k] != u'\n')
                s[k] = u' ';
        }
    };
    while (i < s.size()) {
        const QChar c = s[i];
        // Quoted literals are skipped whole, so a brace or // inside a string is not taken for a
        // comment; an unclosed quote stops the scan and leaves the rest of the text as it is.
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
            // An unclosed brace comment runs to the end of the text.
            end = end < 0 ? s.size() : end + 1;
            blank(i, end);
            i = end;
        } else if (c == u'(' && i + 1 < s.size() && s[i + 1] == u'*') {
            qsizetype end = s.indexOf(u"*)"_s, i + 2);
            end = end < 0 ? s.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'/') {
            // The newline itself is kept, which ends the comment and keeps the line count.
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
            // A uses clause marks the whole script unsupported, and the parser skips to the next
            // ';' and carries on.
            if (keyword(u"uses")) {
                p.unsupported = u"the script uses units"_s;
                skipPast(u';');
            } else if (keyword(u"var")) {
                varSection(&p.globals);
            } else if (keyword(u"const")) {
                constSection(&p.consts);
            } else if (peekKeyword(u"procedure") || peekKeyword(u"function")) {
                // procedure() reports and recovers from its own errors, so the loop goes on
                // directly without the error check falling through.
                procedure(&p);
                continue;
            } else if (keyword(u"begin")) {
                p.main = blockRest(0);
                // The closing '.' after the main block is optional, and anything after it is never
                // read.
                symbol(u".");
                break;
            } else {
                // Names the next word, or the single character when no word starts there; atEnd
                // was checked above, so m_pos is in range.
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
        // upper_bound finds the first line start past pos, and its index is the 1-based line.
        // Example: for "a\nb" the starts are {0, 2}; pos 0 gives 1 and pos 2 gives 2.
        const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), pos);
        return int(it - m_lineStarts.begin());
    }
    bool atEnd() const { return m_pos >= m_src.size(); }
    void fail(const QString &why)
    {
        // Only the first error is kept; the position is clamped because the cursor can run past
        // the end.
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
    // Compares the whole word, so "beginning" does not match "begin"; word() has already skipped
    // spaces, so keyword() can advance by the keyword's length.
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
        // mid clamps at the end of the text, so a symbol longer than the rest simply fails to
        // match.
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
        // On failure the cursor does not move and an empty name is returned; callers check
        // m_error.
        if (w.isEmpty())
            fail(u"a name expected"_s);
        m_pos += w.size();
        return w;
    }
    void skipPast(QChar c)
    {
        const qsizetype end = m_src.indexOf(c, m_pos);
        // When the character is missing, the cursor moves to the end of the text.
        m_pos = end < 0 ? m_src.size() : end + 1;
    }
    static bool reserved(const QString &w)
    {
        // These words end a var or const section and cannot start a designator; they are compared
        // in lower case.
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
        // A set literal is handled here, because parsePrefix does not read brackets.
        if (peekSymbol(u"["))
            return setLiteral();
        qsizetype end = 0;
        QString why;
        // parsePrefix parses as much as it can from the cursor and sets end to the length it used.
        ExprPtr e = expression::parsePrefix(QStringView(m_src).mid(m_pos), &end, &why);
        if (!e) {
            // The cursor moves even on failure, so the error's line is where parsing stopped.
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
                // No reason is asked for here, so every failure inside a set gives the same
                // message.
                ExprPtr e = expression::parsePrefix(QStringView(m_src).mid(m_pos), &end);
                m_pos += end;
                if (!e) {
                    fail(u"a set member expected"_s);
                    return nullptr;
                }
                // Members fold left: [a, b, c] becomes (a or b) or c.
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
        // An empty [] becomes the literal 0.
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
        // Stops at the ';', '=' or ')' that follows, so "array [1..3] of Integer" becomes "array
        // [1..3] of integer".
        while (m_pos < m_src.size() && m_src[m_pos] != u';' && m_src[m_pos] != u'=' && m_src[m_pos] != u')')
            ++m_pos;
        return m_src.mid(start, m_pos - start).simplified().toLower();
    }

    void varSection(std::vector<VarDecl> *out)
    {
        while (m_error.isEmpty()) {
            const QString w = word();
            // The section ends at the first word that is not a name or is a reserved word, such as
            // begin or procedure; the word is not consumed.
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
            // "a, b: Integer = 0;" gives two declarations that share the same init pointer.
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
            // A typed constant's type is read and discarded.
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
        // Exactly one of the two keywords is present, because parse() only calls this after
        // peeking one of them.
        proc.isFunction = keyword(u"function");
        if (!proc.isFunction)
            keyword(u"procedure");
        proc.name = ident();
        if (symbol(u"(")) {
            while (m_error.isEmpty() && !symbol(u")")) {
                // The modifiers var, const and out are dropped, as are parameter types; only
                // lower-case names are kept.
                if (!keyword(u"var") && !keyword(u"const"))
                    keyword(u"out");
                do {
                    proc.params.push_back(ident().toLower());
                } while (m_error.isEmpty() && symbol(u","));
                if (symbol(u":"))
                    typeName();
                symbol(u";");
                // Without this the next turn would fail with "a name expected"; this gives the
                // missing ')' instead.
                if (atEnd())
                    fail(u"')' expected"_s);
            }
        }
        if (proc.isFunction && symbol(u":"))
            typeName();
        expectSymbol(u";");
        // var and const sections may come in any number and any order before begin.
        while (m_error.isEmpty()) {
            if (keyword(u"var"))
                varSection(&proc.locals);
            else if (keyword(u"const"))
                constSection(&m_localConsts);
            else
                break;
        }
        // Local constants become locals whose type is "const", after the declared variables.
        for (auto &[name, value] : m_localConsts)
            proc.locals.push_back({name, u"const"_s, value});
        m_localConsts.clear();
        if (m_error.isEmpty()) {
            expectKeyword(u"begin");
            proc.body = blockRest(0);
            // The ';' after the procedure's end is optional.
            symbol(u";");
        }
        // The procedure takes its first unsupported note, and the member is emptied for the next
        // procedure.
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
        // Moves word by word, and one character at a time over anything else, until a procedure or
        // function keyword or the end of the text; the keyword is left for parse() to read.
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
        // Only the first unsupported construct is recorded, with its line.
        if (m_unsupported.isEmpty())
            m_unsupported = u"%1 (line %2)"_s.arg(what).arg(line);
    }

    // The statements after `begin`, up to and with `end`.
    StmtPtr blockRest(int depth)
    {
        auto b = std::make_shared<Stmt>();
        b->kind = Stmt::Block;
        b->line = lineAt(m_pos);
        // The inner statements get depth + 1 through statements(), so nested blocks count toward
        // maxNesting.
        statements(&b->body, depth, {u"end"});
        expectKeyword(u"end");
        return b;
    }
    void statements(std::vector<StmtPtr> *out, int depth, std::initializer_list<QStringView> enders)
    {
        while (m_error.isEmpty()) {
            // An ender is only peeked, never consumed; the caller expects it afterwards.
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
            // Empty statements, as in "a;; b", come back null and are not stored.
            if (s)
                out->push_back(s);
            if (symbol(u";"))
                continue;
            // A ';' may be left out only right before an ender, so both "a; end" and "a end"
            // parse.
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
        // These tokens mean an empty statement; none of them is consumed.
        if (peekSymbol(u";") || peekKeyword(u"end") || peekKeyword(u"else") || peekKeyword(u"until")
            || peekKeyword(u"except") || peekKeyword(u"finally") || atEnd())
            return nullptr;
        if (keyword(u"begin"))
            return blockRest(depth);
        // body[0] is the then branch and body[1] the else branch when there is one; an empty
        // branch, as in "if x then else y", is stored as null.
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
            // Each branch pushes one label list and one statement, so labels[i] belongs to
            // body[i].
            while (m_error.isEmpty() && !peekKeyword(u"end") && !peekKeyword(u"else") && !atEnd()) {
                std::vector<Label> labels;
                do {
                    Label l;
                    l.from = expr();
                    if (symbol(u".."))
                        l.to = expr();
                    // "1, 3..5:" gives one label with only from and one range label.
                    labels.push_back(l);
                } while (m_error.isEmpty() && symbol(u","));
                expectSymbol(u":");
                s->labels.push_back(std::move(labels));
                s->body.push_back(statement(depth + 1));
                // The ';' after a branch may be left out only before end or else.
                if (!symbol(u";") && !peekKeyword(u"end") && !peekKeyword(u"else"))
                    fail(u"';' expected"_s);
            }
            // The else statements go into an extra Block that is pushed last, with no label list;
            // hasElse marks it.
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
        // The with statement is read and then dropped, so nothing in it runs; it is only noted as
        // unsupported.
        if (keyword(u"with")) {
            unsupported(u"uses 'with'"_s, s->line);
            expr();
            expectKeyword(u"do");
            statement(depth + 1);
            return nullptr;
        }
        // Both parts of a try are parsed into a throwaway list and dropped.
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
        // Dotted names are joined as written, for example "Memo1.Font.Size"; a '..' is not taken
        // for a member dot.
        while (m_error.isEmpty() && peekSymbol(u".") && !peekSymbol(u"..")) {
            symbol(u".");
            target += u'.' + ident();
        }
        if (!m_error.isEmpty())
            return nullptr;
        // Catches a keyword such as then or do where a statement should start; for a dotted target
        // the whole joined text is tested.
        if (reserved(target)) {
            fail(u"unexpected '%1'"_s.arg(target));
            return nullptr;
        }
        // The index is parsed and dropped, and the statement keeps the bare target:
        // "Memo1.Lines[0] := x" becomes an assignment to "Memo1.Lines" and is noted as
        // unsupported.
        if (peekSymbol(u"[")) {
            unsupported(u"indexes %1"_s.arg(target), s->line);
            // peekSymbol has already skipped spaces, so this consumes the '['.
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
        // Anything not followed by ':=' is a call, with or without parentheses; "Foo()" gets no
        // arguments.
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

    // The text with its comments blanked; every position and line refers to it.
    QString m_src;
    qsizetype m_pos = 0;
    std::vector<qsizetype> m_lineStarts;
    QString m_error;
    QString m_unsupported;
    // Constants of the procedure being parsed, held until its locals are complete.
    std::vector<std::pair<QString, ExprPtr>> m_localConsts;
};

} // namespace

Program parse(const QString &text)
{
    // A fresh Parser for each call, so no state carries over between scripts.
    return Parser(text).parse();
}

} // namespace quor::report::script
