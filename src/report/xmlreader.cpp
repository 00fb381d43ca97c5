/*
 * Reads the XML of report templates in one hand-written pass over the raw bytes and writes element
 * trees back out. Parser moves a cursor and a line counter through the data. Open elements wait on
 * a stack until their end tag, then move into their parent's children. An xmlinput::Guard limits
 * the size, depth and attribute counts. When asked, each start tag also records an XmlSpan of byte
 * offsets, in document order. decodeText picks Latin-1, UTF-8 or Windows-1252 for each run of name
 * or value bytes, and writeXml with escapeAttribute serialises a tree as fresh UTF-8.
 */
#include "xmlreader.h"

#include <quor/platform/xmlinput.h>

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace quor::report {

// Searches linearly in document order; the first pair whose key matches exactly wins.
QString XmlNode::attribute(QStringView key, const QString &fallback) const
{
    for (const auto &a : attributes) {
        if (a.first == key)
            return a.second;
    }
    return fallback;
}

bool XmlNode::hasAttribute(QStringView key) const
{
    for (const auto &a : attributes) {
        if (a.first == key)
            return true;
    }
    return false;
}

// Replacing in place keeps the attribute where it was, so writeXml emits it in the same position;
// a new key goes at the end.
void XmlNode::setAttribute(const QString &key, const QString &value)
{
    for (auto &a : attributes) {
        if (a.first == key) {
            a.second = value;
            return;
        }
    }
    attributes.append({key, value});
}

namespace {

// Bytes of 0x80 and above count as name bytes, so multi-byte names pass through whole and
// decodeText decodes them afterwards.
bool isNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.' || c == ':' || c >= 0x80;
}

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The line counter grows only in advance, so every move of the cursor must go through advance or
// error lines go wrong. The parser keeps a reference to the data, which must outlive it.
class Parser
{
public:
    Parser(const QByteArray &data, std::vector<XmlSpan> *spans)
        : m_data(data)
        , m_spans(spans)
    { }

    bool run(XmlNode *root, QString *error);

private:
    bool fail(const QString &what)
    {
        m_error = u"line %1: %2"_s.arg(m_line).arg(what);
        return false;
    }
    bool atEnd() const { return m_pos >= m_data.size(); }
    // Returns 0 past the end, which none of the checks here accept as a character, so lookahead
    // needs no separate bounds test.
    unsigned char peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_data.size() ? static_cast<unsigned char>(m_data[m_pos + ahead]) : 0;
    }
    void advance(qsizetype n = 1)
    {
        for (qsizetype i = 0; i < n && m_pos < m_data.size(); ++i) {
            if (m_data[m_pos] == '\n')
                ++m_line;
            ++m_pos;
        }
    }
    bool startsWith(const char *s) const
    {
        const QByteArrayView v(s);
        return m_data.size() - m_pos >= v.size() && QByteArrayView(m_data).sliced(m_pos, v.size()) == v;
    }
    void skipSpace()
    {
        while (!atEnd() && isSpace(peek()))
            advance();
    }
    // Jumps past the first occurrence of the terminator after the cursor without looking at what
    // lies between, so a comment's content is skipped whole.
    bool skipPast(const char *terminator, const QString &what)
    {
        const qsizetype at = m_data.indexOf(terminator, m_pos);
        if (at < 0)
            return fail(u"unterminated %1"_s.arg(what));
        advance(at - m_pos + qstrlen(terminator));
        return true;
    }
    // Returns false with no message when no name byte is at the cursor; each caller words its own
    // error.
    bool readName(QString *name)
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isNameChar(peek()))
            advance();
        if (m_pos == start)
            return false;
        *name = XmlReader::decodeText(QByteArrayView(m_data).sliced(start, m_pos - start));
        return true;
    }
    bool readAttributeValue(QString *value);
    bool expandEntities(const QString &raw, QString *out);
    // Skips declarations, comments, processing instructions and text up to the next tag.
    bool skipMisc();

    const QByteArray &m_data;
    std::vector<XmlSpan> *m_spans;
    qsizetype m_pos = 0;
    int m_line = 1;
    QString m_error;
};

