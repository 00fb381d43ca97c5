#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TConfSettings;

// The SMTP authentication dialog: whether the outgoing server needs a login, and which. It lives
// for the run; closing it only hides it.
class TfrmSMTPauthentication final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmSMTPauthentication)
public:
    explicit TfrmSMTPauthentication(QWidget *parent = nullptr);
    ~TfrmSMTPauthentication() override;

    // Fills the controls from the settings, and writes them back.
    void loadSettings(const TConfSettings &settings);
    void saveSettings(TConfSettings &settings) const;

    QCheckBox *enableAUTH;
    QLineEdit *au_user;
    QLineEdit *au_pass;
    QPushButton *Button1;
};
