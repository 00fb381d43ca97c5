// Feeds arbitrary bytes to the .fr3 template reader and, when they make a template, to the
// engine: neither may crash, hang or read out of bounds. Run with ASAN_OPTIONS=detect_leaks=0:
// fontconfig keeps caches that the leak checker reports.
#include "amplify.h"
#include <quor/report/report.h>

#include <QGuiApplication>

#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app)
    quor::report::Report report;
    report.setMaxPages(20);
    // Small budgets, so that scripts reach them within an input.
    quor::report::ScriptBudget budget;
    budget.handlerSteps = 2000;
    budget.reportSteps = 50000;
    budget.textLength = 1 << 16;
    budget.madeText = 1 << 20;
    budget.setValues = 100;
    budget.milliseconds = 2000;
    report.setScriptBudget(budget);
    // Parents are never looked up on disk while fuzzing.
    report.setParentResolver([](const QString &, const QString &) { return QString(); });
    QString error;
    if (report.loadFromData(amplified(data, size), u"fuzz.fr3"_s, &error))
        report.prepare(&error);
    return 0;
}
