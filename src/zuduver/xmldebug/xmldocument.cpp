/*
 * Implements the debugger's node tree, its loading, writing and byte encoding. Loading goes
 * through loadDataSource (a file or a download) or loadText, both ending in parse, which builds a
 * fresh tree with QXmlStreamReader and swaps it in only on success. On failure, setParseError
 * turns the reader's position into a line, a column and an absolute offset against sourceText.
 * Writing walks the tree in Writer with an explicit stack; saveToFile adds a UTF-8 byte-order
 * mark, and writeWithBackup keeps the previous file as a backup. Destruction, removal, cloning,
 * parsing and writing are all iterative, so tree depth never costs call stack.
 */
#include <quor/zuduver/xmldebug/xmldocument.h>

#include <quor/platform/httpdownload.h>
#include <quor/platform/secrets.h>
#include <quor/platform/xmlinput.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

XmlNode::XmlNode(XmlNodeKind kind, const QString &name, const QString &value)
    : m_kind(kind)
    , m_name(name)
    , m_value(value)
{ }

// Children are let go one by one from a list of our own: a document nested a million levels deep
// must not take a million frames of the stack to close.
XmlNode::~XmlNode()
{
    // Each popped node has its children moved into pending before it dies, so its own destructor
    // finds only empty slots. For a chain a, b, c, the loop pops b, queues c, then pops c.
    std::vector<std::unique_ptr<XmlNode>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

XmlNode *XmlNode::appendChild(std::unique_ptr<XmlNode> node)
{
    node->m_parent = this;
    // The row is the child's index at the time it is appended. Children are only ever appended
    // here or all removed at once, so the row stays equal to the child's index.
    node->m_row = int(m_children.size());
    m_children.push_back(std::move(node));
    return m_children.back().get();
}

void XmlNode::removeChildren()
{
    // Through the destructor's list, so that deep subtrees go without recursion.
    XmlNode holder(m_kind, QString());
    holder.m_children = std::move(m_children);
    m_children.clear();
}

QString XmlParseError::text() const
{
    return u"Line %1, position %2: %3"_s.arg(line).arg(linePosition).arg(reason);
}

namespace {

// The encoding named by the declaration at the start of a text, or an empty string.
QString declaredEncoding(QStringView head)
{
    // Static, so the pattern is compiled once. It matches only a declaration at the start of the
    // text (after white space) and an encoding name beginning with a letter; for example,
    // encoding='ISO-8859-1' gives ISO-8859-1.
    static const QRegularExpression declaration(
        uR"(^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([A-Za-z][A-Za-z0-9._-]*)["'])"_s);
    // Only the first 400 characters are searched, which bounds the cost on a large text.
    const QRegularExpressionMatch match = declaration.match(head.left(400).toString());
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isUtf8Name(const QString &name)
{
    // A missing declaration counts as UTF-8, which is XML's default; the spelling without a hyphen
    // counts too.
    return name.isEmpty() || name.compare(u"utf-8"_s, Qt::CaseInsensitive) == 0
        || name.compare(u"utf8"_s, Qt::CaseInsensitive) == 0;
}

// Attribute mode is the stricter form. Quotes, line feeds and tabs become character references, so
// a reader gives them back instead of normalising them to spaces; in text they stay literal.
QString escaped(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += u"&amp;"_s;
            break;
        case '<':
            out += u"&lt;"_s;
            break;
        case '>':
            out += u"&gt;"_s;
            break;
        case '"':
            out += attribute ? u"&quot;"_s : u"\""_s;
            break;
        case '\n':
            out += attribute ? u"&#10;"_s : u"\n"_s;
            break;
        case '\t':
            out += attribute ? u"&#9;"_s : u"\t"_s;
            break;
        // A carriage return is escaped in both modes, since a reader would otherwise turn it into
        // a line feed on reading.
        case '\r':
            out += u"&#13;"_s;
            break;
        default:
            // A character XML cannot carry at all would make the document unreadable.
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                out += QChar(u'?');
            else
                out += c;
        }
    }
    return out;
}

bool isTextual(const XmlNode &node)
{
    // Entity references count as text, so an element holding only text and references is still
    // written on one line.
    return node.kind() == XmlNodeKind::Text || node.kind() == XmlNodeKind::EntityReference;
}

// Writes nodes without recursion, so that the depth of a tree costs no stack.
class Writer
{
public:
    explicit Writer(bool formatted)
        : m_formatted(formatted)
    { }

    // open writes the root and pushes it if it is a document or an element with children. The loop
    // then takes one child at a time from the top frame, and once next passes the last child, it
    // pops the frame and writes its end tag.
    void node(const XmlNode &root, int level)
    {
        open(root, level, m_formatted);
        while (!m_stack.empty()) {
            Frame &f = m_stack.back();
            if (f.next < f.node->childCount()) {
                const XmlNode &child = *f.node->child(f.next++);
                // Children of the document node keep its level and formatting, so top-level nodes
                // are not indented. For example, an element at level 2 whose children are
                // formatted puts them at level 3.
                const bool document = f.node->kind() == XmlNodeKind::Document;
                // A text-only element's content, and everything in unformatted output, stays on one line.
                const int childLevel = document ? f.level : (f.childrenFormatted ? f.level + 1 : 0);
                open(child, childLevel, document ? f.formatted : f.childrenFormatted);
                continue;
            }
            // Copied before pop_back, which would leave the reference dangling.
            const Frame done = f;
            m_stack.pop_back();
            // Only elements have an end tag; a finished document frame writes nothing.
            if (done.node->kind() != XmlNodeKind::Element)
                continue;
            // The end tag is indented only when the children went on their own lines; after
            // text-only content, it follows the text directly.
            if (done.childrenFormatted)
                indent(done.level, true);
            out += u"</"_s + done.node->name() + u'>';
            if (done.formatted)
                out += u'\n';
        }
    }

    QString out;

private:
    // formatted says whether this node's own tags stand on their own lines, and childrenFormatted
    // says whether its children do. next is the index of the next child to write.
    struct Frame
    {
        const XmlNode *node;
        int level;
        bool formatted;
        bool childrenFormatted;
        int next;
    };

    // Indents stop growing past a depth no person reads, so that the text of a deep tree stays a
    // small multiple of the tree and not of its depth squared.
    void indent(int level, bool formatted)
    {
        // For example, a node at depth 100 gets 128 spaces, the same as one at depth 64.
        constexpr int MaxIndentLevel = 64;
        if (formatted)
            out += QString(std::min(level, MaxIndentLevel) * 2, u' ');
    }
    void line(int level, bool formatted, const QString &text)
    {
        indent(level, formatted);
        out += text;
        if (formatted)
            out += u'\n';
    }

    // Writes a leaf whole, or an element's start tag (and pushes it when it has children).
    void open(const XmlNode &node, int level, bool formatted)
    {
        switch (node.kind()) {
        case XmlNodeKind::Element:
            element(node, level, formatted);
            break;
        case XmlNodeKind::Text:
            line(level, formatted, escaped(node.value(), false));
            break;
        case XmlNodeKind::EntityReference:
            line(level, formatted, u'&' + node.name() + u';');
            break;
        case XmlNodeKind::CData: {
            QString data = node.value();
            // A ]]> inside the data would end the section early, so it is split across two
            // sections: a]]>b becomes <![CDATA[a]]]]><![CDATA[>b]]>.
            data.replace(u"]]>"_s, u"]]]]><![CDATA[>"_s);
            line(level, formatted, u"<![CDATA["_s + data + u"]]>"_s);
            break;
        }
        case XmlNodeKind::Comment: {
            QString data = node.value();
            // The replacement repeats because one pass over --- leaves - --, and only a second
            // pass gives - - -. The trailing blank keeps a final dash from running into the
            // closing -->.
            while (data.contains(u"--"_s))
                data.replace(u"--"_s, u"- -"_s);
            if (data.endsWith(u'-'))
                data += u' ';
            line(level, formatted, u"<!--"_s + data + u"-->"_s);
            break;
        }
        case XmlNodeKind::ProcessingInstruction: {
            QString data = node.value();
            // A ?> in the data would end the instruction early, so a blank splits it.
            data.replace(u"?>"_s, u"? >"_s);
            line(level, formatted, u"<?"_s + node.name() + (data.isEmpty() ? QString() : u' ' + data) + u"?>"_s);
            break;
        }
        case XmlNodeKind::DocumentType:
            // A value read from the document type is written verbatim as the whole declaration; a
            // node without one is rebuilt from its name alone.
            line(level, formatted, node.value().isEmpty() ? u"<!DOCTYPE "_s + node.name() + u'>' : node.value());
            break;
        case XmlNodeKind::Document:
            // The document writes no tag of its own; pushing it lets node() walk its children.
            m_stack.push_back({&node, level, formatted, formatted, 0});
            break;
        }
    }

    void element(const XmlNode &node, int level, bool formatted)
    {
        indent(level, formatted);
        out += u'<' + node.name();
        for (int i = 0; i < node.attributeCount(); ++i) {
            const XmlNode::Attribute &a = node.attribute(i);
            out += u' ' + a.name + u"=\""_s + escaped(a.value, true) + u'"';
        }
        // A childless element is closed as an empty tag and never pushed, so it needs no end tag
        // later.
        if (!node.hasChildNodes()) {
            out += u"/>"_s;
            if (formatted)
                out += u'\n';
            return;
        }
        bool textOnly = true;
        for (int i = 0; i < node.childCount() && textOnly; ++i)
            textOnly = isTextual(*node.child(i));
        out += u'>';
        // Children go on separate lines only when the element is formatted and holds more than
        // text. For example, <a>x</a> stays on one line, while <a><b/></a> becomes three lines.
        const bool childrenFormatted = formatted && !textOnly;
        if (childrenFormatted)
            out += u'\n';
        m_stack.push_back({&node, level, formatted, childrenFormatted, 0});
    }

    bool m_formatted;
    std::vector<Frame> m_stack;
};

// A deep copy, made without recursion.
std::unique_ptr<XmlNode> cloneNode(const XmlNode &node)
{
    // Copies the kind, name, value and attributes, but no children.
    const auto shallow = [](const XmlNode &n) {
        auto copy = std::make_unique<XmlNode>(n.kind(), n.name(), n.value());
        for (int i = 0; i < n.attributeCount(); ++i)
            copy->appendAttribute(n.attribute(i).name, n.attribute(i).value);
        return copy;
    };
    auto root = shallow(node);
    // Each pending pair holds a source node and its finished copy. The copies of the children are
    // appended in order before their pairs are queued, so sibling order holds even though pairs
    // are taken last-first.
    std::vector<std::pair<const XmlNode *, XmlNode *>> pending {{&node, root.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (int i = 0; i < from->childCount(); ++i)
            pending.emplace_back(from->child(i), to->appendChild(shallow(*from->child(i))));
    }
    return root;
}

bool isUrl(const QString &source)
{
    return source.startsWith(u"http://"_s, Qt::CaseInsensitive) || source.startsWith(u"https://"_s, Qt::CaseInsensitive)
        || source.startsWith(u"ftp://"_s, Qt::CaseInsensitive);
}

} // namespace

QString decodeXmlBytes(const QByteArray &bytes)
{
    // A byte-order mark decides and is stripped. UTF-16 in either byte order is recognised by its
    // two-byte mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    // Reading the first 400 bytes as Latin-1 is enough to match an ASCII declaration in any
    // single-byte or UTF-8 text.
    const QString encoding = declaredEncoding(QString::fromLatin1(bytes.left(400)));
    if (!isUtf8Name(encoding)) {
        // Windows-1252 goes to the platform's own codec before the system's is tried. A name the
        // system does not know falls through to UTF-8 and then to Latin-1.
        if (xmlinput::isWindows1252(encoding))
            return xmlinput::decodeWindows1252(bytes);
        QStringDecoder decoder(encoding.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    // Latin-1 maps every byte, so the last fallback cannot fail. Bytes that are valid UTF-8 but
    // declare an unknown encoding still come out as UTF-8.
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QByteArray encodeXmlText(const QString &text)
{
    const QString encoding = declaredEncoding(text);
    if (!isUtf8Name(encoding)) {
        if (xmlinput::isWindows1252(encoding))
            return xmlinput::encodeWindows1252(text);
        QStringEncoder encoder(encoding.toLatin1().constData());
        if (encoder.isValid())
            return encoder.encode(text);
    }
    // UTF-8 output always carries the mark, which is the first thing decodeXmlBytes checks.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString backupPath(const QString &path)
{
    // Keeps all but the last three characters, so job.xml gives job.~ml and a path of three
    // characters or fewer gives just ~ml.
    return path.left(std::max<qsizetype>(0, path.size() - 3)) + u"~ml"_s;
}

bool writeWithBackup(const QString &path, const QByteArray &data, QString *error)
{
    const QFileInfo info(path);
    // The temporary sits in the target's folder, so the final rename does not cross file systems;
    // the leading .~ hides it from ordinary listings.
    QTemporaryFile temporary(info.absolutePath() + u"/.~"_s + info.fileName() + u".XXXXXX"_s);
    if (!temporary.open()) {
        *error = u"Cannot write into the folder of %1: %2"_s.arg(path, temporary.errorString());
        return false;
    }
    // fsync makes the new bytes durable before any rename touches the old file.
    if (temporary.write(data) != data.size() || !temporary.flush() || ::fsync(temporary.handle()) != 0) {
        *error = u"Cannot write %1: %2"_s.arg(path, temporary.errorString());
        return false;
    }
    QFileDevice::Permissions permissions;
    if (info.exists()) {
        permissions = QFile::permissions(path);
    } else {
        // A new file gets what any program's new file gets under the user's mask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // For example, a mask of 022 gives 0644: read and write for the owner, read only for the
        // group and others.
        const mode_t mode = 0666 & ~mask;
        permissions = QFileDevice::Permissions::fromInt(0);
        // Qt keeps owner and user bits apart; both get the owner's bit.
        if (mode & S_IRUSR)
            permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
        if (mode & S_IWUSR)
            permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        if (mode & S_IRGRP)
            permissions |= QFileDevice::ReadGroup;
        if (mode & S_IWGRP)
            permissions |= QFileDevice::WriteGroup;
        if (mode & S_IROTH)
            permissions |= QFileDevice::ReadOther;
        if (mode & S_IWOTH)
            permissions |= QFileDevice::WriteOther;
    }
    temporary.setPermissions(permissions);
    temporary.close();

    QString backup;
    // The old file is moved aside only after the new bytes are complete. A return before this
    // point leaves the original untouched, and the temporary is removed automatically.
    if (info.exists()) {
        backup = backupPath(path);
        if (QFileInfo::exists(backup) && !QFile::remove(backup)) {
            *error = u"Cannot replace the backup %1"_s.arg(backup);
            return false;
        }
        if (!QFile::rename(path, backup)) {
            *error = u"Cannot rename %1 to %2"_s.arg(path, backup);
            return false;
        }
    }
    if (!temporary.rename(path)) {
        *error = u"Cannot write %1: %2"_s.arg(path, temporary.errorString());
        // If the new file cannot take its place, the backup is renamed back, so the path still
        // holds the old document.
        if (!backup.isEmpty())
            QFile::rename(backup, path);
        return false;
    }
    // The temporary is now the file at path; auto-removal would delete it.
    temporary.setAutoRemove(false);
    return true;
}

XmlDocument::XmlDocument()
    : m_root(std::make_unique<XmlNode>(XmlNodeKind::Document, u"#document"_s))
{ }

XmlDocument::~XmlDocument() = default;

// All error state and both source copies are reset first, so after a failure errors() and
// sourceText() describe only this load.
XmlDocument::LoadResult XmlDocument::loadDataSource(const QString &source)
{
    m_errors.clear();
    m_parseError = {};
    m_sourceText.clear();
    m_sourceBytes.clear();
    QByteArray bytes;
    xmlinput::Guard guard;
    if (isUrl(source)) {
        // The download lands in a folder that is deleted when this branch ends; its bytes are read
        // out before that.
        QTemporaryDir folder;
        const QString target = folder.filePath(u"download.xml"_s);
        const net::DownloadResult result = net::downloadToFile(source, target, m_user, m_password);
        QFile file(target);
        if (!result.ok() || !file.open(QIODevice::ReadOnly)) {
            // The address goes through secrets::masked with the password before it enters an error
            // line.
            m_errors.append(u"Cannot load %1: %2"_s.arg(secrets::masked(source, {m_password}), result.errorText));
            return LoadResult::Failed;
        }
        // The size is checked against the guard's limits before any byte is read.
        if (!guard.checkSize(file.size())) {
            m_errors.append(u"Cannot load %1: %2"_s.arg(secrets::masked(source, {m_password}), guard.error()));
            return LoadResult::Failed;
        }
        bytes = file.readAll();
    } else {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            m_errors.append(u"Cannot open %1: %2"_s.arg(source, file.errorString()));
            return LoadResult::Failed;
        }
        if (!guard.checkSize(file.size())) {
            m_errors.append(u"Cannot open %1: %2"_s.arg(source, guard.error()));
            return LoadResult::Failed;
        }
        // Reads at most the guard's byte limit, even if the file grew after the size check.
        bytes = file.read(guard.limits().maxBytes);
    }

    // UTF-8 goes to the reader as it is, which saves decoding a large document twice; bytes that
    // turn out not to be UTF-8 are decoded as decodeXmlBytes() says and read again.
    // A document with a crowded element goes the longer way, where loadText() says where it is.
    if ((bytes.startsWith("\xEF\xBB\xBF") || isUtf8Name(declaredEncoding(QString::fromLatin1(bytes.left(400)))))
        && xmlinput::Guard().checkAttributeCounts(bytes)) {
        m_sourceBytes = bytes;
        QXmlStreamReader reader(bytes);
        const LoadResult result = parse(reader);
        if (result == LoadResult::Loaded)
            return result;
        // If the bytes are valid UTF-8, the reader's error is genuine and is reported against
        // them. Otherwise, they are decoded by decodeXmlBytes and parsed again through loadText,
        // which resets the error state.
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString decoded = utf8.decode(bytes);
        if (!utf8.hasError()) {
            setParseError(reader);
            return result;
        }
    }
    return loadText(decodeXmlBytes(bytes));
}

const QString &XmlDocument::sourceText() const
{
    // The test is isNull, not isEmpty, so an empty decoded text is not decoded again on every
    // call.
    if (m_sourceText.isNull() && !m_sourceBytes.isNull()) {
        // Line ends as the editor shows them, so that positions count the same characters.
        m_sourceText = decodeXmlBytes(m_sourceBytes);
        if (m_sourceText.contains(u'\r')) {
            m_sourceText.replace(u"\r\n"_s, u"\n"_s);
            m_sourceText.replace(u'\r', u'\n');
        }
    }
    return m_sourceText;
}

XmlDocument::LoadResult XmlDocument::loadText(const QString &input)
{
    m_errors.clear();
    m_parseError = {};
    m_sourceBytes.clear();
    QString text = input;
    // A leading byte-order mark is dropped so that positions count from the first real character.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.contains(u'\r')) {
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
    }
    m_sourceText = text;
    // Qt's reader compares an element's attribute names pairwise: crowded elements are refused
    // before it sees them.
    xmlinput::Guard guard;
    if (!guard.checkAttributeCounts(text)) {
        const qsizetype at = guard.errorOffset();
        const qsizetype lineStart = at > 0 ? text.lastIndexOf(u'\n', at - 1) + 1 : 0;
        m_parseError.line = int(QStringView(text).left(at).count(u'\n') + 1);
        m_parseError.linePosition = int(at - lineStart + 1);
        m_parseError.absolutePosition = int(at + 1);
        m_parseError.reason = guard.error();
        m_errors.append(m_parseError.text());
        return LoadResult::ParseError;
    }
    QXmlStreamReader reader(text);
    const LoadResult result = parse(reader);
    if (result != LoadResult::Loaded)
        setParseError(reader);
    return result;
}

namespace {

// Element and attribute names repeat throughout a document: one copy of each is shared.
class NameCache
{
public:
    QString name(QStringView view)
    {
        // Looked up by hash alone. A different name with the same hash fails the comparison, gets
        // its own copy and replaces the stored one, so only sharing is lost.
        const size_t hash = qHash(view);
        const auto found = m_names.constFind(hash);
        if (found != m_names.cend() && *found == view)
            return *found;
        QString name = view.toString();
        m_names.insert(hash, name);
        return name;
    }

private:
    QHash<size_t, QString> m_names;
};

} // namespace

XmlDocument::LoadResult XmlDocument::parse(QXmlStreamReader &reader)
{
    // Built on the side, so m_root and m_version change only when the whole text has parsed.
    auto root = std::make_unique<XmlNode>(XmlNodeKind::Document, u"#document"_s);
    QString version;
    NameCache names;
    XmlNode *current = root.get();
    xmlinput::Guard guard;
    // Prefixes stay part of the qualified names, so the tree writes back with the names it was
    // read with.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            version = reader.documentVersion().toString();
            break;
        case QXmlStreamReader::StartElement: {
            // A refusal from the guard is raised as a reader error, so atEnd() ends the loop and
            // the result is ParseError.
            if (!guard.enter(
                    reader.qualifiedName(), reader.attributes().size() + reader.namespaceDeclarations().size())) {
                reader.raiseError(guard.error());
                break;
            }
            auto element = std::make_unique<XmlNode>(XmlNodeKind::Element, names.name(reader.qualifiedName()));
            for (const QXmlStreamAttribute &a : reader.attributes())
                element->appendAttribute(names.name(a.qualifiedName()), a.value().toString());
            // With namespace processing off the declarations are plain attributes.
            for (const QXmlStreamNamespaceDeclaration &ns : reader.namespaceDeclarations()) {
                const QString name = ns.prefix().isEmpty() ? u"xmlns"_s : u"xmlns:"_s + ns.prefix().toString();
                element->appendAttribute(name, ns.namespaceUri().toString());
            }
            current = current->appendChild(std::move(element));
            break;
        }
        case QXmlStreamReader::EndElement:
            guard.leave();
            current = current->parent();
            break;
        case QXmlStreamReader::Characters: {
            if (reader.isCDATA()) {
                current->appendChild(
                    std::make_unique<XmlNode>(XmlNodeKind::CData, u"#cdata-section"_s, reader.text().toString()));
                break;
            }
            // Text outside the document element is dropped, and so is white-space-only text when
            // NormalizeData is on; CDATA is kept in both cases.
            if (current == root.get() || (NormalizeData && reader.isWhitespace()))
                break;
            // The reader may hand one text over in pieces.
            if (current->hasChildNodes() && current->child(current->childCount() - 1)->kind() == XmlNodeKind::Text) {
                XmlNode *last = current->child(current->childCount() - 1);
                last->setValue(last->value() + reader.text().toString());
            } else {
                current->appendChild(
                    std::make_unique<XmlNode>(XmlNodeKind::Text, u"#text"_s, reader.text().toString()));
            }
            break;
        }
        case QXmlStreamReader::Comment:
            current->appendChild(
                std::make_unique<XmlNode>(XmlNodeKind::Comment, u"#comment"_s, reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            current->appendChild(std::make_unique<XmlNode>(XmlNodeKind::ProcessingInstruction,
                reader.processingInstructionTarget().toString(), reader.processingInstructionData().toString()));
            break;
        case QXmlStreamReader::DTD:
            current->appendChild(std::make_unique<XmlNode>(
                XmlNodeKind::DocumentType, reader.dtdName().toString(), reader.text().toString()));
            break;
        case QXmlStreamReader::EntityReference:
            current->appendChild(std::make_unique<XmlNode>(XmlNodeKind::EntityReference, reader.name().toString()));
            break;
        default:
            break;
        }
    }
    // On an error, the half-built tree is discarded together with root.
    if (reader.hasError())
        return LoadResult::ParseError;
    m_root = std::move(root);
    m_version = version;
    return LoadResult::Loaded;
}

void XmlDocument::setParseError(const QXmlStreamReader &reader)
{
    // Positions are measured against sourceText(), so the bytes kept by loadDataSource are decoded
    // here if they have not been yet.
    const QString &text = sourceText();
    m_parseError.line = int(reader.lineNumber());
    // The added 1 makes the position count from 1, like the line.
    m_parseError.linePosition = int(reader.columnNumber()) + 1;
    qsizetype lineStart = 0;
    for (int l = 1; l < m_parseError.line && lineStart >= 0; ++l) {
        lineStart = text.indexOf(u'\n', lineStart);
        if (lineStart >= 0)
            ++lineStart;
    }
    // Capped at one past the end, so a reader position beyond the text still points at its end.
    m_parseError.absolutePosition
        = int(std::min<qsizetype>(std::max<qsizetype>(lineStart, 0) + m_parseError.linePosition, text.size() + 1));
    m_parseError.reason = reader.errorString();
    m_errors.append(m_parseError.text());
}

XmlNode *XmlDocument::documentElement() const
{
    // The first element among the top-level nodes; comments, instructions and a document type
    // before it are skipped.
    for (int i = 0; i < m_root->childCount(); ++i) {
        if (m_root->child(i)->kind() == XmlNodeKind::Element)
            return m_root->child(i);
    }
    return nullptr;
}

void XmlDocument::clear()
{
    // Only the children go; the root node and m_version stay.
    m_root->removeChildren();
}

std::unique_ptr<XmlNode> XmlDocument::importNode(const XmlNode &node)
{
    return cloneNode(node);
}

QString XmlDocument::xml() const
{
    Writer writer(FormattedOutput);
    // Declares UTF-8 whatever encoding was read, matching the bytes saveToFile writes; a document
    // without a version gets 1.0.
    writer.out = u"<?xml version=\""_s + (m_version.isEmpty() ? u"1.0"_s : m_version) + u"\" encoding=\"UTF-8\"?>"_s;
    writer.out += FormattedOutput ? u"\n"_s : QString();
    writer.node(*m_root, 0);
    return writer.out;
}

bool XmlDocument::saveToFile(const QString &path, QString *error) const
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary and replaces path only on commit, so a failed write leaves
    // the old file in place.
    const QByteArray data = QByteArray("\xEF\xBB\xBF") + xml().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

QString XmlDocument::valueText(const XmlNode &node)
{
    switch (node.kind()) {
    case XmlNodeKind::Element: {
        QString text;
        for (int i = 0; i < node.attributeCount(); ++i)
            text += u'(' + node.attribute(i).name + u"=\""_s + node.attribute(i).value + u"\") "_s;
        return text;
    }
    case XmlNodeKind::Text:
    case XmlNodeKind::CData:
    case XmlNodeKind::ProcessingInstruction:
    case XmlNodeKind::Comment:
        return node.value();
    default:
        return {};
    }
}

bool XmlDocument::isValidName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Parsing a start tag is the definition of a name that the reader accepts back.
    QXmlStreamReader reader(u'<' + name + u"/>"_s);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}
