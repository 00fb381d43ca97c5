#include "expression.h"

#include <quor/report/format.h>
#include <quor/report/values.h>

#include <QDateTime>
#include <QHash>
#include <QMutex>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report::expression {

namespace {

// Limit on nesting, counted by DepthGuard in parseOr, parseNot and parseUnary, so that deep input
// fails with a message instead of growing the stack. The top-level parseOr takes depth 1 and each
// bracket enters parseOr again, so 100 nested brackets reach 101 and fail.
constexpr int maxDepth = 100;

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}
bool isIdentChar(QChar c)
{
    // '#' counts as an identifier character, so keyword() rejects "and#" and names may contain
    // '#'. It cannot start an identifier, because a leading '#' begins a character-code literal.
    return c.isLetterOrNumber() || c == u'_' || c == u'#';
}

// Each precedence level has its own method, from loosest to tightest: or/xor, and, not, relations,
// + and -, * / div mod, unary sign, primary. On failure a level records a message through fail()
// and returns null, and every caller passes that null straight up without trying another reading.
// m_text is a view, so the text must outlive the parser, but nodes hold copies of what they need.
class Parser
{
public:
    explicit Parser(QStringView text)
        : m_text(text)
    { }

    // The whole text must form one expression, so input left over after a complete expression is
    // an error.
    ExprPtr parseAll(QString *error)
    {
        ExprPtr e = parseOr();
        skipSpace();
        // Checked only when e parsed; otherwise a message is already recorded and fail() would
        // keep that earlier one.
        if (e && m_pos < m_text.size())
            fail(u"unexpected '%1' at position %2"_s.arg(m_text[m_pos]).arg(m_pos + 1));
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return nullptr;
        }
        return e;
    }

    // Parses the longest expression at the start of the text; `end` gets where it stopped.
    ExprPtr parsePrefix(qsizetype *end, QString *error)
    {
        // Unlike parseAll, stops without error at the first token that cannot continue the
        // expression. For "a + 1] rest", `*end` becomes 5, the index of ']'. `*end` is written
        // even when parsing fails.
        ExprPtr e = parseOr();
        *end = m_pos;
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return nullptr;
        }
        return e;
    }

