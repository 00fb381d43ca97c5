/*
 * Maps a requested font family to an installed family, plus a list of faces for scripts that Latin
 * faces lack, and caches each answer under the family's trimmed, case-folded name. The first
 * lookup reads an optional substitutes file, named by an environment variable or else found beside
 * the application. Each new name then tries, in order: a user override, the family itself if
 * installed, the built-in table's candidates, and generic candidates for a kind guessed from the
 * name. The answer also records whether the chosen face keeps the requested family's metrics. One
 * process-wide Table behind a mutex holds the overrides, the cache and the installed-family set;
 * loading or resetting clears the cache, so later calls compute again.
 */
#include <quor/report/fonts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// Chooses the generic candidates of the last step and the style of the script fallbacks.
enum class Kind { Sans, Serif, Mono };
// Which CJK faces come first: the one made for the language the requested family was made for.
enum class Cjk { SC, TC, JP, KR };

// The built-in row matched for a family, or, when no row matches, empty candidates with a kind
// guessed from the name.
struct Entry
{
    QStringList candidates; // the first one installed is used
    Kind kind = Kind::Sans;
    Cjk cjk = Cjk::SC;
};

// A row of the static table: a family whose key() equals the key() of any of `names` gets these
// candidates, this kind and this CJK tag.
struct BuiltIn
{
    std::initializer_list<const char16_t *> names;
    std::initializer_list<const char16_t *> candidates;
    Kind kind;
    // Rows that omit it get SC; it only changes which CJK faces scriptFallbacks names.
    Cjk cjk = Cjk::SC;
};

// Metric-compatible families first (same advance widths, so text breaks where it broke in the
// designer), then the closest of the families Debian ships.
const BuiltIn builtIn[] = {
    {{u"Arial", u"Helvetica", u"Microsoft Sans Serif", u"MS Sans Serif", u"MS Shell Dlg", u"MS Shell Dlg 2",
         u"Arial Unicode MS", u"Arial Rounded MT Bold", u"Segoe UI", u"Segoe UI Variable Small",
         u"Segoe UI Variable Text", u"Segoe UI Variable Display", u"Franklin Gothic Medium", u"Trebuchet MS"},
        {u"Liberation Sans", u"Arimo"}, Kind::Sans},
    {{u"Arial Narrow", u"Helvetica Narrow"}, {u"Liberation Sans Narrow", u"Nimbus Sans Narrow", u"Liberation Sans"},
        Kind::Sans},
    {{u"Times New Roman", u"Times", u"MS Serif"}, {u"Liberation Serif", u"Tinos"}, Kind::Serif},
    {{u"Courier New", u"Courier", u"Lucida Console", u"Consolas", u"Fixedsys", u"Lucida Sans Typewriter"},
        {u"Liberation Mono", u"Cousine", u"DejaVu Sans Mono"}, Kind::Mono},
    {{u"Calibri", u"Calibri Light"}, {u"Carlito", u"Liberation Sans"}, Kind::Sans},
    {{u"Cambria"}, {u"Caladea", u"Liberation Serif"}, Kind::Serif},
    // Tahoma's Latin letters are about as wide as Arial's; its Arabic and Hebrew come from Noto.
    {{u"Tahoma"}, {u"Liberation Sans"}, Kind::Sans},
    // DejaVu Sans follows Verdana's wide metrics.
    {{u"Verdana"}, {u"DejaVu Sans"}, Kind::Sans},
    {{u"Bell MT", u"Clarendon", u"Clarendon BT", u"Georgia", u"Garamond", u"Book Antiqua", u"Palatino Linotype",
         u"Century Schoolbook", u"Bookman Old Style", u"Constantia", u"Century"},
        {u"Liberation Serif"}, Kind::Serif},
    {{u"SimSun", u"NSimSun", u"宋体", u"新宋体", u"FangSong", u"仿宋", u"KaiTi", u"楷体"}, {u"Noto Serif CJK SC"},
        Kind::Serif, Cjk::SC},
    {{u"SimHei", u"黑体", u"Microsoft YaHei", u"微软雅黑", u"DengXian", u"等线"}, {u"Noto Sans CJK SC"}, Kind::Sans,
        Cjk::SC},
    {{u"MingLiU", u"PMingLiU", u"細明體", u"新細明體"}, {u"Noto Serif CJK TC"}, Kind::Serif, Cjk::TC},
    {{u"Microsoft JhengHei", u"微軟正黑體"}, {u"Noto Sans CJK TC"}, Kind::Sans, Cjk::TC},
    {{u"MS Mincho", u"MS PMincho", u"ＭＳ 明朝", u"ＭＳ Ｐ明朝", u"Yu Mincho"}, {u"Noto Serif CJK JP"}, Kind::Serif,
        Cjk::JP},
    {{u"MS Gothic", u"MS PGothic", u"MS UI Gothic", u"ＭＳ ゴシック", u"ＭＳ Ｐゴシック", u"Meiryo", u"メイリオ",
         u"Yu Gothic"},
        {u"Noto Sans CJK JP"}, Kind::Sans, Cjk::JP},
    {{u"Gulim", u"Dotum", u"굴림", u"돋움", u"Malgun Gothic", u"맑은 고딕"}, {u"Noto Sans CJK KR"}, Kind::Sans,
        Cjk::KR},
    {{u"Batang", u"Gungsuh", u"바탕", u"궁서"}, {u"Noto Serif CJK KR"}, Kind::Serif, Cjk::KR},
    {{u"Traditional Arabic", u"Simplified Arabic", u"Arabic Typesetting", u"Sakkal Majalla"},
        {u"Amiri", u"Noto Naskh Arabic", u"Liberation Serif"}, Kind::Serif},
    {{u"David", u"Narkisim"}, {u"Noto Serif Hebrew", u"Liberation Serif"}, Kind::Serif},
    {{u"Miriam", u"Levenim MT"}, {u"Noto Sans Hebrew", u"Liberation Sans"}, Kind::Sans},
};

