// The FR3 tag analyser as its user meets it: opened from the main window's menu on a template
// chosen in the template dialog, and its right-click commands, on the offscreen platform.
#include "../../../src/zuduver/menu.h"
#include "scriptedmessages.h"
#include "testtools.h"
#include "testwindows.h"

#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/settings/settings.h>
#include <quor/zuduver/taganalyser/ReportFileAnalysis.h>

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

class TagAnalyserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        scripted->setInteractive(true);
        settings.InstallFolder = settings.DependenciesFolder = folder.path() + u'/';
        settings.XmlFolder = folder.filePath(u"XMLs"_s);
        settings.TemplatesFolder = folder.filePath(u"templates"_s);
        QDir().mkpath(settings.XmlFolder);
        QDir().mkpath(settings.TemplatesFolder);
        ASSERT_TRUE(TDatafiles::createDatabase(folder.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(dm.open(folder.filePath(u"quordesktop.mdb"_s)));
        menu = std::make_unique<Tquormenu>(settings);
        menu->resize(1000, 700);
        menu->show();
        // As the program fills the slot.
        menu->windows.tagAnalyser = [this](MainFrame &frame, const QString &templateFile) {
            TfrmReportFileAnalisis::open(frame, templateFile, settings, dm);
        };
    }
    void TearDown() override
    {
        // As at the end of a run: closing the main window closes its child windows first.
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        menu.reset();
        ui::useDefaultBackend();
    }

    // Copies a fixture into the templates folder under `name`.
    QString putTemplate(const QString &fixture, const QString &name)
    {
        const QString path = settings.TemplatesFolder + u'/' + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUOR_TEST_FIXTURES) + u"/taganalyser/"_s + fixture, path));
        return path;
    }
    // Chooses `name` in the menu's template dialog, as the user does, and returns the new window.
    TfrmReportFileAnalisis *analyse(const QString &name)
    {
        whenModal<QFileDialog>([&](QFileDialog &dialog) {
            dialogFolder = dialog.directory().absolutePath();
            // The dialog keeps the last choice selected; typing a name adds to the selection unless
            // the name field has the focus, which it need not have here.
            dialog.findChild<QAbstractItemView *>(u"listView"_s)->clearSelection();
            dialog.findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(name);
            static_cast<QDialog &>(dialog).done(QDialog::Accepted);
        });
        const qsizetype before = menu->mdiArea()->subWindowList().size();
        menu->AnalizedatatagsinsideareportFR31->trigger();
        const QList<QMdiSubWindow *> children = menu->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        if (children.size() != before + 1)
            return nullptr;
        return qobject_cast<TfrmReportFileAnalisis *>(children.last()->widget());
    }

    QTemporaryDir folder;
    TConfSettings settings;
    TDatafiles dm {settings};
    ui::ScriptedBackend *scripted = nullptr;
    std::unique_ptr<Tquormenu> menu;
    QString dialogFolder;
};

TEST_F(TagAnalyserTest, WindowListsTheTagsOfTheChosenTemplate)
{
    struct Case
    {
        const char *fixture;
        QString memo; // the field names follow the memo's empty first line
        QString warning;
    } cases[] = {
        {"consignee.fr3", u"\nCONSIGNEE\nSHIPPER"_s, QString()},
        {"richonly.fr3", QString(), u"2 RichText elements with possible tags inside. See the template."_s},
        // Stops silently at the first error, with the names found until then; the end of the
        // document is never reached, so no warning for the rich text met before the error.
        {"malformed.fr3", u"\nNUMBER"_s, QString()},
    };
    for (const Case &c : cases) {
        const QString path = putTemplate(QString::fromLatin1(c.fixture), QString::fromLatin1(c.fixture));
        TfrmReportFileAnalisis *window = analyse(QString::fromLatin1(c.fixture));
        ASSERT_NE(window, nullptr) << c.fixture;
        EXPECT_EQ(dialogFolder, QDir(settings.TemplatesFolder).absolutePath());
        EXPECT_EQ(window->windowTitle(), u"Tags of: "_s + path);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Memo1->toPlainText(), c.memo) << c.fixture;
        EXPECT_EQ(window->Label1->text(), c.warning) << c.fixture;
    }
    EXPECT_TRUE(scripted->messages.isEmpty()) << messageTexts(*scripted).join(u" ; "_s).toStdString();
    EXPECT_EQ(menu->mdiArea()->subWindowList().size(), 3);

    TfrmReportFileAnalisis *window = analyse(u"consignee.fr3"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Edit1->text(), u"[frxDBDataset1.\""_s);
    EXPECT_EQ(window->Memo1->font().family(), u"Courier New"_s);
    EXPECT_EQ(window->Memo1->font().pixelSize(), 13);
    QStringList items;
    for (QAction *action : window->PopupMenu1->actions())
        items.append(action->objectName() + u'|' + (action->isSeparator() ? u"-"_s : action->text()));
    EXPECT_EQ(items,
        (QStringList {u"GeneratesimpleXML|Generates a simple XML for testing this FR3"_s,
            u"GenerateablankXML|Generate a blank XML for testing and form printing"_s, u"N1|-"_s,
            u"Save1|Save to disk"_s, u"SatetoQuorClientdictionary1|Save to Quor Client Zuduver dictionary"_s}));
    Q_EMIT window->Memo1->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(window->PopupMenu1->isVisible());
    window->PopupMenu1->close();

    // Closing frees the window.
    QPointer<TfrmReportFileAnalisis> closed(window);
    window->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
}

