/*
 * Builds the load-errors dialog in code: a caption label, a read-only text area that takes all
 * spare height, and a right-aligned default OK button that accepts the dialog. setErrors keeps the
 * list and shows it one entry per line.
 */
#include <quor/zuduver/xmldebug/ExErr.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmErrors::TfrmErrors(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"frmErrors"_s);
    resize(520, 300);
    auto *layout = new QVBoxLayout(this);
    Panel1 = new QLabel(u"  The following errors were encountered while loading the document:"_s, this);
    Panel1->setObjectName(u"Panel1"_s);
    layout->addWidget(Panel1);
    memErrors = new QPlainTextEdit(this);
    memErrors->setObjectName(u"memErrors"_s);
    memErrors->setReadOnly(true);
    memErrors->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Stretch factor 1 gives the text area every extra pixel when the dialog is resized, so the
    // label and button row keep their natural height.
    layout->addWidget(memErrors, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    pbOK = new QPushButton(u"&OK"_s, this);
    pbOK->setObjectName(u"pbOK"_s);
    pbOK->setDefault(true);
    buttons->addWidget(pbOK);
    layout->addLayout(buttons);
    connect(pbOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmErrors::~TfrmErrors() = default;

void TfrmErrors::setErrors(const QStringList &errors)
{
    m_errors = errors;
    // An empty list shows an empty text area; the kept copy is what errors() returns.
    memErrors->setPlainText(errors.join(u'\n'));
}
