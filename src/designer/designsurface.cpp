/*
 * Draws one page of a DesignDocument as a widget and turns mouse, keyboard, clipboard and
 * drag-and-drop input into calls on the document. rebuild lays the page out as slots, a title
 * strip and a body per band stacked down from the top margin in bandDisplayOrder; object rects
 * stay relative to their band body, or to the margin corner for page-level objects, and origin
 * converts them. A drag only changes preview state (m_dragDelta, m_dragRect, m_dragBandHeight,
 * m_rubber) until release, when commitDrag makes one document edit. The document then signals,
 * rebuild runs again, the item cache is emptied and selections that no longer resolve are dropped.
 */
#include <quor/designer/designsurface.h>

#include "clipboard.h"

#include <quor/report/designitems.h>
#include <quor/report/pagepainter.h>
#include <quor/report/values.h>

#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;
using quor::report::Band;
using quor::report::BandType;
using quor::report::Page;
using quor::report::ReportObject;
using quor::report::values::mmToPx;

namespace quor::designer {

namespace {

// Page-pixel sizes before zoom: the title strip above each band body and the gap below it.
constexpr double TitleHeight = 18;
constexpr double BandGap = 4;
// HandleSize is divided by the zoom where used, so handles keep their size on screen; EdgeSnap is
// in page pixels.
constexpr double HandleSize = 6;
constexpr double EdgeSnap = 4;

quint64 key(ObjectRef ref)
{
    // Packs a ref into a cache key: band + 1 in the high 32 bits so band -1 becomes 0, index in
    // the low bits. {-1, 5} gives 5 and {0, 5} gives 2^32 + 5.
    return (quint64(quint32(ref.band + 1)) << 32) | quint32(ref.index);
}

QColor titleColor(BandType type)
{
    switch (type) {
    case BandType::MasterData:
    case BandType::DetailData:
    case BandType::SubdetailData:
        return QColor(255, 236, 190);
    case BandType::GroupHeader:
    case BandType::GroupFooter:
        return QColor(214, 236, 206);
    case BandType::PageHeader:
    case BandType::PageFooter:
    case BandType::ReportTitle:
    case BandType::ReportSummary:
        return QColor(205, 222, 242);
    default:
        return QColor(226, 226, 232);
    }
}

} // namespace

DesignSurface::DesignSurface(DesignDocument *document, int page, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_page(page)
{
    setObjectName(u"DesignSurface"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    // paintEvent fills every exposed rect itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(document, &DesignDocument::pageChanged, this, [this](int index) {
        // Changes to other pages do not touch this surface.
        if (index == m_page)
            rebuild();
    });
    connect(document, &DesignDocument::pagesChanged, this, &DesignSurface::rebuild);
    connect(document, &DesignDocument::templateReset, this, [this] {
        // A new template invalidates every ref, so selection and current band are cleared before
        // the rebuild.
        m_selection.clear();
        m_currentBand = -1;
        rebuild();
        Q_EMIT selectionChanged();
    });
    rebuild();
}

DesignSurface::~DesignSurface() = default;

void DesignSurface::setPageIndex(int page)
{
    // Refs belong to one page, so switching pages clears the selection.
    m_page = page;
    m_selection.clear();
    m_currentBand = -1;
    rebuild();
}

void DesignSurface::setZoom(double zoom)
{
    // Zoom stays between 0.25 and 8, and the widget is resized to the scaled page.
    m_zoom = std::clamp(zoom, 0.25, 8.0);
    updateGeometry();
    resize(sizeHint());
    update();
}

void DesignSurface::setShowGrid(bool on)
{
    m_showGrid = on;
    update();
}

void DesignSurface::invalidateItems()
{
    m_cache.clear();
    const QString path = m_document->path();
    // The builder gets the folder of the saved template, or an empty string while it has no path.
    m_items = std::make_unique<report::DesignItems>(path.isEmpty() ? QString() : QFileInfo(path).absolutePath());
}

void DesignSurface::rebuild()
{
    invalidateItems();
    m_slots.clear();
    // An index past the last page shows an empty surface; pageSize and paintEvent check the same
    // bound.
    if (m_page >= m_document->pageCount()) {
        update();
        return;
    }
    const Page &p = m_document->page(m_page);
    m_slotOfBand.assign(p.bands.size(), -1);
    const double left = mmToPx(p.leftMargin);
    // Bands stack down from the top margin; stored band tops are not used here, only heights, left
    // offsets and order.
    double y = mmToPx(p.topMargin);
    for (int i : bandDisplayOrder(p)) {
        const Band &b = p.bands[i];
        Slot s;
        s.band = i;
        s.title = QRectF(left, y, p.printableWidth(), TitleHeight);
        y += TitleHeight;
        // Body width is at least the printable width. With the top margin at 40 px, bands of 37.8
        // and 22.68 get titles at 40 and 99.8 and bodies at 58 and 117.8.
        s.body = QRectF(left + b.rect.left(), y, std::max(b.rect.width(), p.printableWidth()), b.rect.height());
        y += b.rect.height() + BandGap;
        // m_slotOfBand maps a band index to its slot, -1 for a band with no slot.
        m_slotOfBand[i] = int(m_slots.size());
        m_slots.push_back(s);
    }
    // Selections that no longer point at an object are dropped.
    const auto before = m_selection.size();
    // Only refs that no longer resolve are dropped; a ref whose index now names another object
    // stays selected.
    std::erase_if(m_selection, [this](const ObjectRef &r) { return !m_document->object(m_page, r); });
    if (m_currentBand >= int(p.bands.size()))
        m_currentBand = -1;
    updateGeometry();
    resize(sizeHint());
    update();
    if (before != m_selection.size())
        Q_EMIT selectionChanged();
}

QSizeF DesignSurface::pageSize() const
{
    if (m_page >= m_document->pageCount())
        return {};
    const Page &p = m_document->page(m_page);
    double bottom = mmToPx(p.topMargin);
    if (!m_slots.empty())
        bottom = m_slots.back().body.bottom();
    // Width is the paper width; height is the paper height, or more when bands run past it: last
    // body bottom plus bottom margin.
    return {mmToPx(p.paperWidth), std::max(mmToPx(p.paperHeight), bottom + mmToPx(p.bottomMargin))};
}

QSize DesignSurface::sizeHint() const
{
    const QSizeF s = pageSize() * m_zoom;
    // Rounded up plus one pixel so the last row and column of the scaled page fit.
    return QSize(int(std::ceil(s.width())) + 1, int(std::ceil(s.height())) + 1);
}

QRectF DesignSurface::bandBody(int band) const
{
    // Empty for a band without a slot, so its top-left is (0, 0).
    if (band < 0 || band >= int(m_slotOfBand.size()) || m_slotOfBand[band] < 0)
        return {};
    return m_slots[m_slotOfBand[band]].body;
}

QRectF DesignSurface::bandTitle(int band) const
{
    if (band < 0 || band >= int(m_slotOfBand.size()) || m_slotOfBand[band] < 0)
        return {};
    return m_slots[m_slotOfBand[band]].title;
}

QPointF DesignSurface::origin(int band) const
{
    // Band objects are relative to their body; the page's own objects to the corner of the left
    // and top margins.
    if (band >= 0)
        return bandBody(band).topLeft();
    const Page &p = m_document->page(m_page);
    return {mmToPx(p.leftMargin), mmToPx(p.topMargin)};
}

QRectF DesignSurface::objectRect(ObjectRef ref) const
{
    const ReportObject *o = m_document->object(m_page, ref);
    return o ? o->rect.translated(origin(ref.band)) : QRectF();
}

int DesignSurface::bandAt(const QPointF &pagePoint) const
{
    for (const Slot &s : m_slots) {
        if (s.body.contains(pagePoint))
            return s.band;
    }
    return -1;
}

const report::PreparedItem &DesignSurface::itemFor(ObjectRef ref)
{
    // Items are built on first use and kept until the next rebuild.
    auto it = m_cache.find(key(ref));
    if (it == m_cache.end())
        it = m_cache.insert(key(ref), m_items->item(*m_document->object(m_page, ref)));
    return *it;
}

void DesignSurface::setSelection(const std::vector<ObjectRef> &refs)
{
    m_selection.clear();
    for (const ObjectRef &r : refs) {
        // Refs that do not resolve and repeats are skipped; order is kept, and the first ref is
        // the anchor for handles, snapping and the document's align and same-size.
        if (m_document->object(m_page, r) && std::find(m_selection.begin(), m_selection.end(), r) == m_selection.end())
            m_selection.push_back(r);
    }
    // The current band follows the first selected object unless it is page-level.
    if (!m_selection.empty() && m_selection.front().band >= 0)
        m_currentBand = m_selection.front().band;
    // A new selection starts a new undo merge group for arrow-key edits.
    ++m_arrowMerge;
    update();
    Q_EMIT selectionChanged();
}

void DesignSurface::selectAll()
{
    setSelection(m_document->objects(m_page));
}

void DesignSurface::setCurrentBand(int band)
{
    m_currentBand = band;
    // Forgetting the click makes the next paste go beside the copied objects rather than at a
    // point in another band.
    m_lastClick.reset();
    update();
    Q_EMIT selectionChanged();
}

QPointF DesignSurface::insertPoint() const
{
    if (m_lastClick)
        return *m_lastClick;
    return {0, 0};
}

std::optional<ObjectRef> DesignSurface::objectAt(const QPointF &pagePoint) const
{
    // The page's own objects lie above the bands; within a list the last is on top.
    const Page &p = m_document->page(m_page);
    const auto hit = [&](int band, const std::vector<ReportObject> &list) -> std::optional<ObjectRef> {
        const QPointF o = origin(band);
        for (int i = int(list.size()) - 1; i >= 0; --i) {
            // Lines have no area: they are hit within a few pixels.
            const QRectF r = list[i].rect.translated(o).normalized().adjusted(-2, -2, 2, 2);
            if (r.contains(pagePoint))
                return ObjectRef {band, i};
        }
        return std::nullopt;
    };
    if (auto r = hit(-1, p.objects))
        return r;
    // Searched in reverse of the paint order, so the object drawn on top is the one hit.
    for (auto s = m_slots.rbegin(); s != m_slots.rend(); ++s) {
        if (auto r = hit(s->band, p.bands[s->band].objects))
            return r;
    }
    return std::nullopt;
}

int DesignSurface::handleAt(const QPointF &pagePoint) const
{
    // Handles exist only for a single selected object.
    if (m_selection.size() != 1)
        return -1;
    const QRectF r = objectRect(m_selection.front());
    // Handles run clockwise from the top-left corner: 0 top-left, 1 top middle, 2 top-right, 3
    // right middle, 4 bottom-right, 5 bottom middle, 6 bottom-left, 7 left middle.
    const QPointF points[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
        r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
    // At zoom 2 the reach is 3 page pixels, 6 on screen; the first handle in range wins, so on a
    // tiny rect the lower number is chosen.
    const double reach = HandleSize / m_zoom;
    for (int i = 0; i < 8; ++i) {
        if (std::abs(pagePoint.x() - points[i].x()) <= reach && std::abs(pagePoint.y() - points[i].y()) <= reach)
            return i;
    }
    return -1;
}

QRectF DesignSurface::selectionBounds() const
{
    QRectF bounds;
    for (const ObjectRef &r : m_selection)
        bounds = bounds.united(objectRect(r).normalized().adjusted(-1, -1, 1, 1));
    return bounds;
}

QPointF DesignSurface::snapDelta(const QPointF &delta) const
{
    if (m_selection.empty())
        return delta;
    // Only the first selected object is snapped; the rest follow with the same delta.
    const QRectF start = objectRect(m_selection.front());
    QRectF moved = start.translated(delta);
    QPointF snapped = delta;
    if (m_snapGrid && m_grid > 0) {
        const QPointF o = origin(m_selection.front().band);
        const QPointF rel = moved.topLeft() - o;
        // The corner snaps relative to its band origin: grid 10 and a relative x of 23 give 20, so
        // the delta's x drops by 3.
        const QPointF onGrid(std::round(rel.x() / m_grid) * m_grid, std::round(rel.y() / m_grid) * m_grid);
        snapped += onGrid - rel;
        moved = start.translated(snapped);
    }
    // The edges of other objects win over the grid when they are near.
    double bestX = EdgeSnap + 1, bestY = EdgeSnap + 1;
    double dx = 0, dy = 0;
    const Page &p = m_document->page(m_page);
    const auto consider = [&](const QRectF &other) {
        for (double edge : {other.left(), other.right()}) {
            for (double mine : {moved.left(), moved.right()}) {
                if (std::abs(edge - mine) < bestX) {
                    bestX = std::abs(edge - mine);
                    dx = edge - mine;
                }
            }
        }
        for (double edge : {other.top(), other.bottom()}) {
            for (double mine : {moved.top(), moved.bottom()}) {
                if (std::abs(edge - mine) < bestY) {
                    bestY = std::abs(edge - mine);
                    dy = edge - mine;
                }
            }
        }
    };
    // Only unselected objects within 60 page pixels of the moved rect are compared.
    const QRectF near = moved.adjusted(-60, -60, 60, 60);
    for (int b = -1; b < int(p.bands.size()); ++b) {
        const auto &list = b < 0 ? p.objects : p.bands[b].objects;
        const QPointF o = origin(b);
        for (int i = 0; i < int(list.size()); ++i) {
            if (std::find(m_selection.begin(), m_selection.end(), ObjectRef {b, i}) != m_selection.end())
                continue;
            const QRectF r = list[i].rect.translated(o);
            if (r.intersects(near))
                consider(r);
        }
    }
    // Best distances start at EdgeSnap + 1 and a snap applies only within EdgeSnap: a left edge at
    // 103 beside another right edge at 100 adds -3 to x, overriding the grid on that axis.
    if (bestX <= EdgeSnap)
        snapped.rx() += dx;
    if (bestY <= EdgeSnap)
        snapped.ry() += dy;
    return snapped;
}

void DesignSurface::updatePageRect(const QRectF &pageRect)
{
    const QRectF r(toWidget(pageRect.topLeft()), toWidget(pageRect.bottomRight()));
    // Grown by the handle size plus 2 so handles and outlines drawn outside the rect are
    // repainted.
    update(r.toAlignedRect().adjusted(
        -int(HandleSize) - 2, -int(HandleSize) - 2, int(HandleSize) + 2, int(HandleSize) + 2));
}

void DesignSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 136));
    m_painted = 0;
    if (m_page >= m_document->pageCount())
        return;
    const Page &p = m_document->page(m_page);
    const QSizeF size = pageSize();
    painter.scale(m_zoom, m_zoom);
    // The exposed widget rect in page coordinates, used to skip bands, grid dots and objects
    // outside it.
    const QRectF exposed = QRectF(toPage(event->rect().topLeft()), toPage(event->rect().bottomRight() + QPoint(1, 1)));
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    // Margins.
    QPen marginPen(QColor(170, 170, 200), 0, Qt::DashLine);
    painter.setPen(marginPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(mmToPx(p.leftMargin), mmToPx(p.topMargin), p.printableWidth(),
        size.height() - mmToPx(p.topMargin) - mmToPx(p.bottomMargin)));

    QFont titleFont = font();
    titleFont.setPixelSize(11);
    for (const Slot &s : m_slots) {
        const Band &b = p.bands[s.band];
        if (!s.title.united(s.body).intersects(exposed))
            continue;
        painter.fillRect(s.title, s.band == m_currentBand ? titleColor(b.type).darker(115) : titleColor(b.type));
        painter.setFont(titleFont);
        painter.setPen(QColor(40, 40, 60));
        QString title = DesignDocument::bandTitle(b.type) + u": "_s + b.name;
        if (b.isData() && !b.dataSet.isEmpty())
            title += u"  ["_s + b.dataSet + u']';
        else if (b.type == BandType::GroupHeader && !b.condition.isEmpty())
            title += u"  ["_s + b.condition + u']';
        painter.drawText(s.title.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        // Dots only when the grid spacing is at least 4 screen pixels: grid 5 at zoom 0.5 is 2.5
        // and draws none.
        if (m_showGrid && m_grid * m_zoom >= 4) {
            const QRectF area = s.body.intersected(exposed);
            if (!area.isEmpty()) {
                std::vector<QPointF> dots;
                // The first dot at or after the exposed edge on the band's own grid: body left 40,
                // exposed left 57 and grid 10 give ceil(1.7) = 2, so x0 = 60.
                const double x0 = s.body.left() + std::ceil((area.left() - s.body.left()) / m_grid) * m_grid;
                const double y0 = s.body.top() + std::ceil((area.top() - s.body.top()) / m_grid) * m_grid;
                for (double y = y0; y <= area.bottom(); y += m_grid) {
                    for (double x = x0; x <= area.right(); x += m_grid)
                        dots.emplace_back(x, y);
                }
                painter.setPen(QPen(QColor(200, 200, 210), 0));
                painter.drawPoints(dots.data(), int(dots.size()));
            }
        }
        painter.setPen(QPen(QColor(150, 150, 170), 0));
        painter.drawLine(s.body.bottomLeft(), s.body.bottomRight());
    }

    const auto isSelected
        = [this](ObjectRef r) { return std::find(m_selection.begin(), m_selection.end(), r) != m_selection.end(); };
    const auto drawList = [&](int band, const std::vector<ReportObject> &list) {
        const QPointF o = origin(band);
        for (int i = 0; i < int(list.size()); ++i) {
            const ObjectRef ref {band, i};
            QPointF at = o;
            QRectF r = list[i].rect.translated(o);
            const bool selected = isSelected(ref);
            // During a move the selected objects are drawn offset by the pending delta; the
            // document has not changed yet.
            if (selected && m_drag == Drag::Move) {
                at += m_dragDelta;
                r.translate(m_dragDelta);
            }
            if (selected && m_drag == Drag::Resize) {
                r = m_dragRect.translated(o);
                // During a resize at is chosen so that, after the scale below, the stored rect's
                // corner lands on m_dragRect's corner.
                at = o + m_dragRect.topLeft() - list[i].rect.topLeft();
            }
            if (!r.normalized().adjusted(-3, -3, 3, 3).intersects(exposed))
                continue;
            ++m_painted;
            painter.save();
            painter.translate(at);
            if (selected && m_drag == Drag::Resize) {
                // Drawn stretched to the new size until the change is made.
                const QRectF from = list[i].rect;
                // A rect with no width or height, such as a line, is not scaled, which would
                // divide by zero.
                if (from.width() > 0 && from.height() > 0) {
                    painter.translate(from.topLeft());
                    painter.scale(r.width() / from.width(), r.height() / from.height());
                    painter.translate(-from.topLeft());
                }
            }
            report::paintItem(&painter, itemFor(ref));
            painter.restore();
            // Objects with frame type 0, apart from lines, get a light dotted outline so they can
            // be found.
            if (list[i].frame.typ == 0 && list[i].kind != ReportObject::Line) {
                painter.setPen(QPen(QColor(190, 190, 190), 0, Qt::DotLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
            }
        }
    };
    // Page objects are drawn after all bands, so they cover band objects, matching objectAt.
    for (const Slot &s : m_slots)
        drawList(s.band, p.bands[s.band].objects);
    drawList(-1, p.objects);

    // Selection handles.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double h = HandleSize / m_zoom;
    for (const ObjectRef &ref : m_selection) {
        QRectF r = objectRect(ref);
        if (m_drag == Drag::Move)
            r.translate(m_dragDelta);
        if (m_drag == Drag::Resize)
            r = m_dragRect.translated(origin(ref.band));
        painter.setPen(QPen(QColor(0, 90, 200), 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        const QPointF points[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
            r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
        // Filled handles mark a single selection, the only case handleAt answers; several selected
        // objects get grey ones.
        painter.setBrush(m_selection.size() == 1 ? QColor(0, 90, 200) : QColor(140, 140, 140));
        for (const QPointF &pt : points)
            painter.drawRect(QRectF(pt - QPointF(h / 2, h / 2), QSizeF(h, h)));
    }
    if (m_drag == Drag::BandResize) {
        const QRectF body = bandBody(m_dragBand);
        painter.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
        // The pending band height shows as a dashed line until release.
        const double y = body.top() + m_dragBandHeight;
        painter.drawLine(QPointF(body.left(), y), QPointF(body.right(), y));
    }
    if (m_drag == Drag::Rubber) {
        painter.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
        painter.setBrush(QColor(0, 90, 200, 30));
        painter.drawRect(m_rubber.normalized());
    }
}

void DesignSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF pt = toPage(event->position());
    m_pressPage = pt;
    m_dragDelta = {};
    const int band = bandAt(pt);
    if (band >= 0) {
        m_lastClick = pt - origin(band);
        // The insert point is floored to the grid, not rounded: grid 10 and 27 give 20.
        if (m_snapGrid && m_grid > 0)
            m_lastClick = QPointF(
                std::floor(m_lastClick->x() / m_grid) * m_grid, std::floor(m_lastClick->y() / m_grid) * m_grid);
    }
    // Checks run in order: a handle of the single selection, then a band's bottom edge, then an
    // object, then empty space starting a rubber band.
    m_handle = handleAt(pt);
    if (m_handle >= 0) {
        m_drag = Drag::Resize;
        m_dragRect = m_document->object(m_page, m_selection.front())->rect;
        return;
    }
    for (const Slot &s : m_slots) {
        // Within 3 screen pixels of a body's bottom edge starts a band resize.
        if (std::abs(pt.y() - s.body.bottom()) <= 3 / m_zoom && pt.x() >= s.body.left() && pt.x() <= s.body.right()) {
            m_drag = Drag::BandResize;
            m_dragBand = s.band;
            m_dragBandHeight = s.body.height();
            m_currentBand = s.band;
            return;
        }
    }
    const bool adding = event->modifiers() & Qt::ShiftModifier;
    if (const auto hit = objectAt(pt)) {
        // Shift toggles the hit object in or out of the selection.
        if (adding) {
            std::vector<ObjectRef> refs = m_selection;
            if (auto f = std::find(refs.begin(), refs.end(), *hit); f != refs.end())
                refs.erase(f);
            else
                refs.push_back(*hit);
            setSelection(refs);
        } else if (std::find(m_selection.begin(), m_selection.end(), *hit) == m_selection.end()) {
            setSelection({*hit});
        }
        m_drag = Drag::Move;
        return;
    }
    int titled = -1;
    for (const Slot &s : m_slots) {
        if (s.title.contains(pt))
            titled = s.band;
    }
    // Empty space in a body or title strip makes that band current; elsewhere the current band
    // becomes -1.
    m_currentBand = band >= 0 ? band : titled;
    // Without Shift the selection is cleared; with it the rubber band adds to the existing
    // selection.
    if (!adding)
        setSelection({});
    else
        Q_EMIT selectionChanged();
    m_drag = Drag::Rubber;
    m_rubber = QRectF(pt, pt);
    update();
}

void DesignSurface::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pt = toPage(event->position());
    if (m_drag == Drag::None) {
        if (handleAt(pt) >= 0) {
            const int h = handleAt(pt);
            // Vertical for the top and bottom middles, horizontal for the side middles, one
            // diagonal for top-left and bottom-right, the other for the remaining corners.
            setCursor(h == 1 || h == 5 ? Qt::SizeVerCursor
                    : h == 3 || h == 7 ? Qt::SizeHorCursor
                    : h == 0 || h == 4 ? Qt::SizeFDiagCursor
                                       : Qt::SizeBDiagCursor);
            return;
        }
        for (const Slot &s : m_slots) {
            if (std::abs(pt.y() - s.body.bottom()) <= 3 / m_zoom && pt.x() >= s.body.left()
                && pt.x() <= s.body.right()) {
                setCursor(Qt::SplitVCursor);
                return;
            }
        }
        unsetCursor();
        return;
    }
    const QPointF delta = pt - m_pressPage;
    switch (m_drag) {
    case Drag::Move: {
        const QRectF before = selectionBounds().translated(m_dragDelta);
        // Alt moves freely without grid or edge snapping; only the old and new areas are
        // repainted.
        m_dragDelta = (event->modifiers() & Qt::AltModifier) ? delta : snapDelta(delta);
        updatePageRect(before);
        updatePageRect(selectionBounds().translated(m_dragDelta));
        break;
    }
    case Drag::Resize: {
        const QRectF before = m_dragRect.translated(origin(m_selection.front().band));
        // Each move recomputes from the stored rect and the whole delta, so steps do not
        // accumulate; the rect may turn inside out and is normalized on release.
        QRectF r = m_document->object(m_page, m_selection.front())->rect;
        QPointF d = delta;
        if (m_snapGrid && m_grid > 0)
            d = QPointF(std::round(d.x() / m_grid) * m_grid, std::round(d.y() / m_grid) * m_grid);
        if (m_handle == 0 || m_handle == 6 || m_handle == 7)
            r.setLeft(r.left() + d.x());
        if (m_handle == 2 || m_handle == 3 || m_handle == 4)
            r.setRight(r.right() + d.x());
        if (m_handle == 0 || m_handle == 1 || m_handle == 2)
            r.setTop(r.top() + d.y());
        if (m_handle == 4 || m_handle == 5 || m_handle == 6)
            r.setBottom(r.bottom() + d.y());
        m_dragRect = r;
        updatePageRect(before.normalized());
        updatePageRect(r.translated(origin(m_selection.front().band)).normalized());
        break;
    }
    case Drag::BandResize: {
        const QRectF body = bandBody(m_dragBand);
        double height = std::max(0.0, pt.y() - body.top());
        if (m_snapGrid && m_grid > 0)
            height = std::round(height / m_grid) * m_grid;
        m_dragBandHeight = height;
        update();
        break;
    }
    case Drag::Rubber: {
        const QRectF before = m_rubber.normalized();
        // The press point stays as one corner; normalized handles dragging up or left.
        m_rubber.setBottomRight(pt);
        updatePageRect(before.united(m_rubber.normalized()));
        break;
    }
    case Drag::None:
        break;
    }
}

void DesignSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        commitDrag();
}

void DesignSurface::commitDrag()
{
    // The mode is cleared before the document edit, so the rebuild it triggers draws the committed
    // state without preview offsets.
    const Drag drag = std::exchange(m_drag, Drag::None);
    switch (drag) {
    case Drag::Move:
        if (!m_dragDelta.isNull()) {
            const QPointF delta = std::exchange(m_dragDelta, QPointF());
            // Passing bandAt and origin lets objects dropped over another band move into it, and
            // -1 keeps each drag its own undo step.
            const auto moved = m_document->moveObjects(
                m_page, m_selection, delta, -1, [this](const QPointF &pt) { return bandAt(pt); },
                [this](int band) { return origin(band); });
            // Indexes change when objects change band, so the selection becomes the refs the
            // document returns.
            setSelection(moved);
        }
        break;
    case Drag::Resize:
        // Nothing is pushed when the rect comes back unchanged, as when a handle is clicked
        // without moving.
        if (m_dragRect.normalized() != m_document->object(m_page, m_selection.front())->rect)
            m_document->setObjectRect(m_page, m_selection.front(), m_dragRect.normalized());
        break;
    case Drag::BandResize:
        if (m_dragBandHeight != bandBody(m_dragBand).height())
            m_document->resizeBand(m_page, m_dragBand, m_dragBandHeight);
        break;
    case Drag::Rubber: {
        const QRectF area = m_rubber.normalized();
        // Less than 2 page pixels both ways counts as a click; the press already cleared or kept
        // the selection.
        if (area.width() < 2 && area.height() < 2) {
            update();
            Q_EMIT selectionChanged();
            break;
        }
        // Objects touching the area are added to what was selected at press time; rects grow by
        // half a pixel so a zero-width line still intersects.
        std::vector<ObjectRef> refs = m_selection;
        for (const ObjectRef &r : m_document->objects(m_page)) {
            if (area.intersects(objectRect(r).normalized().adjusted(-0.5, -0.5, 0.5, 0.5))
                && std::find(refs.begin(), refs.end(), r) == refs.end())
                refs.push_back(r);
        }
        setSelection(refs);
        break;
    }
    case Drag::None:
        break;
    }
    m_dragDelta = {};
    update();
}

void DesignSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The first click of the pair selected the object; end whatever drag it began before editing.
    m_drag = Drag::None;
    m_dragDelta = {};
    m_rubber = {};
    if (const auto hit = objectAt(toPage(event->position()))) {
        setSelection({*hit});
        update();
        Q_EMIT editRequested(*hit);
    }
}

void DesignSurface::keyPressEvent(QKeyEvent *event)
{
    QPointF step;
    // Steps are one grid unit, or one pixel with Ctrl or when there is no grid.
    const double unit = (event->modifiers() & Qt::ControlModifier) || m_grid <= 0 ? 1 : m_grid;
    switch (event->key()) {
    case Qt::Key_Left:
        step = {-unit, 0};
        break;
    case Qt::Key_Right:
        step = {unit, 0};
        break;
    case Qt::Key_Up:
        step = {0, -unit};
        break;
    case Qt::Key_Down:
        step = {0, unit};
        break;
    case Qt::Key_Delete:
        deleteSelection();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selection.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            Q_EMIT editRequested(m_selection.front());
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    case Qt::Key_Escape:
        setSelection({});
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_selection.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Merge ids for this selection: m_arrowMerge 3 gives 0x10006 for moves and 0x10007 for size
    // changes, so repeated nudges merge but a move never merges with a resize.
    const int merge = 0x10000 + (m_arrowMerge & 0xffff) * 2;
    if (event->modifiers() & Qt::ShiftModifier) {
        if (m_selection.size() == 1) {
            QRectF r = m_document->object(m_page, m_selection.front())->rect;
            r.setWidth(std::max(0.0, r.width() + step.x()));
            r.setHeight(std::max(0.0, r.height() + step.y()));
            m_document->setObjectRect(m_page, m_selection.front(), r, merge + 1);
        } else {
            // With several objects each key press is its own undo step, as editObjects takes no
            // merge id.
            m_document->editObjects(m_page, m_selection, u"Resize"_s, [step](ReportObject &o) {
                o.rect.setWidth(std::max(0.0, o.rect.width() + step.x()));
                o.rect.setHeight(std::max(0.0, o.rect.height() + step.y()));
            });
        }
        return;
    }
    // No band callbacks are passed, so nudged objects stay in their lists and keep their indexes;
    // the returned refs are not needed.
    m_document->moveObjects(m_page, m_selection, step, merge);
}

void DesignSurface::copySelection()
{
    std::vector<ReportObject> objects;
    for (const ObjectRef &r : m_selection)
        objects.push_back(*m_document->object(m_page, r));
    if (!objects.empty())
        QGuiApplication::clipboard()->setMimeData(encodeObjects(objects));
}

void DesignSurface::cutSelection()
{
    copySelection();
    deleteSelection();
}

void DesignSurface::paste()
{
    const std::vector<ReportObject> objects = decodeObjects(QGuiApplication::clipboard()->mimeData());
    if (objects.empty())
        return;
    // The current band may be -1, which puts the pasted objects in the page's own list.
    const int band = m_currentBand;
    // Pasted where the last click was, or beside the originals.
    const QPointF at = m_lastClick ? *m_lastClick : objects.front().rect.topLeft() + QPointF(m_grid, m_grid);
    // Without a last click the copies go one grid step down and right of the originals: grid 10
    // and a first object at (30, 40) give (40, 50).
    setSelection(m_document->paste(m_page, band, objects, at));
}

void DesignSurface::deleteSelection()
{
    if (m_selection.empty())
        return;
    const auto refs = m_selection;
    // Cleared before deleting: the rebuild that follows drops only refs that fail to resolve, and
    // shifted indexes would otherwise select other objects.
    m_selection.clear();
    m_document->deleteObjects(m_page, refs);
    Q_EMIT selectionChanged();
}

void DesignSurface::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(FieldMimeType))
        event->acceptProposedAction();
}

void DesignSurface::dragMoveEvent(QDragMoveEvent *event)
{
    // A field can only be dropped on a band body.
    if (bandAt(toPage(event->position())) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignSurface::dropEvent(QDropEvent *event)
{
    const QPointF pt = toPage(event->position());
    const int band = bandAt(pt);
    const auto field = decodeField(event->mimeData());
    if (band < 0 || !field) {
        event->ignore();
        return;
    }
    QPointF at = pt - origin(band);
    // The drop point rounds to the nearest grid step, unlike a click, which floors.
    if (m_snapGrid && m_grid > 0)
        at = QPointF(std::round(at.x() / m_grid) * m_grid, std::round(at.y() / m_grid) * m_grid);
    // The field's data set and name go to bindField, which makes a memo showing them; that memo
    // becomes the selection.
    const ObjectRef made = m_document->bindField(m_page, band, at, field->first, field->second);
    setSelection({made});
    event->acceptProposedAction();
}

} // namespace quor::designer