// job.fr3 with the fields A and B: the sample document generated, saved into the XMLs folder, the
// template registered, and the saved document loaded by the client's own loader.
TEST_F(TagAnalyserTest, SampleDocumentSavedRegisteredAndLoaded)
{
    putTemplate(u"job.fr3"_s, u"job.fr3"_s);
    TfrmReportFileAnalisis *window = analyse(u"job.fr3"_s);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->Memo1->toPlainText(), u"\nA\nB"_s);

    window->GeneratesimpleXML->trigger();
    const QString document = u"<HEADER>\r\n<RECORD>\r\n<FORM>JOB</FORM>\r\n"
                             u"<FORM_PROPERTIES version=\"1.0\" description=\"Generated by Quor Zuduver Client for "
                             u"testing\" filename=\"888844\" format=\"FR3\" copies=\"1\" />\r\n"
                             u"<FORM_ACTION>VIEW</FORM_ACTION>\r\n<DATA>\r\n<A>a</A>\r\n<B>b</B>\r\n</DATA>\r\n"
                             u"</RECORD>\r\n</HEADER>\r\n"_s;
    EXPECT_EQ(window->Memo1->toPlainText(), QString(document).remove(u'\r'));

    QString saveFolder, suggested;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        saveFolder = dialog.directory().absolutePath();
        suggested = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s)->text();
        EXPECT_EQ(dialog.windowTitle(), u"Save this file..."_s);
        EXPECT_EQ(dialog.nameFilters(), (QStringList {u"XML files (*.xml)"_s, u"TXT files (*.txt)"_s}));
        static_cast<QDialog &>(dialog).done(QDialog::Accepted);
    });
    window->Save1->trigger();
    EXPECT_EQ(saveFolder, QDir(settings.DependenciesFolder + u"XMLs"_s).absolutePath());
    EXPECT_EQ(suggested, u"dummy"_s);
    const QString saved = settings.XmlFolder + u"/dummy.xml"_s;
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), document);
    file.close();

    window->SatetoQuorClientdictionary1->trigger();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.constFirst().text, u"Report data saved to dictionary"_s);
    EXPECT_EQ(scripted->messages.constFirst().caption, u"Ok"_s);
    EXPECT_EQ(scripted->messages.constFirst().style, 64);
    EXPECT_EQ(tableRows(dm.database(), u"SELECT REPORTNAME, REPORTFILE, VERSION, Class FROM reports"_s),
        QStringList {u"JOB|JOB.FR3|1.0|FR3"_s});

    // The catalogue knows JOB 1.0, so the loader takes the document without asking for a download.
    TfrmParsingXML loader(settings, dm);
    QString error;
    ASSERT_TRUE(loader.loadDocument(saved, &error)) << error.toStdString();
    EXPECT_EQ(tableRows(dm.database(), u"SELECT FORM_NAME, FORM_ACTION, FILENAME, Class, copies FROM pointer"_s),
        QStringList {u"JOB|2|888844|FR3|1"_s});
    EXPECT_EQ(tableRows(dm.database(), u"SELECT A, B, filename FROM JOB"_s), QStringList {u"a|b|888844"_s});

    // Generating again works on the document itself; the blank form gives every line one blank.
    window->GenerateablankXML->trigger();
    const QStringList lines = window->memoLines();
    ASSERT_EQ(lines.size(), 6 + 11 + 3);
    EXPECT_EQ(lines.at(6), u"<<HEADER>> </<HEADER>>"_s);
    EXPECT_EQ(lines.at(12), u"<<A>a</A>> </<A>a</A>>"_s);
}

TEST_F(TagAnalyserTest, CommandsNameTheTemplateChosenLastAndShowARefusal)
{
    putTemplate(u"job.fr3"_s, u"job.fr3"_s);
    putTemplate(u"consignee.fr3"_s, u"consignee.fr3"_s);
    TfrmReportFileAnalisis *first = analyse(u"job.fr3"_s);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(analyse(u"consignee.fr3"_s), nullptr);
    // The first window's commands use the template chosen last.
    EXPECT_EQ(first->templateName(), u"CONSIGNEE"_s);
    first->GeneratesimpleXML->trigger();
    EXPECT_TRUE(first->Memo1->toPlainText().contains(u"<FORM>CONSIGNEE</FORM>\n"_s));

    // A template name too long for the catalogue: the reason, and no confirmation.
    const QString longName = u"averyveryverylongtemplatename"_s;
    putTemplate(u"job.fr3"_s, longName + u".fr3"_s);
    TfrmReportFileAnalisis *window = analyse(longName + u".fr3"_s);
    ASSERT_NE(window, nullptr);
    window->SatetoQuorClientdictionary1->trigger();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.constFirst().style, 16);
    EXPECT_TRUE(scripted->messages.constFirst().text.contains(longName.toUpper() + u".FR3"_s))
        << scripted->messages.constFirst().text.toStdString();
    EXPECT_TRUE(tableRows(dm.database(), u"SELECT * FROM reports"_s).isEmpty());
}
