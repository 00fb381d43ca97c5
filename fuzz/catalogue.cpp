// The template update reads what the vendor's site publishes: the XML descriptor, the plain list of
// file names and the FTP server's detailed listing. Any bytes must read or be refused with a
// reason, in time and memory that grow with the input; every name a listing yields must be one
// the update can judge.
//   build-fuzz/fuzz/fuzz_catalogue -max_total_time=180 fuzz/corpus-catalogue
#include "amplify.h"
#include <quor/zuduver/intake/templateupdate.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = amplified(data, size);
    QList<TtemplateForm> forms;
    QString error;
    if (!readTemplateDescriptor(bytes, &forms, &error) && error.isEmpty())
        std::abort(); // a refusal always says why
    for (const TtemplateForm &form : forms)
        isSafeTemplateFileName(form.fileName());

    const QStringList names = readTemplateList(bytes);
    if (names.size() > bytes.count('\n') + 1)
        std::abort();
    for (const QString &name : names) {
        if (name.contains(u'\n') || name.endsWith(u'\r') || name.trimmed().isEmpty())
            std::abort();
    }

    const QList<FtpListItem> items = parseFtpListing(bytes);
    if (items.size() > bytes.count('\n') + 1)
        std::abort();
    for (const FtpListItem &item : items) {
        if (item.name.isEmpty() || item.name.contains(u'\n') || item.size < 0)
            std::abort();
        isSafeTemplateFileName(item.name);
        isFormsFileName(item.name);
        isHelpFileName(item.name);
    }
    return 0;
}
