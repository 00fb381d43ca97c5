/*
 * Implements TForm1, a fixed window holding FTP settings fields, a console and a Download button,
 * which fetches a descriptor file by FTP and hands it to its ExcelRun, `m_run`. The command line
 * picks the path. "-f name" runs the download at once; "-p path" closes the window and has `m_run`
 * process a local descriptor; anything else leaves the window for the user. BitBtn1Click checks
 * isVisible() to choose between the interactive rules and the hidden ones, so a run started before
 * the window is shown takes the hidden branch. All downloads land under `m_workingFolder` +
 * "txt/", and m_run's signals feed the console.
 */
#include <quor/exceldis/QuorExcelDispatcher.h>

#include <quor/exceldis/status.h>

#include <quor/platform/system.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor_config.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// The product logo: drawn rather than shipped as a file.
QPixmap logo()
{
    // The transparent fill lets the background show around the rounded corners.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 110, 60));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    painter.setPen(Qt::white);
    QFont font(u"Arial"_s);
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, u"Q"_s);
    return pixmap;
}

} // namespace

// The working folder is derived from the program folder, and the settings are read from it before
// the main constructor runs.
TForm1::TForm1(const QString &programFolder, QWidget *parent)
    : TForm1(exceldis::workingFolderFor(programFolder),
        exceldis::readSettings(exceldis::workingFolderFor(programFolder)), parent)
{ }

TForm1::TForm1(const QString &workingFolder, const exceldis::Settings &settings, QWidget *parent)
    : QWidget(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , m_workingFolder(workingFolder)
    , m_run(settings)
{
    setObjectName(u"TForm1"_s);
    setWindowTitle(u"Quor Excel Dispatcher by Tarmel (r) - "_s + QStringLiteral(QUOR_COMPANY_NAME));

    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);
    // The logo is drawn when the window is first shown: a `-p` run never shows it, and drawing
    // its text would load the font database for nothing.
    Image1->setMinimumSize(64, 64);
    auto edit = [this](const QString &name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    ftpip = edit(u"ftpip"_s);
    ftpuser = edit(u"ftpuser"_s);
    ftppass = edit(u"ftppass"_s);
    ftppass->setEchoMode(QLineEdit::Password);
    ftppass->setStyleSheet(u"lineedit-password-character: 88"_s); // 'X'
    ftpremotedir = edit(u"ftpremotedir"_s);
    ftpremotefilename = edit(u"ftpremotefilename"_s);
    console = new QPlainTextEdit(this);
    console->setObjectName(u"console"_s);
    console->setReadOnly(true);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), u"Download"_s, this);
    BitBtn1->setObjectName(u"BitBtn1"_s);

    auto *grid = new QGridLayout(this);
    // The logo spans rows 0 to 4 of column 0, beside the five labelled fields.
    grid->addWidget(Image1, 0, 0, 5, 1, Qt::AlignTop);
    const QList<QPair<QString, QLineEdit *>> rows = {{u"FTP server"_s, ftpip}, {u"User"_s, ftpuser},
        {u"Password"_s, ftppass}, {u"Remote directory"_s, ftpremotedir}, {u"Remote file name"_s, ftpremotefilename}};
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = new QLabel(rows[i].first, this);
        label->setBuddy(rows[i].second);
        grid->addWidget(label, i, 1);
        grid->addWidget(rows[i].second, i, 2);
    }
    // The console takes row 5 across all three columns, and the button sits under the fields'
    // column.
    grid->addWidget(console, 5, 0, 1, 3);
    grid->addWidget(BitBtn1, 6, 2, Qt::AlignRight);
    setFixedSize(480, 360);
    // The window is centred on the primary screen, or left where it is when there is none.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    status_tray = m_run.status_tray;
    PopupMenu1 = m_run.PopupMenu1;
    StopsQuorExcel = m_run.StopsQuorExcel;

    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(&m_run, &ExcelRun::linesProcessed, this, &TForm1::linesProcessed);
    connect(&m_run, &ExcelRun::consoleText, this, &TForm1::addToConsole);

    // The remote file name is not taken from the settings: it comes from "-f" or from the user.
    ftpip->setText(settings.ftpip);
    ftpuser->setText(settings.ftpuser);
    ftppass->setText(settings.ftppass);
    ftpremotedir->setText(settings.ftpremotedir);
}

TForm1::~TForm1() = default;

QString TForm1::hiddenDescriptor(const QString &commandLineText)
{
    const exceldis::CommandLine line = exceldis::parseCommandLine(commandLineText);
    // An empty string means "not a -p run", as it also does when the argument is Clipper::Empty.
    return line.switchText == u"-p" && !Clipper::Empty(line.argument) ? line.argument : QString();
}

