#include <quor/platform/ui.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/xmldebug/ExChildW.h>
#include <quor/zuduver/xmldebug/ExErr.h>
#include <quor/zuduver/xmldebug/ExProps.h>
#include <quor/zuduver/xmldebug/xmldebugger.h>

#include "scriptedmessages.h"
#include "testframe.h"
#include "testservers.h"
#include "testtools.h"
#include "testwindows.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Sample = R"(<?xml version="1.0" encoding="UTF-8"?>
<?quor-job batch="7"?>
<!-- sent by the host -->
<HEADER>
  <RECORD id="1" kind="FR3">
    <FORM>invoice</FORM>
    <NOTE><![CDATA[a < b]]></NOTE>
    <!-- consignee -->
    <CONSIGNEE>Smith &amp; Sons</CONSIGNEE>
    <EMPTY/>
  </RECORD>
</HEADER>
)";

class XmlDebugger : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messages = &ui::useScripted();
        messages->setInteractive(true);
        frame = std::make_unique<TestFrame>();
    }
    void TearDown() override
    {
        frame.reset();
        ui::useScripted();
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    TXmlChild *open(const QString &path)
    {
        xmldebugger::ActiveMDIorChild(*frame, path, {}, {});
        QApplication::processEvents();
        QMdiSubWindow *active = frame->mdiArea()->activeSubWindow();
        return active ? qobject_cast<TXmlChild *>(active->widget()) : nullptr;
    }
    static QMdiSubWindow *windowOf(TXmlChild *child) { return qobject_cast<QMdiSubWindow *>(child->parentWidget()); }

    // Every row the tree shows from its top, as "label|value" with the value column's text.
    static QStringList rows(TXmlChild &child)
    {
        QApplication::processEvents();
        QApplication::processEvents();
        QStringList lines;
        QModelIndex index = child.TreeView->model()->index(0, 0);
        const QAbstractItemModel *values = child.ListView->model();
        for (int row = 0; index.isValid(); ++row, index = child.TreeView->indexBelow(index)) {
            const QString value = row < values->rowCount() ? values->index(row, 0).data().toString() : u"<none>"_s;
            lines.append(index.data().toString() + u'|' + value);
        }
        if (values->rowCount() != lines.size())
            lines.append(u"value rows: %1"_s.arg(values->rowCount()));
        return lines;
    }
    static QModelIndex find(TXmlChild &child, const QString &label)
    {
        const QModelIndexList found = child.TreeView->model()->match(
            child.TreeView->model()->index(0, 0), Qt::DisplayRole, label, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }
    // Replaces the source text as typing would (an edit the text control counts as a change).
    static void typeSource(TXmlChild &child, const QString &text)
    {
        QTextCursor cursor(child.EditView->document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
    }
    static QLineEdit *focusedEdit() { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); }
    static QString statusText(TXmlChild &child)
    {
        const auto labels = child.StatusBar->findChildren<QLabel *>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }

    QTemporaryDir dir;
    ui::ScriptedBackend *messages = nullptr;
    std::unique_ptr<TestFrame> frame;
};

} // namespace

TEST_F(XmlDebugger, ShowsTheNodeTableLabelsAndValuesRowByRow)
{
    TXmlChild *child = open(file(u"Job.xml"_s, Sample));
    ASSERT_TRUE(child);
    EXPECT_TRUE(messages->messages.isEmpty()) << messageTexts(*messages).join(u'\n').toStdString();
    // The document element is expanded one level.
    EXPECT_EQ(rows(*child),
        (QStringList {u"quor-job|batch=\"7\""_s, u"[COMMENT]| sent by the host "_s, u"HEADER|"_s,
            u"RECORD|(id=\"1\") (kind=\"FR3\") "_s}));
    child->TreeView->expandAll();
    EXPECT_EQ(rows(*child),
        (QStringList {u"quor-job|batch=\"7\""_s, u"[COMMENT]| sent by the host "_s, u"HEADER|"_s,
            u"RECORD|(id=\"1\") (kind=\"FR3\") "_s, u"FORM|"_s, u"[TEXT]|invoice"_s, u"NOTE|"_s, u"[CDATA]|a < b"_s,
            u"[COMMENT]| consignee "_s, u"CONSIGNEE|"_s, u"[TEXT]|Smith & Sons"_s, u"EMPTY|"_s}));
}

