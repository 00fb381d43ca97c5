// The reports-and-forms window over a real catalogue: the grid and its edits, the feature chooser
// and the files it keeps in the images folder, the remarks editor, the keys, and a job rendered
// with a picture chosen through the window.
#include "scriptedmessages.h"
#include "testframe.h"
#include "testservers.h"
#include "testtools.h"
#include "testwindows.h"
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/catalogue/FormFeatures.h>
#include <quor/zuduver/catalogue/FormRemarks.h>
#include <quor/zuduver/catalogue/features.h>
#include <quor/zuduver/catalogue/reports_forms.h>
#include <quor/zuduver/catalogue/reportstable.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/frame/mainframe.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/settings/settings.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The main window with the items the catalogue works with.
class CatalogueFrame final : public TestFrame
{
public:
    CatalogueFrame()
        : TestFrame(QSize(1000, 700))
    {
        addCatalogueMenus();
    }
};

// Sends only a key press, with no release and no modifiers, through sendEvent. The handler has
// therefore run by the time this returns, so a test can check its effect on the next line.
void sendKey(QWidget *to, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

// Encodes a solid 64 by 48 picture in `format`, entirely in memory. ChosenWatermarkIsRendered
// looks for exactly this size in the PDF. If Qt has no writer for the format, save fails and the
// returned bytes are empty.
QByteArray picture(const char *format, QColor color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Each test gets a fresh temporary folder holding a database with three report rows, and an opener
// script that logs what it is asked to open. The window is opened separately, so a test can change
// the database or the settings before the window reads them.
class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Messages the code under test shows are recorded in scripted->messages. Answers to its
        // questions are taken from what the test queued with queueAnswer beforehand.
        scripted = &ui::useScripted();
        // The trailing slash lets later paths be built by plain concatenation, for example work +
        // "images/INVOICE_logo.Rtf".
        work = dir.path() + u'/';
        // Both folders point at the temporary folder, so instruction files such as logo.txt and
        // samples such as watermark.bmp written directly into `work` are the ones the chooser
        // finds.
        settings.InstallFolder = settings.DependenciesFolder = work;
        settings.TemplatesFolder = work + u"templates"_s;
        QDir().mkpath(settings.TemplatesFolder);
        ASSERT_TRUE(TDatafiles::createDatabase(work + u"quordesktop.mdb"_s));
        ASSERT_TRUE(dm.open(work + u"quordesktop.mdb"_s));
        // Rows go in as INVOICE, LETTER, SHEET, so rowid order is the same. Row indices 0 to 2 and
        // the first() and value(1) checks on stored() depend on this order. Only INVOICE is FR3,
        // the one class the feature buttons accept.
        for (const auto &[name, file, cls] : {std::tuple {"INVOICE", "INVOICE.fr3", "FR3"},
                 std::tuple {"LETTER", "letter.doc", "DOC"}, std::tuple {"SHEET", "sheet.xls", "XLS"}}) {
            QSqlQuery q(dm.database());
            q.prepare(
                u"INSERT INTO reports (REPORTNAME, REPORTFILE, DESCRIP, VERSION, Class) VALUES (?, ?, ?, '1.0', ?)"_s);
            q.addBindValue(QString::fromLatin1(name));
            q.addBindValue(QString::fromLatin1(file));
            // Builds the description from the name, for example "The invoice" for INVOICE.
            q.addBindValue(u"The "_s + QString::fromLatin1(name).toLower());
            q.addBindValue(QString::fromLatin1(cls));
            ASSERT_TRUE(q.exec());
        }
        // The opener records every file it is asked to open, one per line.
        opener = work + u"opener.sh"_s;
        // $0 is the script's own path, so each call appends its first argument and a newline to
        // opener + ".log". That is the file opened() reads.
        ASSERT_TRUE(writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n"));
        // Without the owner execute bit the script could not be run as a program.
        QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUOR_OPENER", opener.toLocal8Bit());
    }
    void TearDown() override
    {
        // Points the opener at a command that does nothing before the temporary folder, and the
        // script in it, are removed.
        qputenv("QUOR_OPENER", "true");
        // The QPointer is already null when the window closed and deleted itself during the test,
        // so only a live window is deleted here.
        if (window)
            delete window.data();
    }

    void openWindow()
    {
        // Lets posted events run before the test inspects the grid, the memo or the frame's menu.
        window = TfrmReportsAndForms::open(frame, windows, settings, dm);
        ASSERT_TRUE(window);
        QCoreApplication::processEvents();
    }
    // Forwarded to the open window, so it is only valid after openWindow has succeeded.
    ReportsTable &table() { return window->table(); }
    // Makes `column` of the row of `report` the grid's current cell.
    void select(const QString &report, int column)
    {
        // Looks the row up by name, not by number, because the tests insert and drop rows and so
        // move the positions.
        for (int row = 0; row < table().rowCount(); ++row) {
            if (table().index(row, ReportsTable::REPORTNAME).data().toString() == report) {
                window->DBGrid1->setCurrentIndex(table().index(row, column));
                QCoreApplication::processEvents();
                // Leaving an inserted row that was never written drops it, which moves the rows below.
                ASSERT_EQ(table().index(table().currentRow(), ReportsTable::REPORTNAME).data().toString(), report);
                ASSERT_EQ(window->DBGrid1->currentIndex(), table().index(table().currentRow(), column));
                return;
            }
        }
        // Reached only when no row carries `report`. The calling test fails but goes on.
        FAIL() << "no row " << report.toStdString();
    }
    QStringList stored(const QString &columns)
    {
        // Reads the table directly, bypassing the model, in insertion order. Several columns come
        // back as one string per row, which the tests compare in the form "MANIFEST|FR3|0".
        return tableRows(dm.database(), u"SELECT "_s + columns + u" FROM reports ORDER BY rowid"_s);
    }
    // What the opener was asked to open, once it has run `count` times.
    QStringList opened(int count)
    {
        const QString log = opener + u".log"_s;
        // The opener runs as its own process, so this waits until the log has at least `count`
        // lines. It returns every line logged so far, including those from earlier calls in the
        // same test.
        waitUntil([&] { return QString::fromUtf8(readFile(log)).count(u'\n') >= count; });
        return QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
    }
    QString writePicture(const QString &name, const char *format, QColor color = Qt::red)
    {
        // The Pics folder is created on first use. Files chosen through the chooser are taken from
        // here.
        QDir().mkpath(work + u"Pics"_s);
        const QString path = work + u"Pics/"_s + name;
        EXPECT_TRUE(writeFile(path, picture(format, color)));
        return path;
    }
    // Chooses `file` as the feature of the image button `image` through the chooser.
    void choose(QToolButton *image, const QString &file)
    {
        // The handler is registered before the click because the chooser is modal and the click
        // does not return until it closes. It types `file` into the chooser and presses BitBtn1,
        // the button the tests use to accept a choice.
        whenModal<TfrmFormFeatures>([file](TfrmFormFeatures &chooser) {
            chooser.ComboEdit1->setText(file);
            chooser.BitBtn1->click();
        });
        image->click();
    }

    QTemporaryDir dir;
    QString work;
    QString opener;
    TConfSettings settings;
    TDatafiles dm {settings};
    CatalogueFrame frame;
    FrameWindows windows;
    QPointer<TfrmReportsAndForms> window;
    ui::ScriptedBackend *scripted = nullptr;
};

TEST_F(CatalogueTest, GridShowsTheCatalogueWithReadOnlyFlags)
{
    // Gives INVOICE a set watermark flag and two-line remarks, so the grid and the memo have
    // something to show.
    QSqlQuery(dm.database())
        .exec(u"UPDATE reports SET watermark = 1, remarks = 'First line\nsecond line' WHERE REPORTNAME = 'INVOICE'"_s);
    openWindow();
    EXPECT_EQ(window->windowTitle(), u"Reports and forms"_s);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow *>(window->parentWidget()));
    // While the window is open its menu item stays disabled. The end of the test checks that it
    // comes back.
    EXPECT_FALSE(frame.menuItem(u"Reports1"_s)->isEnabled());

    QStringList titles;
    for (int c = 0; c < table().columnCount(); ++c)
        titles.append(table().headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(titles,
        QStringList({u"Report name"_s, u"Template report filename"_s, u"Description"_s, u"Version"_s, u"Class"_s,
            u"Logo RTF"_s, u"Watermark"_s, u"Signature"_s, u"Remarks"_s}));
    // Only the Class header carries a background colour. VERSION, checked next, has none.
    EXPECT_EQ(table().headerData(ReportsTable::Class, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(),
        QColor(0xA6, 0xCA, 0xF0));
    EXPECT_FALSE(table().headerData(ReportsTable::VERSION, Qt::Horizontal, Qt::BackgroundRole).isValid());

    ASSERT_EQ(table().rowCount(), 3);
    // A flag stored as 1 shows as "Yes", and one stored as 0 shows as an empty string. The remarks
    // column shows only the first line of the remarks.
    EXPECT_EQ(table().index(0, ReportsTable::watermark).data().toString(), u"Yes"_s);
    EXPECT_EQ(table().index(0, ReportsTable::logoRTF).data().toString(), QString());
    EXPECT_EQ(table().index(0, ReportsTable::remarks).data().toString(), u"First line"_s);
    // The flags are not edited in the grid; the text columns are.
    for (int c : {ReportsTable::logoRTF, ReportsTable::watermark, ReportsTable::signature, ReportsTable::remarks}) {
        // Each flag and the remarks must refuse both the editable flag and setData. The stored
        // watermark, checked after the loop, is still 1.
        EXPECT_FALSE(table().flags(table().index(0, c)) & Qt::ItemIsEditable) << c;
        EXPECT_FALSE(table().setData(table().index(0, c), false)) << c;
    }
    EXPECT_TRUE(table().flags(table().index(0, ReportsTable::Class)) & Qt::ItemIsEditable);
    EXPECT_EQ(stored(u"watermark"_s).first(), u"1"_s);

    // The memo follows the current row and cannot be typed in.
    EXPECT_EQ(window->DBMemo1->toPlainText(), u"First line\nsecond line"_s);
    EXPECT_TRUE(window->DBMemo1->isReadOnly());
    select(u"LETTER"_s, ReportsTable::DESCRIP);
    EXPECT_EQ(window->DBMemo1->toPlainText(), QString());
    // The navigator's First button moves both the model's current row and the grid's current index
    // back to row 0.
    window->DBNavigator1->findChild<QToolButton *>(u"nbFirst"_s)->click();
    EXPECT_EQ(table().currentRow(), 0);
    EXPECT_EQ(window->DBGrid1->currentIndex().row(), 0);

    EXPECT_EQ(window->Image2->property("hint").toString(),
        u"Click here for applying some\r\nwatermark graphic on the\r\nback body of the report"_s);
    EXPECT_EQ(window->Seewhat->text(), u"Review what RTF or Graphic is used on this report"_s);
    EXPECT_EQ(window->Stopofusing->text(), u"Cancel using logo, signature or watermark on this report"_s);

    // Closing gives the menu item back and frees the window.
    window->parentWidget()->close();
    // Closing only schedules deletion. Delivering the DeferredDelete events runs it, and only then
    // does the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.menuItem(u"Reports1"_s)->isEnabled());
    EXPECT_TRUE(window.isNull());
}

// An edit is written as the cell is left; one the database refuses names the column and leaves the
// row as it was.
TEST_F(CatalogueTest, EditsAreWrittenOrRefusedWithTheDatabasesReason)
{
    openWindow();
    // Typed into the grid's editor and left with Tab.
    select(u"INVOICE"_s, ReportsTable::DESCRIP);
    // Opens the grid's own editor on the current cell and finds it among the viewport's children.
    // Tab then commits the text, as a user's keystroke would.
    window->DBGrid1->edit(window->DBGrid1->currentIndex());
    auto *editor = window->DBGrid1->viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    editor->setText(u"Commercial invoice"_s);
    sendKey(editor, Qt::Key_Tab);
    EXPECT_EQ(stored(u"DESCRIP"_s).first(), u"Commercial invoice"_s);
    EXPECT_TRUE(scripted->messages.isEmpty());
    // Tab opened the next cell's editor; a click on the next row leaves it unchanged.
    select(u"LETTER"_s, ReportsTable::DESCRIP);
    // VERSION was never edited, so all three rows must still hold the value inserted in SetUp.
    EXPECT_EQ(stored(u"VERSION"_s), QStringList(3, u"1.0"_s));

    // Each value must be rejected by a CHECK constraint in the schema. The message is expected to
    // name the column by its header title in quotes.
    const struct
    {
        int column;
        QString value;
        QString title;
    } refusals[] = {
        {ReportsTable::DESCRIP, QString(31, u'x'), u"\"Description\""_s},
        {ReportsTable::Class, u"FR3FR3X"_s, u"\"Class\""_s},
        {ReportsTable::VERSION, u"1.0.0.1"_s, u"\"Version\""_s},
    };
    for (const auto &r : refusals) {
        scripted->messages.clear();
        const QStringList before = stored(u"*"_s);
        // Row 1 is LETTER. A refused write must show exactly one message, leave the database and
        // the displayed value unchanged, and return the table to Browse state.
        EXPECT_FALSE(table().setData(table().index(1, r.column), r.value));
        ASSERT_EQ(scripted->messages.size(), 1);
        const ui::Message &m = scripted->messages.first();
        EXPECT_EQ(m.caption, u"Attention"_s);
        EXPECT_TRUE(m.text.startsWith(u"The database refused the value of the column "_s + r.title + u":\r\n"_s))
            << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(u"CHECK constraint failed"_s)) << m.text.toStdString();
        EXPECT_EQ(stored(u"*"_s), before);
        EXPECT_EQ(table().index(1, r.column).data(Qt::EditRole), table().index(1, r.column).data(Qt::EditRole));
        EXPECT_NE(table().index(1, r.column).data().toString(), r.value);
        EXPECT_EQ(table().state(), ReportsTable::State::Browse);
    }
    // After three refused writes LETTER's class must still be the DOC stored in SetUp.
    EXPECT_EQ(table().index(1, ReportsTable::Class).data().toString(), u"DOC"_s);
}

TEST_F(CatalogueTest, NavigatorInsertsAndDeletesRows)
{
    openWindow();
    const auto button
        = [&](const char *name) { return window->DBNavigator1->findChild<QToolButton *>(QString::fromLatin1(name)); };
    select(u"LETTER"_s, ReportsTable::REPORTNAME);
    // Inserting while on LETTER adds a fourth, empty row, puts the table in Insert state and
    // enables Post.
    button("nbInsert")->click();
    EXPECT_EQ(table().state(), ReportsTable::State::Insert);
    EXPECT_EQ(table().rowCount(), 4);
    EXPECT_TRUE(button("nbPost")->isEnabled());
    // An inserted row left without a value is dropped.
    select(u"SHEET"_s, ReportsTable::REPORTNAME);
    EXPECT_EQ(table().rowCount(), 3);
    EXPECT_EQ(stored(u"count(*)"_s), QStringList({u"3"_s}));

    button("nbInsert")->click();
    const int row = table().currentRow();
    // A named row is written without pressing Post. Its logoRTF flag comes out as 0 when no value
    // is given.
    EXPECT_TRUE(table().setData(table().index(row, ReportsTable::REPORTNAME), u"MANIFEST"_s));
    EXPECT_TRUE(table().setData(table().index(row, ReportsTable::Class), u"FR3"_s));
    EXPECT_EQ(stored(u"REPORTNAME, Class, logoRTF"_s).last(), u"MANIFEST|FR3|0"_s);

    // Delete asks first; Cancel keeps the row.
    scripted->queueAnswer(ui::IDCANCEL);
    button("nbDelete")->click();
    EXPECT_EQ(stored(u"count(*)"_s), QStringList({u"4"_s}));
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().text, u"Delete record?"_s);
    scripted->queueAnswer(ui::IDOK);
    button("nbDelete")->click();
    EXPECT_EQ(stored(u"REPORTNAME"_s), QStringList({u"INVOICE"_s, u"LETTER"_s, u"SHEET"_s}));
    EXPECT_EQ(table().rowCount(), 3);

    // Refresh reads what another writer changed.
    QSqlQuery(dm.database()).exec(u"UPDATE reports SET DESCRIP = 'changed' WHERE REPORTNAME = 'SHEET'"_s);
    button("nbRefresh")->click();
    EXPECT_EQ(table().index(2, ReportsTable::DESCRIP).data().toString(), u"changed"_s);
}

