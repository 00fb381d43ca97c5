// The program block of quordesktop: reads the command line, asks a running instance to close,
// creates the data module and the windows in their fixed order, opens the database, runs the
// batch in headless mode, and shuts everything down in order.
#include "intakeview.h"
#include "menu.h"
#include <quor/platform/dialogbackend.h>
#include <quor/platform/errorreport.h>
#include <quor/platform/instancechannel.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/catalogue/reports_forms.h>
#include <quor/zuduver/console/QuorConsole.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/designer/designerclient.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/mail/auth.h>
#include <quor/zuduver/mail/logmail.h>
#include <quor/zuduver/mail/outlook_set.h>
#include <quor/zuduver/processing/dispatch.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/programrenderhost.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/processing/reportingjobs.h>
#include <quor/zuduver/processing/roster.h>
#include <quor/zuduver/settings/conf.h>
#include <quor/zuduver/settings/frmDwnlSettings.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/startup.h>
#include <quor/zuduver/taganalyser/ReportFileAnalysis.h>
#include <quor/zuduver/users/users.h>
#include <quor/zuduver/watch/watchchannel.h>
#include <quor/zuduver/watch/watcher.h>
#include <quor/zuduver/xmldebug/xmldebugger.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <thread>

#include <fontconfig/fontconfig.h>
#include <quor_config.h>

using namespace Qt::StringLiterals;

namespace {

const QString ApplicationTitle = u"Quor Zuduver Client"_s;

// Without a display the program runs unattended: Qt's offscreen platform, messages on standard
// error, questions answered with their default button.
void chooseUnattendedWhenNoDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QtMessageHandler qtMessageHandler = nullptr;

// Qt's own warnings (no runtime folder, a window manager that cannot raise a window) mean nothing
// to the person who started an unattended run, so they stay off the terminal; QUOR_DEBUG=1 shows
// them. The program's own messages do not go through this handler.
void quietQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)
        return;
    qtMessageHandler(type, context, message);
}

// Job dispatch as the program's windows show it: the main window's menu, tray icon and mode, and
// the roster window, which is a child of the main frame when the frame is shown.
class ProgramDispatchView final : public DispatchView
{
public:
    ProgramDispatchView(Tquormenu &menu, TfrmRoster &roster)
        : m_menu(menu)
        , m_roster(roster)
    { }

    void disableReports() override { m_menu.Printt->setEnabled(false); }
    bool mainWindowVisible() const override { return m_menu.isVisible(); }
    bool browseMode() const override { return m_menu.BrowseMode; }
    void setTray(bool on) override { m_menu.setTrayActive(on); }
    bool canShowWindows() const override { return ui::interactive(); }
    void prepareRoster(bool asChild) override
    {
        if (!asChild || qobject_cast<QMdiSubWindow *>(m_roster.parentWidget()))
            return;
        QMdiSubWindow *frame = m_menu.mdiArea()->addSubWindow(&m_roster);
        // The roster outlives its frame: closing takes it out of the frame again.
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    bool showRoster() override
    {
        m_roster.openRoster();
        return m_roster.isVisible();
    }

private:
    Tquormenu &m_menu;
    TfrmRoster &m_roster;
};

// One run of the program: the objects the program block creates, each step of start-up and
// shutdown as a function of its own, and the instance channel, which answers a newer instance's
// close request at every step, before the data module exists and after it is gone.
class DesktopProgram final
{
public:
    DesktopProgram(QApplication &app, const CommandLine &commandLine)
        : m_app(app)
        , m_commandLine(commandLine)
        , m_channel(ApplicationTitle)
    { }
    Q_DISABLE_COPY_MOVE(DesktopProgram)

    int run()
    {
        listenForCloseRequests();
        pauseAt("start");
        createDataModule();
        pauseAt("data-module");
        createWindows();
        loadSettings();
        createJobObjects();
        pauseAt("windows");
        openDatabase();
        pauseAt("database");
        runBatch();
        pauseAt("batch");
        if (!m_dm->EndRun)
            m_app.exec();
        shutdown();
        return exitCode();
    }

private:
    // A newer instance asks this one to close: it ends without cleaning the work folders. The
    // request may come at any step, so it touches only what exists at that moment.
    void listenForCloseRequests()
    {
        QObject::connect(&m_channel, &InstanceChannel::closeRequested, &m_app, [this] { closeRequested(); });
        if (!m_channel.listen())
            ui::note(u"quordesktop: the channel a newer instance asks this one to close through cannot be made (%1); "
                     u"a program started now will not find this one"_s.arg(m_channel.errorString()));
    }

