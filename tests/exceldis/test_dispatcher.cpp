/*
 * Drives the dispatcher's main window, TForm1, through its command-line modes, the running
 * program, the status window and FTP downloads. Message boxes are scripted so their texts and
 * captions can be checked. The Dispatcher fixture sets QUOR_OPENER and installs the scripted
 * message backend before each test. Descriptors, ini files and workbooks are written to a
 * temporary program folder. Download adds a local FTP test server that serves out/desc.txt,
 * creates the txt folder and writes an ini pointing at the server's port.
 */
#include "xlsxreader.h"
#include <quor/exceldis/QuorExcelDispatcher.h>
#include <quor/exceldis/status.h>

#include <quor/platform/ui.h>
#include <quor_config.h>
#include <scriptedmessages.h>
#include <testservers.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The fixed start of error messages; a processing error is expected as this text followed by the
// line report.
const QString supportText = u"An error has ocurred. Please contact Quor Customer Support at "_s
    + QStringLiteral(QUOR_SUPPORT_EMAIL) + u" with the following message:\r\nError message:"_s;

class Dispatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("QUOR_OPENER", "true");
        // Message boxes go to the scripted backend, and the tests read its recorded messages.
        messages = &ui::useScripted();
        folder = program.path() + u'/';
    }

    QString writeDescriptor(const QString &name, const QByteArray &text)
    {
        const QString path = program.filePath(name);
        writeFile(path, text);
        return path;
    }

    QJsonObject cells(const QString &workbook)
    {
        QString error;
        const QJsonObject sheet = readWorkbook(workbook, &error);
        EXPECT_FALSE(sheet.isEmpty()) << error.toStdString();
        return sheet[u"cells"_s].toObject();
    }

    QTemporaryDir program;
    QString folder;
    ui::ScriptedBackend *messages = nullptr;
};

} // namespace

TEST_F(Dispatcher, MainWindowCaptionAndFocusOnTheFirstEmptyField)
{
    writeFile(folder + u"quorexceldis.ini"_s, "[general]\r\nftpip=host\r\nftpuser=me\r\n");
    TForm1 form(folder);
    EXPECT_EQ(form.windowTitle(), u"Quor Excel Dispatcher by Tarmel (r) - "_s + QStringLiteral(QUOR_COMPANY_NAME));
    EXPECT_EQ(form.ftpip->text(), u"host"_s);
    EXPECT_EQ(form.ftppass->echoMode(), QLineEdit::Password);
    form.show();
    // On showing, focus goes to the first empty FTP field; the ini fills the address and user, so
    // that is the password.
    EXPECT_EQ(form.focusWidget(), form.ftppass);

    form.ftppass->setText(u"pw"_s);
    form.ftpremotedir->setText(u"  "_s); // blanks only count as empty
    // Hiding and showing the form again repeats the choice of focus.
    form.hide();
    form.show();
    EXPECT_EQ(form.focusWidget(), form.ftpremotedir);
}

TEST_F(Dispatcher, HiddenModeProcessesTheDescriptorIntoAWorkbookBesideIt)
{
    const QString path = writeDescriptor(
        u"in put.txt"_s, "R1C1\t12.5\tN\r\nR2C2\t00123\tS\t[NOTE(\"a\r\nb\")]\r\n\r\nR3C1\t=A1*2\tF\r\n");
    TForm1 form(folder);
    // With -p the descriptor is processed without showing the window. The workbook is saved beside
    // it under the same name with xlsx instead of txt, spaces kept.
    EXPECT_EQ(form.runCommandLine(u"/opt/quor/quorexceldis -p "_s + path), TForm1::Mode::Hidden);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(messages->messages.isEmpty());
    EXPECT_FALSE(form.excelConnected());
    EXPECT_EQ(form.workbookPath(), program.filePath(u"in put.xlsx"_s));
    const QJsonObject c = cells(form.workbookPath());
    EXPECT_EQ(c[u"A1"_s].toObject()[u"value"_s].toDouble(), 12.5);
    EXPECT_EQ(c[u"B2"_s].toObject()[u"value"_s].toString(), u"00123"_s);
    EXPECT_EQ(c[u"B2"_s].toObject()[u"comment"_s].toString(), u"a\nb"_s);
    EXPECT_EQ(c[u"A3"_s].toObject()[u"value"_s].toString(), u"=A1*2"_s);
    EXPECT_EQ(form.statusWindow(), nullptr); // closed at the end of a complete run
}

