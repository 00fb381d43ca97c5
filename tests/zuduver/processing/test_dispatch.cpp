/*
 * Tests the job dispatcher: whether a batch of jobs from the pointer table goes to the roster
 * window or straight through, how batch mail collects documents, how FillRoster fills roster rows
 * and adds detail columns, and how parseDetailStatement accepts only narrow roster updates. A
 * RecordingView stands in for the windows and exposes the run mode as plain fields, while the
 * fixture's RecordingProcessor records rendering calls. Each test fills the pointer table, builds
 * a JobDispatch over the fixture's settings, database and processor, runs it, and checks calls,
 * roster rows, the EndRun flag and the messages shown.
 */
#include "dispatchfixture.h"

#include <quor/zuduver/intake/parsingxml.h>

#include <QSqlError>

namespace {

// The windows dispatch touches, with switches for the run mode.
class RecordingView : public DispatchView
{
public:
    void disableReports() override { reportsDisabled = true; }
    bool mainWindowVisible() const override { return mainVisible; }
    bool browseMode() const override { return browse; }
    // Each switch is appended in order, so a test can check the last state.
    void setTray(bool on) override { tray.append(on); }
    bool canShowWindows() const override { return display; }
    // preparedAsChild stays -1 until prepareRoster is called and then becomes 1 or 0, so "not
    // prepared" is told apart from either mode.
    void prepareRoster(bool asChild) override { preparedAsChild = asChild ? 1 : 0; }
    // Counts each showing and reports success.
    bool showRoster() override
    {
        ++shown;
        return true;
    }

    bool mainVisible = false, browse = false, display = true;
    bool reportsDisabled = false;
    int preparedAsChild = -1;
    int shown = 0;
    QList<bool> tray;
};

struct Job
{
    int action;
    QString email;
};

// One row of the decision table: the view and settings switches, the action of each job, and the
// outcome expected.
struct DecisionCase
{
    const char *name;
    // cancelled is passed to DispatchJobs as its first argument.
    bool mainVisible, browse, preview, display, cancelled;
    QList<int> actions;
    QString email; // of the last document, and carried by every job
    bool roster; // the roster window is shown
    QStringList calls; // rendering calls, in order
    // Expected value of dispatch.unprocessed() after the run.
    int unprocessed;
};

} // namespace

class DispatchTest : public DispatchFixture
{
};

