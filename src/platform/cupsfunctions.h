#pragma once

#include <cups/cups.h>

// The functions of the print system's library libcups that this library calls, under their own names in a
// namespace of ours: each opens the library at its first use (cupsloader.cpp) and forwards to
// the library's function of the same name. The library's own symbols are not defined here,
// so a program or test that links the library itself gets the real ones.
namespace lazy::cups {

int cupsGetDests2(http_t *http, cups_dest_t **dests);
void cupsFreeDests(int count, cups_dest_t *dests);

} // namespace lazy::cups