TEST_F(Dispatcher, ProgramProcessesALocalDescriptorWithAndWithoutSpeedup)
{
    // The program reads quorexceldis.ini from its own folder, so it runs from a copy there.
    const QString binary = program.filePath(u"quorexceldis"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUOREXCELDIS_PATH), binary));
    const QString path = writeDescriptor(u"run.txt"_s, "R1C1\t00123\tS\r\nR1C2\t=1+1\tF\t[BEEP()]\r\n");
    // Each pass rewrites the ini and removes the earlier workbook, so a file left by the first
    // pass cannot satisfy the second.
    for (const char *speedup : {"0", "1"}) {
        writeFile(folder + u"quorexceldis.ini"_s, QByteArray("[ForVrinUse]\r\nspeedup=") + speedup + "\r\n");
        QFile::remove(program.filePath(u"run.xlsx"_s));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI program run without a display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QUOR_OPENER"_s, u"true"_s);
        run.setProcessEnvironment(environment);
        run.start(binary, {u"-p"_s, path});
        ASSERT_TRUE(run.waitForFinished(30000)) << speedup;
        EXPECT_EQ(run.exitCode(), 0) << speedup << run.readAllStandardError().toStdString();
        const QJsonObject c = cells(program.filePath(u"run.xlsx"_s));
        EXPECT_EQ(c[u"A1"_s].toObject()[u"value"_s].toString(), u"00123"_s) << speedup;
        EXPECT_TRUE(c[u"A1"_s].toObject()[u"quote"_s].toBool()) << speedup;
        EXPECT_EQ(c[u"B1"_s].toObject()[u"value"_s].toString(), u"=1+1"_s) << speedup;
        QFile log(program.filePath(u"run.log"_s));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << speedup;
        // BEEP is not supported, so it is written to run.log beside the descriptor and the run
        // still succeeds.
        EXPECT_EQ(log.readAll(), "Macro command not supported, skipped: Line 2: BEEP()\n") << speedup;
    }

    // Without a display the message goes to standard error.
    QProcess missing;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    missing.setProcessEnvironment(environment);
    missing.start(binary, {u"-p"_s, folder + u"missing.txt"_s});
    ASSERT_TRUE(missing.waitForFinished(30000));
    EXPECT_EQ(missing.exitCode(), 1); // no workbook: never a success
    EXPECT_TRUE(
        missing.readAllStandardError().contains((u"Unable to open file "_s + folder + u"missing.txt"_s).toLocal8Bit()));
}

TEST_F(Dispatcher, CommandLineModes)
{
    const QString path = writeDescriptor(u"d.txt"_s, "R1C1\t1\tN\r\n");
    struct Case
    {
        // A blank or absent argument gives interactive mode with no message, while a missing file
        // still runs hidden and reports it.
        QString commandLine;
        TForm1::Mode mode;
        QStringList messages;
    } cases[] = {
        {u"/opt/quor/quorexceldis -p    "_s, TForm1::Mode::Interactive, {}},
        {u"/opt/quor/quorexceldis"_s, TForm1::Mode::Interactive, {}},
        {u"/opt/quor/quorexceldis -p "_s + folder + u"missing.txt"_s, TForm1::Mode::Hidden,
            {u"Unable to open file "_s + folder + u"missing.txt"_s}},
        // -p wins over -f, so no download is tried.
        {u"/opt/quor/quorexceldis -f x.txt -p "_s + path, TForm1::Mode::Hidden, {}},
    };
    for (const Case &c : cases) {
        // The scripted backend keeps messages across forms, so they are cleared before each case.
        messages->messages.clear();
        TForm1 form(folder);
        EXPECT_EQ(form.runCommandLine(c.commandLine), c.mode) << c.commandLine.toStdString();
        EXPECT_EQ(messageTexts(*messages), c.messages) << c.commandLine.toStdString();
    }
}

