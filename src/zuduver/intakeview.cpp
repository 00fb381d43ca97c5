/*
 * Connects the intake batch's view calls to the program's windows: a progress window made on first
 * use and destroyed on close, the menu's tray state, and the modal template alert. The end of a
 * run is signalled through the data module's EndRun flag before the application is told to quit.
 */
#include "intakeview.h"

#include "menu.h"
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/alertfordown.h>
#include <quor/zuduver/intake/statusw.h>
#include <quor/zuduver/intake/templatedownload.h>

#include <QCoreApplication>
#include <QPushButton>

ProgramIntakeView::ProgramIntakeView(Tquormenu &menu, TDatafiles &dm)
    : m_menu(menu)
    , m_dm(dm)
{ }

ProgramIntakeView::~ProgramIntakeView() = default;

TfrmStatusW &ProgramIntakeView::status()
{
    // Made lazily, so setProgress or setProgressCaption before showProgress also build the window.
    // After closeProgress the next call makes a fresh one.
    if (!m_status)
        m_status = std::make_unique<TfrmStatusW>();
    return *m_status;
}

void ProgramIntakeView::showProgress()
{
    status().show();
}

void ProgramIntakeView::setProgress(int value)
{
    status().setPosition(value);
}

void ProgramIntakeView::setProgressCaption(const QString &caption)
{
    status().setWindowTitle(caption);
}

void ProgramIntakeView::closeProgress()
{
    m_status.reset();
}

void ProgramIntakeView::setTray(bool on)
{
    m_menu.setTrayActive(on);
}

IntakeView::AlertResult ProgramIntakeView::askTemplateDownload(TemplateDownload &download, bool allowKeep)
{
    if (!ui::interactive())
        return IntakeView::askTemplateDownload(download, allowKeep);
    TfrmAlertforDownload alert(download);
    alert.BitBtn2->setEnabled(allowKeep);
    alert.trayOff = [this] { m_menu.setTrayActive(false); };
    switch (alert.exec()) {
    case TfrmAlertforDownload::ModalOk:
        return AlertResult::Ok;
    case TfrmAlertforDownload::ModalNo:
        return AlertResult::No;
    default:
        return AlertResult::Cancel;
    }
}

void ProgramIntakeView::requestEndOfRun()
{
    m_dm.EndRun = true;
    // Pending events run once before quit is requested.
    QCoreApplication::processEvents();
    QCoreApplication::quit();
}
