/*
 * Merges job values and dataset rows into one WordprocessingML part: parse builds a Node tree
 * within resource limits, Merger rewrites the tree in place, and write serializes it back. Merger
 * works in a fixed order: it repeats blocks between "<#begin DS>" and "<#end DS>" paragraphs and
 * table rows that mention a dataset, tagging each copy with an index into m_scopes; then it
 * replaces "<#name>" tags in paragraphs, then w:fldSimple fields, then complex MERGEFIELD fields.
 * Names resolve through the scopes of enclosing copies before the job's values. Nodes taken out of
 * the tree stay in m_removed until the merge ends.
 */
#include "wordxml.h"

#include <quor/platform/xmlinput.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace quor::docmerge {

namespace {

// Larger than any document a word processor writes; the depth is shallow enough for the
// recursion below, and the element count keeps the tree (some 300 bytes an element) within a few
// hundred megabytes.
xmlinput::Limits partLimits()
{
    xmlinput::Limits limits;
    // 64 << 20 is 67,108,864 bytes, that is 64 MiB.
    limits.maxBytes = qint64(64) << 20;
    limits.maxDepth = 256;
    limits.maxElements = 1'000'000;
    limits.maxAttributes = 1000;
    return limits;
}

// One node of the parsed part. Children are owned through unique_ptr, and parent is a raw back
// pointer that insert sets and take clears. Only elements get children from parse.
struct Node
{
    enum class Kind { Element, Text, Comment, Instruction };
    Kind kind = Kind::Element;
    QString name; // qualified name of an element, target of a processing instruction
    QList<std::pair<QString, QString>> attributes;
    QString text; // text, comment or instruction data
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    int scope = -1; // the dataset row a repeated copy stands for, -1 for none

    bool is(QLatin1StringView qualifiedName) const { return kind == Kind::Element && name == qualifiedName; }

    // The first attribute with that name; an absent attribute gives an empty string, the same as
    // an empty value.
    QString attribute(QLatin1StringView qualifiedName) const
    {
        for (const auto &[key, value] : attributes)
            if (key == qualifiedName)
                return value;
        return {};
    }

    // An existing attribute keeps its place and gets the new value; otherwise the attribute is
    // appended.
    void setAttribute(const QString &qualifiedName, const QString &value)
    {
        for (auto &[key, old] : attributes)
            if (key == qualifiedName) {
                old = value;
                return;
            }
        attributes.append({qualifiedName, value});
    }

    // A linear scan of the parent's children. It needs a parent and gives -1 only when this node
    // is not among the parent's children.
    qsizetype indexInParent() const
    {
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return qsizetype(i);
        return -1;
    }

    // index must lie in [0, children.size()]. The returned pointer stays valid while the tree owns
    // the child.
    Node *insert(qsizetype index, std::unique_ptr<Node> child)
    {
        child->parent = this;
        Node *raw = child.get();
        children.insert(children.begin() + index, std::move(child));
        return raw;
    }

    // Needs a parent. The node leaves its siblings and its ownership passes to the caller.
    std::unique_ptr<Node> take()
    {
        auto &siblings = parent->children;
        const auto at = siblings.begin() + indexInParent();
        std::unique_ptr<Node> self = std::move(*at);
        siblings.erase(at);
        self->parent = nullptr;
        return self;
    }

    // A deep copy that keeps scope; the copy has no parent until it is inserted.
    std::unique_ptr<Node> clone() const
    {
        auto copy = std::make_unique<Node>();
        copy->kind = kind;
        copy->name = name;
        copy->attributes = attributes;
        copy->text = text;
        copy->scope = scope;
        for (const auto &child : children) {
            auto c = child->clone();
            c->parent = copy.get();
            copy->children.push_back(std::move(c));
        }
        return copy;
    }

    // The text of a w:t element.
    QString ownText() const
    {
        QString result;
        for (const auto &child : children)
            if (child->kind == Kind::Text)
                result += child->text;
        return result;
    }

