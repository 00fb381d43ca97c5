/*
 * Edits the remarks of the catalogue's current row in a fixed-size modal dialog. The constructor
 * fills a monospaced, unwrapped memo from the row's remarks value. done() writes the memo back
 * into the table's edit buffer, but only when the result is Accepted. Every way of closing (OK,
 * Cancel, Escape) passes through done(), so that one check decides whether the buffer changes, and
 * posting or cancelling stays with the caller.
 */
#include <quor/zuduver/catalogue/FormRemarks.h>

#include <quor/zuduver/catalogue/reportstable.h>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmFormRemarks::TfrmFormRemarks(ReportsTable &table, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_table(table)
{
    setObjectName(u"frmFormRemarks"_s);
    setWindowTitle(u"Remarks"_s);
    setFixedSize(591, 361);
    setModal(true);

    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(u"DBMemo1"_s);
    DBMemo1->setFixedHeight(315);
    DBMemo1->setFont(QFont(u"Courier New"_s, 9));
    DBMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read once at construction, so a change to the row made while the dialog is open is not shown
    // in the memo.
    DBMemo1->setPlainText(table.value(ReportsTable::remarks).toString());

    Button1 = new QPushButton(u"&Ok-save"_s, this);
    Button1->setObjectName(u"Button1"_s);
    Button2 = new QPushButton(u"&Cancel"_s, this);
    Button2->setObjectName(u"Button2"_s);
    // Enter belongs to the memo; only the buttons themselves (and Escape) end the dialog.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(DBMemo1);
    layout->addLayout(buttons);
}

TfrmFormRemarks::~TfrmFormRemarks() = default;

// Overriding done rather than connecting to accepted catches every path that ends the dialog;
// reject and Escape arrive here with another result and skip the write.
void TfrmFormRemarks::done(int result)
{
    if (result == QDialog::Accepted)
        m_table.setValue(ReportsTable::remarks, DBMemo1->toPlainText());
    // Called after the write so the buffer already holds the text when exec() returns to the
    // caller.
    QDialog::done(result);
}
