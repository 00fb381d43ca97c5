// INI files come from installations and users: any bytes must parse, and what is written back
// must read back the same.

#include <quor/platform/ini.h>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IniFile ini;
    ini.parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QStringList sections = ini.sections();
    for (const QString &section : sections) {
        for (const QString &key : ini.keys(section)) {
            ini.readInteger(section, key, 0);
            ini.readString(section, key);
        }
    }
    ini.writeString(u"fuzz"_s, u"key"_s, u"value\nwith break"_s);
    IniFile again;
    again.parse(ini.toText());
    if (again.readString(u"fuzz"_s, u"key"_s) != u"value with break"_s)
        std::abort();
    return 0;
}