    // Replaces the text of a w:t; elements inside it (never there in a real document) stay, so
    // that nothing another step still points at is freed.
    void setOwnText(const QString &value)
    {
        // All text children go, and the new text becomes the first child.
        std::erase_if(children, [](const std::unique_ptr<Node> &child) { return child->kind == Kind::Text; });
        auto text = std::make_unique<Node>();
        text->kind = Kind::Text;
        text->text = value;
        insert(0, std::move(text));
        // xml:space="preserve" keeps leading and trailing spaces of an inserted value when the
        // document is read again.
        setAttribute(u"xml:space"_s, u"preserve"_s);
    }
};

// kind defaults to Element.
std::unique_ptr<Node> element(const QString &name)
{
    auto node = std::make_unique<Node>();
    node->name = name;
    return node;
}

// Elements of `root` in document order that `accept` takes; the walk does not enter a taken
// element unless `enter` is set.
template<typename Accept> void collect(Node *root, std::vector<Node *> *out, Accept accept, bool enter = true)
{
    // Only element children are tested and walked; text, comments and instructions are passed
    // over.
    for (const auto &child : root->children) {
        if (child->kind != Node::Kind::Element)
            continue;
        const bool taken = accept(child.get());
        if (taken)
            out->push_back(child.get());
        // When enter is false, matches nested inside a taken element are not collected.
        if (!taken || enter)
            collect(child.get(), out, accept, enter);
    }
}

// The elements named `name` inside `paragraph` that belong to it, not to a paragraph nested in a
// text box.
std::vector<Node *> ownElements(Node *paragraph, QLatin1StringView name)
{
    std::vector<Node *> out;
    std::function<void(Node *)> walk = [&](Node *node) {
        for (const auto &child : node->children) {
            // A nested w:p is skipped with its whole subtree, so a text box's paragraph is handled
            // when its own turn comes.
            if (child->kind != Node::Kind::Element || child->is("w:p"_L1))
                continue;
            if (child->name == name)
                out.push_back(child.get());
            else
                walk(child.get());
        }
    };
    walk(paragraph);
    return out;
}

// Characters XML 1.0 cannot hold are dropped from inserted values; line ends become "\n".
QString cleanValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    // For example "a\r\nb\rc" becomes "a\nb\nc". Characters below U+0020 other than tab and line
    // feed are dropped, and so are U+FFFE and U+FFFF; surrogate halves pass, so characters outside
    // the BMP survive.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A CR, alone or followed by an LF, becomes a single "\n".
        if (c == u'\r') {
            result += u'\n';
            if (i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
        } else if (c.unicode() >= 0x20 || c == u'\n' || c == u'\t') {
            if (c.unicode() != 0xFFFE && c.unicode() != 0xFFFF)
                result += c;
        }
    }
    return result;
}

// Holds a reference to the merge data, which must outlive the Merger. report may be null, in which
// case unknown names and warnings are not recorded.
class Merger
{
public:
    Merger(const MergeData &data, MergeReport *report)
        : m_data(data)
        , m_report(report)
    { }

    // Merges the tree in place. False, with error(), when the merged document would grow past
    // what a document may hold, or the merge would run past its time: the tree is then left
    // half merged and must not be written.
    bool run(Node *root)
    {
        // The time limit counts from this call; every later inTime check measures against it.
        m_clock.start();
        expandBlocks(root);
        // Rows are expanded after blocks, so rows inside each copy of a block are found and
        // repeated too.
        if (m_error.isEmpty())
            expandRows(root);
        if (!m_error.isEmpty())
            return false;
        // Paragraphs are collected after expansion so that the copies are filled as well. The same
        // list is walked again for complex fields after simple fields have moved runs, which is
        // one reason removed nodes must stay alive.
        std::vector<Node *> paragraphs;
        collect(root, &paragraphs, [](Node *n) { return n->is("w:p"_L1); });
        for (Node *p : paragraphs) {
            if (!inTime())
                return false;
            fillTags(p);
        }
        // Simple fields are filled after tags and before complex fields.
        std::vector<Node *> simple;
        collect(root, &simple, [](Node *n) { return n->is("w:fldSimple"_L1); });
        for (Node *f : simple)
            fillSimpleField(f);
        for (Node *p : paragraphs) {
            if (!inTime())
                return false;
            fillComplexFields(p);
        }
        return true;
    }
    const QString &error() const { return m_error; }