private:
    // Keeps only the first message, so the reported error is the earliest failure. It returns null
    // so callers can write `return fail(...)`.
    ExprPtr fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return nullptr;
    }
    // Runs of whitespace and brace comments are skipped together, and an unclosed '{' swallows the
    // rest of the text.
    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'{') { // Pascal comment
                const qsizetype end = m_text.indexOf(u'}', m_pos);
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
    }
    // Matches a keyword operator (and, or, not, div, mod, xor) followed by a non-identifier char.
    bool keyword(QStringView word)
    {
        skipSpace();
        if (m_text.size() - m_pos < word.size())
            return false;
        // The comparison ignores case, so "AND", "And" and "and" all match.
        if (m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype after = m_pos + word.size();
        // Rejects a word that continues as an identifier, so "orders" is read as a name, not as
        // "or" followed by "ders".
        if (after < m_text.size() && isIdentChar(m_text[after]))
            return false;
        m_pos = after;
        return true;
    }
    bool symbol(QStringView s)
    {
        skipSpace();
        // Exact, case-sensitive match; a remainder shorter than `s` cannot match.
        if (m_text.mid(m_pos, s.size()) == s) {
            m_pos += s.size();
            return true;
        }
        return false;
    }
    // The operator goes in name, the left operand in args[0] and the right in args[1]. `b` may be
    // null; callers check args[1] after building the node and return null if it is.
    static ExprPtr binary(const QString &op, ExprPtr a, ExprPtr b)
    {
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Binary;
        n->name = op;
        n->args = {std::move(a), std::move(b)};
        return n;
    }
    // Increments the counter on entry and decrements it on every return path, so m_depth always
    // equals the current nesting.
    struct DepthGuard
    {
        explicit DepthGuard(int &d)
            : depth(d)
        {
            ++depth;
        }
        ~DepthGuard() { --depth; }
        int &depth;
    };

    // Left-associative: "a or b xor c" becomes xor(or(a, b), c). The loop stops as soon as left is
    // null.
    ExprPtr parseOr()
    {
        DepthGuard g(m_depth);
        if (m_depth > maxDepth)
            return fail(u"expression nested too deeply"_s);
        ExprPtr left = parseAnd();
        while (left) {
            if (keyword(u"or"))
                left = binary(u"or"_s, left, parseAnd());
            else if (keyword(u"xor"))
                left = binary(u"xor"_s, left, parseAnd());
            else
                break;
            // The right operand failed; its message is already recorded.
            if (!left->args[1])
                return nullptr;
        }
        return left;
    }
    ExprPtr parseAnd()
    {
        // Binds tighter than or: "a or b and c" becomes or(a, and(b, c)).
        ExprPtr left = parseNot();
        while (left && keyword(u"and")) {
            left = binary(u"and"_s, left, parseNot());
            if (!left->args[1])
                return nullptr;
        }
        return left;
    }
    ExprPtr parseNot()
    {
        // not applies to a whole relation, so "not a = b" is not(a = b). Repeated nots recurse,
        // and the recursion is depth-guarded.
        if (keyword(u"not")) {
            DepthGuard g(m_depth);
            if (m_depth > maxDepth)
                return fail(u"expression nested too deeply"_s);
            ExprPtr operand = parseNot();
            if (!operand)
                return nullptr;
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Unary;
            n->name = u"not"_s;
            n->args = {operand};
            return n;
        }
        return parseRelation();
    }
    ExprPtr parseRelation()
    {
        // Relations chain left to right: "a < b < c" compares the boolean result of a < b with c.
        ExprPtr left = parseAdditive();
        if (!left)
            return nullptr;
        // Two-character operators are tried before their one-character prefixes, so "<=" is not
        // read as "<" followed by "=".
        static const char16_t *const ops[] = {u"<>", u"<=", u">=", u"=", u"<", u">"};
        for (;;) {
            skipSpace();
            QString op;
            for (const char16_t *o : ops) {
                if (symbol(QStringView(o))) {
                    op = QString::fromUtf16(o);
                    break;
                }
            }
            // "in" is a keyword, so "index" stays a name. At evaluation it tests whether the left
            // text occurs in the right text.
            if (op.isEmpty() && keyword(u"in"))
                op = u"in"_s;
            if (op.isEmpty())
                return left;
            ExprPtr right = parseAdditive();
            if (!right)
                return nullptr;
            left = binary(op, left, right);
        }
    }
    ExprPtr parseAdditive()
    {
        ExprPtr left = parseMultiplicative();
        while (left) {
            skipSpace();
            QString op;
            if (symbol(u"+"))
                op = u"+"_s;
            else if (symbol(u"-"))
                op = u"-"_s;
            else
                break;
            // Each + or - must be followed by a term; "a +" fails with "expression ends too early"
            // from parsePrimary.
            ExprPtr right = parseMultiplicative();
            if (!right)
                return nullptr;
            left = binary(op, left, right);
        }
        return left;
    }
    ExprPtr parseMultiplicative()
    {
        ExprPtr left = parseUnary();
        while (left) {
            QString op;
            if (symbol(u"*"))
                op = u"*"_s;
            else if (symbol(u"/"))
                op = u"/"_s;
            else if (keyword(u"div"))
                op = u"div"_s;
            else if (keyword(u"mod"))
                op = u"mod"_s;
            else
                break;
            ExprPtr right = parseUnary();
            if (!right)
                return nullptr;
            left = binary(op, left, right);
        }
        return left;
    }
    ExprPtr parseUnary()
    {
        // The sign binds tighter than * and /, so "-a*b" is (-a)*b. Signs may repeat: "--x"
        // becomes -(-x).
        if (symbol(u"-") || symbol(u"+")) {
            // symbol() has just moved past the sign, so the sign is the character before m_pos.
            const bool minus = m_text[m_pos - 1] == u'-';
            DepthGuard g(m_depth);
            if (m_depth > maxDepth)
                return fail(u"expression nested too deeply"_s);
            ExprPtr operand = parseUnary();
            // A unary plus adds no node and returns its operand as it is.
            if (!operand || !minus)
                return operand;
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Unary;
            n->name = u"-"_s;
            n->args = {operand};
            return n;
        }
        return parsePrimary();
    }
    // A field written DS."FIELD" (the dataset name may contain blanks and dots).
    bool tryField(ExprPtr *out)
    {
        qsizetype i = m_pos;
        while (i < m_text.size()) {
            const QChar c = m_text[i];
            if (c == u'.' && i + 1 < m_text.size() && m_text[i + 1] == u'"')
                break;
            if (!(c.isLetterOrNumber() || c == u'_' || c == u' ' || c == u'.' || c == u'-'))
                return false;
            ++i;
        }
        // The scan reached the end without finding `."`, or the text starts with `."` and has no
        // dataset.
        if (i >= m_text.size() || i == m_pos)
            return false;
        const qsizetype close = m_text.indexOf(u'"', i + 2);
        if (close < 0)
            return false;
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Field;
        // The scan may stop after blanks, as in `DS ."X"`, so the dataset is trimmed.
        n->dataset = m_text.mid(m_pos, i - m_pos).trimmed().toString();
        n->name = m_text.mid(i + 2, close - i - 2).toString();
        m_pos = close + 1;
        *out = n;
        return true;
    }
    ExprPtr parsePrimary()
    {
        // Dispatch on the first character: brackets, angle forms, quoted strings, numbers, then
        // fields and identifiers.
        skipSpace();
        if (m_pos >= m_text.size())
            return fail(u"expression ends too early"_s);
        const QChar c = m_text[m_pos];
        // Square brackets group like parentheses, but the closer must match the opener, so "(a]"
        // fails with "missing ')'".
        if (c == u'(' || c == u'[') {
            const QChar close = c == u'(' ? u')' : u']';
            ++m_pos;
            ExprPtr inner = parseOr();
            if (!inner)
                return nullptr;
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != close)
                return fail(u"missing '%1'"_s.arg(close));
            ++m_pos;
            return inner;
        }
        if (c == u'<') {
            // <DS."FIELD"> or <Variable>
            qsizetype i = m_pos + 1;
            bool inQuote = false;
            // Quotes toggle inQuote, so a '>' inside a quoted field name does not end the form:
            // `<DS."a>b">` has inner text `DS."a>b"`.
            while (i < m_text.size() && (inQuote || m_text[i] != u'>')) {
                if (m_text[i] == u'"')
                    inQuote = !inQuote;
                ++i;
            }
            if (i >= m_text.size())
                return fail(u"unclosed '<'"_s);
            const QStringView inner = m_text.mid(m_pos + 1, i - m_pos - 1).trimmed();
            m_pos = i + 1;
            if (inner.isEmpty())
                return fail(u"empty <>"_s);
            // The inner text is parsed again as a field. It becomes a Field only when the whole
            // inner text is DS."FIELD"; anything else becomes a Name with its full text, spaces
            // and dots included, so `<Page #>` is the name "Page #".
            Parser sub(inner);
            ExprPtr field;
            if (inner.endsWith(u'"') && sub.tryField(&field) && sub.m_pos == inner.size())
                return field;
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Name;
            n->name = inner.toString();
            return n;
        }
        // Quoted pieces and #codes join with no operator between them: `'ab'#33'cd'` gives
        // "ab!cd". Inside quotes, a doubled quote stands for one quote character.
        if (c == u'\'' || c == u'#') {
            QString s;
            while (m_pos < m_text.size() && (m_text[m_pos] == u'\'' || m_text[m_pos] == u'#')) {
                if (m_text[m_pos] == u'#') {
                    qsizetype i = m_pos + 1;
                    while (i < m_text.size() && m_text[i].isDigit())
                        ++i;
                    if (i == m_pos + 1)
                        return fail(u"bad character code"_s);
                    // The code is cut to 16 bits, so #65601 gives 65601 & 0xFFFF = 65, 'A'.
                    s.append(QChar(char16_t(m_text.mid(m_pos + 1, i - m_pos - 1).toUInt() & 0xFFFF)));
                    m_pos = i;
                    continue;
                }
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size())
                        return fail(u"unterminated string"_s);
                    if (m_text[m_pos] == u'\'') {
                        if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                            s.append(u'\'');
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    s.append(m_text[m_pos++]);
                }
            }
            auto n = std::make_shared<ExprNode>();
            n->value = s;
            return n;
        }
        if (c == u'"') {
            // Double-quoted text has no escapes and runs to the next '"'.
            const qsizetype close = m_text.indexOf(u'"', m_pos + 1);
            if (close < 0)
                return fail(u"unterminated string"_s);
            auto n = std::make_shared<ExprNode>();
            n->value = m_text.mid(m_pos + 1, close - m_pos - 1).toString();
            m_pos = close + 1;
            return n;
        }
        // A number starts with a digit, with a dot followed by a digit (".5"), or with '$' for
        // hexadecimal.
        if (c.isDigit() || (c == u'.' && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit()) || c == u'$') {
            qsizetype i = m_pos;
            auto n = std::make_shared<ExprNode>();
            if (c == u'$') {
                ++i;
                // Only ASCII hexadecimal digits after '$' are taken, read as a 64-bit integer.
                while (i < m_text.size() && isxdigit(m_text[i].toLatin1()))
                    ++i;
                n->value = m_text.mid(m_pos + 1, i - m_pos - 1).toLongLong(nullptr, 16);
            } else {
                bool real = false;
                while (i < m_text.size() && m_text[i].isDigit())
                    ++i;
                // The fraction is taken only when a digit follows the dot, so "1." stops before
                // the dot, and parseAll then fails on the '.'.
                if (i + 1 < m_text.size() && m_text[i] == u'.' && m_text[i + 1].isDigit()) {
                    real = true;
                    ++i;
                    while (i < m_text.size() && m_text[i].isDigit())
                        ++i;
                }
                if (i < m_text.size() && (m_text[i] == u'e' || m_text[i] == u'E')) {
                    qsizetype j = i + 1;
                    if (j < m_text.size() && (m_text[j] == u'+' || m_text[j] == u'-'))
                        ++j;
                    // The exponent is taken only when digits follow the 'e' and its optional sign.
                    // In "2ex" the 'e' stays unread.
                    if (j < m_text.size() && m_text[j].isDigit()) {
                        real = true;
                        i = j;
                        while (i < m_text.size() && m_text[i].isDigit())
                            ++i;
                    }
                }
                const QString digits = m_text.mid(m_pos, i - m_pos).toString();
                bool ok = false;
                const qlonglong ll = real ? 0 : digits.toLongLong(&ok);
                // Integers that do not fit in 64 bits fall back to double: "99999999999999999999"
                // becomes 1e20.
                n->value = (!real && ok) ? QVariant(ll) : QVariant(digits.toDouble());
            }
            m_pos = i;
            return n;
        }
        ExprPtr field;
        // A field is tried first, because a dataset name can begin like an identifier.
        if (isIdentStart(c) && tryField(&field))
            return field;
        if (isIdentStart(c)) {
            qsizetype i = m_pos;
            // Dots are part of the identifier, so "Memo1.Lines" is one name.
            while (i < m_text.size() && (isIdentChar(m_text[i]) || m_text[i] == u'.'))
                ++i;
            const QString ident = m_text.mid(m_pos, i - m_pos).toString();
            m_pos = i;
            // A list indexed, List[i] or Memo1.Lines[i]: read as its Strings(i).
            if (m_pos < m_text.size() && m_text[m_pos] == u'[' && !ident.endsWith(u'.')) {
                ++m_pos;
                auto n = std::make_shared<ExprNode>();
                n->kind = ExprNode::Call;
                n->name = ident.toUpper() + u".STRINGS"_s;
                ExprPtr index = parseOr();
                if (!index)
                    return nullptr;
                n->args.push_back(index);
                skipSpace();
                if (!symbol(u"]"))
                    return fail(u"missing ']' after the index of %1"_s.arg(ident));
                return n;
            }
            skipSpace();
            // Blanks may come between a name and '('. Call names are upper-cased, so built-in
            // lookups ignore case.
            if (m_pos < m_text.size() && m_text[m_pos] == u'(') {
                ++m_pos;
                auto n = std::make_shared<ExprNode>();
                n->kind = ExprNode::Call;
                n->name = ident.toUpper();
                skipSpace();
                // An empty argument list, "Now()", gives a call with no arguments.
                if (m_pos < m_text.size() && m_text[m_pos] == u')') {
                    ++m_pos;
                    return n;
                }
                for (;;) {
                    ExprPtr arg = parseOr();
                    if (!arg)
                        return nullptr;
                    n->args.push_back(arg);
                    skipSpace();
                    // Arguments are separated by commas; anything other than ',' or ')' after an
                    // argument is an error.
                    if (symbol(u","))
                        continue;
                    if (symbol(u")"))
                        return n;
                    return fail(u"missing ')' after arguments of %1"_s.arg(ident));
                }
            }
            auto n = std::make_shared<ExprNode>();
            // true, false and null are literals in any case. Every other identifier becomes a
            // Name, resolved only at evaluation.
            if (ident.compare(u"true", Qt::CaseInsensitive) == 0) {
                n->value = true;
            } else if (ident.compare(u"false", Qt::CaseInsensitive) == 0) {
                n->value = false;
            } else if (ident.compare(u"null", Qt::CaseInsensitive) == 0) {
                n->value = QVariant();
            } else {
                n->kind = ExprNode::Name;
                n->name = ident;
            }
            return n;
        }
        return fail(u"unexpected '%1' at position %2"_s.arg(c).arg(m_pos + 1));
    }

    // m_text is the text read; m_pos is the next unread index; m_depth is the current nesting;
    // m_error is the first failure message.
    QStringView m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
    QString m_error;
};

