/*
 * A fixed-size dialog with a title bar but no window buttons, showing a 0–100 progress gauge that
 * fills it and sits centred on the primary screen.
 */
#include <quor/zuduver/intake/statusw.h>

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmStatusW::TfrmStatusW(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , gauge(new QProgressBar(this))
{
    setObjectName(u"frmStatusW"_s);
    setWindowTitle(u"Please, wait..."_s);
    gauge->setObjectName(u"gauge"_s);
    gauge->setRange(0, 100);
    gauge->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gauge);
    // The size is fixed before centring so rect() already holds its final 255 by 25 pixels.
    setFixedSize(255, 25);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmStatusW::~TfrmStatusW() = default;

void TfrmStatusW::setPosition(int value)
{
    // Values outside 0–100 are clamped, e.g. 140 shows as 100; repaint() paints at once, so the
    // bar moves even while the caller keeps the event loop busy.
    gauge->setValue(qBound(0, value, 100));
    repaint();
}

int TfrmStatusW::position() const
{
    return gauge->value();
}