    // Repeated rows and blocks may make no more nodes than this in all, and a merge may take no
    // longer than this.
    static constexpr qint64 MaxCopiedNodes = 2'000'000;
    // 60,000 ms is 60 seconds.
    static constexpr qint64 MaxMilliseconds = 60'000;

private:
    struct Scope
    {
        // dataSet points into m_data; row is the row a copy stands for.
        const DataSet *dataSet;
        qsizetype row;
    };

    const MergeData &m_data;
    MergeReport *m_report;
    // Only grows during a merge, so the index stored in Node::scope stays valid until the merge
    // ends.
    std::vector<Scope> m_scopes;
    QElapsedTimer m_clock;
    // The running total over every repeat call, checked against MaxCopiedNodes.
    qint64 m_copied = 0;
    QString m_error;

    bool inTime()
    {
        // The first error sticks: once m_error is set, inTime returns false on every later call,
        // whatever the cause of the error.
        if (m_error.isEmpty() && m_clock.elapsed() > MaxMilliseconds)
            m_error = u"the merge took longer than %1 seconds"_s.arg(MaxMilliseconds / 1000);
        return m_error.isEmpty();
    }
    // Counts the node and all its descendants, text nodes included.
    static qint64 nodeCount(const Node &n)
    {
        qint64 count = 1;
        for (const auto &c : n.children)
            count += nodeCount(*c);
        return count;
    }
    // What the merge took out of the tree lives until the merge ends: a damaged document can
    // nest a paragraph where none belongs, and the lists of paragraphs still point at it.
    std::vector<std::unique_ptr<Node>> m_removed;

    void unknown(const QString &tag)
    {
        // Each tag is reported once, however often it appears.
        if (m_report && !m_report->unknownTags.contains(tag))
            m_report->unknownTags.append(tag);
    }

    void warn(const QString &text)
    {
        if (m_report && !m_report->warnings.contains(text))
            m_report->warnings.append(text);
    }

    // Field names match case-insensitively against trimmed headers. No such field gives nullopt;
    // an out-of-range row, such as row 0 of a dataset with no rows, gives an empty string, and a
    // row shorter than the header list gives an empty value.
    static std::optional<QString> field(const DataSet &ds, qsizetype row, const QString &name)
    {
        for (qsizetype i = 0; i < ds.fields.size(); ++i)
            if (ds.fields.at(i).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                if (row < 0 || row >= ds.rows.size())
                    return QString();
                return ds.rows.at(row).value(i);
            }
        return std::nullopt;
    }

    // The value of a tag or field name written at `at`: a dataset field when the name is
    // "DS.FIELD" or a field of a row being repeated, else the job's value.
    std::optional<QString> resolve(const QString &rawName, const Node *at) const
    {
        // For "Orders.Total" the dataset name is "Orders" and the field name is "Total". A leading
        // dot leaves dot at 0, so ".x" is not taken as a dataset name.
        const QString name = rawName.trimmed();
        if (name.isEmpty())
            return std::nullopt;
        const qsizetype dot = name.indexOf(u'.');
        if (dot > 0) {
            const QString dsName = name.left(dot).trimmed();
            const QString fieldName = name.mid(dot + 1).trimmed();
            // Walks up from at; the first enclosing copy whose dataset has that name supplies the
            // row.
            for (const Node *n = at; n; n = n->parent) {
                if (n->scope < 0)
                    continue;
                const Scope &sc = m_scopes[size_t(n->scope)];
                if (sc.dataSet->name.trimmed().compare(dsName, Qt::CaseInsensitive) == 0)
                    return field(*sc.dataSet, sc.row, fieldName);
            }
            // Outside a repeated row the first row stands for the dataset.
            if (const DataSet *ds = m_data.dataSet(dsName))
                return field(*ds, 0, fieldName);
        }
        // The innermost repeated row first: a nested table's row before the row around it.
        for (const Node *n = at; n; n = n->parent) {
            if (n->scope < 0)
                continue;
            const Scope &sc = m_scopes[size_t(n->scope)];
            if (auto v = field(*sc.dataSet, sc.row, name))
                return v;
        }
        return m_data.value(name);
    }

