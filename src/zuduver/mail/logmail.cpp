#include <quor/zuduver/mail/logmail.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

TfrmEmailStatus::TfrmEmailStatus(QWidget *parent)
    : QDialog(parent)
    , log(new QPlainTextEdit(this))
    , bar(new QProgressBar(this))
{
    setObjectName(u"frmEmailStatus"_s);
    setWindowTitle(u"email status"_s);
    // A log beside the mail form: it never keeps the program running once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(455, 132);
    log->setObjectName(u"log"_s);
    log->setReadOnly(true);
    bar->setObjectName(u"bar"_s);
    bar->setRange(0, 100);
    bar->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(log, 1);
    layout->addWidget(bar);
}

TfrmEmailStatus::~TfrmEmailStatus() = default;

void TfrmEmailStatus::showBeside(QWidget *owner)
{
    if (!owner || !owner->isVisible()) {
        show();
        raise();
        return;
    }
    QWidget *ownerWindow = owner->window();
    const QRect form = ownerWindow->frameGeometry();
    const QScreen *screen = ownerWindow->screen() ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(form.topLeft(), form.size() * 3);
    // The frame of a window not shown yet is unknown: allow for a title bar and borders.
    const QSize own = isVisible() ? frameGeometry().size() : size() + QSize(8, 32);
    const int gap = 8;
    const QList<QPoint> places {
        {form.right() + 1 + gap, form.top()},
        {form.left(), form.bottom() + 1 + gap},
        {form.left() - gap - own.width(), form.top()},
        {form.left(), form.top() - gap - own.height()},
    };
    // The first place that fits on the screen; when none does (a small screen), the one that
    // covers the least of the form once kept on the screen.
    QPoint at;
    qint64 leastCovered = -1;
    for (const QPoint &place : places) {
        if (area.contains(QRect(place, own))) {
            at = place;
            break;
        }
        const QPoint kept(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() + 1 - own.width())),
            std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() + 1 - own.height())));
        const QRect covered = QRect(kept, own).intersected(form);
        const qint64 coveredArea = qint64(covered.width()) * covered.height();
        if (leastCovered < 0 || coveredArea < leastCovered) {
            leastCovered = coveredArea;
            at = kept;
        }
    }
    move(at);
    // A window that belongs to the modal form is kept above it and is not blocked by its modality.
    create();
    if (windowHandle() && ownerWindow->windowHandle())
        windowHandle()->setTransientParent(ownerWindow->windowHandle());
    show();
    raise();
}
