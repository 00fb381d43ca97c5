/*
 * Lets the user pick a file for one feature of a report, preview it and copy it into the
 * dependencies folder. setFeature must be called first, since it sets the feature kind; each
 * action returns early while none is set. loadInstructions fills the read-only memo, and
 * double-clicking the memo opens the feature's sample file. On OK the chosen file is copied to the
 * path Features::targetPath builds, and the feature's flag field in the reports table is set and
 * posted.
 */
#include <quor/zuduver/catalogue/FormFeatures.h>

#include <quor/platform/desktopservices.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/catalogue/features.h>
#include <quor/zuduver/catalogue/reportstable.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Instruction files are written on systems with 8-bit code pages: UTF-8 when they are, else Latin-1.
QString decodeText(const QByteArray &bytes)
{
    // Tries UTF-8 first; if any byte sequence is invalid, the whole buffer is decoded again as
    // Latin-1, so bytes like 0xE9 alone become 'é'.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

bool copyChosenFile(QWidget *owner, const QString &source, const QString &target)
{
    // Returns false when the source is missing or is not a regular file.
    if (!QFileInfo(source).isFile())
        return false;
    QDir().mkpath(QFileInfo(target).path());
    // CopyFiles reads wildcards in the source's name: a name that holds one is copied as itself.
    const QString name = QFileInfo(source).fileName();
    // A name with '*' or '?' is copied to a ".part" file first and then renamed over the target,
    // so a failed copy leaves no half-written target.
    if (name.contains(u'*') || name.contains(u'?')) {
        const QString partial = target + u".part"_s;
        QFile::remove(partial);
        if (!QFile::copy(source, partial))
            return false;
        QFile::remove(target);
        return QFile::rename(partial, target);
    }
    return Useful::CopyFiles(owner, source, target, true);
}

} // namespace

TfrmFormFeatures::TfrmFormFeatures(TConfSettings &settings, ReportsTable &table, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_settings(settings)
    , m_table(table)
{
    setObjectName(u"frmFormFeatures"_s);
    setModal(true);
    setFixedWidth(498);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(73);
    // The filter is installed on the viewport, because the viewport receives the memo's mouse
    // events.
    Memo1->viewport()->installEventFilter(this);
    MissingInstructions = new QLabel(this);
    MissingInstructions->setObjectName(u"MissingInstructions"_s);
    MissingInstructions->setStyleSheet(u"color: #a00000"_s);
    MissingInstructions->hide();

    Label1 = new QLabel(this);
    Label1->setObjectName(u"Label1"_s);
    ComboEdit1 = new QLineEdit(this);
    ComboEdit1->setObjectName(u"ComboEdit1"_s);
    ComboEdit1->setFixedWidth(259);
    ComboEdit1->setToolTip(u"Click on the button for search&choice"_s);
    QAction *browse = ComboEdit1->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(u"ComboEdit1Button"_s);
    browse->setToolTip(ComboEdit1->toolTip());
    connect(browse, &QAction::triggered, this, &TfrmFormFeatures::ComboEdit1ButtonClick);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(u"SpeedButton1"_s);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    SpeedButton1->setToolTip(u"Preview what you choose"_s);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmFormFeatures::SpeedButton1Click);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), u"OK"_s, this);
    BitBtn1->setObjectName(u"BitBtn1"_s);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmFormFeatures::BitBtn1Click);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), u"Cancel"_s, this);
    BitBtn2->setObjectName(u"BitBtn2"_s);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    OpenDialog1 = new QFileDialog(this, u"Search and choose a file"_s);
    OpenDialog1->setObjectName(u"OpenDialog1"_s);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog: the same on every desktop, and it shows a picture's files in either case.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);

    auto *row = new QGridLayout;
    row->addWidget(Label1, 0, 0, 1, 3);
    row->addWidget(ComboEdit1, 1, 0);
    row->addWidget(SpeedButton1, 1, 1);
    row->setColumnStretch(2, 1);
    row->addWidget(BitBtn1, 1, 3);
    row->addWidget(BitBtn2, 1, 4);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addWidget(MissingInstructions);
    layout->addLayout(row);
    // The height is at least 161 px and grows with the layout's size hint.
    setFixedHeight(std::max(161, sizeHint().height()));
}

TfrmFormFeatures::~TfrmFormFeatures() = default;

void TfrmFormFeatures::setFeature(const FeatureKind &kind, const QString &reportName)
{
    // Only a pointer is kept, so the FeatureKind must stay alive while the dialog uses it.
    m_kind = &kind;
    m_reportName = reportName;
    setWindowTitle(kind.captionPrefix + reportName);
    Label1->setText(kind.prompt);
}

void TfrmFormFeatures::loadInstructions(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        Memo1->setPlainText(decodeText(file.readAll()));
        MissingInstructions->hide();
        return;
    }
    // Without its instructions the chooser still works; the user learns which file is missing.
    Memo1->clear();
    MissingInstructions->setText(u"The instructions file "_s + path + u" is missing."_s);
    MissingInstructions->show();
    // The height is recomputed because the label shown above takes room in the fixed-height
    // dialog.
    setFixedHeight(std::max(161, sizeHint().height()));
}

bool TfrmFormFeatures::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
        // Returning true consumes the double click, so the memo does not also select a word.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFormFeatures::Memo1DblClick()
{
    if (!m_kind)
        return;
    // The folder and the file name are joined with no separator added.
    const QString sample = m_settings.DependenciesFolder + m_kind->sampleFile;
    if (m_kind->rtf())
        ShowWord(sample);
    else
        ShowGraphic(sample);
}

void TfrmFormFeatures::ComboEdit1ButtonClick()
{
    if (!m_kind)
        return;
    // Each browse starts in the documents folder and lists only the feature kind's file types.
    OpenDialog1->setDirectory(Useful::MyDocumentsPath());
    OpenDialog1->setNameFilter(Features::nameFilters(m_kind->filter));
    if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
        ComboEdit1->setText(QDir::toNativeSeparators(OpenDialog1->selectedFiles().constFirst()));
}

void TfrmFormFeatures::SpeedButton1Click()
{
    if (!m_kind || Useful::Empty(ComboEdit1->text()))
        return;
    if (m_kind->rtf())
        ShowWord(ComboEdit1->text());
    else
        ShowGraphic(ComboEdit1->text());
}

// The desktop's program for RTF files stands in for the word processor.
void TfrmFormFeatures::ShowWord(const QString &path)
{
    ShowGraphic(path);
}

// A file that is not there is not opened, and nothing is said.
void TfrmFormFeatures::ShowGraphic(const QString &path)
{
    // Any existing file is handed to the desktop's default program.
    if (QFileInfo(path).isFile())
        desktop::openFile(path);
}

void TfrmFormFeatures::BitBtn1Click()
{
    if (!m_kind || Useful::Empty(ComboEdit1->text()))
        return;
    const QString target
        = Features::targetPath(m_settings.DependenciesFolder, m_reportName, *m_kind, ComboEdit1->text());
    if (target.isEmpty()) {
        Useful::AttentionBox(Features::unusableReportNameText(m_reportName));
        return;
    }
    if (copyChosenFile(this, ComboEdit1->text(), target)) {
        // The flag is set only after the copy succeeds; if posting fails, the error is shown and
        // the edit is cancelled.
        m_table.setValue(ReportsTable::fieldIndex(m_kind->flagField), true);
        if (!m_table.Post()) {
            Useful::AttentionBox(m_table.errorString());
            m_table.Cancel();
        }
    }
    // The dialog closes as accepted whether or not the copy succeeded.
    accept();
}
