/*
 * Tests of single-document loading through loadDocument. They cover action codes; how forms,
 * roster data, data sets and multi-line tags land in tables; the catalogue check against the
 * reports table with and without a dialog; template download over HTTP and FTP; and how bad or
 * oversized input is refused. Problems come back as the error text, as an attention text in the
 * third argument for XML that is not well-formed, or as scripted messages, and the tests check
 * which of these carries each problem. The pointer table records which jobs were loaded.
 */
#include "intakefixture.h"
#include "scriptedmessages.h"

TEST(Loader, ActionCodes)
{
    // Single words map to 1 through 4. PRINT with EMAIL gives 31 and PRINT with SAVE gives 41,
    // whatever the separator or order. VIEW with PRINT or SAVE gives 2, EMAIL with VIEW or SAVE
    // gives 3, and PRINT, EMAIL and SAVE together give 31. Lowercase or empty text gives 0.
    struct Case
    {
        QString text;
        int code;
    } cases[] = {
        {u"PRINT"_s, 1},
        {u"VIEW"_s, 2},
        {u"EMAIL"_s, 3},
        {u"SAVE"_s, 4},
        {u"PRINT,EMAIL"_s, 31},
        {u"EMAIL PRINT"_s, 31},
        {u"PRINT+SAVE"_s, 41},
        {u"PRINT VIEW"_s, 2},
        {u"VIEW;EMAIL"_s, 3},
        {u"EMAIL SAVE"_s, 3},
        {u"PRINT EMAIL SAVE"_s, 31},
        {u"print"_s, 0},
        {QString(), 0},
        {u"VIEW SAVE"_s, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrmParsingXML::decodeAction(c.text), c.code) << c.text.toStdString();
}

TEST_F(IntakeTest, TwoFormsRosterDataSetAndMultiLineTag)
{
    catalogue(u"INVOICE"_s, u"1.0"_s);
    QString error;
    ASSERT_TRUE(loader.loadDocument(putDocument(u"a.xml"_s, fixture(u"two-forms.xml"_s)), &error))
        << error.toStdString();
    EXPECT_TRUE(view.alerts.isEmpty()); // same version: no alert, whatever the case of the name
    EXPECT_EQ(loader.EmailAddress, u"ops@example.com"_s);

    // The roster's UPDATE statement doubles the quote in O'Brien, puts each SET item on its own CR
    // LF line, and selects the job by form and file name.
    const QString detail = u"UPDATE [ROSTER] SET \r\n[Weight]='10 kg',\r\n[Ref]='O''Brien'\r\n"
                           u" WHERE ([FORM_NAME] = 'invoice' AND [FILENAME] = 'JOB1');"_s;
    // One row per job in rowid order: the first invoice job, the manifest job and the second
    // invoice job.
    EXPECT_EQ(rows(u"pointer"_s,
                  u"FORM_NAME, FORM_VERSION, FORM_ACTION, EMAIL, FILENAME, Class, auxtables, cols, "
                  u"copies, titlesCols, detailCols"_s),
        (QStringList {u"invoice|1.0|31|ops@example.com|JOB1|FR3|1|3|2|Weight\r\nRef\r\nEmpty\r\n|"_s + detail,
            u"manifest||2|ops@example.com|JOB2||1|1|1|Weight\r\n|NULL"_s, // no values: no statement
            u"invoice|1.0|4|ops@example.com|JOB3|FR3|0|0|1|NULL|NULL"_s}));
    // The form table was made by the first form and takes the third one's row too.
    EXPECT_EQ(dm.columnNames(u"invoice"_s), (QStringList {u"NUMBER"_s, u"ADDRESS"_s, u"filename"_s, u"SQLact"_s}));
    // Multi-line tag text is stored with each line ended by CR LF, and each row carries a select
    // for its own data set rows.
    EXPECT_EQ(rows(u"invoice"_s),
        (QStringList {u"1|Line one\r\nLine two\r\nLine three\r\n|JOB1|Select * from [ITEMS] Where FILENAME = "
                      u"'JOB1';\r\n"_s,
            u"3||JOB3|Select * from [ITEMS] Where FILENAME = 'JOB3';\r\n"_s}));
    EXPECT_EQ(rows(u"manifest"_s), QStringList {u"Star|JOB2|"_s});
    EXPECT_EQ(dm.columnNames(u"ITEMS"_s), (QStringList {u"code"_s, u"qty"_s, u"filename"_s}));
    // Data set rows from both invoice jobs share one ITEMS table, each tagged with its job's file
    // name.
    EXPECT_EQ(rows(u"ITEMS"_s), (QStringList {u"A1|3|JOB1"_s, u"B2|4|JOB1"_s, u"C3|5|JOB3"_s}));
    EXPECT_EQ(rows(u"reports"_s, u"REPORTNAME, VERSION"_s), QStringList {u"INVOICE|1.0"_s}); // untouched
}

TEST_F(IntakeTest, CatalogueCheckInDialogMode)
{
    // The template site: an HTTP server holding INVOICE.fr3.
    QTemporaryDir site;
    ASSERT_TRUE(writeFile(site.filePath(u"templates/INVOICE.fr3"_s), "<TfrxReport/>"));
    HttpTestServer http(site.path());
    ASSERT_TRUE(http.isRunning());
    settings.httpServerPath = http.url(u"templates"_s);

    // 1.0 and 1.00 count as different versions and raise the alert. Answering No loads the job and
    // keeps the row; Ok downloads and records the requested version; Cancel loads nothing. With no
    // catalogue row the alert offers no keep choice, and Ok creates the row.
    struct Case
    {
        QString catalogueVersion; // empty: no row
        QString requested;
        QList<IntakeView::AlertResult> answers;
        QStringList alerts;
        bool loaded;
        QString catalogueAfter;
    } cases[] = {
        {u"1.0"_s, u"1.0"_s, {}, {}, true, u"invoice|1.0|FR3"_s},
        {u"1.0"_s, u"1.00"_s, {IntakeView::AlertResult::No}, {u"INVOICE.fr3"_s}, true, u"invoice|1.0|FR3"_s},
        {u"1.0"_s, u"1.1"_s, {IntakeView::AlertResult::Ok}, {u"INVOICE.fr3"_s}, true, u"invoice|1.1|FR3"_s},
        {u"1.0"_s, u"1.1"_s, {IntakeView::AlertResult::Cancel}, {u"INVOICE.fr3"_s}, false, u"invoice|1.0|FR3"_s},
        {u"12345"_s, u"123456"_s, {IntakeView::AlertResult::Ok}, {u"INVOICE.fr3"_s}, true, u"invoice|12345|FR3"_s},
        {QString(), u"1.0"_s, {IntakeView::AlertResult::Ok}, {u"INVOICE.fr3 (no keep)"_s}, true, u"invoice|1.0|FR3"_s},
        {QString(), u"1.0"_s, {IntakeView::AlertResult::Cancel}, {u"INVOICE.fr3 (no keep)"_s}, false, QString()},
    };
    // n numbers both the trace and the document name, so each case writes a fresh file.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        // Each case starts with an empty catalogue, cleared tables and no installed template, so
        // results do not carry over from earlier cases.
        QSqlQuery(dm.database()).exec(u"DELETE FROM reports"_s);
        dm.CleanFloor();
        QFile::remove(settings.TemplatesFolder + u"/INVOICE.fr3"_s);
        if (!c.catalogueVersion.isEmpty())
            catalogue(u"invoice"_s, c.catalogueVersion);
        view.alerts.clear();
        view.answers = c.answers;
        QString error;
        const bool loaded = loader.loadDocument(
            putDocument(u"job%1.xml"_s.arg(n++),
                job(u"invoice"_s, u"version=\"%1\" filename=\"J\" format=\"FR3\""_s.arg(c.requested))),
            &error);
        EXPECT_EQ(loaded, c.loaded) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(view.alerts, c.alerts);
        EXPECT_EQ(rows(u"reports"_s, u"REPORTNAME, VERSION, Class"_s),
            c.catalogueAfter.isEmpty() ? QStringList() : QStringList {c.catalogueAfter});
        EXPECT_EQ(rows(u"pointer"_s).size(), c.loaded ? 1 : 0);
        // The template should hold the site's bytes only when the first answer was Ok; otherwise
        // the file is expected to be absent and to read as empty.
        const bool downloaded = !c.answers.isEmpty() && c.answers.first() == IntakeView::AlertResult::Ok;
        EXPECT_EQ(
            readFile(settings.TemplatesFolder + u"/INVOICE.fr3"_s), QByteArray(downloaded ? "<TfrxReport/>" : ""));
    }
}