TEST_F(XmlDebugger, ValueColumnFollowsTheTreeWhenItScrolls)
{
    QByteArray big = "<LIST>";
    for (int i = 0; i < 400; ++i)
        big += "<ITEM n=\"" + QByteArray::number(i) + "\"/>";
    TXmlChild *child = open(file(u"big.xml"_s, big + "</LIST>"));
    ASSERT_TRUE(child);
    QApplication::processEvents();
    const int shown = child->ListView->model()->rowCount();
    EXPECT_GT(shown, 10);
    EXPECT_LT(shown, 100);
    child->TreeView->scrollTo(find(*child, u"ITEM"_s).siblingAtRow(200), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    QApplication::processEvents();
    const QModelIndex top = child->TreeView->indexAt(QPoint(0, 0));
    EXPECT_EQ(child->ListView->model()->index(0, 0).data().toString(), XmlDocument::valueText(*child->nodeOf(top)));
    EXPECT_EQ(child->ListView->model()->index(0, 0).data().toString(), u"(n=\"200\") "_s);
    EXPECT_EQ(child->ListView->model()->index(3, 0).data().toString(), u"(n=\"203\") "_s);
    EXPECT_EQ(child->ListView->model()->index(1, 0).data().toString(), u"(n=\"201\") "_s);
}

TEST_F(XmlDebugger, RenamesElementsButNeverToAnEmptyName)
{
    TXmlChild *child = open(file(u"job.xml"_s, Sample));
    ASSERT_TRUE(child);
    child->TreeView->expandAll();
    struct Case
    {
        QString typed;
        QString name;
        bool modified;
    } cases[] = {
        {QString(), u"RECORD"_s, false},
        {u"   "_s, u"RECORD"_s, false},
        {u"two words"_s, u"RECORD"_s, false},
        {u" ROW "_s, u"ROW"_s, true},
    };
    for (const Case &c : cases) {
        const QModelIndex record = child->indexOf(child->DOM.documentElement()->child(0));
        child->TreeView->setCurrentIndex(record);
        child->TreeView->setFocus();
        QTest::keyClick(child->TreeView, Qt::Key_Return);
        QLineEdit *edit = focusedEdit();
        ASSERT_TRUE(edit) << c.typed.toStdString();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(child->DOM.documentElement()->child(0)->name(), c.name) << c.typed.toStdString();
        EXPECT_EQ(record.data().toString(), c.name);
        EXPECT_EQ(child->modified(), c.modified) << c.typed.toStdString();
    }
    // A text node's label cannot be edited.
    child->TreeView->setCurrentIndex(find(*child, u"[TEXT]"_s));
    QTest::keyClick(child->TreeView, Qt::Key_Return);
    EXPECT_FALSE(focusedEdit());
}

TEST_F(XmlDebugger, EditsTextValuesInTheValueColumn)
{
    TXmlChild *child = open(file(u"job.xml"_s, Sample));
    ASSERT_TRUE(child);
    child->TreeView->expandAll();
    QApplication::processEvents();
    // An element's value (its attributes) is not edited there.
    child->TreeView->setCurrentIndex(find(*child, u"RECORD"_s));
    QApplication::processEvents();
    child->ListView->setFocus();
    QTest::keyClick(child->ListView, Qt::Key_Return);
    EXPECT_FALSE(focusedEdit());
    EXPECT_FALSE(child->modified());

    const QModelIndex text = find(*child, u"[TEXT]"_s);
    child->TreeView->setCurrentIndex(text);
    QApplication::processEvents();
    EXPECT_EQ(child->ListView->currentIndex().data().toString(), u"invoice"_s);
    child->ListView->setFocus();
    QTest::keyClick(child->ListView, Qt::Key_Return);
    QLineEdit *edit = focusedEdit();
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(edit, u"receipt"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(child->nodeOf(text)->value(), u"receipt"_s);
    EXPECT_TRUE(child->modified());
    EXPECT_TRUE(child->DOM.xml().contains(u"<FORM>receipt</FORM>"_s));
}

TEST_F(XmlDebugger, AttributeEditedToTheSameTextLeavesTheDocumentUnmodified)
{
    TXmlChild *child = open(file(u"job.xml"_s, Sample));
    ASSERT_TRUE(child);
    child->TreeView->setCurrentIndex(find(*child, u"RECORD"_s));
    ASSERT_EQ(child->AttrGrid->RowCount(), 2);
    auto *values = child->AttrGrid->findChild<QWidget *>(u"ValuePane"_s);
    ASSERT_TRUE(values);
    const int rowHeight = child->AttrGrid->RowHeight();
    QTest::mouseClick(values, Qt::LeftButton, {}, QPoint(20, rowHeight / 2));
    ASSERT_TRUE(child->AttrGrid->editing());
    EXPECT_EQ(child->AttrGrid->editBox()->text(), u"1"_s);
    QTest::keyClick(child->AttrGrid->editBox(), Qt::Key_Return);
    EXPECT_FALSE(child->modified());

    QTest::mouseClick(values, Qt::LeftButton, {}, QPoint(20, rowHeight + rowHeight / 2));
    child->AttrGrid->editBox()->selectAll();
    QTest::keyClicks(child->AttrGrid->editBox(), u"DOC"_s);
    QTest::keyClick(child->AttrGrid->editBox(), Qt::Key_Return);
    EXPECT_TRUE(child->modified());
    EXPECT_EQ(child->DOM.documentElement()->child(0)->attribute(1).value, u"DOC"_s);
    QApplication::processEvents();
    EXPECT_EQ(child->ListView->model()->index(3, 0).data().toString(), u"(id=\"1\") (kind=\"DOC\") "_s);

    // Anything but an element shows no attributes.
    child->TreeView->setCurrentIndex(find(*child, u"quor-job"_s));
    EXPECT_EQ(child->AttrGrid->RowCount(), 0);
}

TEST_F(XmlDebugger, ADocumentThatDoesNotParseIsCorrectedAsRawTextAndParsedBack)
{
    messages->queueAnswer(ui::IDYES);
    TXmlChild *child = open(file(u"broken.xml"_s, "<JOB>\n<A>x</B>\n</JOB>\n"));
    ASSERT_TRUE(child);
    ASSERT_EQ(messages->messages.size(), 1);
    const ui::Message question = messages->messages.first();
    EXPECT_EQ(question.style, ui::MB_YESNO_ERROR);
    EXPECT_TRUE(question.text.startsWith(u"An error occurred while parsing the document: Line 2, position 9: "_s))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.endsWith(u"\r\n\r\nWould you like to load the document into the source code editor?"_s));
    EXPECT_EQ(child->PageControl->currentWidget(), child->SourceTab);
    EXPECT_EQ(child->EditView->toPlainText(), u"<JOB>\n<A>x</B>\n</JOB>\n"_s);
    EXPECT_TRUE(statusText(*child).startsWith(u"Error on line: 2 position: 9 abs at: 15 error msg: "_s))
        << statusText(*child).toStdString();
    EXPECT_EQ(child->EditView->textCursor().position(), 14);

    // Still broken: the tab stays and the caret goes to the new error.
    messages->messages.clear();
    typeSource(*child, u"<JOB>\n<A>x</A>\n<B>\n</JOB>\n"_s);
    messages->queueAnswer(ui::IDYES);
    child->PageControl->setCurrentWidget(child->StructTab);
    ASSERT_EQ(messageTexts(*messages),
        QStringList {u"The document has changed.  Would you like to parse the changes back into the object model?"_s});
    EXPECT_EQ(messages->messages.first().style, ui::MB_YESNOCANCEL_QUESTION);
    EXPECT_EQ(child->PageControl->currentWidget(), child->SourceTab);
    EXPECT_TRUE(statusText(*child).startsWith(u"Error on line: 4 position: "_s)) << statusText(*child).toStdString();
    EXPECT_FALSE(child->DOM.documentElement());

    // Cancel stays as well; corrected and answered Yes, the document is the text.
    messages->queueAnswer(ui::IDCANCEL);
    child->PageControl->setCurrentWidget(child->StructTab);
    EXPECT_EQ(child->PageControl->currentWidget(), child->SourceTab);
    typeSource(*child, u"<JOB>\n<A>x</A>\n</JOB>\n"_s);
    messages->queueAnswer(ui::IDYES);
    child->PageControl->setCurrentWidget(child->StructTab);
    EXPECT_EQ(child->PageControl->currentWidget(), child->StructTab);
    ASSERT_TRUE(child->DOM.documentElement());
    EXPECT_EQ(child->DOM.documentElement()->child(0)->name(), u"A"_s);
    EXPECT_TRUE(child->modified());
    EXPECT_EQ(rows(*child), (QStringList {u"JOB|"_s, u"A|"_s}));
}

TEST_F(XmlDebugger, AnsweringNoClosesTheWindowAndListsTheError)
{
    messages->queueAnswer(ui::IDNO);
    QString caption;
    QStringList errors;
    whenModal<TfrmErrors>([&](TfrmErrors &window) {
        caption = window.windowTitle();
        errors = window.memErrors->toPlainText().split(u'\n');
        window.pbOK->click();
    });
    const QString path = file(u"it's.xml"_s, "<JOB><A></JOB>");
    xmldebugger::ActiveMDIorChild(*frame, path, {}, {});
    QApplication::processEvents();
    EXPECT_TRUE(frame->mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(caption, u"Load errors for '"_s + dir.path() + u"/it''s.xml'"_s);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(u"Line 1, position "_s)) << errors.first().toStdString();
}

TEST_F(XmlDebugger, AFileThatCannotBeReadIsListedWithoutAQuestion)
{
    QString caption;
    QString text;
    whenModal<TfrmErrors>([&](TfrmErrors &window) {
        caption = window.windowTitle();
        text = window.memErrors->toPlainText();
        window.pbOK->click();
    });
    TXmlChild *child = open(dir.filePath(u"Missing.xml"_s));
    EXPECT_TRUE(messages->messages.isEmpty());
    EXPECT_EQ(caption, u"Load errors for '"_s + dir.filePath(u"Missing.xml"_s) + u"'"_s);
    EXPECT_TRUE(text.startsWith(u"Cannot open "_s + dir.filePath(u"Missing.xml"_s))) << text.toStdString();
    // The window stays, named as asked, with nothing to save to.
    ASSERT_TRUE(child);
    EXPECT_EQ(child->windowTitle(), dir.filePath(u"Missing.xml"_s));
    EXPECT_TRUE(child->FilePath().isEmpty());
    EXPECT_FALSE(child->actSave->isEnabled());
}

TEST_F(XmlDebugger, SourceViewAndBackWithoutTypingAsksNothing)
{
    TXmlChild *child = open(file(u"job.xml"_s, Sample));
    ASSERT_TRUE(child);
    child->PageControl->setCurrentWidget(child->SourceTab);
    EXPECT_EQ(child->EditView->toPlainText(), child->DOM.xml());
    EXPECT_TRUE(child->EditView->toPlainText().contains(u"\n    <FORM>invoice</FORM>\n"_s));
    child->PageControl->setCurrentWidget(child->StructTab);
    EXPECT_TRUE(messages->messages.isEmpty()) << messageTexts(*messages).join(u'\n').toStdString();
    EXPECT_FALSE(child->modified());

    // Typed and answered No: the document stays as it was, the typing counts as a change.
    child->PageControl->setCurrentWidget(child->SourceTab);
    QTest::keyClicks(child->EditView, u"<junk"_s);
    messages->queueAnswer(ui::IDNO);
    child->PageControl->setCurrentWidget(child->StructTab);
    EXPECT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(child->PageControl->currentWidget(), child->StructTab);
    EXPECT_EQ(child->DOM.documentElement()->name(), u"HEADER"_s);
    EXPECT_TRUE(child->modified());
}

TEST_F(XmlDebugger, ClosingAskToSaveAndKeepsTheBackupUnderTheRealName)
{
    const QString path = file(u"In/Job.XML"_s, Sample);
    TXmlChild *child = open(path);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->windowTitle(), path);
    EXPECT_EQ(child->FilePath(), path);
    child->DOM.documentElement()->setName(u"HEAD"_s);
    child->TreeView->setCurrentIndex(find(*child, u"FORM"_s));
    child->TreeView->setFocus();
    QTest::keyClick(child->TreeView, Qt::Key_Return);
    ASSERT_TRUE(focusedEdit());
    focusedEdit()->selectAll();
    QTest::keyClicks(focusedEdit(), u"FORM_NAME"_s);
    QTest::keyClick(focusedEdit(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(child->modified());
    EXPECT_EQ(child->windowTitle(), path + u" *"_s);

    QPointer<QMdiSubWindow> window = windowOf(child);
    messages->queueAnswer(ui::IDCANCEL);
    window->close();
    QApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_EQ(messageTexts(*messages),
        QStringList {u"File "_s + path + u" has changed.  Do you want to save the changes?"_s});

    // A save that fails keeps the window and its changes.
    ASSERT_TRUE(writeFile(dir.filePath(u"In/Job.~ml/x"_s), "x"));
    messages->queueAnswer(ui::IDYES);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_EQ(messageTexts(*messages).last(), u"Cannot replace the backup "_s + dir.filePath(u"In/Job.~ml"_s));
    EXPECT_EQ(readFile(path), Sample);
    ASSERT_TRUE(QDir(dir.filePath(u"In/Job.~ml"_s)).removeRecursively());

    messages->queueAnswer(ui::IDYES);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_EQ(readFile(dir.filePath(u"In/Job.~ml"_s)), Sample);
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?quor-job batch=\"7\"?>"));
    EXPECT_TRUE(saved.contains("<HEAD>\n  <RECORD id=\"1\" kind=\"FR3\">\n    <FORM_NAME>invoice</FORM_NAME>"))
        << saved.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"in/job.xml"_s)));
}