TEST_F(CatalogueTest, FeaturesAreRefusedOnOtherThanFr3)
{
    openWindow();
    // Any chooser that does open would be rejected and counted. The test expects none to open.
    ModalWatcher<TfrmFormFeatures> chooser([](TfrmFormFeatures &c) { c.reject(); });
    for (const QString &report : {u"LETTER"_s, u"SHEET"_s}) {
        select(report, ReportsTable::REPORTNAME);
        for (QToolButton *image : {window->Image1, window->Image2, window->Image3})
            image->click();
    }
    // Two non-FR3 reports times three image buttons gives six identical refusals.
    EXPECT_EQ(messageTexts(*scripted), QStringList(6, u"This feature is for the FR3 templates"_s));
    EXPECT_EQ(chooser.count(), 0);
}

// Each kind as the chooser shows it, and the file it keeps.
TEST_F(CatalogueTest, ChooserCopiesTheFileAndSetsTheFlag)
{
    // Instruction texts for the three kinds, placed where the chooser looks for them, and an RTF
    // logo to choose.
    ASSERT_TRUE(writeFile(work + u"logo.txt"_s, "How to make a logo.\r\nSave it as RTF."));
    ASSERT_TRUE(writeFile(work + u"watermark.txt"_s, "Watermark: a light picture."));
    ASSERT_TRUE(writeFile(work + u"signature.txt"_s, "Signature: scan it."));
    ASSERT_TRUE(writeFile(work + u"Pics/logo.Rtf"_s, "{\\rtf1 logo}"));
    openWindow();
    // The kept file is named images/<report>_<kind>, and the chosen file's extension keeps its
    // case. For example, Pics/Sig.JPG becomes images/INVOICE_signature.JPG. The filters are given
    // in the chooser's pipe-separated form.
    const struct
    {
        QToolButton *image;
        QString chosen;
        QString caption, prompt, instructions, filter, target, flag;
    } cases[] = {
        {window->Image1, work + u"Pics/logo.Rtf"_s, u"RTF logo for the INVOICE"_s,
            u"Select the RTF file you choose for logo:"_s, u"How to make a logo.\r\nSave it as RTF."_s,
            u"RTF files|*.RTF"_s, u"images/INVOICE_logo.Rtf"_s, u"logoRTF"_s},
        {window->Image2, writePicture(u"Back.bmp"_s, "BMP"), u"Graphic watermark for the INVOICE"_s,
            u"Select the graphic file you choose for watermark:"_s, u"Watermark: a light picture."_s,
            u"JPG files (*.jpg)|*.jpg|Bitmap files (*.bmp)|*.BMP"_s, u"images/INVOICE_watermark.bmp"_s, u"watermark"_s},
        {window->Image3, writePicture(u"Sig.JPG"_s, "JPG"), u"Graphic signature for the INVOICE"_s,
            u"Select the graphic file with your signature scanned:"_s, u"Signature: scan it."_s,
            u"JPG files (*.jpg)|*.jpg|Bitmap files (*.bmp)|*.BMP"_s, u"images/INVOICE_signature.JPG"_s, u"signature"_s},
    };
    for (const auto &c : cases) {
        // Reselects INVOICE each round, so the checks on row 0 and on first() refer to it.
        select(u"INVOICE"_s, ReportsTable::REPORTNAME);
        QString caption, prompt, instructions, filter;
        whenModal<TfrmFormFeatures>([&](TfrmFormFeatures &chooser) {
            caption = chooser.windowTitle();
            prompt = chooser.Label1->text();
            instructions = chooser.Memo1->toPlainText();
            filter = chooser.kind()->filter;
            // A blank choice does nothing: the chooser stays open.
            chooser.BitBtn1Click();
            EXPECT_TRUE(chooser.isVisible());
            chooser.ComboEdit1->setText(c.chosen);
            chooser.BitBtn1->click();
        });
        c.image->click();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(prompt, c.prompt);
        // The instruction file's CRLF line ends are shown as plain newlines in the memo.
        EXPECT_EQ(instructions, QString(c.instructions).replace(u"\r\n"_s, u"\n"_s));
        EXPECT_EQ(filter, c.filter);
        // Compares bytes, so the kept file must be an exact copy of the chosen one.
        EXPECT_EQ(readFile(work + c.target), readFile(c.chosen)) << c.target.toStdString();
        EXPECT_EQ(stored(c.flag).first(), u"1"_s) << c.flag.toStdString();
        // fieldIndex maps the flag's column name to its grid column. The grid must show the new
        // flag as "Yes" without a refresh.
        EXPECT_EQ(table().index(0, ReportsTable::fieldIndex(c.flag)).data().toString(), u"Yes"_s);
    }
    EXPECT_TRUE(scripted->messages.isEmpty()) << messageTexts(*scripted).join(u'|').toStdString();

    // A copy that fails (the chosen file is gone) closes the chooser and leaves the flag alone.
    QSqlQuery(dm.database()).exec(u"UPDATE reports SET signature = 0"_s);
    // The flag is cleared in the database, so the model is refreshed before choosing a file that
    // does not exist. No message is shown for the failed copy.
    table().refresh();
    choose(window->Image3, work + u"Pics/gone.jpg"_s);
    EXPECT_EQ(stored(u"signature"_s).first(), u"0"_s);
    EXPECT_TRUE(scripted->messages.isEmpty());
}

