/*
 * Provides a test harness for job dispatch: a processor that records each rendering call as one
 * text line instead of rendering, and a fixture that builds a temporary install folder and job
 * database. Tests insert rows into the pointer table with addJob, hand the fixture's processor to
 * the dispatch code, and compare processor.calls and the batch lists with expected strings.
 * Documents the processor writes land under the temporary folder, in "saved" for saved jobs or at
 * its top for mail, so tests can check files and relative names. SetUp must run before addJob or
 * rows, since both need the opened database.
 */
#pragma once

#include "scriptedmessages.h"
#include "testservers.h"
#include "testtools.h"
#include <quor/platform/ui.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/processing/dispatch.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

// Records every rendering call as one line; RenderToFile writes a real file for "FR3" and "DOC"
// jobs, as the report engine would, and nothing for any other class.
class RecordingProcessor : public JobProcessor
{
public:
    explicit RecordingProcessor(QString folder)
        : m_folder(std::move(folder))
    { }

    void ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies) override
    {
        // The arguments are formatted in order, so form F0, action 2, class FR3, file J0 and one
        // copy give "ProcessJob F0 2 FR3 J0 1", the text the dispatch tests expect.
        calls.append(u"ProcessJob %1 %2 %3 %4 %5"_s.arg(form).arg(action).arg(cls, file).arg(copies));
        // A saved job writes its document as RenderToFile does.
        if (action == 4)
            writeDocument(form, cls, file, false);
        // onProcess receives the number of calls recorded so far, this one included, so a test can
        // act at a chosen point of a batch.
        if (onProcess)
            onProcess(int(calls.size()));
    }
    void RenderReport(const QString &form, bool preview, const QString &file, int copies) override
    {
        calls.append(u"RenderReport %1 %2 %3 %4"_s.arg(form).arg(preview).arg(file).arg(copies));
    }
    QString RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail) override
    {
        calls.append(u"RenderToFile %1 %2 %3 %4"_s.arg(form, cls, file).arg(forMail));
        // Returns the written path, or an empty string for any class but FR3 and DOC; the
        // batch-mail test relies on that empty result for its XLS job.
        return writeDocument(form, cls, file, forMail);
    }
    QString writeDocument(const QString &form, const QString &cls, const QString &file, bool forMail)
    {
        // Classes other than FR3 and DOC produce no file and no replacement entry.
        if (cls != u"FR3"_s && cls != u"DOC"_s)
            return {};
        // Saved documents go to a folder of their own, as the saved-reports folder is.
        const QString path = m_folder + (forMail ? u"/"_s : u"/saved/"_s) + form + u'_' + file
            + (cls == u"FR3"_s ? u".pdf"_s : u".doc"_s);
        // Only a saved write over an existing file counts as a replacement: form B, file J2, class
        // FR3 saves to <folder>/saved/B_J2.pdf, and a second such save adds that path to replaced.
        if (!forMail && QFileInfo::exists(path))
            replaced.append(path);
        // Both classes get the same short PDF header as content; only the extension of the path
        // differs.
        writeFile(path, "%PDF-1.4\n");
        return path;
    }
    // Hands over the collected paths and empties the list, so each replacement is reported once.
    QStringList takeReplacedFiles() override { return std::exchange(replaced, {}); }
    void RenderWordDocument(const QString &form, bool view, const QString &file) override
    {
        calls.append(u"RenderWordDocument %1 %2 %3"_s.arg(form).arg(view).arg(file));
    }
    // The batch files are joined by commas, e.g. "MailBatchAsOne F0_J0.pdf,F1_J1.pdf".
    void MailBatchAsOne() override { calls.append(u"MailBatchAsOne "_s + batchFiles.join(u',')); }
    // Switching batch mail on or off starts a new batch: the address is replaced and the collected
    // files and e-mails are dropped.
    void setMailAsOne(bool on, const QString &address) override
    {
        m_mailAsOne = on;
        batchAddress = address;
        batchFiles.clear();
        batchEmails.clear();
    }
    bool mailAsOne() const override { return m_mailAsOne; }
    void appendBatchFile(const QString &path, const QString &jobEmail, const QString &subject) override
    {
        // Stored relative to the working folder, so a mail document at <folder>/B_J2.pdf is
        // recorded as "B_J2.pdf".
        batchFiles.append(QDir(m_folder).relativeFilePath(path));
        batchEmails.append(jobEmail);
        batchSubjects.append(subject);
    }
    void setCurrentPrinter(const QString &name) override { printer = name; }
    QString currentPrinter() const override { return printer; }

    QStringList calls;
    QStringList replaced; // saved documents that took the place of a file, until taken
    QStringList batchFiles;
    QStringList batchEmails;
    QStringList batchSubjects;
    QString batchAddress;
    QString printer;
    std::function<void(int)> onProcess;

private:
    QString m_folder;
    bool m_mailAsOne = false;
};

class DispatchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        // Both the install and dependencies folders point at the temporary folder, ending in a
        // slash.
        settings.InstallFolder = settings.DependenciesFolder = dir.path() + u'/';
        settings.AttachmentsFolder = dir.filePath(u"attachments"_s);
        settings.SavedReportsFolder = dir.filePath(u"saved"_s);
        QDir().mkpath(settings.AttachmentsFolder);
        // A failed create or open is fatal in SetUp, so the test body does not run against a
        // missing database.
        ASSERT_TRUE(TDatafiles::createDatabase(dir.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(dm.open(dir.filePath(u"quordesktop.mdb"_s)));
    }

    void addJob(const QString &form, int action, const QString &file, const QString &cls = u"FR3"_s,
        const QString &email = {}, int copies = 1, const QString &titles = {}, const QString &detail = {})
    {
        QSqlQuery q(dm.database());
        q.prepare(u"INSERT INTO pointer (FORM_NAME, FORM_ACTION, FILENAME, Class, EMAIL, copies, cols, titlesCols, "
                  u"detailCols) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
        // cols is the number of non-empty lines of titles, e.g. "Bad]Title\r\nNote\r\n" gives 2;
        // empty titles or detail are bound as NULL, not as empty text.
        for (const QVariant &v : {QVariant(form), QVariant(action), QVariant(file), QVariant(cls), QVariant(email),
                 QVariant(copies), QVariant(int(titles.split(u"\r\n"_s, Qt::SkipEmptyParts).size())),
                 titles.isEmpty() ? QVariant() : QVariant(titles), detail.isEmpty() ? QVariant() : QVariant(detail)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Every row `sql` selects, each as its values joined by "|".
    QStringList rows(const QString &sql) { return tableRows(dm.database(), sql); }
    // Texts of the messages the scripted UI backend collected.
    QStringList messages() const { return messageTexts(*scripted); }

    // Members are built in declaration order: dir comes first so processor can take its path, and
    // dm is built on settings declared just before it.
    QTemporaryDir dir;
    TConfSettings settings;
    TDatafiles dm {settings};
    RecordingProcessor processor {dir.path()};
    ui::ScriptedBackend *scripted = nullptr;
};
