// The directory library (libldap, with liblber beneath it) is opened with dlopen at the first
// directory query: it and the libraries it needs (GnuTLS, SASL, ...) would otherwise be loaded
// and relocated at every start. The ldap_* and ber_* functions the queries call are defined here,
// in lazy::ldap, and forward to the opened library; QUOR_LIBLDAP names another file to open.
#include <quor/platform/directory.h>

#include "lazylibrary.h"
#include "ldapfunctions.h"

#include <ldap.h>

using namespace Qt::StringLiterals;

// The file of the library built against (QUOR_LIBLDAP_FILE, its SONAME: libldap-2.5.so.0 for
// OpenLDAP 2.5, libldap.so.2 for 2.6), found when the build is configured; the package depends on
// the package that holds it (cmake/QuorRuntimeLibrary.cmake). The functions called here exist
// with these signatures from OpenLDAP 2.5 on.
#if LDAP_VENDOR_VERSION < 20500
#error "the directory queries need OpenLDAP 2.5 or later"
#endif
// The file name the loader passes to lazy::fileFromEnvironment beside the variable QUOR_LIBLDAP.
#define QUOR_LDAP_FILE QUOR_LIBLDAP_FILE

// Every function of the library that this code calls.
#define QUOR_LDAP_FUNCTIONS(X)                                                                                         \
    X(ldap_initialize)                                                                                                 \
    X(ldap_unbind_ext_s)                                                                                               \
    X(ldap_set_option)                                                                                                 \
    X(ldap_get_option)                                                                                                 \
    X(ldap_start_tls_s)                                                                                                \
    X(ldap_sasl_bind_s)                                                                                                \
    X(ldap_search_ext_s)                                                                                               \
    X(ldap_err2string)                                                                                                 \
    X(ldap_msgfree)                                                                                                    \
    X(ldap_memfree)                                                                                                    \
    X(ldap_first_entry)                                                                                                \
    X(ldap_next_entry)                                                                                                 \
    X(ldap_first_attribute)                                                                                            \
    X(ldap_next_attribute)                                                                                             \
    X(ldap_get_dn)                                                                                                     \
    X(ldap_get_values_len)                                                                                             \
    X(ldap_value_free_len)                                                                                             \
    X(ldap_parse_result)                                                                                               \
    X(ldap_create_page_control)                                                                                        \
    X(ldap_parse_pageresponse_control)                                                                                 \
    X(ldap_control_find)                                                                                               \
    X(ldap_control_free)                                                                                               \
    X(ldap_controls_free)                                                                                              \
    X(ber_free)                                                                                                        \
    X(ber_memfree)                                                                                                     \
    X(ber_bvdup)                                                                                                       \
    X(ber_bvfree)

