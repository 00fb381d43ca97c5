// The help file and the help window: a help file compiled here with chmcmd, the guide the build
// compiles, and F1 in the main window.
#include "../../src/zuduver/menu.h"
#include "scriptedmessages.h"
#include "testtools.h"

#include <quor/platform/ui.h>
#include <quor/zuduver/help/chmfile.h>
#include <quor/zuduver/help/helpviewer.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Creates the parent folders first so nested pages such as sub/third.html can be written; true
// only when the file opened and every byte went in.
bool writeText(const QString &path, const QByteArray &text)
{
    // The result is not checked here: a folder that cannot be made shows up as the open below
    // failing.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The title goes into both <title> and <h1>, so a test can find it in the rendered text of the
// page and the viewer can use it in its window title.
QByteArray page(const char *title, const char *body)
{
    return QByteArray("<html><head><title>") + title + "</title></head><body><h1>" + title + "</h1>" + body
        + "</body></html>";
}

// Compiles a small help file with chmcmd into `chm`: the pages main.html (context 1000, the
// default topic), second.html (context 1050) and sub/third.html (not mapped), a contents and an
// index. Empty when it was made, otherwise what went wrong.
QString compileHelp(const QString &chm)
{
    // The work folder is removed when this function returns, so the compiled file is copied out
    // before then.
    QTemporaryDir work;
    const QString w = work.path() + u"/"_s;
    // The && chain stops at the first write that fails. context.h gives the numbers and alias.h
    // ties the same names to pages, so 1000 opens main.html, 1050 opens second.html and third.html
    // has no number; the contents nest "Second & more" under "Main topic", and the &amp; there
    // must come back as a plain &.
    const bool written = writeText(w + u"main.html"_s, page("Main topic", "<a href=\"second.html\">second</a>"))
        && writeText(w + u"second.html"_s, page("Second topic", "<a href=\"sub/third.html#end\">third</a>"))
        && writeText(w + u"sub/third.html"_s, page("Third topic", "<a href=\"../main.html\">main</a><a name=\"end\"/>"))
        && writeText(w + u"context.h"_s, "#define IDH_MAIN 1000\n#define IDH_SECOND 1050\n")
        && writeText(w + u"alias.h"_s, "IDH_MAIN=main.html\nIDH_SECOND=second.html\n")
        && writeText(w + u"toc.hhc"_s,
            "<html><body><ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Main topic\">"
            "<param name=\"Local\" value=\"main.html\"></object><ul><li><object type=\"text/sitemap\">"
            "<param name=\"Name\" value=\"Second &amp; more\"><param name=\"Local\" value=\"second.html\"></object>"
            "</ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Third\">"
            "<param name=\"Local\" value=\"sub/third.html\"></object></ul></body></html>")
        && writeText(w + u"index.hhk"_s,
            "<html><body><ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"alpha\">"
            "<param name=\"Local\" value=\"second.html\"></object><li><object type=\"text/sitemap\">"
            "<param name=\"Name\" value=\"beta\"><param name=\"Local\" value=\"sub/third.html\"></object>"
            "</ul></body></html>")
        && writeText(w + u"test.hhp"_s,
            "[OPTIONS]\nCompiled file=test.chm\nContents file=toc.hhc\nIndex file=index.hhk\n"
            "Default topic=main.html\nTitle=Test Help\n\n[FILES]\nmain.html\nsecond.html\nsub/third.html\n\n"
            "[ALIAS]\n#include alias.h\n\n[MAP]\n#include context.h\n");
    if (!written)
        return u"cannot write the project"_s;
    // chmcmd runs in the work folder so the relative names in test.hhp and its #include lines
    // resolve there.
    QProcess chmcmd;
    chmcmd.setWorkingDirectory(work.path());
    chmcmd.start(u"chmcmd"_s, {u"test.hhp"_s});
    // Both checks are needed: chmcmd can finish within the 30 second limit and still write no
    // file; what it printed on its standard output becomes the error text.
    if (!chmcmd.waitForFinished(30000) || !QFile::exists(w + u"test.chm"_s))
        return u"chmcmd failed: "_s + QString::fromLocal8Bit(chmcmd.readAll());
    // The folder is made first, and any older copy is removed because QFile::copy does not
    // overwrite an existing file.
    QDir().mkpath(QFileInfo(chm).path());
    QFile::remove(chm);
    return QFile::copy(w + u"test.chm"_s, chm) ? QString() : u"cannot copy the help file"_s;
}

} // namespace

