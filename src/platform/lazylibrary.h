#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdlib>

#include <dlfcn.h>

// A shared library opened with dlopen the first time one of its functions is called, for the
// libraries that only some runs need. Each user lists the library's functions in a struct of
// pointers and defines functions of the same names in a namespace of its own (never the library's
// own symbols), forwarding to the pointers.
namespace lazy {

template<typename Functions> struct Library
{
    void *handle = nullptr;
    Functions functions;
    bool ok = false;
    QString error;
};

// The file named by the environment variable `variable` when it is set, else `file`.
inline QByteArray fileFromEnvironment(const char *variable, const char *file)
{
    const char *chosen = std::getenv(variable);
    return QByteArray(chosen && *chosen ? chosen : file);
}

template<typename F> bool resolve(void *handle, const char *name, F *&target)
{
    target = reinterpret_cast<F *>(dlsym(handle, name));
    return target != nullptr;
}

// Opens `file` and fills the pointers through `resolveAll(handle, functions)`, which returns the
// name of the first function it cannot find (null when it finds all). `library` names the
// library in the error ("the transfer library libcurl").
template<typename Functions, typename ResolveAll>
Library<Functions> open(const QString &library, const QByteArray &file, ResolveAll resolveAll)
{
    using namespace Qt::StringLiterals;
    Library<Functions> result;
    result.handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!result.handle) {
        const char *reason = dlerror();
        result.error = u"Cannot load %1 (%2): %3"_s.arg(
            library, QString::fromLocal8Bit(file), QString::fromLocal8Bit(reason ? reason : "unknown error"));
        return result;
    }
    if (const char *missing = resolveAll(result.handle, result.functions)) {
        result.error = u"Cannot use %1 (%2): it lacks the function %3"_s.arg(
            library, QString::fromLocal8Bit(file), QString::fromLatin1(missing));
        dlclose(result.handle);
        result.handle = nullptr;
        return result;
    }
    result.ok = true;
    return result;
}

// The library of a process: opened once, at the first call (a second thread arriving meanwhile
// waits for it), and kept open until the process ends, since its handles and global state may
// be cleaned up from static destructors.
template<typename Functions> class Loader
{
public:
    using Open = Library<Functions> (*)();
    explicit constexpr Loader(Open open)
        : m_open(open)
    { }

    const Library<Functions> &library()
    {
        static const Library<Functions> opened = m_open();
        if (opened.ok)
            m_opened.store(&opened.functions, std::memory_order_release);
        return opened;
    }
    // The functions, opening the library first; null when it cannot be used.
    const Functions *functions()
    {
        const Library<Functions> &opened = library();
        return opened.ok ? &opened.functions : nullptr;
    }
    // The functions when the library is open already, else null without trying to open it: for
    // the functions that free what the library made, since nothing of it exists before.
    const Functions *openedOnly() const { return m_opened.load(std::memory_order_acquire); }

private:
    Open m_open;
    std::atomic<const Functions *> m_opened {nullptr};
};

} // namespace lazy
