#include "menu.h"

#include <quor/platform/desktopservices.h>
#include <quor/platform/filenames.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/help/helpviewer.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/tools/About.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>

#include <quor_config.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One line of the menu: a top-level menu (no parent), an item of the menu named in `menu`, or a
// separator (caption "-"). Icons come from the desktop's theme, or from our own pictures.
struct MenuEntry
{
    const char *menu;
    const char *name;
    const char *caption;
    int helpContext;
    void (Tquormenu::*handler)();
    const char *themeIcon;
    const char *icon;
};

// clang-format off
const MenuEntry MenuTable[] = {
    {nullptr, "Files1", "&Files", 1062, nullptr, nullptr, nullptr},
    {"Files1", "Reports1", "R&eports and forms", 1062, &Tquormenu::Reports1Click, "x-office-document", "reports"},
    {"Files1", "N6", "-", 0, nullptr, nullptr, nullptr},
    {"Files1", "QuorConsole1", "Quor Console", 0, &Tquormenu::QuorConsole1Click, "utilities-terminal", "console"},
    {"Files1", "N1", "-", 0, nullptr, nullptr, nullptr},
    {"Files1", "miniMe", "Quor &XML debugger", 1050, &Tquormenu::miniMeClick, "text-xml", "xmldebugger"},
    {"Files1", "N2", "-", 0, nullptr, nullptr, nullptr},
    {"Files1", "AnalizedatatagsinsideareportFR31", "&Analize data tags inside a report FR3", 1050,
        &Tquormenu::AnalizedatatagsinsideareportFR31Click, "edit-find", "tags"},
    {"Files1", "N3", "-", 0, nullptr, nullptr, nullptr},
    {"Files1", "UTS", "&Define users for sessions on Windows Terminal or Active Directory services", 2030,
        &Tquormenu::UTSClick, "system-users", "users"},
    {"Files1", "Exit1", "&Exit", 1000, &Tquormenu::Exit1Click, "application-exit", "exit"},
    {nullptr, "Print", "&Reports", 1030, nullptr, nullptr, nullptr},
    {"Print", "Printt", "&Print the report(s)", 1030, &Tquormenu::PrinttClick, "document-print", "print"},
    {"Print", "N4", "-", 0, nullptr, nullptr, nullptr},
    {"Print", "Viewattachmentsfolder1", "View attachments folder", 0, &Tquormenu::Viewattachmentsfolder1Click,
        "folder-open", "folder"},
    {"Print", "Viewsavedreportsfolder1", "View saved reports folder", 0, &Tquormenu::Viewsavedreportsfolder1Click,
        "folder-open", "folder"},
    {nullptr, "Configuration1", "&Configuration", 1020, &Tquormenu::Configuration1Click, nullptr, nullptr},
    {nullptr, "MenuWindow", "&Window", 1000, nullptr, nullptr, nullptr},
    {"MenuWindow", "Cascade1", "&Cascade", 0, &Tquormenu::Cascade1Click, "window-duplicate", "cascade"},
    {"MenuWindow", "Tilehorizontal1", "&Tile horizontal", 0, &Tquormenu::Tilehorizontal1Click, nullptr,
        "tilehorizontal"},
    {"MenuWindow", "Tilevertical1", "Tile &vertical", 0, &Tquormenu::Tilevertical1Click, nullptr, "tilevertical"},
    {"MenuWindow", "Arrangeicons1", "&Arrange icons ", 0, &Tquormenu::Arrangeicons1Click, nullptr, "arrange"},
    {"MenuWindow", "Minimizeallwindows1", "&Minimize all windows", 0, &Tquormenu::Minimizeallwindows1Click, nullptr,
        "minimize"},
    {"MenuWindow", "Closeallwindows1", "Close all windows", 0, &Tquormenu::Closeallwindows1Click, "window-close",
        "closeall"},
    {nullptr, "Help1", "&Help", 1000, nullptr, nullptr, nullptr},
    {"Help1", "QuorHelpIndex1", "Quor Help Index", 1000, &Tquormenu::QuorHelpIndex1Click, "help-contents", "help"},
    {"Help1", "Website1", "Web site", 1000, &Tquormenu::Website1Click, "internet-web-browser", "website"},
    {"Help1", "HelpSep", "-", 0, nullptr, nullptr, nullptr},
    {"Help1", "MenuReturnDesigner", ">Return to the active designer", 1000, &Tquormenu::MenuReturnDesignerClick,
        nullptr, "designer"},
    {"Help1", "N5", "-", 0, nullptr, nullptr, nullptr},
    {"Help1", "About1", "About...", 1000, &Tquormenu::About1Click, "help-about", "about"},
};
// clang-format on

