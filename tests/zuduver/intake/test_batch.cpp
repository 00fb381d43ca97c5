/*
 * Tests of the batch run, Analize, over the XML folder: the progress step and bar positions, the
 * skipping of files whose names start with a lowercase "aa", the stop on a failing document, and
 * the size and nesting limits. They also cover collecting documents from a shared folder or a
 * local FTP server before loading. Each test starts from the fixture's empty folders and database,
 * so the pointer table shows exactly which documents were loaded.
 */
#include "intakefixture.h"

TEST(Batch, ProgressStepRoundsHalvesToEven)
{
    // The step is 100 divided by the count, rounded half to even. For example, 100/8 = 12.5 gives
    // 12, 100/40 = 2.5 gives 2 and 100/200 = 0.5 gives 0, while 100/199 ≈ 0.503 gives 1; zero
    // documents give 0.
    const std::pair<int, int> cases[] = {{1, 100}, {3, 33}, {8, 12}, {40, 2}, {199, 1}, {200, 0}, {500, 0}, {0, 0}};
    for (const auto &[count, step] : cases)
        EXPECT_EQ(TfrmParsingXML::progressStep(count), step) << count;
}

TEST_F(IntakeTest, NoDocuments)
{
    // An empty XML folder fails the batch before the progress window opens, and the message names
    // the folder that was searched.
    EXPECT_FALSE(loader.Analize());
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().text, u"No documents found to be processed\nPath:"_s + settings.XmlFolder);
    EXPECT_FALSE(view.shown);

    // With a PDF output path the batch ends silently.
    scripted->messages.clear();
    settings.PdfOutFolder = dir.filePath(u"pdf"_s);
    EXPECT_FALSE(loader.Analize());
    EXPECT_TRUE(scripted->messages.isEmpty());
}

TEST_F(IntakeTest, ProgressAndSkippedDocuments)
{
    for (int i = 0; i < 3; ++i)
        putDocument(u"doc%1.xml"_s.arg(i), job(u"manifest"_s, u"filename=\"J%1\""_s.arg(i)));
    putDocument(u"aaSample.xml"_s, job(u"manifest"_s, u"filename=\"AA\""_s));
    // The bar moves by the step of all four names, but the "aa" file adds nothing.
    EXPECT_TRUE(loader.Analize());
    // Four names give a step of 25. The positions are the start at 0 plus one move for each loaded
    // document, and only three documents load here.
    EXPECT_EQ(view.positions, (QList<int> {0, 25, 50, 75}));
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), (QStringList {u"J0"_s, u"J1"_s, u"J2"_s}));
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(view.closed);
    // Over one run the tray is switched off, on, then off again.
    EXPECT_EQ(view.tray, (QList<bool> {false, true, false}));

    QFile::remove(settings.XmlFolder + u"/aaSample.xml"_s);
    // An uppercase "AA" prefix is not skipped, so all four documents load and the bar reaches 100.
    putDocument(u"AAsample.xml"_s, job(u"manifest"_s, u"filename=\"AA\""_s));
    view.positions.clear();
    EXPECT_TRUE(loader.Analize());
    EXPECT_EQ(view.positions, (QList<int> {0, 25, 50, 75, 100}));
    EXPECT_EQ(rows(u"pointer"_s).size(), 4); // the tables hold the latest batch only

    for (int i = 3; i < 8; ++i)
        putDocument(u"doc%1.xml"_s.arg(i), job(u"manifest"_s, u"filename=\"J%1\""_s.arg(i)));
    QFile::remove(settings.XmlFolder + u"/AAsample.xml"_s);
    view.positions.clear();
    EXPECT_TRUE(loader.Analize());
    ASSERT_FALSE(view.positions.isEmpty());
    // Eight documents give a step of 12 (12.5 rounded to even), so after eight moves the bar
    // stands at 8 × 12 = 96, not 100.
    EXPECT_EQ(view.positions.last(), 96);
}