// "Save" and Ctrl+S save as closing with Yes does, without a question, and take the mark of
// unsaved changes off the title; the window stays open. The title keeps the folder's spelling,
// and opening the same file again in another case brings this window back.
TEST_F(XmlDebugger, SaveCommandAndCtrlSSaveAndClearTheMark)
{
    const QString path = file(u"XMLs/Job.xml"_s, Sample);
    TXmlChild *child = open(path);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->windowTitle(), path);
    EXPECT_TRUE(child->actSave->isEnabled());
    struct Case
    {
        const char *name;
        std::function<void()> save;
    };
    const QList<Case> cases = {
        {"RECEIPT", [&] { child->actSave->trigger(); }},
        {"NOTICE",
            [&] {
                QApplication::setActiveWindow(frame->frameWindow());
                child->TreeView->setFocus();
                QTest::keyClick(child->TreeView, Qt::Key_S, Qt::ControlModifier);
            }},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        child->TreeView->setCurrentIndex(find(*child, child->DOM.documentElement()->name()));
        child->TreeView->setFocus();
        QTest::keyClick(child->TreeView, Qt::Key_Return);
        ASSERT_TRUE(focusedEdit()) << c.name;
        focusedEdit()->selectAll();
        QTest::keyClicks(focusedEdit(), name);
        QTest::keyClick(focusedEdit(), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_TRUE(child->modified()) << c.name;
        EXPECT_EQ(child->windowTitle(), path + u" *"_s);
        const QByteArray before = readFile(path);
        c.save();
        QApplication::processEvents();
        EXPECT_FALSE(child->modified()) << c.name;
        EXPECT_EQ(child->windowTitle(), path) << c.name;
        EXPECT_TRUE(readFile(path).contains("<" + QByteArray(c.name) + ">")) << c.name;
        EXPECT_EQ(readFile(dir.filePath(u"XMLs/Job.~ml"_s)), before) << c.name;
    }
    EXPECT_TRUE(messages->messages.isEmpty()) << messageTexts(*messages).join(u'\n').toStdString();
    EXPECT_TRUE(windowOf(child)->isVisible());

    xmldebugger::ActiveMDIorChild(*frame, path.toUpper().replace(dir.path().toUpper(), dir.path()), {}, {});
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);
}

