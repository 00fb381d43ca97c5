/*
 * Shows the table of pending jobs in a grid and works through it. RosterModel reads the table into
 * memory: each row's rowid, a fixed set of columns in a set order, then any other columns of the
 * table. It writes each change of a mark, copies or status to the database row by rowid before it
 * updates its cache. TfrmRoster builds the window, its tool bar, context menu and four status
 * panels, and hands each marked row to the job processor to print, mail or save it, clearing the
 * mark and setting the row's status as it goes. A pass stops between rows when paused.
 */
#include <quor/zuduver/processing/roster.h>

#include <quor/platform/desktopservices.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/data/jobaction.h>
#include <quor/zuduver/data/rostercolumns.h>
#include <quor/zuduver/mail/jobmail.h>
#include <quor/zuduver/processing/dispatch.h>
#include <quor/zuduver/settings/settings.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The table columns behind the grid's fixed items, in item order.
const QStringList &itemFields()
{
    using namespace RosterColumns;
    // This order fixes the model's first columns, so Captions, Widths and the RosterModel column
    // numbers such as Copies and FixedItems all depend on it.
    static const QStringList fields = {Status, FormName, FileName, Print, Save, WantEmail, Copies, Class, EmailAddress};
    return fields;
}

// Fixed columns of the table that the grid does not show at all.
const QStringList &unshownFields()
{
    using namespace RosterColumns;
    // These columns are kept out of the model entirely, so the SELECT in reload never reads them.
    static const QStringList fields = {FormVersion, View, Delete, AuxTables};
    return fields;
}

// There is one entry per fixed item, indexed by column; a width of -1 leaves that column at the
// header's own size.
const char *const Captions[] = {"Status", "Form name", "File name", "PRINT", "SAVE", "EMAIL", "copies", "Type", ""};
const int Widths[] = {83, 223, 157, 36, 37, 53, -1, -1, -1};

const QString Printed = u"Printed"_s;
// What became of a mail; the column holds ten characters.
const QString Emailed = u"E-mailed"_s; // sent over SMTP
const QString HandedToMailer = u"In mailer"_s; // in the desktop mail program's compose window
const QString MailCancelled = u"Cancelled"_s;
const QString MailFailed = u"Not sent"_s;

// The status a mail outcome leaves on its row; empty when the row stays as it is.
QString mailStatus(MailOutcome outcome)
{
    // NotMailed falls through to the empty string, which callers take to mean the row's status is
    // left untouched.
    switch (outcome) {
    case MailOutcome::Sent:
        return Emailed;
    case MailOutcome::HandedOver:
        return HandedToMailer;
    case MailOutcome::Cancelled:
        return MailCancelled;
    case MailOutcome::Failed:
        return MailFailed;
    case MailOutcome::NotMailed:
        break;
    }
    return {};
}
const QString Saved = u"Saved"_s;
const QString NoPrinter = u"No printer is installed"_s;

} // namespace

// ---------------------------------------------------------------------------------------------
// RosterModel

RosterModel::RosterModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

bool RosterModel::isMarkField(const QString &field)
{
    // These are the three check-box columns, matched without case, as reload and columnOf also
    // match names.
    return field.compare(RosterColumns::Print, Qt::CaseInsensitive) == 0
        || field.compare(RosterColumns::Save, Qt::CaseInsensitive) == 0
        || field.compare(RosterColumns::WantEmail, Qt::CaseInsensitive) == 0;
}

void RosterModel::clear()
{
    beginResetModel();
    m_fields.clear();
    m_rowids.clear();
    m_rows.clear();
    endResetModel();
}

