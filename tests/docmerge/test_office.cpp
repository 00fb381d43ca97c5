#include "docxfixture.h"

#include <quor/docmerge/docmerge.h>
#include <quor/docmerge/officebridge.h>

#include <testtools.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

    // The body of an OpenDocument text, read without the office.
    static QByteArray odtContent(const QString &file) { return docxfixture::partOf(read(file), u"content.xml"_s); }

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
    // A Word document cut off after its first bytes, which no version of the office reads (newer
    // ones read a compound file of a header and zeros).
    write(path(u"broken.docx"_s), QByteArray("PK\x03\x04", 4) + QByteArray(600, '\0'));
    write(path(u"target.odt"_s), "previous");
    QString error;
    EXPECT_FALSE(s_office->convert(path(u"broken.docx"_s), path(u"target.odt"_s), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(path(u"target.odt"_s)), QByteArray("previous"));
    EXPECT_FALSE(s_office->convert(path(u"missing.doc"_s), path(u"x.odt"_s), &error));
    EXPECT_EQ(error, path(u"missing.doc"_s) + u" does not exist"_s);

    // An office that died since the last document is replaced: the next job gets a working one,
    // and so does the one after it.
    ASSERT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"a.odt"_s), &error)) << error.toStdString();
    const qint64 dead = s_office->officePid();
    ASSERT_GT(dead, 0);
    ::kill(-pid_t(dead), SIGKILL);
    ASSERT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"b.odt"_s), &error)) << error.toStdString();
    EXPECT_TRUE(odtContent(path(u"b.odt"_s)).contains("fine"));
    EXPECT_NE(s_office->officePid(), dead);
    ASSERT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"c.odt"_s), &error)) << error.toStdString();

    // Past its time-out a conversion is abandoned and the office restarted.
    s_office->setTimeout(1);
    EXPECT_FALSE(s_office->convert(path(u"ok.docx"_s), path(u"d.odt"_s), &error));
    EXPECT_EQ(error, u"LibreOffice did not finish the conversion in 1 s; it was restarted"_s);
    EXPECT_FALSE(s_office->isRunning());
    s_office->setTimeout(120000);
    EXPECT_TRUE(s_office->convert(path(u"ok.docx"_s), path(u"e.odt"_s), &error)) << error.toStdString();
    EXPECT_EQ(textOf(path(u"e.odt"_s)), QStringList {u"fine"_s});
}

// A document that makes the office die as the bridge loads it (the fault is injected: the office
// is killed at that load) is converted by the office's command-line converter instead, and the job
// after it gets a working office.
TEST_F(Office, ADocumentThatStopsTheOfficeGoesToTheCommandLineConverter)
{
    write(path(u"crashes-office.docx"_s), docxfixture::docx(u"<w:p><w:r><w:t>survivor</w:t></w:r></w:p>"_s));
    write(path(u"next.docx"_s), docxfixture::docx(u"<w:p><w:r><w:t>next one</w:t></w:r></w:p>"_s));
    s_office->stop();
    qputenv("QUOR_OFFICE_FAULT_ON", "crashes-office");
    QString error;
    const bool converted = s_office->convert(path(u"crashes-office.docx"_s), path(u"survivor.odt"_s), &error);
    qunsetenv("QUOR_OFFICE_FAULT_ON");
    ASSERT_TRUE(converted) << error.toStdString();
    EXPECT_TRUE(odtContent(path(u"survivor.odt"_s)).contains("survivor"));
    ASSERT_TRUE(s_office->convert(path(u"next.docx"_s), path(u"next.odt"_s), &error)) << error.toStdString();
    EXPECT_TRUE(odtContent(path(u"next.odt"_s)).contains("next one"));
}

// An office that never gets ready (hung, say, after a crash as it started) is ended when the bridge
// gives up on it, not left running on its own.
TEST_F(Office, AnOfficeThatNeverGetsReadyIsEndedWithTheAttempt)
{
    QTemporaryDir work;
    const QString pidFile = work.filePath(u"office.pid"_s);
    const QString fake = work.filePath(u"hung-office"_s);
    write(fake, "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 300\n");
    ASSERT_TRUE(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    write(path(u"never.docx"_s), templateDocx());

    qputenv("QUOR_SOFFICE", QFile::encodeName(fake));
    OfficeBridge bridge(QStringLiteral(QUOR_OFFICE_BRIDGE_SOURCE));
    bridge.setTimeout(3000);
    QString error;
    const bool converted = bridge.convert(path(u"never.docx"_s), path(u"never.odt"_s), &error);
    qunsetenv("QUOR_SOFFICE");
    EXPECT_FALSE(converted);
    EXPECT_EQ(error, u"LibreOffice did not start in time"_s);
    const pid_t office = pid_t(read(pidFile).trimmed().toLongLong());
    ASSERT_GT(office, 0);
    const auto running = [office] {
        QFile stat(u"/proc/%1/stat"_s.arg(office));
        // A zombie no parent reaps yet counts as ended.
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    };
    EXPECT_TRUE(waitUntil([&] { return !running(); }, 10000));
}

namespace {

// The processes of this user whose command line names `text`.
QList<qint64> processesNaming(const QString &text)
{
    QList<qint64> found;
    const QByteArray needle = QFile::encodeName(text);
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        if (number && pid != QCoreApplication::applicationPid() && cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll().contains(needle))
            found.append(pid);
    }
    return found;
}

} // namespace

// The office ends with the program that owns it, even when that program is killed in the middle
// of a conversion; the next program removes the profile folder it left.
TEST_F(Office, TheOfficeEndsWithItsKilledOwnerAndItsProfileIsRemoved)
{
    write(path(u"busy.docx"_s), templateDocx());
    QTemporaryDir temp;
    const QString out = path(u"holder-out"_s);
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TMPDIR"_s, temp.path());
    holder.setProcessEnvironment(env);
    holder.start(
        QStringLiteral(OFFICE_HOLDER_BIN), {QStringLiteral(QUOR_OFFICE_BRIDGE_SOURCE), path(u"busy.docx"_s), out});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray line;
    ASSERT_TRUE(waitUntil(
        [&] {
            line += holder.readAllStandardOutput();
            return line.contains('\n') || holder.state() == QProcess::NotRunning;
        },
        120000));
    const QStringList fields = QString::fromLocal8Bit(line).trimmed().split(u' ');
    ASSERT_EQ(fields.size(), 3) << line.toStdString() << holder.readAllStandardError().toStdString();
    const pid_t group = pid_t(fields.at(1).toLongLong());
    const QString profile = fields.at(2);
    ASSERT_GT(group, 0);
    ASSERT_TRUE(profile.startsWith(temp.path())) << profile.toStdString();
    // Let it get into its next conversion, then kill it as a host or a person would.
    waitUntil([] { return false; }, 500);
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));

    EXPECT_TRUE(waitUntil([&] { return ::kill(-group, 0) != 0 && processesNaming(profile).isEmpty(); }, 30000))
        << "left running: " << processesNaming(profile).size();
    ASSERT_TRUE(QFileInfo(profile).isDir());
    EXPECT_EQ(OfficeBridge::removeStaleProfiles(temp.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(profile));

    // A profile whose owner lives is never taken for stale.
    QString error;
    ASSERT_TRUE(s_office->convert(path(u"busy.docx"_s), path(u"own.odt"_s), &error)) << error.toStdString();
    EXPECT_EQ(OfficeBridge::removeStaleProfiles(QFileInfo(s_office->profileFolder()).path()), 0);
    EXPECT_TRUE(QFileInfo(s_office->profileFolder()).isDir());
}

} // namespace
