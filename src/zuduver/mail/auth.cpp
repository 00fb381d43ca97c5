#include "auth.h"

using namespace Qt::StringLiterals;

TfrmSMTPauthentication::TfrmSMTPauthentication(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"frmSMTPauthentication"_s);
}

TfrmSMTPauthentication::~TfrmSMTPauthentication() = default;
