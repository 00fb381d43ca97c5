#include "testtools.h"

#include <quor/platform/instancechannel.h>
#include <quor/zuduver/watch/watchrecord.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <memory>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray invoiceDocument(int number)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HEADER><RECORD><FORM>invoice</FORM><FORM_PROPERTIES "
           u"version=\"1.0\" filename=\"INV%1\" format=\"FR3\" copies=\"1\"/><FORM_ACTION>SAVE</FORM_ACTION><DATA>"
           u"<INVOICE_NO>%1</INVOICE_NO><SHIPPER>Quor Freight Demo Ltd</SHIPPER><CONSIGNEE>Northwind Traders"
           u"</CONSIGNEE></DATA></RECORD></HEADER>\n"_s.arg(number)
               .toUtf8();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The record: a document is known by its name and identity; a new identity under the same name is
// a new document, and the jobs done for the old one do not count for it.
TEST(WatchRecord, KnowsADocumentByNameAndIdentity)
{
    QTemporaryDir dir;
    WatchRecord record;
    ASSERT_TRUE(record.open(dir.filePath(u"state/watch.sqlite"_s)));
    const QString path = dir.filePath(u"job.xml"_s);
    ASSERT_TRUE(writeAll(path, "<a/>"));
    const QString first = WatchRecord::identityOf(path);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(WatchRecord::identityOf(dir.filePath(u"none.xml"_s)).isEmpty());

    EXPECT_EQ(record.begin(u"job.xml"_s, first).attempts, 1);
    ASSERT_TRUE(record.markJobDone(u"job.xml"_s, 0));
    // Interrupted and resumed: the same document, its done job still done.
    const WatchRecord::Entry resumed = record.begin(u"job.xml"_s, first);
    EXPECT_EQ(resumed.attempts, 2);
    EXPECT_EQ(resumed.state, WatchRecord::State::Started);
    EXPECT_TRUE(record.jobDone(u"job.xml"_s, 0));
    EXPECT_FALSE(record.jobDone(u"job.xml"_s, 1));

    // Stopped on purpose: that attempt does not count against it.
    record.release(u"job.xml"_s);
    EXPECT_EQ(record.entry(u"job.xml"_s).attempts, 1);

    // The host writes a new document under the same name.
    QThread::msleep(20);
    ASSERT_TRUE(writeAll(path, "<b/>"));
    const QString second = WatchRecord::identityOf(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(record.begin(u"job.xml"_s, second).attempts, 1);
    EXPECT_FALSE(record.jobDone(u"job.xml"_s, 0));

    ASSERT_TRUE(record.fail(u"job.xml"_s, u"why"_s));
    EXPECT_EQ(record.entry(u"job.xml"_s).state, WatchRecord::State::Failed);
    EXPECT_EQ(record.entry(u"job.xml"_s).reason, u"why"_s);
    record.begin(u"other.xml"_s, first);
    ASSERT_TRUE(record.finish(u"other.xml"_s));
    EXPECT_EQ(record.prune({u"job.xml"_s}), 1);
    EXPECT_EQ(record.count(), 1);

    // What is written survives closing and opening again.
    record.close();
    WatchRecord again;
    ASSERT_TRUE(again.open(dir.filePath(u"state/watch.sqlite"_s)));
    EXPECT_EQ(again.entry(u"job.xml"_s).state, WatchRecord::State::Failed);
}

// The program as a service runs it: a demo-like installation with the invoice template, a watcher
// started on its XML folder, PDFs saved into a folder of their own.
class WatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = install.filePath(u"quordesktop"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORDESKTOP_BIN), program));
        ASSERT_EQ(QProcess::execute(QStringLiteral(QUORMKDB_BIN),
                      {install.filePath(u"quordesktop.mdb"_s), u"--report"_s, u"invoice:1.0:FR3:Commercial invoice"_s}),
            0);
        ASSERT_TRUE(QDir().mkpath(install.filePath(u"templates"_s)));
        ASSERT_TRUE(QDir().mkpath(install.filePath(u"XMLs"_s)));
        ASSERT_TRUE(QDir().mkpath(pdfFolder()));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(QUOR_EXAMPLES) + u"/templates/invoice.fr3"_s, install.filePath(u"templates/invoice.fr3"_s)));
        setErase(false);
    }
    void TearDown() override
    {
        for (auto &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    void setErase(bool on)
    {
        ASSERT_TRUE(writeAll(install.filePath(u"quordesktop.ini"_s),
            on ? "[general]\r\neraseXML=1\r\n" : "[general]\r\neraseXML=0\r\n"));
    }
    QString xml(const QString &name = {}) const { return install.filePath(u"XMLs/"_s + name); }
    QString pdfFolder() const { return home.filePath(u"pdf"_s); }
    QString pdf(int number) const { return pdfFolder() + u"/invoice_INV%1.pdf"_s.arg(number); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = programEnvironment(home.path());
        env.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
        return env;
    }

    QProcess *start(const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(program, args);
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    // A watcher, once it watches.
    QProcess *startWatcher()
    {
        QProcess *watcher = start({u"--watch"_s, u"/pathpdfout="_s + pdfFolder() + u"/"_s});
        EXPECT_TRUE(waitFor(watcher, u"quordesktop: watching "_s));
        return watcher;
    }
    // What a process wrote on standard error so far, kept across calls.
    QString err(QProcess *process)
    {
        QString &text = errors[process];
        text += QString::fromLocal8Bit(process->readAllStandardError());
        return text;
    }
    bool waitFor(QProcess *process, const QString &text, int timeoutMs = 60000)
    {
        return waitUntil([&] { return err(process).contains(text); }, timeoutMs);
    }
    int count(QProcess *process, const QString &text) { return int(err(process).count(text)); }
    bool stop(QProcess *process)
    {
        ::kill(pid_t(process->processId()), SIGTERM);
        return process->waitForFinished(60000);
    }
    // A document renamed into the folder, complete from its first appearance.
    bool drop(const QString &name, const QByteArray &bytes)
    {
        const QString part = install.filePath(u"XMLs/"_s + name + u".part"_s);
        // rename(2), as a host does: it replaces a document of the same name in one step.
        return writeAll(part, bytes)
            && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(xml(name)).constData()) == 0;
    }

    QTemporaryDir install;
    QTemporaryDir home;
    QString program;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::map<QProcess *, QString> errors;
};

TEST_F(WatchTest, DocumentsRenamedInOrWrittenSlowlyAreCarriedOutOnce)
{
    // One waiting before the watcher starts: the start-up scan finds it.
    ASSERT_TRUE(writeAll(xml(u"job1.xml"_s), invoiceDocument(1)));
    QThread::msleep(1100);
    QProcess *watcher = startWatcher();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(pdf(1)); }, 60000)) << err(watcher).toStdString();

    ASSERT_TRUE(drop(u"job2.xml"_s, invoiceDocument(2)));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(pdf(2)); }, 60000)) << err(watcher).toStdString();
    EXPECT_TRUE(pdfText(pdf(2)).contains(u"Northwind Traders"_s)) << pdfText(pdf(2)).toStdString();

    // Written in place, in two parts a while apart: nothing is read before the file is closed.
    {
        const QByteArray bytes = invoiceDocument(3);
        QFile file(xml(u"job3.xml"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
        ASSERT_TRUE(file.flush());
        QThread::msleep(2500);
        EXPECT_FALSE(QFile::exists(pdf(3)));
        EXPECT_FALSE(err(watcher).contains(u"job3.xml"_s)) << err(watcher).toStdString();
        ASSERT_EQ(file.write(bytes.mid(bytes.size() / 2)), bytes.size() - bytes.size() / 2);
    }
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(pdf(3)); }, 60000)) << err(watcher).toStdString();
    ASSERT_TRUE(waitFor(watcher, u"carried out job3.xml"_s));
    EXPECT_FALSE(err(watcher).contains(u"kept"_s)) << err(watcher).toStdString();
    for (const QString &name : {u"job1.xml"_s, u"job2.xml"_s, u"job3.xml"_s})
        EXPECT_EQ(count(watcher, u"carried out "_s + name), 1) << name.toStdString();

    // SIGTERM ends it with status 0; erasing is off, so the documents stay in the folder, and a
    // new watcher does not carry them out again.
    ASSERT_TRUE(stop(watcher));
    EXPECT_EQ(watcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher->exitCode(), 0);
    EXPECT_TRUE(err(watcher).contains(u"watcher stopped: 3 document(s) carried out, 0 kept"_s));
    const QDateTime saved = QFileInfo(pdf(1)).lastModified();
    QProcess *again = startWatcher();
    ASSERT_TRUE(drop(u"job4.xml"_s, invoiceDocument(4)));
    ASSERT_TRUE(waitFor(again, u"carried out job4.xml"_s)) << err(again).toStdString();
    EXPECT_EQ(count(again, u"carried out "_s), 1) << err(again).toStdString();
    EXPECT_EQ(QFileInfo(pdf(1)).lastModified(), saved);

    // The host writes a new document under an old name: it is a new job.
    QFile::remove(pdf(1));
    ASSERT_TRUE(drop(u"job1.xml"_s, invoiceDocument(1)));
    ASSERT_TRUE(waitFor(again, u"carried out job1.xml"_s)) << err(again).toStdString();
    EXPECT_TRUE(QFile::exists(pdf(1)));
}