    void closeRequested()
    {
        // The report designer may hold a person's unsaved work, which closing would throw away: the
        // request is declined while it is open (the newer instance stops waiting for the database
        // and says so).
        if (m_menu && m_menu->designerActive()) {
            ui::note(u"quordesktop: a newer instance asked this one to close; it stays open while the report "
                     u"designer is open"_s);
            return;
        }
        m_closeRequested = true;
        if (m_dm) {
            m_dm->ClosedByOtherInstance = true;
            m_dm->EndRun = true;
        }
        QCoreApplication::quit();
    }

    // QUOR_PAUSE_AT=<step> holds the run at that step until a close request comes (at most a
    // minute), so the program's answer to the request can be checked at each step of its life.
    void pauseAt(const char *step)
    {
        static const QByteArray wanted = qgetenv("QUOR_PAUSE_AT");
        if (wanted != step)
            return;
        ui::note(u"quordesktop: paused at "_s + QLatin1StringView(step));
        QEventLoop loop;
        QObject::connect(&m_channel, &InstanceChannel::closeRequested, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // 3. The data module; a request that came before it exists holds for it.
    void createDataModule()
    {
        m_dm = std::make_unique<TDatafiles>(m_settings);
        m_dm->UseLocalFtp = m_commandLine.localFtp;
        m_dm->ClosedByOtherInstance = m_closeRequested;
        m_dm->EndRun = m_closeRequested;
    }

    // 4., 5. The first window created is the run's main window.
    void createWindows()
    {
        if (m_commandLine.fullDesktop) {
            m_menu = std::make_unique<Tquormenu>(m_settings);
            m_menu->showMaximized();
            m_roster = std::make_unique<TfrmRoster>(m_settings, *m_dm);
            m_runMainWindow = m_menu.get();
        } else {
            m_roster = std::make_unique<TfrmRoster>(m_settings, *m_dm);
            m_menu = std::make_unique<Tquormenu>(m_settings);
            m_runMainWindow = m_roster.get();
        }
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [this] {
            if (m_runMainWindow && !m_runMainWindow->isVisible())
                QCoreApplication::quit();
        });
        m_menu->BrowseMode = m_commandLine.browse;
    }

    // 6.-8. Every setting is loaded before the configuration window is made, and the values the
    // whole process shares (administrators group, download pause) take effect at once, before
    // anything asks for them.
    void loadSettings()
    {
        m_smtpAuthentication = std::make_unique<TfrmSMTPauthentication>();
        m_outlookSettings = std::make_unique<TfrmOutlookSet>();
        m_downloadSettings = std::make_unique<TfrmDwnSettings>(m_settings);
        m_settings.LoadINI(QCoreApplication::applicationDirPath(), m_commandLine.fullDesktop);
        m_settings.ApplyToProcess();
        // The configuration window is made when first opened: a run that never opens it (every
        // headless one) does not pay for its six pages.
        m_menu->windows.configuration = [this](MainFrame &frame) {
            if (!m_conf) {
                m_conf = std::make_unique<TConfForm>(m_settings);
                m_conf->setCompanions(m_smtpAuthentication.get(), m_downloadSettings.get());
                m_conf->setDatabase(m_dm.get());
                m_conf->fullDesktop = m_commandLine.fullDesktop;
                m_conf->setTray = [this](bool on) { m_menu->setTrayActive(on); };
            }
            m_conf->setParent(frame.frameWindow(), m_conf->windowFlags());
            m_conf->exec();
        };

        if (!Useful::Empty(m_commandLine.xmlPath))
            m_settings.XmlFolder = m_commandLine.xmlPath;
        m_settings.PdfOutFolder = m_commandLine.pdfOutPath;
        takeWatcherLease();

        m_menu->UTS->setVisible(m_settings.TerminalServices && Useful::IsAdministrator());
    }

    // A watcher of this user carries out a plain batch of its own folder itself; any other run
    // pauses it for as long as the run lasts. A run that hands its batch over opens no database
    // and ends as a finished run.
    void takeWatcherLease()
    {
        const bool plainBatch = !m_commandLine.fullDesktop && !m_commandLine.browse && !m_commandLine.localFtp
            && Useful::Empty(m_settings.TarmelServerPath);
        m_watcherLease = WatcherLease::take(m_settings.XmlFolder, plainBatch);
        if (m_watcherLease->handedOver()) {
            ui::note(
                u"quordesktop: the job documents of "_s + m_settings.XmlFolder + u" are carried out by the watcher"_s);
            m_dm->EndRun = true;
        }
    }

    // 9. The report holder, the loader and the objects that render and dispatch jobs.
    void createJobObjects()
    {
        m_frf = std::make_unique<TfrmFRF>(*m_dm);
        // Job rendering lives for the run; job dispatch and the roster use this one object.
        m_reporting = std::make_unique<Reporting>(m_settings, *m_dm, *m_frf);
        // The "email status" window every mail form of the run logs its send to.
        m_emailStatus = std::make_unique<TfrmEmailStatus>();
        m_renderHost = std::make_unique<ProgramRenderHost>(m_settings, *m_emailStatus);
        m_reporting->setHost(m_renderHost.get());
        m_parsingXml = std::make_unique<TfrmParsingXML>(m_settings, *m_dm);
        m_intakeView = std::make_unique<ProgramIntakeView>(*m_menu, *m_dm);
        m_parsingXml->setView(m_intakeView.get());
        m_jobs = std::make_unique<ReportingJobs>(*m_reporting);
        m_roster->setProcessor(m_jobs.get());
        m_roster->setFullDesktop(m_commandLine.fullDesktop);
        m_dispatch = std::make_unique<JobDispatch>(m_settings, *m_dm, *m_jobs);
        m_dispatchView = std::make_unique<ProgramDispatchView>(*m_menu, *m_roster);
        m_dispatch->setView(m_dispatchView.get());
        // The Word jobs' work folders that a killed run left in the temporary folder.
        JobOutputs::removeStaleWorkFolders();

        FrameWindows &windows = m_menu->windows;
        windows.reportsAndForms
            = [this](MainFrame &frame) { TfrmReportsAndForms::open(frame, m_menu->windows, m_settings, *m_dm); };
        windows.console
            = [](MainFrame &frame) { TfrmQuorConsole::open(frame, QCoreApplication::applicationDirPath()); };
        windows.xmlDebugger = &xmldebugger::ActiveMDIorChild;
        windows.designer = quor::designer::clientDesigner(m_settings, *m_dm);
        windows.returnToDesigner = quor::designer::clientReturnToDesigner();
        windows.tagAnalyser = [this](MainFrame &frame, const QString &templateFile) {
            TfrmReportFileAnalisis::open(frame, templateFile, m_settings, *m_dm);
        };
        windows.users = [this](MainFrame &frame) { TfrmUsers::open(frame, m_settings, *m_dm); };

        // Print the report(s): a new batch from the menu of the full desktop, once the menu has
        // closed every child window.
        m_menu->printReports = [this] {
            if (m_parsingXml->Analize())
                m_dispatch->DispatchJobs(m_parsingXml->JobCancelled, m_parsingXml->EmailAddress);
        };
    }

    // 10.-12.
    void openDatabase()
    {
        m_dm->close();
        const QString userName = Useful::CurrentUserName();
        const bool closing = m_dm->EndRun;
        if (!closing) {
            openDesktopDatabase(
                m_settings, *m_dm, m_commandLine.fullDesktop, userName, Useful::IsAdministrator(), m_menu.get());
            m_notStarted = m_dm->EndRun && !m_closeRequested;
            m_databaseInUse = m_dm->openFailedBusy();
            m_databaseOpened = m_dm->isOpen();
        }
        m_menu->setStatusPanels(u"User:"_s + userName, u"Dependencies:"_s + m_settings.DependenciesFolder);
        if (m_commandLine.fullDesktop && !m_dm->EndRun) {
            const QString hint = firstRunHint(m_settings, QStringLiteral(QUOR_SAMPLES_DIR));
            if (!hint.isEmpty())
                m_menu->showFirstRunHint(hint);
        }
    }

    // 13. Headless: the batch, then the dispatch of its jobs. Unless the roster window is left
    // for the user, the run ends here.
    void runBatch()
    {
        if (m_commandLine.fullDesktop || m_dm->EndRun)
            return;
        if (m_parsingXml->Analize())
            m_dispatch->DispatchJobs(m_parsingXml->JobCancelled, m_parsingXml->EmailAddress);
        m_jobsFailed = m_dispatch->failed() > 0;
        if (!m_dispatch->rosterShown()) {
            m_dm->EndRun = true;
            m_batchDone = !m_closeRequested;
        }
    }

    // 15. Shutdown, in its fixed order. The database is closed before anything that used it is
    // released, and every view of it is gone before its connection is removed.
    void shutdown()
    {
        // Closed by a newer instance, which reads the XML folder once it has the database: the
        // documents this run carried out go before the database is released, the others stay.
        if (m_dm->ClosedByOtherInstance)
            m_dm->CleanCarriedOut();
        m_dm->EndZuduver();
        pauseAt("database-closed");
        // A run that never had the database did nothing: the job documents are all still to do.
        if (m_databaseOpened)
            m_dm->CleanTheMess();
        QCoreApplication::processEvents();
        m_parsingXml->setView(nullptr);
        m_parsingXml.reset();
        m_dispatch.reset();
        m_jobs.reset();
        m_reporting.reset();
        m_frf.reset();
        m_conf.reset();
        m_outlookSettings.reset();
        m_smtpAuthentication.reset();
        m_downloadSettings.reset();
        m_runMainWindow = nullptr;
        if (m_commandLine.fullDesktop) {
            m_roster.reset();
            m_menu.reset();
        } else {
            m_menu.reset();
            m_roster.reset();
        }
        pauseAt("windows-released");
        m_dm.reset();
        QCoreApplication::processEvents();
        pauseAt("data-module-released");
    }

    int exitCode() const
    {
        // A request that came once the batch was done cut nothing short.
        if (m_closeRequested && !m_batchDone)
            return ExitCode::ClosedByNewerInstance;
        if (m_databaseInUse)
            return ExitCode::DatabaseInUse;
        if (m_notStarted)
            return ExitCode::NotStarted;
        if (m_jobsFailed)
            return ExitCode::JobsFailed;
        return ExitCode::Finished;
    }

    QApplication &m_app;
    const CommandLine m_commandLine;
    // Declared first among the run's objects so that it is the last to go: it answers requests
    // to the end.
    InstanceChannel m_channel;
    bool m_closeRequested = false;
    bool m_batchDone = false;
    bool m_notStarted = false;
    bool m_databaseInUse = false;
    bool m_databaseOpened = false;
    bool m_jobsFailed = false;

    TConfSettings m_settings;
    std::unique_ptr<WatcherLease> m_watcherLease;
    std::unique_ptr<TDatafiles> m_dm;
    std::unique_ptr<Tquormenu> m_menu;
    std::unique_ptr<TfrmRoster> m_roster;
    QPointer<QWidget> m_runMainWindow;
    std::unique_ptr<TfrmSMTPauthentication> m_smtpAuthentication;
    std::unique_ptr<TfrmOutlookSet> m_outlookSettings;
    std::unique_ptr<TfrmDwnSettings> m_downloadSettings;
    std::unique_ptr<TConfForm> m_conf;
    std::unique_ptr<TfrmFRF> m_frf;
    std::unique_ptr<Reporting> m_reporting;
    std::unique_ptr<TfrmEmailStatus> m_emailStatus;
    std::unique_ptr<ProgramRenderHost> m_renderHost;
    std::unique_ptr<TfrmParsingXML> m_parsingXml;
    std::unique_ptr<ProgramIntakeView> m_intakeView;
    std::unique_ptr<ReportingJobs> m_jobs;
    std::unique_ptr<JobDispatch> m_dispatch;
    std::unique_ptr<ProgramDispatchView> m_dispatchView;
};

} // namespace

int main(int argc, char **argv)
{
    chooseUnattendedWhenNoDisplay();
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QUOR_DEBUG"))
        qtMessageHandler = qInstallMessageHandler(quietQtMessage);
    // Fontconfig reads its configuration and font caches, a good part of a short run, on a
    // second core while the application object starts; the first window needs the fonts.
    std::thread fontConfiguration([] { FcInit(); });
    QApplication app(argc, argv);
    fontConfiguration.join();
    app.setApplicationName(u"quordesktop"_s);
    app.setQuitOnLastWindowClosed(false);
    ui::registerDialogBackend();
    ui::useDefaultBackend();
    errorreport::install(u"quordesktop"_s, Useful::VersionText());
    // The watcher runs on its own: it neither closes nor is closed by the other runs.
    if (watch::requested(app.arguments()))
        return watch::run(app);

    // 1. A running instance of this user is asked to close; it answers once it has handled it.
    if (InstanceChannel::askRunningInstanceToClose(ApplicationTitle))
        QCoreApplication::processEvents();
    const CommandLine commandLine = CommandLine::parse(app.arguments().mid(1));

    // 2.
    app.setApplicationDisplayName(ApplicationTitle);

    DesktopProgram program(app, commandLine);
    return program.run();
}
