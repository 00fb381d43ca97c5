#include "dispatchfixture.h"

#include "testwindows.h"
#include <quor/shared/useful.h>
#include <quor/zuduver/data/rostercolumns.h>
#include <quor/zuduver/mail/MailerCode.h>
#include <quor/zuduver/mail/mailer.h>
#include <quor/zuduver/processing/roster.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

// The roster window on the offscreen platform, over a roster filled by the dispatch fill.
class RosterTest : public DispatchFixture
{
protected:
    void SetUp() override
    {
        DispatchFixture::SetUp();
        settings.dontwannasendmails = false;
        // The program's own composer: without a person it is not opened, and nothing outside the
        // test is started.
        settings.AllwaysUseOurMailDispatcher = true;
        roster.setProcessor(&processor);
    }
    // Fills the roster from the jobs added and shows it.
    void open()
    {
        JobDispatch dispatch(settings, dm, processor);
        dispatch.FillRoster();
        roster.openRoster();
    }
    QStringList table(const QString &columns = u"FILENAME, Status, PRINT, SAVE, WANTEMAIL"_s)
    {
        return rows(u"SELECT "_s + columns + u" FROM roster ORDER BY rowid"_s);
    }
    void focus(int row, int column) { roster.gridZuduver->setCurrentIndex(roster.model()->index(row, column)); }
    // Opens the program's mail composer when a job is mailed, and records each one it shows (its
    // "To" and the names of its attachments) before cancelling it.
    std::unique_ptr<ModalWatcher<TfrmMailer>> recordComposers()
    {
        scripted->setInteractive(true);
        return std::make_unique<ModalWatcher<TfrmMailer>>([this](TfrmMailer &mailer) {
            QStringList names;
            for (int i = 0; i < mailer.lvAttachments->topLevelItemCount(); ++i)
                names.append(mailer.lvAttachments->topLevelItem(i)->text(0));
            composers.append(mailer.edtTo->text() + u" <- "_s + names.join(u", "_s));
            mailer.btnCancel->click();
        });
    }
    QStringList composers;

    TfrmRoster roster {settings, dm};
};