// Accepts only the five predefined entities and numeric character references. A literal tab, CR or
// LF becomes a blank, while the same characters written as references, the way escapeAttribute
// writes them, are kept, so a value survives a round trip.
bool Parser::expandEntities(const QString &raw, QString *out)
{
    out->clear();
    out->reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'&') {
            // Attribute-value normalisation: literal white space becomes a blank.
            out->append((c == u'\n' || c == u'\r' || c == u'\t') ? QChar(u' ') : c);
            continue;
        }
        const qsizetype semi = raw.indexOf(u';', i + 1);
        // Names longer than eleven characters are refused, so an '&' followed much later by an
        // unrelated ';' is not read as one reference.
        if (semi < 0 || semi - i > 12)
            return fail(u"bad entity reference"_s);
        const QStringView name = QStringView(raw).sliced(i + 1, semi - i - 1);
        if (name == u"lt")
            out->append(u'<');
        else if (name == u"gt")
            out->append(u'>');
        else if (name == u"amp")
            out->append(u'&');
        else if (name == u"quot")
            out->append(u'"');
        else if (name == u"apos")
            out->append(u'\'');
        else if (name.startsWith(u'#')) {
            bool ok = false;
            uint code = 0;
            // "&#x41;" is read as hexadecimal 41 and "&#65;" as decimal 65; toUInt fails on an
            // empty or non-digit rest and sets `ok` false.
            if (name.size() > 1 && (name[1] == u'x' || name[1] == u'X'))
                code = name.sliced(2).toUInt(&ok, 16);
            else
                code = name.sliced(1).toUInt(&ok, 10);
            // Zero, values past the last Unicode code point and the surrogate range stand for no
            // character.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return fail(u"bad character reference &%1;"_s.arg(name));
            const char32_t c32 = code;
            out->append(QString::fromUcs4(&c32, 1));
        } else {
            return fail(u"unknown entity &%1;"_s.arg(name));
        }
        i = semi;
    }
    return true;
}

bool Parser::readAttributeValue(QString *value)
{
    const unsigned char quote = peek();
    if (quote != '"' && quote != '\'')
        return fail(u"attribute value without quotes"_s);
    advance();
    const qsizetype start = m_pos;
    // The value ends at the next byte equal to its opening quote, so the other quote character may
    // appear inside it.
    const qsizetype end = m_data.indexOf(static_cast<char>(quote), m_pos);
    if (end < 0)
        return fail(u"unterminated attribute value"_s);
    const QByteArrayView bytes = QByteArrayView(m_data).sliced(start, end - start);
    if (bytes.contains('<'))
        return fail(u"'<' inside an attribute value"_s);
    // Leaves the cursor just after the closing quote; run relies on this and records the value's
    // end as m_pos - 1.
    advance(end - start + 1);
    // The raw value bytes are decoded before entities are expanded, so the Windows-1252 fallback
    // is decided for each value on its own.
    return expandEntities(XmlReader::decodeText(bytes), value);
}

// Any byte other than '<' is passed over as text, and CDATA sections are skipped because element
// text is not kept. Returns true at the end of the data or with the cursor on the '<' of a start
// or end tag.
bool Parser::skipMisc()
{
    while (!atEnd()) {
        if (peek() != '<') {
            advance();
            continue;
        }
        if (startsWith("<?")) {
            if (!skipPast("?>", u"processing instruction"_s))
                return false;
        } else if (startsWith("<!--")) {
            if (!skipPast("-->", u"comment"_s))
                return false;
        } else if (startsWith("<![CDATA[")) {
            if (!skipPast("]]>", u"CDATA section"_s))
                return false;
        } else if (startsWith("<!")) {
            if (!skipPast(">", u"declaration"_s))
                return false;
        } else {
            return true;
        }
    }
    return true;
}

