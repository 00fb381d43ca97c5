/*
 * Looks up items on prepared pages and writes or reads the whole report as a binary stream. The
 * stream holds a magic number, a format version and a page count, then each page's paper fields
 * and its items, each item as a fixed sequence of fields with a count before every list. load()
 * reads the same sequence, reading later-version fields only when the file's version has them,
 * clamping enum values and stopping at the first stream error. The path overloads wrap both in a
 * file.
 */
#include <quor/report/prepared.h>

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace quor::report {

const ItemDetails &PreparedItem::noDetails()
{
    // Built once on first call and shared by every item that carries no details of its own.
    static const ItemDetails none;
    return none;
}

const PreparedItem *PreparedPage::find(const QString &name) const
{
    for (const PreparedItem &it : items) {
        if (it.name == name)
            return &it;
    }
    return nullptr;
}

std::vector<const PreparedItem *> PreparedPage::findAll(const QString &name) const
{
    std::vector<const PreparedItem *> found;
    for (const PreparedItem &it : items) {
        if (it.name == name)
            found.push_back(&it);
    }
    return found;
}

QString PreparedPage::text() const
{
    QStringList parts;
    for (const PreparedItem &it : items) {
        // Empty texts are skipped, so items "A", "" and "B" give "A\nB" with no blank line.
        if (!it.text.isEmpty())
            parts.append(it.text);
    }
    return parts.join(u'\n');
}

namespace {

constexpr quint32 magic = 0x51525050; // "QRPP"
constexpr quint32 version = 3; // 2: styled runs in text lines; 3: condensed lines

QDataStream &operator<<(QDataStream &s, const FrameLine &l)
{
    return s << l.color << l.width << int(l.style);
}
QDataStream &operator>>(QDataStream &s, FrameLine &l)
{
    int style = 0;
    s >> l.color >> l.width >> style;
    // A damaged file cannot produce a value outside the enum: anything above Double becomes
    // Double, and -1 becomes 0.
    l.style = LineStyle(std::clamp(style, 0, int(LineStyle::Double)));
    return s;
}
QDataStream &operator<<(QDataStream &s, const Frame &f)
{
    // Fields carry no tags or lengths, so each writer and its reader must list the same fields in
    // the same order.
    return s << f.typ << f.left << f.top << f.right << f.bottom << f.shadow << f.shadowWidth << f.shadowColor;
}
QDataStream &operator>>(QDataStream &s, Frame &f)
{
    return s >> f.typ >> f.left >> f.top >> f.right >> f.bottom >> f.shadow >> f.shadowWidth >> f.shadowColor;
}
QDataStream &operator<<(QDataStream &s, const FontSpec &f)
{
    return s << f.family << f.height << f.style << f.color;
}
QDataStream &operator>>(QDataStream &s, FontSpec &f)
{
    return s >> f.family >> f.height >> f.style >> f.color;
}

} // namespace

bool PreparedReport::save(QIODevice *device, QString *error) const
{
    QDataStream s(device);
    // Save and load fix the same stream version so the encoding of Qt types does not change with
    // the library's default.
    s.setVersion(QDataStream::Qt_6_4);
    s << magic << version << quint32(pages.size());
    for (const PreparedPage &p : pages) {
        s << p.paperWidth << p.paperHeight << p.landscape << quint32(p.items.size());
        for (const PreparedItem &item : p.items) {
            // Items without details are written with the shared empty one, so every item has the
            // same layout on disk.
            const ItemDetails &it = item.details();
            s << int(item.kind) << item.name << item.rect << item.fill << it.frame << item.text << item.font
              << item.rotation << item.clip;
            s << quint32(item.lines.size());
            for (const TextLine &l : item.lines) {
                s << l.text << l.origin << l.width << l.wordSpacing << l.scaleX << quint32(l.runs.size());
                for (const TextRun &r : l.runs)
                    s << r.text << r.x << r.style << r.color << int(r.script);
            }
            s << it.p1 << it.p2 << it.pen << it.shape << it.curve << it.image << it.imageRect;
            s << quint32(it.bars.size());
            for (const QRectF &r : it.bars)
                s << r;
            s << it.barColor << it.checked << it.checkStyle << it.checkColor << it.beginColor << it.endColor
              << it.vertical;
        }
    }
    // The stream status stays set after a failed write, so one check at the end covers every
    // field.
    if (s.status() != QDataStream::Ok) {
        if (error)
            *error = u"cannot write the prepared report"_s;
        return false;
    }
    return true;
}

bool PreparedReport::load(QIODevice *device, QString *error)
{
    QDataStream s(device);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 m = 0, v = 0, count = 0;
    s >> m >> v >> count;
    // Clearing the pages on every failure leaves no half-read report behind.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        pages.clear();
        return false;
    };
    if (m != magic)
        return fail(u"not a file of prepared report pages"_s);
    if (v < 1 || v > version)
        return fail(u"prepared report pages of an unknown version (%1)"_s.arg(v));
    pages.clear();
    // Each loop also stops once the stream fails, so a huge count from a damaged file ends
    // quickly; the check after the loops reports the damage.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        PreparedPage p;
        quint32 items = 0;
        s >> p.paperWidth >> p.paperHeight >> p.landscape >> items;
        for (quint32 k = 0; k < items && s.status() == QDataStream::Ok; ++k) {
            PreparedItem item;
            ItemDetails it;
            int kind = 0;
            quint32 n = 0;
            s >> kind >> item.name >> item.rect >> item.fill >> it.frame >> item.text >> item.font >> item.rotation
                >> item.clip;
            item.kind = PreparedItem::Kind(std::clamp(kind, 0, int(PreparedItem::Gradient)));
            s >> n;
            for (quint32 j = 0; j < n && s.status() == QDataStream::Ok; ++j) {
                TextLine l;
                s >> l.text >> l.origin >> l.width >> l.wordSpacing;
                // Files before version 3 have no scale, and version 1 files have no runs, so runs
                // stays 0 for them.
                if (v >= 3)
                    s >> l.scaleX;
                // The negated test also catches NaN: 0 or 1.5 becomes 1, while 0.8 is kept.
                if (!(l.scaleX > 0.01 && l.scaleX <= 1))
                    l.scaleX = 1;
                quint32 runs = 0;
                if (v >= 2)
                    s >> runs;
                for (quint32 r = 0; r < runs && s.status() == QDataStream::Ok; ++r) {
                    TextRun run;
                    int script = 0;
                    s >> run.text >> run.x >> run.style >> run.color >> script;
                    run.script = TextRun::Script(std::clamp(script, 0, int(TextRun::Super)));
                    l.runs.push_back(std::move(run));
                }
                item.lines.push_back(std::move(l));
            }
            s >> it.p1 >> it.p2 >> it.pen >> it.shape >> it.curve >> it.image >> it.imageRect;
            s >> n;
            for (quint32 j = 0; j < n && s.status() == QDataStream::Ok; ++j) {
                QRectF r;
                s >> r;
                it.bars.push_back(r);
            }
            s >> it.barColor >> it.checked >> it.checkStyle >> it.checkColor >> it.beginColor >> it.endColor
                >> it.vertical;
            // Details are attached only when something differs from the defaults, so plain items
            // keep sharing noDetails().
            if (!(it == ItemDetails()))
                item.setDetails(it);
            p.items.push_back(std::move(item));
        }
        pages.push_back(std::move(p));
    }
    if (s.status() != QDataStream::Ok)
        return fail(u"the file of prepared report pages is damaged"_s);
    return true;
}

bool PreparedReport::save(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves any existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = u"cannot write %1: %2"_s.arg(path, f.errorString());
        return false;
    }
    // The inner save() has already set error; returning without commit discards the temporary
    // file.
    if (!save(&f, error))
        return false;
    if (!f.commit()) {
        if (error)
            *error = u"cannot write %1: %2"_s.arg(path, f.errorString());
        return false;
    }
    return true;
}

bool PreparedReport::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"cannot open %1: %2"_s.arg(path, f.errorString());
        return false;
    }
    return load(&f, error);
}

} // namespace quor::report
