/*
 * Drives the users window, TfrmUsers, inside a test main window, with message boxes answered by a
 * scripted backend and the current user name forced to "Administrator". Each test opens the window
 * through openWindow and works it by calling its click handlers. It also replaces its function
 * members, localAccounts and isAdministrator, directly, then closes it through its MDI child so
 * the close handling runs. The checks cover the Files items locked while the window is open, the
 * data module it closes and reopens, the local and directory user lists, installing and erasing
 * from the grids, the settings saved to server.ini and the template update.
 */
#include "scriptedmessages.h"
#include "testframe.h"
#include "testtools.h"
#include "usersfixture.h"
#include <quor/platform/ini.h>
#include <quor/platform/system.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/users/userinstall.h>
#include <quor/zuduver/users/users.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

using namespace Qt::StringLiterals;
using namespace UserAdministration;

namespace {

// The Files menu items that the window disables while it is open; UsersFrame creates them, and
// anyItemEnabled checks them.
const QStringList LockedItems
    = {u"Reports1"_s, u"miniMe"_s, u"AnalizedatatagsinsideareportFR31"_s, u"Printt"_s, u"Configuration1"_s};

// The main window with the Files items the users window locks while it is open.
class UsersFrame final : public TestFrame
{
public:
    // A fixed 1000x700 frame gives the window a known size, which the caption test relies on.
    UsersFrame()
        : TestFrame(QSize(1000, 700))
    {
        addMenu(u"&Files"_s, LockedItems);
    }
    // Returns true as soon as one locked item is enabled, so false means that all of them are
    // disabled.
    bool anyItemEnabled()
    {
        for (const QString &name : LockedItems) {
            if (menuItem(name)->isEnabled())
                return true;
        }
        return false;
    }
};

class UsersWindowTest : public UsersFixture
{
protected:
    void SetUp() override
    {
        UsersFixture::SetUp();
        // The window opens server.mdb itself.
        QSqlDatabase::removeDatabase(connection);
        // Message boxes go to the scripted backend, and the tests read its shown messages and
        // queue its answers.
        scripted = &ui::useScripted();
        // With the name fixed, the "%1" of StrConn and the installed-user check both see
        // "Administrator", whoever runs the tests.
        Useful::overrideCurrentUserNameForTesting(u"Administrator"_s);
        // quordesktop.mdb is created and opened here so that the tests can see the window close dm
        // on opening and reopen it on closing.
        ASSERT_TRUE(TDatafiles::createDatabase(program + u"quordesktop.mdb"_s));
        dm.DatabasePath = program + u"quordesktop.mdb"_s;
        ASSERT_TRUE(dm.open(dm.DatabasePath));
    }
    void TearDown() override
    {
        // The override is cleared so that later tests see the real name.
        Useful::overrideCurrentUserNameForTesting({});
        UsersFixture::TearDown();
    }
    TfrmUsers *openWindow()
    {
        TfrmUsers *window = TfrmUsers::open(frame, settings, dm);
        // Pending show and layout events are run before the test inspects the window.
        QCoreApplication::processEvents();
        return window;
    }
    static void closeWindow(TfrmUsers *window)
    {
        // The window lives in a QMdiSubWindow. Closing that child runs the window's close
        // handling, and processEvents lets it finish.
        QPointer<QMdiSubWindow> child = qobject_cast<QMdiSubWindow *>(window->parentWidget());
        child->close();
        QCoreApplication::processEvents();
    }
    void writeServerIni(const QByteArray &section)
    {
        // Each test writes its own keys under the ActiveDirectoryServices section, replacing the
        // fixture's file.
        ASSERT_TRUE(writeFile(program + u"server.ini"_s, "[ActiveDirectoryServices]\r\n" + section));
    }
    static QStringList tableColumn(QTableView *view, const QString &column)
    {
        // Reads the column from each row of the grid's QSqlTableModel in model order; the view's
        // model must be a QSqlTableModel.
        auto *model = qobject_cast<QSqlTableModel *>(view->model());
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values.append(model->record(row).value(column).toString());
        return values;
    }

    UsersFrame frame;
    // The data module is bound to the fixture's settings, so later changes to settings reach it.
    TDatafiles dm {settings};
    ui::ScriptedBackend *scripted = nullptr;
};

} // namespace

