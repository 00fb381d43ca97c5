/*
 * Sets up a full processing environment for tests: a temporary working folder with XML, templates,
 * saved-report and attachment folders, a job database with two catalogue entries, and the loader,
 * report objects and render host wired together. Tests copy demo templates and pictures in, load
 * job documents through the loader, and then list the files written below the working folder with
 * filesBelow. Reporting asks printerCheck whether a printer exists, and the fixture answers from
 * printerInstalled, so a test can switch printing on or off before running.
 */
#pragma once

#include "testservers.h"
#include "testtools.h"
#include <quor/platform/ui.h>
#include <quor/report/report.h>
#include <quor/zuduver/data/dm.h>
#include <quor/zuduver/intake/parsingxml.h>
#include <quor/zuduver/mail/logmail.h>
#include <quor/zuduver/processing/frf.h>
#include <quor/zuduver/processing/ourpreview.h>
#include <quor/zuduver/processing/programrenderhost.h>
#include <quor/zuduver/processing/reporting.h>
#include <quor/zuduver/settings/settings.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A working folder with the demo templates and pictures, a job database, and the demo job
// documents loaded into it by the real loader.
class ProcessingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted = &ui::useScripted();
        work = dir.path() + u'/';
        settings.InstallFolder = settings.DependenciesFolder = work;
        settings.XmlFolder = work + u"XMLs"_s;
        settings.TemplatesFolder = work + u"templates"_s;
        settings.SavedReportsFolder = work + u"Documents/QuorUserSave"_s;
        settings.AttachmentsFolder = work + u"Documents/QuorAttachments"_s;
        QDir().mkpath(settings.XmlFolder);
        QDir().mkpath(settings.TemplatesFolder);
        QDir().mkpath(settings.SavedReportsFolder);
        QDir().mkpath(settings.AttachmentsFolder);
        ASSERT_TRUE(TDatafiles::createDatabase(work + u"quordesktop.mdb"_s));
        ASSERT_TRUE(dm.open(work + u"quordesktop.mdb"_s));
        // Registers the forms invoice and manifest as class FR3 at version 1.0 in the reports
        // catalogue.
        for (const char *form : {"invoice", "manifest"}) {
            QSqlQuery q(dm.database());
            q.prepare(u"INSERT INTO reports (REPORTNAME, VERSION, Class) VALUES (?, '1.0', 'FR3')"_s);
            q.addBindValue(QString::fromLatin1(form));
            ASSERT_TRUE(q.exec());
        }
        // The lambda reads printerInstalled at each call, not once in SetUp, so a test may change
        // it after SetUp.
        reporting.printerCheck = [this] { return printerInstalled; };
        reporting.setHost(&host);
    }

    // QUOR_EXAMPLES must expand to a string literal, as QStringLiteral needs one;
    // examples("XMLs/a.xml") gives that folder followed by "/XMLs/a.xml".
    static QString examples(const QString &name) { return QStringLiteral(QUOR_EXAMPLES) + u'/' + name; }

    // Copies a demo template into the templates folder under `as`.
    void putTemplate(const QString &name, const QString &as)
    {
        // QFile::copy does not overwrite, so placing the same target name twice in one test fails.
        ASSERT_TRUE(QFile::copy(examples(u"templates/"_s + name), settings.TemplatesFolder + u'/' + as));
    }
    void putPictures()
    {
        QDir().mkpath(work + u"images"_s);
        for (const QString &name : QDir(examples(u"images"_s)).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(examples(u"images/"_s + name), work + u"images/"_s + name));
    }
    // Loads job documents through the loader: the demo ones by name, or one given as text.
    void loadDocument(const QString &name, const QByteArray &xml = {})
    {
        const QString target = settings.XmlFolder + u'/' + name;
        // An empty xml means a demo document copied by name; otherwise the given bytes are written
        // under that name before the loader runs.
        if (xml.isEmpty())
            ASSERT_TRUE(QFile::copy(examples(u"XMLs/"_s + name), target));
        else
            ASSERT_TRUE(writeFile(target, xml));
        ASSERT_TRUE(loader.Analize());
    }

    // Every file below the working folder, relative to it, sorted.
    QStringList filesBelow(const QString &folder) const
    {
        QStringList found;
        const QDir base(folder);
        // The lambda is passed to itself to recurse into every subfolder; paths come out relative
        // to folder, e.g. "Documents/QuorUserSave/x.pdf".
        const auto walk = [&](const auto &self, const QString &path) -> void {
            for (const QFileInfo &e : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (e.isDir())
                    self(self, e.filePath());
                else
                    found.append(base.relativeFilePath(e.filePath()));
            }
        };
        walk(walk, folder);
        // Sorting makes the result independent of the order directories are listed in.
        found.sort();
        return found;
    }

    // Members are built in declaration order, so dir and settings exist before dm, loader, frf,
    // reporting and host, which take them in their constructors.
    QTemporaryDir dir;
    QString work;
    TConfSettings settings;
    TDatafiles dm {settings};
    TfrmParsingXML loader {settings, dm};
    TfrmFRF frf {dm};
    Reporting reporting {settings, dm, frf};
    TfrmEmailStatus emailStatus;
    ProgramRenderHost host {settings, emailStatus};
    ui::ScriptedBackend *scripted = nullptr;
    bool printerInstalled = false;
};