// Families whose substitutes have the same advances and line height: a box sized for the one
// holds the same lines of the other.
struct SameMetrics
{
    // Compared as is against key(family), so it must already be trimmed and lower case, or it
    // never matches.
    const char16_t *name; // case-folded
    std::initializer_list<const char16_t *> families;
};
// Only sets Choice::sameMetrics; it never changes which family is chosen.
const SameMetrics sameMetrics[] = {
    {u"arial", {u"Liberation Sans", u"Arimo"}},
    {u"helvetica", {u"Liberation Sans", u"Arimo"}},
    {u"arial narrow", {u"Liberation Sans Narrow"}},
    {u"times new roman", {u"Liberation Serif", u"Tinos"}},
    {u"times", {u"Liberation Serif", u"Tinos"}},
    {u"courier new", {u"Liberation Mono", u"Cousine"}},
    {u"courier", {u"Liberation Mono", u"Cousine"}},
    {u"calibri", {u"Carlito"}},
    {u"cambria", {u"Caladea"}},
};

// Every lookup goes through this key (cache, overrides, installed set, table names), so " Arial "
// and "ARIAL" share one entry.
QString key(const QString &family)
{
    return family.trimmed().toCaseFolded();
}

// What a family we know nothing of most likely looks like, from the words of its name.
Kind guessKind(const QString &folded)
{
    // Tested before the serif words, so a name that matches both, such as one containing "mono"
    // and "serif", counts as Mono.
    static const QRegularExpression mono(u"mono|console|courier|typewriter|fixed|code"_s);
    // The lookbehind keeps a name containing "sans serif" from matching as serif.
    static const QRegularExpression serif(
        u"(?<!sans )serif|roman|times|book|garamond|antiqua|schoolbook|clarendon|bodoni|georgia|century|cambria|"
        u"palatino|baskerville|minion|caslon|mincho|明朝|宋|song|ming|batang"_s);
    if (mono.match(folded).hasMatch())
        return Kind::Mono;
    if (serif.match(folded).hasMatch())
        return Kind::Serif;
    // Names with none of the words, the empty name included, count as sans.
    return Kind::Sans;
}

QStringList kindCandidates(Kind kind, bool narrow)
{
    switch (kind) {
    case Kind::Mono:
        return {u"Liberation Mono"_s, u"DejaVu Sans Mono"_s};
    case Kind::Serif:
        return {u"Liberation Serif"_s, u"DejaVu Serif"_s};
    case Kind::Sans:
        break;
    }
    // Only sans has a narrow face; narrow mono or serif requests get the regular lists.
    if (narrow)
        return {u"Liberation Sans Narrow"_s, u"Liberation Sans"_s, u"DejaVu Sans"_s};
    return {u"Liberation Sans"_s, u"DejaVu Sans"_s};
}

