#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About window: the product picture, a few lines about the running system, and the vendor's
// web and e-mail addresses, which open the browser and the mail program when clicked.
class TAboutBox final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutBox)
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    // "TERMINAL SERVICES Edition", "ACTIVE DIRECTORY SERVICES Edition" or empty; set before the
    // window is shown.
    QString Edition;

    // The lines of Memo1, as filled when the window is shown.
    QStringList lines() const;

    // "Total Free RAM: " with the available and the total physical memory in mebibytes, each
    // with 3 decimals after rounding to 7 significant digits.
    static QString memoryLine(quint64 availableBytes, quint64 totalBytes);
    // This system's name and version, and the kernel's.
    static QString systemLine();

    QLabel *Image1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *URLLabel = nullptr;
    QLabel *EmailLabel = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
};
