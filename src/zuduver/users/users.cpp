/*
 * Runs the MDI window where users of the client are installed. One page lists the installed users
 * from the users table of a separate server database. The other page picks local accounts or
 * directory accounts to install. On first show the window closes the data module, opens the server
 * database under its own connection, wraps the users and adsi tables in UsersTableModel grids,
 * disables a set of frame menu items and loads the ActiveDirectoryServices ini section. Directory
 * searches put an LDAP result into m_result, FillADSusers writes it into the adsi table, and
 * ticked rows go to UserInstaller. On close, FormClose restores the data module and menus and
 * drops the models before the connection.
 */
#include <quor/zuduver/users/users.h>

#include <quor/platform/system.h>
#include <quor/shared/useful.h>
#include <quor/shared/workingfolder.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/data/serverdb.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/users/userinstall.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace UserAdministration;

namespace {

// Section of the server ini that holds every setting this window reads and writes.
const QString AdsSection = u"ActiveDirectoryServices"_s;
// Frame menu items disabled while this window is open. They are enabled again at close only when
// the current user is an installed user. A name the frame does not return an action for is
// skipped.
const char *const LockedMenuItems[]
    = {"Reports1", "miniMe", "AnalizedatatagsinsideareportFR31", "Printt", "Configuration1"};

} // namespace

// A table of server.mdb in a grid: captions from the table's labels, booleans as check boxes, and
// only the columns named editable.
class UsersTableModel final : public QSqlTableModel
{
public:
    // setTable must run before the header loop, since record() has no fields until a table is set.
    // Fields typed YesNo in the matching ServerDatabase table description become boolean columns.
    // A table not described there gets none.
    UsersTableModel(const QString &table, QSqlDatabase db)
        : QSqlTableModel(nullptr, db)
    {
        setTable(table);
        // OnManualSubmit keeps the base model from writing edits itself; setData writes each
        // change at once by its own UPDATE.
        setEditStrategy(QSqlTableModel::OnManualSubmit);
        for (const ServerDatabase::Table &t : ServerDatabase::tables()) {
            if (t.name != table)
                continue;
            for (const ServerDatabase::Field &f : t.fields) {
                if (f.type == u"YesNo"_s)
                    m_booleans.append(f.name);
            }
        }
        for (int i = 0; i < record().count(); ++i)
            setHeaderData(i, Qt::Horizontal, ServerDatabase::displayLabel(table, record().fieldName(i)));
    }

    // Replaces the list of column names the user may edit. An empty list leaves every column
    // read-only unless m_unlocked is set.
    void setEditable(const QStringList &columns) { m_editable = columns; }
    bool isBoolean(int column) const { return m_booleans.contains(record().fieldName(column)); }

    // Editability is decided by column name, not by the base model: the edit and check flags are
    // cleared and given back only to editable columns, or to every column while m_unlocked is set.
    // The check flag goes only to boolean columns, so a click on a YesNo cell toggles it.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QSqlTableModel::flags(index) & ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        if (m_unlocked || m_editable.contains(record().fieldName(index.column())))
            f |= Qt::ItemIsEditable | (isBoolean(index.column()) ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
        return f;
    }
    // Boolean columns report their stored value as a check state, so a stored 1 draws a ticked box
    // and 0 an empty one.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (isBoolean(index.column())) {
            if (role == Qt::CheckStateRole)
                return QSqlTableModel::data(index, Qt::EditRole).toBool() ? Qt::Checked : Qt::Unchecked;
            // The check box alone shows the value (record() reads the edit role, which stays).
            if (role == Qt::DisplayRole)
                return {};
        }
        return QSqlTableModel::data(index, role);
    }
    // Refuses any index that flags() does not mark editable, so the editable list also guards
    // writes made from code. On a boolean column a CheckStateRole value is stored as 1 for Checked
    // and 0 otherwise; any role other than EditRole is refused elsewhere. After a successful
    // UPDATE the whole table is selected again, so the view shows what the database now holds.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || !(flags(index) & Qt::ItemIsEditable))
            return false;
        QVariant stored = value;
        if (isBoolean(index.column()) && role == Qt::CheckStateRole)
            stored = value.toInt() == Qt::Checked ? 1 : 0;
        else if (role != Qt::EditRole)
            return false;
        // Written at once by the row's key, and the table read again.
        QSqlQuery update(database());
        // Table and column names cannot be bound as parameters, so they are quoted into the text;
        // only the value and the row's id are bound.
        update.prepare(u"UPDATE "_s + TDatafiles::quoteIdentifier(tableName()) + u" SET "_s
            + TDatafiles::quoteIdentifier(record().fieldName(index.column())) + u" = ? WHERE id = ?"_s);
        update.addBindValue(stored);
        update.addBindValue(record(index.row()).value(u"id"_s));
        if (!update.exec())
            return false;
        const QModelIndex current = index;
        select();
        Q_EMIT dataChanged(current, current);
        return true;
    }

    // Writes a boolean column whether the user may edit it or not.
    bool setFlag(int row, const QString &column, bool on)
    {
        // m_unlocked lifts the editable-column check for this single write, so code can set a flag
        // such as installed that the user cannot tick. It is reset at once, so later clicks stay
        // limited to the editable columns.
        m_unlocked = true;
        const bool ok = setData(index(row, fieldIndex(column)), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        m_unlocked = false;
        return ok;
    }

private:
    // Names of this table's YesNo fields, filled once in the constructor.
    QStringList m_booleans;
    QStringList m_editable;
    // True only while setFlag is writing.
    bool m_unlocked = false;
};

