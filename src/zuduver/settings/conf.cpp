/*
 * Builds and runs a modal, tabbed configuration dialog over a shared settings object, with
 * general, e-mail, update, bar-code font, PDF and terminal-transfer pages. The constructor builds
 * every page, connects buttons and check boxes to handlers, and then copies the settings into the
 * controls with loadControls; storeControls copies them back. A non-spontaneous show takes a
 * snapshot of the settings. A later hide restores that snapshot unless the OK button saved first,
 * so edits made here or in the download and SMTP-authentication dialogs are dropped when the
 * dialog is closed another way. The test buttons drive FTP and mail-login clients that the form
 * owns, and FormClose disconnects them on every hide.
 */
#include <quor/zuduver/settings/conf.h>

#include <quor/platform/ftpclient.h>
#include <quor/platform/maillogin.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/mail/MailUnit.h>
#include <quor/zuduver/mail/auth.h>
#include <quor/zuduver/mail/jobmail.h>
#include <quor/zuduver/settings/frmDwnlSettings.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Shared style for the pale-yellow boxes: the update grid's header sections and the font-help
// label both use it.
const QString TooltipYellow = u"background-color: #ffffe1; color: black;"_s;

// Sets the Qt object name and returns the same pointer with its own type, so a widget can be
// created, named and stored in one expression.
template<class W> W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

QLineEdit *edit(const QString &name, QWidget *parent)
{
    return named(new QLineEdit(parent), name);
}

QCheckBox *check(const QString &name, const QString &caption, QWidget *parent)
{
    return named(new QCheckBox(caption, parent), name);
}

// Creates a tab page, names it and appends it to the tab widget, so tab order follows call order.
// A helpContext of 0 leaves the property unset, which is how the transfers page is built.
QWidget *page(QTabWidget *pages, const QString &name, const QString &caption, int helpContext)
{
    auto *widget = named(new QWidget(pages), name);
    if (helpContext)
        widget->setProperty("helpContext", helpContext);
    pages->addTab(widget, caption);
    return widget;
}

} // namespace

// The window flags use CustomizeWindowHint with only a title, a system menu and a close button, so
// Qt shows no other title-bar buttons; together with setFixedSize, the dialog cannot be resized.
TConfForm::TConfForm(TConfSettings &settings, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , PageControl1(named(new QTabWidget(this), u"PageControl1"_s))
    , BitBtn1(named(new QPushButton(u"&OK - Save all settings"_s, this), u"BitBtn1"_s))
    , m_settings(settings)
    , m_updateNowFtp(std::make_unique<net::FtpClient>())
    , m_localFtp(std::make_unique<net::FtpClient>())
    , m_pop3(std::make_unique<net::MailLogin>(net::MailLogin::Protocol::Pop3))
    , m_smtp(std::make_unique<net::MailLogin>(net::MailLogin::Protocol::Smtp))
{
    setObjectName(u"ConfForm"_s);
    setWindowTitle(u"Quor Zuduver Client Configuration "_s);
    setFixedSize(590, 371);
    setProperty("helpContext", 1020);
    setModal(true);

    // The pages must be built before the connect calls below, because the builders create every
    // widget those calls use except BitBtn1 and PageControl1.
    buildGeneralPage();
    buildEmailPage();
    buildUpdatePage();
    buildFontPage();
    buildPdfPage();
    buildTransfersPage();

    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    auto *bottom = named(new QWidget(this), u"Panel1"_s);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    bottomLayout->addStretch();
    bottomLayout->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1);
    layout->addWidget(bottom);
    // Tabs are appended in build order, so index 0 is the General page.
    PageControl1->setCurrentIndex(0);

    connect(BitBtn1, &QPushButton::clicked, this, &TConfForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TConfForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TConfForm::BitBtn3Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TConfForm::BitBtn6Click);
    connect(BitBtn7, &QPushButton::clicked, this, &TConfForm::BitBtn7Click);
    connect(dontwannasendmails, &QCheckBox::toggled, this, &TConfForm::dontwannasendmailsClick);
    connect(AllwaysUseOurMailDispatcher, &QCheckBox::toggled, this, &TConfForm::AllwaysUseOurMailDispatcherClick);
    connect(Button1, &QPushButton::clicked, this, &TConfForm::Button1Click);
    connect(btnHostDirectory, &QToolButton::clicked, this, &TConfForm::btnHostDirectoryClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TConfForm::SpeedButton2Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TConfForm::CheckBox1Click);
    connect(walls, &QComboBox::currentIndexChanged, this, &TConfForm::wallsChange);
    connect(ToolButton2, &QToolButton::clicked, this, &TConfForm::ToolButton2Click);
    connect(btnUpload, &QToolButton::clicked, this, &TConfForm::btnUploadClick);

    // The two strings are joined without a separator, so DependenciesFolder must end with one:
    // "deps/" gives "deps/templates/templates.xml".
    DescriptorPath = m_settings.DependenciesFolder + u"templates/templates.xml"_s;
    // Runs last so the toggled connections above already exist, and filling the check boxes runs
    // their handlers.
    loadControls();
}