TEST_F(IntakeTest, CatalogueCheckInSilentMode)
{
    QTemporaryDir site;
    ASSERT_TRUE(writeFile(site.filePath(u"INVOICE.fr3"_s), "new"));
    HttpTestServer http(site.path());
    ASSERT_TRUE(http.isRunning());
    settings.httpServerPath = http.url().chopped(1);
    // ifupdate selects the silent check: no alert, only a caption and a progress position on the
    // view.
    settings.ifupdate = true;

    // A newer version downloads without a window and updates the row.
    catalogue(u"invoice"_s, u"1.0"_s);
    QString error;
    ASSERT_TRUE(loader.loadDocument(
        putDocument(u"a.xml"_s, job(u"invoice"_s, u"version=\"2.0\" filename=\"J1\" format=\"FR3\""_s)), &error));
    EXPECT_TRUE(view.alerts.isEmpty());
    EXPECT_EQ(view.captions, QStringList {u"Downloading INVOICE.fr3"_s});
    EXPECT_EQ(view.positions, QList<int> {10});
    EXPECT_EQ(rows(u"reports"_s, u"VERSION"_s), QStringList {u"2.0"_s});
    EXPECT_EQ(readFile(settings.TemplatesFolder + u"/INVOICE.fr3"_s), "new");

    // A failed download of a newer version goes on with the installed template.
    ASSERT_TRUE(QFile::remove(site.filePath(u"INVOICE.fr3"_s)));
    ASSERT_TRUE(loader.loadDocument(
        putDocument(u"b.xml"_s, job(u"invoice"_s, u"version=\"3.0\" filename=\"J2\" format=\"FR3\""_s)), &error));
    // With the template gone from the site, the 3.0 download fails, yet the catalogue keeps 2.0
    // and the run is not ended.
    EXPECT_EQ(rows(u"reports"_s, u"VERSION"_s), QStringList {u"2.0"_s});
    EXPECT_FALSE(view.endRequested);

    // A failed download of a form the catalogue lacks cancels the job and ends the run.
    EXPECT_FALSE(loader.loadDocument(
        putDocument(u"c.xml"_s, job(u"manifest"_s, u"version=\"1.0\" filename=\"J3\" format=\"FR3\""_s)), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(loader.JobCancelled);
    EXPECT_TRUE(view.endRequested);
    EXPECT_TRUE(dm.EndRun);
    // J3 is missing because the cancelled job wrote nothing, while J1 and J2 remain, so
    // loadDocument keeps the rows of earlier calls.
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), (QStringList {u"J1"_s, u"J2"_s}));
}