// isAdministrator and localAccounts start as the addresses of Useful::IsAdministrator and
// sys::localPeople and are called later like functions. The connection name carries a fresh UUID,
// so each window's server connection is named apart from any other open window's.
TfrmUsers::TfrmUsers(MainFrame &frame, TConfSettings &settings, TDatafiles &dm)
    : isAdministrator(&Useful::IsAdministrator)
    , localAccounts(&sys::localPeople)
    , m_frame(frame)
    , m_settings(settings)
    , m_dm(dm)
    , m_connection(u"server-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The window deletes itself once closed, so the destructor runs after closeEvent and
    // FormClose.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(u"frmUsers"_s);
    setWindowTitle(u"Users for Terminal Services and Active Directory"_s);
    setProperty("helpContext", 2030);
    buildWindow();
}

// Models are reset before the connection is removed, so none still holds its database. After
// FormClose m_serverOpen is false, so the connection is removed here only if FormClose did not
// already do it.
TfrmUsers::~TfrmUsers()
{
    m_users.reset();
    m_adsi.reset();
    if (m_serverOpen)
        QSqlDatabase::removeDatabase(m_connection);
}

// Creates the window and adds it as an MDI child. Unless it joins maximised children or opens
// maximised, it is sized to at most 706 by 454 and centred in the viewport. In a viewport 500 wide
// it gets width 500 and x offset 0.
TfrmUsers *TfrmUsers::open(MainFrame &frame, TConfSettings &settings, TDatafiles &dm)
{
    auto *window = new TfrmUsers(frame, settings, dm);
    const bool joinsMaximised = activeChildMaximised(frame);
    QMdiSubWindow *child = frame.addChild(window);
    if (child && !joinsMaximised && !child->isMaximized()) {
        const QRect space = frame.mdiArea()->viewport()->rect();
        child->resize(std::min(706, space.width()), std::min(454, space.height()));
        child->move(
            std::max(0, (space.width() - child->width()) / 2), std::max(0, (space.height() - child->height()) / 2));
    }
    window->show();
    return window;
}