QIcon menuIcon(const MenuEntry &entry)
{
    const QIcon own(u":/quor/menu/"_s + QLatin1StringView(entry.icon) + u".png"_s);
    return entry.themeIcon ? QIcon::fromTheme(QLatin1StringView(entry.themeIcon), own) : own;
}

// The frames of the tray icon's animation: an arc turning round the program's picture.
QList<QPixmap> trayFrames()
{
    const QPixmap base(u":/quor/menu/quor.png"_s);
    QList<QPixmap> frames;
    for (int i = 0; i < 8; ++i) {
        QPixmap frame = base.isNull() ? QPixmap(48, 48) : base;
        if (base.isNull())
            frame.fill(Qt::darkBlue);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 200, 40), 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(frame.rect().adjusted(4, 4, -4, -4), -i * 45 * 16, 90 * 16);
        frames.append(frame);
    }
    return frames;
}

} // namespace

Tquormenu::Tquormenu(const TConfSettings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_mdi(new QMdiArea(this))
{
    setObjectName(u"quormenu"_s);
    setWindowTitle(u"Quor Zuduver Client"_s);
    setWindowIcon(QIcon(u":/quor/menu/quor.png"_s));
    setProperty(HelpContextProperty, HelpContext);
    setCentralWidget(m_mdi);
    buildMenu();

    m_trayFrames = trayFrames();
    Tray = new QSystemTrayIcon(QIcon(m_trayFrames.value(0)), this);
    Tray->setToolTip(u"Quor Zuduver Client working"_s);
    m_trayTimer = new QTimer(this);
    m_trayTimer->setInterval(250);
    connect(m_trayTimer, &QTimer::timeout, this, &Tquormenu::nextTrayFrame);

    // The first panel holds the user, the second the dependencies folder and what is left.
    for (QLabel *&panel : m_panels)
        panel = new QLabel(this);
    m_panels[0]->setFixedWidth(200);
    m_panels[1]->setMinimumWidth(50);
    statusBar()->setObjectName(u"Status"_s);
    statusBar()->addWidget(m_panels[0]);
    statusBar()->addWidget(m_panels[1], 1);

    // Key preview: F1 reaches the main window before the control that has the focus.
    qApp->installEventFilter(this);
    setProgramFolder(QCoreApplication::applicationDirPath());
}

Tquormenu::~Tquormenu()
{
    qApp->removeEventFilter(this);
    // The child windows are deleted after the menu's own members; the frame must not rebuild the
    // window list for them.
    disconnect(m_mdi, nullptr, this, nullptr);
}

void Tquormenu::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"MainMenu1"_s);
    QHash<QString, QMenu *> menus;
    for (const MenuEntry &entry : MenuTable) {
        const QString name = QLatin1StringView(entry.name);
        const QString caption = QString::fromUtf8(entry.caption);
        QAction *action = nullptr;
        if (!entry.menu && !entry.handler) {
            QMenu *menu = bar->addMenu(caption);
            menu->setObjectName(name);
            menu->setSeparatorsCollapsible(false);
            menus.insert(name, menu);
            action = menu->menuAction();
        } else {
            QWidget *owner = entry.menu ? static_cast<QWidget *>(menus.value(QLatin1StringView(entry.menu))) : bar;
            // A separator's caption would be drawn beside its line.
            const bool separator = caption == u"-"_s;
            action = new QAction(separator ? QString() : caption, owner);
            action->setSeparator(separator);
            owner->addAction(action);
        }
        action->setObjectName(name);
        action->setProperty(HelpContextProperty, entry.helpContext);
        // The menu bar would show a picture in place of the caption.
        if (entry.icon && entry.menu)
            action->setIcon(menuIcon(entry));
        if (entry.handler)
            connect(action, &QAction::triggered, this, entry.handler);
    }

    Reports1 = menuItem(u"Reports1"_s);
    QuorConsole1 = menuItem(u"QuorConsole1"_s);
    N1 = menuItem(u"N1"_s);
    miniMe = menuItem(u"miniMe"_s);
    AnalizedatatagsinsideareportFR31 = menuItem(u"AnalizedatatagsinsideareportFR31"_s);
    Printt = menuItem(u"Printt"_s);
    Configuration1 = menuItem(u"Configuration1"_s);
    UTS = menuItem(u"UTS"_s);
    HelpSep = menuItem(u"HelpSep"_s);
    MenuReturnDesigner = menuItem(u"MenuReturnDesigner"_s);
    MenuWindow = menus.value(u"MenuWindow"_s);
    UTS->setVisible(false);
    HelpSep->setVisible(false);
    MenuReturnDesigner->setVisible(false);

    // The list of open child windows follows the commands.
    m_windowListSeparator = MenuWindow->addSeparator();
    connect(MenuWindow, &QMenu::aboutToShow, this, &Tquormenu::fillWindowList);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &Tquormenu::fillWindowList);
    fillWindowList();
}

