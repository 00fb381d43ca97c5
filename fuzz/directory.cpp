// Directory queries and connection strings come from server.ini, written by administrators: any
// text must translate or be refused, and a filter made from the SQL dialect must be balanced.
//   build-fuzz/fuzz/fuzz_directory -max_total_time=180 fuzz/corpus-directory

#include <quor/platform/directory.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    directory::parseConnectionString(text);
    QString error;
    const std::optional<directory::LdapSearch> search = directory::translateQuery(text, &error);
    if (!search) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    search->uri();
    if (text.trimmed().startsWith(QStringLiteral("select"), Qt::CaseInsensitive)) {
        // Values are escaped, so every parenthesis of the filter is the translator's own.
        int depth = 0;
        for (const QChar c : search->filter) {
            depth += c == u'(' ? 1 : (c == u')' ? -1 : 0);
            if (depth < 0)
                std::abort();
        }
        if (depth != 0 || !search->filter.startsWith(u'('))
            std::abort();
    }
    return 0;
}