TEST_F(XmlDebugger, SavingFromTheSourceViewWritesItsText)
{
    const QString path = file(u"job.xml"_s, Sample);
    TXmlChild *child = open(path);
    ASSERT_TRUE(child);
    child->PageControl->setCurrentWidget(child->SourceTab);
    child->EditView->setPlainText(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<JOB>Zoë</JOB>\n"_s);
    ASSERT_TRUE(child->Save());
    EXPECT_EQ(readFile(path), QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<JOB>Zo\xEB</JOB>\n"));
    EXPECT_EQ(readFile(dir.filePath(u"job.~ml"_s)), Sample);
    EXPECT_FALSE(child->modified());

    // A folder in place of the backup: the save fails with a plain message and changes nothing.
    const QString other = file(u"other.xml"_s, "<OTHER/>");
    ASSERT_TRUE(writeFile(dir.filePath(u"other.~ml/x"_s), "x"));
    QTest::keyClicks(child->EditView, u" "_s);
    EXPECT_FALSE(child->Save(other));
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages.first().text, u"Cannot replace the backup "_s + dir.filePath(u"other.~ml"_s));
    EXPECT_EQ(messages->messages.first().style, 0);
    EXPECT_EQ(readFile(other), "<OTHER/>");
    EXPECT_TRUE(child->modified());
    EXPECT_EQ(child->FilePath(), path);
}

TEST_F(XmlDebugger, TheSameDocumentChosenTwiceComesToTheFront)
{
    const QString first = file(u"Job.xml"_s, Sample);
    const QString second = file(u"other.xml"_s, "<OTHER/>");
    TXmlChild *a = open(first);
    TXmlChild *b = open(second);
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(frame->mdiArea()->activeSubWindow(), windowOf(b));
    // Spelled in other capitals, the name is still the same caption.
    EXPECT_EQ(open(dir.path() + u"/JOB.XML"_s), a);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(open(first), a);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 2);
    // Another spelling of the same file is another name.
    EXPECT_NE(open(dir.path() + u"/./Job.xml"_s), a);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 3);
}

