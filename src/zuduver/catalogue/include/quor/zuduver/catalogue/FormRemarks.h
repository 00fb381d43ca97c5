#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class ReportsTable;

// The remarks editor: the remarks of the catalogue's current row in a memo. OK ("&Ok-save") puts
// the memo's text into the row's edit buffer, which the caller then posts; Cancel (Escape) leaves
// the buffer alone for the caller to cancel.
class TfrmFormRemarks final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmFormRemarks)
public:
    explicit TfrmFormRemarks(ReportsTable &table, QWidget *parent = nullptr);
    ~TfrmFormRemarks() override;

    void done(int result) override;

    QPlainTextEdit *DBMemo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

private:
    ReportsTable &m_table;
};