// Each test gets a freshly compiled help file in its own temporary program folder, and its
// messages go to a scripted backend.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without chmcmd no help file can be made, so the test is handed to
        // QUOR_SKIP_UNLESS_REQUIRED.
        if (!missingTools({u"chmcmd"_s}).isEmpty())
            QUOR_SKIP_UNLESS_REQUIRED("chmcmd is not installed");
        // The folder and file name are in mixed case, while NoHelpFileMeansNoHelpAndABadOneIsNamed
        // uses help/quordesktop.chm, so between them the tests expect the menu to find the help
        // file whatever the case of its name.
        chm = folder.filePath(u"Help/QuorDesktop.CHM"_s);
        const QString error = compileHelp(chm);
        // ASSERT in SetUp stops the test, with chmcmd's output or the failing step as the message.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The scripted backend records messages instead of showing them, which is how the tests
        // check that navigation produced none.
        scripted = &ui::useScripted();
        scripted->setInteractive(true);
    }
    // Restored so that tests run after this one do not keep the scripted backend.
    void TearDown() override { ui::useDefaultBackend(); }

    QTemporaryDir folder;
    QString chm;
    TConfSettings settings;
    ui::ScriptedBackend *scripted = nullptr;
};

TEST_F(HelpTest, FileGivesItsTopicsContentsAndIndex)
{
    ChmFile file;
    QString error;
    ASSERT_TRUE(file.open(chm, &error)) << error.toStdString();
    EXPECT_EQ(file.title(), u"Test Help"_s);
    // Topics inside the file are paths from its root, with a leading slash, even though the
    // project named them without one.
    EXPECT_EQ(file.defaultTopic(), u"/main.html"_s);
    EXPECT_EQ(file.topicOf(1000), u"/main.html"_s);
    EXPECT_EQ(file.topicOf(1050), u"/second.html"_s);
    // 1062 is a context this small file does not map, so the result is empty rather than the
    // default topic.
    EXPECT_EQ(file.topicOf(1062), QString());
    // value_or turns a missing page into an empty array, so the check fails instead of reading an
    // empty optional.
    EXPECT_TRUE(file.read(u"/sub/third.html"_s).value_or(QByteArray()).contains("Third topic"));
    EXPECT_FALSE(file.read(u"/nothing.html"_s).has_value());

    QStringList contents;
    for (const ChmFile::Entry &e : file.contents())
        contents.append(u"%1|%2|%3"_s.arg(e.level).arg(e.name, e.topic));
    EXPECT_EQ(contents,
        (QStringList {u"0|Main topic|/main.html"_s, u"1|Second & more|/second.html"_s, u"0|Third|/sub/third.html"_s}));
    QStringList index;
    for (const ChmFile::Entry &e : file.index())
        index.append(e.name + u"|"_s + e.topic);
    EXPECT_EQ(index, (QStringList {u"alpha|/second.html"_s, u"beta|/sub/third.html"_s}));

    // Links as pages write them.
    struct Case
    {
        QString link;
        QString from;
        QString topic;
    };
    // Links resolve against the folder of the page holding them, e.g. "../main.html" from
    // /sub/third.html gives /main.html; a fragment is kept, an ms-its link keeps the path after
    // "::", and web addresses and pages absent from the file give an empty topic.
    const QList<Case> cases = {
        {u"second.html"_s, u"/main.html"_s, u"/second.html"_s},
        {u"../main.html"_s, u"/sub/third.html"_s, u"/main.html"_s},
        {u"third.html#end"_s, u"/sub/third.html"_s, u"/sub/third.html#end"_s},
        {u"ms-its:quordesktop.chm::/second.html"_s, u"/main.html"_s, u"/second.html"_s},
        {u"https://www.example.com/"_s, u"/main.html"_s, QString()},
        {u"missing.html"_s, u"/main.html"_s, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(file.resolve(c.link, c.from), c.topic) << c.link.toStdString();
}

TEST_F(HelpTest, FilesThatCannotBeRead)
{
    ChmFile file;
    QString error;
    // The error names the full path given to open.
    EXPECT_FALSE(file.open(folder.filePath(u"none.chm"_s), &error));
    EXPECT_EQ(error, u"The help file %1 does not exist."_s.arg(folder.filePath(u"none.chm"_s)));
    const QString bad = folder.filePath(u"bad.chm"_s);
    ASSERT_TRUE(writeText(bad, "<html>not a help file</html>"));
    // An existing file that is not a compiled help file gets a different message from a missing
    // one.
    EXPECT_FALSE(file.open(bad, &error));
    EXPECT_EQ(error, u"The help file %1 is not a valid help file."_s.arg(bad));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(HelpTest, F1OpensTheMainWindowsTopic)
{
    Tquormenu menu(settings);
    menu.setProgramFolder(folder.path());
    // The menu finds the file under the program folder set just above.
    EXPECT_EQ(menu.helpFile(), chm);
    menu.show();
    // F1 while a child window of the frame has the focus.
    auto *child = new QWidget;
    menu.addChild(child);
    child->setFocus();
    // sendEvent delivers the key at once, so the viewer can be checked right after.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(child, &press);
    HelpViewer *viewer = menu.helpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // The main window's help context is 1000, which this file maps to /main.html.
    EXPECT_EQ(viewer->currentTopic(), u"/main.html"_s);
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(u"Main topic"_s));
    // The title joins the help file's title and the page's title with " - ".
    EXPECT_EQ(viewer->windowTitle(), u"Test Help - Main topic"_s);
    // Two top-level entries: "Main topic" and "Third"; "Second & more" is a child of the first.
    EXPECT_EQ(viewer->contentsTree()->topLevelItemCount(), 2);
    EXPECT_EQ(viewer->indexList()->count(), 2);

    menu.showHelp(1050);
    EXPECT_EQ(viewer->currentTopic(), u"/second.html"_s);
    // Unmapped: the default topic.
    menu.showHelp(4242);
    EXPECT_EQ(viewer->currentTopic(), u"/main.html"_s);

    // Links, back and forward.
    viewer->browser()->setSource(QUrl(u"second.html"_s));
    EXPECT_EQ(viewer->currentTopic(), u"/second.html"_s);
    viewer->browser()->setSource(QUrl(u"sub/third.html#end"_s));
    EXPECT_EQ(viewer->currentTopic(), u"/sub/third.html"_s);
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(u"Third topic"_s));
    viewer->browser()->backward();
    EXPECT_EQ(viewer->currentTopic(), u"/second.html"_s);
    viewer->browser()->forward();
    EXPECT_EQ(viewer->currentTopic(), u"/sub/third.html"_s);
    // The contents and the index open their pages.
    QTreeWidgetItem *second = viewer->contentsTree()->topLevelItem(0)->child(0);
    ASSERT_NE(second, nullptr);
    Q_EMIT viewer->contentsTree()->itemActivated(second, 0);
    EXPECT_EQ(viewer->currentTopic(), u"/second.html"_s);
    // Index item 1 is "beta", which points at /sub/third.html; the page before was /second.html,
    // so the change is visible.
    Q_EMIT viewer->indexList()->itemActivated(viewer->indexList()->item(1));
    EXPECT_EQ(viewer->currentTopic(), u"/sub/third.html"_s);
    EXPECT_TRUE(scripted->messages.isEmpty());

    // A link out of the help file goes to the desktop's programs; the page stays.
    const QString opened = folder.filePath(u"opened.txt"_s);
    const QString opener = folder.filePath(u"opener.sh"_s);
    ASSERT_TRUE(writeText(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toLocal8Bit() + "'\n"));
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUOR_OPENER", opener.toLocal8Bit());
    viewer->browser()->setSource(QUrl(u"https://www.example.com/guide"_s));
    // The opener runs as a separate process, so the test waits for its file instead of reading it
    // at once.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(opened); }));
    // Set back to "true" so later openings in this test process run that command instead of the
    // script.
    qputenv("QUOR_OPENER", "true");
    QFile openedFile(opened);
    ASSERT_TRUE(openedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(openedFile.readAll(), "https://www.example.com/guide\n");
    // The external link leaves the viewer on the page it showed before.
    EXPECT_EQ(viewer->currentTopic(), u"/sub/third.html"_s);

    // Closing the main window closes the help window.
    menu.close();
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(HelpTest, NoHelpFileMeansNoHelpAndABadOneIsNamed)
{
    Tquormenu menu(settings);
    // An empty program folder holds no help folder, so the menu has no help file.
    QTemporaryDir empty;
    menu.setProgramFolder(empty.path());
    menu.show();
    EXPECT_EQ(menu.helpFile(), QString());
    // With no help file, asking for help creates no viewer and shows no message.
    menu.QuorHelpIndex1Click();
    EXPECT_EQ(menu.helpViewer(), nullptr);
    EXPECT_TRUE(scripted->messages.isEmpty());

    const QString bad = empty.filePath(u"help/quordesktop.chm"_s);
    // A file at the expected place whose bytes are not a help file.
    ASSERT_TRUE(writeText(bad, "MZ not a help file"));
    // Setting the program folder again makes the menu look for the file again; before this it had
    // found none.
    menu.setProgramFolder(empty.path());
    menu.QuorHelpIndex1Click();
    // Unlike a missing file, an unreadable one is reported, naming its path.
    EXPECT_EQ(messageTexts(*scripted), QStringList {u"The help file %1 is not a valid help file."_s.arg(bad)});
}

// The guide the build compiles maps every help context of the menu to a page of its own.
TEST(GuideHelpFile, MapsTheMenusContexts)
{
    if (!missingTools({u"chmcmd"_s}).isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("chmcmd is not installed: the build made no help file");
    ChmFile file;
    QString error;
    // QUOR_HELP_FILE is the path of the help file the build compiled.
    ASSERT_TRUE(file.open(QStringLiteral(QUOR_HELP_FILE), &error)) << error.toStdString();
    EXPECT_EQ(file.defaultTopic(), u"/index.html"_s);
    // One page per context of the menu and the About window; every page must exist and hold an
    // <h1>.
    const QList<std::pair<quint32, QString>> contexts
        = {{1000, u"/index.html"_s}, {1020, u"/configuration.html"_s}, {1030, u"/printing.html"_s},
            {1050, u"/tools.html"_s}, {1062, u"/reports.html"_s}, {2010, u"/about.html"_s}, {2030, u"/users.html"_s}};
    for (const auto &[context, topic] : contexts) {
        EXPECT_EQ(file.topicOf(context), topic) << context;
        EXPECT_TRUE(file.read(topic).value_or(QByteArray()).contains("<h1>")) << context;
    }
    EXPECT_GE(file.contents().size(), 8);
    EXPECT_GE(file.index().size(), 10);
    // The two lists are joined so a single loop checks that no contents or index entry lacks a
    // topic.
    for (const ChmFile::Entry &entry : file.contents() + file.index())
        EXPECT_FALSE(entry.topic.isEmpty()) << entry.name.toStdString();
}
