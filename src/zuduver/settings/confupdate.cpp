// The update page of the configuration window: the templates and the help file fetched from the
// vendor's download site over HTTP or FTP, and the catalogue rows written for the templates.
#include <quor/platform/ftpclient.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/settings/conf.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {

// Enables the toolbar again on every way out of an update.
class ToolbarLock
{
public:
    // Disables the toolbar while the lock lives, so no second update can start during one; the
    // destructor enables it again on every return, the early error returns included.
    explicit ToolbarLock(QToolBar *toolbar)
        : m_toolbar(toolbar)
    {
        m_toolbar->setEnabled(false);
    }
    ~ToolbarLock() { m_toolbar->setEnabled(true); }
    ToolbarLock(const ToolbarLock &) = delete;
    ToolbarLock &operator=(const ToolbarLock &) = delete;

private:
    QToolBar *m_toolbar;
};

// A thin wrapper over Useful::Empty for the skip tests on file names and remote folders.
bool blank(const QString &text)
{
    return Useful::Empty(text);
}

// One message for the files an update could not fetch, each with its reason.
void showFailures(const QStringList &failures)
{
    // An update without failures shows nothing; otherwise one dialog lists every collected "name:
    // reason" line.
    if (!failures.isEmpty())
        ui::errorDialog(u"Some files could not be updated:\n"_s + failures.join(u'\n'));
}

} // namespace

void TConfForm::StatusLine(const QString &text)
{
    // repaint() paints at once instead of waiting for the event loop, which the blocking downloads
    // that follow would hold up.
    StatusBar1->showMessage(text);
    StatusBar1->repaint();
}

void TConfForm::ToolButton2Click()
{
    // Index 1 is FTP; 0 and -1 (no route chosen) both go to HTTP.
    if (updateViaIndex() == 1)
        UpdateFromFTP(UpdateKind::Help);
    else
        UpdateFromHTTP(UpdateKind::Help);
}

void TConfForm::btnUploadClick()
{
    if (updateViaIndex() == 1)
        UpdateFromFTP(UpdateKind::Forms);
    else
        UpdateFromHTTP(UpdateKind::Forms);
}

void TConfForm::setCell(int row, int column, const QString &text)
{
    // An existing item is reused; otherwise the grid takes ownership of a new one.
    if (QTableWidgetItem *item = StringGrid1->item(row, column)) {
        item->setText(text);
        return;
    }
    StringGrid1->setItem(row, column, new QTableWidgetItem(text));
}

QString TConfForm::cell(int row, int column) const
{
    const QTableWidgetItem *item = StringGrid1->item(row, column);
    return item ? item->text() : QString();
}

void TConfForm::resetGrid(int rows, const QStringList &headers)
{
    // The first row is the grid's fixed header row.
    StringGrid1->clearContents();
    // rows counts the header row, so one is dropped and the count is clamped at zero: 3 templates
    // call resetGrid(4, …) and get a rowCount of 3.
    StringGrid1->setRowCount(std::max(rows - 1, 0));
    StringGrid1->setColumnCount(5);
    QStringList labels = headers;
    // The labels are padded to five, so the FTP listing's single header leaves columns 1 to 4
    // unlabelled.
    while (labels.size() < 5)
        labels.append(QString());
    StringGrid1->setHorizontalHeaderLabels(labels);
    const int widths[] = {101, 64, 64, 64, 64};
    for (int column = 0; column < 5; ++column)
        StringGrid1->setColumnWidth(column, widths[column]);
}

bool TConfForm::openCatalogue(QString *error)
{
    // Nothing is opened here: only the database given through setDatabase is checked. error must
    // not be null, since a failure writes it.
    if (m_dm && m_dm->isOpen())
        return true;
    *error = u"The job database is not open"_s;
    return false;
}

void TConfForm::loadListtemplates()
{
    templates.clear();
    QString checkError;
    // A failed XML check only warns; loading goes ahead with the same file.
    if (!checkXmlDocument(DescriptorPath, &checkError))
        ui::attention(u"An error occurred while parsing the XML file document: "_s + checkError + u"\r\n"_s);
    QString error;
    if (!loadTemplateDescriptor(DescriptorPath, &templates, &error)) {
        // What was read before the error is still updated.
        ui::messageBox(u"An error occurred while parsing the template document "_s + DescriptorPath + u"\r\n"_s + error
                + u"\r\n"_s,
            QApplication::applicationDisplayName(), ui::MB_OK_ERROR);
        // setTray is optional; when the main window has set it, a broken descriptor switches the
        // tray icon off.
        if (setTray)
            setTray(false);
    }
}

