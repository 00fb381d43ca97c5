#pragma once

#include <QDialog>

class QProgressBar;

// The small progress window of a batch: "Please, wait..." and one bar from 0 to 100.
class TfrmStatusW final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmStatusW)
public:
    explicit TfrmStatusW(QWidget *parent = nullptr);
    ~TfrmStatusW() override;

    // Values past 100 keep the bar full.
    void setPosition(int value);
    int position() const;

    QProgressBar *gauge = nullptr;
};
