#pragma once

#include <QMainWindow>

// The roster window: the list of the batch's jobs, where the user chooses what each job does.
// In headless mode it is the run's main window.
class TfrmRoster final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmRoster)
public:
    explicit TfrmRoster(QWidget *parent = nullptr);
    ~TfrmRoster() override;
};
