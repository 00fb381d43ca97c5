#include <quor/editor/quoreditor.h>

#include <quor/platform/ftpclient.h>
#include <quor/platform/system.h>
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString bodyName = u"body.txt"_s;
const QString markerName = u"editorrunning.txt"_s;
const QString hostFileName = u"quoreditor.txt"_s;

QFont editorFont()
{
    QFont font(u"Courier New"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    return font;
}

} // namespace

TfrmQuorEditor::TfrmQuorEditor(const QString &programFolder, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"frmQuorEditor"_s);
    setWindowTitle(u"Quor Text Editor"_s);
    // A fixed dialog whose only border icon is the help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint);

    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    texto = new QPlainTextEdit(this);
    BitBtn1 = new QPushButton(u"&Save and exit"_s, this);
    BitBtn2 = new QPushButton(u"&Cancel"_s, this);
    sstatus = new QStatusBar(this);
    Label1->setObjectName(u"Label1"_s);
    Label2->setObjectName(u"Label2"_s);
    texto->setObjectName(u"texto"_s);
    BitBtn1->setObjectName(u"BitBtn1"_s);
    BitBtn2->setObjectName(u"BitBtn2"_s);
    sstatus->setObjectName(u"sstatus"_s);

    for (QLabel *label : {Label1, Label2}) {
        label->setFont(editorFont());
        // The host's heading is shown as written, never as markup.
        label->setTextFormat(Qt::PlainText);
    }
    texto->setFont(editorFont());
    texto->setLineWrapMode(QPlainTextEdit::NoWrap);
    texto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Return belongs to the edit area, so neither button is triggered by it; Escape cancels.
    for (QPushButton *button : {BitBtn1, BitBtn2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    sstatus->setSizeGripEnabled(false);
    sstatus->addWidget(new QLabel(sstatus), 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(texto, 1);
    layout->addLayout(buttons);
    layout->addWidget(sstatus);
    setFixedSize(640, 480);

    connect(BitBtn1, &QPushButton::clicked, this, &TfrmQuorEditor::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmQuorEditor::BitBtn2Click);

    m_folders = editor::folders(programFolder);
    FormCreate();
}

TfrmQuorEditor::~TfrmQuorEditor()
{
    // The marker stands for the window: a window that goes without being closed takes it along.
    if (m_shown && !m_closed)
        QFile::remove(m_folders.fileFolder + markerName);
}

bool TfrmQuorEditor::hasFtpSwitch(const QStringList &arguments)
{
    return arguments.contains(u"/ftp"_s, Qt::CaseSensitive);
}

void TfrmQuorEditor::FormCreate()
{
    m_ftp = std::make_unique<net::FtpClient>();
    m_ftpSettings = Useful::ReadExcelDisFtpSettings(m_folders.workingFolder);
}

void TfrmQuorEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmQuorEditor::FormShow()
{
    const QString folder = m_folders.fileFolder;
    // A body left from an earlier run must not pass for this run's text.
    QFile::remove(folder + bodyName);

    QSaveFile marker(folder + markerName);
    if (!marker.open(QIODevice::WriteOnly) || marker.write(editor::runningMarker()) != editor::runningMarker().size()
        || !marker.commit())
        ui::errorDialog(u"Cannot write %1: %2"_s.arg(folder + markerName, marker.errorString()));

    // A missing or unreadable host file leaves the window empty and writes no body.
    QString hostFile = sys::findFileNoCase(folder, hostFileName);
    if (hostFile.isEmpty())
        hostFile = folder + hostFileName;
    editor::HostText text;
    if (editor::readHostText(hostFile, &text, nullptr)) {
        txt = text.lines;
        m_encoding = text.encoding;
        Label1->setText(txt.value(0));
        Label2->setText(txt.value(1));
        texto->setPlainText(txt.size() > 2 ? txt.mid(2).join(u'\n') : QString());
        editor::writeLines(folder + bodyName, editedLines(), m_encoding, nullptr);
    }
    texto->moveCursor(QTextCursor::Start);
    texto->setFocus();
}

QStringList TfrmQuorEditor::editedLines() const
{
    const QString text = texto->toPlainText();
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

bool TfrmQuorEditor::saveBody()
{
    QString error;
    const QString path = m_folders.fileFolder + bodyName;
    if (editor::writeLines(path, editedLines(), m_encoding, &error))
        return true;
    // The window stays open so that nothing typed is lost.
    ui::errorDialog(u"Cannot save %1: %2"_s.arg(path, error));
    return false;
}

void TfrmQuorEditor::BitBtn1Click()
{
    if (saveBody())
        accept();
}

void TfrmQuorEditor::BitBtn2Click()
{
    reject();
}

void TfrmQuorEditor::done(int result)
{
    // Every way of closing (both buttons, Escape, the window manager) comes through here once;
    // the window stays up while the FTP exchange runs, with its controls locked.
    if (m_closing)
        return;
    m_closing = true;
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    texto->setReadOnly(true);
    FormClose();
    m_closed = true;
    QDialog::done(result);
}

void TfrmQuorEditor::FormClose()
{
    QFile::remove(m_folders.fileFolder + markerName);
    if (m_ftpMode)
        ConnectSession();
}

bool TfrmQuorEditor::ConnectSession()
{
    const auto failed = [this](const QString &step) {
        // The password never appears in the client's error text.
        qWarning("quoredt: FTP %s failed: %s", qUtf8Printable(step), qUtf8Printable(m_ftp->errorString()));
        m_ftp->disconnect();
        ui::messageBox(u"FTP Error at Up/Download/ChangeDir/DoCommand"_s, QGuiApplication::applicationDisplayName(), 0);
        QCoreApplication::processEvents();
        Q_EMIT terminateRequested();
        return false;
    };

    if (m_ftp->connected())
        m_ftp->disconnect();
    m_ftp->setHost(m_ftpSettings.ftpip);
    m_ftp->setUsername(m_ftpSettings.ftpuser);
    m_ftp->setPassword(m_ftpSettings.ftppass);
    if (!m_ftp->connect())
        return failed(u"login"_s);
    if (!m_ftp->changeDir(m_ftpSettings.ftpremotedir))
        return failed(u"change of folder"_s);
    if (!m_ftp->put(m_folders.fileFolder + bodyName, bodyName))
        return failed(u"upload"_s);
    Useful::Delay(m_sessionWait);
    if (!m_ftp->remove(markerName))
        return failed(u"removal of the marker"_s);
    Useful::Delay(m_sessionWait);
    return true;
}
