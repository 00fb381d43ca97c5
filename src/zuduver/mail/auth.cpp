/*
 * Builds the SMTP authentication dialog in code and copies its three values between the controls
 * and a TConfSettings. loadSettings and saveSettings are the only link to the stored settings, so
 * edits in the dialog change nothing until the caller saves.
 */
#include <quor/zuduver/mail/auth.h>

#include <quor/zuduver/settings/settings.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TfrmSMTPauthentication::TfrmSMTPauthentication(QWidget *parent)
    : QDialog(parent)
    , enableAUTH(new QCheckBox(u"Enable authentication"_s, this))
    , au_user(new QLineEdit(this))
    , au_pass(new QLineEdit(this))
    , Button1(new QPushButton(u"Ok"_s, this))
{
    setObjectName(u"frmSMTPauthentication"_s);
    setWindowTitle(u"SMTP Authentication "_s);
    // Fixed at 299 by 132; the form layout arranges the four rows inside that size.
    setFixedSize(299, 132);
    enableAUTH->setObjectName(u"enableAUTH"_s);
    au_user->setObjectName(u"au_user"_s);
    au_pass->setObjectName(u"au_pass"_s);
    // Password echo only masks the display; text() still returns the plain value, and saveSettings
    // stores that value.
    au_pass->setEchoMode(QLineEdit::Password);
    Button1->setObjectName(u"Button1"_s);
    auto *layout = new QFormLayout(this);
    layout->addRow(enableAUTH);
    layout->addRow(u"User"_s, au_user);
    layout->addRow(u"Password"_s, au_pass);
    layout->addRow(Button1);
    // The dialog lives for the run: closing it only hides it.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmSMTPauthentication::~TfrmSMTPauthentication() = default;

void TfrmSMTPauthentication::loadSettings(const TConfSettings &settings)
{
    enableAUTH->setChecked(settings.enableAUTH);
    au_user->setText(settings.au_user);
    au_pass->setText(settings.au_pass);
}

void TfrmSMTPauthentication::saveSettings(TConfSettings &settings) const
{
    settings.enableAUTH = enableAUTH->isChecked();
    settings.au_user = au_user->text();
    settings.au_pass = au_pass->text();
}