    // The name of the dataset a repeated row or block names, when `text` mentions one of them as
    // "<#DS.FIELD>" or "MERGEFIELD DS.FIELD".
    const DataSet *dataSetIn(const QString &text) const
    {
        // In "<#Orders.Total>" or MERGEFIELD "Orders.Total" the capture is "Orders". The first
        // mention that names a known dataset wins.
        static const QRegularExpression mention(
            uR"((?:<#|MERGEFIELD\s+"?)\s*([^<>.\s"]+)\s*\.)"_s, QRegularExpression::CaseInsensitiveOption);
        for (auto it = mention.globalMatch(text); it.hasNext();)
            if (const DataSet *ds = m_data.dataSet(it.next().captured(1)))
                return ds;
        return nullptr;
    }

    // The text of `node`, with the instructions of its fields when `withInstructions` is set and
    // without the text of tables nested in it when `outerOnly` is.
    static QString textOf(Node *node, bool withInstructions, bool outerOnly = false)
    {
        // Walking continues below w:t as well, but its text children are skipped because they are
        // not elements.
        QString result;
        std::function<void(Node *)> walk = [&](Node *n) {
            for (const auto &child : n->children) {
                Node *c = child.get();
                // With outerOnly, a row is linked only to datasets named in its own cells, not in
                // tables nested in them.
                if (c->kind != Node::Kind::Element || (outerOnly && c->is("w:tbl"_L1)))
                    continue;
                if (c->is("w:t"_L1) || (withInstructions && c->is("w:instrText"_L1)))
                    result += c->ownText();
                else if (withInstructions && c->is("w:fldSimple"_L1))
                    result += c->attribute("w:instr"_L1);
                walk(c);
            }
        };
        walk(node);
        return result;
    }

    // Copies `original` once per row of `ds` in its place, each copy standing for its row.
    bool repeat(const std::vector<Node *> &original, const DataSet *ds)
    {
        // The budget is charged before anything changes: a 50-node row over 1,000 rows adds
        // 50,000. On failure this call leaves the tree as it was.
        qint64 nodes = 0;
        for (const Node *n : original)
            nodes += nodeCount(*n);
        m_copied += nodes * qint64(ds->rows.size());
        if (m_copied > MaxCopiedNodes) {
            m_error = u"its repeated rows would make more than %1 elements"_s.arg(MaxCopiedNodes);
            return false;
        }
        if (!inTime())
            return false;
        // The originals must be consecutive siblings: expandBlocks passes such a run, and
        // expandRows passes a single row. The copies go where the first original stood.
        Node *parent = original.front()->parent;
        qsizetype at = original.front()->indexInParent();
        std::vector<std::unique_ptr<Node>> templ;
        // The originals come out of the tree, so with zero rows they simply disappear.
        for (Node *n : original)
            templ.push_back(n->take());
        for (qsizetype row = 0; row < ds->rows.size(); ++row) {
            // One scope per row, shared by every copy made for that row.
            m_scopes.push_back({ds, row});
            const int scope = int(m_scopes.size() - 1);
            for (const auto &n : templ) {
                auto copy = n->clone();
                // Only the top node of a copy carries the scope; resolve finds it by walking up
                // the parents.
                copy->scope = scope;
                parent->insert(at++, std::move(copy));
            }
        }
        // The templates are kept alive because collected pointer lists, such as the rows in
        // expandRows, may still point at them.
        for (auto &n : templ)
            m_removed.push_back(std::move(n));
        return true;
    }

    // Looks at the children of container. Any element other than a paragraph is searched
    // recursively, so blocks may sit in the body, a cell or any other container, but both marks
    // must be sibling paragraphs of the same container.
    void expandBlocks(Node *container)
    {
        static const QRegularExpression begin(
            uR"(<#\s*begin\s+([^<>]*?)\s*>)"_s, QRegularExpression::CaseInsensitiveOption);
        size_t i = 0;
        while (i < container->children.size()) {
            Node *child = container->children[i].get();
            if (child->kind != Node::Kind::Element) {
                ++i;
                continue;
            }
            if (!child->is("w:p"_L1)) {
                expandBlocks(child);
                if (!m_error.isEmpty())
                    return;
                ++i;
                continue;
            }
            // Only w:t text is searched. "<#begin Orders>" captures "Orders"; the lazy group
            // leaves out trailing spaces.
            const auto opened = begin.match(textOf(child, false));
            if (!opened.hasMatch()) {
                ++i;
                continue;
            }
            const QString name = opened.captured(1);
            const DataSet *ds = m_data.dataSet(name);
            // An unknown dataset is reported as "begin NAME" and its paragraph is left as it is.
            if (!ds) {
                unknown(u"begin "_s + name);
                ++i;
                continue;
            }
            // The name is escaped so that regex characters in it match literally.
            const QRegularExpression end(u"<#\\s*end\\s+"_s + QRegularExpression::escape(name) + u"\\s*>"_s,
                QRegularExpression::CaseInsensitiveOption);
            size_t close = i + 1;
            // The first matching end paragraph after the begin closes the block, even if another
            // begin of the same name lies between them.
            while (close < container->children.size()
                && !(container->children[close]->is("w:p"_L1)
                    && end.match(textOf(container->children[close].get(), false)).hasMatch()))
                ++close;
            // Without an end the begin paragraph stays, and scanning goes on with the next
            // sibling.
            if (close == container->children.size()) {
                warn(u"<#begin %1> has no <#end %1> after it at the same level"_s.arg(name));
                ++i;
                continue;
            }
            std::vector<Node *> body;
            for (size_t k = i + 1; k < close; ++k)
                body.push_back(container->children[k].get());
            // The paragraphs of the marks go; what lies between them is repeated in their place.
            m_removed.push_back(container->children[close]->take());
            m_removed.push_back(child->take());
            // After both marks are taken, index i already holds whatever followed the end mark.
            if (body.empty())
                continue;
            if (!repeat(body, ds))
                return;
            // A body of 3 paragraphs over 4 rows leaves 12 copies starting at i, so scanning
            // resumes after the last copy; the copies are not scanned again here.
            i += body.size() * size_t(ds->rows.size());
        }
    }

    void expandRows(Node *root)
    {
        std::vector<Node *> rows;
        // Preorder puts every row before the rows of the tables nested in it.
        collect(root, &rows, [](Node *n) { return n->is("w:tr"_L1); });
        // Inner tables first, so that a row of an inner table is repeated inside each outer copy.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (const DataSet *ds = dataSetIn(textOf(*it, true, true)); ds && !repeat({*it}, ds))
                return;
    }

    // Puts `prefix` + `value` + `suffix` into the w:t `t`, a line break of the value becoming a
    // w:br and a new w:t in the same run.
    static void setTextWithBreaks(Node *t, const QString &prefix, const QString &value, const QString &suffix)
    {
        // With prefix "P", value "a\nb" and suffix "S", t gets "Pa", followed by a w:br and a new
        // w:t holding "bS". The parent of t must be its run.
        const QStringList lines = value.split(u'\n');
        if (lines.size() == 1) {
            t->setOwnText(prefix + value + suffix);
            return;
        }
        t->setOwnText(prefix + lines.first());
        Node *run = t->parent;
        qsizetype at = t->indexInParent() + 1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            run->insert(at++, element(u"w:br"_s));
            Node *next = run->insert(at++, element(u"w:t"_s));
            next->setOwnText(i + 1 == lines.size() ? lines.at(i) + suffix : lines.at(i));
        }
    }

