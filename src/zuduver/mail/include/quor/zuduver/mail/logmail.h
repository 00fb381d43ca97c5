#pragma once

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;

// The "email status" window: the log of a mail being sent, with a progress bar. The program owns
// one for the whole run and hands it to the mail forms it opens.
class TfrmEmailStatus final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmEmailStatus)
public:
    explicit TfrmEmailStatus(QWidget *parent = nullptr);
    ~TfrmEmailStatus() override;

    // Shows the window beside `owner` (to its right, else below, left or above, wherever it fits
    // on the screen) and keeps it above it. A modal `owner` does not block it: the window belongs
    // to it while it is shown.
    void showBeside(QWidget *owner);

    QPlainTextEdit *log;
    QProgressBar *bar;
};