// Lays out both pages and wires every menu and button. The grids get their models later in
// FormShow, once the server database is open.
void TfrmUsers::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(u"PageControl1"_s);
    layout->addWidget(PageControl1, 1);
    Status = new QStatusBar(this);
    Status->setObjectName(u"Status"_s);
    Status->setSizeGripEnabled(false);
    layout->addWidget(Status);

    // "Installed users"
    definedUsers = new QWidget;
    definedUsers->setObjectName(u"definedUsers"_s);
    auto *installedLayout = new QVBoxLayout(definedUsers);
    grid = new QTableView(definedUsers);
    grid->setObjectName(u"grid"_s);
    grid->setToolTip(u"<Right click> for options.\r\n<Enter> on 'Tarmel Account' column to edit"_s);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts off. gridColEnter turns it on only while the current cell is in the
    // ServerAccount column.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses on both grids pass through eventFilter, which swallows the keys the KeyDown
    // helpers claim.
    grid->installEventFilter(this);
    installedLayout->addWidget(grid);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    Reinstallfilesforthisuser1 = PopupMenu1->addAction(u"&Reinstall files for this user"_s);
    Reinstallfilesforthisuser1->setObjectName(u"Reinstallfilesforthisuser1"_s);
    Eraseuser1 = PopupMenu1->addAction(u"&Erase user"_s);
    Eraseuser1->setObjectName(u"Eraseuser1"_s);
    PopupMenu1->addSeparator();
    Updatetemplates = PopupMenu1->addAction(u"&Update templates for all users"_s);
    Updatetemplates->setObjectName(u"Updatetemplates"_s);
    // The menu position arrives in viewport coordinates, so it is mapped to global coordinates
    // from the viewport.
    connect(grid, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(grid->viewport()->mapToGlobal(at)); });
    connect(Reinstallfilesforthisuser1, &QAction::triggered, this, &TfrmUsers::Reinstallfilesforthisuser1Click);
    connect(Eraseuser1, &QAction::triggered, this, &TfrmUsers::Eraseuser1Click);
    connect(Updatetemplates, &QAction::triggered, this, &TfrmUsers::UpdatetemplatesClick);
    PageControl1->addTab(definedUsers, u"Installed users"_s);

    // "Users setup"
    setup = new QWidget;
    setup->setObjectName(u"setup"_s);
    // The choice of users across the top, where its long captions fit; the settings and the list
    // of users side by side below it.
    auto *setupLayout = new QVBoxLayout(setup);
    auto *lower = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    lower->addLayout(left, 0);
    RadioGroup1 = new QGroupBox(u"What kind of users are you managing?"_s, setup);
    RadioGroup1->setObjectName(u"RadioGroup1"_s);
    auto *radioLayout = new QVBoxLayout(RadioGroup1);
    // The button ids are what checkedId reports: 0 for accounts of this machine, 1 for the
    // directory.
    RadioGroup1Items = new QButtonGroup(this);
    const QString items[] = {u"Users from this PC/server, running Windows Terminal Services, or not"_s,
        u"Users from an Active Directory Services domain LDAP based"_s};
    for (int i = 0; i < 2; ++i) {
        auto *button = new QRadioButton(items[i], RadioGroup1);
        RadioGroup1Items->addButton(button, i);
        radioLayout->addWidget(button);
    }
    // idClicked comes only from a user click, not from setChecked, so setRadioItem calls
    // RadioGroup1Click itself.
    connect(RadioGroup1Items, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
    setupLayout->addWidget(RadioGroup1);
    setupLayout->addLayout(lower, 1);

    GroupBox1 = new QGroupBox(u"Active Directory settings"_s, setup);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    // As wide as its longest caption, shown on one line: a wrapped caption spanning a form row
    // got less height than its two lines needed and was drawn over.
    auto *settingsLayout = new QFormLayout(GroupBox1);
    domain = new QLineEdit(GroupBox1);
    domain->setObjectName(u"domain"_s);
    ext = new QLineEdit(GroupBox1);
    ext->setObjectName(u"ext"_s);
    settingsLayout->addRow(u"Domain"_s, domain);
    settingsLayout->addRow(u"Extension"_s, ext);
    btnADSSearch = new QPushButton(u"Search"_s, GroupBox1);
    btnADSSearch->setObjectName(u"btnADSSearch"_s);
    btnADSSearch->setToolTip(u"Click here to open the users list from the domain, from Active Directory Services"_s);
    // An empty label places the button in the field column, under the edits.
    settingsLayout->addRow(QString(), btnADSSearch);
    auto *globalLabel = new QLabel(u"Global Context (Internet Domain Search) LDAP"_s, GroupBox1);
    globalLabel->setObjectName(u"globalContextLabel"_s);
    settingsLayout->addRow(globalLabel);
    globalServerDomain = new QLineEdit(GroupBox1);
    globalServerDomain->setObjectName(u"globalServerDomain"_s);
    Port = new QLineEdit(GroupBox1);
    Port->setObjectName(u"Port"_s);
    settingsLayout->addRow(u"Server/domain"_s, globalServerDomain);
    settingsLayout->addRow(u"Port"_s, Port);
    btnGlobalSearch = new QPushButton(u"Global search"_s, GroupBox1);
    btnGlobalSearch->setObjectName(u"btnGlobalSearch"_s);
    settingsLayout->addRow(QString(), btnGlobalSearch);
    left->addWidget(GroupBox1);
    btnSave = new QPushButton(u"&Save settings"_s, setup);
    btnSave->setObjectName(u"btnSave"_s);
    left->addWidget(btnSave);
    left->addStretch(1);
    connect(btnADSSearch, &QPushButton::clicked, this, &TfrmUsers::btnADSSearchClick);
    connect(btnGlobalSearch, &QPushButton::clicked, this, &TfrmUsers::btnGlobalSearchClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmUsers::btnSaveClick);

    Listas = new QTabWidget(setup);
    Listas->setObjectName(u"Listas"_s);
    lower->addWidget(Listas, 1);
    usuariosLocales = new QWidget;
    usuariosLocales->setObjectName(u"usuariosLocales"_s);
    auto *localLayout = new QVBoxLayout(usuariosLocales);
    localUsers = new QListWidget(usuariosLocales);
    localUsers->setObjectName(u"localUsers"_s);
    localUsers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    localUsers->setToolTip(u"<Right click> for options"_s);
    localUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    localLayout->addWidget(localUsers);
    auto *localLabel
        = new QLabel(u"Select user(s) with <Ctrl-Click> - Use <Right Click> for more options"_s, usuariosLocales);
    // Plain text, so the angle-bracketed key names are shown rather than read as markup.
    localLabel->setTextFormat(Qt::PlainText);
    localLabel->setWordWrap(true);
    localLayout->addWidget(localLabel);
    cnxLocalUsersMenu = new QMenu(this);
    cnxLocalUsersMenu->setObjectName(u"cnxLocalUsersMenu"_s);
    QAction *getUsers = cnxLocalUsersMenu->addAction(u"Get users from this PC/box/server"_s);
    getUsers->setObjectName(u"GetusersfromthisPCboxserver1"_s);
    cnxLocalUsersMenu->addSeparator();
    QAction *installLocal = cnxLocalUsersMenu->addAction(u"Install selected user(s)"_s);
    installLocal->setObjectName(u"InstallSelectedUsersFromList"_s);
    connect(getUsers, &QAction::triggered, this, &TfrmUsers::GetusersfromthisPCboxserver1Click);
    connect(installLocal, &QAction::triggered, this, &TfrmUsers::InstallSelectedUsersFromListClick);
    connect(localUsers, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { cnxLocalUsersMenu->popup(localUsers->viewport()->mapToGlobal(at)); });
    Listas->addTab(usuariosLocales, u"Local users"_s);

    usuariosDominio = new QWidget;
    usuariosDominio->setObjectName(u"usuariosDominio"_s);
    auto *domainLayout = new QVBoxLayout(usuariosDominio);
    gridADS = new QTableView(usuariosDominio);
    gridADS->setObjectName(u"gridADS"_s);
    gridADS->setAlternatingRowColors(true);
    QPalette palette = gridADS->palette();
    // Rows alternate between the window colour and a fixed grey.
    palette.setColor(QPalette::AlternateBase, QColor(0xc0, 0xc0, 0xc0));
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    gridADS->setPalette(palette);
    // Only the check boxes change, by a click.
    gridADS->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridADS->setContextMenuPolicy(Qt::CustomContextMenu);
    gridADS->installEventFilter(this);
    domainLayout->addWidget(gridADS);
    cnxADSusersMenu = new QMenu(this);
    cnxADSusersMenu->setObjectName(u"cnxADSusersMenu"_s);
    QAction *byOu = cnxADSusersMenu->addAction(u"Sort by Organizational Unit, ascending"_s);
    byOu->setObjectName(u"SortbyOrganizationalUnitascendenting1"_s);
    QAction *byAccount = cnxADSusersMenu->addAction(u"Sort by Account name, ascending"_s);
    byAccount->setObjectName(u"SortbyAccountnameascendenting1"_s);
    QAction *noSort = cnxADSusersMenu->addAction(u"No Sort"_s);
    noSort->setObjectName(u"NoSort1"_s);
    cnxADSusersMenu->addSeparator();
    QAction *installDirectory = cnxADSusersMenu->addAction(u"Install selected user(s)"_s);
    installDirectory->setObjectName(u"Installselectedusers1"_s);
    connect(byOu, &QAction::triggered, this, &TfrmUsers::SortbyOrganizationalUnitascendenting1Click);
    connect(byAccount, &QAction::triggered, this, &TfrmUsers::SortbyAccountnameascendenting1Click);
    connect(noSort, &QAction::triggered, this, &TfrmUsers::NoSort1Click);
    connect(installDirectory, &QAction::triggered, this, &TfrmUsers::Installselectedusers1Click);
    connect(gridADS, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { cnxADSusersMenu->popup(gridADS->viewport()->mapToGlobal(at)); });
    Listas->addTab(usuariosDominio, u"Active Directory users from domain"_s);
    PageControl1->addTab(setup, u"Users setup"_s);

    // The lambdas drop the new index. Both handlers check m_changing to ignore the tab switches
    // RadioGroup1Click makes itself.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(Listas, &QTabWidget::currentChanged, this, [this] { ListasChange(); });
}