    void fillTags(Node *paragraph)
    {
        // A tag may be split over several runs, so the texts of the paragraph's own w:t elements
        // are joined and matched as one string.
        const std::vector<Node *> texts = ownElements(paragraph, "w:t"_L1);
        if (texts.empty())
            return;
        QString all;
        std::vector<qsizetype> starts;
        for (Node *t : texts) {
            // starts holds the offset of each w:t in all: texts "Hi <#Na" and "me> !" give "Hi
            // <#Name> !" with starts {0, 7}.
            starts.push_back(all.size());
            all += t->ownText();
        }
        if (!all.contains("<#"_L1))
            return;
        // A tag name cannot contain < or >; "<#>" gives an empty name and is skipped.
        static const QRegularExpression tag(u"<#([^<>]*)>"_s);
        std::vector<QRegularExpressionMatch> matches;
        for (auto it = tag.globalMatch(all); it.hasNext();)
            matches.push_back(it.next());
        // The index of the last w:t starting at or before pos: in the example, pos 3 gives 0 and
        // pos 9 gives 1.
        auto nodeAt = [&](qsizetype pos) {
            size_t i = 0;
            while (i + 1 < starts.size() && starts[i + 1] <= pos)
                ++i;
            return i;
        };
        // From the last tag back, so that the offsets of the earlier ones stay true.
        for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
            const QString name = m->captured(1).trimmed();
            if (name.isEmpty())
                continue;
            // Resolved against the paragraph, so the scopes of the copies around it apply.
            const auto value = resolve(name, paragraph);
            if (!value) {
                unknown(name);
                continue;
            }
            const qsizetype begin = m->capturedStart(0);
            const qsizetype end = m->capturedEnd(0);
            const size_t first = nodeAt(begin);
            const size_t last = nodeAt(end - 1);
            const QString firstText = texts[first]->ownText();
            const QString prefix = firstText.left(begin - starts[first]);
            QString suffix;
            // In the example, begin 3 and end 10 span w:t 0 and 1: the first w:t becomes "Hi "
            // plus the value, and the last becomes " !". The suffix stays empty because the rest
            // remains in the last w:t.
            if (first == last) {
                suffix = firstText.mid(end - starts[first]);
            } else {
                // The w:t elements between the first and the last are emptied but kept.
                for (size_t k = first + 1; k < last; ++k)
                    texts[k]->setOwnText(QString());
                texts[last]->setOwnText(texts[last]->ownText().mid(end - starts[last]));
            }
            setTextWithBreaks(texts[first], prefix, cleanValue(*value), suffix);
        }
    }

    static QString mergeFieldName(const QString &instruction)
    {
        // " MERGEFIELD \"Order Date\" \* MERGEFORMAT" gives "Order Date", and " MERGEFIELD Total
        // \# 0" gives "Total". Any other instruction gives an empty name, and the field is left
        // alone.
        static const QRegularExpression field(
            uR"re(^\s*MERGEFIELD\s+(?:"([^"]*)"|([^\s\\]+)))re"_s, QRegularExpression::CaseInsensitiveOption);
        const auto m = field.match(instruction);
        if (!m.hasMatch())
            return {};
        return m.hasCaptured(1) ? m.captured(1).trimmed() : m.captured(2).trimmed();
    }

    // Puts the value into the result runs of a field: the first text gets it, the rest is emptied.
    static void fillResult(const std::vector<Node *> &texts, const QString &value)
    {
        // texts must not be empty.
        for (size_t i = 1; i < texts.size(); ++i)
            texts[i]->setOwnText(QString());
        setTextWithBreaks(texts.front(), QString(), value, QString());
    }

    void fillSimpleField(Node *field)
    {
        const QString name = mergeFieldName(field->attribute("w:instr"_L1));
        if (name.isEmpty())
            return;
        const auto value = resolve(name, field);
        if (!value) {
            unknown(name);
            return;
        }
        std::vector<Node *> texts;
        collect(field, &texts, [](Node *n) { return n->is("w:t"_L1); });
        // A field without result text gets a new run with a w:t appended, so the value has a
        // place.
        if (texts.empty()) {
            Node *run = field->insert(qsizetype(field->children.size()), element(u"w:r"_s));
            texts.push_back(run->insert(0, element(u"w:t"_s)));
        }
        fillResult(texts, cleanValue(*value));
        // The field becomes plain text: its runs take its place.
        Node *parent = field->parent;
        qsizetype at = field->indexInParent();
        auto owned = field->take();
        // Only element children move up, keeping their order; text and comment children stay with
        // the field in m_removed, and so does its w:instr.
        for (auto &child : owned->children)
            if (child->kind == Node::Kind::Element)
                parent->insert(at++, std::move(child));
        m_removed.push_back(std::move(owned));
    }

    void fillComplexFields(Node *paragraph)
    {
        std::vector<Node *> marks;
        // Field marks, instruction text and result text are gathered in document order, not
        // entering nested paragraphs.
        std::function<void(Node *)> walk = [&](Node *node) {
            for (const auto &child : node->children) {
                if (child->kind != Node::Kind::Element || child->is("w:p"_L1))
                    continue;
                if (child->is("w:fldChar"_L1) || child->is("w:instrText"_L1) || child->is("w:t"_L1))
                    marks.push_back(child.get());
                else
                    walk(child.get());
            }
        };
        walk(paragraph);
        // depth counts open begin marks. Only an outermost field is filled; one that contains a
        // nested field is left whole, since nested stops finishField for it.
        int depth = 0;
        bool inResult = false;
        bool nested = false;
        std::vector<Node *> code;
        std::vector<Node *> result;
        QString instruction;
        for (Node *n : marks) {
            if (n->is("w:fldChar"_L1)) {
                const QString type = n->attribute("w:fldCharType"_L1);
                if (type == "begin"_L1) {
                    if (++depth == 1) {
                        code = {n};
                        result.clear();
                        instruction.clear();
                        inResult = false;
                        nested = false;
                    } else {
                        nested = true;
                    }
                } else if (type == "separate"_L1 && depth == 1) {
                    code.push_back(n);
                    inResult = true;
                } else if (type == "end"_L1 && depth > 0) {
                    if (--depth == 0 && !nested)
                        finishField(instruction, code, result, n, paragraph);
                }
            } else if (depth == 1 && !inResult && n->is("w:instrText"_L1)) {
                // Instructions split over several w:instrText are joined: "MERGEFIELD " and "Name"
                // give "MERGEFIELD Name".
                instruction += n->ownText();
                code.push_back(n);
            } else if (depth == 1 && inResult && n->is("w:t"_L1)) {
                result.push_back(n);
            }
        }
    }

    void finishField(const QString &instruction, const std::vector<Node *> &code, std::vector<Node *> result, Node *end,
        const Node *at)
    {
        // at is the paragraph, so names resolve in the scopes of its enclosing copies.
        const QString name = mergeFieldName(instruction);
        if (name.isEmpty())
            return;
        const auto value = resolve(name, at);
        if (!value) {
            unknown(name);
            return;
        }
        // A field with no result gets a new w:t placed just before the end mark, in the same run.
        if (result.empty()) {
            Node *run = end->parent;
            result.push_back(run->insert(end->indexInParent(), element(u"w:t"_s)));
        }
        fillResult(result, cleanValue(*value));
        // The begin mark, the instruction texts, the separate mark and then the end mark leave the
        // tree; the result text stays as plain text, and the runs that held the marks remain.
        for (Node *n : code)
            m_removed.push_back(n->take());
        m_removed.push_back(end->take());
    }
};

