#pragma once

#include <quor/report/template.h>

#include <QObject>
#include <QUndoStack>

#include <functional>
#include <vector>

namespace quor::designer {

// An object of a page: `band` is the index of its band in the page's bands, or -1 for the
// objects placed on the page itself; `index` its place in that list (its z-order).
struct ObjectRef
{
    int band = -1;
    int index = -1;
    bool operator==(const ObjectRef &) const = default;
    auto operator<=>(const ObjectRef &) const = default;
};

enum class Alignment { Left, Right, Top, Bottom, CenterHorizontally, CenterVertically };
enum class SameSize { Width, Height, Both };

// The template a designer edits. Every change replaces one page of it through a command on the
// undo stack, so each one can be undone and redone; the commands below are what the design
// surface, the inspector and the data tree call.
class DesignDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesignDocument)

public:
    explicit DesignDocument(QObject *parent = nullptr);

    // A new report: one A4 portrait page with 10 mm margins.
    static report::Template newTemplate();
    // A new object of `kind` with the defaults of new objects (Arial 10 point), at `rect`.
    static report::ReportObject newObject(report::ReportObject::Kind kind, const QRectF &rect);
    static QString bandClassName(report::BandType type);
    static QString bandTitle(report::BandType type);

    void newReport();
    // Opens a template; false with the reader's error (which names the line) when it cannot be read.
    bool open(const QString &path, QString *error);
    // Writes the template to `path`; false with the reason when it cannot be written (the old file
    // stays whole). The document takes the path and is clean after a successful save.
    bool save(const QString &path, QString *error);
    // The template as `.fr3` XML.
    QByteArray toXml() const;

    const report::Template &reportTemplate() const { return m_template; }
    QString path() const { return m_template.path; }
    QUndoStack *undoStack() { return &m_undo; }
    bool isModified() const { return !m_undo.isClean(); }

    int pageCount() const { return int(m_template.pages.size()); }
    const report::Page &page(int index) const { return m_template.pages.at(index); }
    const report::ReportObject *object(int page, ObjectRef ref) const;
    // Every object of a page, bands in order, then the page's own.
    std::vector<ObjectRef> objects(int page) const;

    // Replaces page `index` by `after` through an undoable command named `text`. Commands with
    // the same `mergeId` (not -1) that follow each other become one (arrow-key moves).
    void changePage(int index, const report::Page &after, const QString &text, int mergeId = -1);

    // The commands. Each returns what it made, where it makes something.
    int insertBand(int page, report::BandType type);
    void resizeBand(int page, int band, double height);
    // A new object of `kind` at `at` in `band` (-1: on the page), with the defaults of new
    // objects; `init` may change it before it is inserted (a barcode's type).
    ObjectRef insertObject(int page, int band, report::ReportObject::Kind kind, const QPointF &at,
        const std::function<void(report::ReportObject &)> &init = {});
    // Moves objects by `delta` and returns where they are now. With `bandOf` and `originOf` (the
    // band at a point of the page, -1 for none, and the point a band's objects are relative to,
    // both in page coordinates) an object of a band whose new top-left lies in another band moves
    // into that band; objects of the page itself stay on the page.
    std::vector<ObjectRef> moveObjects(int page, const std::vector<ObjectRef> &refs, const QPointF &delta,
        int mergeId = -1, const std::function<int(const QPointF &)> &bandOf = {},
        const std::function<QPointF(int)> &originOf = {});
    void setObjectRect(int page, ObjectRef ref, const QRectF &rect, int mergeId = -1);
    // Applies `edit` to each object, as one command.
    void editObjects(int page, const std::vector<ObjectRef> &refs, const QString &text,
        const std::function<void(report::ReportObject &)> &edit);
    void editBand(int page, int band, const QString &text, const std::function<void(report::Band &)> &edit);
    void deleteObjects(int page, const std::vector<ObjectRef> &refs);
    void deleteBand(int page, int band);
    // A new report page (A4 portrait, 10 mm margins) after page `after`; returns its index.
    int insertPage(int after);
    // Deletes report page `page`, with the subreports that show it. False for the last page: a
    // report keeps at least one.
    bool deletePage(int page);
    // A memo bound to `dataSet`.`field` at `at` in `band`: the field's expression and its name
    // as the data set and field of the memo.
    ObjectRef bindField(int page, int band, const QPointF &at, const QString &dataSet, const QString &field);
    void align(int page, const std::vector<ObjectRef> &refs, Alignment how);
    void sameSize(int page, const std::vector<ObjectRef> &refs, SameSize how);
    // Moves the objects to the end (front) or the start (back) of their band's list.
    void bringToFront(int page, const std::vector<ObjectRef> &refs);
    void sendToBack(int page, const std::vector<ObjectRef> &refs);
    // Pastes copies of `objects` into `band`, renamed where their names are taken, offset so that
    // the first lands at `at`. Returns the new objects.
    std::vector<ObjectRef> paste(
        int page, int band, const std::vector<report::ReportObject> &objects, const QPointF &at);

    // A name not yet used by any band or object: `prefix` followed by the first free number.
    QString uniqueName(const QString &prefix) const;

Q_SIGNALS:
    // Page `index` changed (by a command, an undo or a redo).
    void pageChanged(int index);
    // Pages were added or removed.
    void pagesChanged();
    // The whole template was replaced (new, open).
    void templateReset();

private:
    friend class PageCommand;
    friend class PagesCommand;
    void setPage(int index, const report::Page &page);
    void setPages(const std::vector<report::Page> &pages);
    // Sets the design tops of the bands so that they follow each other in display order.
    static void restack(report::Page &page);

    report::Template m_template;
    QUndoStack m_undo;
};

// The order in which a designer shows the bands of a page: title and headers at the top, the data
// bands and their headers, footers and groups in their design order, the summary, the footers at
// the bottom; a child band right after the band that names it.
std::vector<int> bandDisplayOrder(const report::Page &page);

} // namespace quor::designer
