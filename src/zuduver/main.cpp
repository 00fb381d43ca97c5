// The program block of quordesktop: reads the command line, asks a running instance to close,
// creates the data module and the windows in their fixed order, opens the database, runs the
// batch in headless mode, and shuts everything down in order.
#include "intakeview.h"
#include "menu.h"
#include <quor/designer/client/designerclient.h>
#include <quor/platform/dialogbackend.h>
#include <quor/platform/errorreport.h>
#include <quor/platform/instancechannel.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/catalogue/reports_forms.h>
#include <quor/zuduver/console/QuorConsole.h>
#include <quor/zuduver/data/dm.h>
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
#include <QMdiArea>
#include <QMdiSubWindow>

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

    // 3. The data module.
    TConfSettings settings;
    auto dm = std::make_unique<TDatafiles>(settings);
    dm->UseLocalFtp = commandLine.localFtp;
    dm->ClosedByOtherInstance = false;

    // 4. The first window created is the run's main window.
    std::unique_ptr<Tquormenu> menu;
    std::unique_ptr<TfrmRoster> roster;
    QWidget *runMainWindow = nullptr;
    if (commandLine.fullDesktop) {
        menu = std::make_unique<Tquormenu>(settings);
        menu->showMaximized();
        roster = std::make_unique<TfrmRoster>(settings, *dm);
        runMainWindow = menu.get();
    } else {
        roster = std::make_unique<TfrmRoster>(settings, *dm);
        menu = std::make_unique<Tquormenu>(settings);
        runMainWindow = roster.get();
    }
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [runMainWindow] {
        if (!runMainWindow->isVisible())
            QCoreApplication::quit();
    });

    // A newer instance asks this one to close: it ends without cleaning the work folders.
    InstanceChannel channel(ApplicationTitle);
    QObject::connect(&channel, &InstanceChannel::closeRequested, &app, [&dm] {
        dm->ClosedByOtherInstance = true;
        dm->EndRun = true;
        QCoreApplication::quit();
    });
    channel.listen();

    // 5.
    menu->BrowseMode = commandLine.browse;

    // 6. Every setting is loaded before the configuration window is made, and the values the whole
    // process shares (administrators group, download pause) take effect at once, before anything
    // asks for them.
    auto smtpAuthentication = std::make_unique<TfrmSMTPauthentication>();
    auto outlookSettings = std::make_unique<TfrmOutlookSet>();
    auto downloadSettings = std::make_unique<TfrmDwnSettings>(settings);
    settings.LoadINI(QCoreApplication::applicationDirPath(), commandLine.fullDesktop);
    settings.ApplyToProcess();
    // The configuration window is made when first opened: a run that never opens it (every
    // headless one) does not pay for its six pages.
    std::unique_ptr<TConfForm> conf;
    menu->windows.configuration = [&](MainFrame &frame) {
        if (!conf) {
            conf = std::make_unique<TConfForm>(settings);
            conf->setCompanions(smtpAuthentication.get(), downloadSettings.get());
            conf->setDatabase(dm.get());
            conf->fullDesktop = commandLine.fullDesktop;
            conf->setTray = [&menu](bool on) { menu->setTrayActive(on); };
        }
        conf->setParent(frame.frameWindow(), conf->windowFlags());
        conf->exec();
    };

    // 7.
    if (!Useful::Empty(commandLine.xmlPath))
        settings.XmlFolder = commandLine.xmlPath;
    settings.PdfOutFolder = commandLine.pdfOutPath;
    // A watcher of this user carries out a plain batch of its own folder itself; any other run
    // pauses it for as long as the run lasts.
    const auto watcherLease = WatcherLease::take(settings.XmlFolder,
        !commandLine.fullDesktop && !commandLine.browse && !commandLine.localFtp
            && Useful::Empty(settings.TarmelServerPath));
    if (watcherLease->handedOver()) {
        ui::note(u"quordesktop: the job documents of "_s + settings.XmlFolder + u" are carried out by the watcher"_s);
        return 0;
    }

    // 8.
    menu->UTS->setVisible(settings.TerminalServices && Useful::IsAdministrator());

    // 9.
    auto frf = std::make_unique<TfrmFRF>(*dm);
    // Job rendering lives for the run; job dispatch and the roster use this one object.
    auto reporting = std::make_unique<Reporting>(settings, *dm, *frf);
    // The "email status" window every mail form of the run logs its send to.
    TfrmEmailStatus emailStatus;
    ProgramRenderHost renderHost(settings, emailStatus);
    reporting->setHost(&renderHost);
    auto parsingXml = std::make_unique<TfrmParsingXML>(settings, *dm);
    ProgramIntakeView intakeView(*menu, *dm);
    parsingXml->setView(&intakeView);
    ReportingJobs jobs(*reporting);
    roster->setProcessor(&jobs);
    roster->setFullDesktop(commandLine.fullDesktop);
    JobDispatch dispatch(settings, *dm, jobs);
    ProgramDispatchView dispatchView(*menu, *roster);
    dispatch.setView(&dispatchView);
    menu->windows.reportsAndForms
        = [&](MainFrame &frame) { TfrmReportsAndForms::open(frame, menu->windows, settings, *dm); };

    menu->windows.console
        = [](MainFrame &frame) { TfrmQuorConsole::open(frame, QCoreApplication::applicationDirPath()); };
    menu->windows.xmlDebugger = &xmldebugger::ActiveMDIorChild;
    menu->windows.designer = quor::designer::clientDesigner(settings, *dm);
    menu->windows.returnToDesigner = quor::designer::clientReturnToDesigner();
    menu->windows.tagAnalyser = [&](MainFrame &frame, const QString &templateFile) {
        TfrmReportFileAnalisis::open(frame, templateFile, settings, *dm);
    };
    menu->windows.users = [&](MainFrame &frame) { TfrmUsers::open(frame, settings, *dm); };

    // Print the report(s): a new batch from the menu of the full desktop, once the menu has closed
    // every child window.
    menu->printReports = [&] {
        if (parsingXml->Analize())
            dispatch.DispatchJobs(parsingXml->JobCancelled, parsingXml->EmailAddress);
    };

    // 10., 11.
    dm->close();
    const QString userName = Useful::CurrentUserName();
    openDesktopDatabase(settings, *dm, commandLine.fullDesktop, userName, Useful::IsAdministrator(), menu.get());

    // 12.
    menu->setStatusPanels(u"User:"_s + userName, u"Dependencies:"_s + settings.DependenciesFolder);
    if (commandLine.fullDesktop) {
        const QString hint = firstRunHint(settings, QStringLiteral(QUOR_SAMPLES_DIR));
        if (!hint.isEmpty())
            menu->showFirstRunHint(hint);
    }

    // 13. Headless: the batch, then the dispatch of its jobs. Unless the roster window is left for
    // the user, the run ends here.
    if (!commandLine.fullDesktop && !dm->EndRun) {
        if (parsingXml->Analize())
            dispatch.DispatchJobs(parsingXml->JobCancelled, parsingXml->EmailAddress);
        if (!dispatch.rosterShown())
            dm->EndRun = true;
    }

    // 14.
    if (!dm->EndRun)
        app.exec();

    // 15. Shutdown.
    dm->EndZuduver();
    dm->CleanTheMess();
    QCoreApplication::processEvents();
    parsingXml->setView(nullptr);
    parsingXml.reset();
    reporting.reset();
    frf.reset();
    conf.reset();
    outlookSettings.reset();
    smtpAuthentication.reset();
    downloadSettings.reset();
    if (commandLine.fullDesktop) {
        roster.reset();
        menu.reset();
    } else {
        menu.reset();
        roster.reset();
    }
    dm.reset();
    QCoreApplication::processEvents();
    return 0;
}