TConfForm::~TConfForm() = default;

void TConfForm::buildGeneralPage()
{
    QWidget *general = page(PageControl1, u"TabSheet1"_s, u"General"_s, 1020);
    preview = check(u"preview"_s, u"Preview always: it will browse all jobs before any form action"_s, general);
    eraseXML = check(u"eraseXML"_s, u"Erase XML files after processing"_s, general);
    EraseReports = check(u"EraseReports"_s, u"Clean attachments folder when Quor Zuduver exits"_s, general);
    // The wallpaper choice is kept in the settings but not offered.
    CheckBox1 = check(u"CheckBox1"_s, u"Wallpaper?"_s, general);
    // The combo box is filled from FileListBox1 only while CheckBox1 is checked; see
    // CheckBox1Click and loadControls.
    walls = named(new QComboBox(general), u"walls"_s);
    FileListBox1 = named(new QListWidget(general), u"FileListBox1"_s);
    // These widgets are still created because loadControls, storeControls and the wallpaper
    // handlers use them unconditionally.
    for (QWidget *hidden :
        {static_cast<QWidget *>(CheckBox1), static_cast<QWidget *>(walls), static_cast<QWidget *>(FileListBox1)})
        hidden->hide();
    walls->setEnabled(false);
    auto *layout = new QVBoxLayout(general);
    layout->addWidget(preview);
    layout->addWidget(eraseXML);
    layout->addWidget(EraseReports);
    layout->addStretch();
}

