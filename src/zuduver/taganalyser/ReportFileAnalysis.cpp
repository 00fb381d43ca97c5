/*
 * Runs a child window that lists the data fields a report template uses and turns them into test
 * XML. open builds the window, places it in the main frame's MDI area, shows it and then parses
 * the template. The parser's callbacks add each field found in a text attribute as a memo line and
 * count RichText elements; at the end they show a warning with that count. The memo's popup menu
 * replaces the list with generated XML, saves the memo to a file, or records the template in the
 * dictionary, and both use the template name from the source set in open.
 */
#include <quor/zuduver/taganalyser/ReportFileAnalysis.h>

#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/settings/settings.h>

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

TfrmReportFileAnalisis *TfrmReportFileAnalisis::open(
    MainFrame &frame, const QString &templateFile, TConfSettings &settings, TDatafiles &dm)
{
    auto *window = new TfrmReportFileAnalisis(settings, dm);
    window->setWindowTitle(u"Tags of: "_s + templateFile);
    // The main window's template dialog holds the template chosen last.
    QPointer<QFileDialog> dialog = frame.frameWindow()->findChild<QFileDialog *>(u"OpenDialog"_s);
    const bool fromDialog = !dialog.isNull();
    // The name is read each time it is needed. When the main window's dialog was found, it is that
    // dialog's current first selection, or an empty string once the dialog is gone. The given file
    // is used only when no dialog was found at open.
    window->setTemplateSource([dialog, fromDialog, templateFile] {
        if (!fromDialog)
            return templateFile;
        if (!dialog)
            return QString();
        const QStringList files = dialog->selectedFiles();
        return files.isEmpty() ? QString() : files.constFirst();
    });

    // Every analyser opens a step below and right of the one before it, so that none hides
    // another.
    int others = 0;
    for (QMdiSubWindow *open : frame.mdiArea()->subWindowList())
        others += qobject_cast<TfrmReportFileAnalisis *>(open->widget()) ? 1 : 0;
    // Read before addChild, so the new window follows what the active child was doing; if that
    // child is maximised, the new one's size and place are left alone.
    const bool joinsMaximised = activeChildMaximised(frame);
    QMdiSubWindow *child = frame.addChild(window);
    if (child && !joinsMaximised && !child->isMaximized()) {
        const QRect space = frame.mdiArea()->viewport()->rect();
        child->resize(std::min(640, space.width()), std::min(460, space.height()));
        // The offset grows by 28 pixels per analyser already open and starts over after six, so
        // with 7 others the step is 28. Centred in a 1000 by 700 viewport, a 640 by 460 window
        // goes to (110 + step, 50 + step); negative places are clamped to 0.
        const int step = 28 * (others % 6);
        child->move(std::max(0, (space.width() - child->width()) / 2 - 70 + step),
            std::max(0, (space.height() - child->height()) / 2 - 70 + step));
    }
    // The window is shown before the template is read: showing it clears the warning and the count.
    window->show();
    // Fields and the warning reach the window through the callbacks set in the constructor while
    // this parse runs.
    window->fr3reportfile.parseFile(templateFile);
    return window;
}