bool RosterModel::reload()
{
    // Everything is emptied inside one reset, so views never see fields and rows out of step.
    beginResetModel();
    m_fields.clear();
    m_rowids.clear();
    m_rows.clear();
    bool ok = m_db.isOpen();
    if (ok) {
        // The fixed fields come first in their set order, then every other table column that is
        // neither listed already nor unshown, in the table's order; a table with an extra column
        // NOTE gives the nine fixed items followed by NOTE.
        m_fields = itemFields();
        const QSqlRecord record = m_db.record(RosterColumns::Table);
        for (int i = 0; i < record.count(); ++i) {
            const QString name = record.fieldName(i);
            if (!m_fields.contains(name, Qt::CaseInsensitive) && !unshownFields().contains(name, Qt::CaseInsensitive))
                m_fields.append(name);
        }
        QStringList columns;
        for (const QString &field : std::as_const(m_fields))
            columns.append(TDatafiles::quoteIdentifier(field));
        QSqlQuery q(m_db);
        // The rows are read once from start to end, so a forward-only query is enough.
        q.setForwardOnly(true);
        ok = q.exec(
            u"SELECT rowid, "_s + columns.join(u", "_s) + u" FROM "_s + RosterColumns::Table + u" ORDER BY rowid"_s);
        if (!ok)
            m_lastError = q.lastError().text();
        // Result column 0 is the rowid, so model field i is read from result column i + 1.
        while (ok && q.next()) {
            m_rowids.append(q.value(0).toLongLong());
            QVariantList row;
            row.reserve(m_fields.size());
            for (int i = 0; i < m_fields.size(); ++i)
                row.append(q.value(i + 1));
            m_rows.append(row);
        }
        // After a failed query no columns are kept, so columnCount is zero; FormShow uses that to
        // try loading again.
        if (!ok) {
            m_fields.clear();
            m_rowids.clear();
            m_rows.clear();
        }
    }
    endResetModel();
    return ok;
}

int RosterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RosterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QString RosterModel::fieldName(int column) const
{
    // An invalid column, such as -1 when there is no current cell, gives an empty name, which is
    // not a mark field.
    return column >= 0 && column < m_fields.size() ? m_fields.at(column) : QString();
}

int RosterModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant RosterModel::value(int row, const QString &field) const
{
    const int column = columnOf(field);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    // Values come from the in-memory copy as it stood after the last reload or setField.
    return m_rows.at(row).at(column);
}

QVariant RosterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_fields.size())
        return {};
    const QVariant &v = m_rows.at(index.row()).at(index.column());
    // Mark columns show only a check box: any nonzero stored value, such as 1, is Checked, 0 is
    // Unchecked, and they give no display text.
    if (isMarkField(m_fields.at(index.column()))) {
        if (role == Qt::CheckStateRole)
            return v.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return v;
    return {};
}

bool RosterModel::setField(int row, const QString &field, const QVariant &value)
{
    const int column = columnOf(field);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return false;
    QSqlQuery q(m_db);
    // The row is found by its rowid, not by its grid position; the column name is quoted, and the
    // value is bound rather than spliced into the SQL.
    q.prepare(u"UPDATE "_s + RosterColumns::Table + u" SET "_s + TDatafiles::quoteIdentifier(m_fields.at(column))
        + u" = ? WHERE rowid = ?"_s);
    q.addBindValue(value);
    q.addBindValue(m_rowids.at(row));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    // The cache changes only after the database has taken the update, so after a failed write both
    // stay as they were and lastError says why.
    m_rows[row][column] = value;
    const QModelIndex changed = index(row, column);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

bool RosterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    const QString field = fieldName(index.column());
    if (isMarkField(field) && role == Qt::CheckStateRole)
        return setField(index.row(), field, value.toInt() == Qt::Checked ? 1 : 0);
    if (index.column() == Copies && role == Qt::EditRole) {
        bool ok = false;
        // The copies text is trimmed and parsed as a whole number: " 3 " stores 3, while "3a" or
        // an empty cell is refused and nothing is written.
        const int copies = value.toString().trimmed().toInt(&ok);
        return ok && setField(index.row(), field, copies);
    }
    return false;
}

Qt::ItemFlags RosterModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only mark columns are checkable and only the Copies column is editable; every other cell is
    // read-only.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isMarkField(fieldName(index.column())))
        f |= Qt::ItemIsUserCheckable;
    else if (index.column() == Copies)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant RosterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The fixed items take their captions from Captions; any further table column is titled with
    // its own field name.
    if (section >= 0 && section < FixedItems)
        return QString::fromLatin1(Captions[section]);
    return fieldName(section);
}