TEST_F(CatalogueTest, ChooserBrowsesPreviewsAndShowsSamples)
{
    ASSERT_TRUE(writeFile(work + u"watermark.bmp"_s, picture("BMP", Qt::gray)));
    ASSERT_TRUE(writeFile(work + u"logo.rtf"_s, "{\\rtf1 sample}"));
    const QString chosen = writePicture(u"w.JPG"_s, "JPG");
    openWindow();
    QString dialogTitle;
    QString directory;
    QStringList nameFilters;
    whenModal<TfrmFormFeatures>([&](TfrmFormFeatures &chooser) {
        // Stands in for the user in the file dialog that ComboEdit1ButtonClick opens. It records
        // what the dialog offers, types `chosen` into its name box and accepts it.
        ModalWatcher<QFileDialog> fileDialog([&](QFileDialog &dialog) {
            dialogTitle = dialog.windowTitle();
            nameFilters = dialog.nameFilters();
            directory = dialog.directory().absolutePath();
            // Typed into the dialog's file name box, as a user would.
            dialog.findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(chosen);
            static_cast<QDialog &>(dialog).accept();
        });
        // The accepted name lands in ComboEdit1. SpeedButton1 then previews the chosen picture,
        // and double-clicking the memo opens the kind's sample. Both go through the opener.
        chooser.ComboEdit1ButtonClick();
        EXPECT_EQ(chooser.ComboEdit1->text(), chosen);
        chooser.SpeedButton1->click();
        chooser.Memo1DblClick();
        chooser.reject();
    });
    window->Image2->click();
    EXPECT_EQ(dialogTitle, u"Search and choose a file"_s);
    EXPECT_EQ(directory, QDir(Useful::MyDocumentsPath()).absolutePath());
    // The pipe-separated filter becomes Qt's form, and each pattern is given in both cases, as in
    // "*.jpg *.JPG".
    EXPECT_EQ(nameFilters, QStringList({u"JPG files (*.jpg *.JPG)"_s, u"Bitmap files (*.bmp *.BMP)"_s}));
    // The two openers run on their own and may finish in either order.
    QStringList both = opened(2);
    both.sort();
    EXPECT_EQ(both, QStringList({chosen, work + u"watermark.bmp"_s}));
    // The chooser was rejected, so the watermark flag must still be 0.
    EXPECT_EQ(stored(u"watermark"_s).first(), u"0"_s);

    // The RTF kind shows the RTF sample through the desktop's program for it.
    whenModal<TfrmFormFeatures>([](TfrmFormFeatures &chooser) {
        chooser.Memo1DblClick();
        chooser.reject();
    });
    window->Image1->click();
    // The log still holds the two earlier lines, so the sample for the RTF kind is the third.
    EXPECT_EQ(opened(3).last(), work + u"logo.rtf"_s);
}