TfrmReportFileAnalisis::TfrmReportFileAnalisis(TConfSettings &settings, TDatafiles &dm, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_dm(dm)
{
    setObjectName(u"frmReportFileAnalisis"_s);
    // The window deletes itself when closed, so the pointer open returns is not valid after that.
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = new QLabel(this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setAutoFillBackground(true);
    QPalette white = Label1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(white);
    Label1->setMargin(3);
    // The label keeps its height while it is empty, so the edit does not move when the warning
    // comes.
    Label1->setMinimumHeight(Label1->fontMetrics().height() + 6);

    Edit1 = new QLineEdit(u"[frxDBDataset1.\""_s, this);
    Edit1->setObjectName(u"Edit1"_s);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_s);
    QFont courier(u"Courier New"_s);
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(13);
    Memo1->setFont(courier);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(Memo1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    auto add = [this](const char *name, const char *caption, void (TfrmReportFileAnalisis::*handler)()) {
        QAction *action = PopupMenu1->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    GeneratesimpleXML = add("GeneratesimpleXML", "Generates a simple XML for testing this FR3",
        &TfrmReportFileAnalisis::GeneratesimpleXMLClick);
    GenerateablankXML = add("GenerateablankXML", "Generate a blank XML for testing and form printing",
        &TfrmReportFileAnalisis::GenerateablankXMLClick);
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(u"N1"_s);
    Save1 = add("Save1", "Save to disk", &TfrmReportFileAnalisis::Save1Click);
    SatetoQuorClientdictionary1 = add("SatetoQuorClientdictionary1", "Save to Quor Client Zuduver dictionary",
        &TfrmReportFileAnalisis::SatetoQuorClientdictionary1Click);
    // The memo's standard menu is replaced by PopupMenu1, opened at the clicked point in global
    // coordinates.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &position) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(position)); });

    // The parser calls onEndDocument only after a successful parse, so a template that fails to
    // parse never shows the RichText warning.
    fr3reportfile.onStartElement = [this](const QString &name) { fr3reportfileStartElement(name); };
    fr3reportfile.onAttribute = [this](const QString &name, bool specified, const QString &value) {
        fr3reportfileAttribute(name, specified, value);
    };
    fr3reportfile.onEndDocument = [this] { fr3reportfileEndDocument(); };

    SaveDialog = new QFileDialog(this, u"Save this file..."_s, QString(), u"XML files (*.xml);;TXT files (*.txt)"_s);
    SaveDialog->setObjectName(u"SaveDialog"_s);
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    // Lower case, so the saved document shows in the "*.xml" filters of the program's dialogs.
    SaveDialog->setDefaultSuffix(u"xml"_s);
    // A preset file name; accepted unchanged, it becomes dummy.xml through the default suffix.
    SaveDialog->selectFile(u"dummy"_s);
    SaveDialog->setSizeGripEnabled(true);
}

TfrmReportFileAnalisis::~TfrmReportFileAnalisis() = default;

QString TfrmReportFileAnalisis::templateName() const
{
    // A source of "t/inv.a.fr3" gives "INV", because the file name is cut at its first period and
    // upper-cased. With no source, the name is empty.
    return templateNameOf(m_templateSource ? m_templateSource() : QString());
}

QStringList TfrmReportFileAnalisis::memoLines() const
{
    // An empty memo gives no lines, where split would give one empty string. One trailing line
    // break is dropped, so text from GenerateXML, which ends with one, adds no empty last line.
    // The memo's empty first line still comes through, and GenerateXML skips blank lines.
    QString text = Memo1->toPlainText();
    if (text.isEmpty())
        return {};
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

void TfrmReportFileAnalisis::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first time: a child window restored from an icon is shown again, and must keep
    // what it found.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmReportFileAnalisis::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    FormClose();
}

void TfrmReportFileAnalisis::FormShow()
{
    // Clears the warning and the RichText count so the parse starts from zero; it runs only from
    // the first show.
    Label1->clear();
    m_richTextCount = 0;
}

void TfrmReportFileAnalisis::FormClose() { }

void TfrmReportFileAnalisis::addMemoLine(const QString &line)
{
    // A new line below the last one, which at first is the memo's empty first line.
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(line);
}

void TfrmReportFileAnalisis::fr3reportfileStartElement(const QString &name)
{
    if (name == QLatin1String(RichTextElement))
        ++m_richTextCount;
}

void TfrmReportFileAnalisis::fr3reportfileAttribute(const QString &name, bool specified, const QString &value)
{
    Q_UNUSED(specified);
    const QStringList fields = tagFieldsOf(name, value);
    for (const QString &field : fields)
        addMemoLine(field);
}

void TfrmReportFileAnalisis::fr3reportfileEndDocument()
{
    if (m_richTextCount != 0)
        Label1->setText(richTextWarning(m_richTextCount));
}

void TfrmReportFileAnalisis::GeneratesimpleXMLClick()
{
    GenerateXML(false);
}

void TfrmReportFileAnalisis::GenerateablankXMLClick()
{
    GenerateXML(true);
}

void TfrmReportFileAnalisis::GenerateXML(bool blankValues)
{
    // The leading :: calls the free GenerateXML, not this member; it wraps the memo's field lines
    // between fixed header and footer elements.
    const QStringList StrHolder = ::GenerateXML(memoLines(), templateName(), blankValues);
    // Every line followed by a line break, as the document is saved.
    Memo1->setPlainText(StrHolder.join(u'\n') + u'\n');
}

void TfrmReportFileAnalisis::Save1Click()
{
    // The dialog opens in the per-user XMLs folder each time, whatever folder was used before.
    SaveDialog->setDirectory(m_settings.DependenciesFolder + u"XMLs"_s);
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    const QString path = SaveDialog->selectedFiles().constFirst();
    QString text;
    for (const QString &line : memoLines())
        text += line + u"\r\n"_s;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        ui::errorDialog(u"Cannot create file \"%1\". %2"_s.arg(path, file.errorString()));
}

void TfrmReportFileAnalisis::SatetoQuorClientdictionary1Click()
{
    QString error;
    // Writes one catalogue row for this window's template name into the open database; on failure,
    // the error is shown and the confirmation is skipped.
    if (!saveToDictionary(m_dm.database(), templateName(), &error)) {
        ui::errorDialog(error);
        return;
    }
    Useful::MsgBox(u"Report data saved to dictionary"_s, u"Ok"_s, ui::MB_OK_INFORMATION);
}
