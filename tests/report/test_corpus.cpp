// Checks against the real templates in ../shared/fr3-corpus (label "corpus"): every well-formed
// template loads and prepares at least one page with sample data made from the fields it reads,
// keeps its one-line labels on one line, and is written back faithfully by the template writer;
// a malformed one loads or gives a clear error, and never crashes the engine.
#include "reporttestutil.h"
#include "templatesource.h"
#include "testtools.h"
#include "xmlreader.h"
#include <quor/report/pdfexport.h>
#include <quor/report/report.h>
#include <quor/report/templatewriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using reporttest::loadTemplate;
using reporttest::loadXml;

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

// What fitted on one line for the template's author fits on one line here: no label of fixed
// text is wrapped onto a line its box cannot show.
TEST_P(WellFormed, KeepsItsOneLineLabels)
{
    const QString path = corpusDir() + u'/' + QString::fromStdString(GetParam());
    Report report;
    report.setParentResolver(TemplateLoader::collectionParentPath);
    QString error;
    ASSERT_TRUE(report.load(path, &error)) << error.toStdString();
    for (const WrappedLabel &l : wrappedLabels(report.reportTemplate())) {
        if (l.overflow)
            continue; // too wide for its box in the designer too
        ADD_FAILURE() << l.name.toStdString() << " \"" << l.text.toStdString() << "\" wraps: box " << l.boxWidth
                      << " px, text " << l.textWidth << " px";
    }
}

// The text of the pages `t` renders with sample data, as pdftotext lays it out.
QString renderedText(const Template &t)
{
    Report report;
    report.setMaxPages(500);
    report.setNow(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    report.setTemplate(t);
    bindSampleData(report);
    QString error;
    QByteArray pdf;
    if (!report.prepare(&error) || !exportPdf(report.prepared(), &pdf, PdfOptions(), &error))
        return u"<not rendered: %1>"_s.arg(error);
    return pdfText(pdf, true);
}

template<typename F> void forEachObject(Template &t, F f)
{
    for (Page &p : t.pages) {
        for (ReportObject &o : p.objects)
            f(o);
        for (Band &b : p.bands) {
            for (ReportObject &o : b.objects)
                f(o);
        }
    }
}

// Compares two element trees: the same elements in the same places, each attribute of `before`
// in `after` with the same value unless `changes` names it ("Left" changed on every element, say).
void expectSameTree(const XmlNode &before, const XmlNode &after, const QStringList &changes, const QString &where)
{
    const QString here = where + u'/' + before.name + u'[' + before.attribute(u"Name") + u']';
    ASSERT_EQ(before.name, after.name) << here.toStdString();
    for (const auto &[key, value] : before.attributes) {
        EXPECT_TRUE(after.hasAttribute(key)) << here.toStdString() << " lost " << key.toStdString();
        if (!changes.contains(key)) {
            EXPECT_EQ(after.attribute(key), value) << here.toStdString() << " " << key.toStdString();
        }
    }
    ASSERT_EQ(before.children.size(), after.children.size()) << here.toStdString();
    for (std::size_t i = 0; i < before.children.size(); ++i)
        expectSameTree(before.children[i], after.children[i], changes, here);
}

TEST_P(WellFormed, SavedWithoutEditsKeepsItsBytes)
{
    const QString path = corpusDir() + u'/' + QString::fromStdString(GetParam());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(TemplateWriter::toXml(loadTemplate(path)), f.readAll());
}

// Every object moved and its text changed: the file keeps every element and attribute, only
// those two change, and it renders as the edited model does.
TEST_P(WellFormed, EditedObjectsAreWrittenAndTheRestIsKept)
{
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED(missing.toStdString() + " is not installed");
    const QString path = corpusDir() + u'/' + QString::fromStdString(GetParam());
    const Template original = loadTemplate(path);
    Template t = original;
    int objects = 0;
    forEachObject(t, [&](ReportObject &o) {
        ++objects;
        if (o.className != u"TfrxTableCell") // a cell's place is its table's grid
            o.rect.translate(3, 2);
        if (o.kind == ReportObject::Memo && o.allowExpressions && !o.text.isEmpty())
            o.text += u" *"_s;
    });
    const QByteArray saved = TemplateWriter::toXml(t);
    const Template back = loadXml(saved);
    const QString rendered = renderedText(t);
    EXPECT_FALSE(rendered.startsWith(u"<"_s)) << rendered.toStdString();
    EXPECT_EQ(renderedText(back), rendered);
    EXPECT_EQ(TemplateWriter::toXml(back), saved);

    XmlNode before, after;
    QString error;
    ASSERT_TRUE(XmlReader::parse(original.source->bytes, &before, &error)) << error.toStdString();
    ASSERT_TRUE(XmlReader::parse(saved, &after, &error)) << error.toStdString();
    if (objects > 0) {
        EXPECT_NE(saved, original.source->bytes);
    }
    expectSameTree(before, after, {u"Left"_s, u"Top"_s, u"Text"_s, u"Memo.Text"_s}, {});
}

// Written from the model alone (as a new template), a template renders the same pages: the
// writer writes every value the model holds. Charts are the exception: their series are kept
// only in the file they came from.
TEST_P(WellFormed, WrittenFromTheModelAloneRendersTheSame)
{
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED(missing.toStdString() + " is not installed");
    const QString path = corpusDir() + u'/' + QString::fromStdString(GetParam());
    Template t = loadTemplate(path);
    bool chart = false;
    forEachObject(t, [&](const ReportObject &o) { chart = chart || o.kind == ReportObject::Chart; });
    if (chart)
        GTEST_SKIP() << "holds a chart";
    const QString rendered = renderedText(t);
    EXPECT_FALSE(rendered.startsWith(u"<"_s)) << rendered.toStdString();
    t.source.reset();
    EXPECT_EQ(renderedText(loadXml(TemplateWriter::toXml(t))), rendered);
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