void TConfForm::buildEmailPage()
{
    QWidget *email = page(PageControl1, u"TabSheet2"_s, u"Email settings"_s, 1023);
    dontwannasendmails = check(u"dontwannasendmails"_s, u"Never send mails"_s, email);
    // The box has no caption of its own; Label20 carries the text and names the box as its buddy,
    // so the text sits beside it.
    AllwaysUseOurMailDispatcher = check(u"AllwaysUseOurMailDispatcher"_s, QString(), email);
    auto *composerLabel = named(new QLabel(u"Always use the Quor Mail Composer"_s, email), u"Label20"_s);
    composerLabel->setBuddy(AllwaysUseOurMailDispatcher);

    auto *userGroup = named(new QGroupBox(u"User information"_s, email), u"GroupBox1"_s);
    Iemailusername = edit(u"Iemailusername"_s, userGroup);
    Iemailaddress = edit(u"Iemailaddress"_s, userGroup);
    auto *userLayout = new QFormLayout(userGroup);
    userLayout->addRow(u"User name"_s, Iemailusername);
    userLayout->addRow(u"E-mail address"_s, Iemailaddress);

    auto *serverGroup = named(new QGroupBox(u"Server information"_s, email), u"GroupBox2"_s);
    Iemailincoming = edit(u"Iemailincoming"_s, serverGroup);
    Iemailoutgoing = edit(u"Iemailoutgoing"_s, serverGroup);
    Iemailoutgoing->setPlaceholderText(u"host[:port]"_s);
    Iemailincoming->setPlaceholderText(u"host[:port]"_s);
    smtpsecurity = named(new QComboBox(serverGroup), u"smtpsecurity"_s);
    // Each entry's item data is the string stored in the smtpsecurity setting and passed to the
    // mail logins; the displayed text can change, but the data must match stored values.
    smtpsecurity->addItem(u"If offered"_s, u"starttls-if-offered"_s);
    smtpsecurity->addItem(u"STARTTLS"_s, u"starttls"_s);
    smtpsecurity->addItem(u"TLS"_s, u"tls"_s);
    smtpsecurity->addItem(u"None"_s, u"none"_s);
    // The tooltip indices 0 to 3 refer to the insertion order above, so reordering the addItem
    // calls means changing these as well.
    smtpsecurity->setItemData(0,
        u"Encrypt with STARTTLS whenever the server offers it; never send a password to a server that offers none"_s,
        Qt::ToolTipRole);
    smtpsecurity->setItemData(1, u"Refuse to log in unless the server encrypts with STARTTLS"_s, Qt::ToolTipRole);
    smtpsecurity->setItemData(2, u"Encrypted from the first byte (usually port 465)"_s, Qt::ToolTipRole);
    smtpsecurity->setItemData(
        3, u"Never encrypt: the password goes in clear (also to the POP3 server)"_s, Qt::ToolTipRole);
    smtpsecurity->setToolTip(u"How the connection to the outgoing server is secured"_s);
    auto *outgoingRow = new QHBoxLayout;
    outgoingRow->addWidget(Iemailoutgoing, 3);
    outgoingRow->addWidget(smtpsecurity, 2);
    auto *serverLayout = new QFormLayout(serverGroup);
    serverLayout->setRowWrapPolicy(QFormLayout::WrapAllRows);
    serverLayout->setVerticalSpacing(2);
    serverLayout->addRow(u"Incoming mail server (POP3)"_s, Iemailincoming);
    serverLayout->addRow(u"Outgoing mail server (SMTP)"_s, outgoingRow);

    auto *logonGroup = named(new QGroupBox(u"LogOn information"_s, email), u"GroupBox3"_s);
    Iemailloguser = edit(u"Iemailloguser"_s, logonGroup);
    Iemaillogpass = edit(u"Iemaillogpass"_s, logonGroup);
    Iemaillogpass->setEchoMode(QLineEdit::Password);
    Iemaillogpass->setStyleSheet(u"QLineEdit { lineedit-password-character: 42 }"_s);
    auto *logonLayout = new QFormLayout(logonGroup);
    logonLayout->addRow(u"User"_s, Iemailloguser);
    logonLayout->addRow(u"Password"_s, Iemaillogpass);

    BitBtn3 = named(new QPushButton(u"Advanced settings"_s, email), u"BitBtn3"_s);
    BitBtn6 = named(new QPushButton(u"Test settings"_s, email), u"BitBtn6"_s);
    BitBtn7 = named(new QPushButton(u"MS Outlook test"_s, email), u"BitBtn7"_s);
    BitBtn7->setProperty("helpContext", 1032);
    // Read-only progress log that BitBtn6Click clears and fills while it tests the mail servers.
    log = named(new QPlainTextEdit(email), u"log"_s);
    log->setReadOnly(true);
    log->setFixedSize(205, 89);

    auto *top = new QHBoxLayout;
    top->addWidget(dontwannasendmails);
    top->addSpacing(12);
    top->addWidget(AllwaysUseOurMailDispatcher);
    top->addWidget(composerLabel);
    top->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(userGroup);
    left->addWidget(serverGroup);
    auto *right = new QVBoxLayout;
    right->addWidget(logonGroup);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn6);
    right->addLayout(buttons);
    auto *logRow = new QHBoxLayout;
    logRow->addWidget(log);
    logRow->addWidget(BitBtn7, 0, Qt::AlignBottom);
    logRow->addStretch();
    right->addLayout(logRow);
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto *layout = new QVBoxLayout(email);
    layout->addLayout(top);
    layout->addLayout(columns);
}