TEST_F(CatalogueTest, ChooserWithoutInstructionsSaysWhichFileIsMissing)
{
    openWindow();
    QString memo = u"unset"_s;
    QString missing;
    // No instruction files exist in this test. The memo stays empty, and a visible label names the
    // instruction file that was looked for.
    whenModal<TfrmFormFeatures>([&](TfrmFormFeatures &chooser) {
        memo = chooser.Memo1->toPlainText();
        missing = chooser.MissingInstructions->isVisible() ? chooser.MissingInstructions->text() : QString();
        chooser.reject();
    });
    window->Image3->click();
    EXPECT_EQ(memo, QString());
    EXPECT_EQ(missing, u"The instructions file "_s + work + u"signature.txt is missing."_s);
}

TEST_F(CatalogueTest, ReportNamesThatLeaveTheImagesFolderAreRefused)
{
    QSqlQuery(dm.database())
        .exec(u"INSERT INTO reports (REPORTNAME, Class, signature) VALUES ('../evil', 'FR3', 1), ('a/b', 'FR3', 1)"_s);
    // Sits exactly where a kept signature for "../evil" would resolve:
    // images/../evil_signature.jpg is work/evil_signature.jpg. It must survive the cancel.
    ASSERT_TRUE(writeFile(work + u"evil_signature.jpg"_s, "keep"));
    openWindow();
    ModalWatcher<TfrmFormFeatures> chooser([](TfrmFormFeatures &c) { c.reject(); });
    for (const QString &report : {u"../evil"_s, u"a/b"_s}) {
        scripted->messages.clear();
        // For each name, choosing and cancelling must each give the same refusal, which makes two
        // messages per name. No chooser may open.
        select(report, ReportsTable::signature);
        window->Image3->click();
        scripted->queueAnswer(ui::IDYES);
        window->StopofusingClick();
        EXPECT_EQ(messageTexts(*scripted),
            QStringList(2, u"The report name ["_s + report + u"] cannot name a file in the images folder"_s));
    }
    EXPECT_EQ(chooser.count(), 0);
    EXPECT_TRUE(QFile::exists(work + u"evil_signature.jpg"_s));
    // targetPath returns an empty path for "..". For a chosen file with no extension, the dot in
    // its folder name "a.b" is not taken as one, so the target has no extension.
    EXPECT_EQ(Features::targetPath(work, u".."_s, *Features::kind(u"SGN"_s), u"a.jpg"_s), QString());
    EXPECT_EQ(Features::targetPath(work, u"INVOICE"_s, *Features::kind(u"SGN"_s), u"/p/a.b/noext"_s),
        work + u"images/INVOICE_signature"_s);
}