bool RosterModel::removeJob(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    QSqlQuery q(m_db);
    // The database row is deleted first; the model row is removed only when that delete succeeds,
    // with begin/endRemoveRows so the view drops just that row.
    q.prepare(u"DELETE FROM "_s + RosterColumns::Table + u" WHERE rowid = ?"_s);
    q.addBindValue(m_rowids.at(row));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    beginRemoveRows({}, row, row);
    m_rowids.removeAt(row);
    m_rows.removeAt(row);
    endRemoveRows();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TfrmRoster

TfrmRoster::TfrmRoster(TConfSettings &settings, TDatafiles &dm, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_dm(dm)
    , m_model(new RosterModel(this))
{
    setObjectName(u"frmRoster"_s);
    setWindowTitle(u"Quor Zuduver Client"_s);
    resize(645, 404);

    ToolBar1 = addToolBar(u"ToolBar1"_s);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto toolButton = [this](const QString &name, const QString &caption) {
        auto *button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setText(caption);
        button->setMinimumSize(140, 36);
        ToolBar1->addWidget(button);
        return button;
    };
    btnProcess = toolButton(u"btnProcess"_s, u"Process selected items"_s);
    btnEmailSelectedAsOne = toolButton(u"btnEmailSelectedAsOne"_s, u"E-mail selected items as one"_s);
    btnViewFolders = toolButton(u"btnViewFolders"_s, u"View Quor Zuduver folders"_s);
    btnSelectPrinter = toolButton(u"btnSelectPrinter"_s, u"Set destination printer"_s);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(u"PopupMenu2"_s);
    Attachmentfolder1 = PopupMenu2->addAction(u"Attachments folder"_s);
    Attachmentfolder1->setObjectName(u"Attachmentfolder1"_s);
    Savedreports1 = PopupMenu2->addAction(u"Saved reports"_s);
    Savedreports1->setObjectName(u"Savedreports1"_s);
    // The folders button opens its menu on a plain click, not only from its arrow.
    btnViewFolders->setMenu(PopupMenu2);
    btnViewFolders->setPopupMode(QToolButton::InstantPopup);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    gridZuduver = new QTableView(central);
    gridZuduver->setObjectName(u"gridZuduver"_s);
    m_model->setObjectName(u"DataSource1"_s);
    gridZuduver->setModel(m_model);
    gridZuduver->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridZuduver->setSelectionMode(QAbstractItemView::SingleSelection);
    gridZuduver->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    gridZuduver->setContextMenuPolicy(Qt::CustomContextMenu);
    gridZuduver->installEventFilter(this);
    layout->addWidget(gridZuduver, 1);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFixedHeight(36);
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(6, 2, 2, 2);
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(u"Label1"_s);
    bottom->addWidget(Label1, 1);
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(u"Panel2"_s);
    Panel2->setFixedWidth(250);
    auto *progress = new QHBoxLayout(Panel2);
    progress->setContentsMargins(0, 0, 0, 0);
    bar = new QProgressBar(Panel2);
    bar->setObjectName(u"bar"_s);
    progress->addWidget(bar, 1);
    btnPause = new QPushButton(u"&Pause"_s, Panel2);
    btnPause->setObjectName(u"btnPause"_s);
    progress->addWidget(btnPause);
    bottom->addWidget(Panel2);
    Panel2->hide();
    layout->addWidget(Panel1);
    setCentralWidget(central);

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(u"StatusBar1"_s);
    // Panel 0 holds the "Printer:" label, panel 1 the printer's name, panel 2 the record position,
    // and panel 3 the current activity and the note on replaced files; only the last panel
    // stretches.
    const int panelWidths[] = {100, 250, 150, 150};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setMinimumWidth(panelWidths[i]);
        StatusBar1->addWidget(m_panels[i], i == 3 ? 1 : 0);
    }
    m_panels[0]->setText(u"Printer:"_s);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    Previewtheform = PopupMenu1->addAction(u"Preview the form"_s);
    Previewtheform->setObjectName(u"Previewtheform"_s);
    PopupMenu1->addSeparator();
    Selectall1 = PopupMenu1->addAction(u"Check all"_s);
    Selectall1->setObjectName(u"Selectall1"_s);
    Unselectall1 = PopupMenu1->addAction(u"Uncheck all"_s);
    Unselectall1->setObjectName(u"Unselectall1"_s);
    PopupMenu1->addSeparator();
    Erasethecurrentprintjob1 = PopupMenu1->addAction(u"Erase the current print job"_s);
    Erasethecurrentprintjob1->setObjectName(u"Erasethecurrentprintjob1"_s);

    connect(btnProcess, &QToolButton::clicked, this, &TfrmRoster::btnProcessClick);
    connect(btnEmailSelectedAsOne, &QToolButton::clicked, this, &TfrmRoster::btnEmailSelectedAsOneClick);
    connect(btnSelectPrinter, &QToolButton::clicked, this, &TfrmRoster::btnSelectPrinterClick);
    connect(btnPause, &QPushButton::clicked, this, &TfrmRoster::btnPauseClick);
    connect(Attachmentfolder1, &QAction::triggered, this, &TfrmRoster::Attachmentfolder1Click);
    connect(Savedreports1, &QAction::triggered, this, &TfrmRoster::Savedreports1Click);
    connect(Previewtheform, &QAction::triggered, this, &TfrmRoster::PreviewtheformClick);
    connect(Selectall1, &QAction::triggered, this, &TfrmRoster::Selectall1Click);
    connect(Unselectall1, &QAction::triggered, this, &TfrmRoster::Unselectall1Click);
    connect(Erasethecurrentprintjob1, &QAction::triggered, this, &TfrmRoster::Erasethecurrentprintjob1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TfrmRoster::PopupMenu1Popup);
    connect(gridZuduver, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { PopupMenu1->popup(gridZuduver->viewport()->mapToGlobal(pos)); });
    connect(gridZuduver, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The copies cell is edited in place; every other cell previews the job.
        if (index.column() != RosterModel::Copies)
            gridZuduverViewCellDblClick();
    });
    // TDatafiles gets a one-based position and the row count; the third of ten rows gives 3 and
    // 10.
    connect(gridZuduver->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            if (current.isValid())
                m_dm.rosterAfterScroll(current.row() + 1, m_model->rowCount());
        });
    // The record-position text from TDatafiles goes to status panel 2.
    connect(&m_dm, &TDatafiles::recordPosition, this, [this](const QString &text) { statusRoster(2, text); });
    // The pause button is the window's cancel button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape does nothing unless the pause button is showing, that is, while a pass is running.
    connect(escape, &QShortcut::activated, this, [this] {
        if (btnPause->isVisible())
            btnPause->click();
    });
}

