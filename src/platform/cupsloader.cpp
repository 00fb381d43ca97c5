// The print system's library (libcups) is opened with dlopen when the printers are first asked
// for: it and the libraries it needs (GnuTLS, Kerberos, Avahi, ...) would otherwise be loaded and
// relocated at every start, also by the runs that never print. The cups* functions called are
// defined here, in lazy::cups, and forward to the opened library; QUOR_LIBCUPS names another file
// to open.
#include "cupsfunctions.h"
#include "lazylibrary.h"

#include <cups/cups.h>

using namespace Qt::StringLiterals;

namespace {

struct Functions
{
    decltype(&::cupsGetDests2) cupsGetDests2 = nullptr;
    decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
};

lazy::Loader<Functions> loader([] {
    return lazy::open<Functions>(u"the print system's library libcups"_s,
        lazy::fileFromEnvironment("QUOR_LIBCUPS", QUOR_LIBCUPS_FILE), [](void *handle, Functions &f) -> const char * {
            if (!lazy::resolve(handle, "cupsGetDests2", f.cupsGetDests2))
                return "cupsGetDests2";
            if (!lazy::resolve(handle, "cupsFreeDests", f.cupsFreeDests))
                return "cupsFreeDests";
            return nullptr;
        });
});

} // namespace

namespace lazy::cups {

// Without the library there is no printer to list.
int cupsGetDests2(http_t *http, cups_dest_t **dests)
{
    const Functions *f = loader.functions();
    if (!f) {
        *dests = nullptr;
        return 0;
    }
    return f->cupsGetDests2(http, dests);
}

void cupsFreeDests(int count, cups_dest_t *dests)
{
    if (const Functions *f = loader.openedOnly())
        f->cupsFreeDests(count, dests);
}

} // namespace lazy::cups
