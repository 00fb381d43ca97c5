#pragma once

#include <QWidget>

class QPlainTextEdit;
class QStatusBar;

// A pie-shaped progress gauge with its percentage in the middle.
class TGauge final : public QWidget
{
    Q_OBJECT
public:
    explicit TGauge(QWidget *parent = nullptr);
    void setMaxValue(qint64 value);
    void setProgress(qint64 value);
    qint64 maxValue() const { return m_max; }
    qint64 progress() const { return m_progress; }
    int percent() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Works out the range of progress values that show the current percentage, so that the
    // progress of each line is taken without a division.
    void findSamePercent();

    qint64 m_max = 100;
    qint64 m_progress = 0;
    qint64 m_sameFrom = 0;
    qint64 m_sameTo = 1; // m_progress in [m_sameFrom, m_sameTo): the percentage stays
};

// The status window shown while a descriptor is processed: the gauge and a message box on the
// left; in debug mode a panel with the recent raw lines and the current line number on the
// right. The user cannot close it.
class TForm2 final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm2)
public:
    explicit TForm2(QWidget *parent = nullptr);
    // Shows Panel1 and widens the window for it.
    void showDebugPanel();

    TGauge *Gauge1;
    QPlainTextEdit *Memo1;
    QWidget *Panel1;
    QPlainTextEdit *Memo2;
    QStatusBar *StatusBar;
};