// FormShow runs only on the first show. Later shows, such as a restore from minimised, keep the
// open database and models.
void TfrmUsers::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Cleanup runs on every close before the event is accepted. WA_DeleteOnClose then deletes the
// window.
void TfrmUsers::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

// A key the matching helper claims is consumed and does not reach the view. All other events take
// the default path.
bool TfrmUsers::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == grid && gridKeyDown(key->key(), key->modifiers()))
            return true;
        if (watched == gridADS && gridADSKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Pending events are processed without user input, so the message paints during a long job while
// clicks cannot re-enter the window.
void TfrmUsers::setStatus(const QString &text)
{
    Status->showMessage(text);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Each locked item is looked up in the frame by name.
void TfrmUsers::setMenuItems(bool enabled)
{
    for (const char *name : LockedMenuItems) {
        if (QAction *item = m_frame.menuItem(QString::fromLatin1(name)))
            item->setEnabled(enabled);
    }
}

// The data module's open state is saved and the module closed before the server database opens;
// FormClose uses that state to reopen it. If the file cannot be prepared or opened, the error is
// shown and the grids keep no model, so the actions that need a model return early. The menu items
// are disabled either way.
void TfrmUsers::FormShow()
{
    m_wasConnected = m_dm.isOpen();
    m_dm.close();
    const QString path = m_settings.InstallFolder + QString::fromLatin1(ServerDatabase::FileName);
    QString error;
    // open is tried only after ensure succeeds; error keeps the message of whichever step failed.
    m_serverOpen = ServerDatabase::ensure(path, &error) && ServerDatabase::open(path, m_connection, &error);
    if (!m_serverOpen) {
        Useful::AttentionBox(error);
    } else {
        const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        m_users = std::make_unique<UsersTableModel>(u"users"_s, db);
        // Of the installed users, only the server account can be typed in.
        m_users->setEditable({u"ServerAccount"_s});
        m_users->select();
        grid->setModel(m_users.get());
        grid->setColumnHidden(m_users->fieldIndex(u"id"_s), true);
        // The folder, the longest value, takes the room the accounts leave.
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setColumnWidth(0, 180);
        grid->setColumnWidth(1, 180);
        // The selection model exists only after setModel, so this connection must follow it.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { gridColEnter(); });
        // The adsi model is not selected here. It is filled when the directory choice or a search
        // opens it.
        m_adsi = std::make_unique<UsersTableModel>(u"adsi"_s, db);
        gridADS->setModel(m_adsi.get());
        gridADS->setColumnHidden(m_adsi->fieldIndex(u"id"_s), true);
    }
    setMenuItems(false);

    m_serverIni.load(Useful::ServerIniPath(m_settings.InstallFolder));
    // The saved kind of users only sets the setting here. The radio buttons follow it when the
    // setup page is shown.
    m_settings.ActiveDirectory = m_serverIni.readBool(AdsSection, u"ADS"_s, false);
    QString domainName = m_serverIni.readString(AdsSection, u"domain"_s);
    if (Useful::Empty(domainName))
        domainName = sys::workstationDomain();
    domain->setText(domainName);
    // Dots are removed, so a saved .com shows as com.
    ext->setText(m_serverIni.readString(AdsSection, u"extension"_s, u"com"_s).remove(u'.'));
    globalServerDomain->setText(m_serverIni.readString(AdsSection, u"LDAPGlobalServer"_s));
    Port->setText(m_serverIni.readString(AdsSection, u"LDAPGlobalPort"_s, u"389"_s));
    // The connection string and the query are ini templates filled by substitute with the listed
    // values in order: the current user name, then domain, extension and context. The context
    // defaults to user.
    m_strConn = substitute(m_serverIni.readString(AdsSection, u"StrConn"_s), {Useful::CurrentUserName()});
    m_query = substitute(m_serverIni.readString(AdsSection, u"SQL"_s),
        {domain->text(), ext->text(), m_serverIni.readString(AdsSection, u"contexto"_s, u"user"_s)});
    // No kind of users is chosen until the administrator chooses one.
    GroupBox1->setEnabled(false);
}

// The in-memory ini is cleared. The data module is reopened only if it was open before FormShow
// and is still closed. Views are detached before their models are destroyed, and models before the
// connection is closed and removed. Clearing m_serverOpen keeps the destructor from removing the
// connection again.
void TfrmUsers::FormClose()
{
    m_serverIni = IniFile();
    if (m_wasConnected && !m_dm.isOpen()) {
        QString error;
        if (!m_dm.open(m_dm.DatabasePath, &error))
            Useful::AttentionBox(error);
    }
    // The menu items return only when the current user has a row among the installed users;
    // otherwise they stay disabled after the window closes.
    if (m_serverOpen && isInstalledUser(QSqlDatabase::database(m_connection, false), Useful::CurrentUserName()))
        setMenuItems(true);
    grid->setModel(nullptr);
    gridADS->setModel(nullptr);
    m_users.reset();
    m_adsi.reset();
    if (m_serverOpen) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        m_serverOpen = false;
    }
}

// The button is checked without a click signal, then the handler runs directly, so the pages
// follow even when that button was already checked. An index with no button still runs the
// handler, which does nothing unless some button is checked.
void TfrmUsers::setRadioItem(int index)
{
    if (QAbstractButton *button = RadioGroup1Items->button(index)) {
        if (!button->isChecked())
            button->setChecked(true);
    }
    RadioGroup1Click();
}

// Reads the adsi table into its grid. It does nothing when the server database did not open.
void TfrmUsers::openAdsi()
{
    if (m_adsi)
        m_adsi->select();
}

// Leaves the adsi model empty but ready, with the table and header labels set again and no rows
// read. The next openAdsi then shows the table's current contents.
void TfrmUsers::closeAdsi()
{
    if (m_adsi)
        m_adsi->clear();
    if (m_adsi && m_serverOpen) {
        // clear() forgets the table; it is set again for the next opening.
        m_adsi->setTable(u"adsi"_s);
        for (int i = 0; i < m_adsi->record().count(); ++i)
            m_adsi->setHeaderData(
                i, Qt::Horizontal, ServerDatabase::displayLabel(u"adsi"_s, m_adsi->record().fieldName(i)));
    }
}

// m_changing stops re-entry: the tab switches made here emit currentChanged, and ListasChange
// would call back through setRadioItem. Local mode enables only the local tab and lists the
// accounts at once. Directory mode enables the settings box and reloads the adsi table.
// m_settings.ActiveDirectory follows the choice in memory only; btnSaveClick writes it to the ini.
void TfrmUsers::RadioGroup1Click()
{
    if (m_changing)
        return;
    m_changing = true;
    if (RadioGroup1Items->checkedId() == 0) {
        Listas->setCurrentWidget(usuariosLocales);
        GroupBox1->setEnabled(false);
        Listas->setTabEnabled(Listas->indexOf(usuariosDominio), false);
        Listas->setTabEnabled(Listas->indexOf(usuariosLocales), true);
        m_settings.ActiveDirectory = false;
        closeAdsi();
        // The list is filled as the page opens, not only from its menu.
        GetusersfromthisPCboxserver1Click();
    } else if (RadioGroup1Items->checkedId() == 1) {
        Listas->setCurrentWidget(usuariosDominio);
        Listas->setTabEnabled(Listas->indexOf(usuariosLocales), false);
        Listas->setTabEnabled(Listas->indexOf(usuariosDominio), true);
        GroupBox1->setEnabled(true);
        m_settings.ActiveDirectory = true;
        closeAdsi();
        openAdsi();
    }
    m_changing = false;
}

// Opening the setup page reapplies the saved kind of users. Leaving it, or a switch made while
// m_changing is set, does nothing.
void TfrmUsers::PageControl1Change()
{
    if (m_changing || PageControl1->currentWidget() != setup)
        return;
    setRadioItem(m_settings.ActiveDirectory ? 1 : 0);
}

// A tab switch by the user selects the matching kind of users. Choosing the directory tab also
// drops the last query result.
void TfrmUsers::ListasChange()
{
    if (m_changing)
        return;
    if (Listas->currentWidget() == usuariosLocales) {
        setRadioItem(0);
    } else {
        setRadioItem(1);
        m_result = {};
    }
}

// Editing by double click or any key is on only while the current cell is in the ServerAccount
// column. With no current cell the column is -1 and editing stays off.
void TfrmUsers::gridColEnter()
{
    const int column = grid->currentIndex().column();
    const bool serverAccount = m_users && column >= 0 && m_users->record().fieldName(column) == u"ServerAccount"_s;
    grid->setEditTriggers(serverAccount ? QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked
                              | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed)
                                        : QAbstractItemView::NoEditTriggers);
}

