#pragma once

#include <quor/zuduver/intake/parsingxml.h>

#include <memory>

class TDatafiles;
class TfrmStatusW;
class Tquormenu;

// The batch as the user sees it: the progress window, the main window's tray icon and the
// template alert.
class ProgramIntakeView final : public IntakeView
{
public:
    ProgramIntakeView(Tquormenu &menu, TDatafiles &dm);
    ~ProgramIntakeView() override;

    void showProgress() override;
    void setProgress(int value) override;
    void setProgressCaption(const QString &caption) override;
    void closeProgress() override;
    void setTray(bool on) override;
    AlertResult askTemplateDownload(TemplateDownload &download, bool allowKeep) override;
    void requestEndOfRun() override;

private:
    TfrmStatusW &status();

    Tquormenu &m_menu;
    TDatafiles &m_dm;
    std::unique_ptr<TfrmStatusW> m_status;
};
