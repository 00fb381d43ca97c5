/*
 * Holds the report template being designed and turns design edits into undoable steps. Each page
 * edit copies the page it touches, changes the copy and hands it to changePage, which pushes a
 * PageCommand; pushing runs redo at once, which writes the page back through setPage and emits
 * pageChanged. Edits that add or remove pages snapshot the whole page list into a PagesCommand,
 * which goes through setPages and pagesChanged instead. newReport and open replace the template
 * outright, clear the undo history and emit templateReset. Objects are addressed by ObjectRef, a
 * band index (negative for the page's own objects) and a position in that band's list.
 */
#include <quor/designer/designdocument.h>

#include <quor/report/templateloader.h>
#include <quor/report/templatewriter.h>

#include <QFileInfo>
#include <QSet>
#include <QUndoCommand>

#include <algorithm>

using namespace Qt::StringLiterals;
using quor::report::Band;
using quor::report::BandType;
using quor::report::Page;
using quor::report::ReportObject;

namespace quor::designer {

// Replaces one page of the template; undo puts the page back as it was.
class PageCommand final : public QUndoCommand
{
public:
    // mergeId is what id() reports; QUndoStack only offers a merge between commands whose id is
    // equal and not -1, so -1 keeps each edit as its own undo step.
    PageCommand(DesignDocument *document, int index, Page before, Page after, const QString &text, int mergeId)
        : QUndoCommand(text)
        , m_document(document)
        , m_index(index)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_mergeId(mergeId)
    { }

    // Both directions assign a whole stored page copy, so the command does not depend on what the
    // template holds when it runs, only on the index still being in range.
    void undo() override { m_document->setPage(m_index, m_before); }
    void redo() override { m_document->setPage(m_index, m_after); }
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand *other) override
    {
        // The cast holds because the stack calls mergeWith only with a command of the same id, and
        // PagesCommand keeps QUndoCommand's default id of -1, so only PageCommands share an id.
        const auto *next = static_cast<const PageCommand *>(other);
        if (next->m_index != m_index)
            return false;
        // The merged command keeps its own m_before and takes the later m_after, so one undo
        // returns to the page before the first step: three arrow nudges sharing id 0x10006 on page
        // 0 undo together. Steps with the same id on another page stay separate.
        m_after = next->m_after;
        return true;
    }

private:
    DesignDocument *m_document;
    int m_index;
    Page m_before, m_after;
    int m_mergeId;
};

// Replaces the list of pages (a page added or removed); undo puts the list back.
class PagesCommand final : public QUndoCommand
{
public:
    // Snapshots the whole page list before and after, for edits that change more than one page or
    // the number of pages, such as inserting a subreport together with its page.
    PagesCommand(DesignDocument *document, std::vector<Page> before, std::vector<Page> after, const QString &text)
        : QUndoCommand(text)
        , m_document(document)
        , m_before(std::move(before))
        , m_after(std::move(after))
    { }

    void undo() override { m_document->setPages(m_before); }
    void redo() override { m_document->setPages(m_after); }

private:
    DesignDocument *m_document;
    std::vector<Page> m_before, m_after;
};

namespace {

// Where a band goes in the designer's stack: 0 the top of the page, 1 the data area in design
// order, 2 the summary, 3 the bottom of the page, 4 overlays.
int bandArea(const Band &b, bool titleBeforeHeader)
{
    // Ranks used for sorting: report title and page header take 0 and 1 in the order
    // titleBeforeHeader picks, column header 2, data bands and every other unlisted type 3,
    // summary 4, column footer 5, page footer 6, overlay 7.
    switch (b.type) {
    case BandType::ReportTitle:
        return titleBeforeHeader ? 0 : 1;
    case BandType::PageHeader:
        return titleBeforeHeader ? 1 : 0;
    case BandType::ColumnHeader:
        return 2;
    case BandType::ReportSummary:
        return 4;
    case BandType::ColumnFooter:
        return 5;
    case BandType::PageFooter:
        return 6;
    case BandType::Overlay:
        return 7;
    default:
        return 3;
    }
}

std::vector<ReportObject> &objectList(Page &page, int band)
{
    // A negative band selects the page's own objects; a band index is not range-checked here, so
    // callers pass one that exists.
    return band < 0 ? page.objects : page.bands[band].objects;
}

// Prefix for generated names: both barcode kinds share BarCode, and any kind not listed becomes
// Object.
QString objectPrefix(const ReportObject &o)
{
    switch (o.kind) {
    case ReportObject::Memo:
        return u"Memo"_s;
    case ReportObject::Rich:
        return u"Rich"_s;
    case ReportObject::Picture:
        return u"Picture"_s;
    case ReportObject::Line:
        return u"Line"_s;
    case ReportObject::Shape:
        return u"Shape"_s;
    case ReportObject::Barcode:
    case ReportObject::Barcode2D:
        return u"BarCode"_s;
    case ReportObject::Subreport:
        return u"Subreport"_s;
    default:
        return u"Object"_s;
    }
}

// The refs sorted with the highest index first, so that removing them one by one keeps the rest valid.
std::vector<ObjectRef> descending(std::vector<ObjectRef> refs)
{
    // Reverse of ObjectRef's own ordering; sorting also brings equal refs next to each other for
    // std::unique.
    std::sort(refs.begin(), refs.end(), [](const ObjectRef &a, const ObjectRef &b) { return b < a; });
    // Repeated refs are dropped so one object is never erased twice, which would take its
    // neighbour with it.
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    return refs;
}

} // namespace