// Ctrl+Delete on the installed grid is consumed and does nothing else here.
bool TfrmUsers::gridKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_Delete && (modifiers & Qt::ControlModifier);
}

// Insert and Delete are consumed on the directory grid whatever the modifiers. Rows change there
// only through the check boxes and the install action.
bool TfrmUsers::gridADSKeyDown(int key, Qt::KeyboardModifiers)
{
    return key == Qt::Key_Insert || key == Qt::Key_Delete;
}

// The extension is stripped of dots first, so the field and the file agree. The current mode and
// the edits are written to the section, then saved to the server ini path. On a failed save the
// error is shown and the success message is skipped.
void TfrmUsers::btnSaveClick()
{
    ext->setText(ext->text().remove(u'.'));
    m_serverIni.writeBool(AdsSection, u"ADS"_s, m_settings.ActiveDirectory);
    m_serverIni.writeString(AdsSection, u"domain"_s, domain->text());
    m_serverIni.writeString(AdsSection, u"extension"_s, ext->text());
    m_serverIni.writeString(AdsSection, u"LDAPGlobalServer"_s, globalServerDomain->text());
    m_serverIni.writeString(AdsSection, u"LDAPGlobalPort"_s, Port->text());
    QString error;
    if (!m_serverIni.save(Useful::ServerIniPath(m_settings.InstallFolder), true, &error)) {
        Useful::AttentionBox(error);
        return;
    }
    Useful::MsgBox(u"Settings saved"_s, u"Ok"_s, 64);
}

