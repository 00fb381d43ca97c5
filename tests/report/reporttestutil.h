#pragma once

#include "testtools.h"
#include <quor/report/report.h>
#include <quor/report/template.h>

#include <QString>

#include <gtest/gtest.h>

// Helpers shared by the report engine tests.
namespace reporttest {

QString fixture(const QString &name);
// A template held in a string, with a report page of A4 and 10 mm margins around `bands`.
QByteArray page(const QString &bands, const QString &pageAttributes = {});
// Loads `xml` and prepares it; fails the test on an error.
bool prepare(quor::report::Report &report, const QByteArray &xml, QString *error = nullptr);
// A template read from a file (its parent found as collected templates keep it) or from `xml` as
// though it came from `path`; fails the test on an error.
quor::report::Template loadTemplate(const QString &path);
quor::report::Template loadXml(const QByteArray &xml, const QString &path = QStringLiteral("saved.fr3"));
// The job row as the client binds it: one row named frxDBDataset1.
quor::report::DataSet jobRow(const QStringList &columns, const QStringList &values);
// Whether `page` holds an item of each of `names`; the failure names those it lacks. Asserted
// before the items' find() results are used.
::testing::AssertionResult hasItems(const quor::report::PreparedPage &page, const QStringList &names);

} // namespace reporttest