void Tquormenu::limitToUserAdministration()
{
    for (QAction *action : {Reports1, miniMe, AnalizedatatagsinsideareportFR31, Printt, Configuration1})
        action->setEnabled(false);
    if (m_hintBar && !m_hintBar->isHidden())
        m_hint->setText(adminHint());
}

// An administrator of a shared installation who is no user of it yet has the reports and the
// configuration disabled: the first-run note points to what is open to them instead.
QString Tquormenu::adminHint() const
{
    return u"No templates or settings yet. This account administers the users of a shared installation: the "
           u"reports and the configuration open for installed users. Install the users (yourself too, to work "
           u"with the reports) with Files > Define users for sessions on Windows Terminal or Active Directory "
           u"services."_s;
}

void Tquormenu::showFirstRunHint(const QString &hint)
{
    if (!m_hintBar) {
        m_hintBar = new QToolBar(this);
        m_hintBar->setObjectName(u"FirstRunHint"_s);
        m_hintBar->setMovable(false);
        m_hintBar->setFloatable(false);
        m_hint = new QLabel(m_hintBar);
        m_hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Wrapped, so that the long note never makes the main window wider than the screen.
        m_hint->setWordWrap(true);
        m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_hint->setContentsMargins(6, 4, 6, 4);
        m_hintBar->addWidget(m_hint);
        // The status bar's pointer to the note sits beside the two panels, which stay as they are.
        auto *pointer = new QLabel(u"First run: see the note above the windows."_s, this);
        statusBar()->addPermanentWidget(pointer);
        QAction *close = m_hintBar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), u"Close"_s);
        connect(close, &QAction::triggered, m_hintBar, &QWidget::hide);
        connect(close, &QAction::triggered, pointer, &QWidget::hide);
        addToolBar(Qt::TopToolBarArea, m_hintBar);
    }
    m_hint->setText(Reports1->isEnabled() ? hint : adminHint());
    m_hintBar->show();
}

QString Tquormenu::firstRunHint() const
{
    return m_hintBar && !m_hintBar->isHidden() ? m_hint->text() : QString();
}

void Tquormenu::setStatusPanels(const QString &first, const QString &second)
{
    m_panels[0]->setText(first);
    m_panels[1]->setText(second);
}

QString Tquormenu::statusPanel(int index) const
{
    return index >= 0 && index < 2 ? m_panels[index]->text() : QString();
}