// Runs m_query over m_strConn into m_result. The status text shows while the query runs and is
// cleared before any error box. AllowClearBind is read from the ini on each call and defaults to
// false.
void TfrmUsers::OpenData()
{
    setStatus(u"Reading users..."_s);
    QString error;
    directory::QueryOptions options;
    options.allowClearBind = m_serverIni.readBool(AdsSection, u"AllowClearBind"_s, false);
    const bool ok = directory::runQuery(m_strConn, m_query, &m_result, &error, options);
    setStatus({});
    if (!ok)
        Useful::AttentionBox(error + u" - ADS/LDAP Error."_s);
}

// Acts only while the directory list is in view. The result is cleared first, so with an empty
// domain or extension no query runs and the grid is refilled from an empty result. The query is
// rebuilt from the current domain and extension, since FormShow built it from the values shown
// then.
void TfrmUsers::btnADSSearchClick()
{
    if (PageControl1->currentWidget() != setup || Listas->currentWidget() != usuariosDominio)
        return;
    m_result = {};
    if (!Useful::Empty(domain->text()) && !Useful::Empty(ext->text())) {
        ext->setText(ext->text().remove(u'.'));
        m_query = substitute(m_serverIni.readString(AdsSection, u"SQL"_s),
            {domain->text(), ext->text(), m_serverIni.readString(AdsSection, u"contexto"_s, u"user"_s)});
        OpenData();
    }
    closeAdsi();
    openAdsi();
    FillADSusers();
}