// Gives each index into page.bands exactly once, in the order the designer stacks them; restack
// and the design surface both lay bands out from it.
std::vector<int> bandDisplayOrder(const Page &page)
{
    std::vector<int> order;
    QSet<QString> children;
    for (const Band &b : page.bands) {
        if (!b.child.isEmpty())
            children.insert(b.child.toLower());
    }
    // Only a band of type Child whose name some band lists as its child is held back to be placed
    // beside that parent; a band of another type named as a child keeps its sorted place.
    const auto isChildOfAnother
        = [&](const Band &b) { return b.type == BandType::Child && children.contains(b.name.toLower()); };
    for (int i = 0; i < int(page.bands.size()); ++i) {
        if (!isChildOfAnother(page.bands[i]))
            order.push_back(i);
    }
    // Sorted by area rank, then by top edge within an area; stable, so equal keys keep band index
    // order. A page header at index 2 and a master data band at index 0 come out as 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Band &x = page.bands[a], &y = page.bands[b];
        const int ax = bandArea(x, page.titleBeforeHeader), ay = bandArea(y, page.titleBeforeHeader);
        if (ax != ay)
            return ax < ay;
        return x.rect.top() < y.rect.top();
    });
    // Each child band follows the band that names it (and its own child after it).
    for (size_t i = 0; i < order.size(); ++i) {
        // The loop also visits bands it has just inserted, so a chain is followed: Master1 naming
        // Child1 and Child1 naming Child2 gives Master1, Child1, Child2.
        const QString child = page.bands[order[i]].child;
        if (child.isEmpty())
            continue;
        for (int j = 0; j < int(page.bands.size()); ++j) {
            // Names match without case; only the first matching band not yet in the order is
            // inserted, so a band already placed is never repeated.
            if (page.bands[j].name.compare(child, Qt::CaseInsensitive) == 0
                && std::find(order.begin(), order.end(), j) == order.end()) {
                order.insert(order.begin() + qsizetype(i) + 1, j);
                break;
            }
        }
    }
    // Children whose parent names them in a loop are shown at the end rather than lost.
    for (int i = 0; i < int(page.bands.size()); ++i) {
        // Child bands A and B naming each other are both held back and no placed band names them,
        // so they land here, in index order.
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    }
    return order;
}

DesignDocument::DesignDocument(QObject *parent)
    : QObject(parent)
{
    // Starts with a fresh template and an empty undo history.
    m_template = newTemplate();
}

report::Template DesignDocument::newTemplate()
{
    return report::TemplateWriter::newReport();
}

ReportObject DesignDocument::newObject(ReportObject::Kind kind, const QRectF &rect)
{
    // Starts from the writer's defaults with no name; lines and barcodes then get the values set
    // below.
    ReportObject o = report::TemplateWriter::newObject(kind, QString(), rect);
    switch (kind) {
    case ReportObject::Line:
        o.frame.typ = report::Frame::Left;
        break;
    case ReportObject::Barcode:
        o.barType = u"bcCode39"_s;
        o.text = u"12345678"_s;
        break;
    case ReportObject::Barcode2D:
        o.barType = u"bcCodeQR"_s;
        o.text = u"12345678"_s;
        break;
    default:
        break;
    }
    return o;
}