// Faces for the scripts Latin fonts lack, in the style of the chosen family. Arabic comes first
// from the faces whose widths are nearest those of the Windows faces the boxes were made for
// (Harmattan and Amiri, about three quarters of Noto Sans Arabic's width, where Noto's Arabic
// overflows such boxes by a quarter to a third), then from Noto.
QStringList scriptFallbacks(Kind kind, Cjk cjk)
{
    // Indexed by int(cjk), so its order must follow the enumerators of Cjk.
    static const char16_t *const cjkTag[] = {u"SC", u"TC", u"JP", u"KR"};
    const QString tag = QString::fromUtf16(cjkTag[int(cjk)]);
    if (kind == Kind::Serif) {
        return {u"Amiri"_s, u"Noto Naskh Arabic"_s, u"Noto Serif Hebrew"_s, u"Noto Serif CJK "_s + tag,
            u"Noto Serif Thai"_s, u"Noto Serif Devanagari"_s, u"Noto Sans Arabic"_s, u"Noto Sans CJK "_s + tag};
    }
    QStringList list {u"Harmattan"_s, u"Noto Sans Arabic"_s, u"Noto Sans Hebrew"_s};
    // A monospaced CJK face goes ahead of the proportional one, but still after the Arabic and
    // Hebrew faces.
    if (kind == Kind::Mono)
        list.append(u"Noto Sans Mono CJK "_s + tag);
    list += {u"Noto Sans CJK "_s + tag, u"Noto Sans Thai"_s, u"Noto Sans Devanagari"_s};
    return list;
}

// The cached answer; `families` starts with `family` and goes on with the installed script
// fallbacks.
struct Choice
{
    QString family;
    QStringList families;
    bool sameMetrics = false; // `family` is the one asked for, or has its metrics
};

class Table
{
public:
    // The default file is read lazily, once, on the first call; if load() or reset() ran first,
    // the flag is already set and it is never read.
    Choice choose(const QString &family)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_defaultsRead) {
            m_defaultsRead = true;
            QString path = qEnvironmentVariable("QUOR_FONT_SUBSTITUTES");
            if (path.isEmpty() && QCoreApplication::instance())
                path = QDir(QCoreApplication::applicationDirPath()).filePath(u"fontsubstitutes.txt"_s);
            // A missing file is skipped silently, and errors in an existing one are dropped
            // because no error string is passed.
            if (QFile::exists(path))
                read(path, nullptr);
        }
        const QString k = key(family);
        auto it = m_choices.constFind(k);
        if (it != m_choices.cend())
            return *it;
        const Choice c = compute(family, k);
        m_choices.insert(k, c);
        return c;
    }

    // Clears the cached choices but keeps the overrides, so each line of the new file adds to or
    // replaces the entry with the same key. The installed set is kept too.
    bool load(const QString &path, QString *error)
    {
        QMutexLocker lock(&m_mutex);
        m_defaultsRead = true;
        m_choices.clear();
        return read(path, error);
    }

    // Also marks the defaults as read, so the default file is not read again; the installed set is
    // rebuilt on the next lookup, which picks up fonts added since.
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_defaultsRead = true;
        m_overrides.clear();
        m_choices.clear();
        m_installed.clear();
    }

