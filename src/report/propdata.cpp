#include "propdata.h"

#include "xmlreader.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// A value of Delphi's binary property stream, as far as the report's lists need it.
struct Value;
using Properties = std::vector<std::pair<QByteArray, Value>>;
struct Value
{
    enum Kind { Scalar, Text, List, Collection };
    Kind kind = Scalar;
    QString text;
    std::vector<Value> items; // List: values; Collection: one List of properties per item
    Properties properties; // a collection item's properties

    // Defined below, where Value is complete: clang's library checks refuse the pair of an
    // incomplete type inside the class.
    Value();
    Value(const Value &);
    Value(Value &&) noexcept;
    Value &operator=(const Value &);
    Value &operator=(Value &&) noexcept;
    ~Value();
};
Value::Value() = default;
Value::Value(const Value &) = default;
Value::Value(Value &&) noexcept = default;
Value &Value::operator=(const Value &) = default;
Value &Value::operator=(Value &&) noexcept = default;
Value::~Value() = default;

class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(data)
    { }

    bool atEnd() const { return m_pos >= m_data.size(); }
    bool failed() const { return m_failed; }

    std::optional<quint8> byte()
    {
        if (m_pos >= m_data.size()) {
            m_failed = true;
            return std::nullopt;
        }
        return quint8(m_data[m_pos++]);
    }
    QByteArray bytes(qint64 n)
    {
        if (n < 0 || n > m_data.size() - m_pos) {
            m_failed = true;
            m_pos = m_data.size();
            return {};
        }
        const QByteArray b = m_data.mid(m_pos, n);
        m_pos += n;
        return b;
    }
    qint64 length32()
    {
        const QByteArray b = bytes(4);
        if (b.size() != 4)
            return -1;
        return qint64(quint8(b[0])) | qint64(quint8(b[1])) << 8 | qint64(quint8(b[2])) << 16
            | qint64(quint8(b[3])) << 24;
    }
    // A short string: a length byte and the bytes; empty at a 0 byte (the end of a list).
    QByteArray shortString()
    {
        const auto n = byte();
        return n ? bytes(*n) : QByteArray();
    }

    // Reads the properties of one object up to their terminating 0.
    Properties properties(int depth)
    {
        Properties out;
        while (!m_failed) {
            const QByteArray name = shortString();
            if (name.isEmpty())
                break;
            out.emplace_back(name, value(depth));
        }
        return out;
    }

    Value value(int depth)
    {
        Value v;
        const auto type = byte();
        if (!type || depth > 16) {
            m_failed = true;
            return v;
        }
        switch (*type) {
        case 0: // null
        case 8: // false
        case 9: // true
        case 13: // nil
            break;
        case 1: // list of values up to a 0
            v.kind = Value::List;
            while (!m_failed) {
                if (peekEnd())
                    break;
                v.items.push_back(value(depth + 1));
            }
            break;
        case 2:
            bytes(1);
            break;
        case 3:
            bytes(2);
            break;
        case 4:
        case 15: // single
            bytes(4);
            break;
        case 5: // extended
            bytes(10);
            break;
        case 6: // string
        case 7: // identifier
            v.kind = Value::Text;
            v.text = XmlReader::decodeText(shortString());
            break;
        case 10: // binary
            bytes(length32());
            break;
        case 11: // set: names up to an empty one
            while (!m_failed && !shortString().isEmpty()) { }
            break;
        case 12: // long string
        case 20: // UTF-8 string
            v.kind = Value::Text;
            v.text = *type == 20 ? QString::fromUtf8(bytes(length32())) : XmlReader::decodeText(bytes(length32()));
            break;
        case 16: // currency
        case 17: // date
        case 19: // 64-bit integer
            bytes(8);
            break;
        case 18: { // wide string: UTF-16 code units
            const qint64 n = length32();
            const QByteArray b = bytes(n * 2);
            v.kind = Value::Text;
            v.text = QString(reinterpret_cast<const QChar *>(b.constData()), b.size() / 2);
            break;
        }
        case 14: // collection: items of properties, each after an optional index
            v.kind = Value::Collection;
            while (!m_failed) {
                if (peekEnd())
                    break;
                const auto marker = byte();
                if (marker && (*marker == 2 || *marker == 3 || *marker == 4)) {
                    bytes(*marker == 2 ? 1 : (*marker == 3 ? 2 : 4));
                    byte(); // the list marker that follows the index
                }
                Value item;
                item.properties = properties(depth + 1);
                v.items.push_back(std::move(item));
            }
            break;
        default:
            m_failed = true;
            break;
        }
        return v;
    }

private:
    // Consumes the 0 that ends a list or collection.
    bool peekEnd()
    {
        if (m_pos >= m_data.size()) {
            m_failed = true;
            return true;
        }
        if (m_data[m_pos] == 0) {
            ++m_pos;
            return true;
        }
        return false;
    }

    const QByteArray &m_data;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// The text of the item's attributes as the XML form writes them: ` Name="x" Value="y"`.
QHash<QString, QString> attributes(const QString &text)
{
    static const QRegularExpression pair(u"([A-Za-z][\\w.]*)\\s*=\\s*\"([^\"]*)\""_s);
    QHash<QString, QString> out;
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString v = m.captured(2);
        v.replace(u"&quot;"_s, u"\""_s);
        v.replace(u"&lt;"_s, u"<"_s);
        v.replace(u"&gt;"_s, u">"_s);
        v.replace(u"&#13;"_s, u"\r"_s);
        v.replace(u"&#10;"_s, u"\n"_s);
        v.replace(u"&amp;"_s, u"&"_s);
        out.insert(m.captured(1).toLower(), v);
    }
    return out;
}

// Each item of a list, as attribute pairs: a string, or a list of strings.
std::vector<QHash<QString, QString>> items(const Value &list)
{
    std::vector<QHash<QString, QString>> out;
    for (const Value &item : list.items) {
        QHash<QString, QString> attrs;
        if (list.kind == Value::Collection) {
            for (const auto &[name, value] : item.properties) {
                if (value.kind == Value::Text)
                    attrs.insert(QString::fromLatin1(name).toLower(), value.text);
            }
        } else if (item.kind == Value::Text) {
            attrs = attributes(item.text);
        } else if (item.kind == Value::List) {
            for (const Value &part : item.items) {
                if (part.kind == Value::Text)
                    attrs.insert(attributes(part.text));
            }
        }
        out.push_back(std::move(attrs));
    }
    return out;
}

} // namespace

bool readReportPropData(const QByteArray &blob, ReportPropData *out)
{
    Reader reader(blob);
    const Properties props = reader.properties(0);
    for (const auto &[name, value] : props) {
        if (name.compare("Datasets", Qt::CaseInsensitive) == 0) {
            for (const auto &attrs : items(value)) {
                const QString ds = attrs.value(u"datasetname"_s);
                if (!ds.isEmpty() && !out->dataSets.contains(ds))
                    out->dataSets.append(ds);
            }
        } else if (name.compare("Variables", Qt::CaseInsensitive) == 0) {
            for (const auto &attrs : items(value)) {
                const QString var = attrs.value(u"name"_s);
                if (!var.isEmpty() && !var.startsWith(u' ')) // a leading blank names a category
                    out->variables.emplace_back(var, attrs.value(u"value"_s));
            }
        }
    }
    return !reader.failed() || !props.empty();
}

} // namespace quor::report