TEST_F(DispatchTest, DecidesBetweenRosterAndStraightThrough)
{
    // With no batch address, actions 2 and 1 are rendered straight through, while 2 and 41 go to
    // the roster; with an address, each job gets ProcessJob then RenderToFile with forMail 1, and
    // the three files are mailed as one.
    const QList<DecisionCase> cases = {
        {"headless, one view and one print", false, false, false, true, false, {2, 1}, {}, false,
            {u"ProcessJob F0 2 FR3 J0 1"_s, u"ProcessJob F1 1 FR3 J1 1"_s}, 0},
        {"one job of the decision set", false, false, false, true, false, {3}, {}, false,
            {u"ProcessJob F0 3 FR3 J0 1"_s}, 0},
        {"two e-mail jobs", false, false, false, true, false, {3, 3}, {}, true, {}, 0},
        {"one view and one print-and-save", false, false, false, true, false, {2, 41}, {}, true, {}, 0},
        {"browse mode", false, true, false, true, false, {1}, {}, true, {}, 0},
        {"preview always", false, false, true, true, false, {4}, {}, true, {}, 0},
        {"main window visible", true, false, false, true, false, {1}, {}, true, {}, 0},
        {"batch address beats preview and the main window", true, true, true, true, false, {0, 3, 41},
            u"ops@example.com"_s, false,
            {u"ProcessJob F0 0 FR3 J0 1"_s, u"RenderToFile F0 FR3 J0 1"_s, u"ProcessJob F1 3 FR3 J1 1"_s,
                u"RenderToFile F1 FR3 J1 1"_s, u"ProcessJob F2 41 FR3 J2 1"_s, u"RenderToFile F2 FR3 J2 1"_s,
                u"MailBatchAsOne F0_J0.pdf,F1_J1.pdf,F2_J2.pdf"_s},
            0},
        {"stop flag", true, true, true, true, true, {1, 2, 3}, {}, false, {}, 0},
        {"no display, roster chosen", false, true, false, false, false, {1, 4}, {}, false, {}, 2},
        {"no display, a preview in the batch", false, false, false, false, false, {2, 4}, {}, false,
            {u"ProcessJob F1 4 FR3 J1 1"_s}, 1},
    };
    for (const DecisionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, so the pointer and roster tables are emptied before each.
        QSqlQuery(dm.database()).exec(u"DELETE FROM pointer"_s);
        QSqlQuery(dm.database()).exec(u"DELETE FROM roster"_s);
        for (int i = 0; i < c.actions.size(); ++i)
            addJob(u"F%1"_s.arg(i), c.actions.at(i), u"J%1"_s.arg(i), u"FR3"_s, c.email);
        settings.preview = c.preview;
        processor.calls.clear();
        // Batch mail is reset so an earlier case's address and files do not carry over.
        processor.setMailAsOne(false, {});
        // EndRun is cleared so the check below sees only what this case's dispatch set.
        dm.EndRun = false;
        RecordingView view;
        view.mainVisible = c.mainVisible;
        view.browse = c.browse;
        view.display = c.display;
        // A fresh dispatcher and view per case keep counters such as shown and unprocessed from
        // the case before.
        JobDispatch dispatch(settings, dm, processor);
        dispatch.setView(&view);

        dispatch.DispatchJobs(c.cancelled, c.email);

        EXPECT_EQ(view.shown, c.roster ? 1 : 0);
        EXPECT_EQ(processor.calls, c.calls);
        EXPECT_EQ(dispatch.unprocessed(), c.unprocessed);
        // Reports are disabled on each run that was not cancelled.
        EXPECT_EQ(view.reportsDisabled, !c.cancelled);
        // The run ends by itself unless the roster is left for the user (or nothing was done).
        EXPECT_EQ(dm.EndRun, !c.roster && !c.cancelled);
        // Batch mail stays on afterwards exactly when the run was not cancelled and an address was
        // given.
        EXPECT_EQ(processor.mailAsOne(), !c.cancelled && !c.email.isEmpty());
        if (c.roster) {
            EXPECT_EQ(view.preparedAsChild, c.mainVisible ? 1 : 0);
            // The roster holds one row per job, e.g. two rows for actions {2, 41}.
            EXPECT_EQ(rows(u"SELECT count(*) FROM roster"_s), QStringList {QString::number(c.actions.size())});
        }
        // Checked only when the tray was touched; such a run must end with the icon off.
        if (!view.tray.isEmpty()) {
            EXPECT_FALSE(view.tray.last()) << "the tray icon is left on";
        }
    }
}

TEST_F(DispatchTest, EmptyBatchShowsNothingAndEndsTheRun)
{
    RecordingView view;
    // Browse mode shows the roster when there are jobs, as in the "browse mode" case; with an
    // empty pointer table nothing is prepared or shown.
    view.browse = true;
    JobDispatch dispatch(settings, dm, processor);
    dispatch.setView(&view);
    dispatch.DispatchJobs(false, {});
    EXPECT_EQ(view.shown, 0);
    EXPECT_EQ(view.preparedAsChild, -1);
    EXPECT_TRUE(processor.calls.isEmpty());
    EXPECT_TRUE(dm.EndRun);
}

