/*
 * Runs one descriptor from its file to a saved workbook. processFile() calls InstanceExcel() to
 * create an empty Workbook. It then calls ProcessDescriptorAndFillDaTa(), which feeds the file to
 * descriptor::process() while StatusHooks passes progress to the status window and polls the stop
 * flag. When that returns true, OpenExcel() saves the workbook, and a .log file beside it lists
 * skipped macros. releaseExcel() always drops the workbook at the end. Choosing the tray menu
 * action sets m_stopRequest, which the hooks report on the next poll.
 */
#include <quor/exceldis/excelrun.h>

#include <quor/exceldis/descriptor.h>
#include <quor/exceldis/processor.h>
#include <quor/exceldis/startup.h>
#include <quor/exceldis/workbook.h>

#include <quor/platform/desktopservices.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor_config.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// One frame of the tray animation: a grid of cells with one of them lit.
QIcon trayFrame(int frame)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0, 110, 60));
    QPainter painter(&pixmap);
    for (int i = 0; i < 4; ++i) {
        // The four squares form a 2x2 grid, and frame % 4 picks the lit one. Frame 5 lights square
        // 1, the top right.
        painter.fillRect(QRect(4 + (i % 2) * 13, 4 + (i / 2) * 13, 11, 11), i == frame % 4 ? Qt::white : Qt::darkGray);
    }
    return QIcon(pixmap);
}

} // namespace

// Connects the processing loop to the run: the status window, the stop request and event
// processing.
class StatusHooks final : public descriptor::ProcessHooks
{
public:
    explicit StatusHooks(ExcelRun *run)
        : m_run(run)
    { }
    // Processing events during the loop is what delivers a click on the tray menu's stop action,
    // which sets m_stopRequest.
    void pumpEvents() override { QCoreApplication::processEvents(); }
    bool stopRequested() override { return m_run->m_stopRequest; }
    void showLine(qint64 number, const QString &text) override
    {
        // In speedup mode no status window is created, so each hook checks for one first.
        if (m_run->m_status) {
            m_run->m_status->StatusBar->showMessage(u"Line: "_s + QString::number(number));
            m_run->m_status->Memo2->appendPlainText(text);
        }
    }
    void batchDone() override
    {
        if (m_run->m_status)
            m_run->m_status->Memo2->clear();
    }
    void progress(qint64 lines) override
    {
        if (m_run->m_status)
            m_run->m_status->Gauge1->setProgress(lines);
        // The signal is emitted whether or not a window is shown.
        Q_EMIT m_run->linesProcessed(lines);
    }

private:
    ExcelRun *m_run;
};

ExcelRun::ExcelRun(const exceldis::Settings &settings, QObject *parent)
    : QObject(parent)
    , m_debug(settings.debug)
    , m_speedup(settings.speedup)
{
    status_tray = new QSystemTrayIcon(this);
    status_tray->setObjectName(u"status_tray"_s);
    status_tray->setToolTip(u"Tarmel Excel Dispatcher working. Right click for options"_s);
    status_tray->setIcon(trayFrame(0));
    // The menu has no parent object, so the unique_ptr owns it and PopupMenu1 is only an alias.
    m_menu = std::make_unique<QMenu>();
    PopupMenu1 = m_menu.get();
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    StopsQuorExcel
        = PopupMenu1->addAction(u"Stops Quor Excel Dispatcher (you will have to start this again from Tarmel)"_s);
    StopsQuorExcel->setObjectName(u"StopsQuorExcel"_s);
    status_tray->setContextMenu(PopupMenu1);
    m_trayAnimation = new QTimer(this);
    // At 250 ms per frame, the four-frame cycle takes one second.
    m_trayAnimation->setInterval(250);

    connect(StopsQuorExcel, &QAction::triggered, this, &ExcelRun::StopsQuorExcelClick);
    connect(m_trayAnimation, &QTimer::timeout, this, [this]() { status_tray->setIcon(trayFrame(++m_trayFrame)); });
}

ExcelRun::~ExcelRun()
{
    // The status window has no parent, so the run deletes it if it still exists.
    if (m_status)
        delete m_status.data();
}

