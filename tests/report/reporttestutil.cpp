#include "reporttestutil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace reporttest {

QString fixture(const QString &name)
{
    return QStringLiteral(QUOR_REPORT_FIXTURES) + u'/' + name;
}

QByteArray page(const QString &bands, const QString &pageAttributes)
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\">\n"
            u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
            u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" "_s
        + pageAttributes + u">\n"_s + bands + u"\n</TfrxReportPage>\n</TfrxReport>\n"_s)
        .toUtf8();
}

bool prepare(Report &report, const QByteArray &xml, QString *error)
{
    QString why;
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
    DataSet ds(u"frxDBDataset1"_s, columns);
    ds.addRow(values);
    return ds;
}

bool haveTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString pdfText(const QByteArray &pdf, bool layout)
{
    if (!haveTool(u"pdftotext"_s))
        return {};
    QProcess p;
    QStringList args;
    if (layout)
        args << u"-layout"_s;
    args << u"-"_s << u"-"_s;
    p.start(u"pdftotext"_s, args);
    p.write(pdf);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace reporttest