TEST_F(Dispatcher, UnreadableDescriptorIsReported)
{
    const QString path = program.filePath(u"folder.txt"_s);
    QDir().mkpath(path); // exists, but cannot be read as a file
    TForm1 form(folder);
    EXPECT_EQ(form.runCommandLine(u"quorexceldis -p "_s + path), TForm1::Mode::Hidden);
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages[0].text, u"Unable to open file "_s + path + u" (file to open is a directory)"_s);
    // No workbook path is set when the descriptor cannot be opened.
    EXPECT_TRUE(form.workbookPath().isEmpty());
}

TEST_F(Dispatcher, ProcessingErrorIsReportedAndThePartialWorkbookKept)
{
    const QString path = writeDescriptor(u"bad.txt"_s, "R1C1\tkept\tS\r\n\r\nR2C1\tx\tS\t[BORDER(9)]\r\n");
    TForm1 form(folder);
    form.runCommandLine(u"quorexceldis -p "_s + path);
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages[0].text,
        supportText + u"Line#: 3\r\nBORDER(9)\r\nBORDER: argument 1 must be between 0 and 7"_s);
    EXPECT_EQ(messages->messages[0].caption, u"Attention"_s);
    EXPECT_FALSE(form.excelConnected());
    EXPECT_FALSE(form.trayActive());
    // The workbook is still saved with the line before the error.
    EXPECT_EQ(cells(program.filePath(u"bad.xlsx"_s))[u"A1"_s].toObject()[u"value"_s].toString(), u"kept"_s);
}

TEST_F(Dispatcher, StopFromTheTrayMenuShowsThePartialWorkbook)
{
    QByteArray text;
    for (int i = 1; i <= 2500; ++i)
        text += "R" + QByteArray::number(i) + "C1\t" + QByteArray::number(i) + "\tN\r\n";
    const QString path = writeDescriptor(u"long.txt"_s, text);
    // With debug=1 the status window shows each line and fills its memo.
    writeFile(folder + u"quorexceldis.ini"_s, "[ForVrinUse]\r\ndebug=1\r\n");
    TForm1 form(folder);
    bool trayWasOn = false;
    QString lineShown;
    qsizetype memoLines = 0;
    // linesProcessed reports progress. At 1200 lines the test looks at the status window and
    // triggers the tray menu's stop action while the run is still going.
    QObject::connect(&form, &TForm1::linesProcessed, &form, [&](qint64 lines) {
        if (lines == 1200) {
            trayWasOn = form.trayActive();
            TForm2 *status = form.statusWindow();
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->width(), 619);
            EXPECT_TRUE(status->Panel1->isVisible());
            lineShown = status->StatusBar->currentMessage();
            memoLines = status->Memo2->blockCount(); // cleared at line 1000
            form.StopsQuorExcel->trigger();
        }
    });
    form.runCommandLine(u"quorexceldis -p "_s + path);
    EXPECT_TRUE(trayWasOn);
    EXPECT_FALSE(form.trayActive());
    EXPECT_EQ(lineShown, u"Line: 1200"_s);
    // 1200 lines shown minus the 1000 before the clear leaves 200 blocks.
    EXPECT_EQ(memoLines, 200);
    const QJsonObject c = cells(program.filePath(u"long.xlsx"_s));
    EXPECT_EQ(c[u"A1199"_s].toObject()[u"value"_s].toDouble(), 1199);
    // The stop marks the 1200th cell, and nothing after it is written.
    EXPECT_EQ(c[u"A1200"_s].toObject()[u"value"_s].toString(), u"STOPPED BY USER"_s);
    EXPECT_FALSE(c.contains(u"A1201"_s));
}

class Download : public Dispatcher
{
protected:
    void SetUp() override
    {
        Dispatcher::SetUp();
        // The served file lies under out/, which matches ftpremotedir=out in the ini written
        // below.
        ASSERT_TRUE(writeFile(root.filePath(u"out/desc.txt"_s), "R1C1\tfrom ftp\tS\r\n"));
        // The server accepts user host with password pw, the same pair the ini gives.
        server = std::make_unique<FtpTestServer>(root.path(), u"host"_s, u"pw"_s);
        ASSERT_TRUE(server->isRunning()) << server->errorString().toStdString();
        // Downloads land in the txt folder of the program folder, which is created here first.
        QDir().mkpath(folder + u"txt"_s);
        // The server's port goes after the address, following a colon.
        writeFile(folder + u"quorexceldis.ini"_s,
            u"[general]\r\nftpip=127.0.0.1:%1\r\nftpuser=host\r\nftppass=pw\r\nftpremotedir=out\r\n"_s
                .arg(server->port())
                .toUtf8());
    }
    QTemporaryDir root;
    std::unique_ptr<FtpTestServer> server;
};