bool fail(QString *error, const QString &text)
{
    // error may be null.
    if (error)
        *error = text;
    return false;
}

bool parse(const QByteArray &xml, Node *root, QString *error)
{
    xmlinput::Guard guard(partLimits());
    // Size and attribute counts are checked on the raw bytes before any parsing.
    if (!guard.checkSize(xml.size()) || !guard.checkAttributeCounts(xml))
        return fail(error, u"it is too large: "_s + guard.error());
    QXmlStreamReader reader(xml);
    // Without namespace processing, names are kept exactly as written, such as "w:t", which is
    // what Node::is compares against.
    reader.setNamespaceProcessing(false);
    Node *current = root;
    xmlinput::AttributeNames names;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Rejecting any DTD means no entity declaration is ever expanded.
            return fail(error, u"it declares a document type"_s);
        case QXmlStreamReader::EntityReference:
            return fail(error, u"it refers to an undeclared entity"_s);
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
            // guard.enter counts depth, elements and attributes; going past the depth limit gets
            // its own message.
            if (!guard.enter(reader.qualifiedName(), attributes.size() + declarations.size())) {
                return fail(error,
                    guard.depth() > guard.limits().maxDepth ? u"its elements nest too deep"_s
                                                            : u"it is too large: "_s + guard.error());
            }
            auto node = element(reader.qualifiedName().toString());
            node->attributes.reserve(attributes.size() + declarations.size());
            // Namespace declarations are stored as xmlns or xmlns:prefix attributes ahead of the
            // ordinary attributes.
            for (const auto &ns : declarations)
                node->attributes.append({ns.prefix().isEmpty() ? u"xmlns"_s : u"xmlns:"_s + ns.prefix().toString(),
                    ns.namespaceUri().toString()});
            names.clear();
            for (const auto &[key, value] : std::as_const(node->attributes))
                names.add(key);
            for (const auto &a : attributes) {
                node->attributes.append({a.qualifiedName().toString(), a.value().toString()});
                // An attribute whose name names.add refuses is dropped again, so one element never
                // carries the same name twice.
                if (!names.add(node->attributes.back().first))
                    node->attributes.removeLast();
            }
            // current moves down into the new element, and EndElement moves it back up.
            current = current->insert(qsizetype(current->children.size()), std::move(node));
            break;
        }
        case QXmlStreamReader::EndElement:
            guard.leave();
            current = current->parent;
            break;
        case QXmlStreamReader::Characters: {
            // Adjacent character chunks join one Text node, so ownText and setOwnText see a single
            // text child.
            if (!current->children.empty() && current->children.back()->kind == Node::Kind::Text) {
                current->children.back()->text += reader.text();
                break;
            }
            auto text = std::make_unique<Node>();
            text->kind = Node::Kind::Text;
            text->text = reader.text().toString();
            current->insert(qsizetype(current->children.size()), std::move(text));
            break;
        }
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction: {
            auto other = std::make_unique<Node>();
            const bool comment = reader.tokenType() == QXmlStreamReader::Comment;
            other->kind = comment ? Node::Kind::Comment : Node::Kind::Instruction;
            // For a comment the target is empty, and only the text is used.
            other->name = reader.processingInstructionTarget().toString();
            other->text = comment ? reader.text().toString() : reader.processingInstructionData().toString();
            current->insert(qsizetype(current->children.size()), std::move(other));
            break;
        }
        // Other tokens, such as the XML declaration, are skipped; mergePart writes its own
        // declaration.
        default:
            break;
        }
    }
    // A malformed part fails with the reader's position and message.
    if (reader.hasError())
        return fail(error,
            u"its XML is malformed at line %1, column %2: %3"_s.arg(reader.lineNumber())
                .arg(reader.columnNumber())
                .arg(reader.errorString()));
    return true;
}

