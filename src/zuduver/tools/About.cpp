/*
 * Builds the About dialog and refills its text box each time the dialog is shown: the memory
 * figures, the system and kernel line, the Edition the caller set and the program version, and
 * then centres the dialog on the primary screen's free area. Memory comes from /proc/meminfo, and
 * sysinfo() fills whatever that leaves at zero. The two address labels have the dialog as their
 * event filter, so a left click hands the web address, or the e-mail address as a mailto: address,
 * to the desktop's handler.
 */
#include <quor/zuduver/tools/About.h>

#include <quor/platform/desktopservices.h>
#include <quor/shared/useful.h>

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QVBoxLayout>

#include <quor_config.h>

#include <sys/sysinfo.h>

using namespace Qt::StringLiterals;

namespace {

// Example: 1000000000 bytes are 953.67431640625 MiB, 953.6743 at 7 significant digits, written
// "953.674".
QString mebibytes(quint64 bytes)
{
    // Rounded to 7 significant digits first, then written with 3 decimals.
    const double rounded = QString::number(double(bytes) / 1048576.0, 'g', 7).toDouble();
    return QString::number(rounded, 'f', 3);
}

// Available and total physical memory. The kernel's estimate of what can be had without
// swapping is the figure users know as free memory; sysinfo() when /proc cannot be read.
void physicalMemory(quint64 &available, quint64 &total)
{
    available = total = 0;
    QFile meminfo(u"/proc/meminfo"_s);
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            // simplified() collapses the runs of blanks, so "MemTotal:       16318252 kB" splits
            // into name, number and unit; /proc/meminfo counts in kibibytes, hence the factor
            // 1024.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            if (fields[0] == "MemTotal:")
                total = fields[1].toULongLong() * 1024;
            else if (fields[0] == "MemAvailable:")
                available = fields[1].toULongLong() * 1024;
        }
    }
    struct sysinfo info = {};
    // Only the figures still at zero are taken from sysinfo(), whose sizes count in units of
    // mem_unit bytes; its free memory is not the kernel's estimate of what is available.
    if ((total == 0 || available == 0) && sysinfo(&info) == 0) {
        if (total == 0)
            total = quint64(info.totalram) * info.mem_unit;
        if (available == 0)
            available = quint64(info.freeram) * info.mem_unit;
    }
}

QLabel *addressLabel(const QString &name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setToolTip(hint);
    label->setStyleSheet(u"color: blue; font-weight: bold; text-decoration: underline;"_s);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"AboutBox"_s);
    setWindowTitle(u"About us, by the way..."_s);
    setProperty("helpContext", 2010);
    // Closing only hides the dialog, so it can be shown again and its Edition and lines read after
    // it closes.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);
    Image1->setPixmap(QPixmap(u":/quor/about/about-picture.png"_s));
    Image1->setAlignment(Qt::AlignCenter);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    URLLabel = addressLabel(u"URLLabel"_s, QStringLiteral(QUOR_VENDOR_SITE),
        u"Clicking on this web address will make your web browser jump there !"_s, this);
    EmailLabel = addressLabel(u"EmailLabel"_s, QStringLiteral(QUOR_SUPPORT_EMAIL),
        u"Clicking on this email address will prepare an email to us."_s, this);
    URLLabel->installEventFilter(this);
    EmailLabel->installEventFilter(this);

    Button1 = new QPushButton(u"&Ok"_s, this);
    Button1->setObjectName(u"Button1"_s);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto *addresses = new QVBoxLayout;
    // One row per address: a caption at least 50 pixels wide, so both addresses start at the same
    // place, and the label taking the rest of the width.
    for (auto [caption, label] : {std::pair {u"web:"_s, URLLabel}, std::pair {u"e-mail:"_s, EmailLabel}}) {
        auto *row = new QHBoxLayout;
        auto *title = new QLabel(caption, this);
        title->setMinimumWidth(50);
        row->addWidget(title);
        row->addWidget(label, 1);
        addresses->addLayout(row);
    }
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(addresses, 1);
    bottom->addWidget(Button1, 0, Qt::AlignBottom);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(bottom);
    // With SetFixedSize the dialog's size follows from its contents, so this 480 by 150 text box
    // sets its width.
    Memo1->setFixedSize(480, 150);
    // A fixed border: the window keeps the size of its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TAboutBox::~TAboutBox() = default;

QString TAboutBox::memoryLine(quint64 availableBytes, quint64 totalBytes)
{
    return u"Total Free RAM: "_s + mebibytes(availableBytes) + u" / "_s + mebibytes(totalBytes) + u" M"_s;
}

QString TAboutBox::systemLine()
{
    return QSysInfo::prettyProductName() + u", kernel "_s + QSysInfo::kernelVersion() + u", "_s
        + QSysInfo::currentCpuArchitecture();
}

QStringList TAboutBox::lines() const
{
    return Memo1->toPlainText().split(u'\n');
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Filled on every showing, before the base class handles the event, so the memory figures are
    // current each time the dialog opens.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutBox::FormShow()
{
    Memo1->clear();
    quint64 available = 0;
    quint64 total = 0;
    physicalMemory(available, total);
    Memo1->appendPlainText(memoryLine(available, total));
    Memo1->appendPlainText(systemLine());
    Memo1->appendPlainText(Edition);
    Memo1->appendPlainText(u"Version:"_s + Useful::VersionText());
    // The frame is moved so its centre is the centre of the screen's area without panels: for a
    // 1920 by 1040 area at the origin and a 500 by 400 dialog the top-left corner goes to (710,
    // 320). Without a primary screen the position stays.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release over one of the two labels is handled and swallowed; every other
    // event takes the base class's path.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == URLLabel) {
            desktop::openUrl(URLLabel->text());
            return true;
        }
        if (watched == EmailLabel) {
            // No blank after the colon: mail programs here take it into the address.
            desktop::openUrl(u"mailto:"_s + EmailLabel->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