// The demo installation brings the instructions and samples every kind of the chooser shows.
TEST_F(CatalogueTest, DemoInstallationHasInstructionsAndSamples)
{
    // Points the chooser at the instructions and samples shipped with the examples, instead of the
    // temporary folder.
    settings.DependenciesFolder = QStringLiteral(QUOR_EXAMPLES) + u"/features/"_s;
    openWindow();
    select(u"INVOICE"_s, ReportsTable::REPORTNAME);
    for (QToolButton *image : {window->Image1, window->Image2, window->Image3}) {
        QString instructions;
        bool missing = true;
        const FeatureKind *kind = nullptr;
        whenModal<TfrmFormFeatures>([&](TfrmFormFeatures &chooser) {
            instructions = chooser.Memo1->toPlainText();
            missing = chooser.MissingInstructions->isVisible();
            kind = chooser.kind();
            chooser.reject();
        });
        image->click();
        ASSERT_TRUE(kind);
        EXPECT_FALSE(missing) << kind->code.toStdString();
        // Needs more than 100 characters of instructions for each kind. An RTF sample must start
        // with {\rtf1, and any other sample must load as an image.
        EXPECT_GT(instructions.size(), 100) << kind->code.toStdString();
        const QString sample = settings.DependenciesFolder + kind->sampleFile;
        if (kind->rtf())
            EXPECT_TRUE(readFile(sample).startsWith("{\\rtf1")) << sample.toStdString();
        else
            EXPECT_FALSE(QImage(sample).isNull()) << sample.toStdString();
    }
}

