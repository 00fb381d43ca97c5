// The tag scan over the real templates in ../shared/fr3-corpus (label "corpus"): a well-formed
// template is read to its end, a malformed one is scanned as far as it goes (those written in an
// 8-bit code page under a UTF-8 declaration to the end), and a listed name never keeps a double
// quote.
#include <quor/zuduver/taganalyser/fr3tags.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace {

struct Totals
{
    int templates = 0, withFields = 0, fields = 0, withRichText = 0;
};

// `wellFormed`: every template must be read to its end; otherwise the scan may stop anywhere.
Totals scanFolder(const QString &folder, bool wellFormed)
{
    Totals totals;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({u"*.fr3"_s}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const Fr3TagScan scan = scanFr3Tags(file.readAll());
        if (wellFormed)
            EXPECT_TRUE(scan.complete) << name.toStdString() << ": " << scan.error.toStdString();
        else
            std::cout << name.toStdString() << ": " << scan.fields.size() << " tags, "
                      << (scan.complete ? "read to the end" : scan.error.toStdString()) << '\n';
        for (const QString &field : scan.fields)
            EXPECT_FALSE(field.contains(u'"')) << name.toStdString();
        ++totals.templates;
        totals.withFields += scan.fields.isEmpty() ? 0 : 1;
        totals.fields += int(scan.fields.size());
        totals.withRichText += scan.richTextCount > 0 ? 1 : 0;
    }
    std::cout << folder.toStdString() << ": " << totals.templates << " templates, " << totals.withFields
              << " with tags (" << totals.fields << " in all), " << totals.withRichText << " with rich text\n";
    return totals;
}

} // namespace

TEST(Fr3TagsCorpus, WholeAndMalformedTemplates)
{
    const Totals whole = scanFolder(QStringLiteral(QUOR_FR3_CORPUS), true);
    EXPECT_GT(whole.templates, 0);
    EXPECT_GT(whole.withFields, 0);
    scanFolder(QStringLiteral(QUOR_FR3_CORPUS) + u"/_malformed"_s, false);
}