// An end tag must match the innermost open element. Parsing stops as soon as the root closes. The
// guard is entered at each start tag and left when that element ends, so its depth follows the
// stack.
bool Parser::run(XmlNode *root, QString *error)
{
    std::vector<XmlNode> stack;
    bool haveRoot = false;
    auto report = [&](bool ok) {
        if (!ok && error)
            *error = m_error;
        return ok;
    };
    xmlinput::Guard guard;
    xmlinput::AttributeNames names;
    if (!guard.checkSize(m_data.size()))
        return report(fail(guard.error()));
    // Skips a UTF-8 byte order mark.
    if (startsWith("\xEF\xBB\xBF"))
        advance(3);
    for (;;) {
        if (!skipMisc())
            return report(false);
        // Reaching the end is an error while an element is still open or when no element appeared
        // at all.
        if (atEnd()) {
            if (!stack.empty())
                return report(fail(u"element <%1> is not closed"_s.arg(stack.back().name)));
            if (!haveRoot)
                return report(fail(u"no root element"_s));
            return report(true);
        }
        const qsizetype tagStart = m_pos;
        advance(); // '<'
        if (peek() == '/') {
            const qsizetype closeStart = tagStart;
            advance();
            QString name;
            if (!readName(&name))
                return report(fail(u"bad closing tag"_s));
            skipSpace();
            if (peek() != '>')
                return report(fail(u"bad closing tag </%1"_s.arg(name)));
            advance();
            if (stack.empty() || stack.back().name != name)
                return report(fail(u"closing tag </%1> does not match"_s.arg(name)));
            // The span was created when the start tag was read; here its end-tag offsets replace
            // the placeholders set then.
            if (m_spans) {
                XmlSpan &span = (*m_spans)[std::size_t(stack.back().span)];
                span.closeStart = closeStart;
                span.end = m_pos;
            }
            XmlNode done = std::move(stack.back());
            stack.pop_back();
            guard.leave();
            if (stack.empty()) {
                *root = std::move(done);
                return report(true); // what follows the root (designer settings) is ignored
            }
            stack.back().children.push_back(std::move(done));
            continue;
        }
        XmlNode node;
        node.line = m_line;
        if (!readName(&node.name))
            return report(fail(u"bad tag name"_s));
        XmlSpan span;
        span.start = tagStart;
        span.attrsEnd = m_pos;
        names.clear();
        for (;;) {
            // An attribute must be separated from the tag name or the previous value by white
            // space. `spaced` is taken before skipSpace consumes it, so <a x="1"y="2"> is refused.
            const bool spaced = isSpace(peek());
            skipSpace();
            if (atEnd())
                return report(fail(u"unterminated tag <%1>"_s.arg(node.name)));
            if (peek() == '>' || (peek() == '/' && peek(1) == '>'))
                break;
            QString key;
            if (!spaced || !readName(&key))
                return report(fail(u"bad attribute in <%1>"_s.arg(node.name)));
            skipSpace();
            if (peek() != '=')
                return report(fail(u"attribute %1 without a value"_s.arg(key)));
            advance();
            skipSpace();
            QString value;
            const qsizetype quote = m_pos;
            if (!readAttributeValue(&value))
                return report(false);
            // Records the offsets between the quotes: `quote` is the opening quote and m_pos is
            // just past the closing one.
            span.attributes.push_back({quote + 1, m_pos - 1});
            span.attrsEnd = m_pos;
            node.attributes.append({key, value});
            // A false result from names.add is reported as an attribute given twice.
            if (!names.add(node.attributes.back().first))
                return report(fail(u"attribute %1 given twice"_s.arg(key)));
            if (!guard.checkAttributes(node.name, node.attributes.size()))
                return report(fail(guard.error()));
        }
        if (!guard.enter(node.name, node.attributes.size()))
            return report(fail(guard.error()));
        // The attribute loop only breaks on '>' or "/>", so one or two bytes end the start tag.
        const bool empty = peek() == '/';
        advance(empty ? 2 : 1);
        if (m_spans) {
            span.tagEnd = m_pos;
            span.empty = empty;
            // An empty element has no end tag, so closeStart and end both equal tagEnd; for other
            // elements these are overwritten when the end tag is read.
            span.closeStart = m_pos;
            span.end = m_pos;
            // Spans are appended in start-tag order, so the root's index is 0 and each parent
            // comes before its children.
            node.span = int(m_spans->size());
            m_spans->push_back(std::move(span));
        }
        // An empty root element ends the parse at once, just as a closed one does.
        if (empty) {
            guard.leave();
            if (stack.empty()) {
                *root = std::move(node);
                return report(true);
            }
            stack.back().children.push_back(std::move(node));
        } else {
            stack.push_back(std::move(node));
        }
        haveRoot = true;
    }
}

} // namespace

// Pure ASCII takes the Latin-1 path. Otherwise strict stateless UTF-8 is tried, and any decoding
// error sends the whole byte run to Windows-1252.
QString XmlReader::decodeText(QByteArrayView bytes)
{
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return xmlinput::decodeWindows1252(bytes);
}

// Clearing `spans` makes the indexes start at 0 for this document.
bool XmlReader::parse(const QByteArray &data, XmlNode *root, QString *error, std::vector<XmlSpan> *spans)
{
    if (spans)
        spans->clear();
    Parser parser(data, spans);
    return parser.run(root, error);
}

// Works character by character. Single quotes are left alone because writeNode always puts values
// between double quotes.
QByteArray escapeAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\r':
            out += u"&#13;"_s;
            break;
        case u'\n':
            out += u"&#10;"_s;
            break;
        case u'\t':
            out += u"&#9;"_s;
            break;
        default:
            out += c;
        }
    }
    return out.toUtf8();
}

namespace {

// An element without children is written self-closed. Spans and text are not used, so the output
// is a fresh layout and not a copy of the input bytes.
void writeNode(const XmlNode &node, int depth, QByteArray *out)
{
    out->append(QByteArray(depth * 2, ' '));
    out->append('<').append(node.name.toUtf8());
    for (const auto &[key, value] : node.attributes)
        out->append(' ').append(key.toUtf8()).append("=\"").append(escapeAttribute(value)).append('"');
    if (node.children.empty()) {
        out->append("/>\n");
        return;
    }
    out->append(">\n");
    for (const XmlNode &c : node.children)
        writeNode(c, depth + 1, out);
    out->append(QByteArray(depth * 2, ' ')).append("</").append(node.name.toUtf8()).append(">\n");
}

} // namespace

QByteArray writeXml(const XmlNode &root)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    writeNode(root, 0, &out);
    return out;
}

} // namespace quor::report