TEST_F(DispatchTest, BatchMailLeavesOutJobsWithoutDocument)
{
    // A class no engine renders gives no file, so nothing of it goes into the mail.
    addJob(u"A"_s, 4, u"J1"_s, u"XLS"_s, u"ops@example.com"_s);
    addJob(u"B"_s, 1, u"J2"_s, u"FR3"_s, u"ops@example.com"_s);
    addJob(u"C"_s, 1, u"J3"_s, u"FR3"_s, u"ops@example.com"_s);
    // The catalogue row named 'b' supplies the description for form B's subject; form C has no row
    // and its subject falls back to the form name.
    QSqlQuery(dm.database())
        .exec(u"INSERT INTO reports (REPORTNAME, REPORTFILE, VERSION, Class, DESCRIP) "
              u"VALUES ('b', 'b.fr3', '1', 'FR3', 'Bill of lading')"_s);
    JobDispatch dispatch(settings, dm, processor);
    dispatch.DispatchJobs(false, u"ops@example.com"_s);
    // Form A's XLS job renders no file, so only the B and C documents, relative to the folder,
    // reach the batch.
    EXPECT_EQ(processor.batchFiles, QStringList({u"B_J2.pdf"_s, u"C_J3.pdf"_s}));
    // each document with its job's EMAIL and subject (the catalogue's description, else the form)
    EXPECT_EQ(processor.batchEmails, QStringList({u"ops@example.com"_s, u"ops@example.com"_s}));
    EXPECT_EQ(processor.batchSubjects, QStringList({u"Bill of lading J2"_s, u"C J3"_s}));
    // The extra " C J3" and the empty entry do not appear in the result: each subject occurs once,
    // joined by "; ".
    EXPECT_EQ(
        BatchSubject(processor.batchSubjects + QStringList {u" C J3"_s, QString()}), u"Bill of lading J2; C J3"_s);
    EXPECT_EQ(processor.batchAddress, u"ops@example.com"_s);
    ASSERT_FALSE(processor.calls.isEmpty());
    EXPECT_EQ(processor.calls.last(), u"MailBatchAsOne B_J2.pdf,C_J3.pdf"_s);
}

TEST_F(DispatchTest, FillMarksByActionAndKeepsCopies)
{
    // A column left over from an earlier batch goes; the thirteen fixed ones stay even with the
    // kept-columns setting at its default of 12.
    ASSERT_TRUE(QSqlQuery(dm.database()).exec(u"ALTER TABLE roster ADD COLUMN Leftover TEXT"_s));
    ASSERT_EQ(settings.NumRosterFields, 12);
    // Expected marks: 1 sets PRINT, 3 WANTEMAIL, 4 SAVE, 31 PRINT and WANTEMAIL, 41 PRINT and
    // SAVE, while 0 and 2 set none; copies are i + 1, so 1 to 7 in job order.
    const QList<int> actions = {0, 1, 2, 3, 4, 31, 41};
    for (int i = 0; i < actions.size(); ++i)
        addJob(u"F"_s, actions.at(i), u"J%1"_s.arg(actions.at(i)), u"FR3"_s, u"a@example.com"_s, i + 1);
    JobDispatch dispatch(settings, dm, processor);
    dispatch.FillRoster();

    // Only the fixed columns remain, so Leftover is dropped while NumRosterFields stays 12.
    EXPECT_EQ(dm.columnNames(u"roster"_s).size(), TDatafiles::RosterFixedColumns);
    EXPECT_EQ(rows(u"SELECT FILENAME, PRINT, SAVE, WANTEMAIL, Copies, EMAILADRESS, Class, Status FROM roster "
                   u"ORDER BY rowid"_s),
        QStringList({u"J0|0|0|0|1|a@example.com|FR3|NULL"_s, u"J1|1|0|0|2|a@example.com|FR3|NULL"_s,
            u"J2|0|0|0|3|a@example.com|FR3|NULL"_s, u"J3|0|0|1|4|a@example.com|FR3|NULL"_s,
            u"J4|0|1|0|5|a@example.com|FR3|NULL"_s, u"J31|1|0|1|6|a@example.com|FR3|NULL"_s,
            u"J41|1|1|0|7|a@example.com|FR3|NULL"_s}));
}

