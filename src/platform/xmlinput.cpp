/*
 * Helps an XML reader keep input within limits and handle Windows-1252. Guard counts bytes,
 * nesting depth, elements and per-element attributes against Limits and keeps only the first
 * failure. checkAttributeCounts scans raw text for an overcrowded start tag. AttributeNames flags
 * a repeated attribute name within one element, moving from a short list to a hash set once an
 * element has many. The two converters map between bytes and text through one 32-entry table.
 */
#include <quor/platform/xmlinput.h>

using namespace Qt::StringLiterals;

namespace xmlinput {

namespace {

// Indexed by byte minus 0x80 for bytes 0x80 through 0x9F; every other byte maps to the code point
// of the same value.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Up to this many names are compared one by one; that is faster than hashing for real elements.
constexpr std::size_t FewAttributes = 16;

// The start of the tag with more than `limit` attributes in `text`, or -1. Comments, CDATA
// sections, processing instructions, declarations and end tags are stepped over; in a start tag
// each '=' outside quotes is an attribute.
char16_t unit(char c)
{
    // Going through unsigned char stops bytes from 0x80 up from sign-extending: char -1 becomes
    // 0x00FF.
    return char16_t(static_cast<unsigned char>(c));
}
char16_t unit(QChar c)
{
    return c.unicode();
}
qsizetype find(QByteArrayView text, const char *what, qsizetype from)
{
    return text.indexOf(QByteArrayView(what), from);
}
qsizetype find(QStringView text, const char *what, qsizetype from)
{
    return text.indexOf(QLatin1StringView(what), from);
}

template<typename View> qsizetype crowdedTag(View text, int limit, View *name)
{
    // Positions past the end read as zero, so lookahead such as i + 3 needs no bounds check, and a
    // missing terminator makes skipPast jump to the end.
    const auto at = [&](qsizetype i) { return i < text.size() ? unit(text[i]) : char16_t(0); };
    const auto skipPast = [&](qsizetype from, const char *end) {
        const qsizetype found = find(text, end, from);
        return found < 0 ? text.size() : found + qsizetype(qstrlen(end));
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (at(i) != u'<') {
            ++i;
            continue;
        }
        if (at(i + 1) == u'!' && at(i + 2) == u'-' && at(i + 3) == u'-') {
            i = skipPast(i + 4, "-->");
            continue;
        }
        if (at(i + 1) == u'!' && at(i + 2) == u'[') {
            i = skipPast(i + 3, "]]>");
            continue;
        }
        if (at(i + 1) == u'?') {
            i = skipPast(i + 2, "?>");
            continue;
        }
        if (at(i + 1) == u'!' || at(i + 1) == u'/') {
            i = skipPast(i + 2, ">");
            continue;
        }
        const qsizetype start = i;
        qsizetype j = i + 1;
        while (j < text.size() && at(j) != u' ' && at(j) != u'\t' && at(j) != u'\r' && at(j) != u'\n' && at(j) != u'/'
            && at(j) != u'>')
            ++j;
        const qsizetype nameEnd = j;
        int count = 0;
        char16_t quote = 0;
        // Counts '=' outside quotes, so <a x="1=2" y='3'> gives 2; a '<' outside quotes also ends
        // the tag, so an unclosed tag does not swallow the next one.
        for (; j < text.size(); ++j) {
            const char16_t c = at(j);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'=') {
                ++count;
            } else if (c == u'>' || c == u'<') {
                break;
            }
        }
        if (count > limit) {
            *name = text.sliced(start + 1, nameEnd - start - 1);
            return start;
        }
        // Resumes after the '>', or at the '<' that cut the tag short so that tag is scanned next.
        i = j + (at(j) == u'>' ? 1 : 0);
        if (i == start)
            ++i;
    }
    return -1;
}

} // namespace

Guard::Guard(const Limits &limits)
    : m_limits(limits)
{ }

