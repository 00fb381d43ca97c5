/*
 * Evaluates expression strings and expands memo texts whose bracketed parts are expressions.
 * Parses are cached by expression text, failed ones included, so a broken expression warns only
 * once when parsed; each memo text is cut into literal and expression pieces once per text and
 * delimiter pair, and each piece is parsed on its first use. Values come from the
 * ExpressionContext given at construction, and any problem is passed to the optional warn
 * callback.
 */
#include "evaluator.h"

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// Splits "expr #n%2.2n" into the expression and the format tag (without '#').
void splitFormatTag(const QString &inner, QString *expr, QString *tag)
{
    // Scan from the left, outside quotes, for " #n", " #d", " #b".
    QChar quote;
    // Starting at 1 leaves room for the whitespace a tag needs before '#', and stopping one short
    // leaves room for the kind letter after it; "Total #n%2.2n" gives expression "Total" and tag
    // "n%2.2n".
    for (qsizetype i = 1; i + 1 < inner.size(); ++i) {
        const QChar c = inner[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        // A '#' glued to the text before it, as in "a#n", stays part of the expression.
        if (c == u'#' && inner[i - 1].isSpace()) {
            const QChar k = inner[i + 1].toLower();
            if (k == u'n' || k == u'd' || k == u'b') {
                *expr = inner.left(i).trimmed();
                *tag = inner.mid(i + 1);
                return;
            }
        }
    }
    *expr = inner;
    // Without a tag the expression is the whole bracket content, untrimmed.
    tag->clear();
}

} // namespace

// A memo text cut at its bracketed expressions. Cutting scans the text character by character,
// so it is done once per distinct text and delimiters and reused for every row.
struct Evaluator::TextPiece
{
    QString literal; // text shown as written (when expression is false)
    bool expression = false;
    QString raw; // the bracket as written, shown when its expression does not parse
    QString expr; // without the format tag
    bool hasTag = false;
    DisplayFormat tagFormat;
    int index = 0; // ordinal among the text's brackets, for the object's per-bracket formats
    // Kept apart from `parsed` because a failed parse leaves it null, and this flag stops the
    // piece from being parsed again.
    bool resolved = false; // `parsed` holds the parse of `expr`
    ExprPtr parsed;
};

// One cutting of a text for one pair of delimiters, since the same text may be used by objects
// with different delimiters.
struct Evaluator::SplitText
{
    QString open, close;
    std::vector<TextPiece> pieces;
};

std::vector<Evaluator::TextPiece> Evaluator::splitText(const QString &open, const QString &close, const QString &text)
{
    std::vector<TextPiece> pieces;
    const auto literal = [&](QStringView s) {
        if (s.isEmpty())
            return;
        TextPiece p;
        p.literal = s.toString();
        pieces.push_back(std::move(p));
    };
    qsizetype pos = 0;
    int index = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0) {
            literal(QStringView(text).mid(pos));
            break;
        }
        literal(QStringView(text).mid(pos, start - pos));
        // Find the matching close delimiter; brackets nest and quoted text is skipped.
        qsizetype i = start + open.size();
        int depth = 1;
        QChar quote;
        while (i < text.size()) {
            const QChar c = text[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++i;
                continue;
            }
            // A double quote starts quoted text only when it is not itself the opening delimiter.
            if (c == u'\'' || (c == u'"' && open != u"\""_s)) {
                quote = c;
                ++i;
                continue;
            }
            // Close is tested before open, so when both delimiters are equal a second one ends the
            // bracket instead of nesting.
            if (QStringView(text).mid(i).startsWith(close)) {
                if (--depth == 0)
                    break;
                i += close.size();
                continue;
            }
            if (QStringView(text).mid(i).startsWith(open)) {
                ++depth;
                i += open.size();
                continue;
            }
            ++i;
        }
        // With no matching close, everything from the opening delimiter onward is shown literally.
        if (i >= text.size()) {
            literal(QStringView(text).mid(start)); // unbalanced: shown as written
            break;
        }
        const QString inner = text.mid(start + open.size(), i - start - open.size());
        pos = i + close.size();
        TextPiece p;
        p.expression = true;
        // The ordinal is taken before empty brackets are dropped, so in "[] [x]" the bracket x
        // uses the object's second per-bracket format.
        p.index = index++;
        QString tag;
        splitFormatTag(inner, &p.expr, &tag);
        // A bracket holding only whitespace or only a tag produces no output at all.
        if (p.expr.trimmed().isEmpty())
            continue;
        p.raw = open + inner + close;
        p.hasTag = !tag.isEmpty();
        if (p.hasTag)
            p.tagFormat = DisplayFormat::fromTag(tag);
        pieces.push_back(std::move(p));
    }
    return pieces;
}

