/*
 * Draws the progress gauge and builds the status window. The gauge keeps the range of progress
 * values that show the current percentage, so a setProgress call that stays inside that range
 * stores the value without dividing or repainting. The window starts narrow with the debug panel
 * hidden; showDebugPanel widens it and centres it again.
 */
#include <quor/exceldis/status.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
// The window is narrow while only the gauge and messages show, and wide with the debug panel.
constexpr int narrowWidth = 213;
constexpr int wideWidth = 619;
constexpr int windowHeight = 240;

void centre(QWidget *window)
{
    // Without a primary screen the window stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}
} // namespace

TGauge::TGauge(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(120, 120);
    // With max 100 and progress 0 this gives the range [lowest, 1).
    findSamePercent();
}

void TGauge::setMaxValue(qint64 value)
{
    // A negative maximum is held at 0, at which the gauge shows 0% for every value.
    m_max = qMax<qint64>(value, 0);
    findSamePercent();
    update();
}

void TGauge::setProgress(qint64 value)
{
    if (value >= m_sameFrom && value < m_sameTo) {
        m_progress = value;
        return;
    }
    const int before = percent();
    m_progress = value;
    findSamePercent();
    // Repaints only when the percentage itself moved.
    if (percent() != before)
        update();
}

void TGauge::findSamePercent()
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    if (m_max <= 0) {
        m_sameFrom = lowest;
        m_sameTo = highest;
        return;
    }
    // p per cent stands for the values v with p * max <= v * 100 < (p + 1) * max; below 0 and from
    // 100 on the figure is held at its bound.
    const qint64 p = percent();
    // Example: max 250 and progress 10 give p = 4, from (1000 + 99) / 100 = 10 and to (1250 + 99)
    // / 100 = 13, and the values 10 to 12 all give 4%.
    const auto ceilPercentOf = [this](qint64 percentage) { return (percentage * m_max + 99) / 100; };
    m_sameFrom = p == 0 ? lowest : ceilPercentOf(p);
    m_sameTo = p == 100 ? highest : ceilPercentOf(p + 1);
}

int TGauge::percent() const
{
    if (m_max <= 0)
        return 0;
    return int(qBound(qint64(0), m_progress * 100 / m_max, qint64(100)));
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 4;
    const QRect pie((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::black);
    painter.drawEllipse(pie);
    painter.setBrush(QColor(0, 128, 255));
    // Angles are in sixteenths of a degree from 12 o'clock, and a negative span runs clockwise:
    // 25% gives -1440, a quarter turn.
    painter.drawPie(pie, 90 * 16, -percent() * 360 * 16 / 100);
    QFont font(u"Arial"_s);
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pie, Qt::AlignCenter, u"%1%"_s.arg(percent()));
}

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(u"TForm2"_s);
    setWindowTitle(u"Quor Excel Dispatcher"_s);
    // Once closed, the window is deleted and the QPointer that ExcelRun keeps to it becomes null.
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setAutoFillBackground(true);

    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    Gauge1 = new TGauge(this);
    Gauge1->setObjectName(u"Gauge1"_s);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(66);
    left->addWidget(Gauge1, 1);
    left->addWidget(Memo1);
    layout->addLayout(left);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(u"Panel1"_s);
    auto *right = new QVBoxLayout(Panel1);
    right->setContentsMargins(0, 0, 0, 0);
    Memo2 = new QPlainTextEdit(Panel1);
    Memo2->setObjectName(u"Memo2"_s);
    Memo2->setReadOnly(true);
    StatusBar = new QStatusBar(Panel1);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->setSizeGripEnabled(false);
    right->addWidget(Memo2, 1);
    right->addWidget(StatusBar);
    layout->addWidget(Panel1, 2);
    // The panel is hidden until showDebugPanel, so the narrow window holds only the left column.
    Panel1->hide();

    setFixedSize(narrowWidth, windowHeight);
    centre(this);
}

void TForm2::showDebugPanel()
{
    Panel1->show();
    setFixedSize(wideWidth, windowHeight);
    // Centred again because the width changed.
    centre(this);
}