namespace {

// One pointer per entry of QUOR_LDAP_FUNCTIONS, each with exactly the type of the library's
// declaration, so a call through it checks its arguments as a direct call would. Every pointer
// stays null until the loader's callback resolves it.
struct Functions
{
// The leading :: names the global declaration from the library's header. Without it, decltype
// would see the member being declared, and the forwarders in lazy::ldap have the same names.
#define QUOR_LDAP_POINTER(name) decltype(&::name) name = nullptr;
    QUOR_LDAP_FUNCTIONS(QUOR_LDAP_POINTER)
#undef QUOR_LDAP_POINTER
};

// One loader for the process. The lambda gives a descriptive name of the library, the file to
// open, and a callback that fills Functions from the opened handle.
lazy::Loader<Functions> loader([] {
    // liblber's functions are found through libldap, which depends on it.
    return lazy::open<Functions>(u"the directory library libldap"_s,
        lazy::fileFromEnvironment("QUOR_LIBLDAP", QUOR_LDAP_FILE), [](void *handle, Functions &f) -> const char * {
// Each expansion resolves one symbol into its field and, on failure, returns that symbol's name.
// The callback therefore stops at the first missing function and names it; a nullptr return means
// every one was found.
#define QUOR_LDAP_RESOLVE(name)                                                                                        \
    if (!lazy::resolve(handle, #name, f.name))                                                                         \
        return #name;
            // Expands to 27 such checks in list order; a library lacking ldap_create_page_control,
            // for example, is reported by that name.
            QUOR_LDAP_FUNCTIONS(QUOR_LDAP_RESOLVE)
#undef QUOR_LDAP_RESOLVE
            return nullptr;
        });
});

// Used by the forwarders that make or ask something; a null result sends them to their fallback
// answer.
const Functions *functions()
{
    return loader.functions();
}

// Used by ldap_unbind_ext_s and every freeing forwarder, which can only be handed objects made
// through an opened library.
const Functions *openedOnly()
{
    return loader.openedOnly();
}

} // namespace

namespace directory {

// Tells whether the library is usable and, when it is not, puts the loader's error text in *error;
// error may be null when only the answer is wanted.
bool loadDirectoryLibrary(QString *error)
{
    // The loader's stored outcome, with its ok flag and error text.
    const auto &opened = loader.library();
    if (!opened.ok && error)
        *error = opened.error;
    return opened.ok;
}

} // namespace directory

// The library's functions, forwarding. Without the library, those that make or ask something
// answer LDAP_NOT_SUPPORTED or null, and those that free something do nothing, since nothing of
// the library can then exist.

namespace lazy::ldap {

// Without the library no handle is made, and *ld is left as the caller set it.
int ldap_initialize(LDAP **ld, const char *url)
{
    const Functions *f = functions();
    return f ? f->ldap_initialize(ld, url) : LDAP_NOT_SUPPORTED;
}

// Goes through openedOnly like the freeing functions, since an ld to unbind came from
// ldap_initialize, which needs the library.
int ldap_unbind_ext_s(LDAP *ld, LDAPControl **serverControls, LDAPControl **clientControls)
{
    const Functions *f = openedOnly();
    return f ? f->ldap_unbind_ext_s(ld, serverControls, clientControls) : LDAP_NOT_SUPPORTED;
}

// Without the library this answers LDAP_OPT_ERROR, the code the library's option calls give on
// failure, so callers test every case the same way.
int ldap_set_option(LDAP *ld, int option, const void *value)
{
    const Functions *f = functions();
    return f ? f->ldap_set_option(ld, option, value) : LDAP_OPT_ERROR;
}

// Like ldap_set_option; *value is left unwritten when the library is missing.
int ldap_get_option(LDAP *ld, int option, void *value)
{
    const Functions *f = functions();
    return f ? f->ldap_get_option(ld, option, value) : LDAP_OPT_ERROR;
}

// Without the library no upgrade to TLS is tried, and the caller sees LDAP_NOT_SUPPORTED.
int ldap_start_tls_s(LDAP *ld, LDAPControl **serverControls, LDAPControl **clientControls)
{
    const Functions *f = functions();
    return f ? f->ldap_start_tls_s(ld, serverControls, clientControls) : LDAP_NOT_SUPPORTED;
}

// The bind fails with LDAP_NOT_SUPPORTED without the library; *serverCredentials is then left
// untouched.
int ldap_sasl_bind_s(LDAP *ld, const char *dn, const char *mechanism, berval *credentials, LDAPControl **serverControls,
    LDAPControl **clientControls, berval **serverCredentials)
{
    const Functions *f = functions();
    return f ? f->ldap_sasl_bind_s(ld, dn, mechanism, credentials, serverControls, clientControls, serverCredentials)
             : LDAP_NOT_SUPPORTED;
}

// *result is left as the caller set it when the library is missing.
int ldap_search_ext_s(LDAP *ld, const char *base, int scope, const char *filter, char **attributes, int attributesOnly,
    LDAPControl **serverControls, LDAPControl **clientControls, timeval *timeout, int sizeLimit, LDAPMessage **result)
{
    const Functions *f = functions();
    return f ? f->ldap_search_ext_s(ld, base, scope, filter, attributes, attributesOnly, serverControls, clientControls,
               timeout, sizeLimit, result)
             : LDAP_NOT_SUPPORTED;
}

// Always returns a string, so callers can print it without a null test; the fallback text is a
// literal and must never be freed or written.
char *ldap_err2string(int error)
{
    const Functions *f = functions();
    return f ? f->ldap_err2string(error) : const_cast<char *>("the directory library libldap could not be loaded");
}

// Returns 0 without the library, where there is no message to free.
int ldap_msgfree(LDAPMessage *message)
{
    const Functions *f = openedOnly();
    return f ? f->ldap_msgfree(message) : 0;
}

void ldap_memfree(void *p)
{
    if (const Functions *f = openedOnly())
        f->ldap_memfree(p);
}

// The iteration calls answer null without the library, which ends any loop over entries or
// attributes at once.
LDAPMessage *ldap_first_entry(LDAP *ld, LDAPMessage *chain)
{
    const Functions *f = functions();
    return f ? f->ldap_first_entry(ld, chain) : nullptr;
}

LDAPMessage *ldap_next_entry(LDAP *ld, LDAPMessage *entry)
{
    const Functions *f = functions();
    return f ? f->ldap_next_entry(ld, entry) : nullptr;
}

// *ber is not set on the fallback path.
char *ldap_first_attribute(LDAP *ld, LDAPMessage *entry, BerElement **ber)
{
    const Functions *f = functions();
    return f ? f->ldap_first_attribute(ld, entry, ber) : nullptr;
}

char *ldap_next_attribute(LDAP *ld, LDAPMessage *entry, BerElement *ber)
{
    const Functions *f = functions();
    return f ? f->ldap_next_attribute(ld, entry, ber) : nullptr;
}

// A null DN without the library, as for an entry whose DN cannot be read.
char *ldap_get_dn(LDAP *ld, LDAPMessage *entry)
{
    const Functions *f = functions();
    return f ? f->ldap_get_dn(ld, entry) : nullptr;
}

// A null list tells the caller there are no values to read or free.
berval **ldap_get_values_len(LDAP *ld, LDAPMessage *entry, const char *attribute)
{
    const Functions *f = functions();
    return f ? f->ldap_get_values_len(ld, entry, attribute) : nullptr;
}

void ldap_value_free_len(berval **values)
{
    if (const Functions *f = openedOnly())
        f->ldap_value_free_len(values);
}

// The out-parameters are untouched on the fallback path; with the library, a nonzero freeIt lets
// it free result.
int ldap_parse_result(LDAP *ld, LDAPMessage *result, int *code, char **matchedDn, char **message, char ***referrals,
    LDAPControl ***serverControls, int freeIt)
{
    const Functions *f = functions();
    return f ? f->ldap_parse_result(ld, result, code, matchedDn, message, referrals, serverControls, freeIt)
             : LDAP_NOT_SUPPORTED;
}

// Builds the paged-results control for one page of pageSize entries, carrying the cookie of the
// previous page.
int ldap_create_page_control(LDAP *ld, ber_int_t pageSize, berval *cookie, int critical, LDAPControl **control)
{
    const Functions *f = functions();
    return f ? f->ldap_create_page_control(ld, pageSize, cookie, critical, control) : LDAP_NOT_SUPPORTED;
}

// Reads the server's estimate and the next cookie from a page response; without the library, count
// and cookie are not written.
int ldap_parse_pageresponse_control(LDAP *ld, LDAPControl *control, ber_int_t *count, berval *cookie)
{
    const Functions *f = functions();
    return f ? f->ldap_parse_pageresponse_control(ld, control, count, cookie) : LDAP_NOT_SUPPORTED;
}

// Looks up a control by its OID; null without the library, the same answer as when no control
// matches.
LDAPControl *ldap_control_find(const char *oid, LDAPControl **controls, LDAPControl ***next)
{
    const Functions *f = functions();
    return f ? f->ldap_control_find(oid, controls, next) : nullptr;
}

void ldap_control_free(LDAPControl *control)
{
    if (const Functions *f = openedOnly())
        f->ldap_control_free(control);
}

void ldap_controls_free(LDAPControl **controls)
{
    if (const Functions *f = openedOnly())
        f->ldap_controls_free(controls);
}

// freeBuffer is passed on unchanged; without the library nothing is freed.
void ber_free(BerElement *ber, int freeBuffer)
{
    if (const Functions *f = openedOnly())
        f->ber_free(ber, freeBuffer);
}

void ber_memfree(void *p)
{
    if (const Functions *f = openedOnly())
        f->ber_memfree(p);
}

// Null without the library, the same answer a failed copy gives.
berval *ber_bvdup(berval *source)
{
    const Functions *f = functions();
    return f ? f->ber_bvdup(source) : nullptr;
}

void ber_bvfree(berval *value)
{
    if (const Functions *f = openedOnly())
        f->ber_bvfree(value);
}

} // namespace lazy::ldap