void TfrmUsers::btnGlobalSearchClick()
{
    if (PageControl1->currentWidget() != setup || Listas->currentWidget() != usuariosDominio)
        return;
    // Same flow against the global server. The port is added with a leading colon only when given,
    // so server and 3268 give the values server and :3268; an empty port gives an empty second
    // value.
    m_result = {};
    if (!Useful::Empty(globalServerDomain->text())) {
        m_query = substitute(m_serverIni.readString(AdsSection, u"LDAPSQLQuery"_s),
            {globalServerDomain->text(), Useful::Empty(Port->text()) ? QString() : u':' + Port->text()});
        OpenData();
    }
    closeAdsi();
    openAdsi();
    FillADSusers();
}

// UserAdministration::FillADSusers writes m_result into the adsi table and reports failure with a
// negative count; the model is selected again either way. Redraws stay off during the fill.
void TfrmUsers::FillADSusers()
{
    if (!m_adsi)
        return;
    gridADS->setUpdatesEnabled(false);
    QString error;
    if (UserAdministration::FillADSusers(QSqlDatabase::database(m_connection, false), m_result, &error) < 0)
        Useful::AttentionBox(error);
    m_adsi->select();
    gridADS->setUpdatesEnabled(true);
    // With no rows this sets an invalid index, which clears the current cell.
    gridADS->setCurrentIndex(m_adsi->index(0, 0));
    if (m_adsi->rowCount() > 0) {
        gridADS->setFocus();
        // The selected column becomes editable only once rows exist, which also lets its check
        // boxes take clicks.
        m_adsi->setEditable({u"selected"_s});
        gridADS->resizeColumnsToContents();
    }
}

// People's accounts only: the system's service accounts (daemon, bin, ...) are no users of the
// client.
void TfrmUsers::GetusersfromthisPCboxserver1Click()
{
    // The list is rebuilt on each call, so earlier selections are lost.
    localUsers->clear();
    localUsers->addItems(localAccounts());
}

void TfrmUsers::refreshUsers()
{
    if (m_users)
        m_users->select();
}

void TfrmUsers::installationAborted(const QString &user, const QString &folder, const QString &error)
{
    Useful::AttentionBox(u"Installation aborted for user:"_s + user + u"\r\nPath:"_s + folder + u"\r\n"_s + error);
}

// Installs the selected local accounts in list order with one UserInstaller for the whole run.
// Names containing $ are skipped. The first failure stops the run, refreshes the installed list
// and reports the user with the folder InstallFiles left in m_dependencies. Each installed item is
// deselected, so after a failure the still-selected items are the ones left.
void TfrmUsers::InstallSelectedUsersFromListClick()
{
    if (!m_serverOpen)
        return;
    setStatus({});
    UserInstaller installer(QSqlDatabase::database(m_connection, false), m_settings, Useful::CurrentUserName());
    // repaint keeps the window painted during long installs while user input is held back.
    installer.repaint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    for (int i = 0; i < localUsers->count(); ++i) {
        QListWidgetItem *item = localUsers->item(i);
        if (!item->isSelected())
            continue;
        const QString name = item->text();
        if (name.contains(u'$'))
            continue;
        setStatus(u"Installing dependencies for "_s + name);
        QString error;
        const bool ok = installer.InstallFiles(name, &error, &m_dependencies);
        setStatus({});
        if (!ok) {
            refreshUsers();
            installationAborted(name, m_dependencies, error);
            return;
        }
        item->setSelected(false);
    }
    refreshUsers();
}

