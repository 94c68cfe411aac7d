// Wrappers of the C library's file-opening calls for this test executable: each forwards to
// the next definition (the C library's, or a sanitizer's) and counts the call on a thread that
// holds a miditest::ScopedIoCount.
#include "IoCounter.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    // Points at the count of the innermost live ScopedIoCount on this thread, and is null when
    // there is none. Being thread-local, it needs no lock.
    thread_local int* activeIoCounter = nullptr;

    void noteIo (const char* what, const char* path)
    {
        if (activeIoCounter == nullptr)
            return;

        // Counting comes before the trace, so the number is the same whether tracing is on or not.
        ++*activeIoCounter;

        // The static is set on the first counted call in the process, so a later change of the
        // environment variable has no effect.
        static const bool trace = std::getenv ("OSTREL_TRACE_IO") != nullptr;

        if (trace)
        {
            // The trace calls write, which is itself wrapped below. Clearing the pointer makes
            // that nested noteIo return at its first check; otherwise it would recurse without end
            // and the trace would add to the count.
            auto* counter = activeIoCounter;
            activeIoCounter = nullptr;

            [[maybe_unused]] auto w = ::write (2, what, std::strlen (what));
            w = ::write (2, " ", 1);
            w = ::write (2, path != nullptr ? path : "?", path != nullptr ? std::strlen (path) : 1);
            w = ::write (2, "\n", 1);
            activeIoCounter = counter;
        }
    }

    template <typename Fn>
    Fn next (const char* name)
    {
        // RTLD_NEXT starts the search after this executable, so the wrapper gets the definition it
        // hides and not itself.
        return reinterpret_cast<Fn> (::dlsym (RTLD_NEXT, name));
    }

    mode_t modeOf (int flags, va_list args)
    {
        // The wrappers hand the mode on in every call, and open ignores it when no file is
        // created, so 0 is a harmless filler.
        return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t> (va_arg (args, int)) : 0;
    }
}

extern "C"
{
    int open (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);
        // The call is noted before it is forwarded, so an errno set by the trace's own writes
        // cannot replace the one the real call leaves for the caller.
        noteIo ("open", path);
        // The lookup runs once, on the first call of this wrapper, and the pointer is kept for
        // later calls.
        static const auto real = next<int (*) (const char*, int, ...)> ("open");
        return real (path, flags, mode);
    }

    int open64 (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);
        noteIo ("open64", path);
        static const auto real = next<int (*) (const char*, int, ...)> ("open64");
        return real (path, flags, mode);
    }

    int openat (int dir, const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);
        noteIo ("openat", path);
        static const auto real = next<int (*) (int, const char*, int, ...)> ("openat");
        return real (dir, path, flags, mode);
    }

    FILE* fopen (const char* path, const char* mode)
    {
        noteIo ("fopen", path);
        static const auto real = next<FILE* (*) (const char*, const char*)> ("fopen");
        return real (path, mode);
    }

    FILE* fopen64 (const char* path, const char* mode)
    {
        noteIo ("fopen64", path);
        static const auto real = next<FILE* (*) (const char*, const char*)> ("fopen64");
        return real (path, mode);
    }

    DIR* opendir (const char* path)
    {
        noteIo ("opendir", path);
        static const auto real = next<DIR* (*) (const char*)> ("opendir");
        return real (path);
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        // A descriptor has no path here, so the trace prints a fixed label.
        noteIo ("write", "(descriptor)");
        static const auto real = next<ssize_t (*) (int, const void*, size_t)> ("write");
        return real (fd, data, size);
    }

    ssize_t send (int fd, const void* data, size_t size, int flags)
    {
        noteIo ("send", "(socket)");
        static const auto real = next<ssize_t (*) (int, const void*, size_t, int)> ("send");
        return real (fd, data, size, flags);
    }

    int stat (const char* path, struct stat* result)
    {
        noteIo ("stat", path);
        static const auto real = next<int (*) (const char*, struct stat*)> ("stat");
        return real (path, result);
    }

    int stat64 (const char* path, struct stat64* result)
    {
        noteIo ("stat64", path);
        static const auto real = next<int (*) (const char*, struct stat64*)> ("stat64");
        return real (path, result);
    }
}

namespace miditest
{
    // Saving the previous pointer lets scopes nest. Calls go to the inner scope alone while it
    // lives: an outer count of 2 stays 2 during three calls inside an inner scope.
    ScopedIoCount::ScopedIoCount() noexcept
        : previous (activeIoCounter)
    {
        activeIoCounter = &calls;
    }

    ScopedIoCount::~ScopedIoCount()
    {
        // The scope must end on the thread that made it, and nested scopes in reverse order, or
        // the pointer is left on the wrong count.
        activeIoCounter = previous;
    }
}
