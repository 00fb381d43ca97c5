/*
 * Reads a compiled HTML help file through chm_lib and turns its internal records into what the
 * help window needs. open() clears every member, keeps the chm_lib handle in Handle, then reads
 * #SYSTEM for the title, default topic and sitemap names, and #IVB with #STRINGS for the context
 * map. Both readers call resolve(), which calls contains(), so the handle must be stored before
 * they run. Every later call goes through that handle and yields empty results while no file is
 * open. The contents and index are parsed from their sitemap pages by parseSitemap, and their
 * links are resolved against the sitemap's own path.
 */
#include <quor/zuduver/help/chmfile.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <chm_lib.h>

using namespace Qt::StringLiterals;

// Owns the chm_lib handle, so the file is closed when ChmFile is destroyed or when open() resets
// m_handle; the pointer is null until chm_open succeeds.
struct ChmFile::Handle
{
    chmFile *file = nullptr;
    ~Handle()
    {
        if (file)
            chm_close(file);
    }
};

namespace {

// Little-endian 32-bit value at `at`, or 0 when the four bytes do not all lie in `data`, so a
// short or missing stream reads as zero. The bytes 01 02 00 00 give 513.
quint32 dword(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The 16-bit counterpart of dword, also 0 when out of range.
quint16 word(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// A NUL-terminated string of the file's 8-bit texts.
QString cString(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at >= data.size())
        return {};
    // Without a NUL the text runs to the end of `data`, because mid with -1 takes the rest.
    const qsizetype end = data.indexOf('\0', at);
    return QString::fromLatin1(data.mid(at, end < 0 ? -1 : end - at));
}

// &amp; is replaced last so that an escaped entity stays literal: "&amp;lt;" becomes "&lt;", not
// "<".
QString decodeEntities(QString text)
{
    text.replace(u"&quot;"_s, u"\""_s).replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s);
    return text.replace(u"&amp;"_s, u"&"_s);
}

// chm_enumerate callback: appends each entry's path to the QStringList passed as context and asks
// for the next entry.
int enumerateEntry(chmFile *, chmUnitInfo *info, void *context)
{
    static_cast<QStringList *>(context)->append(QString::fromUtf8(info->path));
    return CHM_ENUMERATOR_CONTINUE;
}

} // namespace

// Walks the text as one stream of three kinds of token. An opening <ul> deepens the nesting, and a
// closing one lifts it, never below zero. An <object> of type text/sitemap becomes an entry whose
// level is the depth less one, since the outermost list is level 0: an object inside two nested
// lists gets level 1. Objects of other types, and entries with no Name, are dropped.
QList<ChmFile::Entry> parseSitemap(const QByteArray &html)
{
    static const QRegularExpression token(
        u"(<\\s*ul\\b[^>]*>)|(<\\s*/\\s*ul\\s*>)|<object\\b([^>]*)>(.*?)<\\s*/\\s*object\\s*>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression param(u"<\\s*param\\b([^>]*)>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(u"\\bname\\s*=\\s*\"([^\"]*)\""_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression value(
        u"\\bvalue\\s*=\\s*\"([^\"]*)\""_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sitemapType(
        u"type\\s*=\\s*\"text/sitemap\""_s, QRegularExpression::CaseInsensitiveOption);

    QList<ChmFile::Entry> entries;
    int depth = 0;
    const QString text = QString::fromLatin1(html);
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(1)) {
            ++depth;
        } else if (m.capturedLength(2)) {
            depth = std::max(0, depth - 1);
        } else if (sitemapType.match(m.captured(3)).hasMatch()) {
            ChmFile::Entry entry;
            entry.level = std::max(0, depth - 1);
            for (auto p = param.globalMatch(m.captured(4)); p.hasNext();) {
                const QString attributes = p.next().captured(1);
                // Parameter names are compared in lower case, so "Name" and "NAME" both match; a
                // param with no value attribute gives an empty value.
                const QString key = name.match(attributes).captured(1).toLower();
                const QString val = decodeEntities(value.match(attributes).captured(1));
                // An index entry with several pages keeps its first.
                if (key == u"name"_s && entry.name.isEmpty())
                    entry.name = val;
                else if (key == u"local"_s && entry.topic.isEmpty())
                    entry.topic = val;
            }
            if (!entry.name.isEmpty())
                entries.append(entry);
        }
    }
    return entries;
}

ChmFile::ChmFile() = default;
ChmFile::~ChmFile() = default;

// Every member is cleared before the checks, so a failed open leaves nothing of the previous file,
// and isOpen() stays false until chm_open succeeds.
bool ChmFile::open(const QString &path, QString *error)
{
    m_handle.reset();
    m_path = path;
    m_title.clear();
    m_defaultTopic.clear();
    m_contentsFile.clear();
    m_indexFile.clear();
    m_contextMap.clear();
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = u"The help file %1 does not exist."_s.arg(path);
        return false;
    }
    auto handle = std::make_unique<Handle>();
    handle->file = chm_open(QFile::encodeName(path).constData());
    if (!handle->file) {
        if (error)
            *error = u"The help file %1 is not a valid help file."_s.arg(path);
        return false;
    }
    // The handle must be in place before the readers below, because resolve() looks entries up
    // through contains().
    m_handle = std::move(handle);
    readSystem();
    readContextMap();
    // A default topic that names no entry of the file counts as missing. The fallback takes the
    // first .htm or .html entry in the file's order, or stays empty when there is none.
    if (m_defaultTopic.isEmpty() || !contains(m_defaultTopic)) {
        // A file that names no default page opens on its first page.
        const QStringList pages
            = files().filter(QRegularExpression(u"\\.html?$"_s, QRegularExpression::CaseInsensitiveOption));
        m_defaultTopic = pages.value(0);
    }
    return true;
}

