#pragma once

#include "prepared.h"

#include <QDialog>
#include <QPrinter>
#include <QScrollArea>

#include <functional>
#include <vector>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;
class Reporting;
class TConfSettings;

namespace quor::report {
class PreviewPage;
}

// The preview control: the prepared pages in a scroll area, one under the other (or several in
// a row when zoomed to many pages), with a current page, a zoom and a search.
class TReportPreview final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReportPreview)
public:
    enum class ZoomMode { WholePage, PageWidth, ManyPages, Factor };

    explicit TReportPreview(QWidget *parent = nullptr);
    ~TReportPreview() override;

    void setReport(const quor::report::PreparedReport &report);
    const quor::report::PreparedReport &report() const { return m_report; }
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

    quor::report::PreparedReport m_report;
    QWidget *m_canvas = nullptr;
    QGridLayout *m_grid = nullptr;
    std::vector<quor::report::PreviewPage *> m_pages;
    int m_page = 0;
    ZoomMode m_mode = ZoomMode::WholePage;
    double m_zoom = 1;
    int m_columns = 1;
    bool m_scrolling = false;
    QString m_highlight;
};

// The preview window of a prepared job: navigation, zoom, find, page setup, print, save as PDF,
// mail, and the support bundle. The job renderer creates one per printed or previewed job.
class TfrmOurPreview final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmOurPreview)
public:
    TfrmOurPreview(TConfSettings &settings, Reporting &reporting, QWidget *parent = nullptr);
    ~TfrmOurPreview() override;

    // Connects the prepared report to the preview control.
    void setReport(const quor::report::PreparedReport &report);
    // The job shown: its names, whether it is previewed, and the paths of the support bundle.
    void setJob(const QString &form, bool preview, const QString &file, const QString &preparedCopyPath,
        const QString &templateCopyPath);

    QToolBar *ToolBar1 = nullptr;
    QToolButton *tope = nullptr, *back = nullptr, *next = nullptr, *ending = nullptr;
    QToolButton *exportit = nullptr, *mailit = nullptr;
    QToolButton *PageSetup = nullptr, *Print = nullptr;
    QToolButton *Find = nullptr;
    QToolButton *ZoomWholePage = nullptr, *ZoomPageWidth = nullptr, *Zoom100p = nullptr, *zoomManyPages = nullptr;
    QPushButton *Button1 = nullptr;
    TReportPreview *Preview = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *Panels[5] = {};
    QMenu *PopupMenu1 = nullptr;
    QAction *SavethisreportandsendittoQuorbymail1 = nullptr;

    // The text the find command searches for; asked from a person when unset.
    std::function<QString()> askFindText;

public Q_SLOTS:
    void topeClick();
    void backClick();
    void nextClick();
    void endingClick();
    void exportitClick();
    void mailitClick();
    void PageSetupClick();
    void PrintClick();
    void FindClick();
    void ZoomWholePageClick();
    void ZoomPageWidthClick();
    void Zoom100pClick();
    void zoomManyPagesClick();
    void Button1Click();
    void SavethisreportandsendittoQuorbymail1Click();
    void PreviewPageChanged(int page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool formKeyDown(int key);

    TConfSettings &m_settings;
    Reporting &m_reporting;
    QPrinter m_printer;
    QString m_form, m_file, m_preparedCopyPath, m_templateCopyPath;
    bool m_preview = false;
};

using TfrmPreview = TfrmOurPreview;