QString DesignDocument::bandClassName(BandType type)
{
    return report::TemplateWriter::className(type);
}

QString DesignDocument::bandTitle(BandType type)
{
    switch (type) {
    case BandType::ReportTitle:
        return u"Report title"_s;
    case BandType::ReportSummary:
        return u"Report summary"_s;
    case BandType::PageHeader:
        return u"Page header"_s;
    case BandType::PageFooter:
        return u"Page footer"_s;
    case BandType::ColumnHeader:
        return u"Column header"_s;
    case BandType::ColumnFooter:
        return u"Column footer"_s;
    case BandType::Header:
        return u"Header"_s;
    case BandType::Footer:
        return u"Footer"_s;
    case BandType::MasterData:
        return u"Master data"_s;
    case BandType::DetailData:
        return u"Detail data"_s;
    case BandType::SubdetailData:
        return u"Subdetail data"_s;
    case BandType::GroupHeader:
        return u"Group header"_s;
    case BandType::GroupFooter:
        return u"Group footer"_s;
    case BandType::Child:
        return u"Child"_s;
    case BandType::Overlay:
        return u"Overlay"_s;
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

void DesignDocument::newReport()
{
    // History goes first: undo commands hold page copies and indexes of the old template, and
    // replaying one would write those into the new template.
    m_undo.clear();
    m_template = newTemplate();
    Q_EMIT templateReset();
}

bool DesignDocument::open(const QString &path, QString *error)
{
    report::TemplateLoader loader;
    // Besides the parent beside the child, the parents of collected templates (OWNER__REPO__NAME).
    loader.setParentResolver(&report::TemplateLoader::collectionParentPath);
    report::Template t;
    // On failure the current template and undo history are left as they were.
    if (!loader.load(path, &t, error))
        return false;
    if (t.pages.empty()) {
        // A template with no report page (only dialogs, or nothing) gets an empty page to design on.
        Page page;
        page.name = u"Page1"_s;
        t.pages.push_back(page);
    }
    m_undo.clear();
    m_template = std::move(t);
    // Stored absolute; the design surface takes its folder when it builds preview items.
    m_template.path = QFileInfo(path).absoluteFilePath();
    Q_EMIT templateReset();
    return true;
}

bool DesignDocument::save(const QString &path, QString *error)
{
    if (!report::TemplateWriter::save(m_template, path, error))
        return false;
    m_template.path = QFileInfo(path).absoluteFilePath();
    // Marks the current undo position as the saved state, so a later undo or redo makes the stack
    // unclean again.
    m_undo.setClean();
    return true;
}

QByteArray DesignDocument::toXml() const
{
    return report::TemplateWriter::toXml(m_template);
}

const ReportObject *DesignDocument::object(int page, ObjectRef ref) const
{
    // Returns null for any ref that does not resolve on the page. The pointer goes into the live
    // template, so it is only good until the next change of that page or of the page list.
    if (page < 0 || page >= pageCount())
        return nullptr;
    const Page &p = m_template.pages[page];
    if (ref.band >= int(p.bands.size()))
        return nullptr;
    const auto &list = ref.band < 0 ? p.objects : p.bands[ref.band].objects;
    if (ref.index < 0 || ref.index >= int(list.size()))
        return nullptr;
    return &list[ref.index];
}

std::vector<ObjectRef> DesignDocument::objects(int page) const
{
    std::vector<ObjectRef> refs;
    // at() throws for a page out of range. Band objects come first, band by band, then the page's
    // own objects with band -1.
    const Page &p = m_template.pages.at(page);
    for (int b = 0; b < int(p.bands.size()); ++b) {
        for (int i = 0; i < int(p.bands[b].objects.size()); ++i)
            refs.push_back({b, i});
    }
    for (int i = 0; i < int(p.objects.size()); ++i)
        refs.push_back({-1, i});
    return refs;
}

void DesignDocument::setPage(int index, const Page &page)
{
    m_template.pages[index] = page;
    Q_EMIT pageChanged(index);
}

void DesignDocument::setPages(const std::vector<Page> &pages)
{
    m_template.pages = pages;
    Q_EMIT pagesChanged();
}

void DesignDocument::changePage(int index, const Page &after, const QString &text, int mergeId)
{
    // The stack runs redo on push, so the template holds the new page and pageChanged has fired
    // before this returns; the before page is read here, ahead of that.
    m_undo.push(new PageCommand(this, index, m_template.pages.at(index), after, text, mergeId));
}

void DesignDocument::restack(Page &page)
{
    double top = 0;
    for (int i : bandDisplayOrder(page)) {
        Band &b = page.bands[i];
        b.rect.moveTop(top);
        top += b.rect.height() + 20;
    }
}

QString DesignDocument::uniqueName(const QString &prefix) const
{
    QSet<QString> used;
    for (const Page &p : m_template.pages) {
        used.insert(p.name.toLower());
        for (const Band &b : p.bands) {
            used.insert(b.name.toLower());
            for (const ReportObject &o : b.objects)
                used.insert(o.name.toLower());
        }
        for (const ReportObject &o : p.objects)
            used.insert(o.name.toLower());
    }
    // Tries prefix1, prefix2 and so on, without case: with Memo1 and memo2 taken anywhere in the
    // template, Memo gives Memo3. Pages, bands and objects share one name space.
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!used.contains(name.toLower()))
            return name;
    }
}