TEST_F(IntakeTest, OnlyAaFilesCleanTheTablesAndFail)
{
    // A row left from an earlier run shows that the tables are emptied even when every document is
    // skipped.
    ASSERT_TRUE(QSqlQuery(dm.database()).exec(u"INSERT INTO pointer (FORM_NAME) VALUES ('old')"_s));
    putDocument(u"aa1.xml"_s, job(u"manifest"_s, u"filename=\"A\""_s));
    EXPECT_FALSE(loader.Analize());
    EXPECT_TRUE(rows(u"pointer"_s).isEmpty());
}

TEST_F(IntakeTest, AFailingDocumentStopsTheBatch)
{
    putDocument(u"1.xml"_s, job(u"manifest"_s, u"filename=\"ONE\""_s));
    // A copies value that is not a number makes the second of the three documents fail.
    const QString bad = putDocument(u"2.xml"_s, job(u"manifest"_s, u"filename=\"TWO\" copies=\"x\""_s));
    putDocument(u"3.xml"_s, job(u"manifest"_s, u"filename=\"THREE\""_s));
    EXPECT_FALSE(loader.Analize());
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().text,
        u"An error occurred while parsing the document "_s + bad + u"\n'x' is not a valid number of copies\n"_s);
    // The first document stays loaded and the third is never read, so the stop happens at the
    // failing document.
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), QStringList {u"ONE"_s});
    EXPECT_TRUE(view.closed);
    ASSERT_FALSE(view.tray.isEmpty());
    EXPECT_FALSE(view.tray.last());
    EXPECT_TRUE(QFile::exists(bad)); // documents stay where they are
}

// A job document past the size limit is not read (a sparse file stands for a huge one): the
// message names it and the limit, and the batch goes on with the next document.
TEST_F(IntakeTest, ATooLargeDocumentIsLeftOutAndTheBatchGoesOn)
{
    putDocument(u"1.xml"_s, job(u"manifest"_s, u"filename=\"ONE\""_s));
    const QString large = putDocument(u"2.xml"_s, job(u"manifest"_s, u"filename=\"TWO\""_s));
    // The file is one byte past the limit; the expected text below puts maxBytes at 33554432.
    const qint64 size = TfrmParsingXML::documentLimits().maxBytes + 1;
    {
        QFile f(large);
        // QFile::resize works on the named file without opening it, extending it to the new size.
        ASSERT_TRUE(f.resize(size));
    }
    putDocument(u"3.xml"_s, job(u"manifest"_s, u"filename=\"THREE\""_s));
    EXPECT_TRUE(loader.Analize());
    ASSERT_EQ(scripted->messages.size(), 1);
    EXPECT_EQ(scripted->messages.first().text,
        u"The job document "_s + large
            + u" is not loaded: it has 33554433 bytes, more than the 33554432 bytes a job "
              u"document may have"_s);
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), (QStringList {u"ONE"_s, u"THREE"_s}));

    QString error;
    // Loading the large document directly returns the same text that Analize showed as its
    // message.
    EXPECT_FALSE(loader.loadDocument(large, &error));
    EXPECT_EQ(error, TfrmParsingXML::tooLargeText(large, size));
}