Evaluator::Evaluator(ExpressionContext &context, Warn warn)
    : m_context(context)
    , m_warn(std::move(warn))
{ }

Evaluator::~Evaluator() = default;

void Evaluator::warn(const QString &text) const
{
    if (m_warn)
        m_warn(text);
}

ExprPtr Evaluator::parsed(const QString &expr)
{
    auto it = m_exprCache.constFind(expr);
    if (it != m_exprCache.cend())
        return *it;
    QString why;
    ExprPtr p = expression::parse(expr, &why);
    if (!p)
        warn(u"expression not understood: %1 (%2)"_s.arg(expr.left(80), why));
    m_exprCache.insert(expr, p);
    return p;
}

QVariant Evaluator::evaluate(const QString &expr, bool *ok)
{
    return evaluate(parsed(expr), expr, ok);
}

QVariant Evaluator::evaluate(const ExprPtr &p, const QString &expr, bool *ok)
{
    if (ok)
        *ok = bool(p);
    if (!p)
        return {};
    QString why;
    QVariant v = expression::evaluate(*p, m_context, &why);
    if (!why.isEmpty())
        warn(u"expression %1: %2"_s.arg(expr.left(80), why));
    return v;
}

QString Evaluator::expandText(const ReportObject &o, const QString &text)
{
    const QString &open = o.exprOpen;
    const QString &close = o.exprClose;
    if (!text.contains(open))
        return text;
    // Lookup by text, then a linear search over its delimiter variants, which are few.
    std::vector<std::shared_ptr<SplitText>> &variants = m_splitCache[text];
    SplitText *split = nullptr;
    for (const auto &v : variants) {
        if (v->open == open && v->close == close)
            split = v.get();
    }
    if (!split) {
        variants.push_back(std::make_shared<SplitText>(SplitText {open, close, splitText(open, close, text)}));
        split = variants.back().get();
    }
    QString out;
    out.reserve(text.size());
    for (TextPiece &p : split->pieces) {
        if (!p.expression) {
            out += p.literal;
            continue;
        }
        // Parsing waits until the first evaluation, and the parse stays with the cached piece for
        // every later row.
        if (!p.resolved) {
            p.parsed = parsed(p.expr);
            p.resolved = true;
        }
        bool ok = false;
        const QVariant v = evaluate(p.parsed, p.expr, &ok);
        // An unparsable bracket is printed as written, delimiters included.
        if (!ok) {
            out += p.raw;
            continue;
        }
        const std::size_t index = std::size_t(p.index);
        // The bracket's own tag wins; otherwise the object's format for this bracket index, unless
        // it is None; otherwise the object's display format.
        const DisplayFormat &fmt = p.hasTag                                              ? p.tagFormat
            : (index < o.formats.size() && o.formats[index].kind != DisplayFormat::None) ? o.formats[index]
                                                                                         : o.displayFormat;
        // Hiding a zero drops only this bracket's value; the literal text around it is still
        // printed.
        if (o.hideZeros && expression::isNumeric(v) && expression::toDouble(v) == 0)
            continue;
        out += fmt.apply(v);
    }
    return out;
}

} // namespace quor::report