void TConfForm::UpdateFromHTTP(UpdateKind kind)
{
    ToolbarLock lock(ToolBar1);
    // The controls go into the settings first, so the folders and server used below are the ones
    // on screen.
    storeControls();
    const QString descriptor = m_settings.DependenciesFolder + u"templates/templates.xml"_s;
    bar->setValue(0);
    // The old descriptor is removed first, so the QFile::exists check after the download reflects
    // this run only.
    QFile::remove(descriptor);
    bar->show();
    QString requestError;
    // A refused transfer (404, a server that cannot be reached) is said as clearly as a request
    // that could not be made.
    QString failure;

    if (kind == UpdateKind::Help) {
        StatusLine(u"Wait, downloading help file from Zuduver website..."_s);
        QDir().mkpath(m_settings.DependenciesFolder + u"help"_s);
        // The help branch ignores DownloadURL's return value and judges by the two strings; a
        // request error wins over a refusal when both are set.
        Useful::DownloadURL(m_settings.helpFileUrl(), m_settings.DependenciesFolder + u"help/quordesktop.chm"_s,
            &requestError, &failure);
        StatusLine(QString());
        bar->setValue(0);
        bar->hide();
        if (!requestError.isEmpty() || !failure.isEmpty())
            ui::errorDialog(requestError.isEmpty() ? failure : requestError);
        return;
    }

    StatusLine(u"Wait, downloading descriptor from Zuduver website..."_s);
    QDir().mkpath(m_settings.DependenciesFolder + u"templates"_s);
    if (!Useful::DownloadURL(m_settings.httpServerPath + u"/templates.xml"_s, descriptor, &requestError, &failure)) {
        StatusLine(QString());
        bar->setValue(0);
        bar->hide();
        if (!requestError.isEmpty() || !failure.isEmpty())
            ui::errorDialog(requestError.isEmpty() ? failure : requestError);
        return;
    }
    QStringList failures;
    DescriptorPath = descriptor;
    StatusLine(QString());
    if (QFile::exists(DescriptorPath)) {
        loadListtemplates();
        // The bar's maximum is the template count; it moves once per successful download and is
        // set to the maximum after the loop whatever the outcome.
        bar->setMaximum(int(templates.size()));
        QString catalogueError;
        // The catalogue is checked once; when it is not open, each downloaded template stays on
        // disk but its status cell carries the catalogue error.
        const bool catalogue = openCatalogue(&catalogueError);

        // Column 4 receives the per-row status written below.
        resetGrid(int(templates.size()) + 1, {u"Filename"_s, u"Description"_s, u"Version"_s, u"Type"_s});
        for (int i = 0; i < templates.size(); ++i) {
            const TtemplateForm &entry = templates.at(i);
            setCell(i, 0, entry.fileName());
            setCell(i, 1, entry.description);
            setCell(i, 2, entry.version);
            setCell(i, 3, entry.format);
        }
        StringGrid1->show();

        // The grid drives the loop, and the catalogue row takes its version and description back
        // from columns 2 and 1.
        for (int row = 0; row < StringGrid1->rowCount(); ++row) {
            const QString fileName = cell(row, 0);
            if (!isFormsFileName(fileName))
                continue;
            const QString localPath = m_settings.DependenciesFolder + u"templates/"_s + fileName;
            if (blank(localPath) || blank(fileName))
                continue;
            StringGrid1->selectRow(row);
            // A name that would reach outside the templates folder is never fetched.
            if (!isSafeTemplateFileName(fileName)) {
                setCell(row, 4, u"Error downloading"_s);
                failures.append(fileName + u": the name reaches outside the templates folder"_s);
                continue;
            }
            StatusLine(localPath);
            setCell(row, 4, u"Downloading"_s);
            QString error;
            QString refused;
            if (Useful::DownloadURL(m_settings.httpServerPath + u'/' + fileName, localPath, &error, &refused)) {
                setCell(row, 4, u"Ok"_s);
                bar->setValue(bar->value() + 1);
                // Starting from the open error means a catalogue that was never open reports why
                // in the status cell.
                QString writeError = catalogueError;
                if (!catalogue
                    || !writeCatalogueRow(m_dm->database(),
                        catalogueRowFor(fileName, CatalogueSource::XmlDescriptor, cell(row, 2), cell(row, 1)),
                        &writeError))
                    setCell(row, 4, u"Error writing catalogue: "_s + writeError);
                // The status stays "Ok" only when both the download and the catalogue write
                // succeeded; anything else becomes a failure line.
                if (cell(row, 4) != u"Ok"_s)
                    failures.append(fileName + u": "_s + cell(row, 4));
            } else {
                setCell(row, 4, u"Error downloading"_s);
                const QString reason = (error.isEmpty() ? refused : error).trimmed();
                // section(…, 1) keeps the reason from its second line on: "Download failed\n404
                // Not Found" gives "404 Not Found".
                failures.append(fileName + u": "_s + reason.section(u'\n', 1).simplified());
            }
            StatusLine(QString());
        }
        bar->setValue(bar->maximum());
        // The descriptor is deleted once the templates are fetched; BitBtn1Click then saves all
        // settings.
        QFile::remove(DescriptorPath);
        BitBtn1Click();
    }
    StatusLine(QString());
    bar->hide();
    StringGrid1->hide();
    showFailures(failures);
}