// Nesting or attributes past the limits make a malformed document, said where.
TEST_F(IntakeTest, DocumentsPastTheLimitsAreMalformed)
{
    QByteArray crowded = "<RECORDS>\n<RECORD";
    for (int i = 0; i < 100'000; ++i)
        crowded += " a" + QByteArray::number(i) + "=\"\"";
    crowded += "/></RECORDS>";
    // The first case nests 300 <A> elements, past the depth of 256; the second uses the crowded
    // element, whose expected text locates it.
    const struct
    {
        QByteArray xml;
        QString end; // of the attention text
    } cases[] = {
        {QByteArray("<A>").repeated(300) + QByteArray("</A>").repeated(300),
            u"Description  : elements are nested more than 256 deep"_s},
        {crowded,
            u"Error on line: 2\nPosition     : 1\nAbs at       : 10\nFilename     : %1\n"
            u"Description  : element <RECORD> has more than 1000 attributes"_s},
    };
    for (const auto &c : cases) {
        // Every case writes the same file name, so each case overwrites the previous document.
        const QString path = putDocument(u"limits.xml"_s, c.xml);
        QString error, malformed;
        EXPECT_FALSE(loader.loadDocument(path, &error, &malformed));
        // The expected end may hold %1 for the document path, which is only known once the
        // document has been written.
        EXPECT_TRUE(malformed.endsWith(c.end.contains(u"%1"_s) ? c.end.arg(path) : c.end)) << malformed.toStdString();
        EXPECT_TRUE(rows(u"pointer"_s).isEmpty());
    }
}

TEST_F(IntakeTest, SharedFolderDocumentsAreMoved)
{
    QTemporaryDir shared;
    settings.TarmelServerPath = shared.path();
    // The shared folder holds two XML files and one other file; only the XML files are expected to
    // move.
    ASSERT_TRUE(writeFile(shared.filePath(u"a.xml"_s), job(u"manifest"_s, u"filename=\"A\""_s)));
    ASSERT_TRUE(writeFile(shared.filePath(u"b.xml"_s), job(u"manifest"_s, u"filename=\"B\""_s)));
    ASSERT_TRUE(writeFile(shared.filePath(u"notes.txt"_s), "x"));
    // A local a.xml with the same name is expected to be replaced by the shared one.
    putDocument(u"a.xml"_s, "old");
    EXPECT_TRUE(loader.Analize());
    EXPECT_FALSE(QFile::exists(shared.filePath(u"a.xml"_s)));
    EXPECT_FALSE(QFile::exists(shared.filePath(u"b.xml"_s)));
    EXPECT_TRUE(QFile::exists(shared.filePath(u"notes.txt"_s)));
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), (QStringList {u"A"_s, u"B"_s})); // the old a.xml was replaced
}

TEST_F(IntakeTest, LocalFtpFetch)
{
    QTemporaryDir server;
    ASSERT_TRUE(writeFile(server.filePath(u"out/a.xml"_s), job(u"manifest"_s, u"filename=\"A\""_s)));
    // An uppercase .XML extension also qualifies for the fetch.
    ASSERT_TRUE(writeFile(server.filePath(u"out/B.XML"_s), job(u"manifest"_s, u"filename=\"B\""_s)));
    ASSERT_TRUE(writeFile(server.filePath(u"out/readme.txt"_s), "x"));
    FtpTestServer ftp(server.path(), u"host"_s, u"secret"_s);
    ASSERT_TRUE(ftp.isRunning());
    settings.localFtp_host = u"127.0.0.1:%1"_s.arg(ftp.port());
    settings.localFtp_user = u"host"_s;
    settings.localFtp_pass = u"secret"_s;
    settings.localFtp_remotedir = u"out"_s;
    // Switches Analize onto the local FTP route before it loads the folder.
    dm.UseLocalFtp = true;

    EXPECT_TRUE(loader.Analize());
    // Both documents arrived and left the server; what does not qualify stays there.
    EXPECT_EQ(readFile(settings.XmlFolder + u"/a.xml"_s), job(u"manifest"_s, u"filename=\"A\""_s));
    EXPECT_TRUE(QFile::exists(settings.XmlFolder + u"/B.XML"_s));
    EXPECT_FALSE(QFile::exists(server.filePath(u"out/a.xml"_s)));
    EXPECT_FALSE(QFile::exists(server.filePath(u"out/B.XML"_s)));
    EXPECT_TRUE(QFile::exists(server.filePath(u"out/readme.txt"_s)));
    EXPECT_EQ(rows(u"pointer"_s, u"FILENAME"_s), (QStringList {u"A"_s, u"B"_s}));

    // A refused login fetches nothing and deletes nothing.
    ASSERT_TRUE(writeFile(server.filePath(u"out/c.xml"_s), "x"));
    settings.localFtp_pass = u"wrong"_s;
    // Called directly, so only the fetch runs and nothing is loaded.
    loader.GetFromLOCALFTPTheXMLfiles();
    EXPECT_TRUE(QFile::exists(server.filePath(u"out/c.xml"_s)));
    EXPECT_FALSE(QFile::exists(settings.XmlFolder + u"/c.xml"_s));
}
