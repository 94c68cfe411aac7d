#include "ClapTestHost.h"
#include "PluginTestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <unistd.h>

// The CLAP host tests load the plug-ins the way a host does and link no JUCE of their own.
// Allocations are counted here: the plug-in's operator new resolves to the executable's.

std::atomic<bool> ClapTest::AllocationCounter::armed { false };
std::atomic<long> ClapTest::AllocationCounter::count { 0 };

std::atomic<bool> ClapTest::HeapCounter::armed { false };
std::atomic<long> ClapTest::HeapCounter::count { 0 };

#if defined (__GLIBC__) && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
// glibc's own entry points under the names every module of the process resolves to this
// executable's (free and the rest stay glibc's).
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

namespace
{
    void countHeapCall() noexcept
    {
        if (ClapTest::HeapCounter::armed.load (std::memory_order_relaxed))
            ClapTest::HeapCounter::count.fetch_add (1, std::memory_order_relaxed);
    }
}

extern "C" void* malloc (std::size_t size)
{
    countHeapCall();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    countHeapCall();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    countHeapCall();
    return __libc_realloc (p, size);
}

const bool ClapTest::HeapCounter::counted = true;
#else
const bool ClapTest::HeapCounter::counted = false;
#endif

void* operator new (std::size_t size)
{
    if (ClapTest::AllocationCounter::armed.load (std::memory_order_relaxed))
        ClapTest::AllocationCounter::count.fetch_add (1, std::memory_order_relaxed);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return ::operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return ::operator new (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return ::operator new (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The product keeps its settings and presets in a storage folder: each test process gets
    // a fresh one, and a home folder of its own inside it (its own ~/.clap, into which the
    // tests link the plug-ins they load), so nothing touches the real home folder or
    // anything another process uses.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-clap-test-XXXXXX").string();

    if (::mkdtemp (pattern.data()) == nullptr || ::setenv ("OSTREL_STORAGE_ROOT", pattern.c_str(), 1) != 0
        || ! plugintest::usePrivateHome (pattern))
        return 2;

    // Headless unless a window test starts its private X server (which sets DISPLAY): without
    // DISPLAY the plug-in's JUCE would fall back to ":0", where another suite's private server
    // or a developer's desktop may be. A display that cannot exist keeps it off every server.
    ::setenv ("DISPLAY", ":65500", 1);

    const auto result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (pattern, ignored);
    return result;
}