TfrmRoster::~TfrmRoster() = default;

void TfrmRoster::statusRoster(int index, const QString &text)
{
    // An index outside the four panels is ignored.
    if (index >= 0 && index < 4)
        m_panels[index]->setText(text);
}

QString TfrmRoster::statusPanel(int index) const
{
    return index >= 0 && index < 4 ? m_panels[index]->text() : QString();
}

int TfrmRoster::currentRow() const
{
    return gridZuduver->currentIndex().isValid() ? gridZuduver->currentIndex().row() : -1;
}

void TfrmRoster::focusRow(int row)
{
    // The cursor stays in the current column, or in column 0 when there is none, so markAll keeps
    // working on the same mark field while it walks the rows.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int column = gridZuduver->currentIndex().isValid() ? gridZuduver->currentIndex().column() : 0;
    gridZuduver->setCurrentIndex(m_model->index(row, column));
}

void TfrmRoster::setButtonsEnabled(bool on)
{
    btnProcess->setEnabled(on);
    btnEmailSelectedAsOne->setEnabled(on);
}

void TfrmRoster::layoutColumns()
{
    QHeaderView *header = gridZuduver->horizontalHeader();
    for (int i = 0; i < m_model->columnCount(); ++i) {
        // The FormType and Email columns stay in the model but are hidden from view.
        gridZuduver->setColumnHidden(i, i == RosterModel::FormType || i == RosterModel::Email);
        // The designed widths, but never narrower than the column's title in the desktop's font.
        if (i < RosterModel::FixedItems && Widths[i] > 0)
            header->resizeSection(i, qMax(Widths[i], header->sectionSizeHint(i)));
    }
}

void TfrmRoster::openRoster()
{
    m_model->setDatabase(m_dm.database());
    m_model->reload();
    layoutColumns();
    // Inside an MDI area the sub-window is maximized as well as the window it holds.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->showMaximized();
    showMaximized();
    focusRow(0);
    gridZuduver->setFocus();
}

void TfrmRoster::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The default printer's name comes through the print system's plugin and libraries and a
    // question to the print server: asked when the window is first shown, not by the runs that
    // never show it.
    if (!m_printerNameShown) {
        m_printerNameShown = true;
        m_panels[1]->setText(QPrinterInfo::defaultPrinterName());
    }
    FormShow();
}

