#pragma once

#include <quor/report/prepared.h>

#include <QScrollArea>

#include <vector>

class QGridLayout;

namespace quor::report {

class PreviewPage;

// The preview control: prepared pages in a scroll area, one under the other (or several in a row
// when zoomed to many pages), with a current page, a zoom and a search. A preview window or a
// designer puts it in its own frame and drives it through these calls.
class ReportPreview final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreview)
public:
    enum class ZoomMode { WholePage, PageWidth, ManyPages, Factor };

    explicit ReportPreview(QWidget *parent = nullptr);
    ~ReportPreview() override;

    // The pages are copied; the current page becomes the first.
    void setReport(const PreparedReport &report);
    const PreparedReport &report() const { return m_report; }
    int pageCount() const { return int(m_report.pages.size()); }
    // The current page, 1-based; 0 without pages.
    int page() const { return m_page; }
    void setPage(int page);
    void First() { setPage(1); }
    void Prior() { setPage(m_page - 1); }
    void Next() { setPage(m_page + 1); }
    void Last() { setPage(pageCount()); }

    void setZoomMode(ZoomMode mode);
    ZoomMode zoomMode() const { return m_mode; }
    // The zoom factor (1 shows the page at 96 dpi); setting it leaves the zoom modes.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // How many pages a row holds.
    int columns() const { return m_columns; }

    // Marks `text` on every page and goes to the first page from the current one on (then from
    // the start) that holds it. False when no page does.
    bool find(const QString &text);
    QString highlight() const { return m_highlight; }

Q_SIGNALS:
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    void followScroll();

    PreparedReport m_report;
    QWidget *m_canvas = nullptr;
    QGridLayout *m_grid = nullptr;
    std::vector<PreviewPage *> m_pages;
    int m_page = 0;
    ZoomMode m_mode = ZoomMode::WholePage;
    double m_zoom = 1;
    int m_columns = 1;
    bool m_scrolling = false;
    QString m_highlight;
};

} // namespace quor::report