TEST_F(RosterTest, GridShowsTheItemsAndTheDetailColumns)
{
    addJob(u"invoice"_s, 31, u"J1"_s, u"FR3"_s, u"a@example.com"_s, 3, u"Consignee\r\n"_s,
        u"UPDATE [ROSTER] SET [Consignee]='Acme' WHERE ([FORM_NAME] = 'invoice' AND [FILENAME] = 'J1');"_s);
    addJob(u"manifest"_s, 4, u"J2"_s);
    open();

    RosterModel *model = roster.model();
    QStringList captions;
    for (int i = 0; i < model->columnCount(); ++i)
        captions.append(model->headerData(i, Qt::Horizontal).toString());
    EXPECT_EQ(captions,
        QStringList({u"Status"_s, u"Form name"_s, u"File name"_s, u"PRINT"_s, u"SAVE"_s, u"EMAIL"_s, u"copies"_s,
            u"Type"_s, u""_s, u"Consignee"_s}));
    for (int i = 0; i < model->columnCount(); ++i)
        EXPECT_EQ(roster.gridZuduver->isColumnHidden(i), i == RosterModel::FormType || i == RosterModel::Email) << i;
    EXPECT_EQ(roster.gridZuduver->horizontalHeader()->sectionSize(RosterModel::FormName), 223);
    EXPECT_EQ(model->data(model->index(0, RosterModel::Print), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(model->data(model->index(0, RosterModel::Save), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_EQ(model->data(model->index(0, RosterModel::Copies)).toInt(), 3);
    EXPECT_EQ(model->data(model->index(0, 9)).toString(), u"Acme"_s);
    EXPECT_TRUE(roster.isVisible());
    EXPECT_EQ(roster.currentRow(), 0);

    // A check box and the copies cell are written to the table at once; other cells are not edited.
    EXPECT_TRUE(model->setData(model->index(1, RosterModel::WantEmail), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model->setData(model->index(1, RosterModel::Copies), u"4"_s, Qt::EditRole));
    EXPECT_FALSE(model->flags(model->index(1, RosterModel::FormName)) & Qt::ItemIsEditable);
    EXPECT_EQ(table(u"FILENAME, WANTEMAIL, Copies"_s), QStringList({u"J1|1|3"_s, u"J2|1|4"_s}));

    // The record position while it is shown.
    roster.focusRow(1);
    EXPECT_EQ(roster.statusPanel(2), u"Rec.No.:2 of 2"_s);
}

TEST_F(RosterTest, ProcessSelectedItems)
{
    addJob(u"invoice"_s, 1, u"J1"_s, u"FR3"_s, u"to@example.com"_s, 2);
    addJob(u"manifest"_s, 0, u"J2"_s);
    open();
    // J1 marked for all three actions.
    roster.model()->setField(0, u"SAVE"_s, 1);
    roster.model()->setField(0, u"WANTEMAIL"_s, 1);

    roster.btnProcessClick();

    EXPECT_EQ(processor.calls,
        QStringList({u"ProcessJob invoice 1 FR3 J1 2"_s, u"RenderToFile invoice FR3 J1 1"_s,
            u"ProcessJob invoice 4 FR3 J1 2"_s}));
    EXPECT_EQ(table(), QStringList({u"J1|Saved|0|0|0"_s, u"J2|NULL|0|0|0"_s}));
    EXPECT_TRUE(roster.btnProcess->isEnabled());
    EXPECT_FALSE(roster.Panel2->isVisible());
    EXPECT_EQ(roster.statusPanel(3), QString());

    // With "Never send mails" on, the e-mail mark and its row stay as they are and no composer
    // opens; the same pass with the setting off, the control, mails the row.
    const auto watcher = recordComposers();
    processor.calls.clear();
    settings.dontwannasendmails = true;
    roster.model()->setField(1, u"WANTEMAIL"_s, 1);
    roster.model()->setField(1, u"PRINT"_s, 1);
    roster.btnProcessClick();
    const QStringList neverSendCalls = processor.calls;
    const QStringList neverSendComposers = composers;
    const QStringList neverSendTable = table();

    processor.calls.clear();
    settings.dontwannasendmails = false;
    roster.btnProcessClick();
    EXPECT_EQ(processor.calls, QStringList {u"RenderToFile manifest FR3 J2 1"_s});
    EXPECT_EQ(composers, QStringList {u" <- manifest_J2.pdf"_s});
    // The composer was closed without sending: the row says so.
    EXPECT_EQ(table(), QStringList({u"J1|Saved|0|0|0"_s, u"J2|Cancelled|0|0|0"_s}));

    EXPECT_EQ(neverSendCalls, QStringList {u"ProcessJob manifest 1 FR3 J2 1"_s});
    EXPECT_TRUE(neverSendComposers.isEmpty()) << neverSendComposers.join(u'\n').toStdString();
    EXPECT_EQ(neverSendTable, QStringList({u"J1|Saved|0|0|0"_s, u"J2|Printed|0|0|1"_s}));
}

// A document saved over an older one of the same name says so in the activity panel, the paths in
// its tool tip; the next pass starts with the panel clear.
TEST_F(RosterTest, SavingOverAnExistingDocumentIsTold)
{
    addJob(u"invoice"_s, 0, u"J1"_s);
    addJob(u"manifest"_s, 0, u"J2"_s);
    open();
    for (const auto &[marks, said] : std::initializer_list<std::pair<int, QString>> {
             {1, QString()},
             {1, u"Replaced the existing invoice_J1.pdf"_s},
             {2, u"Replaced the existing invoice_J1.pdf"_s},
             {2, u"Replaced 2 existing files: invoice_J1.pdf, manifest_J2.pdf"_s},
         }) {
        for (int row = 0; row < marks; ++row)
            roster.model()->setField(row, u"SAVE"_s, 1);
        roster.btnProcessClick();
        EXPECT_EQ(roster.statusPanel(3), said);
        EXPECT_EQ(table(u"FILENAME, Status"_s).first(), u"J1|Saved"_s);
    }
    QString tip;
    for (const QLabel *panel : roster.findChildren<QLabel *>()) {
        if (panel->text() == roster.statusPanel(3))
            tip = panel->toolTip();
    }
    EXPECT_TRUE(tip.contains(u"/saved/manifest_J2.pdf"_s)) << tip.toStdString();
}

TEST_F(RosterTest, SetDestinationPrinterWithoutPrintersSaysSo)
{
    if (Useful::PrinterInstalled())
        GTEST_SKIP() << "a printer is installed";
    open();
    roster.btnSelectPrinter->click();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_TRUE(scripted->messages.first().text.startsWith(u"No printer is installed. "_s));
    EXPECT_EQ(scripted->messages.first().caption, u"Set destination printer"_s);
    EXPECT_EQ(roster.statusPanel(1), u"No printer is installed"_s);
}

TEST_F(RosterTest, PauseStopsThePassAndASecondPassFinishes)
{
    for (int i = 1; i <= 4; ++i)
        addJob(u"F"_s, 1, u"J%1"_s.arg(i));
    open();
    // The pause is pressed while the second job is rendered, as a modal window would let it.
    processor.onProcess = [this](int call) {
        if (call == 2)
            roster.btnPause->click();
    };
    roster.btnProcessClick();

    EXPECT_TRUE(roster.paused());
    EXPECT_EQ(processor.calls.size(), 2);
    EXPECT_EQ(table(u"FILENAME, Status, PRINT"_s),
        QStringList({u"J1|Printed|0"_s, u"J2|Printed|0"_s, u"J3|NULL|1"_s, u"J4|NULL|1"_s}));
    EXPECT_EQ(roster.Label1->text(), u"Jobs paused. For stop all, press the <Esc> key"_s);
    EXPECT_TRUE(roster.btnProcess->isEnabled());
    EXPECT_EQ(roster.currentRow(), 1);

    processor.onProcess = nullptr;
    roster.btnProcessClick();
    EXPECT_FALSE(roster.paused());
    EXPECT_EQ(roster.Label1->text(), QString());
    EXPECT_EQ(processor.calls,
        QStringList({u"ProcessJob F 1 FR3 J1 1"_s, u"ProcessJob F 1 FR3 J2 1"_s, u"ProcessJob F 1 FR3 J3 1"_s,
            u"ProcessJob F 1 FR3 J4 1"_s}));
    EXPECT_EQ(table(u"FILENAME, Status, PRINT"_s),
        QStringList({u"J1|Printed|0"_s, u"J2|Printed|0"_s, u"J3|Printed|0"_s, u"J4|Printed|0"_s}));
}

TEST_F(RosterTest, CheckAllAndUncheckAllWorkOnMarkColumnsOnly)
{
    addJob(u"F"_s, 1, u"J1"_s);
    addJob(u"F"_s, 0, u"J2"_s);
    open();
    roster.model()->setField(0, u"Status"_s, u"Printed"_s);
    roster.model()->setField(1, u"Status"_s, u"Saved"_s);

    // On "Form name" both commands are disabled, and nothing changes if one runs anyway.
    focus(0, RosterModel::FormName);
    roster.PopupMenu1Popup();
    EXPECT_FALSE(roster.Selectall1->isEnabled());
    EXPECT_FALSE(roster.Unselectall1->isEnabled());
    roster.Selectall1Click();
    EXPECT_EQ(table(), QStringList({u"J1|Printed|1|0|0"_s, u"J2|Saved|0|0|0"_s}));

    // On "EMAIL": every row marked, every status cleared.
    focus(1, RosterModel::WantEmail);
    roster.PopupMenu1Popup();
    EXPECT_TRUE(roster.Selectall1->isEnabled());
    roster.Selectall1->trigger();
    EXPECT_EQ(table(), QStringList({u"J1|NULL|1|0|1"_s, u"J2|NULL|0|0|1"_s}));
    EXPECT_EQ(roster.statusPanel(3), QString());

    focus(1, RosterModel::Print);
    roster.Unselectall1->trigger();
    EXPECT_EQ(table(), QStringList({u"J1|NULL|0|0|1"_s, u"J2|NULL|0|0|1"_s}));
}

TEST_F(RosterTest, EmailSelectedItemsAsOne)
{
    addJob(u"F"_s, 1, u"J1"_s);
    addJob(u"F"_s, 4, u"J2"_s);
    addJob(u"F"_s, 3, u"J3"_s);
    open();

    // No row marked for e-mail after the mark is taken off: nothing is rendered or changed.
    roster.model()->setField(2, u"WANTEMAIL"_s, 0);
    roster.btnEmailSelectedAsOneClick();
    EXPECT_TRUE(processor.calls.isEmpty());
    EXPECT_EQ(table(), QStringList({u"J1|NULL|1|0|0"_s, u"J2|NULL|0|1|0"_s, u"J3|NULL|0|0|0"_s}));
    EXPECT_TRUE(roster.btnEmailSelectedAsOne->isEnabled());

    // Two marked rows: both rendered for mail, the print and save marks left alone.
    roster.model()->setField(0, u"WANTEMAIL"_s, 1);
    roster.model()->setField(2, u"WANTEMAIL"_s, 1);
    roster.btnEmailSelectedAsOneClick();
    EXPECT_EQ(processor.calls, QStringList({u"RenderToFile F FR3 J1 1"_s, u"RenderToFile F FR3 J3 1"_s}));
    // Nobody could send it: the composer waits for a person.
    EXPECT_EQ(table(), QStringList({u"J1|Not sent|1|0|0"_s, u"J2|NULL|0|1|0"_s, u"J3|Not sent|0|0|0"_s}));

    // "Never send mails": nothing at all; the same click with the setting off, the control, mails
    // the marked row through the composer.
    const auto watcher = recordComposers();
    processor.calls.clear();
    settings.dontwannasendmails = true;
    roster.model()->setField(1, u"WANTEMAIL"_s, 1);
    roster.btnEmailSelectedAsOneClick();
    const QStringList neverSendCalls = processor.calls;
    const QStringList neverSendComposers = composers;
    const QStringList neverSendTable = table();

    settings.dontwannasendmails = false;
    roster.btnEmailSelectedAsOneClick();
    EXPECT_EQ(processor.calls, QStringList {u"RenderToFile F FR3 J2 1"_s});
    EXPECT_EQ(composers, QStringList {u" <- F_J2.pdf"_s});
    EXPECT_EQ(table(), QStringList({u"J1|Not sent|1|0|0"_s, u"J2|Cancelled|0|1|0"_s, u"J3|Not sent|0|0|0"_s}));

    EXPECT_TRUE(neverSendCalls.isEmpty()) << neverSendCalls.join(u'\n').toStdString();
    EXPECT_TRUE(neverSendComposers.isEmpty()) << neverSendComposers.join(u'\n').toStdString();
    EXPECT_EQ(neverSendTable, QStringList({u"J1|Not sent|1|0|0"_s, u"J2|NULL|0|1|1"_s, u"J3|Not sent|0|0|0"_s}));
}

// "Process selected items" with EMAIL ticked, through the composer to a real server: a row says
// "E-mailed" only when its message went out, with its subject; "Not sent" when the server refused
// it; "Cancelled" when the composer was closed. The roster table holds the same.
TEST_F(RosterTest, MailStatusFollowsWhatHappened)
{
    QTemporaryDir inbox;
    SmtpTestServer server(inbox.path());
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    QTemporaryDir program;
    ASSERT_TRUE(writeFile(program.filePath(u"QUOR_SMTP.INI"_s),
        "[QUORSMTP]\r\nHOST=127.0.0.1\r\nPORT=" + QByteArray::number(server.port()) + "\r\nFROM=desk@example.org\r\n"));
    setSmtpSettingsFoldersForTesting(program.filePath(u"none"_s), program.path());
    QSqlQuery(dm.database())
        .exec(u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class, DESCRIP) "
              u"VALUES ('invoice', 'invoice.fr3', '1', 'FR3', 'Commercial invoice')"_s);
    addJob(u"invoice"_s, 3, u"J1"_s, u"FR3"_s, u"client@example.org"_s);
    addJob(u"invoice"_s, 3, u"J2"_s, u"FR3"_s, u"refused@example.org"_s);
    addJob(u"manifest"_s, 3, u"J3"_s, u"FR3"_s, u"client@example.org"_s);
    open();

    scripted->setInteractive(true);
    QStringList subjects;
    const ModalWatcher<TfrmMailer> watcher([&](TfrmMailer &mailer) {
        subjects.append(mailer.edtSubject->text());
        // J1 and J2 are sent (the server refuses J2's recipient), J3's composer is closed.
        (subjects.size() < 3 ? mailer.btnSend : mailer.btnCancel)->click();
    });
    roster.btnProcessClick();
    setSmtpSettingsFoldersForTesting({}, {});

    EXPECT_EQ(subjects, QStringList({u"Commercial invoice J1"_s, u"Commercial invoice J2"_s, u"manifest J3"_s}));
    EXPECT_EQ(table(), QStringList({u"J1|E-mailed|0|0|0"_s, u"J2|Not sent|0|0|0"_s, u"J3|Cancelled|0|0|0"_s}));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(roster.model()->value(row, RosterColumns::Status).toString(),
            QStringList({u"E-mailed"_s, u"Not sent"_s, u"Cancelled"_s}).at(row));
    const QStringList received = server.received();
    ASSERT_EQ(received.size(), 1);
    const QJsonObject mail = SmtpTestServer::summary(received.first());
    EXPECT_EQ(mail[u"subject"_s].toString(), u"Commercial invoice J1"_s);
    EXPECT_EQ(jsonStrings(mail[u"rcpt_tos"_s]), QStringList {u"client@example.org"_s});
    // What the person was told: sent, then the refusal in words.
    const QStringList told = messages();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], u"Message has been Sent!"_s);
    EXPECT_TRUE(told[1].contains(u"refused the recipient refused@example.org"_s)) << told[1].toStdString();
}

TEST_F(RosterTest, PreviewEraseAndClose)
{
    addJob(u"invoice"_s, 1, u"J1"_s, u"FR3"_s, {}, 2);
    addJob(u"letter"_s, 1, u"J2"_s, u"DOC"_s);
    open();

    // Enter on the first row and a double click on the second preview each job by its class.
    focus(0, RosterModel::FileName);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(roster.gridZuduver, &enter);
    focus(1, RosterModel::FileName);
    Q_EMIT roster.gridZuduver->doubleClicked(roster.model()->index(1, RosterModel::FileName));
    roster.Previewtheform->trigger();
    EXPECT_EQ(processor.calls,
        QStringList({u"RenderReport invoice 1 J1 2"_s, u"RenderWordDocument letter 1 J2"_s,
            u"RenderWordDocument letter 1 J2"_s}));

    // Erase asks first; No keeps the row, Yes deletes it from the table.
    scripted->queueAnswer(ui::IDNO);
    roster.Erasethecurrentprintjob1->trigger();
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.at(0).text, u"Delete the current job?"_s);
    EXPECT_EQ(scripted->messages.at(0).caption, u"Are you sure?"_s);
    EXPECT_EQ(scripted->messages.at(0).style, 308);
    EXPECT_EQ(table(u"FILENAME"_s).size(), 2);
    scripted->queueAnswer(ui::IDYES);
    roster.Erasethecurrentprintjob1->trigger();
    EXPECT_EQ(table(u"FILENAME"_s), QStringList {u"J1"_s});

    // Closing in headless mode ends the run; the window is only hidden.
    roster.close();
    EXPECT_TRUE(dm.EndRun);
    EXPECT_FALSE(dm.ShowRecordPosition);
    EXPECT_FALSE(roster.isVisible());
}

TEST_F(RosterTest, ClosingInFullDesktopModeKeepsTheRunGoing)
{
    addJob(u"F"_s, 1, u"J1"_s);
    roster.setFullDesktop(true);
    open();
    dm.EndRun = true;
    roster.close();
    EXPECT_FALSE(dm.EndRun);
    EXPECT_FALSE(roster.isVisible());
    // The table is kept for the next batch.
    EXPECT_EQ(table(u"FILENAME"_s), QStringList {u"J1"_s});
}
