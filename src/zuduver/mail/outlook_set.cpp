/*
 * A settings dialog for handing mail to Outlook. It has a check box for sending at once, a
 * read-only folder field with a "..." button beside it, and an OK button that accepts the dialog.
 * OLSendImmediatlyClick enables the folder controls only while the box is unchecked. That rule
 * runs in the constructor, in loadSettings and on every toggle. loadSettings and saveSettings copy
 * the two values between the controls and TConfSettings.
 */
#include <quor/zuduver/mail/outlook_set.h>

#include <quor/zuduver/settings/settings.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmOutlookSet::TfrmOutlookSet(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , OLSendImmediatly(new QCheckBox(u"Invoke Outlook dispatcher (send immediately)"_s, this))
    , OLFolder(new QLineEdit(this))
    , fldb(new QPushButton(u"..."_s, this))
    , BitBtn1(new QPushButton(u"OK"_s, this))
{
    setObjectName(u"frmOutlookSet"_s);
    setWindowTitle(u"Quor Zuduver Client MS Outlook control"_s);
    resize(408, 180);
    OLSendImmediatly->setObjectName(u"OLSendImmediatly"_s);
    OLFolder->setObjectName(u"OLFolder"_s);
    OLFolder->setReadOnly(true);
    fldb->setObjectName(u"fldb"_s);
    BitBtn1->setObjectName(u"BitBtn1"_s);

    auto *band
        = new QLabel(u"If you have Microsoft Outlook 97, 98, 2000, 2002, 2003 and XP versions installed, \r\n"
                     "not Outlook Express, this program can deal with it. Here you may set your desired interface."_s,
            this);
    band->setAutoFillBackground(true);
    band->setStyleSheet(u"background-color: white;"_s);
    band->setWordWrap(true);
    auto *note = new QLabel(u"If you uncheck Outlook Dispatcher, Quor Zuduver will save your e-mails \r\n"
                            "in an Outlook folder of your choice, allowing you to process them later.\r\n"
                            "You may also select the folder to save these e-mails by using the below\r\n"
                            "Outlook folder control."_s,
        this);
    note->setAlignment(Qt::AlignHCenter);
    auto *folderRow = new QHBoxLayout;
    // Stretch 1 lets the field take the spare width while the button keeps its size.
    folderRow->addWidget(OLFolder, 1);
    folderRow->addWidget(fldb);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(band);
    layout->addWidget(OLSendImmediatly);
    layout->addWidget(note);
    layout->addLayout(folderRow);
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);

    OLSendImmediatly->setChecked(true);
    // The toggle connection is made only below, so the rule is applied by hand here: checked means
    // the folder controls start disabled.
    OLSendImmediatlyClick();
    // Setting the box from the settings runs the same rule as a click.
    connect(OLSendImmediatly, &QCheckBox::toggled, this, &TfrmOutlookSet::OLSendImmediatlyClick);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmOutlookSet::~TfrmOutlookSet() = default;

void TfrmOutlookSet::OLSendImmediatlyClick()
{
    // Example: box checked gives keepInFolder false, so the field and button are disabled.
    const bool keepInFolder = !OLSendImmediatly->isChecked();
    OLFolder->setEnabled(keepInFolder);
    fldb->setEnabled(keepInFolder);
}

void TfrmOutlookSet::loadSettings(const TConfSettings &settings)
{
    OLSendImmediatly->setChecked(settings.OLSendImmediatly);
    // toggled fires only on a change, so a stored value equal to the current state would otherwise
    // leave the controls unset.
    OLSendImmediatlyClick();
    OLFolder->setText(settings.OLFolder);
}

void TfrmOutlookSet::saveSettings(TConfSettings &settings) const
{
    settings.OLSendImmediatly = OLSendImmediatly->isChecked();
    // The folder is stored even while immediate sending disables it, so it is kept for later.
    settings.OLFolder = OLFolder->text();
}