void ExcelRun::processFile(const QString &path)
{
    m_descriptorPath = path;
    // Clearing the path first makes a failed run report that no workbook was saved.
    m_workbookPath.clear();
    if (QFileInfo::exists(m_descriptorPath)) {
        InstanceExcel();
        // InstanceExcel() must come first, because ProcessDescriptorAndFillDaTa() returns false
        // when there is no workbook.
        if (ProcessDescriptorAndFillDaTa())
            OpenExcel();
        releaseExcel();
        QCoreApplication::processEvents();
    } else {
        releaseExcel();
        ui::messageBox(u"Unable to open file "_s + m_descriptorPath, QCoreApplication::applicationName(), 0);
    }
}

void ExcelRun::setTrayActive(bool on)
{
    m_trayActive = on;
    if (on) {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            status_tray->show();
        // The animation timer runs even when no tray is available, in which case it has nothing
        // visible to update.
        m_trayAnimation->start();
    } else {
        m_trayAnimation->stop();
        status_tray->hide();
    }
}

void ExcelRun::releaseExcel()
{
    m_book.reset();
    m_excelConnected = false;
}

void ExcelRun::InstanceExcel()
{
    Q_EMIT consoleText(u"Chatting with Excel..."_s);
    m_book = std::make_unique<Workbook>();
    m_workbookPath.clear();
    m_skippedMacros.clear();
    m_excelConnected = true;
}

bool ExcelRun::ProcessDescriptorAndFillDaTa()
{
    // A false result here means processFile() will not save or open anything.
    if (m_terminating || !m_book)
        return false;
    Q_EMIT consoleText(u"Processing file..."_s);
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
        // countLines() reads to the end of the file, so the file must be rewound before
        // processing.
        file.seek(0);
        m_status->Gauge1->setMaxValue(count);
        m_status->Gauge1->setProgress(0);
        m_status->Memo1->appendPlainText(u"Analizing "_s + QString::number(count) + u" lines of text"_s);
    }

    // The flag is reset so that a stop requested in an earlier run does not end this one.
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
    // A stopped run returns true, so what was written before the stop is still saved and opened.
    case descriptor::ProcessResult::Stopped:
        QCoreApplication::processEvents();
        setTrayActive(false);
        return true;
    case descriptor::ProcessResult::Failed:
        setTrayActive(false);
        // InfErrorClose() has already saved and opened the partial workbook, so false keeps
        // processFile() from doing it a second time.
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

bool ExcelRun::saveWorkbook()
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
        // A log left by an earlier run is removed when nothing was skipped.
        QFile::remove(logPath);
    } else {
        // QSaveFile replaces the log only on commit(). If the log cannot be opened, it is not
        // written, but the save still counts as a success.
        QSaveFile log(logPath);
        if (log.open(QIODevice::WriteOnly)) {
            for (const QString &entry : std::as_const(m_skippedMacros))
                log.write((u"Macro command not supported, skipped: "_s + entry + u'\n').toUtf8());
            log.commit();
        }
    }
    return true;
}

void ExcelRun::OpenExcel()
{
    QCoreApplication::processEvents();
    if (saveWorkbook())
        desktop::openFile(m_workbookPath);
}

void ExcelRun::InfErrorClose(const QString &message)
{
    Useful::AttentionBox(u"An error has ocurred. Please contact Quor Customer Support at "_s
        + QStringLiteral(QUOR_SUPPORT_EMAIL) + u" with the following message:"_s + u"\r\n"_s + u"Error message:"_s
        + message);
    // What was written before the error is kept and shown rather than thrown away.
    if (saveWorkbook())
        desktop::openFile(m_workbookPath);
    // The workbook is dropped here, so the releaseExcel() call that processFile() makes afterwards
    // only resets an empty pointer.
    releaseExcel();
}

void ExcelRun::StopsQuorExcelClick()
{
    QCoreApplication::processEvents();
    // Only the flag is set here. The processing loop sees it the next time it calls
    // stopRequested().
    m_stopRequest = true;
}