void TConfForm::buildUpdatePage()
{
    QWidget *update = page(PageControl1, u"TabSheet3"_s, u"Update Quor Zuduver Client from Internet"_s, 1024);
    ifupdate = check(u"ifupdate"_s, u"Autoupdate forms"_s, update);
    // The CRLF line breaks in the literal become plain newlines before QLabel shows the text.
    Label15 = named(new QLabel(u"If you have a dedicated connection \r\nto Internet, check here. For assistence, \r\n"
                               "contact your System Administrator"_s.replace(u"\r\n"_s, u"\n"_s),
                        update),
        u"Label15"_s);
    UpdateVia = named(new QGroupBox(u"Update via"_s, update), u"UpdateVia"_s);
    // Non-widget group parented to the dialog; it makes the radio buttons exclusive and maps them
    // to numeric ids.
    m_updateVia = new QButtonGroup(this);
    auto *viaLayout = new QVBoxLayout(UpdateVia);
    const QStringList items = {u"HTTP protocol"_s, u"FTP protocol"_s};
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *item = named(new QRadioButton(items.at(i), UpdateVia), u"UpdateVia%1"_s.arg(i));
        // The id is the list position, so 0 means HTTP and 1 means FTP. This is the number that
        // updateViaIndex returns and that setUpdateViaIndex accepts.
        m_updateVia->addButton(item, int(i));
        viaLayout->addWidget(item);
    }
    BitBtn2 = named(new QPushButton(u"Settings"_s, update), u"BitBtn2"_s);

    StringGrid1 = named(new QTableWidget(update), u"StringGrid1"_s);
    StringGrid1->setColumnCount(5);
    // Widths for the five columns in order; the loop below reads exactly five entries, so the
    // array and setColumnCount must change together.
    const int widths[] = {101, 64, 64, 64, 64};
    for (int column = 0; column < 5; ++column)
        StringGrid1->setColumnWidth(column, widths[column]);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(15);
    StringGrid1->horizontalHeader()->setStyleSheet(u"QHeaderView::section { "_s + TooltipYellow + u" }"_s);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid is hidden from the start, and nothing in this dialog shows it.
    StringGrid1->hide();

    ToolBar1 = named(new QToolBar(update), u"ToolBar1"_s);
    ToolBar1->setStyleSheet(u"QToolBar { background: white; }"_s);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->addSeparator();
    ToolButton2 = named(new QToolButton(ToolBar1), u"ToolButton2"_s);
    ToolButton2->setText(u"Update help system"_s);
    ToolButton2->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    btnUpload = named(new QToolButton(ToolBar1), u"btnUpload"_s);
    btnUpload->setText(u"Update forms"_s);
    btnUpload->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // Both toolbar buttons get the same look: text under a 16-pixel icon, a fixed 36-pixel height
    // and a minimum width of 100.
    for (QToolButton *button : {ToolButton2, btnUpload}) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(16, 16));
        button->setFixedHeight(36);
        button->setMinimumWidth(100);
        ToolBar1->addWidget(button);
    }
    bar = named(new QProgressBar(update), u"bar"_s);
    bar->setTextVisible(false);
    bar->setFixedHeight(12);
    bar->hide();
    StatusBar1 = named(new QStatusBar(update), u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);

    viaLayout->setContentsMargins(6, 2, 6, 2);
    viaLayout->setSpacing(0);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(ifupdate);
    left->addWidget(Label15);
    left->addWidget(UpdateVia);
    left->addWidget(BitBtn2);
    left->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(StringGrid1, 1);
    auto *layout = new QVBoxLayout(update);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(top, 1);
    layout->addWidget(ToolBar1);
    layout->addWidget(bar);
    layout->addWidget(StatusBar1);
}

void TConfForm::buildFontPage()
{
    QWidget *font = page(PageControl1, u"TabSheet4"_s, u"Test Bar Code font instalation"_s, 1026);
    Button1 = named(new QPushButton(u"Click here for testing the Bar Code font instalation"_s, font), u"Button1"_s);
    const QString text
        = u"\r\nThis procedure displays a dialog box with all the fonts loaded in your system.\r\nTo determine if the '3 of 9' bar code is loaded, look for it in the list of displayed fonts.\r\nIf you do not see it, then there were problems when installing the Quor Zuduver Client. \r\nPossible reasons for this problem are:\r\n1. You did not have administrator rights when installing Zuduver.\r\nSolution: log in as Administrator in your system and re-install Zuduver.\r\n2. You may have some antivirus or antispy software, preventing the installer from \r\nproperly registering the fonts.\r\nSolution: temporarily disable your antivirus or antispy software and re-install Zuduver.\r\n "_s;
    // A copy is made before replace, which edits in place, so the CRLF pairs become newlines
    // without changing text.
    Label19 = named(new QLabel(QString(text).replace(u"\r\n"_s, u"\n"_s), font), u"Label19"_s);
    Label19->setStyleSheet(TooltipYellow);
    Label19->setFont(QFont(u"Arial"_s, 8));
    Label19->setAutoFillBackground(true);
    // Whether bar codes print does not hang on the font: the report engine draws text set in a
    // '3 of 9' font as a Code 39 bar code of its own.
    bool installed = false;
    // Case-insensitive substring match, so any family name containing "3 of 9" counts. The check
    // runs once, when the dialog is built, so a font installed while the dialog exists does not
    // change the label.
    for (const QString &family : QFontDatabase::families()) {
        if (family.contains(u"3 of 9"_s, Qt::CaseInsensitive))
            installed = true;
    }
    barcodeFontState = named(new QLabel(installed ? u"The '3 of 9' bar-code font is installed."_s
                                                  : u"The '3 of 9' bar-code font is not installed. Reports draw "
                                                    "its text as Code 39 bar codes themselves, so bar codes print "
                                                    "without it."_s,
                                 font),
        u"barcodeFontState"_s);
    barcodeFontState->setWordWrap(true);
    auto *layout = new QVBoxLayout(font);
    layout->addWidget(Button1);
    layout->addWidget(Label19);
    layout->addWidget(barcodeFontState);
    layout->addStretch();
}