int DesignDocument::insertPage(int after)
{
    // The blank page is the first page of a fresh template.
    Page added = newTemplate().pages.front();
    added.name = uniqueName(u"Page"_s);
    std::vector<Page> pages = m_template.pages;
    // The slot after the given page, clamped to the list: after -1 inserts at the front, any after
    // past the end appends.
    const int at = std::clamp(after + 1, 0, int(pages.size()));
    pages.insert(pages.begin() + at, added);
    m_undo.push(new PagesCommand(this, m_template.pages, pages, u"Add a page"_s));
    return at;
}

bool DesignDocument::deletePage(int page)
{
    // Refuses to remove the last remaining page or an index out of range.
    if (pageCount() <= 1 || page < 0 || page >= pageCount())
        return false;
    std::vector<Page> pages = m_template.pages;
    const QString name = pages[page].name;
    pages.erase(pages.begin() + page);
    // A subreport of a page no longer there would print nothing: it goes with its page.
    const auto showsIt
        = [&](const ReportObject &o) { return o.kind == ReportObject::Subreport && o.subreportPage == name; };
    // Page names are compared exactly, with case, against each object's subreportPage, in every
    // band and in each page's own list.
    for (Page &p : pages) {
        for (Band &b : p.bands)
            std::erase_if(b.objects, showsIt);
        std::erase_if(p.objects, showsIt);
    }
    // One step holds both lists, so undo brings back the page and the subreports that pointed at
    // it.
    m_undo.push(new PagesCommand(this, m_template.pages, pages, u"Delete the page %1"_s.arg(name)));
    return true;
}

int DesignDocument::insertBand(int page, BandType type)
{
    Page p = m_template.pages.at(page);
    const bool data = type == BandType::MasterData || type == BandType::DetailData || type == BandType::SubdetailData;
    // The name prefix is the band class name without its first four characters; data bands start
    // shorter than others and get one row.
    Band b = report::TemplateWriter::newBand(type, uniqueName(bandClassName(type).mid(4)), data ? 22.68 : 37.8);
    b.rect.setWidth(p.printableWidth());
    if (data)
        b.rowCount = 1;
    // The new band goes after the last band of its area; a header or group header goes right
    // above the first data band, which is the band it belongs to.
    double bottom = 0;
    for (const Band &other : p.bands)
        bottom = std::max(bottom, other.rect.bottom());
    // Placed 20 below the lowest band so it sorts last in its area. A header or group header
    // instead takes 1 above the highest data band: with data tops 100 and 300 it gets 99, ahead of
    // them in the shared area.
    b.rect.moveTop(bottom + 20);
    if (type == BandType::Header || type == BandType::GroupHeader) {
        for (const Band &o : p.bands) {
            if (o.isData())
                b.rect.moveTop(std::min(b.rect.top(), o.rect.top() - 1));
        }
    }
    p.bands.push_back(b);
    // restack reassigns every top but does not reorder the vector, so the new band's index is
    // still the last one.
    restack(p);
    changePage(page, p, u"Insert %1"_s.arg(bandTitle(type).toLower()));
    return int(p.bands.size()) - 1;
}

void DesignDocument::resizeBand(int page, int band, double height)
{
    Page p = m_template.pages.at(page);
    // Heights below zero are raised to zero; the bands below shift with the restack.
    p.bands[band].rect.setHeight(std::max(0.0, height));
    restack(p);
    changePage(page, p, u"Resize band"_s);
}

