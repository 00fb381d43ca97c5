#include "reporttestutil.h"
#include <quor/report/pdfstream.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

namespace {

QString memo(const QString &name, double top, const QString &text)
{
    return u"<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"%2\" Width=\"400\" Height=\"18\" Font.Name=\"Arial\" "
           u"Font.Height=\"-12\" ParentFont=\"False\" Text=\"%3\"/>"_s.arg(name)
               .arg(top)
               .arg(text.toHtmlEscaped());
}

// A list over `rows` rows with "page of pages" in the footer (two passes), followed by a second
// report page that goes on on the sheet the first one ended on.
QByteArray listTemplate()
{
    const QString first = u"<TfrxReportPage Name=\"P1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                          u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                          u"<TfrxMasterData Name=\"MD\" Top=\"40\" Height=\"20\" Width=\"718\" DataSetName=\"Items\">"_s
        + memo(u"Row"_s, 0, u"Row [Items.\"N\"]"_s)
        + u"</TfrxMasterData><TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"20\" Width=\"718\">"_s
        + memo(u"Foot"_s, 0, u"Page [Page#] of [TotalPages#]"_s) + u"</TfrxPageFooter></TfrxReportPage>"_s;
    const QString second = u"<TfrxReportPage Name=\"P2\" PrintOnPreviousPage=\"True\" PaperWidth=\"210\" "
                           u"PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
                           u"BottomMargin=\"10\"><TfrxReportTitle Name=\"T2\" Top=\"0\" Height=\"20\" Width=\"718\">"_s
        + memo(u"Closing"_s, 0, u"Closing remarks"_s) + u"</TfrxReportTitle></TfrxReportPage>"_s;
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9\">"_s + first + second
        + u"</TfrxReport>"_s)
        .toUtf8();
}

DataSet items(int rows)
{
    DataSet ds(u"Items"_s, {u"N"_s});
    for (int i = 1; i <= rows; ++i)
        ds.addRow(QStringList {QString::number(i)});
    return ds;
}

} // namespace

// Preparing and writing at once gives the document that preparing first and writing after
// gives, page for page, including a page that a later report page goes on on.
TEST(PdfStream, WritesWhatPrepareAndExportWrite)
{
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    QTemporaryDir dir;
    const QString sequential = dir.filePath(u"sequential.pdf"_s);
    const QString direct = dir.filePath(u"direct.pdf"_s);
    QString error;

    Report report;
    ASSERT_TRUE(report.loadFromData(listTemplate(), u"list.fr3"_s, &error)) << error.toStdString();
    report.setDataSet(items(300));
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    const int pages = report.pageCount();
    ASSERT_GT(pages, 4);
    ASSERT_TRUE(report.exportPdf(sequential, PdfOptions(), &error)) << error.toStdString();

    PdfOptions options;
    options.author = u"Clerk"_s;
    ASSERT_TRUE(report.prepareToPdf(direct, options, &error)) << error.toStdString();
    EXPECT_EQ(report.pageCount(), pages);
    EXPECT_TRUE(report.prepared().pages.empty());

    const QString text = pdfText(direct, true);
    EXPECT_EQ(text, pdfText(sequential, true));
    EXPECT_TRUE(text.contains(u"Page %1 of %1"_s.arg(pages))) << text.toStdString();
    EXPECT_EQ(text.count(u"Closing remarks"_s), 1);
    EXPECT_EQ(text.count(u'\f'), pages);
    QFile file(direct);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("/Author <FEFF0043006C00650072006B>"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// With SOURCE_DATE_EPOCH set, writing while preparing and exporting afterwards give the same
// bytes: the creation date Qt's writer put at the start of the file is stamped in place.
TEST(PdfStream, SameBytesAsExportWithAFixedDate)
{
    qputenv("SOURCE_DATE_EPOCH", "1700000000");
    const auto restore = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
    QTemporaryDir dir;
    QString error;
    Report report;
    ASSERT_TRUE(report.loadFromData(listTemplate(), u"list.fr3"_s, &error)) << error.toStdString();
    report.setDataSet(items(120));
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    ASSERT_TRUE(report.exportPdf(dir.filePath(u"exported.pdf"_s), PdfOptions(), &error)) << error.toStdString();
    ASSERT_TRUE(report.prepareToPdf(dir.filePath(u"streamed.pdf"_s), PdfOptions(), &error)) << error.toStdString();
    QFile exported(dir.filePath(u"exported.pdf"_s));
    QFile streamed(dir.filePath(u"streamed.pdf"_s));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly) && streamed.open(QIODevice::ReadOnly));
    const QByteArray bytes = streamed.readAll();
    EXPECT_EQ(bytes.count("/CreationDate (D:20231114221320Z)"), 2);
    EXPECT_TRUE(bytes == exported.readAll());
}

