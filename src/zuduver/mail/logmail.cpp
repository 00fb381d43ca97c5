#include <quor/zuduver/mail/logmail.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmEmailStatus::TfrmEmailStatus(QWidget *parent)
    : QDialog(parent)
    , log(new QPlainTextEdit(this))
    , bar(new QProgressBar(this))
{
    setObjectName(u"frmEmailStatus"_s);
    setWindowTitle(u"email status"_s);
    resize(455, 132);
    log->setObjectName(u"log"_s);
    log->setReadOnly(true);
    bar->setObjectName(u"bar"_s);
    bar->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(log, 1);
    layout->addWidget(bar);
}

TfrmEmailStatus::~TfrmEmailStatus() = default;