ObjectRef DesignDocument::insertObject(
    int page, int band, ReportObject::Kind kind, const QPointF &at, const std::function<void(ReportObject &)> &init)
{
    Page p = m_template.pages.at(page);
    QSizeF size(94.49, 18.9); // 2.5 cm by 0.5 cm
    // Kinds not listed keep the default size; a line starts as a vertical stroke of zero width.
    switch (kind) {
    case ReportObject::Line:
        size = QSizeF(0, 37.8);
        break;
    case ReportObject::Picture:
    case ReportObject::Shape:
    case ReportObject::Barcode2D:
        size = QSizeF(75.59, 75.59);
        break;
    case ReportObject::Barcode:
        size = QSizeF(132.28, 56.69);
        break;
    case ReportObject::Rich:
        size = QSizeF(188.98, 56.69);
        break;
    case ReportObject::Subreport:
        size = QSizeF(188.98, 37.8);
        break;
    default:
        break;
    }
    ReportObject o = newObject(kind, QRectF(at, size));
    o.name = uniqueName(objectPrefix(o));
    // init runs after naming, so it may rename the object; for a subreport the page name set below
    // overrides anything init wrote into subreportPage.
    if (init)
        init(o);
    if (kind == ReportObject::Subreport) {
        // A subreport shows a page of its own, which it brings along.
        Page sub = newTemplate().pages.front();
        // Named from the template as it stands; the subreport object's own name uses a different
        // prefix.
        sub.name = uniqueName(u"Page"_s);
        o.subreportPage = sub.name;
        auto &list = objectList(p, band);
        list.push_back(o);
        std::vector<Page> pages = m_template.pages;
        pages[page] = p;
        pages.push_back(sub);
        // Two pages change at once, so this is one PagesCommand rather than two page steps.
        m_undo.push(new PagesCommand(this, m_template.pages, pages, u"Insert subreport"_s));
        return {band, int(list.size()) - 1};
    }
    auto &list = objectList(p, band);
    list.push_back(o);
    changePage(page, p, u"Insert %1"_s.arg(objectPrefix(o).toLower()));
    return {band, int(list.size()) - 1};
}

std::vector<ObjectRef> DesignDocument::moveObjects(int page, const std::vector<ObjectRef> &refs, const QPointF &delta,
    int mergeId, const std::function<int(const QPointF &)> &bandOf, const std::function<QPointF(int)> &originOf)
{
    // Works on a copy of the page and returns one ref per input ref, in the same order, telling
    // where each object ended up.
    Page p = m_template.pages.at(page);
    // Where each object goes: its band (or another), appended there when it changes band.
    std::vector<int> target(refs.size());
    for (size_t k = 0; k < refs.size(); ++k) {
        const ObjectRef &ref = refs[k];
        ReportObject &o = objectList(p, ref.band)[ref.index];
        o.rect.translate(delta);
        target[k] = ref.band;
        // Page-level objects, and calls without both callbacks such as arrow-key nudges, only
        // shift within their own list.
        if (ref.band < 0 || !bandOf || !originOf)
            continue;
        // The band is chosen from the object's moved top-left corner in page coordinates.
        const QPointF onPage = o.rect.topLeft() + originOf(ref.band);
        const int band = bandOf(onPage);
        // A corner over no band (-1) leaves the object in its old band with the translated rect; a
        // new band gets the rect re-expressed from that band's origin, so the object stays where
        // it was dropped.
        if (band >= 0 && band != ref.band) {
            target[k] = band;
            o.rect.moveTopLeft(onPage - originOf(band));
        }
    }
    // Rebuild the lists: what stays keeps its order, what arrives goes on top.
    std::vector<std::vector<ReportObject>> kept(p.bands.size() + 1);
    std::vector<std::vector<int>> newIndex(p.bands.size() + 1);
    const auto slot = [](int band) { return size_t(band + 1); };
    // Band 0 holds A, B, C; A moves to band 1 and C stays. Band 0 keeps B, C with newIndex -1, 0,
    // 1, so C comes back as {0, 1} and A is appended to band 1.
    for (int b = -1; b < int(p.bands.size()); ++b) {
        const auto &list = objectList(p, b);
        newIndex[slot(b)].assign(list.size(), -1);
        for (int i = 0; i < int(list.size()); ++i) {
            bool leaves = false;
            for (size_t k = 0; k < refs.size(); ++k)
                leaves = leaves || (refs[k] == ObjectRef {b, i} && target[k] != b);
            if (!leaves) {
                newIndex[slot(b)][i] = int(kept[slot(b)].size());
                kept[slot(b)].push_back(list[i]);
            }
        }
    }
    std::vector<ObjectRef> result(refs.size());
    for (size_t k = 0; k < refs.size(); ++k) {
        if (target[k] == refs[k].band) {
            result[k] = {refs[k].band, newIndex[slot(refs[k].band)][refs[k].index]};
            continue;
        }
        // Arrivals are appended in the order of refs, on top of what the target band holds; the
        // copy taken from p already carries the new rect.
        kept[slot(target[k])].push_back(objectList(p, refs[k].band)[refs[k].index]);
        result[k] = {target[k], int(kept[slot(target[k])].size()) - 1};
    }
    for (int b = -1; b < int(p.bands.size()); ++b)
        objectList(p, b) = std::move(kept[slot(b)]);
    // The caller's mergeId lets repeated moves of the same page fold into one undo step.
    changePage(page, p, u"Move"_s, mergeId);
    return result;
}

