/*
 * Builds the download settings dialog in code and keeps it in step with the settings object: every
 * show copies the FTP and HTTP fields into the controls and enables the group of the chosen route,
 * and every hide, by the Ok button or the close button, copies them back. Both tests work from the
 * controls' current text rather than the stored settings: the FTP test logs in with the dialog's
 * own client and leaves it connected, and the HTTP test downloads the template list into a
 * temporary folder.
 */
#include <quor/zuduver/settings/frmDwnlSettings.h>

#include <quor/platform/ftpclient.h>
#include <quor/platform/httpdownload.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLineEdit *namedEdit(const QString &name, QWidget *parent)
{
    // The object name lets the edit be found by name.
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QToolButton *testButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(u"Test settings"_s);
    // The icon comes from the parent's style, so parent must not be null.
    button->setIcon(parent->style()->standardIcon(QStyle::SP_BrowserReload));
    return button;
}

} // namespace

TfrmDwnSettings::TfrmDwnSettings(TConfSettings &settings, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , FtpGroup(new QGroupBox(u"FTP download settings"_s, this))
    , ftpserver(namedEdit(u"ftpserver"_s, FtpGroup))
    , ftpuser(namedEdit(u"ftpuser"_s, FtpGroup))
    , ftppass(namedEdit(u"ftppass"_s, FtpGroup))
    , Edit1(namedEdit(u"Edit1"_s, FtpGroup))
    , Edit2(namedEdit(u"Edit2"_s, FtpGroup))
    , SpeedButton1(testButton(u"SpeedButton1"_s, FtpGroup))
    , HttpGroup(new QGroupBox(u"HTTP download settings"_s, this))
    , httpServerPath(namedEdit(u"httpServerPath"_s, HttpGroup))
    , SpeedButton2(testButton(u"SpeedButton2"_s, HttpGroup))
    , BitBtn1(new QPushButton(u"&Ok"_s, this))
    , m_settings(settings)
    , m_ftp(std::make_unique<net::FtpClient>())
{
    setObjectName(u"frmDwnSettings"_s);
    setWindowTitle(u"HTTP and FTP download and updates settings"_s);
    setFixedSize(461, 225);
    setProperty("helpContext", 1022);
    FtpGroup->setObjectName(u"FtpGroup"_s);
    HttpGroup->setObjectName(u"HttpGroup"_s);
    BitBtn1->setObjectName(u"BitBtn1"_s);
    httpServerPath->setProperty("helpContext", 1022);
    // The password is shown as a row of X, as the settings window has always done.
    ftppass->setEchoMode(QLineEdit::Password);
    ftppass->setStyleSheet(u"QLineEdit { lineedit-password-character: 88 }"_s);
    // Both groups start disabled; FormShow enables at most one of them on each show.
    FtpGroup->setEnabled(false);
    HttpGroup->setEnabled(false);

    auto *ftpLayout = new QGridLayout(FtpGroup);
    ftpLayout->setContentsMargins(6, 2, 6, 4);
    ftpLayout->setVerticalSpacing(3);
    ftpLayout->addWidget(new QLabel(u"Host"_s, FtpGroup), 0, 0);
    ftpLayout->addWidget(ftpserver, 0, 1);
    ftpLayout->addWidget(new QLabel(u"User"_s, FtpGroup), 0, 2);
    ftpLayout->addWidget(ftpuser, 0, 3);
    ftpLayout->addWidget(new QLabel(u"Password"_s, FtpGroup), 1, 0);
    ftpLayout->addWidget(ftppass, 1, 1);
    ftpLayout->addWidget(SpeedButton1, 1, 3, Qt::AlignRight);
    ftpLayout->addWidget(new QLabel(u"Remote path for forms downloads"_s, FtpGroup), 2, 0, 1, 2);
    ftpLayout->addWidget(Edit1, 2, 2, 1, 2);
    ftpLayout->addWidget(new QLabel(u"Remote path for help downloads"_s, FtpGroup), 3, 0, 1, 2);
    ftpLayout->addWidget(Edit2, 3, 2, 1, 2);
    auto *httpLayout = new QHBoxLayout(HttpGroup);
    httpLayout->setContentsMargins(6, 2, 6, 4);
    httpLayout->addWidget(new QLabel(u"URL server path"_s, HttpGroup));
    httpLayout->addWidget(httpServerPath);
    httpLayout->addWidget(SpeedButton2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(FtpGroup);
    layout->addWidget(HttpGroup);
    layout->addLayout(bottom);

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmDwnSettings::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmDwnSettings::SpeedButton2Click);
    // Ok only accepts; the values reach the settings through hideEvent, which runs on any close,
    // so no way out of the dialog drops edits.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmDwnSettings::~TfrmDwnSettings() = default;

void TfrmDwnSettings::showEvent(QShowEvent *event)
{
    // The controls are filled before the base show, so each opening shows the current settings,
    // changes made elsewhere since the last opening included.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmDwnSettings::hideEvent(QHideEvent *event)
{
    // Every hide stores, so the settings object holds what was last typed; writing the INI file is
    // left to the configuration window's save.
    storeControls();
    QDialog::hideEvent(event);
}

void TfrmDwnSettings::FormShow()
{
    ftpserver->setText(m_settings.ftpserver);
    ftpuser->setText(m_settings.ftpuser);
    ftppass->setText(m_settings.ftppass);
    Edit1->setText(m_settings.Edit1);
    Edit2->setText(m_settings.Edit2);
    httpServerPath->setText(m_settings.httpServerPath);
    // With no route chosen both groups stay disabled.
    FtpGroup->setEnabled(m_settings.UpdateVia == 1);
    HttpGroup->setEnabled(m_settings.UpdateVia == 0);
}

void TfrmDwnSettings::storeControls()
{
    m_settings.ftpserver = ftpserver->text();
    m_settings.ftpuser = ftpuser->text();
    m_settings.ftppass = ftppass->text();
    m_settings.Edit1 = Edit1->text();
    m_settings.Edit2 = Edit2->text();
    m_settings.httpServerPath = httpServerPath->text();
}

void TfrmDwnSettings::SpeedButton1Click()
{
    // A connection left open by an earlier test is dropped before the new host and log-in are set.
    if (m_ftp->connected())
        m_ftp->disconnect();
    // The typed values are used, not the stored ones, so a change can be tested before the dialog
    // closes.
    m_ftp->setHost(ftpserver->text());
    m_ftp->setUsername(ftpuser->text());
    m_ftp->setPassword(ftppass->text());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_ftp->connect();
    QApplication::restoreOverrideCursor();
    if (!ok)
        ui::errorDialog(m_ftp->errorString());
}

void TfrmDwnSettings::SpeedButton2Click()
{
    // The forms update starts by reading the site's list of templates: the test reads it too.
    QString path = httpServerPath->text().trimmed();
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString url = path + u"/templates.xml"_s;
    // The file goes into a scratch folder that QTemporaryDir deletes when it leaves scope, so the
    // test leaves nothing behind and never touches the update's own descriptor.
    QTemporaryDir scratch;
    net::DownloadResult result;
    if (scratch.isValid()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result = net::downloadToFile(url, scratch.filePath(u"templates.xml"_s));
        QApplication::restoreOverrideCursor();
    } else {
        // Without a scratch folder no request is made and the failure is reported like a download
        // error.
        result.errorText = u"no temporary folder for the test: "_s + scratch.errorString();
    }
    if (result.ok()) {
        m_httpResult = u"The download site answers: "_s + url + u" was read."_s;
        ui::messageBox(m_httpResult, u"Test settings"_s, ui::MB_OK_INFORMATION);
        return;
    }
    QString reason = result.errorText;
    // A response code of 400 or more replaces the transport text: 404 gives "the server answered
    // HTTP 404".
    if (result.responseCode >= 400)
        reason = u"the server answered HTTP %1"_s.arg(result.responseCode);
    m_httpResult = u"The download site does not answer: "_s + url + u"\n"_s + reason;
    ui::errorDialog(m_httpResult);
}