void Tquormenu::setTrayActive(bool on)
{
    m_trayActive = on;
    if (on) {
        m_trayFrame = 0;
        Tray->setIcon(QIcon(m_trayFrames.value(0)));
        m_trayTimer->start();
    } else {
        m_trayTimer->stop();
    }
    if (QSystemTrayIcon::isSystemTrayAvailable())
        Tray->setVisible(on);
}

void Tquormenu::nextTrayFrame()
{
    m_trayFrame = (m_trayFrame + 1) % int(m_trayFrames.size());
    Tray->setIcon(QIcon(m_trayFrames.value(m_trayFrame)));
}

QMdiSubWindow *Tquormenu::addChild(QWidget *window)
{
    QMdiSubWindow *frame = m_mdi->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return frame;
}

QAction *Tquormenu::menuItem(const QString &objectName)
{
    if (objectName.isEmpty())
        return nullptr;
    const QList<QAction *> found = menuBar()->findChildren<QAction *>(objectName);
    return found.value(0);
}

void Tquormenu::setDesignerActive(bool on)
{
    m_designerActive = on;
    HelpSep->setVisible(on);
    MenuReturnDesigner->setVisible(on);
}

void Tquormenu::setProgramFolder(const QString &folder)
{
    m_programFolder = folder;
    const QString helpFolder = sys::findFileNoCase(folder, u"help"_s);
    m_helpFile = helpFolder.isEmpty() ? QString() : sys::findFileNoCase(helpFolder, u"quordesktop.chm"_s);
}

void Tquormenu::showHelp(int context)
{
    // Without a help file, help requests do nothing.
    if (m_helpFile.isEmpty())
        return;
    if (!m_help || m_help->file().path() != m_helpFile) {
        delete m_help;
        m_help = new HelpViewer(this);
        QString error;
        if (!m_help->open(m_helpFile, &error)) {
            delete m_help;
            m_help = nullptr;
            Useful::AttentionBox(error);
            return;
        }
    }
    m_help->showContext(quint32(context));
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void Tquormenu::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void Tquormenu::FormShow()
{
    const bool console = !sys::findFileNoCase(m_programFolder, u"QuorConsole.ini"_s).isEmpty();
    QuorConsole1->setVisible(console);
    N1->setVisible(console);
    statusBar()->update();
}

void Tquormenu::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool Tquormenu::FormCloseQuery()
{
    if (m_designerActive) {
        Useful::AttentionBox(u"Close the Form Designer first"_s);
        return false;
    }
    return true;
}

void Tquormenu::FormClose()
{
    closeChildren();
    if (m_help)
        m_help->close();
}

bool Tquormenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) {
            QuorHelpIndex1Click();
            return true;
        }
    }
    // The tool bar does not size a wrapped label by its width: the note takes the lines it needs.
    if (watched == m_hint && event->type() == QEvent::Resize)
        m_hint->setFixedHeight(m_hint->heightForWidth(m_hint->width()));
    return QMainWindow::eventFilter(watched, event);
}

bool Tquormenu::missingWindow(bool empty, const QString &window)
{
    if (empty)
        Useful::MsgBox(u"The %1 is not part of this version."_s.arg(window), windowTitle(), 64);
    return empty;
}

bool Tquormenu::missing(const std::function<void(MainFrame &)> &slot, const QString &window)
{
    return missingWindow(!slot, window);
}

QList<QMdiSubWindow *> Tquormenu::children(bool visibleOnly) const
{
    QList<QMdiSubWindow *> list = m_mdi->subWindowList(QMdiArea::CreationOrder);
    if (visibleOnly)
        list.removeIf([](QMdiSubWindow *child) { return !child->isVisible(); });
    return list;
}

void Tquormenu::closeChildren()
{
    const QList<QMdiSubWindow *> list = children();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->close();
}

// ---- Files

void Tquormenu::Reports1Click()
{
    if (!missing(windows.reportsAndForms, u"reports and forms window"_s))
        windows.reportsAndForms(*this);
}