// A second watermark of another type stays beside the first; review and cancel take the first
// file in name order, whatever the case.
TEST_F(CatalogueTest, ReviewAndCancelActOnTheFirstMatch)
{
    openWindow();
    select(u"INVOICE"_s, ReportsTable::REPORTNAME);
    // A JPG and then a BMP watermark give two kept files, because the extension is part of the
    // target name. The second choice does not replace the first.
    choose(window->Image2, writePicture(u"w1.JPG"_s, "JPG"));
    choose(window->Image2, writePicture(u"w2.bmp"_s, "BMP"));
    const QString bmp = work + u"images/INVOICE_watermark.bmp"_s;
    const QString jpg = work + u"images/INVOICE_watermark.JPG"_s;
    ASSERT_TRUE(QFile::exists(bmp) && QFile::exists(jpg));

    // Only on the three flag columns.
    select(u"INVOICE"_s, ReportsTable::DESCRIP);
    // On a column other than the three flags, review and cancel do nothing: no opener call and no
    // message.
    window->Seewhat->trigger();
    window->Stopofusing->trigger();
    select(u"INVOICE"_s, ReportsTable::watermark);
    window->Seewhat->trigger();
    // The BMP comes first because names are compared regardless of case. By raw character codes
    // "JPG" would sort before "bmp".
    EXPECT_EQ(opened(1), QStringList({bmp}));
    EXPECT_TRUE(scripted->messages.isEmpty());

    // No keeps both the file and the flag. Yes deletes only the first match, the BMP, clears the
    // flag and leaves the JPG.
    scripted->queueAnswer(ui::IDNO);
    window->Stopofusing->trigger();
    EXPECT_TRUE(QFile::exists(bmp));
    EXPECT_EQ(stored(u"watermark"_s).first(), u"1"_s);
    scripted->queueAnswer(ui::IDYES);
    window->Stopofusing->trigger();
    EXPECT_FALSE(QFile::exists(bmp));
    EXPECT_TRUE(QFile::exists(jpg));
    EXPECT_EQ(stored(u"watermark"_s).first(), u"0"_s);
    ASSERT_EQ(scripted->messages.size(), 2);
    for (const ui::Message &m : scripted->messages) {
        EXPECT_EQ(m.text, u"Are you sure you wish to cancel using watermark on this report?"_s);
        EXPECT_EQ(m.caption, u"Please: answer with caution"_s);
        EXPECT_EQ(m.style, 292);
    }
    // With the flag clear there is nothing to cancel.
    window->Stopofusing->trigger();
    EXPECT_EQ(scripted->messages.size(), 2);
}

TEST_F(CatalogueTest, CancelWithTheFileMissingClearsTheFlag)
{
    // Flags are set without any kept file, so the cancel finds nothing to delete.
    QSqlQuery(dm.database()).exec(u"UPDATE reports SET logoRTF = 1, signature = 1 WHERE REPORTNAME = 'INVOICE'"_s);
    openWindow();
    select(u"INVOICE"_s, ReportsTable::logoRTF);
    scripted->queueAnswer(ui::IDYES);
    window->StopofusingClick();
    EXPECT_EQ(
        messageTexts(*scripted), QStringList({u"Are you sure you wish to cancel using RTF logo on this report?"_s}));
    // Only logoRTF, the flag of the selected column, is cleared. The signature flag keeps its 1.
    EXPECT_EQ(stored(u"logoRTF, signature"_s).first(), u"0|1"_s);
    EXPECT_EQ(table().index(0, ReportsTable::logoRTF).data().toString(), QString());
}