TEST_F(WatchTest, AFailingDocumentIsKeptWithItsReasonAndNotRetried)
{
    setErase(true);
    QProcess *watcher = startWatcher();
    ASSERT_TRUE(drop(u"broken.xml"_s, "<HEADER><RECORD><FORM>invoice</FORM>"));
    // A form the catalogue lacks needs its template downloaded, which waits for a person.
    ASSERT_TRUE(drop(u"unknown.xml"_s, invoiceDocument(7).replace("<FORM>invoice</FORM>", "<FORM>nosuch</FORM>")));
    ASSERT_TRUE(drop(u"good.xml"_s, invoiceDocument(8)));
    ASSERT_TRUE(waitFor(watcher, u"carried out good.xml (erased)"_s)) << err(watcher).toStdString();
    ASSERT_TRUE(waitFor(watcher, u"kept unknown.xml: "_s)) << err(watcher).toStdString();
    EXPECT_TRUE(err(watcher).contains(QRegularExpression(u"kept unknown.xml: [^\\n]*NOSUCH.fr3"_s)))
        << err(watcher).toStdString();
    EXPECT_TRUE(err(watcher).contains(u"quordesktop: kept broken.xml: it is not well-formed XML"_s))
        << err(watcher).toStdString();
    EXPECT_TRUE(QFile::exists(pdf(8)));
    EXPECT_FALSE(QFile::exists(xml(u"good.xml"_s)));
    EXPECT_TRUE(QFile::exists(xml(u"broken.xml"_s)));
    EXPECT_TRUE(QFile::exists(xml(u"unknown.xml"_s)));
    ASSERT_TRUE(stop(watcher));
    EXPECT_EQ(watcher->exitCode(), 0);

    // Not tried again by the next watcher; a corrected document under the same name is.
    QProcess *again = startWatcher();
    ASSERT_TRUE(drop(u"broken.xml"_s, invoiceDocument(9)));
    ASSERT_TRUE(waitFor(again, u"carried out broken.xml"_s)) << err(again).toStdString();
    EXPECT_FALSE(err(again).contains(u"unknown.xml"_s)) << err(again).toStdString();
    EXPECT_TRUE(QFile::exists(pdf(9)));
    EXPECT_TRUE(QFile::exists(xml(u"unknown.xml"_s)));
}