TEST_F(Download, InteractiveDownloadKeepsTheRemoteName)
{
    TForm1 form(folder);
    ASSERT_EQ(form.runCommandLine(u"quorexceldis"_s), TForm1::Mode::Interactive);
    form.show();
    form.ftpremotefilename->setText(u"desc.txt"_s);
    form.ftppass->setText(u"pw"_s);
    // The click downloads into txt/ under the remote name, processes the file, and hides the
    // window.
    form.BitBtn1Click();
    EXPECT_TRUE(messages->messages.isEmpty()) << messages->messages.value(0).text.toStdString();
    EXPECT_EQ(readFile(folder + u"txt/desc.txt"_s), QByteArray("R1C1\tfrom ftp\tS\r\n"));
    EXPECT_TRUE(
        form.console->toPlainText().startsWith(u"Downloading...\nChatting with Excel...\nProcessing file..."_s));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(cells(folder + u"txt/desc.xlsx"_s)[u"A1"_s].toObject()[u"value"_s].toString(), u"from ftp"_s);

    // A name that would leave the "txt" folder is refused.
    TForm1 again(folder);
    again.show();
    again.ftpremotefilename->setText(u"../desc.txt"_s);
    again.BitBtn1Click();
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages[0].text, u"The remote file name \"../desc.txt\" is not a plain file name"_s);
    EXPECT_FALSE(QFile::exists(folder + u"desc.txt"_s));
    // A refused name ends the run, leaving the form terminating.
    EXPECT_TRUE(again.terminating());
}

TEST_F(Download, HiddenModeStoresTheFixedNameAndNeverOverwrites)
{
    {
        TForm1 form(folder);
        // A hidden -f run always stores the download as 000OSK.txt in txt/, whatever the remote
        // name, and the workbook takes the same name.
        EXPECT_EQ(form.runCommandLine(u"quorexceldis -f out/desc.txt"_s), TForm1::Mode::Hidden);
        EXPECT_TRUE(messages->messages.isEmpty()) << messages->messages.value(0).text.toStdString();
        EXPECT_EQ(readFile(folder + u"txt/000OSK.txt"_s), QByteArray("R1C1\tfrom ftp\tS\r\n"));
        EXPECT_EQ(form.workbookPath(), folder + u"txt/000OSK.xlsx"_s);
    }
    // The leftover file of the first run makes the second download fail, and it is left alone.
    writeFile(folder + u"txt/000OSK.txt"_s, "leftover");
    TForm1 form(folder);
    form.runCommandLine(u"quorexceldis -f out/desc.txt"_s);
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages[0].caption, u"Attention"_s);
    EXPECT_EQ(messages->messages[0].text, u"Destination file already exists: "_s + folder + u"txt/000OSK.txt"_s);
    EXPECT_TRUE(form.terminating());
    // The existing file keeps its contents, because the download is refused rather than written
    // over it.
    EXPECT_EQ(readFile(folder + u"txt/000OSK.txt"_s), QByteArray("leftover"));
}

TEST_F(Download, WrongPasswordIsReportedAndTheSettingsAreSaved)
{
    TForm1 form(folder);
    form.show();
    form.ftppass->setText(u"wrong"_s);
    form.ftpremotefilename->setText(u"desc.txt"_s);
    // The password typed in the form is wrong, so the download is refused.
    form.BitBtn1Click();
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages[0].text, u"Access denied: 530 (server: 530 Authentication failed.)"_s);
    EXPECT_FALSE(QFile::exists(folder + u"txt/desc.txt"_s));
    EXPECT_TRUE(form.isVisible()); // the user can correct the password
    // The settings typed in the form are saved to the ini even though the download then fails.
    EXPECT_TRUE(readFile(folder + u"quorexceldis.ini"_s).contains("ftppass=wrong"));
}