void TfrmRoster::FormShow()
{
    // After the first close a show does nothing here; openRoster is what loads the table again.
    if (m_closedOnce)
        return;
    m_paused = false;
    Selectall1->setEnabled(false);
    Unselectall1->setEnabled(false);
    // The table is loaded only when the model has no columns, as on the first show or after a
    // failed load.
    if (m_model->columnCount() == 0) {
        m_model->setDatabase(m_dm.database());
        m_model->reload();
        layoutColumns();
    }
    m_dm.ShowRecordPosition = true;
    focusRow(0);
}

void TfrmRoster::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TfrmRoster::FormClose()
{
    m_model->clear();
    m_closedOnce = true;
    // A full-desktop window hides, leaves its sub-window and tells TDatafiles not to end the run;
    // in any other case closing the roster sets EndRun.
    if (m_fullDesktop) {
        showMinimized();
        leaveMdiArea();
        hide();
        m_dm.EndRun = false;
    } else {
        m_dm.EndRun = true;
    }
    m_dm.ShowRecordPosition = false;
}

void TfrmRoster::leaveMdiArea()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!sub)
        return;
    // The sub-window is closing around this window: it is taken out once the close is over, so
    // the window itself lives on for the next batch.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The parent is looked up again when the queued call runs, and nothing happens if it
            // is no longer a sub-window.
            if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget())) {
                frame->setWidget(nullptr);
                setParent(nullptr);
                hide();
                frame->deleteLater();
            }
        },
        Qt::QueuedConnection);
}

bool TfrmRoster::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == gridZuduver && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keys typed into a cell editor go to the editor, not to the grid.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            gridZuduverViewCellDblClick();
            // Returning true keeps the key from the grid's own handling, so Enter previews the
            // current row.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmRoster::ProcessRosterRow(int action, int row)
{
    const QString cls = m_model->value(row, RosterColumns::Class).toString();
    const QString form = m_model->value(row, RosterColumns::FormName).toString();
    const QString file = m_model->value(row, RosterColumns::FileName).toString();
    const int copies = m_model->value(row, RosterColumns::Copies).toInt();
    if (action == JobAction::Email) {
        const QVariant address = m_model->value(row, RosterColumns::EmailAddress);
        // A null address is passed on as an empty string.
        const MailOutcome outcome = MailRosterJob(form, cls, file, address.isNull() ? QString() : address.toString());
        // A document that could not be made is a mail not sent; the renderer has said why. With
        // mails switched off the row stays as it is.
        if (!m_settings.dontwannasendmails)
            m_model->setField(
                row, RosterColumns::Status, outcome == MailOutcome::NotMailed ? MailFailed : mailStatus(outcome));
    } else if (m_processor) {
        // Print and Save go to the job processor with the row's copies; without a processor
        // nothing happens.
        m_processor->ProcessJob(form, action, cls, file, copies);
    }
}

MailOutcome TfrmRoster::MailRosterJob(
    const QString &form, const QString &cls, const QString &file, const QString &address)
{
    if (!m_processor)
        return MailOutcome::NotMailed;
    // The document is rendered only when the mail code calls the lambda, which captures form, cls
    // and file by reference, so it must be called before this function returns.
    return ::MailRosterJob(
        m_settings, [&] { return m_processor->RenderToFile(form, cls, file, true); }, address,
        MailSubject(m_dm.database(), form, file));
}