TEST_F(UsersWindowTest, DisconnectsAndLocksWhileOpenAndUnlocksOnlyForAnInstalledUser)
{
    TfrmUsers *window = openWindow();
    // Opening closes dm and disables every locked item. No radio button is checked before the
    // setup page is first shown.
    EXPECT_FALSE(dm.isOpen());
    EXPECT_FALSE(frame.anyItemEnabled());
    EXPECT_EQ(window->windowTitle().isEmpty(), false);
    EXPECT_EQ(window->RadioGroup1Items->checkedId(), -1);
    closeWindow(window);
    // An administrator who is not in `users` keeps the items disabled.
    EXPECT_TRUE(dm.isOpen());
    EXPECT_FALSE(frame.anyItemEnabled());

    window = openWindow();
    // The installed account differs from the current user only in case, so the match ignores case,
    // and closing the window re-enables every item.
    window->localUsers->addItem(u"administrator"_s);
    window->localUsers->item(0)->setSelected(true);
    window->InstallSelectedUsersFromListClick();
    EXPECT_EQ(tableColumn(window->grid, u"WindowsUserAccount"_s), QStringList({u"administrator"_s}));
    closeWindow(window);
    for (const QString &name : LockedItems)
        EXPECT_TRUE(frame.menuItem(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(dm.isOpen());
}

// The local list is there as soon as its page opens, with the people of this machine; the menu's
// command fills it again.
TEST_F(UsersWindowTest, LocalUsersAreListedWhenThePageOpens)
{
    TfrmUsers *window = openWindow();
    // The list is filled only when the setup page is shown, not when the window opens.
    EXPECT_EQ(window->localUsers->count(), 0);
    window->PageControl1->setCurrentWidget(window->setup);
    QStringList listed;
    for (int i = 0; i < window->localUsers->count(); ++i)
        listed.append(window->localUsers->item(i)->text());
    // By default the list comes from sys::localPeople(), which leaves out system accounts such as
    // root and daemon.
    EXPECT_EQ(listed, sys::localPeople());
    EXPECT_FALSE(listed.contains(u"root"_s));
    EXPECT_FALSE(listed.contains(u"daemon"_s));

    window->localAccounts = [] { return QStringList {u"ann"_s, u"bob"_s}; };
    // Leaving the page and showing it again refills the list from localAccounts, so a replaced
    // lambda takes effect on the next showing.
    window->PageControl1->setCurrentIndex(0);
    window->PageControl1->setCurrentWidget(window->setup);
    EXPECT_EQ(window->localUsers->count(), 2);
    window->localAccounts = [] { return QStringList {u"carl"_s}; };
    // The context menu's command refills the list from the current localAccounts.
    window->cnxLocalUsersMenu->findChild<QAction *>(u"GetusersfromthisPCboxserver1"_s)->trigger();
    ASSERT_EQ(window->localUsers->count(), 1);
    EXPECT_EQ(window->localUsers->item(0)->text(), u"carl"_s);
    closeWindow(window);
}

// Every caption of the setup page is whole at the window's size: a wrapped one gets the
// height of its lines, one on a single line the width of its text.
TEST_F(UsersWindowTest, SetupCaptionsAreNotCut)
{
    TfrmUsers *window = openWindow();
    window->localAccounts = [] { return QStringList {u"ann"_s}; };
    window->PageControl1->setCurrentWidget(window->setup);
    QCoreApplication::processEvents();
    int checked = 0;
    for (QLabel *label : window->setup->findChildren<QLabel *>()) {
        // Hidden labels and labels with empty text are skipped.
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++checked;
        const QSize hint = label->sizeHint();
        // A wrapped label needs the height its text takes at its current width; any other label
        // needs at least its full size hint.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        } else {
            EXPECT_GE(label->width(), hint.width()) << label->text().toStdString();
            EXPECT_GE(label->height(), hint.height()) << label->text().toStdString();
        }
    }
    EXPECT_GE(checked, 6); // the settings' captions and the list's hint
    closeWindow(window);
}

TEST_F(UsersWindowTest, LocalBatchSkipsMachineAccountsAndStopsAtTheFailingUser)
{
    TfrmUsers *window = openWindow();
    // "ws01$" ends in "$" and is skipped as a machine account, "bad/name" fails, and bob comes
    // after the failure.
    window->localAccounts = [] { return QStringList {u"ann"_s, u"ws01$"_s, u"bad/name"_s, u"bob"_s}; };
    window->PageControl1->setCurrentWidget(window->setup);
    // With the fixture's server.ini, the local choice (id 0) is checked and the directory group
    // box is disabled.
    EXPECT_EQ(window->RadioGroup1Items->checkedId(), 0);
    EXPECT_FALSE(window->GroupBox1->isEnabled());
    ASSERT_EQ(window->localUsers->count(), 4);
    for (int i = 0; i < 4; ++i)
        window->localUsers->item(i)->setSelected(true);
    window->InstallSelectedUsersFromListClick();
    // The only message is the abort, naming the failing user and its folder. The first user is
    // installed and deselected, the failing user and the one after it stay selected, and bob gets
    // no folder.
    ASSERT_EQ(messageTexts(*scripted).size(), 1);
    EXPECT_TRUE(messageTexts(*scripted).at(0).startsWith(
        u"Installation aborted for user:bad/name\r\nPath:"_s + program + u"ADSuserProfiles/bad/name/\r\n"_s))
        << messageTexts(*scripted).at(0).toStdString();
    EXPECT_EQ(tableColumn(window->grid, u"WindowsUserAccount"_s), QStringList({u"ann"_s}));
    EXPECT_FALSE(window->localUsers->item(0)->isSelected());
    EXPECT_TRUE(window->localUsers->item(2)->isSelected());
    EXPECT_TRUE(window->localUsers->item(3)->isSelected());
    EXPECT_FALSE(QFileInfo::exists(profile(u"bob"_s)));
    EXPECT_TRUE(window->Status->currentMessage().isEmpty());

    // Reinstalling and erasing from the grid, each confirmed with OK.
    window->grid->setCurrentIndex(window->grid->model()->index(0, 0));
    ASSERT_TRUE(QFile::remove(profile(u"ann"_s) + u"logo.txt"_s));
    // queueAnswer(1) answers the next confirmation with OK; reinstalling shows the warning and
    // then the success message.
    scripted->queueAnswer(1);
    window->Reinstallfilesforthisuser1Click();
    EXPECT_EQ(messageTexts(*scripted).mid(1),
        QStringList({u"If you reinstall files for this user, all previous settings for this user will be erased. "
                     u"Would you like to continue?"_s,
            u"Files installation for user [ann] re-created succesfully"_s}));
    EXPECT_TRUE(QFileInfo::exists(profile(u"ann"_s) + u"logo.txt"_s));
    scripted->queueAnswer(1);
    // Erasing removes the folder and leaves a free row with a blank account in the grid.
    window->Eraseuser1Click();
    EXPECT_FALSE(QFileInfo::exists(profile(u"ann"_s)));
    EXPECT_EQ(tableColumn(window->grid, u"WindowsUserAccount"_s), QStringList({QString()}));
    // Nothing happens on the free row that is left.
    const qsizetype shown = scripted->messages.size();
    window->grid->setCurrentIndex(window->grid->model()->index(0, 0));
    window->Reinstallfilesforthisuser1Click();
    EXPECT_EQ(scripted->messages.size(), shown);

    // Only the host account is editable; rows cannot be deleted from the grids.
    auto *users = window->grid->model();
    // Column 0, the account, is read-only and column 1 is editable. gridKeyDown returns true for
    // Ctrl+Delete and false for a plain Delete, and gridADSKeyDown returns true for Insert and for
    // Ctrl+Delete.
    EXPECT_FALSE(users->flags(users->index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(users->flags(users->index(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(window->gridKeyDown(Qt::Key_Delete, Qt::ControlModifier));
    EXPECT_FALSE(window->gridKeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_TRUE(window->gridADSKeyDown(Qt::Key_Insert, Qt::NoModifier));
    EXPECT_TRUE(window->gridADSKeyDown(Qt::Key_Delete, Qt::ControlModifier));
    closeWindow(window);
}

TEST_F(UsersWindowTest, DirectorySearchesFillTheListAndInstallTheSelected)
{
    if (!QFileInfo::exists(u"/usr/sbin/slapd"_s))
        QUOR_SKIP_UNLESS_REQUIRED("slapd is not installed");
    LdapTestServer ldap(dir.filePath(u"ldap"_s));
    ASSERT_TRUE(ldap.isRunning()) << ldap.errorString().toStdString();
    const QByteArray columns = "samAccountName, userPrincipalName, name, distinguishedName, cn, ADsPath";
    // The "%1" of StrConn becomes the current user name, and "%1", "%2" and "%3" of SQL become the
    // domain, the extension and contexto, as the checks after opening show.
    writeServerIni("ADS=1\r\ndomain=corp\r\nextension=.com\r\ncontexto=user\r\n"
                   "StrConn=Provider=ADsDSOObject;User ID=cn=%1,dc=corp,dc=com;Password=secret\r\n"
                   "SQL=SELECT "
        + columns + " FROM 'LDAP://" + ldap.server().toUtf8()
        + "/dc=%1,dc=%2' WHERE objectCategory='person' AND objectClass='%3' ORDER BY name\r\n"
          "LDAPSQLQuery=<LDAP://%1%2/ou=IT,dc=corp,dc=com>;(objectClass=user);"
        + QByteArray(columns).replace(" ", "")
        + ";subtree\r\nLDAPGlobalServer=127.0.0.1\r\nLDAPGlobalPort=" + QByteArray::number(ldap.port()) + "\r\n");
    TfrmUsers *window = openWindow();
    // The extension field shows the stored value "com" without a dot.
    EXPECT_EQ(window->ext->text(), u"com"_s);
    EXPECT_EQ(
        window->connectionString(), u"Provider=ADsDSOObject;User ID=cn=Administrator,dc=corp,dc=com;Password=secret"_s);
    EXPECT_TRUE(window->query().contains(u"/dc=corp,dc=com' WHERE objectCategory='person' AND objectClass='user'"_s));
    window->PageControl1->setCurrentWidget(window->setup);
    EXPECT_EQ(window->RadioGroup1Items->checkedId(), 1);
    EXPECT_TRUE(window->GroupBox1->isEnabled());

    // The test directory offers no StartTLS: the password is not sent, the refusal names the
    // server and the setting, and the list stays empty.
    window->btnADSSearchClick();
    EXPECT_EQ(messageTexts(*scripted),
        QStringList {
            u"The directory server %1 offers no encryption (StartTLS), and the password is never sent in "
            "clear: nothing was searched. Use an ldaps:// address, or AllowClearBind=1 in "
            "[ActiveDirectoryServices] of server.ini allows a bind without encryption. - ADS/LDAP Error."_s.arg(
                ldap.server())});
    EXPECT_TRUE(tableColumn(window->gridADS, u"AccountName"_s).isEmpty());
    closeWindow(window);

    // Allowed: the bind of the administrator's login name is refused by the server: the error,
    // then an empty list.
    IniFile ini(program + u"server.ini"_s);
    ini.writeBool(u"ActiveDirectoryServices"_s, u"AllowClearBind"_s, true);
    ASSERT_TRUE(ini.save());
    window = openWindow();
    window->PageControl1->setCurrentWidget(window->setup);
    window->btnADSSearchClick();
    ASSERT_EQ(messageTexts(*scripted).size(), 2);
    EXPECT_TRUE(messageTexts(*scripted).at(1).startsWith(u"Invalid credentials"_s))
        << messageTexts(*scripted).at(1).toStdString();
    closeWindow(window);

    ini.load(program + u"server.ini"_s);
    // Binding as cn=admin succeeds: no new message appears, and the three accounts fill the list.
    ini.writeString(u"ActiveDirectoryServices"_s, u"StrConn"_s,
        u"Provider=ADsDSOObject;User ID=cn=admin,dc=corp,dc=com;Password=secret"_s);
    ASSERT_TRUE(ini.save());
    window = openWindow();
    window->PageControl1->setCurrentWidget(window->setup);
    window->btnADSSearchClick();
    EXPECT_EQ(messageTexts(*scripted).size(), 2);
    window->SortbyAccountnameascendenting1Click();
    EXPECT_EQ(tableColumn(window->gridADS, u"AccountName"_s),
        QStringList({u"ann"_s, u"bob"_s, u"maximilianadorotheawolkensteintrostburghohenfels-a"_s}));
    // Sorting by organizational unit puts "it.corp.com" first; NoSort1Click then drops the order.
    window->SortbyOrganizationalUnitascendenting1Click();
    EXPECT_EQ(tableColumn(window->gridADS, u"Organizational Unit"_s).first(), u"it.corp.com"_s);
    window->NoSort1Click();
    auto *adsi = qobject_cast<QSqlTableModel *>(window->gridADS->model());
    // Only "selected" can be ticked; "installed" cannot, and the account column is read-only.
    EXPECT_TRUE(adsi->flags(adsi->index(0, adsi->fieldIndex(u"selected"_s))).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(adsi->flags(adsi->index(0, adsi->fieldIndex(u"installed"_s))).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(adsi->flags(adsi->index(0, adsi->fieldIndex(u"AccountName"_s))).testFlag(Qt::ItemIsEditable));

    // Tick bob and install him.
    const int bob = int(tableColumn(window->gridADS, u"AccountName"_s).indexOf(u"bob"_s));
    // Ticking "selected" through CheckStateRole and installing gives bob a users row and his
    // files, sets installed to 1 and clears selected.
    ASSERT_TRUE(adsi->setData(adsi->index(bob, adsi->fieldIndex(u"selected"_s)), Qt::Checked, Qt::CheckStateRole));
    window->Installselectedusers1Click();
    EXPECT_EQ(tableColumn(window->grid, u"WindowsUserAccount"_s), QStringList({u"bob"_s}));
    EXPECT_EQ(adsi->record(bob).value(u"installed"_s).toInt(), 1);
    EXPECT_EQ(adsi->record(bob).value(u"selected"_s).toInt(), 0);
    EXPECT_TRUE(QFileInfo::exists(profile(u"bob"_s) + u"support/help/guide.txt"_s));

    // The global search: with the port, and with the port left blank (389, where nobody listens).
    window->btnGlobalSearchClick();
    EXPECT_TRUE(window->query().startsWith(u"<LDAP://127.0.0.1:%1/ou=IT,"_s.arg(ldap.port())));
    EXPECT_EQ(tableColumn(window->gridADS, u"AccountName"_s).size(), 3);
    window->Port->clear();
    // With the port cleared, "%2" is empty, the query carries no port, and the failed search ends
    // in an ADS/LDAP error with an empty list.
    window->btnGlobalSearchClick();
    EXPECT_TRUE(window->query().startsWith(u"<LDAP://127.0.0.1/ou=IT"_s));
    EXPECT_TRUE(messageTexts(*scripted).last().endsWith(u" - ADS/LDAP Error."_s));
    EXPECT_TRUE(tableColumn(window->gridADS, u"AccountName"_s).isEmpty());

    // Saving writes the settings back, dots removed from the extension.
    window->ext->setText(u"co.uk"_s);
    // Saving writes server.ini, strips the dot from the extension ("co.uk" becomes "couk"), stores
    // the cleared port as empty and confirms with "Settings saved" captioned Ok.
    window->btnSaveClick();
    EXPECT_EQ(messageTexts(*scripted).last(), u"Settings saved"_s);
    EXPECT_EQ(scripted->messages.last().caption, u"Ok"_s);
    EXPECT_EQ(window->ext->text(), u"couk"_s);
    const IniFile saved(program + u"server.ini"_s);
    EXPECT_EQ(saved.readString(u"ActiveDirectoryServices"_s, u"extension"_s), u"couk"_s);
    EXPECT_EQ(saved.readString(u"ActiveDirectoryServices"_s, u"LDAPGlobalPort"_s), QString());
    EXPECT_TRUE(saved.readBool(u"ActiveDirectoryServices"_s, u"ADS"_s, false));
    EXPECT_TRUE(saved.readString(u"ActiveDirectoryServices"_s, u"SQL"_s).startsWith(u"SELECT"_s));
    closeWindow(window);
}

TEST_F(UsersWindowTest, OnlyAnAdministratorUpdatesTheTemplatesOfAllUsers)
{
    TfrmUsers *window = openWindow();
    // When isAdministrator returns false, the update is refused with one message. No templates
    // folder appears and the status bar stays empty, so nothing was downloaded from the
    // unreachable path.
    window->isAdministrator = [] { return false; };
    settings.httpServerPath = u"http://127.0.0.1:9/never"_s;
    window->UpdatetemplatesClick();
    EXPECT_EQ(messageTexts(*scripted), QStringList({u"Only the Administrator user has the attributes for this job"_s}));
    EXPECT_FALSE(QFileInfo::exists(program + u"templates"_s));
    EXPECT_TRUE(window->Status->currentMessage().isEmpty());
    closeWindow(window);
}