void DesignDocument::setObjectRect(int page, ObjectRef ref, const QRectF &rect, int mergeId)
{
    Page p = m_template.pages.at(page);
    // Sets the rect relative to the object's band as given; bands are not restacked.
    objectList(p, ref.band)[ref.index].rect = rect;
    changePage(page, p, u"Resize"_s, mergeId);
}

void DesignDocument::editObjects(
    int page, const std::vector<ObjectRef> &refs, const QString &text, const std::function<void(ReportObject &)> &edit)
{
    Page p = m_template.pages.at(page);
    for (const ObjectRef &ref : refs)
        edit(objectList(p, ref.band)[ref.index]);
    // All edited objects land in one undo step with the caller's text.
    changePage(page, p, text);
}

void DesignDocument::editBand(int page, int band, const QString &text, const std::function<void(Band &)> &edit)
{
    Page p = m_template.pages.at(page);
    edit(p.bands[band]);
    // Restacked because the edit may change a height or a child link, both of which move bands.
    restack(p);
    changePage(page, p, text);
}

void DesignDocument::deleteObjects(int page, const std::vector<ObjectRef> &refs)
{
    if (refs.empty())
        return;
    Page p = m_template.pages.at(page);
    // Highest refs first, so erasing one does not shift the indexes of those still to go.
    for (const ObjectRef &ref : descending(refs)) {
        auto &list = objectList(p, ref.band);
        list.erase(list.begin() + ref.index);
    }
    changePage(page, p, u"Delete"_s);
}

void DesignDocument::deleteBand(int page, int band)
{
    Page p = m_template.pages.at(page);
    // The band's objects go with it, and bands after it each move down one index.
    p.bands.erase(p.bands.begin() + band);
    restack(p);
    changePage(page, p, u"Delete band"_s);
}

ObjectRef DesignDocument::bindField(int page, int band, const QPointF &at, const QString &dataSet, const QString &field)
{
    Page p = m_template.pages.at(page);
    ReportObject o = newObject(ReportObject::Memo, QRectF(at, QSizeF(94.49, 18.9)));
    o.name = uniqueName(u"Memo"_s);
    o.dataSet = dataSet;
    o.dataField = field;
    // The memo text is the field expression: field Total gives [Total], with data set Orders it
    // gives [Orders."Total"].
    o.text = dataSet.isEmpty() ? u"[%1]"_s.arg(field) : u"[%1.\"%2\"]"_s.arg(dataSet, field);
    auto &list = objectList(p, band);
    list.push_back(o);
    changePage(page, p, u"Insert field %1"_s.arg(field));
    return {band, int(list.size()) - 1};
}