private:
    // Fills the set from QFontDatabase on first need; if the database lists no families, the set
    // stays empty and is queried again on each call.
    bool installed(const QString &family)
    {
        if (m_installed.isEmpty()) {
            for (const QString &f : QFontDatabase::families())
                m_installed.insert(key(f));
        }
        return m_installed.contains(key(family));
    }

    QString firstInstalled(const QStringList &candidates)
    {
        for (const QString &c : candidates) {
            if (installed(c))
                return c;
        }
        return QString();
    }

    Choice compute(const QString &family, const QString &k)
    {
        Entry entry;
        bool known = false;
        // The first table row that has a matching name wins, and both loops stop there.
        for (const BuiltIn &b : builtIn) {
            for (const char16_t *name : b.names) {
                if (key(QString::fromUtf16(name)) == k) {
                    for (const char16_t *c : b.candidates)
                        entry.candidates.append(QString::fromUtf16(c));
                    entry.kind = b.kind;
                    entry.cjk = b.cjk;
                    known = true;
                    break;
                }
            }
            if (known)
                break;
        }
        if (!known)
            entry.kind = guessKind(k);
        Choice c;
        // The override's first installed substitute; if none of them is installed, the steps below
        // run as if there were no override.
        if (auto o = m_overrides.constFind(k); o != m_overrides.cend())
            c.family = firstInstalled(*o);
        if (c.family.isEmpty() && installed(family))
            c.family = family;
        if (c.family.isEmpty())
            c.family = firstInstalled(entry.candidates);
        // An empty key skips the generic lists, so an empty family falls through to itself below.
        if (c.family.isEmpty() && !k.isEmpty())
            c.family = firstInstalled(kindCandidates(entry.kind, k.contains(u"narrow") || k.contains(u"condensed")));
        if (c.family.isEmpty())
            c.family = family; // nothing better installed: Qt's fallback decides
        // True whenever the requested family itself was kept, including the fallback just above.
        c.sameMetrics = key(c.family) == k || c.family == family;
        // A family listed here that resolved to one of its listed faces also counts as
        // same-metrics; any other substitute does not.
        for (const SameMetrics &same : sameMetrics) {
            if (k == QStringView(same.name)) {
                for (const char16_t *f : same.families)
                    c.sameMetrics = c.sameMetrics || key(QString::fromUtf16(f)) == key(c.family);
            }
        }
        // Script fallbacks follow the chosen family in scriptFallbacks order; only installed ones
        // are added, and an exact duplicate of the chosen family is skipped.
        c.families.append(c.family);
        for (const QString &f : scriptFallbacks(entry.kind, entry.cjk)) {
            if (installed(f) && !c.families.contains(f))
                c.families.append(f);
        }
        return c;
    }

    // Lines read "Family = Sub1, Sub2"; blank lines and lines starting with '#' or ';' are
    // skipped.
    bool read(const QString &path, QString *error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            if (error)
                *error = u"cannot read %1: %2"_s.arg(path, file.errorString());
            return false;
        }
        int lineNo = 0;
        bool ok = true;
        while (!file.atEnd()) {
            ++lineNo;
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
                continue;
            const qsizetype eq = line.indexOf(u'=');
            // A line with no '=' or with an empty family part is an error. Only the first such
            // line is reported, the rest of the file is still read, and the result is false.
            if (eq <= 0) {
                if (error && ok)
                    *error = u"%1 line %2: expected \"Family = Substitute\""_s.arg(path).arg(lineNo);
                ok = false;
                continue;
            }
            QStringList substitutes;
            // Blank items are dropped; an empty right-hand side stores an empty list, which
            // compute() treats as no override.
            for (const QString &s : line.mid(eq + 1).split(u',')) {
                if (!s.trimmed().isEmpty())
                    substitutes.append(s.trimmed());
            }
            // A later line for the same family replaces the earlier one.
            m_overrides.insert(key(line.left(eq)), substitutes);
        }
        return ok;
    }

    QMutex m_mutex;
    bool m_defaultsRead = false;
    QHash<QString, QStringList> m_overrides;
    QHash<QString, Choice> m_choices;
    QSet<QString> m_installed;
};

Table &table()
{
    // A function-local static, built on first use; the language makes that construction
    // thread-safe.
    static Table t;
    return t;
}

} // namespace

QString substituteFamily(const QString &family)
{
    return table().choose(family).family;
}

QStringList fontFamilies(const QString &family)
{
    return table().choose(family).families;
}

// True when the text should lay out as in a box sized for `family`: either the family itself is
// used, or a face from sameMetrics.
bool drawnWithItsMetrics(const QString &family)
{
    return table().choose(family).sameMetrics;
}

// Replaces the cached choices with ones computed under the file's overrides; returns false when
// the file cannot be read or has a malformed line.
bool loadFontSubstitutes(const QString &path, QString *error)
{
    return table().load(path, error);
}

void resetFontSubstitutes()
{
    table().reset();
}

} // namespace quor::report
