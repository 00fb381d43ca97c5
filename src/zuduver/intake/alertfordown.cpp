/*
 * Asks the user, before printing, whether to download the template the system asked for, print
 * with the one at hand, or cancel, and closes with ModalOk, ModalNo or ModalCancel as the result.
 * While the dialog exists, the TemplateDownload's statusText writes to its status bar; the
 * destructor unhooks it, so the download never writes to a dialog that is gone. Each choice first
 * sets the download's success to false, so only the download button can end with ModalOk, and only
 * when Descarga leaves success true.
 */
#include <quor/zuduver/intake/alertfordown.h>

#include <quor/platform/ui.h>
#include <quor/zuduver/intake/templatedownload.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The title bar shows a close button only, with no minimise or maximise buttons.
TfrmAlertforDownload::TfrmAlertforDownload(TemplateDownload &download, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , Memo1(new QPlainTextEdit(this))
    , BitBtn1(new QPushButton(u"Download and keep working"_s, this))
    , BitBtn2(new QPushButton(u"Do not download: use the form you have"_s, this))
    , BitBtn3(new QPushButton(u"Just cancel"_s, this))
    , StatusBar1(new QStatusBar(this))
    , m_download(download)
{
    setObjectName(u"frmAlertforDownload"_s);
    setWindowTitle(u"Please, read carefully"_s);
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFixedHeight(97);
    Memo1->setFont(QFont(u"Tahoma"_s, 8));
    Memo1->setStyleSheet(u"background-color: #ffffe1;"_s);
    Memo1->setPlainText(
        u"A new version of the form, or a new form,  has been requested by the system and you should download it \n"
        u"from the Quor site. \n"
        u"You may choose \n"
        u"a) download it now from our site and continue printing\n"
        u"b) not download it and continue printing with the one you already have, however, some fields may not "
        u"appear.\n"
        u"c) cancel the job"_s);
    BitBtn1->setObjectName(u"BitBtn1"_s);
    BitBtn1->setFixedWidth(169);
    BitBtn2->setObjectName(u"BitBtn2"_s);
    BitBtn2->setFixedWidth(265);
    BitBtn3->setObjectName(u"BitBtn3"_s);
    BitBtn3->setFixedWidth(87);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);
    setFixedSize(557, 155);
    // Centred on the primary screen's free area; with no screen, the dialog stays where Qt places
    // it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_download.statusText = [this](const QString &text) { StatusBar1->showMessage(text); };
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmAlertforDownload::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmAlertforDownload::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmAlertforDownload::BitBtn3Click);
}

TfrmAlertforDownload::~TfrmAlertforDownload()
{
    m_download.statusText = nullptr;
}

void TfrmAlertforDownload::BitBtn1Click()
{
    // The button stays off while Descarga runs.
    BitBtn1->setEnabled(false);
    m_download.success = false;
    QString raised;
    m_download.Descarga(&raised);
    if (!raised.isEmpty()) {
        // The failed action ends here: the window stays, and only the other two choices remain.
        ui::errorDialog(raised);
        return;
    }
    // An error recorded in requestError is shown, but unlike `raised` it does not keep the window
    // open.
    if (!m_download.requestError.isEmpty())
        ui::errorDialog(m_download.requestError);
    // A failed download calls trayOff, when set, and closes with ModalCancel; a successful one
    // closes with ModalOk.
    if (!m_download.success && trayOff)
        trayOff();
    done(m_download.success ? ModalOk : ModalCancel);
    BitBtn1->setEnabled(true);
}

void TfrmAlertforDownload::BitBtn2Click()
{
    // Printing goes on with the form at hand: the dialog closes with ModalNo and calls trayOff
    // when set.
    m_download.success = false;
    if (trayOff)
        trayOff();
    done(ModalNo);
}

void TfrmAlertforDownload::BitBtn3Click()
{
    // A plain cancel, which does not call trayOff.
    m_download.success = false;
    done(ModalCancel);
}

// Escape and the title bar's close button call reject(), so they end the same way as "Just
// cancel".
void TfrmAlertforDownload::reject()
{
    m_download.success = false;
    done(ModalCancel);
}
