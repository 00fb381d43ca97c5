// Feeds arbitrary text to the report script's parser and runs every procedure it finds as an
// event handler of a small template: neither may crash, hang or read out of bounds, and a
// handler that loops is stopped by the step limit.
#include "amplify.h"
#include "script.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

// Knows no field and no variable: every name the script reads evaluates to nothing.
class NoValues final : public ExpressionContext
{
public:
    bool field(const QString &, const QString &, QVariant *) override { return false; }
    bool variable(const QString &, QVariant *) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Script script(u"fuzz.fr3"_s, QString::fromUtf8(amplified(data, size)));
    const QStringList names = script.procedureNames();
    Template t;
    Page page;
    page.name = u"Page1"_s;
    Band band;
    band.name = u"MasterData1"_s;
    for (qsizetype i = 0; i < names.size() && i < 8; ++i) {
        ReportObject o;
        o.name = u"Memo%1"_s.arg(i + 1);
        o.events.beforePrint = names[i];
        band.objects.push_back(o);
    }
    page.bands.push_back(band);
    t.pages.push_back(page);
    NoValues values;
    Script::Host host;
    host.context = &values;
    host.engineValue = [](const QString &, QVariant *value) {
        *value = 1.0;
        return true;
    };
    // Small budgets, so that scripts reach them within an input.
    host.budget.handlerSteps = 2000;
    host.budget.reportSteps = 50000;
    host.budget.textLength = 1 << 16;
    host.budget.madeText = 1 << 20;
    host.budget.setValues = 100;
    host.budget.milliseconds = 2000;
    script.bind(&t, host);
    for (qsizetype i = 0; i < names.size() && i < 8; ++i)
        script.run(names[i], u"Memo1"_s);
    // Past a budget of the report the script stops for good, and says so with the template's name.
    if (!script.failure().isEmpty() && !script.failure().startsWith(u"fuzz.fr3: script handler "_s))
        std::abort();
    return 0;
}
