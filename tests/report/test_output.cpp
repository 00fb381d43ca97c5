#include "reporttestutil.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

TEST(ReportOutput, SimpleListToPdf)
{
    Report report;
    QString error;
    ASSERT_TRUE(report.load(fixture(u"simple_list.fr3"_s), &error)) << error.toStdString();
    DataSet ds(u"frxDBDataset1"_s, {u"NUMBER"_s, u"ITEM"_s, u"AMOUNT"_s});
    ds.addRow(QStringList {u"J100"_s, u"Freight Hamburg"_s, u"1234.5"_s});
    ds.addRow(QStringList {u"J100"_s, u"Customs fee"_s, u"80"_s});
    report.setDataSet(ds);
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    ASSERT_EQ(report.pageCount(), 1);
    QByteArray pdf;
    ASSERT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
    if (!haveTool(u"pdftotext"_s))
        GTEST_SKIP() << "pdftotext is not installed";
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(u"Invoice J100"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Freight Hamburg"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"1,234.50"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"80.00"_s)) << text.toStdString();
}