void Tquormenu::QuorConsole1Click()
{
    if (!missing(windows.console, u"host console"_s))
        windows.console(*this);
}

// The open-file dialogs are made when first used: building them (and the icons of their tool
// buttons) costs more than a quarter of the start-up of a headless run, which never shows them.
QFileDialog *Tquormenu::openDialog(QFileDialog *&dialog, const QString &objectName, const QString &filter)
{
    if (!dialog) {
        dialog = new QFileDialog(this, QString(), QString(), filter);
        dialog->setObjectName(objectName);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
    }
    return dialog;
}

void Tquormenu::miniMeClick()
{
    if (missingWindow(!windows.xmlDebugger, u"XML debugger"_s))
        return;
    openDialog(OpenDialog1, u"OpenDialog1"_s, u"Quor Destop XML files (*.xml)"_s);
    OpenDialog1->setDirectory(m_settings.XmlFolder);
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return;
    windows.xmlDebugger(*this, OpenDialog1->selectedFiles().constFirst(), QString(), QString());
}

void Tquormenu::AnalizedatatagsinsideareportFR31Click()
{
    if (missingWindow(!windows.tagAnalyser, u"FR3 tag analyser"_s))
        return;
    openDialog(OpenDialog, u"OpenDialog"_s, u"FastReport 3 (*.fr3)"_s);
    OpenDialog->setDirectory(m_settings.TemplatesFolder);
    if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty())
        return;
    windows.tagAnalyser(*this, OpenDialog->selectedFiles().constFirst());
}

void Tquormenu::UTSClick()
{
    if (!missing(windows.users, u"users window"_s))
        windows.users(*this);
}

void Tquormenu::Exit1Click()
{
    close();
}

// ---- Reports

void Tquormenu::PrinttClick()
{
    closeChildren();
    if (printReports)
        printReports();
}

void Tquormenu::Viewattachmentsfolder1Click()
{
    desktop::openFolder(m_settings.AttachmentsFolder);
}

void Tquormenu::Viewsavedreportsfolder1Click()
{
    desktop::openFolder(m_settings.SavedReportsFolder);
}

// ---- Configuration

void Tquormenu::Configuration1Click()
{
    if (!missing(windows.configuration, u"configuration window"_s))
        windows.configuration(*this);
}

// ---- Window

// Each window is as large as the frame leaves room for once the others' title bars show above and
// to the left of it (two thirds of the frame at the least), so that the last one fills the frame's
// lower right corner and none shrinks to its smallest size.
void Tquormenu::Cascade1Click()
{
    QList<QMdiSubWindow *> list = children();
    list.removeIf([](QMdiSubWindow *child) { return child->isMinimized(); });
    if (list.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int count = int(list.size());
    const int step
        = std::max(16, list.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, list.front()) + 6);
    const QSize size(std::max(area.width() * 2 / 3, area.width() - step * (count - 1)),
        std::max(area.height() * 2 / 3, area.height() - step * (count - 1)));
    // When the windows would run out of the frame, they start again at its corner.
    const int room = std::max(1, std::min(area.width() - size.width(), area.height() - size.height()) / step + 1);
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *child = list.at(i);
        if (child->isMaximized())
            child->showNormal();
        const int offset = (i % room) * step;
        child->setGeometry(QRect(QPoint(offset, offset), size));
        child->raise();
    }
    m_mdi->setActiveSubWindow(list.back());
}

