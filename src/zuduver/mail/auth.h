#pragma once

#include <QDialog>

// The SMTP authentication dialog: whether the outgoing server needs a login.
class TfrmSMTPauthentication final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmSMTPauthentication)
public:
    explicit TfrmSMTPauthentication(QWidget *parent = nullptr);
    ~TfrmSMTPauthentication() override;
};
