#include "docxfixture.h"

#include <quor/docmerge/docmerge.h>
#include <quor/docmerge/officebridge.h>

#include <testtools.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace quor::docmerge;

namespace {

// One office for every test of this program: starting it is most of the cost.
class Office : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_office = new OfficeBridge(QStringLiteral(QUOR_OFFICE_BRIDGE_SOURCE));
    }
    static void TearDownTestSuite()
    {
        delete s_office;
        delete s_dir;
    }
    void SetUp() override
    {
        const QString missing = missingTools({u"soffice"_s});
        if (!missing.isEmpty())
            QUOR_SKIP_UNLESS_REQUIRED("LibreOffice (soffice) is not installed");
        if (!QFileInfo::exists(u"/usr/lib/python3/dist-packages/uno.py"_s))
            QUOR_SKIP_UNLESS_REQUIRED("python3-uno is not installed");
        s_office->setTimeout(120000);
    }

    static QString path(const QString &name) { return s_dir->filePath(name); }
    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The paragraphs of a document of any family, read from the XML of a .docx made of it.
    static QStringList textOf(const QString &file)
    {
        const QString docx = path(QFileInfo(file).fileName() + u".back.docx"_s);
        QString error;
        if (!s_office->convert(file, docx, &error))
            return {u"<conversion failed: "_s + error + u'>'};
        return docxfixture::paragraphs(docxfixture::partOf(read(docx), u"word/document.xml"_s));
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline OfficeBridge *s_office = nullptr;
};

QByteArray templateDocx()
{
    return docxfixture::docx(u"<w:p><w:r><w:t>Dear &lt;#NAME&gt;,</w:t></w:r></w:p>"
                             "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>&lt;#Goods.Item&gt;</w:t></w:r></w:p></w:tc>"
                             "</w:tr></w:tbl><w:p><w:r><w:t>&lt;#ADDRESS&gt;</w:t></w:r></w:p>"_s);
}

MergeData data()
{
    MergeData d;
    d.setValue(u"NAME"_s, u"ACME"_s);
    d.setValue(u"ADDRESS"_s, u"1 Quay\nPort"_s);
    d.addDataSet({u"Goods"_s, {u"Item"_s}, {{u"Boxes"_s}, {u"Crates"_s}}});
    return d;
}

TEST_F(Office, EachFamilyIsConvertedMergedAndConvertedBack)
{
    write(path(u"t.docx"_s), templateDocx());
    const QString cache = path(u"cache"_s);
    for (const QString &family : {u".doc"_s, u".odt"_s, u".rtf"_s}) {
        SCOPED_TRACE(family.toStdString());
        // The template of this family is made from the .docx fixture, by the office itself.
        const QString templ = path(u"t"_s + family);
        QString error;
        ASSERT_TRUE(s_office->convert(path(u"t.docx"_s), templ, &error)) << error.toStdString();
        const QString copy = s_office->docxCopy(templ, cache, &error);
        ASSERT_FALSE(copy.isEmpty()) << error.toStdString();
        const QString merged = path(u"merged"_s + family + u".docx"_s);
        ASSERT_TRUE(mergeDocxFile(copy, merged, data(), nullptr, &error)) << error.toStdString();
        const QString out = path(u"out"_s + family);
        ASSERT_TRUE(s_office->convert(merged, out, &error)) << error.toStdString();
        QStringList texts;
        for (const QString &t : textOf(out))
            texts.append(t.trimmed()); // RTF puts a tab before a cell's text
        EXPECT_TRUE(texts.contains(u"Dear ACME,"_s)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(u"Boxes"_s) && texts.contains(u"Crates"_s)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(u"1 Quay\nPort"_s)) << texts.join(u'|').toStdString();
        // The copy is made once per version of the template.
        EXPECT_EQ(s_office->docxCopy(templ, cache, &error), copy);
    }
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 3);
}

TEST_F(Office, PdfIsMadeForPrinting)
{
    write(path(u"p.docx"_s), docxfixture::docx(u"<w:p><w:r><w:t>Printed page</w:t></w:r></w:p>"_s));
    QString error;
    ASSERT_TRUE(s_office->convert(path(u"p.docx"_s), path(u"p.pdf"_s), &error)) << error.toStdString();
    EXPECT_TRUE(pdfText(path(u"p.pdf"_s)).contains(u"Printed page"_s));
}

TEST_F(Office, FailuresAreReportedAndTheNextConversionWorks)
{
    write(path(u"ok.docx"_s), docxfixture::docx(u"<w:p><w:r><w:t>fine</w:t></w:r></w:p>"_s));
    write(path(u"broken.doc"_s), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
    write(path(u"target.odt"_s), "previous");
    QString error;
    EXPECT_FALSE(s_office->convert(path(u"broken.doc"_s), path(u"target.odt"_s), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(path(u"target.odt"_s)), QByteArray("previous"));
    EXPECT_FALSE(s_office->convert(path(u"missing.doc"_s), path(u"x.odt"_s), &error));
    EXPECT_EQ(error, path(u"missing.doc"_s) + u" does not exist"_s);

    // An office that stops is reported, and the next conversion starts a fresh one.
    ASSERT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"a.odt"_s), &error)) << error.toStdString();
    const qint64 first = s_office->officePid();
    ASSERT_GT(first, 0);
    ::kill(-pid_t(first), SIGKILL);
    EXPECT_FALSE(s_office->convert(path(u"ok.docx"_s), path(u"b.odt"_s), &error));
    EXPECT_TRUE(error.contains(u"stopped"_s)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(u"b.odt"_s)));
    ASSERT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"c.odt"_s), &error)) << error.toStdString();
    EXPECT_NE(s_office->officePid(), first);

    // Past its time-out a conversion is abandoned and the office restarted.
    s_office->setTimeout(1);
    EXPECT_FALSE(s_office->convert(path(u"ok.docx"_s), path(u"d.odt"_s), &error));
    EXPECT_EQ(error, u"LibreOffice did not finish the conversion in 1 s; it was restarted"_s);
    EXPECT_FALSE(s_office->isRunning());
    s_office->setTimeout(120000);
    EXPECT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"e.odt"_s), &error)) << error.toStdString();
    EXPECT_EQ(textOf(path(u"e.odt"_s)), QStringList {u"fine"_s});
}

} // namespace
