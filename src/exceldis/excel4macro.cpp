/*
 * Turns one macro command text into a Call: the upper-cased name and a list of typed arguments.
 * Parser walks the text once, moving m_pos forward. parse() reads an optional "=", the name, "("
 * and then arguments separated by commas until ")". No text may follow the ")". Every failure goes
 * through fail(), which records the 1-based character position where reading stopped.
 */
#include "excel4macro.h"

using namespace Qt::StringLiterals;

namespace excel4 {

namespace {

class Parser
{
public:
    explicit Parser(QStringView text)
        : m_text(text)
    { }

    bool parse(Call *call, QString *error)
    {
        skipBlanks();
        if (peek() == u'=') {
            ++m_pos;
            skipBlanks();
        }
        const qsizetype nameStart = m_pos;
        // Names may contain dots, as in FORMAT.FONT. The name is upper-cased when it is stored.
        while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'.'))
            ++m_pos;
        // The name must start with a letter, so "1A(" fails here.
        if (m_pos == nameStart || !m_text[nameStart].isLetter())
            return fail(error, u"a macro name was expected"_s);
        call->name = m_text.sliced(nameStart, m_pos - nameStart).toString().toUpper();
        skipBlanks();
        if (peek() != u'(')
            return fail(error, u"\"(\" was expected after %1"_s.arg(call->name));
        ++m_pos;
        // Old arguments are removed so that a reused Call keeps nothing from an earlier parse.
        call->arguments.clear();
        skipBlanks();
        // "NOTE()" gives no arguments. "NOTE(,)" gives two Missing ones, because each side of the
        // comma is an empty argument.
        if (peek() == u')') {
            ++m_pos;
        } else {
            for (;;) {
                Argument argument;
                if (!parseArgument(&argument, error))
                    return false;
                call->arguments.append(argument);
                skipBlanks();
                if (peek() == u',') {
                    ++m_pos;
                    continue;
                }
                if (peek() == u')') {
                    ++m_pos;
                    break;
                }
                return fail(error, u"\",\" or \")\" was expected"_s);
            }
        }
        skipBlanks();
        if (m_pos != m_text.size())
            return fail(error, u"unexpected text after the closing parenthesis"_s);
        return true;
    }

private:
    // At the end of the text a null QChar is returned, which matches none of the characters the
    // parser tests for.
    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].unicode() <= 32)
            ++m_pos;
    }

    bool fail(QString *error, const QString &what)
    {
        if (error)
            *error = u"Invalid macro command at character %1: %2"_s.arg(m_pos + 1).arg(what);
        return false;
    }

    bool parseArgument(Argument *argument, QString *error)
    {
        skipBlanks();
        const QChar c = peek();
        // An empty argument leaves the ',' or ')' in place for parse() to consume.
        if (c == u',' || c == u')') {
            argument->kind = Argument::Missing;
            return true;
        }
        if (c == u'"') {
            ++m_pos;
            QString text;
            for (;;) {
                if (m_pos >= m_text.size())
                    return fail(error, u"a text has no closing quotation mark"_s);
                const QChar t = m_text[m_pos++];
                if (t == u'"') {
                    // A doubled quote inside a text stands for one quote, so "a""b" reads as a"b.
                    if (peek() == u'"') {
                        text.append(u'"');
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                text.append(t);
            }
            argument->kind = Argument::Text;
            argument->text = text;
            return true;
        }
        const qsizetype start = m_pos;
        // A bare token ends at ',', ')' or a quote. A quote in the middle of a token therefore
        // fails later, when parse() expects ',' or ')'.
        while (m_pos < m_text.size() && m_text[m_pos] != u',' && m_text[m_pos] != u')' && m_text[m_pos] != u'"')
            ++m_pos;
        const QString token = m_text.sliced(start, m_pos - start).trimmed().toString();
        if (token.isEmpty())
            return fail(error, u"an argument was expected"_s);
        // TRUE and FALSE are tested before numbers, ignoring case. Only TRUE has four characters,
        // so it gets 1 and FALSE gets 0.
        if (token.compare(u"TRUE"_s, Qt::CaseInsensitive) == 0 || token.compare(u"FALSE"_s, Qt::CaseInsensitive) == 0) {
            argument->kind = Argument::Boolean;
            argument->number = token.size() == 4 ? 1 : 0;
            return true;
        }
        bool ok = false;
        const double number = token.toDouble(&ok);
        if (ok) {
            argument->kind = Argument::Number;
            argument->number = number;
            return true;
        }
        // Anything left must use reference characters only, as in Sheet1!$A$1:$B$2. A space inside
        // the token or an operator fails.
        for (const QChar t : token) {
            if (!(t.isLetterOrNumber() || t == u'!' || t == u'$' || t == u':' || t == u'[' || t == u']' || t == u'-'
                    || t == u'_' || t == u'.'))
                return fail(error, u"\"%1\" is not a value"_s.arg(token));
        }
        argument->kind = Argument::Reference;
        argument->text = token;
        return true;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

const Argument &Call::argument(qsizetype index) const
{
    static const Argument missing;
    // An index at or past the end returns the shared static Missing argument, which lives for the
    // whole program.
    return index < arguments.size() ? arguments[index] : missing;
}

bool parse(QStringView text, Call *call, QString *error)
{
    // On failure, *call may already hold the name and the arguments read so far.
    return Parser(text).parse(call, error);
}

} // namespace excel4
