/*
 * Opens the transfer library libcurl with dlopen at the first call that needs it, and forwards
 * each curl_* call of the program to it. The X-macro list drives both the Functions table of
 * pointers and the resolving of each pointer by name, so adding a function means adding one entry
 * there. Calls that make or use something go through functions(), which opens the library on first
 * use. Calls that free something go through openedOnly() and do nothing when the library was never
 * opened. The net functions let a caller open the shared library early to learn its error, or test
 * another file without touching the shared one.
 */
#include <quor/platform/curlloader.h>

#include "curlfunctions.h"
#include "lazylibrary.h"

#include <cstdarg>

// The definitions below are the library's own functions; the header's type-checking macro would
// stand in the way of defining them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

using namespace Qt::StringLiterals;

// Every function of the library that this code calls.
#define QUOR_CURL_FUNCTIONS(X)                                                                                         \
    X(curl_global_init)                                                                                                \
    X(curl_global_cleanup)                                                                                             \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_easy_strerror)                                                                                              \
    X(curl_multi_init)                                                                                                 \
    X(curl_multi_cleanup)                                                                                              \
    X(curl_multi_add_handle)                                                                                           \
    X(curl_multi_remove_handle)                                                                                        \
    X(curl_multi_perform)                                                                                              \
    X(curl_multi_poll)                                                                                                 \
    X(curl_multi_info_read)                                                                                            \
    X(curl_slist_append)                                                                                               \
    X(curl_slist_free_all)                                                                                             \
    X(curl_mime_init)                                                                                                  \
    X(curl_mime_free)                                                                                                  \
    X(curl_mime_addpart)                                                                                               \
    X(curl_mime_data)                                                                                                  \
    X(curl_mime_filedata)                                                                                              \
    X(curl_mime_filename)                                                                                              \
    X(curl_mime_type)                                                                                                  \
    X(curl_mime_encoder)                                                                                               \
    X(curl_mime_headers)

