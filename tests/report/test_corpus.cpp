// Checks against the real templates in ../shared/fr3-corpus (label "corpus"): every well-formed
// template loads and prepares at least one page with sample data made from the fields it reads;
// a malformed one loads or gives a clear error, and never crashes the engine.
#include <quor/report/report.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

QString corpusDir()
{
    return QStringLiteral(QUOR_FR3_CORPUS);
}

std::vector<std::string> templates(const QString &sub)
{
    std::vector<std::string> names;
    const QDir dir(corpusDir() + sub);
    const QStringList files = dir.entryList({u"*.fr3"_s}, QDir::Files, QDir::Name);
    for (const QString &f : files)
        names.push_back((sub.isEmpty() ? f : sub.mid(1) + u'/' + f).toStdString());
    return names;
}

class WellFormed : public ::testing::TestWithParam<std::string>
{
};

TEST_P(WellFormed, LoadsAndPreparesAPage)
{
    const QString path = corpusDir() + u'/' + QString::fromStdString(GetParam());
    Report report;
    report.setParentResolver(TemplateLoader::collectionParentPath);
    report.setMaxPages(500);
    QString error;
    ASSERT_TRUE(report.load(path, &error)) << error.toStdString();
    bindSampleData(report);
    ASSERT_TRUE(report.prepare(&error)) << error.toStdString();
    EXPECT_GE(report.pageCount(), 1);
    QByteArray pdf;
    EXPECT_TRUE(exportPdf(report.prepared(), &pdf, PdfOptions(), &error)) << error.toStdString();
}

class Malformed : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Malformed, LoadsOrGivesAClearError)
{
    const QString path = corpusDir() + u'/' + QString::fromStdString(GetParam());
    Report report;
    report.setParentResolver(TemplateLoader::collectionParentPath);
    report.setMaxPages(500);
    QString error;
    if (!report.load(path, &error)) {
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    bindSampleData(report);
    if (!report.prepare(&error)) {
        EXPECT_FALSE(error.isEmpty());
    }
}

std::string testName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n;
    for (char c : info.param)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WellFormed, ::testing::ValuesIn(templates(QString())), testName);
INSTANTIATE_TEST_SUITE_P(Corpus, Malformed, ::testing::ValuesIn(templates(u"/_malformed"_s)), testName);

} // namespace