// The frame has one tiling of its own; the two arrangements of the menu are made here: horizontal
// puts the windows one above the other, each as wide as the frame; vertical puts them side by side,
// each as high as the frame. Minimised windows keep their place as icons.
void Tquormenu::tile(Qt::Orientation orientation)
{
    QList<QMdiSubWindow *> list = children();
    list.removeIf([](QMdiSubWindow *child) { return child->isMinimized(); });
    if (list.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int count = int(list.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *child = list.at(i);
        if (child->isMaximized())
            child->showNormal();
        QRect place;
        if (orientation == Qt::Horizontal) {
            const int top = area.height() * i / count;
            place = QRect(0, top, area.width(), area.height() * (i + 1) / count - top);
        } else {
            const int left = area.width() * i / count;
            place = QRect(left, 0, area.width() * (i + 1) / count - left, area.height());
        }
        child->setGeometry(place);
    }
}

// A maximised child window names itself in the frame's title: "Tags of: x - Quor Zuduver Client",
// and a child titled as the frame (the roster) leaves the title alone, where the MDI area would
// write "Quor Zuduver Client - [Quor Zuduver Client]".
void Tquormenu::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowTitleChange || m_settingTitle)
        return;
    const QString caption = u"Quor Zuduver Client"_s;
    const QString title = windowTitle();
    // The last bracket is the child's: a title the frame already rewrote may come back with another.
    const qsizetype open = title.lastIndexOf(u" - ["_s);
    if (open < 0 || !title.endsWith(u']') || !title.left(open).contains(caption))
        return;
    const QString child = title.mid(open + 4, title.size() - open - 5);
    m_settingTitle = true;
    setWindowTitle(child == caption || child.isEmpty() ? caption : child + u" - "_s + caption);
    m_settingTitle = false;
}

void Tquormenu::Tilehorizontal1Click()
{
    tile(Qt::Horizontal);
}

void Tquormenu::Tilevertical1Click()
{
    tile(Qt::Vertical);
}

// Minimised windows are lined up along the bottom of the frame from the left, a new row above
// when a row is full.
void Tquormenu::Arrangeicons1Click()
{
    const QRect area = m_mdi->viewport()->rect();
    int x = 0;
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow *child : children()) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        if (rowHeight == 0)
            rowHeight = size.height();
        child->move(x, y - size.height());
        x += size.width();
    }
}

void Tquormenu::Minimizeallwindows1Click()
{
    const QList<QMdiSubWindow *> list = children();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->showMinimized();
}

void Tquormenu::Closeallwindows1Click()
{
    closeChildren();
}

// The open child windows, listed after the commands of the Window menu; choosing one brings it to
// the front.
void Tquormenu::fillWindowList()
{
    // The list may be rebuilt while one of its items is being triggered.
    for (QAction *action : std::as_const(m_windowList)) {
        MenuWindow->removeAction(action);
        action->deleteLater();
    }
    m_windowList.clear();
    const QList<QMdiSubWindow *> list = children();
    m_windowListSeparator->setVisible(!list.isEmpty());
    int number = 0;
    for (QMdiSubWindow *child : list) {
        ++number;
        const QString title
            = child->windowTitle().isEmpty() && child->widget() ? child->widget()->windowTitle() : child->windowTitle();
        auto *action = new QAction(u"&%1 %2"_s.arg(number).arg(title), MenuWindow);
        action->setCheckable(true);
        action->setChecked(child == m_mdi->activeSubWindow());
        connect(action, &QAction::triggered, this, [this, child] {
            if (m_mdi->subWindowList().contains(child)) {
                if (child->isMinimized())
                    child->showNormal();
                m_mdi->setActiveSubWindow(child);
            }
        });
        MenuWindow->addAction(action);
        m_windowList.append(action);
    }
}

// ---- Help

void Tquormenu::QuorHelpIndex1Click()
{
    showHelp(HelpContext);
}

void Tquormenu::Website1Click()
{
    Useful::OpenInInternetExplorer(QStringLiteral(QUOR_VENDOR_SITE) + u"/Zuduver"_s);
}

void Tquormenu::MenuReturnDesignerClick()
{
    if (m_designerActive && !missing(windows.returnToDesigner, u"report designer"_s))
        windows.returnToDesigner(*this);
}

void Tquormenu::About1Click()
{
    TAboutBox about(this);
    if (m_settings.TerminalServices)
        about.Edition = u"TERMINAL SERVICES Edition"_s;
    if (m_settings.ActiveDirectory)
        about.Edition = u"ACTIVE DIRECTORY SERVICES Edition"_s;
    about.exec();
}
