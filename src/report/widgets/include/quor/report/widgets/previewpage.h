#pragma once

#include <quor/report/prepared.h>

#include <QWidget>

namespace quor::report {

// Shows one prepared page scaled to the widget (keeping the paper's proportions), with the
// search text marked. The preview window places these in its scroll area.
class PreviewPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewPage)

public:
    explicit PreviewPage(QWidget *parent = nullptr);

    // The page is copied; an empty page shows blank paper.
    void setPage(const PreparedPage &page);
    const PreparedPage &page() const { return m_page; }
    // 1.0 shows the page at 96 dpi (100 %).
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    void setHighlight(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PreparedPage m_page;
    double m_zoom = 1;
    QString m_highlight;
};

} // namespace quor::report