TEST_F(IntakeTest, FtpRouteFetchesTheTemplate)
{
    QTemporaryDir site;
    ASSERT_TRUE(writeFile(site.filePath(u"forms/INVOICE.fr3"_s), "from ftp"));
    FtpTestServer ftp(site.path(), u"tpl"_s, u"pw"_s);
    ASSERT_TRUE(ftp.isRunning());
    // UpdateVia 1 picks the FTP route, with RemotePathForms as the folder on the server.
    settings.UpdateVia = 1;
    settings.ftpserver = u"127.0.0.1:%1"_s.arg(ftp.port());
    settings.ftpuser = u"tpl"_s;
    settings.ftppass = u"pw"_s;
    settings.RemotePathForms = u"forms"_s;
    // An old installed template is present, so the check below shows that the download overwrites
    // it.
    ASSERT_TRUE(writeFile(settings.TemplatesFolder + u"/INVOICE.fr3"_s, "old"));

    TemplateDownload download(settings);
    // fileNameFor(invoice, FR3) gives INVOICE.fr3, as the status text below shows.
    download.templateFileName = TemplateDownload::fileNameFor(u"invoice"_s, u"FR3"_s);
    QStringList status;
    download.statusText = [&](const QString &text) { status.append(text); };
    QString raised;
    download.Descarga(&raised);
    EXPECT_TRUE(download.success) << raised.toStdString();
    EXPECT_EQ(readFile(settings.TemplatesFolder + u"/INVOICE.fr3"_s), "from ftp");
    EXPECT_EQ(status, (QStringList {u"Connecting..."_s, u"Wait. Downloading INVOICE.fr3..."_s}));

    // Silent: no status texts. A wrong password is an error for the caller to report.
    download.silent = true;
    status.clear();
    // With a wrong password the server refuses the login, and the refusal is returned in raised
    // rather than shown.
    settings.ftppass = u"wrong"_s;
    download.Descarga(&raised);
    EXPECT_FALSE(download.success);
    EXPECT_EQ(raised, u"Access denied: 530 (server: 530 Authentication failed.)"_s);
    EXPECT_TRUE(status.isEmpty());
    EXPECT_FALSE(raised.contains(u"wrong"_s)); // the password is never shown
}