void TConfForm::buildPdfPage()
{
    QWidget *pdf = page(PageControl1, u"TabSheet5"_s, u"PDF exporter settings"_s, 1027);
    Compressed = check(u"Compressed"_s, u"Compressed PDF (recommended)"_s, pdf);
    Enhanced = check(u"Enhanced"_s, u"Enhanced print (recommended)"_s, pdf);
    FontsInside = check(u"FontsInside"_s, u"Embed Fonts (not recommended)"_s, pdf);
    auto *layout = new QVBoxLayout(pdf);
    layout->addWidget(Compressed);
    layout->addWidget(Enhanced);
    layout->addWidget(FontsInside);
    layout->addStretch();
}

void TConfForm::buildTransfersPage()
{
    // A help context of 0 means this page gets no helpContext property.
    QWidget *transfers = page(PageControl1, u"TabSheet6"_s, u"Transferences between your terminal and PC"_s, 0);
    Label21 = named(new QLabel(u"If your terminal emulator does not have an API for controlling file transfers, \r\n"
                               "Zuduver can act like an FTP client for those terminals. You must have the FTP server "
                               "service up and running \r\non your server/host. If you have blocked services with a "
                               "firewall, we will need the port #21 allowed internally"_s.replace(u"\r\n"_s, u"\n"_s),
                        transfers),
        u"Label21"_s);
    Label21->setAlignment(Qt::AlignHCenter);
    // Keeps the label's current family and only lowers the point size to 7.
    Label21->setFont(QFont(Label21->font().family(), 7));
    localFtp_host = edit(u"localFtp_host"_s, transfers);
    localFtp_user = edit(u"localFtp_user"_s, transfers);
    localFtp_pass = edit(u"localFtp_pass"_s, transfers);
    localFtp_passive = check(u"localFtp_passive"_s, u"Passive"_s, transfers);
    localFtp_remotedir = edit(u"localFtp_remotedir"_s, transfers);
    btnHostDirectory = named(new QToolButton(transfers), u"btnHostDirectory"_s);
    // The button runs the FTP connection test in btnHostDirectoryClick rather than browsing a
    // directory, which is why the tooltip reads "Test settings".
    btnHostDirectory->setToolTip(u"Test settings"_s);
    btnHostDirectory->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    TarmelServerPath = edit(u"TarmelServerPath"_s, transfers);
    SpeedButton2 = named(new QToolButton(transfers), u"SpeedButton2"_s);
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));

    auto *form = new QFormLayout;
    form->addRow(u"FTP host"_s, localFtp_host);
    form->addRow(u"User"_s, localFtp_user);
    form->addRow(u"Password"_s, localFtp_pass);
    form->addRow(QString(), localFtp_passive);
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(localFtp_remotedir);
    dirRow->addWidget(btnHostDirectory);
    form->addRow(u"Host directory"_s, dirRow);
    auto *serverLabel = named(new QLabel(u"If you have direct access to the server where Tarmel is running\nwrite "
                                         "here the path where Zuduver must download the XML files"_s,
                                  transfers),
        u"Label22"_s);
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(TarmelServerPath);
    serverRow->addWidget(SpeedButton2);
    auto *layout = new QVBoxLayout(transfers);
    layout->addWidget(Label21);
    layout->addLayout(form);
    layout->addWidget(serverLabel);
    layout->addLayout(serverRow);
    layout->addStretch();
}

// The dialogs passed in are not owned by this form. A null pointer makes the matching accessor
// create and own its own dialog on first use; a non-null pointer set later replaces the one in
// use.
void TConfForm::setCompanions(TfrmSMTPauthentication *authentication, TfrmDwnSettings *downloads)
{
    m_authentication = authentication;
    m_downloads = downloads;
}

TfrmSMTPauthentication &TConfForm::authenticationWindow()
{
    // Created lazily with this form as parent and kept in m_ownAuthentication, so each later call
    // returns the same dialog.
    if (!m_authentication) {
        m_ownAuthentication = std::make_unique<TfrmSMTPauthentication>(this);
        m_authentication = m_ownAuthentication.get();
    }
    return *m_authentication;
}