void TConfForm::UpdateFromFTP(UpdateKind kind)
{
    ToolbarLock lock(ToolBar1);
    storeControls();
    // The window's one update client is set up afresh from the settings on each run and
    // disconnected on each of the method's exits.
    net::FtpClient &ftp = *m_updateNowFtp;
    ftp.setBinary(true);
    ftp.setPassive(m_settings.FtpPassive);
    ftp.setHost(m_settings.ftpserver);
    ftp.setUsername(m_settings.ftpuser);
    ftp.setPassword(m_settings.ftppass);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = ftp.connect();
    QApplication::restoreOverrideCursor();
    if (!connected) {
        bar->hide();
        ui::errorDialog(ftp.errorString());
        ftp.disconnect();
        return;
    }
    const QString remote = kind == UpdateKind::Help ? m_settings.RemotePathHelp : m_settings.RemotePathForms;
    // A blank remote folder keeps the folder the server logs in to.
    if (!blank(remote) && !ftp.changeDir(remote)) {
        ui::errorDialog(u"The folder "_s + remote + u" of the FTP server "_s + m_settings.ftpserver
            + u" cannot be opened: "_s + ftp.errorString());
        ftp.disconnect();
        return;
    }

    StringGrid1->clearContents();
    StringGrid1->show();
    QByteArray listing;
    if (!ftp.listDetails(&listing)) {
        ui::errorDialog(ftp.errorString());
        ftp.disconnect();
        return;
    }
    const QList<FtpListItem> items = parseFtpListing(listing);
    // Column 1 holds the size, 3 the permissions and 4 the YES/NO status.
    resetGrid(int(items.size()) + 1, {u"Filename"_s});
    for (int i = 0; i < items.size(); ++i) {
        setCell(i, 0, items.at(i).name);
        setCell(i, 1, QString::number(items.at(i).size));
        setCell(i, 3, items.at(i).permissions);
    }

    // One more than the rows: 5 listed files give a maximum of 6, and the bar moves only for files
    // actually fetched.
    bar->setMaximum(StringGrid1->rowCount() + 1);
    bar->setValue(0);
    bar->show();
    QString catalogueError;
    // The help update writes no catalogue, so it counts as available without checking the
    // database.
    const bool catalogue = kind == UpdateKind::Help || openCatalogue(&catalogueError);
    const QString folder = m_settings.DependenciesFolder + (kind == UpdateKind::Help ? u"help"_s : u"templates"_s);
    QDir().mkpath(folder);
    QStringList failures;

    for (int row = 0; row < StringGrid1->rowCount(); ++row) {
        const QString fileName = cell(row, 0);
        // Only names the kind's test accepts are fetched; other listed names stay in the grid with
        // an empty status.
        const bool wanted = kind == UpdateKind::Help ? isHelpFileName(fileName) : isFormsFileName(fileName);
        if (!wanted || blank(fileName))
            continue;
        StringGrid1->selectRow(row);
        // A listed name that would reach outside the folder is never fetched.
        if (!isSafeTemplateFileName(fileName)) {
            setCell(row, 4, u"NO"_s);
            failures.append(fileName + u": the name reaches outside the folder"_s);
            continue;
        }
        const QString localPath = folder + u'/' + fileName;
        if (!ftp.get(fileName, localPath, true)) {
            setCell(row, 4, u"NO"_s);
            failures.append(fileName + u": "_s + ftp.errorString());
            continue;
        }
        bar->setValue(bar->value() + 1);
        // Lets the bar and the grid repaint between the blocking transfers.
        QCoreApplication::processEvents();
        setCell(row, 4, u"YES"_s);
        if (kind == UpdateKind::Forms) {
            QString error = catalogueError;
            // An FTP catalogue row has only the file name, since the listing gives no version or
            // description.
            if (!catalogue
                || !writeCatalogueRow(
                    m_dm->database(), catalogueRowFor(fileName, CatalogueSource::FtpListing), &error)) {
                setCell(row, 4, u"NO"_s);
                failures.append(fileName + u": the catalogue could not be written: "_s + error);
            }
        }
    }
    bar->hide();
    ftp.disconnect();
    showFailures(failures);
}