TEST_F(IntakeTest, MalformedDocumentIsReportedWithItsPosition)
{
    const QString path = putDocument(u"broken.xml"_s, fixture(u"broken.xml"_s));
    QString error;
    QString text;
    EXPECT_FALSE(loader.loadDocument(path, &error, &text));
    EXPECT_TRUE(error.isEmpty()); // not an error to report: an attention text
    EXPECT_TRUE(loader.JobCancelled);
    EXPECT_TRUE(scripted->messages.isEmpty()); // the batch shows it
    // The attention text gives the line, position, absolute offset and path of the mismatch in the
    // fixture.
    EXPECT_EQ(text,
        u"An error occurred while parsing the XML file document: The document is not well-formed\nError on line: 5\n"_s
        u"Position     : 12\nAbs at       : 79\nFilename     : "_s
            + path + u"\nDescription  : Opening and ending tag mismatch."_s);
    EXPECT_TRUE(rows(u"pointer"_s).isEmpty());
}

TEST_F(IntakeTest, BadInputEndsTheDocumentWithNothingWritten)
{
    // A table named Invoice already exists before the first case loads the invoice form.
    ASSERT_TRUE(QSqlQuery(dm.database()).exec(u"CREATE TABLE \"Invoice\" (a TEXT)"_s));
    // Each case breaks one rule: a copies value that is not a number, a repeated data tag, a form
    // name with a semicolon or the reserved name pointer, a data set that is not well-formed after
    // a good one, a dotted data set column, a format holding a path, and a roster title with
    // SQL-like text. errorPart is matched, ignoring case, against the error and attention texts
    // together.
    struct Case
    {
        QByteArray xml;
        QString errorPart;
    } cases[] = {
        {job(u"invoice"_s, u"filename=\"J\" copies=\"two\""_s), u"'two' is not a valid number of copies"_s},
        {job(u"manifest"_s, u"filename=\"J\""_s, u"<A>1</A><A>2</A>"_s), u"duplicate"_s},
        {job(u"bad;name"_s, u"filename=\"J\""_s), u"cannot be used as a table or column name"_s},
        {job(u"pointer"_s, u"filename=\"J\""_s), u"cannot be used as a table or column name"_s},
        {job(u"manifest"_s, u"filename=\"J\""_s,
             u"<DataSet><ROW x=\"1\"/></DataSet><DataSet><R2]x a=\"1\"/></DataSet>"_s),
            u"not well"_s},
        {job(u"manifest"_s, u"filename=\"J\""_s, u"<DataSet><ROW a=\"1\" b=\"2\"/></DataSet>"_s).replace("b=", "b.c="),
            u"data set column"_s},
        {job(u"manifest"_s, u"filename=\"J\" version=\"1\" format=\"../x\""_s), u"not a format name"_s},
        {u"<H><RECORD><FORM>manifest</FORM><FORM_PROPERTIES filename=\"J\"/><ROSTER><COLUMN Title=\"a]=1;--\" "
         u"Data=\"x\"/></ROSTER><DATA><A>1</A></DATA></RECORD></H>"_s.toUtf8(),
            u"roster column title"_s},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Messages are cleared for each case, because every failure must come back only as text,
        // never as a message box.
        scripted->messages.clear();
        QString error;
        QString malformed;
        const bool loaded = loader.loadDocument(putDocument(u"bad%1.xml"_s.arg(n), c.xml), &error, &malformed);
        EXPECT_FALSE(loaded) << n;
        EXPECT_TRUE(scripted->messages.isEmpty()) << n;
        const QString told = error + malformed;
        EXPECT_TRUE(told.contains(c.errorPart, Qt::CaseInsensitive)) << n << ": " << told.toStdString();
        EXPECT_TRUE(rows(u"pointer"_s).isEmpty()) << n;
        // Neither the form table nor the data set table may exist, even in the case where a good
        // data set came before the bad one.
        EXPECT_FALSE(dm.FindThisTable(u"manifest"_s)) << n;
        EXPECT_FALSE(dm.FindThisTable(u"ROW"_s)) << n;
        ++n;
    }
}

// Form names that differ only in case name one form and one table: the second document's job
// goes into the table the first one made.
TEST_F(IntakeTest, FormNamesDifferingInCaseShareTheirTable)
{
    QString error;
    EXPECT_TRUE(loader.loadDocument(putDocument(u"upper.xml"_s, job(u"MANIFEST"_s, u"filename=\"ONE\""_s)), &error))
        << error.toStdString();
    EXPECT_TRUE(loader.loadDocument(putDocument(u"lower.xml"_s, job(u"manifest"_s, u"filename=\"TWO\""_s)), &error))
        << error.toStdString();
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), (QStringList {u"ONE"_s, u"TWO"_s}));
}

