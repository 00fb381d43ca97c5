#pragma once

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TemplateDownload;

// Asks whether to download a template the job needs: download it now, go on with the one
// installed, or cancel the job. exec() returns ModalOk, ModalNo or ModalCancel.
class TfrmAlertforDownload final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmAlertforDownload)
public:
    enum ModalResult { ModalOk = 1, ModalCancel = 2, ModalNo = 7 };

    explicit TfrmAlertforDownload(TemplateDownload &download, QWidget *parent = nullptr);
    ~TfrmAlertforDownload() override;

    // Switches the main window's tray icon off.
    std::function<void()> trayOff;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn3 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

protected:
    void reject() override;

private:
    TemplateDownload &m_download;
};