namespace {

// One pointer per listed function, typed by decltype of the header's own declaration, so each call
// through it is checked against the real signature; each pointer stays null until resolved.
struct Functions
{
#define QUOR_CURL_POINTER(name) decltype(&::name) name = nullptr;
    QUOR_CURL_FUNCTIONS(QUOR_CURL_POINTER)
#undef QUOR_CURL_POINTER
};

// Resolves in list order. The callback returns the name of the first function the file lacks,
// which stops resolving, or null once all were found.
lazy::Library<Functions> open(const QByteArray &file)
{
    return lazy::open<Functions>(
        u"the transfer library libcurl"_s, file, [](void *handle, Functions &f) -> const char * {
#define QUOR_CURL_RESOLVE(name)                                                                                        \
    if (!lazy::resolve(handle, #name, f.name))                                                                         \
        return #name;
            QUOR_CURL_FUNCTIONS(QUOR_CURL_RESOLVE)
#undef QUOR_CURL_RESOLVE
            return nullptr;
        });
}

// The file is chosen by lazy::fileFromEnvironment from the QUOR_LIBCURL variable and the built-in
// QUOR_LIBCURL_FILE.
lazy::Loader<Functions> loader([] { return open(lazy::fileFromEnvironment("QUOR_LIBCURL", QUOR_LIBCURL_FILE)); });

// Opens the library at its first use; a null result means the library is not available, and each
// forwarder then answers with its failure value.
const Functions *functions()
{
    return loader.functions();
}

// Unlike functions(), never opens the library. Its null result when nothing is open is what turns
// the freeing calls into no-ops.
const Functions *openedOnly()
{
    return loader.openedOnly();
}

} // namespace

namespace net {

// Goes through the same loader as the forwarders, so a success means later curl calls use this
// very library. The error is written only on failure, and only when a place for it is given.
bool loadTransferLibrary(QString *error)
{
    const auto &opened = loader.library();
    if (!opened.ok && error)
        *error = opened.error;
    return opened.ok;
}

// Opens the file apart from the shared loader, so the library the program uses is not changed. Any
// handle that came back is closed, even when ok is false.
bool checkTransferLibrary(const QByteArray &file, QString *error)
{
    const auto probe = open(file);
    if (probe.handle)
        dlclose(probe.handle);
    if (!probe.ok && error)
        *error = probe.error;
    return probe.ok;
}

} // namespace net

// The library's functions, forwarding. Those that make something answer as the library does
// when it cannot (null or an error code); those that free something are no-ops when the library
// was never opened, since nothing of it can then exist.

namespace lazy::curl {

// Without the library, initialisation answers the way libcurl reports its own failure to start.
CURLcode curl_global_init(long flags)
{
    const Functions *f = functions();
    return f ? f->curl_global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup()
{
    if (const Functions *f = openedOnly())
        f->curl_global_cleanup();
}

CURL *curl_easy_init()
{
    const Functions *f = functions();
    return f ? f->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL *curl)
{
    if (const Functions *f = openedOnly())
        f->curl_easy_cleanup(curl);
}

// The one argument after the option has the type the option's number range says: a long, a
// pointer to data, a pointer to a function, a curl_off_t or a pointer to a curl_blob. Each is
// read as that type and passed on as that type, so the variadic call on the other side reads
// exactly what the caller wrote.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    const Functions *f = functions();
    if (!f)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode code;
    // Option numbers are a type base plus an offset below 10000, so dividing and multiplying by
    // 10000 keeps only the base. Option 10002 gives 10002 / 10000 * 10000 = 10000, the
    // object-pointer range. The string, list and callback-data kinds share that base value, so
    // they land in the same case.
    const int kind = int(option) / 10000 * 10000;
    switch (kind) {
    case CURLOPTTYPE_LONG:
        code = f->curl_easy_setopt(curl, option, va_arg(arguments, long));
        break;
    case CURLOPTTYPE_OBJECTPOINT:
        code = f->curl_easy_setopt(curl, option, va_arg(arguments, void *));
        break;
    case CURLOPTTYPE_FUNCTIONPOINT:
        code = f->curl_easy_setopt(curl, option, va_arg(arguments, void (*)()));
        break;
    case CURLOPTTYPE_OFF_T:
        code = f->curl_easy_setopt(curl, option, va_arg(arguments, curl_off_t));
        break;
    case CURLOPTTYPE_BLOB:
        code = f->curl_easy_setopt(curl, option, va_arg(arguments, curl_blob *));
        break;
    // An option outside the five ranges is refused without reading its argument, and the library
    // is not called.
    default:
        code = CURLE_UNKNOWN_OPTION;
        break;
    }
    // Every case breaks to here, so va_end pairs with va_start on each path.
    va_end(arguments);
    return code;
}

// Every kind of information (long, string, double, list, socket, curl_off_t) is returned through
// a pointer the caller passes.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    const Functions *f = functions();
    if (!f)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    // One pointer is read whatever the kind, since each kind's result is written through it. The
    // list is closed before the call because the pointer has already been copied out.
    void *target = va_arg(arguments, void *);
    va_end(arguments);
    return f->curl_easy_getinfo(curl, info, target);
}

const char *curl_easy_strerror(CURLcode code)
{
    const Functions *f = functions();
    // A string literal, so the returned pointer stays valid like the library's own messages.
    return f ? f->curl_easy_strerror(code) : "the transfer library libcurl could not be loaded";
}

CURLM *curl_multi_init()
{
    const Functions *f = functions();
    return f ? f->curl_multi_init() : nullptr;
}

// When the library was never opened, no multi handle can exist, so the bad-handle code comes back
// without opening it.
CURLMcode curl_multi_cleanup(CURLM *multi)
{
    const Functions *f = openedOnly();
    return f ? f->curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    // Calls that use a handle still go through functions(); without the library they answer with
    // the bad-handle code.
    const Functions *f = functions();
    return f ? f->curl_multi_add_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    const Functions *f = functions();
    return f ? f->curl_multi_remove_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    const Functions *f = functions();
    return f ? f->curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready)
{
    const Functions *f = functions();
    return f ? f->curl_multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *left)
{
    const Functions *f = functions();
    return f ? f->curl_multi_info_read(multi, left) : nullptr;
}

curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    const Functions *f = functions();
    // A null list is what libcurl returns when it cannot append, so a missing library looks to
    // callers like a failed append.
    return f ? f->curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (const Functions *f = openedOnly())
        f->curl_slist_free_all(list);
}

curl_mime *curl_mime_init(CURL *curl)
{
    const Functions *f = functions();
    return f ? f->curl_mime_init(curl) : nullptr;
}

void curl_mime_free(curl_mime *mime)
{
    if (const Functions *f = openedOnly())
        f->curl_mime_free(mime);
}

curl_mimepart *curl_mime_addpart(curl_mime *mime)
{
    const Functions *f = functions();
    return f ? f->curl_mime_addpart(mime) : nullptr;
}

CURLcode curl_mime_data(curl_mimepart *part, const char *data, size_t size)
{
    const Functions *f = functions();
    return f ? f->curl_mime_data(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart *part, const char *path)
{
    const Functions *f = functions();
    return f ? f->curl_mime_filedata(part, path) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart *part, const char *name)
{
    const Functions *f = functions();
    return f ? f->curl_mime_filename(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart *part, const char *type)
{
    const Functions *f = functions();
    return f ? f->curl_mime_type(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart *part, const char *encoding)
{
    const Functions *f = functions();
    return f ? f->curl_mime_encoder(part, encoding) : CURLE_FAILED_INIT;
}

// takeOwnership is passed through unchanged. Without the library nothing is called, and the
// headers list stays with the caller.
CURLcode curl_mime_headers(curl_mimepart *part, curl_slist *headers, int takeOwnership)
{
    const Functions *f = functions();
    return f ? f->curl_mime_headers(part, headers, takeOwnership) : CURLE_FAILED_INIT;
}

} // namespace lazy::curl