TEST_F(CatalogueTest, RemarksEditorOpensOnEnterOrDoubleClickOnRemarks)
{
    openWindow();
    {
        // Scoped so that this watcher only counts editors opened while the current column is not
        // remarks. Neither Return nor double click may open one there.
        ModalWatcher<TfrmFormRemarks> none([](TfrmFormRemarks &r) { r.reject(); });
        select(u"INVOICE"_s, ReportsTable::DESCRIP);
        sendKey(window->DBGrid1, Qt::Key_Return);
        window->DBGrid1DblClick();
        QCoreApplication::processEvents();
        EXPECT_EQ(none.count(), 0);
    }

    select(u"INVOICE"_s, ReportsTable::remarks);
    QString shownText = u"unset"_s;
    // INVOICE has no remarks yet, so the editor opens empty. "Ok-save" writes the new text to the
    // database and updates the window's memo.
    whenModal<TfrmFormRemarks>([&](TfrmFormRemarks &editor) {
        shownText = editor.DBMemo1->toPlainText();
        EXPECT_EQ(editor.Button1->text(), u"&Ok-save"_s);
        editor.DBMemo1->setPlainText(u"Printed on letterhead.\nTwo copies."_s);
        editor.Button1->click();
    });
    sendKey(window->DBGrid1, Qt::Key_Return);
    EXPECT_EQ(shownText, QString());
    EXPECT_EQ(stored(u"remarks"_s).first(), u"Printed on letterhead.\nTwo copies."_s);
    EXPECT_EQ(window->DBMemo1->toPlainText(), u"Printed on letterhead.\nTwo copies."_s);

    // Cancel, and Escape, keep the remarks.
    whenModal<TfrmFormRemarks>([&](TfrmFormRemarks &editor) {
        shownText = editor.DBMemo1->toPlainText();
        editor.DBMemo1->setPlainText(u"thrown away"_s);
        editor.Button2->click();
    });
    window->DBGrid1DblClick();
    EXPECT_EQ(shownText, u"Printed on letterhead.\nTwo copies."_s);
    whenModal<TfrmFormRemarks>([&](TfrmFormRemarks &editor) {
        editor.DBMemo1->setPlainText(u"thrown away too"_s);
        sendKey(&editor, Qt::Key_Escape);
    });
    sendKey(window->DBGrid1, Qt::Key_Enter);
    EXPECT_EQ(stored(u"remarks"_s).first(), u"Printed on letterhead.\nTwo copies."_s);
    EXPECT_EQ(table().state(), ReportsTable::State::Browse);
}

TEST_F(CatalogueTest, F11OpensTheDocumentOrTheDesigner)
{
    // Named in upper case while the stored REPORTFILE is letter.doc, so F11 has to find the
    // document regardless of case.
    ASSERT_TRUE(writeFile(settings.TemplatesFolder + u"/LETTER.DOC"_s, "doc"));
    openWindow();
    // DOC: the document through the desktop opener, found whatever its case; XLS: nothing.
    select(u"LETTER"_s, ReportsTable::DESCRIP);
    sendKey(window->DBGrid1, Qt::Key_F11);
    select(u"SHEET"_s, ReportsTable::DESCRIP);
    sendKey(window->DBGrid1, Qt::Key_F11);
    EXPECT_EQ(opened(1), QStringList({settings.TemplatesFolder + u"/LETTER.DOC"_s}));
    EXPECT_TRUE(scripted->messages.isEmpty());

    // FR3 with its template missing.
    select(u"INVOICE"_s, ReportsTable::DESCRIP);
    sendKey(window->DBGrid1, Qt::Key_F11);
    // With no template present, the message names the path built from the stored REPORTFILE,
    // INVOICE.fr3.
    EXPECT_EQ(messageTexts(*scripted),
        QStringList(
            {u"There are problems with the \r\n["_s + settings.TemplatesFolder + u"/INVOICE.fr3]. Contact Quor."_s}));
    // With the template there but no designer in this version.
    ASSERT_TRUE(writeFile(settings.TemplatesFolder + u"/invoice.FR3"_s, "<TfrxReport/>"));
    scripted->messages.clear();
    sendKey(window->DBGrid1, Qt::Key_F11);
    sendKey(window->DBGrid1, Qt::Key_F12);
    EXPECT_EQ(messageTexts(*scripted),
        QStringList(2, u"The report designer is not part of this version of Quor Zuduver Client"_s));
    EXPECT_FALSE(frame.active);
    EXPECT_FALSE(frame.designerIndicatorShown());
    ASSERT_TRUE(window);

    // A designer that cannot open the template: the window stays, the flag goes back.
    QStringList calls;
    bool accept = false;
    // The hook records each file with whether the designer flag and indicator were on during the
    // call. Its return value says whether the template could be opened.
    windows.designer = [&](MainFrame &f, const QString &file) {
        calls.append(file + (f.designerActive() && frame.designerIndicatorShown() ? u" active"_s : u" inactive"_s));
        return accept;
    };
    scripted->messages.clear();
    sendKey(window->DBGrid1, Qt::Key_F11);
    // A refused template gives the same problem message, naming the file as found on disk. The
    // flag and indicator must be off again afterwards and the window still open.
    EXPECT_EQ(messageTexts(*scripted),
        QStringList(
            {u"There are problems with the \r\n["_s + settings.TemplatesFolder + u"/invoice.FR3]. Contact Quor."_s}));
    EXPECT_FALSE(frame.active);
    EXPECT_FALSE(frame.designerIndicatorShown());
    ASSERT_TRUE(window);

    // The designer runs with the flag and the indicator; when it closes, so does the window.
    accept = true;
    // Records the second call in `calls`; the first came from the refused attempt. When the
    // designer returns, the window closes, its deferred deletion is run, the flag and indicator
    // are off and the menu item is enabled again.
    sendKey(window->DBGrid1, Qt::Key_F11);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls,
        QStringList({settings.TemplatesFolder + u"/invoice.FR3 active"_s,
            settings.TemplatesFolder + u"/invoice.FR3 active"_s}));
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(frame.active);
    EXPECT_FALSE(frame.designerIndicatorShown());
    EXPECT_TRUE(frame.menuItem(u"Reports1"_s)->isEnabled());

    // F12: the designer on an empty report in a fresh window.
    calls.clear();
    openWindow();
    // F12 pressed in the memo opens the designer with an empty file name, so only " active" is
    // recorded. The window then closes as after F11.
    sendKey(window->DBMemo1, Qt::Key_F12);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls, QStringList({u" active"_s}));
    EXPECT_TRUE(window.isNull());
}