bool ChmFile::isOpen() const
{
    return m_handle && m_handle->file;
}

// Looks the path up, then copies the entry's whole length in one call. A zero-length entry gives
// an empty array rather than nothing. A nonzero entry that yields no bytes gives nothing, and a
// short read is truncated to the bytes actually got.
std::optional<QByteArray> ChmFile::read(const QString &path) const
{
    if (!isOpen())
        return std::nullopt;
    chmUnitInfo info;
    if (chm_resolve_object(m_handle->file, path.toUtf8().constData(), &info) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    QByteArray data(qsizetype(info.length), '\0');
    if (info.length > 0) {
        const LONGINT64 got = chm_retrieve_object(
            m_handle->file, &info, reinterpret_cast<unsigned char *>(data.data()), 0, LONGINT64(info.length));
        if (got <= 0)
            return std::nullopt;
        data.truncate(qsizetype(got));
    }
    return data;
}

bool ChmFile::contains(const QString &path) const
{
    if (!isOpen() || path.isEmpty())
        return false;
    chmUnitInfo info;
    return chm_resolve_object(m_handle->file, path.toUtf8().constData(), &info) == CHM_RESOLVE_SUCCESS;
}

QStringList ChmFile::files() const
{
    QStringList list;
    if (isOpen())
        chm_enumerate(m_handle->file, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, enumerateEntry, &list);
    return list;
}

// #SYSTEM: a version, then records of a code, a length and the data; the codes 0 to 3 name the
// contents file, the index file, the default topic and the title.
void ChmFile::readSystem()
{
    const QByteArray data = read(u"/#SYSTEM"_s).value_or(QByteArray());
    // The first four bytes are the version, and each record needs a full four-byte header. A
    // length that runs past the end is cut by mid. For example, code 3 with length 6 and "Guide\0"
    // sets the title to "Guide" and moves `at` on by 10.
    for (qsizetype at = 4; at + 4 <= data.size();) {
        const quint16 code = word(data, at);
        const quint16 length = word(data, at + 2);
        const QString text = cString(data.mid(at + 4, length), 0);
        switch (code) {
        case 0:
            // The contents file, the index file and the default topic go through resolve with no
            // `from`. A bare name gets a leading "/", and a name the file does not hold becomes
            // empty.
            m_contentsFile = resolve(text);
            break;
        case 1:
            m_indexFile = resolve(text);
            break;
        case 2:
            m_defaultTopic = resolve(text);
            break;
        case 3:
            m_title = text;
            break;
        default:
            break;
        }
        at += 4 + length;
    }
    // Older files carry no contents or index record; the usual names stand in.
    for (const QString &name : files()) {
        // Only the first .hhc and the first .hhk fill a name that is still empty, so a name taken
        // from #SYSTEM is kept.
        if (m_contentsFile.isEmpty() && name.endsWith(u".hhc"_s, Qt::CaseInsensitive))
            m_contentsFile = name;
        if (m_indexFile.isEmpty() && name.endsWith(u".hhk"_s, Qt::CaseInsensitive))
            m_indexFile = name;
    }
}

// #IVB: its length, then pairs of a context number and the offset in #STRINGS of its topic's name.
void ChmFile::readContextMap()
{
    // Missing streams read as empty: dword then gives 0, end becomes 0, and no pair is read.
    const QByteArray map = read(u"/#IVB"_s).value_or(QByteArray());
    const QByteArray strings = read(u"/#STRINGS"_s).value_or(QByteArray());
    // The declared length counts the bytes after its own four, and end is clamped to the stream,
    // so only whole pairs that are present are read. A length of 16 gives end 20 and two pairs, at
    // 4 and at 12.
    const qsizetype end = std::min<qsizetype>(map.size(), 4 + qsizetype(dword(map, 0)));
    for (qsizetype at = 4; at + 8 <= end; at += 8) {
        // A string offset outside #STRINGS, or a name the file does not hold, gives an empty
        // topic, and the pair is left out.
        const QString topic = resolve(cString(strings, dword(map, at + 4)));
        if (!topic.isEmpty())
            m_contextMap.append({dword(map, at), topic});
    }
}

// Linear search; when a number appears twice, the first pair read wins.
QString ChmFile::topicOf(quint32 context) const
{
    for (const auto &[number, topic] : m_contextMap) {
        if (number == context)
            return topic;
    }
    return {};
}

// Turns the link into an absolute path inside the file and returns it, with any anchor, only when
// the file holds that page. Otherwise it returns empty, which is how callers tell an outside link.
QString ChmFile::resolve(const QString &link, const QString &from) const
{
    QString target = link.trimmed();
    target.replace(u'\\', u'/');
    if (target.isEmpty())
        return {};
    const QUrl url(target);
    // A one-letter scheme is not taken as a scheme, so such a link goes on as a path. A longer
    // scheme is accepted only with "::", whose right side is the path; web and mail links have
    // none and give empty.
    if (!url.scheme().isEmpty() && url.scheme().size() > 1) {
        // "ms-its:file.chm::/page.html" and "mk:@MSITStore:..." name a page of a help file.
        const qsizetype separator = target.indexOf(u"::"_s);
        if (separator < 0)
            return {};
        target = target.mid(separator + 2);
    }
    QString anchor;
    // The anchor is set aside so that normalising and the lookup see only the page path; it is
    // appended again at the end.
    if (const qsizetype hash = target.indexOf(u'#'); hash >= 0) {
        anchor = target.mid(hash);
        target.truncate(hash);
    }
    // A relative link joins the folder of `from`: from "/html/a.htm", the link "../img/b.htm"
    // becomes "/html/../img/b.htm", which the next step turns into "/img/b.htm". When `from` has
    // no folder, the root is used.
    if (!target.startsWith(u'/')) {
        const QString folder = from.left(from.lastIndexOf(u'/') + 1);
        target = (folder.isEmpty() ? u"/"_s : folder) + target;
    }
    target = QUrl(u"chm://"_s + target).adjusted(QUrl::NormalizePathSegments).path();
    if (!contains(target)) {
        // Some compilers keep the folder the page was compiled from in front of its name: the
        // longest tail of the path that the file holds is the page.
        QString tail = target;
        // Searching from index 1 skips the leading slash, so each pass drops one leading folder.
        // "/build/html/p.htm" tries "/html/p.htm", then "/p.htm", and the loop stops when one
        // segment is left.
        for (qsizetype slash = tail.indexOf(u'/', 1); slash > 0; slash = tail.indexOf(u'/', 1)) {
            tail = tail.mid(slash);
            if (contains(tail)) {
                target = tail;
                break;
            }
        }
        if (!contains(target))
            return {};
    }
    return target + anchor;
}

// Topics are resolved with the sitemap file as `from`, so the relative links of a sitemap kept in
// a folder find their pages. A heading without a page, or a page the file lacks, ends with an
// empty topic.
QList<ChmFile::Entry> ChmFile::sitemap(const QString &file) const
{
    QList<Entry> entries = parseSitemap(read(file).value_or(QByteArray()));
    for (Entry &entry : entries)
        entry.topic = resolve(entry.topic, file);
    return entries;
}

// Empty when neither #SYSTEM nor the file's entries gave a contents file; index() below works the
// same way for the index file.
QList<ChmFile::Entry> ChmFile::contents() const
{
    return m_contentsFile.isEmpty() ? QList<Entry>() : sitemap(m_contentsFile);
}

QList<ChmFile::Entry> ChmFile::index() const
{
    return m_indexFile.isEmpty() ? QList<Entry>() : sitemap(m_indexFile);
}