TEST_F(XmlDebugger, OnlyTheFirstChildWindowIsMaximised)
{
    TXmlChild *first = open(file(u"a.xml"_s, "<A/>"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(windowOf(first)->isMaximized());
    windowOf(first)->showNormal();
    TXmlChild *second = open(file(u"b.xml"_s, "<B/>"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(windowOf(second)->isMaximized());

    // Another kind of child window already there: the debugger's keeps its size.
    frame = std::make_unique<TestFrame>();
    frame->addChild(new QLabel(u"roster"_s));
    TXmlChild *third = open(file(u"c.xml"_s, "<C/>"));
    ASSERT_TRUE(third);
    EXPECT_FALSE(windowOf(third)->isMaximized());
}

TEST_F(XmlDebugger, AnAddressIsLoadedWithItsLoginButCannotBeSavedOnClosing)
{
    if (!QFileInfo::exists(u"/usr/bin/python3"_s))
        QUOR_SKIP_UNLESS_REQUIRED("python3 is not installed");
    QTemporaryDir root;
    ASSERT_TRUE(writeFile(root.filePath(u"Job.xml"_s), Sample));
    HttpTestServer http(root.path());
    ASSERT_TRUE(http.isRunning()) << http.errorString().toStdString();
    TXmlChild *child = open(http.url(u"Job.xml"_s));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->windowTitle(), http.url(u"Job.xml"_s));
    EXPECT_TRUE(child->FilePath().isEmpty());
    EXPECT_EQ(child->DOM.documentElement()->name(), u"HEADER"_s);
    child->DOM.documentElement()->setName(u"H"_s);
    child->PageControl->setCurrentWidget(child->SourceTab);
    QTest::keyClicks(child->EditView, u" "_s);
    QPointer<QMdiSubWindow> window = windowOf(child);
    messages->queueAnswer(ui::IDYES);
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(window);
    EXPECT_EQ(messages->messages.size(), 1);
}

// An address with its log-in that cannot be loaded: the error list, its caption and the window's
// caption name the address without the password.
TEST_F(XmlDebugger, AnAddressThatFailsIsNamedWithoutItsPassword)
{
    if (!QFileInfo::exists(u"/usr/bin/python3"_s))
        QUOR_SKIP_UNLESS_REQUIRED("python3 is not installed");
    QTemporaryDir root;
    HttpTestServer http(root.path());
    ASSERT_TRUE(http.isRunning()) << http.errorString().toStdString();
    QString caption;
    QString text;
    whenModal<TfrmErrors>([&](TfrmErrors &window) {
        caption = window.windowTitle();
        text = window.memErrors->toPlainText();
        window.pbOK->click();
    });
    const QString address = u"http://joe:Xml-S3cret@127.0.0.1:%1/Missing.xml"_s.arg(http.port());
    const QString shown = u"http://joe:********@127.0.0.1:%1/Missing.xml"_s.arg(http.port());
    TXmlChild *child = open(address);
    EXPECT_EQ(caption, u"Load errors for '"_s + shown + u"'"_s);
    EXPECT_TRUE(text.startsWith(u"Cannot load "_s + shown + u": "_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Xml-S3cret"_s)) << text.toStdString();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->windowTitle(), shown);
}

namespace {

// A grid of five rows whose value edits are of kinds 1, 2, 3, 0 and 7, recording its events.
struct GridFixture
{
    GridFixture()
    {
        grid.resize(300, 8 * 15 + 30);
        grid.setRowCount(5);
        grid.OnPropertyName = [](int row, QString &text) { text = u"n%1"_s.arg(row); };
        grid.OnPropertyValue = [this](int row, QString &text) { text = values[row]; };
        grid.OnValueQueryEdit = [](int row, QString &button, int &kind) {
            static const int kinds[] = {1, 2, 3, 0, 7};
            kind = kinds[row];
            button = u"..."_s;
        };
        grid.OnValueChange = [this](int row, const QString &text) {
            changes.append(u"%1=%2"_s.arg(row).arg(text));
            values[row] = text;
        };
        grid.OnValueFunction = [this](int row, bool &changed, QString &text, const QString &button) {
            functions.append(u"%1 %2"_s.arg(row).arg(button));
            changed = true;
            text = u"picked"_s;
        };
        grid.OnClick = [this] { ++clicks; };
        grid.show();
        QApplication::processEvents();
        pane = grid.findChild<QWidget *>(u"ValuePane"_s);
        names = grid.findChild<QWidget *>(u"NamePane"_s);
    }
    void click(QWidget *on, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(on, button, {}, QPoint(20, row * grid.RowHeight() + 7));
    }

    TXpPropertiesWindow grid;
    QStringList values {u"v0"_s, u"v1"_s, u"v2"_s, u"v3"_s, u"v4"_s};
    QStringList changes;
    QStringList functions;
    int clicks = 0;
    QWidget *pane = nullptr;
    QWidget *names = nullptr;
};

} // namespace

TEST(PropertyGrid, EditKindsDecideWhatTheEditShows)
{
    GridFixture f;
    ASSERT_TRUE(f.pane && f.names);
    EXPECT_EQ(f.grid.header()->sectionSize(0), 102);
    const int side = f.grid.RowHeight() - 2;
    struct Case
    {
        int row;
        bool editing;
        bool editBox;
        bool button;
    } cases[] = {
        {0, true, true, false},
        {1, true, true, true},
        {2, true, false, true},
        {3, false, false, false},
        {4, false, false, false},
    };
    for (const Case &c : cases) {
        f.click(f.pane, c.row);
        EXPECT_EQ(f.grid.Selected(), c.row);
        EXPECT_EQ(f.grid.editing(), c.editing) << c.row;
        EXPECT_EQ(f.grid.editBox()->isVisible(), c.editBox) << c.row;
        EXPECT_EQ(f.grid.functionButton()->isVisible(), c.button) << c.row;
        if (c.editBox) {
            EXPECT_EQ(f.grid.editBox()->text(), f.values[c.row]);
            const QRect box = f.grid.editBox()->geometry();
            EXPECT_EQ(box, QRect(1, c.row * 15 + 1, f.pane->width() - 2 - (c.button ? side : 0), 13)) << c.row;
        }
        if (c.button) {
            EXPECT_EQ(f.grid.functionButton()->geometry().size(), QSize(side, side));
        }
    }
    // Clicks confirm the edit they leave; nothing was typed, so the values came back unchanged.
    EXPECT_EQ(f.changes, (QStringList {u"0=v0"_s, u"1=v1"_s}));
    EXPECT_EQ(f.clicks, 5);

    // The button asks for the value; a change is handed on as an edit.
    f.click(f.pane, 1);
    QTest::mouseClick(f.grid.functionButton(), Qt::LeftButton);
    EXPECT_EQ(f.functions, QStringList {u"1 ..."_s});
    EXPECT_EQ(f.changes.last(), u"1=picked"_s);

    // A click on a name selects the row in both panes and starts nothing; below the rows, none.
    f.click(f.names, 0);
    EXPECT_EQ(f.grid.Selected(), 0);
    EXPECT_FALSE(f.grid.editing());
    f.click(f.pane, 7);
    EXPECT_EQ(f.grid.Selected(), -1);
    EXPECT_FALSE(f.grid.editing());
}

TEST(PropertyGrid, KeysMoveTheSelectionAndTheEdit)
{
    GridFixture f;
    f.click(f.pane, 0);
    QTest::keyClicks(f.grid.editBox(), u"x"_s);
    f.grid.editBox()->setText(u"typed"_s);
    // Down confirms the edit and starts one on the next row.
    QTest::keyClick(f.grid.editBox(), Qt::Key_Down);
    EXPECT_EQ(f.changes, QStringList {u"0=typed"_s});
    EXPECT_EQ(f.grid.Selected(), 1);
    EXPECT_TRUE(f.grid.editing());
    EXPECT_EQ(f.grid.editBox()->text(), u"v1"_s);
    EXPECT_TRUE(f.grid.editBox()->hasFocus());
    QTest::keyClick(f.grid.editBox(), Qt::Key_Up);
    EXPECT_EQ(f.grid.Selected(), 0);
    EXPECT_EQ(f.grid.editBox()->text(), u"typed"_s);
    EXPECT_EQ(f.clicks, 3);

    // Escape drops what was typed; Enter starts an edit and Enter confirms it.
    f.grid.editBox()->setText(u"dropped"_s);
    QTest::keyClick(f.grid.editBox(), Qt::Key_Escape);
    EXPECT_FALSE(f.grid.editing());
    EXPECT_EQ(f.changes.size(), 2);
    QTest::keyClick(&f.grid, Qt::Key_Return);
    ASSERT_TRUE(f.grid.editing());
    f.grid.editBox()->setText(u"kept"_s);
    QTest::keyClick(f.grid.editBox(), Qt::Key_Return);
    EXPECT_FALSE(f.grid.editing());
    EXPECT_EQ(f.changes.last(), u"0=kept"_s);

    // Without an edit, the keys only move; they stop at the ends.
    QTest::keyClick(&f.grid, Qt::Key_Up);
    EXPECT_EQ(f.grid.Selected(), 0);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(&f.grid, Qt::Key_Down);
    EXPECT_EQ(f.grid.Selected(), 4);
    EXPECT_FALSE(f.grid.editing());

    // A right click drops the running edit and selects its row without starting another.
    f.click(f.pane, 0);
    f.grid.editBox()->setText(u"dropped"_s);
    const int changes = f.changes.size();
    f.click(f.pane, 1, Qt::RightButton);
    EXPECT_EQ(f.changes.size(), changes);
    EXPECT_EQ(f.grid.Selected(), 1);
    EXPECT_FALSE(f.grid.editing());

    // A new row count clears the selection and drops the edit.
    f.click(f.pane, 0);
    f.grid.editBox()->setText(u"dropped"_s);
    f.grid.setRowCount(3);
    EXPECT_EQ(f.grid.Selected(), -1);
    EXPECT_FALSE(f.grid.editing());
    EXPECT_EQ(f.changes.size(), changes);
}

TEST(PropertyGrid, MovingScrollsTheSelectedRowIntoView)
{
    GridFixture f;
    f.grid.OnValueQueryEdit = [](int, QString &, int &kind) { kind = 1; };
    f.values.clear();
    for (int i = 0; i < 40; ++i)
        f.values.append(u"v%1"_s.arg(i));
    f.grid.setRowCount(40);
    const int visible = f.grid.visibleRows();
    ASSERT_LT(visible, 20);
    f.click(f.pane, 0);
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(f.grid.editBox(), Qt::Key_Down);
    EXPECT_EQ(f.grid.Selected(), 25);
    EXPECT_EQ(f.grid.RowTop(), 25 - visible + 1);
    EXPECT_EQ(f.grid.editBox()->geometry().top(), (visible - 1) * 15 + 1);
    EXPECT_EQ(f.grid.editBox()->text(), u"v25"_s);
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(f.grid.editBox(), Qt::Key_Up);
    EXPECT_EQ(f.grid.RowTop(), 0);
}

TEST(PropertyGrid, TheHeaderSizesTheNamePane)
{
    GridFixture f;
    f.grid.setNameHeader(u"Attr. Name"_s);
    f.grid.setValueHeader(u"Attr. Value"_s);
    EXPECT_EQ(f.grid.NameHeader(), u"Attr. Name"_s);
    EXPECT_EQ(f.names->width(), 100);
    f.grid.header()->resizeSection(0, 152);
    QApplication::processEvents();
    EXPECT_EQ(f.grid.NameWidth(), 150);
    EXPECT_EQ(f.names->width(), 150);
}
