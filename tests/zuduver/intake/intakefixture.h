/*
 * Test fixture for the intake tests. Each test gets a temporary folder holding a fresh database,
 * XML and template folders, settings that point at them, a loader wired to a view that records
 * what it is told, and scripted message boxes. SetUp must run before any helper, because the
 * helpers write into the folders and the database it creates. The helpers put documents into the
 * XML folder, build one-form documents, read fixture files, add catalogue rows and read tables
 * back as text, so tests can compare whole rows.
 */
#pragma once

#include "testservers.h"
#include "testtools.h"
#include <quor/platform/ui.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/intake/templatedownload.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Records what the batch shows and answers the template alert from a queue.
class RecordingView : public IntakeView
{
public:
    void showProgress() override { shown = true; }
    void setProgress(int value) override { positions.append(value); }
    void setProgressCaption(const QString &caption) override { captions.append(caption); }
    void closeProgress() override { closed = true; }
    void setTray(bool on) override { tray.append(on); }
    // Each call records the template name, marked when the keep choice is not offered, then takes
    // the next queued answer; an empty queue answers Cancel. An Ok answer runs the real download
    // and becomes Cancel if the download failed, so queueing Ok exercises the actual fetch.
    AlertResult askTemplateDownload(TemplateDownload &download, bool allowKeep) override
    {
        alerts.append(download.templateFileName + (allowKeep ? u""_s : u" (no keep)"_s));
        if (answers.isEmpty())
            return AlertResult::Cancel;
        const AlertResult answer = answers.takeFirst();
        if (answer == AlertResult::Ok) {
            download.Descarga();
            return download.success ? AlertResult::Ok : AlertResult::Cancel;
        }
        return answer;
    }
    void requestEndOfRun() override { endRequested = true; }

    bool shown = false, closed = false, endRequested = false;
    QList<int> positions;
    QStringList captions, alerts;
    QList<bool> tray;
    QList<AlertResult> answers;
};

class IntakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        // A zero pause keeps the download tests fast; TearDown sets it back to 3800 so code run
        // later sees that value again.
        Useful::setDownloadPause(0);
        // Both folders get the temporary path with a trailing slash, so file names can be appended
        // to them directly.
        settings.InstallFolder = settings.DependenciesFolder = dir.path() + u'/';
        settings.XmlFolder = dir.filePath(u"XMLs"_s);
        settings.TemplatesFolder = dir.filePath(u"templates"_s);
        QDir().mkpath(settings.XmlFolder);
        ASSERT_TRUE(TDatafiles::createDatabase(dir.filePath(u"quordesktop.mdb"_s)));
        ASSERT_TRUE(dm.open(dir.filePath(u"quordesktop.mdb"_s)));
        // The view must be set before any Analize or loadDocument call, since the loader reports
        // progress and asks the template question through it.
        loader.setView(&view);
    }
    void TearDown() override { Useful::setDownloadPause(3800); }

    void catalogue(const QString &name, const QString &version, const QString &cls = u"FR3"_s)
    {
        QSqlQuery q(dm.database());
        q.prepare(u"INSERT INTO reports (REPORTNAME, VERSION, Class) VALUES (?, ?, ?)"_s);
        q.addBindValue(name);
        q.addBindValue(version);
        q.addBindValue(cls);
        ASSERT_TRUE(q.exec());
    }
    // Every row of a table, each as its values joined by "|".
    QStringList rows(const QString &table, const QString &columns = u"*"_s)
    {
        // Ordering by rowid gives insertion order, so expected lists follow the order in which the
        // loader wrote the rows.
        return tableRows(dm.database(), u"SELECT %1 FROM \"%2\" ORDER BY rowid"_s.arg(columns, table));
    }
    QString putDocument(const QString &name, const QByteArray &xml)
    {
        const QString path = settings.XmlFolder + u'/' + name;
        writeFile(path, xml);
        return path;
    }
    static QByteArray fixture(const QString &name)
    {
        return readFile(QStringLiteral(QUOR_TEST_FIXTURES) + u"/intake/"_s + name);
    }
    // A one-form document.
    static QByteArray job(const QString &form, const QString &properties, const QString &data = u"<A>1</A>"_s,
        const QString &action = u"PRINT"_s)
    {
        // For example, job(u"manifest"_s, u"filename=\"J\""_s) gives
        // <HEADER><RECORD><FORM>manifest</FORM><FORM_PROPERTIES
        // filename="J"/><FORM_ACTION>PRINT</FORM_ACTION><DATA><A>1</A></DATA></RECORD></HEADER>.
        return (u"<HEADER><RECORD><FORM>%1</FORM><FORM_PROPERTIES %2/><FORM_ACTION>%3</FORM_ACTION><DATA>%4</DATA>"
                u"</RECORD></HEADER>"_s.arg(form, properties, action, data))
            .toUtf8();
    }

    QTemporaryDir dir;
    TConfSettings settings;
    // Members are built in declaration order, so dm and loader take references to settings that
    // already exist.
    TDatafiles dm {settings};
    TfrmParsingXML loader {settings, dm};
    RecordingView view;
    ui::ScriptedBackend *scripted = nullptr;
};