bool TForm1::runHidden(const QString &programFolder, const QString &descriptorPath)
{
    // No window is built. Success means only that the run ended up with a workbook path.
    ExcelRun run(exceldis::readSettings(exceldis::workingFolderFor(programFolder)));
    run.processFile(descriptorPath);
    return !run.workbookPath().isEmpty();
}

TForm1::Mode TForm1::runCommandLine(const QString &commandLineText)
{
    const exceldis::CommandLine line = exceldis::parseCommandLine(commandLineText);
    // "-f" is checked before "-p", so it wins whenever parseCommandLine reports it.
    if (line.switchText == u"-f" && !Clipper::Empty(line.argument)) {
        ftpremotefilename->setText(line.argument);
        StartDownloadingEvent();
        return Mode::Hidden;
    }
    if (const QString descriptorPath = hiddenDescriptor(commandLineText); !descriptorPath.isEmpty()) {
        // The window is closed first, and the descriptor is then processed by the form's own run.
        close();
        m_run.processFile(descriptorPath);
        return Mode::Hidden;
    }
    return Mode::Interactive;
}

void TForm1::showEvent(QShowEvent *event)
{
    // Drawn once, on the first show.
    if (Image1->pixmap().isNull())
        Image1->setPixmap(logo());
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::FormShow()
{
    // Focus goes to the first empty field in top-to-bottom order. When all are filled, focus stays
    // where it was.
    for (QLineEdit *edit : {ftpip, ftpuser, ftppass, ftpremotedir, ftpremotefilename}) {
        if (Clipper::Empty(edit->text())) {
            edit->setFocus();
            return;
        }
    }
}

void TForm1::addToConsole(const QString &text)
{
    // Hidden runs write nothing to the console.
    if (isVisible())
        console->appendPlainText(text);
}

void TForm1::terminate()
{
    // The run is marked before the event loop is asked to quit.
    m_run.setTerminating();
    QCoreApplication::quit();
}

void TForm1::StartDownloadingEvent()
{
    BitBtn1Click();
}

void TForm1::BitBtn1Click()
{
    exceldis::Settings settings;
    settings.ftpip = ftpip->text();
    settings.ftpuser = ftpuser->text();
    settings.ftppass = ftppass->text();
    settings.ftpremotedir = ftpremotedir->text();
    // The settings are saved before connecting, so they are kept even when the login fails. The
    // remote file name is not among them.
    exceldis::writeFtpSettings(m_workingFolder, settings, nullptr);

    // Each download starts from a fresh login.
    if (m_ftp.connected())
        m_ftp.disconnect();
    m_ftp.setHost(ftpip->text());
    m_ftp.setUsername(ftpuser->text());
    m_ftp.setPassword(ftppass->text());
    if (!m_ftp.connect()) {
        // Not left silent: the user sees why the server could not be reached.
        ui::errorDialog(m_ftp.errorString());
        return;
    }
    // Visibility decides the mode for every step below.
    const bool visible = isVisible();
    if (visible && !Clipper::Empty(ftpremotedir->text()) && !m_ftp.changeDir(ftpremotedir->text())) {
        ui::errorDialog(m_ftp.errorString());
        return;
    }

    QString remote = ftpremotefilename->text();
    // Visible with remote "report.txt": <working folder>txt/report.txt. Hidden: always <working
    // folder>txt/000OSK.txt.
    const QString localPath = m_workingFolder + u"txt/"_s + (visible ? remote : u"000OSK.txt"_s);
    addToConsole(u"Downloading..."_s);

    QString error;
    if (visible) {
        // The remote name becomes a local file name: it must not lead out of the "txt" folder.
        if (!sys::isPlainFileName(remote))
            error = u"The remote file name \"%1\" is not a plain file name"_s.arg(remote);
    } else {
        // In the hidden mode the name may carry a remote folder, relative to the login folder or
        // absolute; the local name is fixed.
        const qsizetype slash = remote.lastIndexOf(u'/');
        // Example: "out/a.txt" changes to "out" and fetches "a.txt"; "/a.txt" changes to "/";
        // "x/y/a.txt" changes to "x/y".
        if (slash >= 0) {
            const QString folder = slash == 0 ? u"/"_s : remote.left(slash);
            remote = remote.mid(slash + 1);
            if (!m_ftp.changeDir(folder))
                error = m_ftp.errorString();
        }
    }
    if (error.isEmpty() && !m_ftp.get(remote, localPath, false))
        error = m_ftp.errorString();
    // Any failure, including a folder change or a rejected name, shows the message and then ends
    // the application through terminate().
    if (!error.isEmpty()) {
        Useful::AttentionBox(error);
        terminate();
        return;
    }
    // The order matters: the path is set, then Excel is started, and Excel is opened only when the
    // descriptor was processed. The window closes either way.
    m_run.setDescriptorPath(localPath);
    m_run.InstanceExcel();
    if (m_run.ProcessDescriptorAndFillDaTa())
        m_run.OpenExcel();
    close();
}
