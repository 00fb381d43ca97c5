#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

class QSqlDatabase;

// True when QUOR_REQUIRE_TOOLS=1: every outside tool the tests use must be there (CI installs them
// all), so a test that would skip for a missing tool fails instead.
bool toolsRequired();

// Skips the test for `reason` (a missing tool, say) on a machine that lacks it; fails it where
// the tools are required (see toolsRequired()). Use it in the test body, as GTEST_SKIP.
#define QUOR_SKIP_UNLESS_REQUIRED(reason)                                                                              \
    do {                                                                                                               \
        if (toolsRequired())                                                                                           \
            FAIL() << (reason) << " (required: QUOR_REQUIRE_TOOLS=1)";                                                 \
        else                                                                                                           \
            GTEST_SKIP() << (reason);                                                                                  \
    } while (false)

// The programs of `programs` that are not on PATH, joined by ", "; empty when all are there.
QString missingTools(const QStringList &programs);

// The text pdftotext reads from a PDF file, or from PDF bytes; `layout` keeps the page layout.
// When pdftotext cannot read it the result is "<pdftotext failed: ...>", so that no check on the
// text of a missing or broken PDF passes by accident.
QString pdfText(const QString &path, bool layout = false);
QString pdfText(const QByteArray &pdf, bool layout = false);
// What pdfinfo prints about a PDF file, and the page count it gives (-1 when it gives none).
QString pdfInfo(const QString &path);
int pdfPages(const QString &path);

// A transfer library's error text with the time its attempt took ("after 3 ms") written as
// "after N ms", so that the rest of its words can be compared exactly.
QString withoutDuration(QString text);

// Polls `condition`, letting events through in between, until it holds or `timeoutMs` have passed;
// returns whether it holds. For waiting on another process, whose progress sends no signal here.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// The environment one of the programs runs in under a test: HOME, the temporary folder and the
// runtime folder (where the instance channel's socket lives) are `home`, the platform is
// offscreen, and there is no print server.
QProcessEnvironment programEnvironment(const QString &home);

// Every row `sql` selects, each as its values joined by "|" (NULL for a null value), or one line
// "<error> ..." when the statement fails.
QStringList tableRows(const QSqlDatabase &db, const QString &sql);
