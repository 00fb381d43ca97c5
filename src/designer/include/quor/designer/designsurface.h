#pragma once

#include <quor/designer/designdocument.h>
#include <quor/report/prepared.h>

#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>

namespace quor::report {
class DesignItems;
}

namespace quor::designer {

// One page of a template as a designer shows it: the paper at its size with its margins, the
// bands stacked with their titles, each object drawn by the engine's painter. Objects are
// selected with the mouse (shift adds, a rubber band selects what it covers), moved and resized
// with the mouse or the arrow keys (shift resizes, control moves by one pixel), snapped to the
// grid and to the edges of other objects; a band's lower edge drags its height. Fields dropped
// from the data tree become memos bound to them. Every change goes through the document.
class DesignSurface final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesignSurface)

public:
    DesignSurface(DesignDocument *document, int page, QWidget *parent = nullptr);
    ~DesignSurface() override;

    int pageIndex() const { return m_page; }
    void setPageIndex(int page);

    // 1.0 shows the page at 96 dpi.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    void setGrid(double step) { m_grid = step; }
    double grid() const { return m_grid; }
    void setSnapToGrid(bool on) { m_snapGrid = on; }
    void setShowGrid(bool on);

    const std::vector<ObjectRef> &selection() const { return m_selection; }
    void setSelection(const std::vector<ObjectRef> &refs);
    void selectAll();
    // The band selected (clicked), -1 for none; commands that insert use it.
    int currentBand() const { return m_currentBand; }
    void setCurrentBand(int band);
    // Where an inserted object goes in the current band: the last click, or its top-left corner.
    QPointF insertPoint() const;

    // Geometry in page coordinates (pixels at 96 dpi from the paper's top-left corner).
    QRectF bandBody(int band) const;
    QRectF bandTitle(int band) const;
    // The top-left of the area an object's rectangle is relative to: its band's body, or the
    // printable area for the page's own objects.
    QPointF origin(int band) const;
    QRectF objectRect(ObjectRef ref) const;
    QSizeF pageSize() const;
    // The band whose body holds `pagePoint`, or -1.
    int bandAt(const QPointF &pagePoint) const;
    QPointF toPage(const QPointF &widgetPoint) const { return widgetPoint / m_zoom; }
    QPointF toWidget(const QPointF &pagePoint) const { return pagePoint * m_zoom; }

    // Clipboard commands on the selection.
    void copySelection();
    void cutSelection();
    void paste();
    void deleteSelection();

    // How many objects the last paint drew (for the benchmark and tests).
    int lastPaintedObjects() const { return m_painted; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged();
    // The user asked to edit an object's content: a double-click on it, or Enter with it the only
    // object selected.
    void editRequested(quor::designer::ObjectRef ref);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Drag { None, Move, Resize, BandResize, Rubber };
    struct Slot
    {
        int band;
        QRectF title, body;
    };

    void rebuild();
    void invalidateItems();
    const report::PreparedItem &itemFor(ObjectRef ref);
    std::optional<ObjectRef> objectAt(const QPointF &pagePoint) const;
    int handleAt(const QPointF &pagePoint) const; // resize handle of a lone selection, -1 none
    QPointF snapDelta(const QPointF &delta) const;
    QRectF selectionBounds() const;
    void updatePageRect(const QRectF &pageRect);
    void commitDrag();

    DesignDocument *m_document;
    int m_page;
    double m_zoom = 1;
    double m_grid = 7.56; // 2 mm
    bool m_snapGrid = true;
    bool m_showGrid = true;
    std::vector<Slot> m_slots;
    std::vector<int> m_slotOfBand;
    std::unique_ptr<report::DesignItems> m_items;
    QHash<quint64, report::PreparedItem> m_cache;
    std::vector<ObjectRef> m_selection;
    int m_currentBand = -1;
    std::optional<QPointF> m_lastClick;

    Drag m_drag = Drag::None;
    QPointF m_pressPage;
    QPointF m_dragDelta; // snapped, while moving
    QRectF m_dragRect; // while resizing one object, relative to its origin
    int m_handle = -1;
    int m_dragBand = -1;
    double m_dragBandHeight = 0;
    QRectF m_rubber;
    int m_arrowMerge = 0;
    int m_painted = 0;
};

} // namespace quor::designer