TfrmDwnSettings &TConfForm::downloadSettingsWindow()
{
    if (!m_downloads) {
        // The download settings dialog receives the same settings object by reference, so its
        // edits go straight into m_settings.
        m_ownDownloads = std::make_unique<TfrmDwnSettings>(m_settings, this);
        m_downloads = m_ownDownloads.get();
    }
    return *m_downloads;
}

void TConfForm::loadControls()
{
    const TConfSettings &s = m_settings;
    preview->setChecked(s.preview);
    eraseXML->setChecked(s.eraseXML);
    EraseReports->setChecked(s.EraseReports);
    Iemailusername->setText(s.Iemailusername);
    Iemailaddress->setText(s.Iemailaddress);
    Iemailincoming->setText(s.Iemailincoming);
    Iemailoutgoing->setText(s.Iemailoutgoing);
    // findData returns -1 for an unknown or empty stored value, and that falls back to entry 0,
    // "If offered".
    const int security = smtpsecurity->findData(s.smtpsecurity);
    smtpsecurity->setCurrentIndex(security < 0 ? 0 : security);
    Iemailloguser->setText(s.Iemailloguser);
    Iemaillogpass->setText(s.Iemaillogpass);
    // Setting the boxes runs their click handling, so the enabled states follow the values: the
    // mail controls follow "Never send mails", and a checked composer box then disables the
    // Outlook test.
    dontwannasendmails->setChecked(s.dontwannasendmails);
    AllwaysUseOurMailDispatcher->setChecked(s.AllwaysUseOurMailDispatcher);
    // toggled is emitted only on a change, so the handlers are also called directly. This covers
    // values that already match the box. The composer handler must run after the "never send"
    // handler, which re-enables BitBtn7.
    dontwannasendmailsClick();
    if (AllwaysUseOurMailDispatcher->isChecked())
        AllwaysUseOurMailDispatcherClick();
    ifupdate->setChecked(s.ifupdate);
    // Any index other than 0 or 1 leaves both radio buttons unchecked.
    setUpdateViaIndex(s.UpdateVia);
    Compressed->setChecked(s.Compressed);
    Enhanced->setChecked(s.Enhanced);
    FontsInside->setChecked(s.FontsInside);
    localFtp_host->setText(s.localFtp_host);
    localFtp_user->setText(s.localFtp_user);
    localFtp_pass->setText(s.localFtp_pass);
    localFtp_passive->setChecked(s.localFtp_passive);
    localFtp_remotedir->setText(s.localFtp_remotedir);
    TarmelServerPath->setText(s.TarmelServerPath);

    FileListBox1->clear();
    FileListBox1->addItems(s.WallpaperFiles);
    // Blocks wallsChange while the combo box is cleared and refilled, so the temporary index of -1
    // and the re-selection below do not rewrite WallIndex. CheckBox1 is not blocked, so a change
    // in its state still runs CheckBox1Click.
    const QSignalBlocker blockWalls(walls);
    CheckBox1->setChecked(s.CheckBox1);
    walls->setEnabled(s.CheckBox1);
    if (fullDesktop || s.WallIndex >= 0) {
        walls->clear();
        if (s.CheckBox1) {
            for (int i = 0; i < FileListBox1->count(); ++i)
                walls->addItem(FileListBox1->item(i)->text());
            // With four wallpaper files, a WallIndex of 2 selects the third entry, and a WallIndex
            // of 7 selects nothing.
            walls->setCurrentIndex(s.WallIndex < walls->count() ? s.WallIndex : -1);
        }
    }
}

// Covers every edit control except the wallpaper selection. CheckBox1Click and wallsChange write
// WallIndex into the settings directly.
void TConfForm::storeControls()
{
    TConfSettings &s = m_settings;
    s.preview = preview->isChecked();
    s.eraseXML = eraseXML->isChecked();
    s.EraseReports = EraseReports->isChecked();
    s.dontwannasendmails = dontwannasendmails->isChecked();
    s.AllwaysUseOurMailDispatcher = AllwaysUseOurMailDispatcher->isChecked();
    s.Iemailusername = Iemailusername->text();
    s.Iemailaddress = Iemailaddress->text();
    s.Iemailincoming = Iemailincoming->text();
    s.Iemailoutgoing = Iemailoutgoing->text();
    s.smtpsecurity = smtpsecurity->currentData().toString();
    s.Iemailloguser = Iemailloguser->text();
    s.Iemaillogpass = Iemaillogpass->text();
    s.ifupdate = ifupdate->isChecked();
    s.UpdateVia = updateViaIndex();
    s.Compressed = Compressed->isChecked();
    s.Enhanced = Enhanced->isChecked();
    s.FontsInside = FontsInside->isChecked();
    s.localFtp_host = localFtp_host->text();
    s.localFtp_user = localFtp_user->text();
    s.localFtp_pass = localFtp_pass->text();
    s.localFtp_passive = localFtp_passive->isChecked();
    s.localFtp_remotedir = localFtp_remotedir->text();
    s.TarmelServerPath = TarmelServerPath->text();
    s.CheckBox1 = CheckBox1->isChecked();
}