void DesignDocument::align(int page, const std::vector<ObjectRef> &refs, Alignment how)
{
    // Fewer than two refs leave nothing to align against, and no undo step is pushed.
    if (refs.size() < 2)
        return;
    Page p = m_template.pages.at(page);
    // The first object selected is the one the others follow.
    const QRectF anchor = objectList(p, refs.front().band)[refs.front().index].rect;
    // The anchor itself is in the loop but does not move. For Right with the anchor's right edge
    // at 200, a 50-wide object gets left 150; the centre cases move on one axis only.
    for (const ObjectRef &ref : refs) {
        QRectF &r = objectList(p, ref.band)[ref.index].rect;
        switch (how) {
        case Alignment::Left:
            r.moveLeft(anchor.left());
            break;
        case Alignment::Right:
            r.moveRight(anchor.right());
            break;
        case Alignment::Top:
            r.moveTop(anchor.top());
            break;
        case Alignment::Bottom:
            r.moveBottom(anchor.bottom());
            break;
        case Alignment::CenterHorizontally:
            r.moveCenter(QPointF(anchor.center().x(), r.center().y()));
            break;
        case Alignment::CenterVertically:
            r.moveCenter(QPointF(r.center().x(), anchor.center().y()));
            break;
        }
    }
    changePage(page, p, u"Align"_s);
}

void DesignDocument::sameSize(int page, const std::vector<ObjectRef> &refs, SameSize how)
{
    if (refs.size() < 2)
        return;
    Page p = m_template.pages.at(page);
    const QSizeF anchor = objectList(p, refs.front().band)[refs.front().index].rect.size();
    for (const ObjectRef &ref : refs) {
        QRectF &r = objectList(p, ref.band)[ref.index].rect;
        // Width copies the anchor's width, Height its height, and any other value both.
        if (how != SameSize::Height)
            r.setWidth(anchor.width());
        if (how != SameSize::Width)
            r.setHeight(anchor.height());
    }
    changePage(page, p, u"Same size"_s);
}

void DesignDocument::bringToFront(int page, const std::vector<ObjectRef> &refs)
{
    Page p = m_template.pages.at(page);
    std::vector<std::pair<int, ReportObject>> lifted;
    // Objects are taken out highest first so the remaining indexes stay valid; each keeps its own
    // band.
    for (const ObjectRef &ref : descending(refs)) {
        auto &list = objectList(p, ref.band);
        lifted.emplace_back(ref.band, list[ref.index]);
        list.erase(list.begin() + ref.index);
    }
    // Reinserted lowest first at the ends of their lists, so they keep their order among
    // themselves and come last, which draws on top.
    for (auto it = lifted.rbegin(); it != lifted.rend(); ++it)
        objectList(p, it->first).push_back(it->second);
    changePage(page, p, u"Bring to front"_s);
}

void DesignDocument::sendToBack(int page, const std::vector<ObjectRef> &refs)
{
    Page p = m_template.pages.at(page);
    std::vector<std::pair<int, ReportObject>> lowered;
    for (const ObjectRef &ref : descending(refs)) {
        auto &list = objectList(p, ref.band);
        lowered.emplace_back(ref.band, list[ref.index]);
        list.erase(list.begin() + ref.index);
    }
    // Lowest first keeps their order among themselves.
    for (const auto &[band, o] : lowered) {
        auto &list = objectList(p, band);
        list.insert(list.begin(), o);
    }
    changePage(page, p, u"Send to back"_s);
}

std::vector<ObjectRef> DesignDocument::paste(
    int page, int band, const std::vector<ReportObject> &objects, const QPointF &at)
{
    std::vector<ObjectRef> made;
    if (objects.empty())
        return made;
    Page p = m_template.pages.at(page);
    auto &list = objectList(p, band);
    // One offset for all, from the first object's corner to the target, keeps the pasted group's
    // layout.
    const QPointF offset = at - objects.front().rect.topLeft();
    QSet<QString> taken;
    for (const ReportObject &source : objects) {
        ReportObject o = source;
        o.rect.translate(offset);
        // Names stay unique across the template and among the pasted objects themselves.
        QString name = uniqueName(objectPrefix(o));
        // uniqueName checks the template, which does not hold the pasted objects yet, so names
        // given in this loop are checked here: with Memo1 in the template, two pasted memos get
        // Memo2 and then Memo3, the second by stepping the number after the prefix.
        while (taken.contains(name.toLower())) {
            const int n = name.mid(objectPrefix(o).size()).toInt();
            name = objectPrefix(o) + QString::number(n + 1);
        }
        taken.insert(name.toLower());
        o.name = name;
        list.push_back(o);
        made.push_back({band, int(list.size()) - 1});
    }
    // The whole paste is one undo step, and the returned refs point into the list as pushed.
    changePage(page, p, u"Paste"_s);
    return made;
}

} // namespace quor::designer
