#include <quor/zuduver/settings/frmDwnlSettings.h>

using namespace Qt::StringLiterals;

TfrmDwnSettings::TfrmDwnSettings(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"frmDwnSettings"_s);
}

TfrmDwnSettings::~TfrmDwnSettings() = default;