void TfrmRoster::btnProcessClick()
{
    // The buttons are disabled for the pass and enabled again when it ends or is paused; the bar
    // counts every row, marked or not.
    setButtonsEnabled(false);
    statusRoster(3, u"Processing..."_s);
    if (m_paused) {
        m_paused = false;
        Label1->clear();
    }
    statusRoster(2, QString());
    m_dm.ShowRecordPosition = false;
    bar->setMaximum(m_model->rowCount());
    Panel2->show();
    bar->setValue(0);
    m_progress = 0;
    gridZuduver->setFocus();
    m_panels[3]->setToolTip(QString());
    QStringList replaced;

    // Each row is printed, then mailed, then saved, and each mark is cleared right after its
    // action; a pause is checked only between rows, so the rows not yet reached keep their marks.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Looked at before the focus moves, so a paused pass leaves the cursor on the row the pause
        // went back to.
        if (m_paused) {
            showReplaced(replaced);
            setButtonsEnabled(true);
            return;
        }
        focusRow(row);
        if (m_model->mark(row, RosterColumns::Print)) {
            ProcessRosterRow(JobAction::Print, row);
            // "Printed" is written whatever the print did, since ProcessJob returns no result.
            m_model->setField(row, RosterColumns::Status, Printed);
            m_model->setField(row, RosterColumns::Print, 0);
        }
        if (m_model->mark(row, RosterColumns::WantEmail) && !m_settings.dontwannasendmails) {
            // The row's status says what became of the mail (ProcessRosterRow sets it).
            ProcessRosterRow(JobAction::Email, row);
            m_model->setField(row, RosterColumns::WantEmail, 0);
        }
        if (m_model->mark(row, RosterColumns::Save)) {
            ProcessRosterRow(JobAction::Save, row);
            m_model->setField(row, RosterColumns::Status, Saved);
            m_model->setField(row, RosterColumns::Save, 0);
            // The files replaced by saves are collected over the whole pass and shown at its end
            // or when it is paused.
            if (m_processor)
                replaced += m_processor->takeReplacedFiles();
        }
        bar->setValue(++m_progress);
    }
    statusRoster(3, QString());
    showReplaced(replaced);
    setButtonsEnabled(true);
    m_dm.ShowRecordPosition = true;
    Panel2->hide();
}

// A saved document that took the place of an older one of the same name is said in the activity
// panel, with the full paths in its tool tip, so that the older file is not lost unnoticed.
void TfrmRoster::showReplaced(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    statusRoster(3,
        paths.size() == 1 ? u"Replaced the existing "_s + names.front()
                          : u"Replaced %1 existing files: "_s.arg(paths.size()) + names.join(u", "_s));
    m_panels[3]->setToolTip(u"Saved over the older file of the same name:\n"_s + paths.join(u'\n'));
}

void TfrmRoster::btnEmailSelectedAsOneClick()
{
    if (m_settings.dontwannasendmails)
        return;
    if (m_paused) {
        Label1->clear();
        m_paused = false;
        Panel2->hide();
    }
    setButtonsEnabled(false);
    focusRow(0);
    statusRoster(2, QString());
    statusRoster(3, u"Composing PDF files for attachments..."_s);
    m_dm.ShowRecordPosition = false;
    QStringList paths;
    QStringList subjects;
    QList<int> mailedRows;
    QList<int> failedRows;
    bar->setMaximum(m_model->rowCount());
    Panel2->show();
    bar->setValue(0);

    // Every marked row is rendered for mail and its mark cleared, whether or not a file came out.
    // The single mail is sent only after the whole pass, and a pause returns before sending, so
    // the rows rendered so far are left unmarked and unsent.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_paused) {
            setButtonsEnabled(true);
            return;
        }
        if (m_model->mark(row, RosterColumns::WantEmail)) {
            focusRow(row);
            const QString form = m_model->value(row, RosterColumns::FormName).toString();
            const QString file = m_model->value(row, RosterColumns::FileName).toString();
            const QString path = m_processor
                ? m_processor->RenderToFile(form, m_model->value(row, RosterColumns::Class).toString(), file, true)
                : QString();
            // A document that could not be written is not attached; the renderer said why.
            if (path.isEmpty()) {
                failedRows.append(row);
            } else {
                paths.append(path);
                subjects.append(MailSubject(m_dm.database(), form, file));
                mailedRows.append(row);
            }
            m_model->setField(row, RosterColumns::WantEmail, 0);
        }
        bar->setValue(row + 1);
    }
    m_dm.ShowRecordPosition = true;
    statusRoster(3, QString());
    Panel2->hide();
    // The rows' statuses say what became of the one mail.
    const QString status = mailStatus(MailRosterFiles(m_settings, paths, BatchSubject(subjects)));
    for (const int row : std::as_const(mailedRows)) {
        if (!status.isEmpty())
            m_model->setField(row, RosterColumns::Status, status);
    }
    for (const int row : std::as_const(failedRows))
        m_model->setField(row, RosterColumns::Status, MailFailed);
    setButtonsEnabled(true);
}

void TfrmRoster::btnPauseClick()
{
    m_paused = true;
    // The paused row is kept one-based; with no current row it is 0, and the refocus below then
    // does nothing.
    m_pausedRecord = currentRow() + 1;
    Panel2->hide();
    Label1->setText(u"Jobs paused. For stop all, press the <Esc> key"_s);
    statusRoster(3, QString());
    m_dm.ShowRecordPosition = true;
    // Moving to row 0 and back makes the row-change signal fire again, so the record position is
    // reported now that ShowRecordPosition is on; when the pause came on row 0, the second move
    // changes nothing.
    focusRow(0);
    focusRow(m_pausedRecord - 1);
}