bool Guard::fail(const QString &why)
{
    // Only the first failure is kept; returning false lets callers write return fail(...).
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool Guard::checkSize(qint64 bytes)
{
    if (bytes > m_limits.maxBytes)
        return fail(u"the document is larger than %1 bytes"_s.arg(m_limits.maxBytes));
    return m_error.isEmpty();
}

bool Guard::enter(QStringView name, qsizetype attributes)
{
    if (!m_error.isEmpty())
        return false;
    // Depth is raised before the test and stays raised on failure; leave lowers it, never below
    // zero. With maxDepth 2, the third nested enter reaches 3 and fails, while the element count
    // never goes down.
    if (++m_depth > m_limits.maxDepth)
        return fail(u"elements are nested more than %1 deep"_s.arg(m_limits.maxDepth));
    if (++m_elements > m_limits.maxElements)
        return fail(u"the document has more than %1 elements"_s.arg(m_limits.maxElements));
    return checkAttributes(name, attributes);
}

bool Guard::checkAttributes(QStringView name, qsizetype attributes)
{
    if (attributes > m_limits.maxAttributes)
        return fail(u"element <%1> has more than %2 attributes"_s.arg(name).arg(m_limits.maxAttributes));
    return m_error.isEmpty();
}

bool Guard::checkAttributeCounts(QByteArrayView text)
{
    QByteArrayView name;
    const qsizetype at = crowdedTag(text, m_limits.maxAttributes, &name);
    if (at < 0)
        return m_error.isEmpty();
    // The offset is that of the tag's '<', in bytes for this overload; passing maxAttributes + 1
    // yields the same message as a count taken while parsing.
    m_errorOffset = at;
    return checkAttributes(QString::fromUtf8(name), m_limits.maxAttributes + 1);
}

bool Guard::checkAttributeCounts(QStringView text)
{
    QStringView name;
    const qsizetype at = crowdedTag(text, m_limits.maxAttributes, &name);
    if (at < 0)
        return m_error.isEmpty();
    m_errorOffset = at;
    return checkAttributes(name, m_limits.maxAttributes + 1);
}

void Guard::leave()
{
    if (m_depth > 0)
        --m_depth;
}

bool AttributeNames::add(QStringView name)
{
    // Once the hash set is in use it stays in use until clear.
    if (!m_many.isEmpty()) {
        if (m_many.contains(name))
            return false;
        m_many.insert(name);
        return true;
    }
    for (QStringView seen : m_few) {
        if (seen == name)
            return false;
    }
    m_few.push_back(name);
    // The seventeenth distinct name moves every name into the hash set.
    if (m_few.size() > FewAttributes) {
        for (QStringView seen : m_few)
            m_many.insert(seen);
        m_few.clear();
    }
    return true;
}

void AttributeNames::clear()
{
    m_few.clear();
    m_many.clear();
}

QString decodeWindows1252(QByteArrayView bytes)
{
    // Each byte becomes exactly one UTF-16 unit, so the result has the input's length.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QByteArray encodeWindows1252(QStringView text, bool *lossless)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    bool all = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Code points below 0x80 and from 0xA0 to 0xFF map to the same byte; anything else is
        // searched for in the table.
        if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
            bytes.append(char(u));
            continue;
        }
        char b = 0;
        for (int i = 0; i < 32; ++i) {
            if (Cp1252High[i] == u) {
                b = char(0x80 + i);
                break;
            }
        }
        if (!b) {
            all = false;
            // A character the table lacks, such as U+4E2D, becomes '?' and marks the result lossy.
            b = '?';
        }
        bytes.append(b);
    }
    if (lossless)
        *lossless = all;
    return bytes;
}

bool isWindows1252(QStringView encodingName)
{
    // Compared trimmed and without case: " CP1252 " matches, "latin1" does not.
    const QString n = encodingName.trimmed().toString().toLower();
    return n == u"windows-1252"_s || n == u"cp1252"_s || n == u"x-cp1252"_s;
}

} // namespace xmlinput
