#pragma once

#include <QDialog>

// The settings of the hand-off to the desktop mail program.
class TfrmOutlookSet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmOutlookSet)
public:
    explicit TfrmOutlookSet(QWidget *parent = nullptr);
    ~TfrmOutlookSet() override;
};