// Walks the adsi rows by their selected flag. Each success is marked installed and unticked
// through setFlag, because installed is not a column the user may edit. A failure stops the run as
// in the local install.
void TfrmUsers::Installselectedusers1Click()
{
    if (!m_serverOpen || !m_adsi)
        return;
    setStatus({});
    UserInstaller installer(QSqlDatabase::database(m_connection, false), m_settings, Useful::CurrentUserName());
    installer.repaint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    const int selected = m_adsi->fieldIndex(u"selected"_s);
    const int account = m_adsi->fieldIndex(u"AccountName"_s);
    for (int row = 0; row < m_adsi->rowCount(); ++row) {
        if (!m_adsi->record(row).value(selected).toBool())
            continue;
        const QString name = m_adsi->record(row).value(account).toString();
        setStatus(u"Installing dependencies for "_s + name);
        QString error;
        if (!installer.InstallFiles(name, &error, &m_dependencies)) {
            setStatus({});
            refreshUsers();
            installationAborted(name, m_dependencies, error);
            return;
        }
        m_adsi->setFlag(row, u"installed"_s, true);
        m_adsi->setFlag(row, u"selected"_s, false);
        setStatus({});
    }
    refreshUsers();
    gridADS->setCurrentIndex(m_adsi->index(0, 0));
}

// Acts on the current installed row. A row with no Windows account, no server account and no
// dependencies folder is ignored. It goes on only when the confirmation returns 1, then rebuilds
// the files in the folder stored in Dependences, which m_dependencies keeps for the messages.
void TfrmUsers::Reinstallfilesforthisuser1Click()
{
    if (!m_users || !grid->currentIndex().isValid())
        return;
    const QSqlRecord row = m_users->record(grid->currentIndex().row());
    const QString account = row.value(u"WindowsUserAccount"_s).toString();
    m_dependencies = row.value(u"Dependences"_s).toString();
    if (account.isEmpty() && row.value(u"ServerAccount"_s).toString().isEmpty() && m_dependencies.isEmpty())
        return;
    if (Useful::MsgBox(u"If you reinstall files for this user, all previous settings for this user will be erased. "
                       u"Would you like to continue?"_s,
            u"Attention"_s, 289)
        != 1)
        return;
    setStatus(u"Re-Installing..."_s);
    UserInstaller installer(QSqlDatabase::database(m_connection, false), m_settings, Useful::CurrentUserName());
    installer.repaint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    QString error;
    if (!installer.InstallFilesAgain(m_dependencies, &error))
        Useful::AttentionBox(error + u"\r\nUser:"_s + account + u"\r\nPath:"_s + m_dependencies);
    else
        Useful::MsgBox(
            u"Files installation for user ["_s + account + u"] re-created succesfully"_s, u"Attention"_s, 64);
    setStatus({});
}

// It goes on only when the confirmation returns 1. The grid row is mapped to a rowid by position
// in userRows, so both must list rows in the same order. A rowid of 0 erases nothing and shows the
// error box.
void TfrmUsers::Eraseuser1Click()
{
    if (!m_users || !grid->currentIndex().isValid())
        return;
    const int row = grid->currentIndex().row();
    const QString account = m_users->record(row).value(u"WindowsUserAccount"_s).toString();
    if (Useful::MsgBox(u"Erase all dependencies (folder and files) of user [%1]?"_s.arg(account), u"Attention"_s, 289)
        != 1)
        return;
    const qint64 rowid = userRows(QSqlDatabase::database(m_connection, false)).value(row).rowid;
    UserInstaller installer(QSqlDatabase::database(m_connection, false), m_settings, Useful::CurrentUserName());
    QString error;
    if (!rowid || !installer.eraseUser(rowid, &error))
        Useful::AttentionBox(error);
    refreshUsers();
}

void TfrmUsers::UpdatetemplatesClick()
{
    // Only an administrator, as isAdministrator reports, may update templates for every user.
    if (!isAdministrator()) {
        Useful::AttentionBox(u"Only the Administrator user has the attributes for this job"_s);
        return;
    }
    grid->setUpdatesEnabled(false);
    setStatus(u"Downloading descriptor..."_s);
    // Status texts from the update are shown step by step, and the event callback keeps the window
    // painting. The grid is not redrawn until the update ends.
    UpdateTemplatesForAllUsers(
        m_dm, QSqlDatabase::database(m_connection, false), m_settings, [this](const QString &text) { setStatus(text); },
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    grid->setUpdatesEnabled(true);
}

void TfrmUsers::SortbyOrganizationalUnitascendenting1Click()
{
    if (!m_adsi)
        return;
    // setSort only records the order; select() reads the table again in that order.
    m_adsi->setSort(m_adsi->fieldIndex(u"Organizational Unit"_s), Qt::AscendingOrder);
    m_adsi->select();
}

void TfrmUsers::SortbyAccountnameascendenting1Click()
{
    if (!m_adsi)
        return;
    m_adsi->setSort(m_adsi->fieldIndex(u"AccountName"_s), Qt::AscendingOrder);
    m_adsi->select();
}

void TfrmUsers::NoSort1Click()
{
    if (!m_adsi)
        return;
    // A column of -1 drops the ORDER BY clause, so rows come back in the database's own order.
    m_adsi->setSort(-1, Qt::AscendingOrder);
    m_adsi->select();
}