// A Word form whose template is a ".docx" (the demo's letter): the grid shows the file the jobs are
// merged into, F11 opens that one, and a form without any template says what was looked for.
TEST_F(CatalogueTest, F11OpensTheWordTemplateTheJobsUse)
{
    // Only a .docx exists, while LETTER's stored file is letter.doc.
    ASSERT_TRUE(writeFile(settings.TemplatesFolder + u"/letter.docx"_s, "docx"));
    openWindow();
    const auto shown = [&](const QString &report) {
        for (int row = 0; row < table().rowCount(); ++row) {
            if (table().index(row, ReportsTable::REPORTNAME).data().toString() == report)
                return table().index(row, ReportsTable::REPORTFILE).data().toString();
        }
        return QString();
    };
    // A Word form shows the template file that is actually present, while the database keeps the
    // stored name.
    EXPECT_EQ(shown(u"LETTER"_s), u"letter.docx"_s);
    EXPECT_EQ(shown(u"INVOICE"_s), u"INVOICE.fr3"_s); // other classes show what is stored
    EXPECT_EQ(stored(u"REPORTFILE"_s).value(1), u"letter.doc"_s); // the stored name stays
    select(u"LETTER"_s, ReportsTable::DESCRIP);
    sendKey(window->DBGrid1, Qt::Key_F11);
    EXPECT_EQ(opened(1), QStringList({settings.TemplatesFolder + u"/letter.docx"_s}));
    EXPECT_TRUE(scripted->messages.isEmpty()) << messageTexts(*scripted).join(u'\n').toStdString();

    // With no template left, the message lists all four names tried, each built from the stored
    // base name letter.
    ASSERT_TRUE(QFile::remove(settings.TemplatesFolder + u"/letter.docx"_s));
    scripted->messages.clear();
    sendKey(window->DBGrid1, Qt::Key_F11);
    EXPECT_EQ(messageTexts(*scripted),
        QStringList {u"There is no Word template for the form LETTER in "_s + settings.TemplatesFolder
            + u": none of letter.doc, letter.docx, letter.odt or letter.rtf is there."_s});
}

// A watermark chosen through the window reaches the PDF of a demo job.
TEST_F(CatalogueTest, ChosenWatermarkIsRendered)
{
    // pdfimages is needed to count the pictures in the rendered PDF. Without it the test is
    // skipped, unless tools are required.
    if (const QString missing = missingTools({u"pdfimages"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED(missing.toStdString());
    const QString examples = QStringLiteral(QUOR_EXAMPLES);
    settings.XmlFolder = work + u"XMLs"_s;
    settings.SavedReportsFolder = work + u"saved"_s;
    QDir().mkpath(settings.XmlFolder);
    QDir().mkpath(settings.SavedReportsFolder);
    ASSERT_TRUE(QFile::copy(examples + u"/templates/invoice.fr3"_s, settings.TemplatesFolder + u"/invoice.fr3"_s));
    ASSERT_TRUE(QFile::copy(examples + u"/XMLs/job-invoice-1001.xml"_s, settings.XmlFolder + u"/job.xml"_s));
    // The demo job's form, as the template updates catalogue it.
    QSqlQuery(dm.database())
        .exec(
            u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class) VALUES ('invoice', 'invoice.fr3', '1.0', 'FR3')"_s);
    // Loads the demo job from XmlFolder into the database, so RenderToFile has data for INV1001.
    TfrmParsingXML loader(settings, dm);
    ASSERT_TRUE(loader.Analize());
    TfrmFRF frf(dm);
    Reporting reporting(settings, dm, frf);
    // pdfimages -list prints two header lines and then one line per picture. Dropping the headers
    // leaves one line for each image in the PDF.
    const auto images = [](const QString &pdf) {
        QProcess p;
        p.start(u"pdfimages"_s, {u"-list"_s, pdf});
        p.waitForFinished(30000);
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2);
        return lines;
    };
    // Rendered before any watermark is chosen, so the PDF must hold no pictures.
    const QString without = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false);
    ASSERT_FALSE(without.isEmpty());
    EXPECT_EQ(images(without), QStringList());

    openWindow();
    // Selects the lowercase 'invoice' row added above, not INVOICE from SetUp, since select
    // compares names exactly.
    select(u"invoice"_s, ReportsTable::REPORTNAME);
    choose(window->Image2, writePicture(u"stamp.jpg"_s, "JPG", QColor(0x20, 0x60, 0xc0)));
    ASSERT_TRUE(QFile::exists(work + u"images/invoice_watermark.jpg"_s));
    // The same job rendered again must now hold one picture, the 64 by 48 one from picture(), at
    // its own size.
    const QString with = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false);
    const QStringList lines = images(with);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    // The picture as chosen: 64 by 48 pixels.
    EXPECT_TRUE(lines.first().simplified().contains(u" image 64 48 "_s)) << lines.first().toStdString();
}

} // namespace
