#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The load errors window of the XML debugger: the error lines of a document that could not be
// loaded, one a line, and "&OK". Its caption is set by whoever shows it.
class TfrmErrors final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmErrors)

public:
    explicit TfrmErrors(QWidget *parent = nullptr);
    ~TfrmErrors() override;

    // Copies the lines into the text, replacing what it showed.
    void setErrors(const QStringList &errors);
    QStringList errors() const { return m_errors; }

    QLabel *Panel1 = nullptr;
    QPlainTextEdit *memErrors = nullptr;
    QPushButton *pbOK = nullptr;

private:
    QStringList m_errors;
};
