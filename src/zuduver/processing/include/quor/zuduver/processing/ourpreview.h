#pragma once

#include <quor/report/prepared.h>
#include <quor/report/widgets/reportpreview.h>
#include <quor/zuduver/processing/renderhost.h>

#include <QDialog>
#include <QPrinter>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;
class TConfSettings;
class TfrmEmailStatus;

// The preview control of the engine, under the name the preview window gives it.
using TReportPreview = quor::report::ReportPreview;

// The preview window of a prepared job: navigation, zoom, find, page setup, print, save as PDF,
// mail, and the support bundle. The program's render host shows one per previewed job; its
// commands go to the renderer's PreviewActions.
class TfrmOurPreview final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmOurPreview)
public:
    // `emailStatus` is the window the support bundle's mail form logs its send to.
    TfrmOurPreview(
        TConfSettings &settings, PreviewActions &actions, TfrmEmailStatus &emailStatus, QWidget *parent = nullptr);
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
    PreviewActions &m_actions;
    TfrmEmailStatus &m_emailStatus;
    QPrinter m_printer;
    QString m_form, m_file, m_preparedCopyPath, m_templateCopyPath;
    bool m_preview = false;
};

using TfrmPreview = TfrmOurPreview;
