#include <quor/exceldis/QuorExcelDispatcher.h>

#include <quor/exceldis/descriptor.h>
#include <quor/exceldis/processor.h>
#include <quor/exceldis/status.h>
#include <quor/exceldis/workbook.h>

#include <quor/platform/desktopservices.h>
#include <quor/platform/system.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor_config.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The product logo: drawn rather than shipped as a file.
QPixmap logo()
{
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

// One frame of the tray animation: a grid of cells with one of them lit.
QIcon trayFrame(int frame)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0, 110, 60));
    QPainter painter(&pixmap);
    for (int i = 0; i < 4; ++i) {
        painter.fillRect(QRect(4 + (i % 2) * 13, 4 + (i / 2) * 13, 11, 11), i == frame % 4 ? Qt::white : Qt::darkGray);
    }
    return QIcon(pixmap);
}

} // namespace

// Connects the processing loop to the window: the status window, the stop request and event
// processing.
class StatusHooks final : public descriptor::ProcessHooks
{
public:
    explicit StatusHooks(TForm1 *form)
        : m_form(form)
    { }
    void pumpEvents() override { QCoreApplication::processEvents(); }
    bool stopRequested() override { return m_form->m_stopRequest; }
    void showLine(qint64 number, const QString &text) override
    {
        if (m_form->m_status) {
            m_form->m_status->StatusBar->showMessage(u"Line: "_s + QString::number(number));
            m_form->m_status->Memo2->appendPlainText(text);
        }
    }
    void batchDone() override
    {
        if (m_form->m_status)
            m_form->m_status->Memo2->clear();
    }
    void progress(qint64 lines) override
    {
        if (m_form->m_status)
            m_form->m_status->Gauge1->setProgress(lines);
        Q_EMIT m_form->linesProcessed(lines);
    }

private:
    TForm1 *m_form;
};

TForm1::TForm1(const QString &programFolder, QWidget *parent)
    : QWidget(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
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
    grid->addWidget(Image1, 0, 0, 5, 1, Qt::AlignTop);
    const QList<QPair<QString, QLineEdit *>> rows = {{u"FTP server"_s, ftpip}, {u"User"_s, ftpuser},
        {u"Password"_s, ftppass}, {u"Remote directory"_s, ftpremotedir}, {u"Remote file name"_s, ftpremotefilename}};
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = new QLabel(rows[i].first, this);
        label->setBuddy(rows[i].second);
        grid->addWidget(label, i, 1);
        grid->addWidget(rows[i].second, i, 2);
    }
    grid->addWidget(console, 5, 0, 1, 3);
    grid->addWidget(BitBtn1, 6, 2, Qt::AlignRight);
    setFixedSize(480, 360);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    status_tray = new QSystemTrayIcon(this);
    status_tray->setObjectName(u"status_tray"_s);
    status_tray->setToolTip(u"Tarmel Excel Dispatcher working. Right click for options"_s);
    status_tray->setIcon(trayFrame(0));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    StopsQuorExcel
        = PopupMenu1->addAction(u"Stops Quor Excel Dispatcher (you will have to start this again from Tarmel)"_s);
    StopsQuorExcel->setObjectName(u"StopsQuorExcel"_s);
    status_tray->setContextMenu(PopupMenu1);
    m_trayAnimation = new QTimer(this);
    m_trayAnimation->setInterval(250);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(StopsQuorExcel, &QAction::triggered, this, &TForm1::StopsQuorExcelClick);
    connect(m_trayAnimation, &QTimer::timeout, this, [this]() { status_tray->setIcon(trayFrame(++m_trayFrame)); });

    m_workingFolder = exceldis::workingFolderFor(programFolder);
    const exceldis::Settings settings = exceldis::readSettings(m_workingFolder);
    ftpip->setText(settings.ftpip);
    ftpuser->setText(settings.ftpuser);
    ftppass->setText(settings.ftppass);
    ftpremotedir->setText(settings.ftpremotedir);
    m_debug = settings.debug;
    m_speedup = settings.speedup;
}

TForm1::~TForm1()
{
    if (m_status)
        delete m_status.data();
}

TForm1::Mode TForm1::runCommandLine(const QString &commandLineText)
{
    const exceldis::CommandLine line = exceldis::parseCommandLine(commandLineText);
    if (line.switchText == u"-f" && !Clipper::Empty(line.argument)) {
        ftpremotefilename->setText(line.argument);
        StartDownloadingEvent();
        return Mode::Hidden;
    }
    if (line.switchText == u"-p" && !Clipper::Empty(line.argument)) {
        m_descriptorPath = line.argument;
        if (QFileInfo::exists(m_descriptorPath)) {
            InstanceExcel();
            if (ProcessDescriptorAndFillDaTa())
                OpenExcel();
            releaseExcel();
            close();
            QCoreApplication::processEvents();
        } else {
            releaseExcel();
            close();
            ui::messageBox(u"Unable to open file "_s + m_descriptorPath, QCoreApplication::applicationName(), 0);
        }
        return Mode::Hidden;
    }
    return Mode::Interactive;
}