TEST_F(DispatchTest, DetailColumnsFromAJobDocument)
{
    // Two documents through the real loader: the second repeats the first one's titles in other
    // letter cases and brings one more.
    settings.XmlFolder = dir.filePath(u"XMLs"_s);
    settings.TemplatesFolder = dir.filePath(u"templates"_s);
    QDir().mkpath(settings.XmlFolder);
    // The catalogue entry carries the form and version the two documents below name.
    QSqlQuery(dm.database())
        .exec(u"INSERT INTO reports (REPORTNAME, VERSION, Class) VALUES ('invoice', '1.0', 'FR3')"_s);
    // Builds a one-record job document for form invoice with action PRINT, the given file name and
    // the given roster columns.
    auto document = [](const QString &file, const QString &columns) {
        return (u"<HEADER><RECORD><FORM>invoice</FORM><FORM_PROPERTIES version=\"1.0\" filename=\"%1\" "
                u"format=\"FR3\"/><FORM_ACTION>PRINT</FORM_ACTION><ROSTER>%2</ROSTER><DATA><A>1</A></DATA>"
                u"</RECORD></HEADER>"_s.arg(file, columns))
            .toUtf8();
    };
    ASSERT_TRUE(writeFile(settings.XmlFolder + u"/a.xml"_s,
        document(u"J1"_s,
            u"<COLUMN Title=\"Consignee\" Data=\"O'Brien &amp; Sons\"/><COLUMN Title=\"Weight\" "
            u"Data=\"10 kg\"/>"_s)));
    ASSERT_TRUE(writeFile(settings.XmlFolder + u"/b.xml"_s,
        document(u"J2"_s,
            u"<COLUMN Title=\"CONSIGNEE\" Data=\"Acme\"/><COLUMN Title=\"weight\" Data=\"\"/>"
            u"<COLUMN Title=\"Port of loading\" Data=\"Rotterdam\"/>"_s)));
    TfrmParsingXML loader(settings, dm);
    QString error;
    ASSERT_TRUE(loader.loadDocument(settings.XmlFolder + u"/a.xml"_s, &error)) << error.toStdString();
    ASSERT_TRUE(loader.loadDocument(settings.XmlFolder + u"/b.xml"_s, &error)) << error.toStdString();

    JobDispatch dispatch(settings, dm, processor);
    dispatch.FillRoster();

    const QStringList columns = dm.columnNames(u"roster"_s).mid(TDatafiles::RosterFixedColumns);
    // A title repeated in another letter case keeps the first spelling, so CONSIGNEE and weight
    // add nothing and only "Port of loading" is new.
    EXPECT_EQ(columns, QStringList({u"Consignee"_s, u"Weight"_s, u"Port of loading"_s}));
    // J2's empty Weight ends as NULL, and J1 has no value in the column only J2 brought.
    EXPECT_EQ(rows(u"SELECT FILENAME, Consignee, Weight, \"Port of loading\" FROM roster ORDER BY rowid"_s),
        QStringList({u"J1|O'Brien & Sons|10 kg|NULL"_s, u"J2|Acme|NULL|Rotterdam"_s}));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();

    // Titles that are all there already add nothing.
    const QList<PointerJob> jobs = dispatch.pointerJobs();
    ASSERT_EQ(jobs.size(), 2);
    // AddDetailColumns returns the number of columns added; the second job's titles all exist
    // after FillRoster, so it is 0.
    EXPECT_EQ(dispatch.AddDetailColumns(jobs.at(1)), 0);
}

