#include "outlook_set.h"

using namespace Qt::StringLiterals;

TfrmOutlookSet::TfrmOutlookSet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"frmOutlookSet"_s);
}

TfrmOutlookSet::~TfrmOutlookSet() = default;
