// Feeds arbitrary text to the report script's parser and runs every procedure it finds as an
// event handler of a small template: neither may crash, hang or read out of bounds, and a
// handler that loops is stopped by the step limit.
#include "script.h"

#include <QString>

#include <cstdint>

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
    Script script(u"fuzz.fr3"_s, QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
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
    host.maxSteps = 2000;
    script.bind(&t, host);
    for (qsizetype i = 0; i < names.size() && i < 8; ++i)
        script.run(names[i], u"Memo1"_s);
    return 0;
}
