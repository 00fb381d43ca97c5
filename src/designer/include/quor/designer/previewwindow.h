#pragma once

#include <quor/report/template.h>

#include <QStringList>
#include <QWidget>

class QLabel;

namespace quor::report {
class ReportPreview;
}

namespace quor::designer {

// A template rendered as it stands in the designer, with sample values for every field it reads,
// shown page by page in the engine's preview control, zoomed from its tool bar (Ctrl++, Ctrl+-,
// Ctrl+0); Escape closes it. Nothing is saved.
class PreviewWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewWindow)

public:
    explicit PreviewWindow(QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // Renders the template as it stands (its path locates its pictures); the job's data set
    // `jobDataSet` gets `jobColumns` besides the fields the template reads. False with the
    // reason when it cannot be rendered.
    bool render(const report::Template &t, const QString &jobDataSet, const QStringList &jobColumns, QString *error);
    int pageCount() const { return m_pages; }
    // The text of the rendered pages, one item a line.
    QString text() const { return m_text; }
    // The zoom of the pages (1 shows them at 96 dpi).
    double zoom() const;
    void setZoom(double zoom);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showZoom();
    QLabel *m_summary;
    report::ReportPreview *m_preview;
    QLabel *m_zoomLabel;
    int m_pages = 0;
    QString m_text;
};

} // namespace quor::designer