// A value longer than its column leaves out its own job, said in words (the job, the form, the
// document, the value and the limit); the document's other jobs are loaded, and it is kept.
TEST_F(IntakeTest, AValueTooLongLeavesOutItsJobOnly)
{
    const QString longName = u"SHIPMENT-2026-000012345"_s; // 23 characters
    // 21 characters, one past the 20 that the ITEMS column is expected to hold.
    const QString longCode = QString(21, u'x');
    // Each record is one manifest job with a VESSEL value and one data set row carrying its code.
    const auto record = [](const QString &file, const QString &code) {
        return u"<RECORD><FORM>manifest</FORM><FORM_PROPERTIES filename=\"%1\"/><FORM_ACTION>PRINT</FORM_ACTION>"
               u"<DATA><VESSEL>Star</VESSEL><DataSet><ITEMS code=\"%2\"/></DataSet></DATA></RECORD>"_s.arg(file, code);
    };
    const QString xml = u"<HEADER>"_s + record(u"J1"_s, u"A"_s) + record(longName, u"B"_s) + record(u"J3"_s, longCode)
        + record(u"J4"_s, u"D"_s) + u"</HEADER>"_s;
    QString error;
    // The document counts as loaded even though two of its four jobs were left out.
    ASSERT_TRUE(loader.loadDocument(putDocument(u"long.xml"_s, xml.toUtf8()), &error)) << error.toStdString();
    EXPECT_EQ(error, QString());
    EXPECT_EQ(rows(u"pointer"_s, u"FORM_NAME, FILENAME"_s), QStringList({u"manifest|J1"_s, u"manifest|J4"_s}));
    EXPECT_EQ(rows(u"manifest"_s, u"VESSEL, filename"_s), QStringList({u"Star|J1"_s, u"Star|J4"_s}));
    EXPECT_EQ(rows(u"ITEMS"_s), QStringList({u"A|J1"_s, u"D|J4"_s}));
    EXPECT_EQ(messageTexts(*scripted),
        QStringList({u"The job \"SHIPMENT-2026-000012345\" of the form manifest in the document long.xml was left "
                     "out: its file name \"SHIPMENT-2026-000012345\" has 23 characters, more than the 20 the table "
                     "ITEMS holds. The other jobs go on."_s,
            u"The job \"J3\" of the form manifest in the document long.xml was left out: its value of code \""_s
                + longCode
                + u"\" has 21 characters, more than the 20 the table ITEMS holds. The other jobs go on."_s}));
    // A document with a left-out job appears in the data module's list of kept documents.
    EXPECT_TRUE(dm.keptDocuments().contains(u"long.xml"_s));
}

TEST_F(IntakeTest, BatchShowsEachLoadingProblemOnce)
{
    // A document that is not well-formed: one attention box, and the batch stops.
    const QString broken = putDocument(u"1.xml"_s, fixture(u"broken.xml"_s));
    // The broken fixture is named 1.xml, so it is read first and the batch stops before 2.xml.
    putDocument(u"2.xml"_s, job(u"manifest"_s, u"filename=\"TWO\""_s));
    EXPECT_FALSE(loader.Analize());
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().caption, u"Attention"_s);
    EXPECT_TRUE(
        scripted->messages.first().text.startsWith(u"An error occurred while parsing the XML file document: "_s));
    EXPECT_TRUE(scripted->messages.first().text.contains(u"\nFilename     : "_s + broken + u"\n"_s));
    EXPECT_TRUE(rows(u"pointer"_s).isEmpty());
    EXPECT_TRUE(view.closed);
}

TEST_F(IntakeTest, SilentDownloadShowsARequestThatCannotBeMadeOnce)
{
    // The template site's address cannot be used: the error is shown once, in the words of the
    // download, and the new form's job is cancelled as for any failed download.
    settings.ifupdate = true;
    settings.UpdateVia = 0;
    // UpdateVia 0 takes the HTTP route, and the gopher address cannot be requested there.
    settings.httpServerPath = u"gopher://127.0.0.1/templates"_s;
    QString error;
    EXPECT_FALSE(loader.loadDocument(
        putDocument(u"a.xml"_s, job(u"manifest"_s, u"version=\"1.0\" filename=\"J\" format=\"FR3\""_s)), &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(scripted->messages.size(), 1);
    // The template name comes from the form name: manifest gives MANIFEST.fr3.
    EXPECT_EQ(scripted->messages.first().text,
        u"Error downloading gopher://127.0.0.1/templates/MANIFEST.fr3\nUnsupported or malformed URL\n"_s);
    EXPECT_EQ(scripted->messages.first().style, 16);
    EXPECT_TRUE(loader.JobCancelled);
    EXPECT_TRUE(view.endRequested);
    // The failed form gets no catalogue row.
    EXPECT_TRUE(rows(u"reports"_s).isEmpty());
}