bool isNumberType(const QVariant &v)
{
    // Bool counts as a number, so true + 1 takes the integer path: 1 + 1 = 2.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isIntegral(const QVariant &v)
{
    // ULongLong and Float are not integral here, so arithmetic on them goes through double.
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt
        || v.typeId() == QMetaType::Bool;
}

QVariant numberResult(double d)
{
    // Finite whole values under 9e15 in magnitude become integers, so 2.5 + 0.5 gives qlonglong 3.
    // 1e16, NaN and infinities stay double.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
        return QVariant(qlonglong(d));
    return QVariant(d);
}

// Evaluates a tree recursively, calling the context for fields, names, functions and aggregates.
// m_error, which may be null, receives the first evaluation error. m_halted is set by admit() once
// the context refuses a text operation.
class Evaluator
{
public:
    Evaluator(ExpressionContext &context, QString *error)
        : m_context(context)
        , m_error(error)
    { }

    QVariant eval(const ExprNode &n)
    {
        // Checked at every node, so once halted the rest of the tree gives empty values without
        // touching the context again.
        if (m_halted)
            return {};
        switch (n.kind) {
        case ExprNode::Literal:
            return n.value;
        case ExprNode::Field: {
            QVariant v;
            // An unknown field is reported through unknown() and evaluates to an invalid QVariant.
            if (!m_context.field(n.dataset, n.name, &v))
                m_context.unknown(u"%1.\"%2\""_s.arg(n.dataset, n.name));
            return v;
        }
        case ExprNode::Name: {
            QVariant v;
            // Variables are looked up before built-ins, so a variable named Date hides the DATE
            // function. Only a name that is neither is reported as unknown.
            if (m_context.variable(n.name, &v))
                return v;
            // A function named without brackets (Date, Now, Time) is called.
            if (callBuiltin(n.name.toUpper(), {}, &v))
                return v;
            m_context.unknown(n.name);
            return {};
        }
        case ExprNode::Unary: {
            const QVariant a = eval(*n.args[0]);
            // not is bitwise on integers that are not bools (not 5 gives -6) and logical otherwise
            // (not 'true' gives false).
            if (n.name == u"not")
                return isIntegral(a) && a.typeId() != QMetaType::Bool ? QVariant(~a.toLongLong())
                                                                      : QVariant(!toBool(a));
            // Negation keeps integers integral. Other values go through double, so -(2.0) gives
            // qlonglong -2.
            if (isIntegral(a))
                return QVariant(-a.toLongLong());
            return numberResult(-toDouble(a));
        }
        case ExprNode::Binary:
            return binary(n);
        case ExprNode::Call:
            return call(n);
        }
        return {};
    }

private:
    // Records only the first error and returns an empty value, so callers can write `return
    // setError(...)`. It does not halt evaluation.
    QVariant setError(const QString &e)
    {
        if (m_error && m_error->isEmpty())
            *m_error = e;
        return {};
    }
    // Asks the context before a text operation; once it refuses, everything evaluates to empty.
    bool admit(qint64 read, qint64 size)
    {
        if (m_halted)
            return false;
        if (m_context.admitText(read, size))
            return true;
        m_halted = true;
        setError(u"a text operation was refused: it would read %1 and make %2 characters"_s.arg(read).arg(size));
        return false;
    }
    // Only real QString values count, so numbers that will be turned into text add 0.
    static qint64 textSize(const QVariant &v) { return v.typeId() == QMetaType::QString ? v.toString().size() : 0; }

    QVariant binary(const ExprNode &n)
    {
        const QString &op = n.name;
        // If the left value is a non-bool integer, both sides are evaluated, and two such integers
        // combine bitwise: 6 and 3 gives 2, 6 or 3 gives 7. Otherwise the result is logical and
        // short-circuits: in "false and X", X is never evaluated.
        if (op == u"and") {
            const QVariant a = eval(*n.args[0]);
            if (isIntegral(a) && a.typeId() != QMetaType::Bool) {
                const QVariant b = eval(*n.args[1]);
                if (isIntegral(b) && b.typeId() != QMetaType::Bool)
                    return QVariant(a.toLongLong() & b.toLongLong());
                return QVariant(toBool(a) && toBool(b));
            }
            return toBool(a) ? QVariant(toBool(eval(*n.args[1]))) : QVariant(false);
        }
        if (op == u"or") {
            const QVariant a = eval(*n.args[0]);
            if (isIntegral(a) && a.typeId() != QMetaType::Bool) {
                const QVariant b = eval(*n.args[1]);
                if (isIntegral(b) && b.typeId() != QMetaType::Bool)
                    return QVariant(a.toLongLong() | b.toLongLong());
                return QVariant(toBool(a) || toBool(b));
            }
            return toBool(a) ? QVariant(true) : QVariant(toBool(eval(*n.args[1])));
        }
        // All other operators evaluate both operands, left first.
        const QVariant a = eval(*n.args[0]);
        const QVariant b = eval(*n.args[1]);
        if (op == u"xor")
            return QVariant(toBool(a) != toBool(b));
        if (op == u"+") {
            // The text path is taken when either side is text or invalid.
            if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString || !a.isValid() || !b.isValid()) {
                // An empty value plus a number gives the number: null + 5 is 5.
                if ((!a.isValid() || a.isNull()) && isNumberType(b))
                    return b;
                if ((!b.isValid() || b.isNull()) && isNumberType(a))
                    return a;
                // Text and a number add up when the text is a number, as Delphi variants do.
                if (isNumberType(a) != isNumberType(b)) {
                    bool ok = false;
                    const double x = toDouble(isNumberType(a) ? b : a, &ok);
                    if (ok)
                        return numberResult(x + toDouble(isNumberType(a) ? a : b));
                }
                const QString x = toString(a), y = toString(b);
                // Joining text reads both texts and makes a result of the same total length; the
                // context is asked about both sizes first.
                if (!admit(x.size() + y.size(), x.size() + y.size()))
                    return {};
                return x + y;
            }
            QDateTime dt;
            // Only a date on the left adds days: the number times 86400000 ms, so date + 1.5 adds
            // 36 hours. A number plus a date takes the numeric path and gives a day count, not a
            // date. A date that does not convert gives empty.
            if (a.typeId() == QMetaType::QDateTime || a.typeId() == QMetaType::QDate)
                return format::toDateTime(a, &dt) ? QVariant(dt.addMSecs(qint64(toDouble(b) * 86400000.0)))
                                                  : QVariant();
            if (isIntegral(a) && isIntegral(b))
                return QVariant(a.toLongLong() + b.toLongLong());
            return numberResult(toDouble(a) + toDouble(b));
        }
        if (op == u"-") {
            if (isIntegral(a) && isIntegral(b))
                return QVariant(a.toLongLong() - b.toLongLong());
            return numberResult(toDouble(a) - toDouble(b));
        }
        if (op == u"*") {
            if (isIntegral(a) && isIntegral(b))
                return QVariant(a.toLongLong() * b.toLongLong());
            return numberResult(toDouble(a) * toDouble(b));
        }
        if (op == u"/") {
            // '/' always gives a double, so 6 / 3 is 2.0. A zero divisor records an error and
            // gives empty, and evaluation goes on.
            const double d = toDouble(b);
            if (d == 0)
                return setError(u"division by zero"_s);
            return QVariant(toDouble(a) / d);
        }
        if (op == u"div" || op == u"mod") {
            // Both operands are truncated toward zero first: 7.9 div 2.1 is 7 div 2 = 3. The
            // remainder takes the sign of the left operand: -7 mod 2 is -1.
            const qlonglong x = qlonglong(std::trunc(toDouble(a)));
            const qlonglong y = qlonglong(std::trunc(toDouble(b)));
            if (y == 0)
                return setError(u"division by zero"_s);
            // A divisor of -1 is answered directly: x div -1 is -x, and x mod -1 is 0.
            if (y == -1)
                return QVariant(op == u"div" ? -x : 0LL);
            return QVariant(op == u"div" ? x / y : x % y);
        }
        if (op == u"in") {
            const QString x = toString(a), y = toString(b);
            if (!admit(x.size() + y.size(), 0))
                return {};
            // A case-sensitive substring test: 'b' in 'abc' is true.
            return QVariant(y.contains(x));
        }
        // A comparison asks the context only when one of the texts is longer than 64 characters.
        if ((textSize(a) > 64 || textSize(b) > 64) && !admit(textSize(a) + textSize(b), 0))
            return {};
        const int c = compare(a, b);
        if (op == u"=")
            return QVariant(c == 0);
        if (op == u"<>")
            return QVariant(c != 0);
        if (op == u"<")
            return QVariant(c < 0);
        if (op == u">")
            return QVariant(c > 0);
        if (op == u"<=")
            return QVariant(c <= 0);
        if (op == u">=")
            return QVariant(c >= 0);
        return {};
    }

    // Checks run in order: empty values, then dates, then numbers, then text. An empty value
    // equals '' and 0 and is below anything else: null < 5. 10 against '9' compares as numbers,
    // giving 1. 10 against 'abc' falls back to a case-sensitive text comparison of "10" with
    // "abc".
    static int compare(const QVariant &a, const QVariant &b)
    {
        const bool aNull = !a.isValid() || a.isNull();
        const bool bNull = !b.isValid() || b.isNull();
        if (aNull || bNull) {
            // An empty value equals '' and 0, as database nulls read through a field do.
            const QVariant &other = aNull ? b : a;
            if (aNull && bNull)
                return 0;
            const bool otherEmpty = toString(other).isEmpty() || (isNumberType(other) && toDouble(other) == 0);
            if (otherEmpty)
                return 0;
            return aNull ? -1 : 1;
        }
        if (a.typeId() == QMetaType::QDateTime || a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDateTime
            || b.typeId() == QMetaType::QDate) {
            QDateTime x, y;
            if (format::toDateTime(a, &x) && format::toDateTime(b, &y))
                return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (isNumberType(a) || isNumberType(b)) {
            bool okA = false, okB = false;
            const double x = toDouble(a, &okA);
            const double y = toDouble(b, &okB);
            if (okA && okB)
                return x < y ? -1 : (x > y ? 1 : 0);
        }
        const int c = QString::compare(toString(a), toString(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }

    QVariant call(const ExprNode &n)
    {
        const QString &name = n.name;
        if (name == u"IIF") {
            if (n.args.size() != 3)
                return setError(u"IIF needs three arguments"_s);
            // Only the chosen branch is evaluated, so IIF(x = 0, 0, 1 / x) never divides by zero.
            return toBool(eval(*n.args[0])) ? eval(*n.args[1]) : eval(*n.args[2]);
        }
        // Aggregate arguments are not evaluated here. The first argument goes to the context as a
        // tree, and a following Name argument is taken as the band. COUNT(MasterData) gives band
        // "MasterData" and no expression. SUM(x, Footer, 1) gives expression x, band "Footer" and
        // flags 1. In SUM(x, 3), 3 is a literal, not a Name, so it becomes the flags.
        if (name == u"SUM" || name == u"COUNT" || name == u"AVG" || name == u"MIN" || name == u"MAX") {
            // COUNT(Band) counts the rows of a band; the others take an expression first.
            QString band;
            ExprPtr arg;
            int flags = 0;
            std::size_t next = 0;
            if (name == u"COUNT" && !n.args.empty() && n.args[0]->kind == ExprNode::Name) {
                band = n.args[0]->name;
                next = 1;
            } else if (!n.args.empty()) {
                arg = n.args[0];
                next = 1;
                if (n.args.size() > 1 && n.args[1]->kind == ExprNode::Name) {
                    band = n.args[1]->name;
                    next = 2;
                }
            }
            if (next < n.args.size())
                flags = int(toDouble(eval(*n.args[next])));
            QVariant v;
            if (m_context.aggregate(name, arg, band, flags, &v))
                return v;
            // If the context does not answer, COUNT and SUM give 0 and AVG, MIN and MAX give
            // empty.
            return name == u"COUNT" || name == u"SUM" ? QVariant(0LL) : QVariant();
        }
        QVariantList args;
        args.reserve(qsizetype(n.args.size()));
        // Arguments are evaluated left to right before any lookup. The context's function() is
        // asked first, so it can replace a built-in such as TRIM.
        for (const auto &a : n.args)
            args.append(eval(*a));
        // Evaluating an argument may have caused a refusal, which halts everything from this
        // point.
        if (m_halted)
            return {};
        QVariant v;
        if (m_context.function(name, args, &v))
            return v;
        if (callBuiltin(name, args, &v))
            return v;
        m_context.unknown(name + u"()"_s);
        return {};
    }

    bool callBuiltin(const QString &name, const QVariantList &args, QVariant *out)
    {
        // Missing arguments read as empty values, so TRIM() trims an empty text.
        const auto arg = [&](int i) { return i < args.size() ? args[i] : QVariant(); };
        const auto str = [&](int i) { return toString(arg(i)); };
        const auto num = [&](int i) { return toDouble(arg(i)); };
        // Every built-in reads its text arguments once; the ones that make texts make at most
        // what they read, but for StringReplace, which is checked on its own.
        qint64 read = 0;
        for (const QVariant &a : args)
            read += textSize(a);
        // A refused built-in returns true with `*out` untouched, so the call counts as handled and
        // gives empty instead of being reported unknown. STRINGREPLACE passes 0 for the size here
        // and asks again below with its exact result size. Calls with no text arguments never ask.
        if (read > 0 && !admit(read, name == u"STRINGREPLACE" ? 0 : read))
            return true;
        if (name == u"TRIM") {
            *out = str(0).trimmed();
        } else if (name == u"TRIMLEFT") {
            const QString s = str(0);
            qsizetype from = 0;
            while (from < s.size() && s[from].isSpace())
                ++from;
            *out = s.mid(from);
        } else if (name == u"TRIMRIGHT") {
            const QString s = str(0);
            qsizetype to = s.size();
            while (to > 0 && s[to - 1].isSpace())
                --to;
            *out = s.left(to);
        } else if (name == u"UPPERCASE" || name == u"ANSIUPPERCASE") {
            *out = str(0).toUpper();
        } else if (name == u"LOWERCASE" || name == u"ANSILOWERCASE") {
            *out = str(0).toLower();
        } else if (name == u"LENGTH") {
            *out = qlonglong(str(0).size());
        } else if (name == u"COPY") {
            const QString s = str(0);
            // Positions start at 1: COPY('abcdef', 2, 3) gives "bcd". A start below 1 is treated
            // as 1. A start past the end, or a count of 0 or less, gives empty. Without a count,
            // the rest of the text is taken.
            const qlonglong from = std::max<qlonglong>(1, qlonglong(num(1)));
            const qlonglong count = args.size() > 2 ? qlonglong(num(2)) : s.size();
            *out = from > s.size() || count <= 0 ? QString() : s.mid(from - 1, std::min<qlonglong>(count, s.size()));
        } else if (name == u"POS") {
            *out = qlonglong(str(1).indexOf(str(0)) + 1);
        } else if (name == u"STRINGREPLACE") {
            // An empty pattern leaves the text as it is; the result's size is known before it is made.
            const QString s = str(0), from = str(1), to = str(2);
            if (from.isEmpty()) {
                *out = s;
            } else {
                // The result size is known exactly: s = "aaa", from = "a", to = "bb" gives 3 + 3 *
                // (2 - 1) = 6.
                const qint64 count = s.count(from);
                if (!admit(s.size(), s.size() + count * (to.size() - from.size())))
                    return true;
                *out = QString(s).replace(from, to);
            }
        } else if (name == u"NAMECASE") {
            // Lower-cases everything, then upper-cases each letter that follows a non-letter or
            // starts the text: "o'NEIL-smith" becomes "O'Neil-Smith".
            QString s = str(0).toLower();
            bool start = true;
            for (QChar &c : s) {
                if (start && c.isLetter())
                    c = c.toUpper();
                start = !c.isLetter();
            }
            *out = s;
        } else if (name == u"CHR") {
            *out = QString(QChar(char16_t(qlonglong(num(0)) & 0xFFFF)));
        } else if (name == u"ORD") {
            const QString s = str(0);
            *out = s.isEmpty() ? 0LL : qlonglong(s[0].unicode());
        } else if (name == u"INTTOSTR" || name == u"FLOATTOSTR" || name == u"VARTOSTR" || name == u"DATETOSTR"
            || name == u"TIMETOSTR" || name == u"DATETIMETOSTR") {
            // INTTOSTR truncates toward zero: 3.9 gives "3". The date forms return the argument's
            // text when it is not a date, and FLOATTOSTR and VARTOSTR use toString.
            if (name == u"INTTOSTR")
                *out = QString::number(qlonglong(std::trunc(num(0))));
            else if (name == u"DATETOSTR" || name == u"TIMETOSTR" || name == u"DATETIMETOSTR") {
                QDateTime dt;
                if (!format::toDateTime(arg(0), &dt))
                    *out = str(0);
                else
                    *out = format::formatDateTime(
                        name == u"DATETOSTR" ? u"dd/mm/yyyy" : (name == u"TIMETOSTR" ? u"hh:nn:ss" : u"c"), dt);
            } else
                *out = toString(arg(0));
        } else if (name == u"STRTOINT" || name == u"STRTOFLOAT" || name == u"STRTOINTDEF" || name == u"STRTOFLOATDEF") {
            bool ok = false;
            // If the text does not convert, the DEF forms return their second argument and the
            // others return 0. The INT forms truncate toward zero.
            const double d = values::toNumber(str(0), 0, &ok);
            if (!ok)
                *out = name.endsWith(u"DEF") ? arg(1) : QVariant(0LL);
            else
                *out = name.startsWith(u"STRTOINT") ? QVariant(qlonglong(std::trunc(d))) : QVariant(d);
        } else if (name == u"VALIDINT" || name == u"VALIDFLOAT") {
            bool ok = false;
            values::toNumber(str(0), 0, &ok);
            *out = ok;
        } else if (name == u"ROUND") {
            *out = qlonglong(std::llround(std::clamp(num(0), -9e18, 9e18)));
        } else if (name == u"TRUNC" || name == u"INT") {
            *out = name == u"INT" ? QVariant(std::trunc(num(0))) : QVariant(qlonglong(std::clamp(num(0), -9e18, 9e18)));
        } else if (name == u"FRAC") {
            *out = num(0) - std::trunc(num(0));
        } else if (name == u"ABS") {
            *out = isIntegral(arg(0)) ? QVariant(std::llabs(arg(0).toLongLong())) : QVariant(std::fabs(num(0)));
        } else if (name == u"SQRT") {
            *out = std::sqrt(num(0));
        } else if (name == u"FORMATFLOAT") {
            *out = format::formatFloat(str(0), num(1));
        } else if (name == u"FORMAT") {
            *out = format::formatPrintf(str(0), num(1));
        } else if (name == u"FORMATDATETIME") {
            QDateTime dt;
            *out = format::toDateTime(arg(1), &dt) ? format::formatDateTime(str(0), dt) : QString();
        } else if (name == u"FORMATMASKTEXT") {
            *out = str(1);
        } else if (name == u"DATE") {
            *out = QDate::currentDate().startOfDay();
        } else if (name == u"TIME") {
            *out = QDateTime(QDate(1899, 12, 30), QTime::currentTime());
        } else if (name == u"NOW") {
            *out = QDateTime::currentDateTime();
        } else if (name == u"DAYOF" || name == u"MONTHOF" || name == u"YEAROF") {
            QDateTime dt;
            // A value that is not a date gives empty, not 0.
            if (!format::toDateTime(arg(0), &dt))
                *out = QVariant();
            else
                *out = qlonglong(
                    name == u"DAYOF" ? dt.date().day() : (name == u"MONTHOF" ? dt.date().month() : dt.date().year()));
        } else if (name == u"ENCODEDATE") {
            *out = QDate(int(num(0)), int(num(1)), int(num(2))).startOfDay();
        } else if (name == u"STRTODATE" || name == u"STRTODATETIME") {
            QDateTime dt;
            *out = format::toDateTime(arg(0), &dt) ? QVariant(dt) : QVariant();
        } else if (name == u"ISNULL" || name == u"VARISNULL") {
            *out = !arg(0).isValid() || arg(0).isNull();
        } else if (name == u"MAXIMUM" || name == u"MINIMUM") {
            // Compared as doubles, and a whole result becomes an integer: MAXIMUM(2, 3.0) gives 3.
            const double a = num(0), b = num(1);
            *out = numberResult(name == u"MAXIMUM" ? std::max(a, b) : std::min(a, b));
        } else {
            return false;
        }
        return true;
    }

    ExpressionContext &m_context;
    QString *m_error;
    bool m_halted = false;
};

} // namespace

// The tree holds copies of the strings it needs, so `text` only has to stay valid during the call.
ExprPtr parse(QStringView text, QString *error)
{
    Parser p(text);
    return p.parseAll(error);
}

// For expressions embedded in longer text: `*end` must not be null and receives the index where
// reading stopped.
ExprPtr parsePrefix(QStringView text, qsizetype *end, QString *error)
{
    Parser p(text);
    return p.parsePrefix(end, error);
}

// An exact match on a name already upper-cased. The list includes IIF and the aggregates, which
// call() handles before callBuiltin.
bool isBuiltinFunction(const QString &upperName)
{
    static const QStringList names = {u"IIF"_s, u"SUM"_s, u"COUNT"_s, u"AVG"_s, u"MIN"_s, u"MAX"_s, u"TRIM"_s,
        u"TRIMLEFT"_s, u"TRIMRIGHT"_s, u"UPPERCASE"_s, u"ANSIUPPERCASE"_s, u"LOWERCASE"_s, u"ANSILOWERCASE"_s,
        u"LENGTH"_s, u"COPY"_s, u"POS"_s, u"STRINGREPLACE"_s, u"NAMECASE"_s, u"CHR"_s, u"ORD"_s, u"INTTOSTR"_s,
        u"FLOATTOSTR"_s, u"VARTOSTR"_s, u"DATETOSTR"_s, u"TIMETOSTR"_s, u"DATETIMETOSTR"_s, u"STRTOINT"_s,
        u"STRTOFLOAT"_s, u"STRTOINTDEF"_s, u"STRTOFLOATDEF"_s, u"VALIDINT"_s, u"VALIDFLOAT"_s, u"ROUND"_s, u"TRUNC"_s,
        u"INT"_s, u"FRAC"_s, u"ABS"_s, u"SQRT"_s, u"FORMATFLOAT"_s, u"FORMAT"_s, u"FORMATDATETIME"_s,
        u"FORMATMASKTEXT"_s, u"DATE"_s, u"TIME"_s, u"NOW"_s, u"DAYOF"_s, u"MONTHOF"_s, u"YEAROF"_s, u"ENCODEDATE"_s,
        u"STRTODATE"_s, u"STRTODATETIME"_s, u"ISNULL"_s, u"VARISNULL"_s, u"MAXIMUM"_s, u"MINIMUM"_s};
    return names.contains(upperName);
}

// A fresh Evaluator for each call, so halting and the first error never carry over between calls.
QVariant evaluate(const ExprNode &node, ExpressionContext &context, QString *error)
{
    Evaluator e(context, error);
    return e.eval(node);
}

// Parse errors and evaluation errors go to the same `error`; a failed parse gives empty.
QVariant evaluate(QStringView text, ExpressionContext &context, QString *error)
{
    const ExprPtr node = parse(text, error);
    if (!node)
        return {};
    return evaluate(*node, context, error);
}

bool isNumeric(const QVariant &v)
{
    bool ok = false;
    toDouble(v, &ok);
    return ok;
}

double toDouble(const QVariant &v, bool *ok)
{
    // Number types convert directly. Dates become days since 1899-12-30, with the time as a
    // fraction: 1900-01-01 12:00 gives 2.5.
    if (isNumberType(v)) {
        if (ok)
            *ok = true;
        return v.toDouble();
    }
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
        QDateTime dt;
        if (format::toDateTime(v, &dt)) {
            if (ok)
                *ok = true;
            return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(dt)) / 86400000.0;
        }
    }
    const QString s = v.toString().trimmed();
    bool good = false;
    double d = values::toNumber(s, 0, &good);
    // If both separators appear, the one further right is taken as the decimal point and the other
    // is removed: "1,234.56" becomes "1234.56" before the second attempt.
    if (!good && s.contains(u',') && s.contains(u'.')) {
        // 1.234,56 or 1,234.56
        QString t = s;
        if (t.lastIndexOf(u',') > t.lastIndexOf(u'.'))
            t.remove(u'.');
        else
            t.remove(u',');
        d = values::toNumber(t, 0, &good);
    }
    if (ok)
        *ok = good;
    // A failed conversion gives 0, with `ok` set to false.
    return good ? d : 0;
}

