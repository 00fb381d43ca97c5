#pragma once

#include <QDialog>

// The download settings window: where templates and help come from (HTTP or FTP).
class TfrmDwnSettings final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmDwnSettings)
public:
    explicit TfrmDwnSettings(QWidget *parent = nullptr);
    ~TfrmDwnSettings() override;
};
