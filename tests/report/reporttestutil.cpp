/*
 * Helpers that the report tests share. They build fixture paths, wrap band XML in a complete A4
 * template, load templates through TemplateLoader, load and prepare a Report, make the one-row job
 * dataset and check a prepared page for named items. Most failures go through non-fatal gtest
 * checks, so the calling test keeps running with whatever value comes back.
 */
#include "reporttestutil.h"

#include <quor/report/templateloader.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace reporttest {

QString fixture(const QString &name)
{
    // The fixtures folder comes from the QUOR_REPORT_FIXTURES build macro, so fixture("a.fr3")
    // gives that folder followed by "/a.fr3".
    return QStringLiteral(QUOR_REPORT_FIXTURES) + u'/' + name;
}

QByteArray page(const QString &bands, const QString &pageAttributes)
{
    // `pageAttributes` lands inside the page's start tag after the margins, and `bands` is
    // inserted verbatim as the page's children, unescaped.
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\">\n"
            u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
            u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" "_s
        + pageAttributes + u">\n"_s + bands + u"\n</TfrxReportPage>\n</TfrxReport>\n"_s)
        .toUtf8();
}

Template loadTemplate(const QString &path)
{
    Template t;
    TemplateLoader loader;
    // Lets a template that names a parent template find it the way collected templates are laid
    // out.
    loader.setParentResolver(TemplateLoader::collectionParentPath);
    QString error;
    // EXPECT rather than ASSERT: a failed load marks the test failed but still returns the partly
    // filled Template.
    EXPECT_TRUE(loader.load(path, &t, &error)) << error.toStdString();
    return t;
}

Template loadXml(const QByteArray &xml, const QString &path)
{
    Template t;
    QString error;
    EXPECT_TRUE(TemplateLoader().loadData(xml, path, &t, &error)) << error.toStdString();
    return t;
}

bool prepare(Report &report, const QByteArray &xml, QString *error)
{
    QString why;
    // Only a load failure fails the test here; a prepare failure just returns false with its
    // reason, so tests can check prepare errors themselves.
    if (!report.loadFromData(xml, u"test.fr3"_s, &why)) {
        ADD_FAILURE() << "load: " << why.toStdString();
        if (error)
            *error = why;
        return false;
    }
    if (!report.prepare(&why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

DataSet jobRow(const QStringList &columns, const QStringList &values)
{
    // Values pair with `columns` by position.
    DataSet ds(u"frxDBDataset1"_s, columns);
    ds.addRow(values);
    return ds;
}

::testing::AssertionResult hasItems(const PreparedPage &page, const QStringList &names)
{
    // Collects every absent name rather than stopping at the first, so one failure message lists
    // them all.
    QStringList missing;
    for (const QString &name : names) {
        if (!page.find(name))
            missing.append(name);
    }
    if (missing.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no item named " << missing.join(u", "_s).toStdString();
}

} // namespace reporttest