TEST_F(DispatchTest, BadDetailColumnsAreReportedAndTheJobsStay)
{
    // An unusable title; a value too long for a 20-character column; a statement that is not a
    // roster update; and a good job after them.
    addJob(u"F"_s, 1, u"J1"_s, u"FR3"_s, {}, 1, u"Bad]Title\r\nNote\r\n"_s);
    addJob(u"F"_s, 1, u"J2"_s, u"FR3"_s, {}, 1, u"Note\r\n"_s,
        u"UPDATE [ROSTER] SET \r\n[Note]='this value is far longer than twenty'\r\n WHERE ([FORM_NAME] = 'F' AND "
        u"[FILENAME] = 'J2');"_s);
    addJob(u"F"_s, 1, u"J3"_s, u"FR3"_s, {}, 1, u"Note\r\n"_s, u"DROP TABLE reports"_s);
    addJob(u"F"_s, 1, u"J4"_s, u"FR3"_s, {}, 1, u"Note\r\n"_s,
        u"UPDATE [ROSTER] SET \r\n[Note]='ok'\r\n WHERE ([FORM_NAME] = 'F' AND [FILENAME] = 'J4');"_s);
    JobDispatch dispatch(settings, dm, processor);
    dispatch.FillRoster();

    // Every job keeps its roster row; only J4's valid update fills Note.
    EXPECT_EQ(dm.columnNames(u"roster"_s).mid(TDatafiles::RosterFixedColumns), QStringList {u"Note"_s});
    EXPECT_EQ(rows(u"SELECT FILENAME, Note FROM roster ORDER BY rowid"_s),
        QStringList({u"J1|NULL"_s, u"J2|NULL"_s, u"J3|NULL"_s, u"J4|ok"_s}));
    // J3's DROP statement was not run, so the reports table is still there.
    EXPECT_TRUE(dm.FindThisTable(u"reports"_s));
    const QStringList texts = messages();
    // One message each for J1, J2 and J3, none for J4.
    ASSERT_EQ(texts.size(), 3) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts.at(0),
        u"The roster column title \"Bad]Title\" of the form F (job J1) cannot be used as a column name; the column "
        u"is not added"_s);
    EXPECT_EQ(texts.at(1),
        u"The roster columns of the form F (job J2) cannot be filled: CHECK constraint failed: length(\"Note\") <= 20 Unable to fetch "_s
        u"row"_s);
    EXPECT_EQ(texts.at(2),
        u"The roster columns of the form F (job J3) cannot be filled: its column statement is not an update of the "
        u"roster"_s);
}

TEST(DetailStatement, ReadsOnlyRosterUpdates)
{
    JobDispatch::DetailUpdate update;
    // Bracketed names may hold spaces, quoted values may hold commas, and a doubled quote reads as
    // one, as in 'it''s' and 'J''1'.
    ASSERT_TRUE(JobDispatch::parseDetailStatement(
        u"UPDATE [ROSTER] SET \r\n[A b]='x, y',\r\n[C]='it''s'\r\n WHERE ([FORM_NAME] = 'inv' AND [FILENAME] = "
        u"'J''1');"_s,
        &update));
    EXPECT_EQ(update.assignments, (QList<std::pair<QString, QString>> {{u"A b"_s, u"x, y"_s}, {u"C"_s, u"it's"_s}}));
    EXPECT_EQ(update.form, u"inv"_s);
    EXPECT_EQ(update.file, u"J'1"_s);

    // Rejected in turn: a second statement after the semicolon, a table other than ROSTER, an
    // unquoted value, a WHERE other than FORM_NAME AND FILENAME, and an empty SET list; a null
    // update pointer is passed for these.
    for (const QString &bad : {
             u"UPDATE [ROSTER] SET [A]='x' WHERE ([FORM_NAME] = 'f' AND [FILENAME] = 'j'); DROP TABLE reports"_s,
             u"UPDATE [reports] SET [A]='x' WHERE ([FORM_NAME] = 'f' AND [FILENAME] = 'j');"_s,
             u"UPDATE [ROSTER] SET [A]=x WHERE ([FORM_NAME] = 'f' AND [FILENAME] = 'j');"_s,
             u"UPDATE [ROSTER] SET [A]='x' WHERE ([FORM_NAME] = 'f' OR 1=1);"_s,
             u"UPDATE [ROSTER] SET WHERE ([FORM_NAME] = 'f' AND [FILENAME] = 'j');"_s,
         })
        EXPECT_FALSE(JobDispatch::parseDetailStatement(bad, nullptr)) << bad.toStdString();
}