void TForm1::showEvent(QShowEvent *event)
{
    if (Image1->pixmap().isNull())
        Image1->setPixmap(logo());
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::FormShow()
{
    for (QLineEdit *edit : {ftpip, ftpuser, ftppass, ftpremotedir, ftpremotefilename}) {
        if (Clipper::Empty(edit->text())) {
            edit->setFocus();
            return;
        }
    }
}

void TForm1::addToConsole(const QString &text)
{
    if (isVisible())
        console->appendPlainText(text);
}

void TForm1::terminate()
{
    m_terminating = true;
    QCoreApplication::quit();
}

void TForm1::setTrayActive(bool on)
{
    m_trayActive = on;
    if (on) {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            status_tray->show();
        m_trayAnimation->start();
    } else {
        m_trayAnimation->stop();
        status_tray->hide();
    }
}

void TForm1::releaseExcel()
{
    m_book.reset();
    m_excelConnected = false;
}

void TForm1::InstanceExcel()
{
    addToConsole(u"Chatting with Excel..."_s);
    m_book = std::make_unique<Workbook>();
    m_workbookPath.clear();
    m_skippedMacros.clear();
    m_excelConnected = true;
}

bool TForm1::ProcessDescriptorAndFillDaTa()
{
    if (m_terminating || !m_book)
        return false;
    addToConsole(u"Processing file..."_s);
    if (!m_speedup) {
        m_status = new TForm2;
        if (m_debug)
            m_status->showDebugPanel();
        m_status->show();
        m_status->Memo1->appendPlainText(u"Please, wait."_s);
    }
    QCoreApplication::processEvents();

    QFile file(m_descriptorPath);
    if (!file.open(QIODevice::ReadOnly)) {
        Useful::AttentionBox(u"Unable to open file "_s + m_descriptorPath + u" ("_s + file.errorString() + u')');
        return false;
    }
    if (!m_speedup) {
        const qint64 count = descriptor::countLines(&file);
        file.seek(0);
        m_status->Gauge1->setMaxValue(count);
        m_status->Gauge1->setProgress(0);
        m_status->Memo1->appendPlainText(u"Analizing "_s + QString::number(count) + u" lines of text"_s);
    }

    m_stopRequest = false;
    setTrayActive(true);
    descriptor::ProcessOptions options;
    options.debug = m_debug;
    options.speedup = m_speedup;
    StatusHooks hooks(this);
    const descriptor::ProcessResult result = descriptor::process(&file, *m_book, options, hooks);
    m_skippedMacros = result.skippedMacros;
    file.close();

    switch (result.outcome) {
    case descriptor::ProcessResult::Stopped:
        QCoreApplication::processEvents();
        setTrayActive(false);
        return true;
    case descriptor::ProcessResult::Failed:
        setTrayActive(false);
        InfErrorClose(result.report);
        return false;
    case descriptor::ProcessResult::Completed:
        break;
    }
    QCoreApplication::processEvents();
    setTrayActive(false);
    m_book->select(1, 1);
    if (m_status)
        m_status->close();
    return true;
}

bool TForm1::saveWorkbook()
{
    if (!m_book)
        return false;
    const QString path = exceldis::workbookPathFor(m_descriptorPath);
    QString error;
    if (!m_book->save(path, &error)) {
        Useful::AttentionBox(error);
        return false;
    }
    m_workbookPath = path;
    // Commands the workbook cannot carry are listed beside it rather than stopping the run.
    const QString logPath = QFileInfo(path).absolutePath() + u'/' + QFileInfo(path).completeBaseName() + u".log"_s;
    if (m_skippedMacros.isEmpty()) {
        QFile::remove(logPath);
    } else {
        QSaveFile log(logPath);
        if (log.open(QIODevice::WriteOnly)) {
            for (const QString &entry : std::as_const(m_skippedMacros))
                log.write((u"Macro command not supported, skipped: "_s + entry + u'\n').toUtf8());
            log.commit();
        }
    }
    return true;
}

void TForm1::OpenExcel()
{
    QCoreApplication::processEvents();
    if (saveWorkbook())
        desktop::openFile(m_workbookPath);
}

void TForm1::InfErrorClose(const QString &message)
{
    Useful::AttentionBox(u"An error has ocurred. Please contact Quor Customer Support at "_s
        + QStringLiteral(QUOR_SUPPORT_EMAIL) + u" with the following message:"_s + u"\r\n"_s + u"Error message:"_s
        + message);
    // What was written before the error is kept and shown rather than thrown away.
    if (saveWorkbook())
        desktop::openFile(m_workbookPath);
    releaseExcel();
}

void TForm1::StopsQuorExcelClick()
{
    QCoreApplication::processEvents();
    m_stopRequest = true;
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
    exceldis::writeFtpSettings(m_workingFolder, settings, nullptr);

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
    const bool visible = isVisible();
    if (visible && !Clipper::Empty(ftpremotedir->text()) && !m_ftp.changeDir(ftpremotedir->text())) {
        ui::errorDialog(m_ftp.errorString());
        return;
    }

    QString remote = ftpremotefilename->text();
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
        if (slash >= 0) {
            const QString folder = slash == 0 ? u"/"_s : remote.left(slash);
            remote = remote.mid(slash + 1);
            if (!m_ftp.changeDir(folder))
                error = m_ftp.errorString();
        }
    }
    if (error.isEmpty() && !m_ftp.get(remote, localPath, false))
        error = m_ftp.errorString();
    if (!error.isEmpty()) {
        Useful::AttentionBox(error);
        terminate();
        return;
    }
    m_descriptorPath = localPath;
    InstanceExcel();
    if (ProcessDescriptorAndFillDaTa())
        OpenExcel();
    close();
}