// However slow the writer, no more pages than the queue holds wait for it, and every page
// arrives in order.
TEST(PdfStream, QueueStaysBoundedAndKeepsTheOrder)
{
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"stream.pdf"_s);
    QString error;
    Report report;
    ASSERT_TRUE(report.loadFromData(listTemplate(), u"list.fr3"_s, &error)) << error.toStdString();
    report.setDataSet(items(600));
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    const std::vector<PreparedPage> pages = report.prepared().pages;

    PdfStream stream(path, PdfOptions(), 2);
    for (PreparedPage page : pages)
        ASSERT_TRUE(stream.add(std::move(page)));
    ASSERT_TRUE(stream.finish(&error)) << error.toStdString();
    EXPECT_LE(stream.peakQueued(), 2u);
    const QString text = pdfText(path);
    qsizetype at = 0;
    for (std::size_t i = 1; i <= pages.size(); ++i) {
        at = text.indexOf(u"Page %1 of"_s.arg(i), at);
        ASSERT_GE(at, 0) << "page " << i;
    }
}

// A failed run leaves no file, neither the PDF nor its temporary file: when the file cannot be
// written the engine stops, and when the engine stops the writer abandons the file.
TEST(PdfStream, FailuresLeaveNoFile)
{
    QTemporaryDir dir;
    QString error;
    Report report;
    ASSERT_TRUE(report.loadFromData(listTemplate(), u"list.fr3"_s, &error)) << error.toStdString();
    report.setDataSet(items(300));

    const QString missingFolder = dir.filePath(u"no/such/folder/out.pdf"_s);
    EXPECT_FALSE(report.prepareToPdf(missingFolder, PdfOptions(), &error));
    EXPECT_TRUE(error.contains(missingFolder)) << error.toStdString();

    report.setMaxPages(3);
    error.clear();
    EXPECT_FALSE(report.prepareToPdf(dir.filePath(u"long.pdf"_s), PdfOptions(), &error));
    EXPECT_TRUE(error.contains(u"more than 3 pages"_s)) << error.toStdString();
    EXPECT_EQ(report.pageCount(), 0);

    PdfStream empty(dir.filePath(u"empty.pdf"_s), PdfOptions());
    EXPECT_FALSE(empty.finish(&error));
    EXPECT_EQ(error, u"the report has no pages"_s);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Streams open at once each get a writer, however many there are, and one that is closed
// completes its file on its own: three reports fed page by page in turn, closed, and finished in
// the reverse order (the last one only let go), give the three documents.
TEST(PdfStream, StreamsOpenAtOnceAndClosedEarly)
{
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED("not installed: " + missing.toStdString());
    QTemporaryDir dir;
    QString error;
    std::vector<std::vector<PreparedPage>> reports;
    for (const int rows : {40, 200, 120}) {
        Report report;
        ASSERT_TRUE(report.loadFromData(listTemplate(), u"list.fr3"_s, &error)) << error.toStdString();
        report.setDataSet(items(rows));
        ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
        reports.push_back(report.prepared().pages);
    }
    std::vector<std::unique_ptr<PdfStream>> streams;
    for (std::size_t i = 0; i < reports.size(); ++i)
        streams.push_back(std::make_unique<PdfStream>(dir.filePath(u"r%1.pdf"_s.arg(i)), PdfOptions(), 1));
    for (std::size_t page = 0;; ++page) {
        bool added = false;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (page < reports[i].size()) {
                ASSERT_TRUE(streams[i]->add(PreparedPage(reports[i][page])));
                added = true;
            }
        }
        if (!added)
            break;
    }
    for (const auto &stream : streams)
        stream->close();
    streams.back().reset();
    for (std::size_t i = streams.size() - 1; i-- > 0;)
        ASSERT_TRUE(streams[i]->finish(&error)) << error.toStdString();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const QString text = pdfText(dir.filePath(u"r%1.pdf"_s.arg(i)));
        const auto pages = reports[i].size();
        EXPECT_EQ(text.count(u'\f'), qsizetype(pages)) << "report " << i;
        EXPECT_TRUE(text.contains(u"Page %1 of %1"_s.arg(pages))) << "report " << i;
    }
}