int TConfForm::updateViaIndex() const
{
    // checkedId returns -1 when no radio button is checked, so -1 can be stored and later reloaded
    // as "none".
    return m_updateVia->checkedId();
}

void TConfForm::setUpdateViaIndex(int index)
{
    // button() returns null for an id that was never added, e.g. -1 or 5, which leads to the
    // clearing path.
    if (QAbstractButton *item = m_updateVia->button(index)) {
        item->setChecked(true);
        return;
    }
    // No item selected.
    m_updateVia->setExclusive(false);
    for (QAbstractButton *item : m_updateVia->buttons())
        item->setChecked(false);
    m_updateVia->setExclusive(true);
}

void TConfForm::showEvent(QShowEvent *event)
{
    // Only a show requested by the application starts a new snapshot; a show from the window
    // system, such as a restore after minimizing, keeps the current one.
    if (!event->spontaneous()) {
        m_openedWith = std::make_unique<TConfSettings>(m_settings);
        m_savedOnClose = false;
    }
    QDialog::showEvent(event);
}

void TConfForm::hideEvent(QHideEvent *event)
{
    // A spontaneous hide, such as minimizing, keeps the snapshot, but the FormClose call below
    // still runs.
    if (!event->spontaneous() && m_openedWith) {
        // Closed without saving: what was edited meanwhile (here, in the download settings or in
        // the authentication dialog) is dropped.
        if (!m_savedOnClose) {
            m_settings = *m_openedWith;
            loadControls();
        }
        // Dropping the snapshot ends this editing session, so a second hide without a new show
        // restores nothing.
        m_openedWith.reset();
    }
    FormClose();
    QDialog::hideEvent(event);
}

void TConfForm::FormClose()
{
    // Deletes the template-list lock file in the dependencies folder if it exists, then
    // disconnects the update FTP client and both mail logins where they are connected.
    const QString lock = m_settings.DependenciesFolder + u"templates/ListOfTemplates.ldb"_s;
    if (QFile::exists(lock))
        QFile::remove(lock);
    if (m_updateNowFtp->connected())
        m_updateNowFtp->disconnect();
    if (m_pop3->connected())
        m_pop3->disconnect();
    if (m_smtp->connected())
        m_smtp->disconnect();
}

void TConfForm::BitBtn1Click()
{
    storeControls();
    // Set before close() so that hideEvent keeps the edited settings instead of restoring the
    // snapshot. This also holds when SaveINI fails: the error is shown, the edits stay in memory
    // and the dialog still closes.
    m_savedOnClose = true;
    QString error;
    if (!m_settings.SaveINI(&error))
        ui::errorDialog(u"The settings could not be saved: "_s + error);
    close();
}

void TConfForm::BitBtn2Click()
{
    // Stores the page's edits first, so the download settings dialog works on the current values.
    // If this dialog is later closed without OK, those values and the download dialog's edits are
    // rolled back together.
    storeControls();
    downloadSettingsWindow().exec();
}

void TConfForm::BitBtn3Click()
{
    TfrmSMTPauthentication &dialog = authenticationWindow();
    dialog.loadSettings(m_settings);
    // The authentication dialog's edits are written back only when it is accepted; cancelling it
    // leaves m_settings untouched.
    if (dialog.exec() == QDialog::Accepted)
        dialog.saveSettings(m_settings);
}

void TConfForm::dontwannasendmailsClick()
{
    const bool enabled = !dontwannasendmails->isChecked();
    // Disables or enables each mail control listed, including the composer box, the security combo
    // box and the three mail buttons.
    for (QWidget *control : std::initializer_list<QWidget *> {Iemailusername, Iemailaddress, Iemailincoming,
             Iemailoutgoing, Iemailloguser, BitBtn7, BitBtn6, BitBtn3, AllwaysUseOurMailDispatcher, smtpsecurity})
        control->setEnabled(enabled);
}

void TConfForm::AllwaysUseOurMailDispatcherClick()
{
    // Only BitBtn7, the external mail test, depends on the composer box.
    BitBtn7->setEnabled(!AllwaysUseOurMailDispatcher->isChecked());
}