bool toBool(const QVariant &v)
{
    // Bools as they are, numbers when nonzero, text only when it is "true" in any case or a
    // nonzero number; so "yes" is false.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumberType(v))
        return v.toDouble() != 0;
    const QString s = v.toString().trimmed();
    if (s.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double d = values::toNumber(s, 0, &ok);
    return ok && d != 0;
}

QString toString(const QVariant &v)
{
    // Empty for an invalid value. Bools give "True" or "False", doubles use formatFloat with an
    // empty format, and dates use dd/mm/yyyy.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return v.toBool() ? u"True"_s : u"False"_s;
    case QMetaType::Double:
    case QMetaType::Float:
        return format::formatFloat(u"", v.toDouble());
    case QMetaType::QDate:
        return format::formatDateTime(u"dd/mm/yyyy", v.toDate().startOfDay());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Date-times on 1899-12-30, such as those made by TIME, show only the time; all others use
        // format "c".
        if (dt.date() == QDate(1899, 12, 30))
            return format::formatDateTime(u"hh:nn:ss", dt);
        return format::formatDateTime(u"c", dt);
    }
    case QMetaType::QTime:
        return v.toTime().toString(u"HH:mm:ss"_s);
    default:
        return v.toString();
    }
}

} // namespace quor::report::expression
