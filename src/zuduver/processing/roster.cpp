#include "roster.h"

using namespace Qt::StringLiterals;

TfrmRoster::TfrmRoster(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(u"frmRoster"_s);
    setWindowTitle(u"Quor Zuduver Client"_s);
}

TfrmRoster::~TfrmRoster() = default;
