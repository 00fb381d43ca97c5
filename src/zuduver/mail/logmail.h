#pragma once

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;

// The "email status" window: the log of a mail being sent, with a progress bar. One window
// serves the whole run.
class TfrmEmailStatus final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmEmailStatus)
public:
    explicit TfrmEmailStatus(QWidget *parent = nullptr);
    ~TfrmEmailStatus() override;

    // The run's window, created at first use and destroyed with the application.
    static TfrmEmailStatus &instance();

    QPlainTextEdit *log;
    QProgressBar *bar;
};
