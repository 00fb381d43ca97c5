#pragma once

#include <QByteArray>
#include <QString>

// The transfer library (libcurl) is opened with dlopen the first time a transfer needs it, not
// when a program starts: its dependencies (TLS, Kerberos, HTTP/2, SSH, LDAP, ...) would otherwise
// be loaded and relocated on every start, also by the runs that never send or fetch anything.
// curlloader.cpp defines the curl_* functions this library calls, in lazy::curl; each forwards to
// the function of the same name in the opened library.
//
// The file opened is the one of the library built against, found when the build is configured
// ("libcurl.so.4" on Debian), or the file named by the environment variable QUOR_LIBCURL when it
// is set (read once, at the first use).
namespace net {

// Opens the library and resolves every function used, once per process (later calls return the
// first answer). False when the file cannot be opened or lacks a function; `error` (when given)
// then says which, naming libcurl.
bool loadTransferLibrary(QString *error = nullptr);

// Whether `file` (a name dlopen looks up, or a path) could serve as the transfer library, with the
// error loadTransferLibrary() would give for it; it leaves the library used by transfers alone.
bool checkTransferLibrary(const QByteArray &file, QString *error);

} // namespace net
