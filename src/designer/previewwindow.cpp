#include <quor/designer/previewwindow.h>

#include <quor/report/report.h>
#include <quor/report/widgets/previewpage.h>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quor::designer {

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_summary(new QLabel(this))
{
    setObjectName(u"DesignerPreview"_s);
    setWindowTitle(u"Preview with sample values"_s);
    resize(900, 1000);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_summary);
    auto *area = new QScrollArea(this);
    area->setBackgroundRole(QPalette::Dark);
    area->setWidgetResizable(true);
    auto *pages = new QWidget;
    m_layout = new QVBoxLayout(pages);
    m_layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_layout->setSpacing(12);
    area->setWidget(pages);
    outer->addWidget(area, 1);
}

bool PreviewWindow::render(
    const report::Template &t, const QString &jobDataSet, const QStringList &jobColumns, QString *error)
{
    report::Report report;
    report.setTemplate(t);
    // Sample rows (the engine's): the first shows each field's name, the others numbers, so that
    // both the placing of names and the formatting of numbers can be judged.
    QHash<QString, QStringList> jobFields;
    if (!jobDataSet.isEmpty())
        jobFields.insert(jobDataSet, jobColumns);
    report::bindSampleData(report, jobFields);
    report.setMaxPages(200);
    if (!report.prepare(error))
        return false;
    m_pages = report.pageCount();
    m_text.clear();
    for (const report::PreparedPage &page : report.prepared().pages) {
        auto *widget = new report::PreviewPage;
        widget->setPage(page);
        widget->setZoom(1);
        m_layout->addWidget(widget);
        m_text += page.text() + u'\n';
    }
    m_summary->setText(u"%1 page(s) with sample values; the template is not saved."_s.arg(m_pages));
    return true;
}

} // namespace quor::designer