// A burst with a kill -9 in the middle and a SIGTERM in the middle of the next run: after the
// third run every document is carried out, and none twice.
TEST_F(WatchTest, ABurstSurvivesKillAndStop)
{
    setErase(true);
    constexpr int documents = 200;
    QProcess *first = startWatcher();
    for (int i = 0; i < documents; ++i)
        ASSERT_TRUE(drop(u"burst%1.xml"_s.arg(i, 4, 10, QChar(u'0')), invoiceDocument(1000 + i)));
    const auto pdfCount = [&] { return QDir(pdfFolder()).entryList({u"*.pdf"_s}, QDir::Files).size(); };
    ASSERT_TRUE(waitUntil([&] { return pdfCount() >= 30; }, 120000)) << err(first).toStdString();
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    const int afterKill = int(pdfCount());
    EXPECT_LT(afterKill, documents);

    QProcess *second = startWatcher();
    ASSERT_TRUE(waitUntil([&] { return pdfCount() >= afterKill + 30; }, 120000)) << err(second).toStdString();
    ASSERT_TRUE(stop(second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(err(second).contains(u"watcher stopped: "_s)) << err(second).toStdString();

    QProcess *third = startWatcher();
    ASSERT_TRUE(waitUntil([&] { return QDir(xml()).entryList({u"*.xml"_s}, QDir::Files).isEmpty(); }, 180000))
        << err(third).toStdString();
    ASSERT_TRUE(waitUntil([&] { return pdfCount() == documents; }, 10000));
    const QString all = err(first) + err(second) + err(third);
    EXPECT_FALSE(all.contains(u"quordesktop: kept "_s)) << all.toStdString();
    // Each document carried out (and so erased) once; at most the one in hand when the watcher
    // was killed, and the one in hand when it was stopped, are resumed.
    for (int i = 0; i < documents; ++i) {
        const QString name = u"burst%1.xml"_s.arg(i, 4, 10, QChar(u'0'));
        const int times = int(all.count(u"carried out "_s + name + u" "_s));
        EXPECT_LE(times, 1) << name.toStdString();
    }
    EXPECT_LE(all.count(u"resuming "_s), 2) << all.toStdString();
    // Nothing left in the record once every document is erased.
    ASSERT_TRUE(stop(third));
    qputenv("XDG_STATE_HOME", home.filePath(u"state"_s).toLocal8Bit());
    WatchRecord record;
    ASSERT_TRUE(record.open(WatchRecord::defaultPath(xml())));
    EXPECT_EQ(record.count(), 0);
}

// The other runs of the user: a plain batch of the watcher's folder hands its documents over; the
// full desktop neither closes the watcher nor shares the folder with it, and the watcher goes on
// once it has ended.
TEST_F(WatchTest, OtherRunsHandOverOrPauseTheWatcher)
{
    QProcess *watcher = startWatcher();
    ASSERT_TRUE(drop(u"one.xml"_s, invoiceDocument(11)));
    ASSERT_TRUE(waitFor(watcher, u"carried out one.xml"_s)) << err(watcher).toStdString();

    QProcess *batch = start({u"/pathxml="_s + xml()});
    ASSERT_TRUE(batch->waitForFinished(60000));
    EXPECT_EQ(batch->exitCode(), 0);
    EXPECT_TRUE(err(batch).contains(u"are carried out by the watcher"_s)) << err(batch).toStdString();
    EXPECT_EQ(watcher->state(), QProcess::Running);

    QProcess *desktop = start({u"/quor"_s});
    ASSERT_TRUE(waitFor(watcher, u"yielding the XML folder"_s)) << err(watcher).toStdString();
    // The desktop's own close request reaches no watcher.
    // The programs' runtime folder is the test's home (programEnvironment); this process asks there.
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    const QString socket = InstanceChannel::serverNameFor(u"Quor Zuduver Client"_s);
    ASSERT_TRUE(waitUntil(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(100);
        },
        60000))
        << err(desktop).toStdString();
    ASSERT_TRUE(drop(u"two.xml"_s, invoiceDocument(12)));
    QThread::msleep(1500);
    EXPECT_FALSE(QFile::exists(pdf(12)));
    EXPECT_EQ(watcher->state(), QProcess::Running);

    EXPECT_TRUE(InstanceChannel::askRunningInstanceToClose(u"Quor Zuduver Client"_s, 30000));
    ASSERT_TRUE(desktop->waitForFinished(60000));
    ASSERT_TRUE(waitFor(watcher, u"carried out two.xml"_s)) << err(watcher).toStdString();
    EXPECT_TRUE(QFile::exists(pdf(12)));

    // A second watcher of the same user leaves the first alone.
    QProcess *second = start({u"--watch"_s});
    ASSERT_TRUE(second->waitForFinished(60000)) << err(second).toStdString();
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(err(second).contains(u"a watcher of this user already runs"_s)) << err(second).toStdString();
    EXPECT_EQ(watcher->state(), QProcess::Running);
}