void write(QXmlStreamWriter &writer, const Node &node)
{
    // Serializes the node and its subtree recursively; the writer escapes text and attribute
    // values.
    switch (node.kind) {
    case Node::Kind::Element:
        writer.writeStartElement(node.name);
        for (const auto &[key, value] : node.attributes)
            writer.writeAttribute(key, value);
        for (const auto &child : node.children)
            write(writer, *child);
        writer.writeEndElement();
        break;
    case Node::Kind::Text:
        writer.writeCharacters(node.text);
        break;
    case Node::Kind::Comment:
        writer.writeComment(node.text);
        break;
    case Node::Kind::Instruction:
        writer.writeProcessingInstruction(node.name, node.text);
        break;
    }
}

} // namespace

bool mergePart(const QByteArray &xml, const MergeData &data, QByteArray *out, MergeReport *report, QString *error)
{
    // root is a placeholder whose children are the part's top-level nodes; only those children are
    // written.
    Node root;
    if (!parse(xml, &root, error))
        return false;
    Merger merger(data, report);
    if (!merger.run(&root))
        return fail(error, merger.error());
    QByteArray result;
    QXmlStreamWriter writer(&result);
    // Writes an XML 1.0 declaration with standalone="yes".
    writer.writeStartDocument(u"1.0"_s, true);
    for (const auto &child : root.children)
        write(writer, *child);
    writer.writeEndDocument();
    *out = result;
    return true;
}

} // namespace quor::docmerge