void TConfForm::BitBtn6Click()
{
    // The test uses the values shown in the controls, not the stored settings, so nothing has to
    // be saved before it runs.
    log->clear();
    // Any connection left over from an earlier test is closed first, so each test starts from a
    // fresh login.
    if (m_pop3->connected())
        m_pop3->disconnect();
    if (m_smtp->connected())
        m_smtp->disconnect();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pop3->setUsername(Iemailloguser->text());
    m_pop3->setPassword(Iemaillogpass->text());
    log->appendPlainText(u"Connecting POP3..."_s);
    m_pop3->setHost(Iemailincoming->text());
    // The mail account's one security setting: "none" allows the POP3 log-in in clear as well;
    // otherwise the password goes to the POP3 server only encrypted (STLS).
    const QString security = smtpsecurity->currentData().toString();
    // For example, "tls" or "starttls" for SMTP still gives POP3 "starttls-if-offered", while
    // "none" is passed through unchanged.
    m_pop3->setSecurity(security == u"none"_s ? security : u"starttls-if-offered"_s);
    m_pop3->setClearLoginSetting(u"smtpsecurity=none in [email] of quordesktop.ini"_s);
    m_smtp->setClearLoginSetting(u"smtpsecurity=none in [email] of quordesktop.ini"_s);
    // SMTP is tried only when the POP3 login succeeds, and the wait cursor is restored on every
    // return path.
    if (!m_pop3->connect()) {
        QApplication::restoreOverrideCursor();
        ui::errorDialog(m_pop3->errorString());
        return;
    }
    m_smtp->setUsername(Iemailloguser->text());
    m_smtp->setPassword(Iemaillogpass->text());
    m_smtp->setSecurity(smtpsecurity->currentData().toString());
    log->appendPlainText(u"Connecting SMTP..."_s);
    m_smtp->setHost(Iemailoutgoing->text());
    const bool ok = m_smtp->connect();
    QApplication::restoreOverrideCursor();
    if (!ok)
        ui::errorDialog(m_smtp->errorString());
}

void TConfForm::BitBtn7Click()
{
    // An empty error string means the test passed, so a dialog appears only on failure.
    const QString error = OutlookTest(SupportAddress());
    if (!error.isEmpty())
        ui::errorDialog(error);
}

void TConfForm::Button1Click()
{
    // The choice made in the dialog is not used: the user only looks for the font.
    QFontDialog FontDialog1(this);
    FontDialog1.setObjectName(u"FontDialog1"_s);
    // Limits the list to scalable fonts.
    FontDialog1.setOption(QFontDialog::ScalableFonts);
    FontDialog1.exec();
}

void TConfForm::btnHostDirectoryClick()
{
    // Both FTP clients are disconnected first, so only the new test connection stays open. The
    // passive check box is not read here.
    if (m_localFtp->connected())
        m_localFtp->disconnect();
    if (m_updateNowFtp->connected())
        m_updateNowFtp->disconnect();
    m_localFtp->setHost(localFtp_host->text());
    m_localFtp->setUsername(localFtp_user->text());
    m_localFtp->setPassword(localFtp_pass->text());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_localFtp->connect();
    QApplication::restoreOverrideCursor();
    if (!ok)
        ui::errorDialog(m_localFtp->errorString());
}

void TConfForm::SpeedButton2Click()
{
    // The typed path is passed unchanged to the Useful helper, which opens it.
    Useful::OpenInInternetExplorer(TarmelServerPath->text());
}

void TConfForm::CheckBox1Click()
{
    // Blocks wallsChange during clear() and refilling, so WallIndex is not changed by the combo
    // box's own index changes.
    const QSignalBlocker blockWalls(walls);
    walls->setEnabled(CheckBox1->isChecked());
    walls->clear();
    if (CheckBox1->isChecked()) {
        for (int i = 0; i < FileListBox1->count(); ++i)
            walls->addItem(FileListBox1->item(i)->text());
        // Checking the box lists the files but selects none, so WallIndex keeps its old value
        // until the user picks an entry.
        walls->setCurrentIndex(-1);
    } else {
        // Unchecking resets the stored selection at once; no OK click is needed for this.
        m_settings.WallIndex = -1;
    }
}

void TConfForm::wallsChange()
{
    // Index -1, produced by clear() or an empty selection, is ignored, so only a real choice from
    // the combo box overwrites WallIndex.
    if (walls->currentIndex() >= 0)
        m_settings.WallIndex = walls->currentIndex();
}
