#pragma once

#include <quor/platform/directory.h>
#include <quor/platform/ini.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class MainFrame;
class QAction;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class TConfSettings;
class TDatafiles;
class UsersTableModel;

// The users window: the users installed on a shared installation (server.mdb's `users`), the
// local accounts and the directory users they are chosen from, and the per-user installation of
// each. A child window of the main frame; while it is open the job database is disconnected and
// the menu items "Reports1", "miniMe", "AnalizedatatagsinsideareportFR31", "Printt" and
// "Configuration1" are disabled.
class TfrmUsers final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmUsers)
public:
    TfrmUsers(MainFrame &frame, TConfSettings &settings, TDatafiles &dm);
    ~TfrmUsers() override;

    // Creates the window, puts it into the frame, centred, and shows it.
    static TfrmUsers *open(MainFrame &frame, TConfSettings &settings, TDatafiles &dm);

    // Whether the user may update the templates of all users; the system's answer unless a test
    // gives another.
    std::function<bool()> isAdministrator;
    // The accounts "Local users" lists: the people of this machine (sys::localPeople) unless a
    // test gives others.
    std::function<QStringList()> localAccounts;

    void FormShow();
    void FormClose();
    void RadioGroup1Click();
    void PageControl1Change();
    void ListasChange();
    void gridColEnter();
    // True when the key was swallowed.
    bool gridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool gridADSKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void btnSaveClick();
    void btnADSSearchClick();
    void btnGlobalSearchClick();
    void GetusersfromthisPCboxserver1Click();
    void InstallSelectedUsersFromListClick();
    void Installselectedusers1Click();
    void Reinstallfilesforthisuser1Click();
    void Eraseuser1Click();
    void UpdatetemplatesClick();
    void SortbyOrganizationalUnitascendenting1Click();
    void SortbyAccountnameascendenting1Click();
    void NoSort1Click();

    // Runs the current directory query into the directory result.
    void OpenData();
    // Refills "adsi" from the directory result.
    void FillADSusers();

    // The query and connection string as substituted at showing or by the last search.
    QString query() const { return m_query; }
    QString connectionString() const { return m_strConn; }

    QStatusBar *Status = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *definedUsers = nullptr;
    QWidget *setup = nullptr;
    QTableView *grid = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Reinstallfilesforthisuser1 = nullptr;
    QAction *Eraseuser1 = nullptr;
    QAction *Updatetemplates = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QButtonGroup *RadioGroup1Items = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *domain = nullptr;
    QLineEdit *ext = nullptr;
    QPushButton *btnADSSearch = nullptr;
    QLineEdit *globalServerDomain = nullptr;
    QLineEdit *Port = nullptr;
    QPushButton *btnGlobalSearch = nullptr;
    QPushButton *btnSave = nullptr;
    QTabWidget *Listas = nullptr;
    QWidget *usuariosLocales = nullptr;
    QWidget *usuariosDominio = nullptr;
    QListWidget *localUsers = nullptr;
    QMenu *cnxLocalUsersMenu = nullptr;
    QTableView *gridADS = nullptr;
    QMenu *cnxADSusersMenu = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void setRadioItem(int index);
    void openAdsi();
    void closeAdsi();
    void setStatus(const QString &text);
    void refreshUsers();
    void setMenuItems(bool enabled);
    void installationAborted(const QString &user, const QString &folder, const QString &error);

    MainFrame &m_frame;
    TConfSettings &m_settings;
    TDatafiles &m_dm;
    QString m_connection;
    bool m_serverOpen = false;
    bool m_wasConnected = false;
    bool m_shown = false;
    bool m_changing = false;
    IniFile m_serverIni;
    QString m_dependencies;
    QString m_strConn;
    QString m_query;
    directory::DirectoryResult m_result;
    std::unique_ptr<UsersTableModel> m_users;
    std::unique_ptr<UsersTableModel> m_adsi;
};