void TfrmRoster::markAll(bool on)
{
    if (m_paused) {
        m_paused = false;
        Label1->clear();
        Panel2->hide();
    }
    statusRoster(3, on ? u"Marking..."_s : u"Unmarking..."_s);
    statusRoster(2, QString());
    m_dm.ShowRecordPosition = false;
    // The column under the cursor decides which mark is set; on a column that is not a mark, the
    // rows are only walked through and nothing changes.
    const QString field = m_model->fieldName(gridZuduver->currentIndex().column());
    if (!on)
        focusRow(0);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        focusRow(row);
        if (RosterModel::isMarkField(field)) {
            m_model->setField(row, field, on ? 1 : 0);
            // Each row whose mark is set or cleared also has its status emptied.
            m_model->setField(row, RosterColumns::Status, QVariant());
        }
    }
    statusRoster(3, QString());
    m_dm.ShowRecordPosition = true;
}

void TfrmRoster::Selectall1Click()
{
    markAll(true);
}

void TfrmRoster::Unselectall1Click()
{
    markAll(false);
}

void TfrmRoster::PopupMenu1Popup()
{
    // Check all and Uncheck all are offered only while the cursor is on a mark column.
    const bool boolean = RosterModel::isMarkField(m_model->fieldName(gridZuduver->currentIndex().column()));
    Selectall1->setEnabled(boolean);
    Unselectall1->setEnabled(boolean);
}

void TfrmRoster::previewRow(int row)
{
    if (!m_processor || row < 0)
        return;
    const QString cls = m_model->value(row, RosterColumns::Class).toString();
    const QString form = m_model->value(row, RosterColumns::FormName).toString();
    const QString file = m_model->value(row, RosterColumns::FileName).toString();
    const int copies = m_model->value(row, RosterColumns::Copies).toInt();
    // The class is compared with case, and a row of any other class previews nothing.
    if (cls == u"DOC"_s)
        m_processor->RenderWordDocument(form, true, file);
    else if (cls == u"FR3"_s)
        m_processor->RenderReport(form, true, file, copies);
}

void TfrmRoster::PreviewtheformClick()
{
    previewRow(currentRow());
}

void TfrmRoster::gridZuduverViewCellDblClick()
{
    previewRow(currentRow());
}

void TfrmRoster::Erasethecurrentprintjob1Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The question defaults to No; a failed delete shows the database error and keeps the row.
    if (Useful::MsgBox(u"Delete the current job?"_s, u"Are you sure?"_s, ui::MB_YESNO_WARNING_DEFNO) == ui::IDYES
        && !m_model->removeJob(row))
        ui::errorDialog(m_model->lastError());
}

void TfrmRoster::btnSelectPrinterClick()
{
    if (!Useful::PrinterInstalled()) {
        // The button would otherwise do nothing at all.
        statusRoster(1, NoPrinter);
        ui::messageBox(NoPrinter
                + u". Add one in the system's printer settings; meanwhile documents can be "
                  u"saved as PDF or mailed."_s,
            u"Set destination printer"_s, ui::MB_OK_INFORMATION);
        return;
    }
    // Without an interactive session no dialog is shown, and the printer stays as it was.
    if (!ui::interactive())
        return;
    // The QPrinter is kept between clicks so that the dialog reopens with its last settings,
    // preselected on the printer the processor is using.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    if (m_processor && !m_processor->currentPrinter().isEmpty())
        m_printer->setPrinterName(m_processor->currentPrinter());
    QPrintDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The chosen printer goes to the processor for the rest of the run and is shown in status
    // panel 1.
    if (m_processor)
        m_processor->setCurrentPrinter(m_printer->printerName());
    statusRoster(1, m_printer->printerName());
}

void TfrmRoster::Attachmentfolder1Click()
{
    // Opens the folder named in the settings through the desktop's file manager.
    desktop::openFolder(m_settings.AttachmentsFolder);
}

void TfrmRoster::Savedreports1Click()
{
    desktop::openFolder(m_settings.SavedReportsFolder);
}
