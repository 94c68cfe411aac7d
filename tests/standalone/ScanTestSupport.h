#pragma once

#include "model/ModelTestSupport.h"
#include "standalone/KSOutOfProcessScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#if JUCE_LINUX
    #include <unistd.h>
#endif

namespace scantest
{
/** The application "Ostrel 4" of this build, started as the real worker. */
inline juce::File workerExecutable()
{
    return juce::File (OSTREL_TEST_WORKER_EXECUTABLE);
}

/** The built test bundles ("KS Two Types.vst3", "KS Crash.vst3", "KS Hang.vst3",
    "KS Not A Plugin.vst3") and the sine instrument.
*/
inline juce::File fixtureBundle (const juce::String& name)
{
    if (name == "Ostrel Test Sine")
        return juce::File (OSTREL_TEST_VST3_BUNDLE);

    return juce::File (OSTREL_TEST_SCAN_FIXTURES).getChildFile (name + ".vst3");
}

/** A folder of this test process alone, holding copies of fixture bundles; removed at the end. */
class FixtureFolder
{
public:
    /** Copies the fixture in (under another folder name when given: the module inside keeps
        its own name, so a renamed bundle holds no plug-in JUCE can find).
    */
    juce::File add (const juce::String& fixture, const juce::String& subFolder = {})
    {
        auto target = (subFolder.isEmpty() ? folder : folder.getChildFile (subFolder)).getChildFile (fixture + ".vst3");
        target.getParentDirectory().createDirectory();
        EXPECT_TRUE (fixtureBundle (fixture).copyDirectoryTo (target)) << fixture;
        return target;
    }

private:
    modeltest::ScopedTemporaryFolder temporary;

public:
    const juce::File& folder { temporary.get() };
};

/** A scanner whose worker is this build's application; counts the worker searches, one per
    worker start.
*/
struct CountingLocator
{
    explicit CountingLocator (juce::File executable = workerExecutable())
        : file (std::move (executable))
    {
    }

    KSOutOfProcessScanner::WorkerLocator get()
    {
        return [this]
        { ++calls; return file; };
    }

    juce::File file;
    std::atomic<int> calls { 0 };
};

struct ScanResult
{
    bool scanned = false;
    juce::OwnedArray<juce::PluginDescription> found;
    double seconds = 0;
};

inline ScanResult scanOne (KSOutOfProcessScanner& scanner, juce::AudioPluginFormat& format, const juce::File& file)
{
    ScanResult result;
    const auto start = std::chrono::steady_clock::now();
    result.scanned = scanner.findPluginTypesFor (format, result.found, file.getFullPathName());
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return result;
}

/** A file that crashes the worker fails with nothing found, once it has crashed a second
    worker too; the next file gets a new worker, which finds its two types. */
inline void expectACrashToFailAndTheNextFileToGetANewWorker (const juce::File& crash, const juce::File& twoTypes)
{
    CountingLocator locator;
    KSOutOfProcessScanner scanner (locator.get());
    juce::VST3PluginFormat vst3;

    const auto crashed = scanOne (scanner, vst3, crash);
    EXPECT_FALSE (crashed.scanned);
    EXPECT_EQ (crashed.found.size(), 0);

    const auto next = scanOne (scanner, vst3, twoTypes);
    EXPECT_TRUE (next.scanned);
    EXPECT_EQ (next.found.size(), 2);
    EXPECT_EQ (locator.calls.load(), 3);
}

/** One file examined on a thread of its own, for the cases where the test acts during the wait. */
class BackgroundScan
{
public:
    BackgroundScan (KSOutOfProcessScanner& s, juce::AudioPluginFormat& f, juce::File fileToScan)
        : thread ([this, &s, &f, file = std::move (fileToScan)]
                  { result = scanOne (s, f, file); done = true; })
    {
    }

    ~BackgroundScan() { thread.join(); }

    /** Waits at most the given time for the scan to end. */
    bool waitForEnd (double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

        while (! done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return done;
    }

    ScanResult result;
    std::atomic<bool> done { false };

private:
    std::thread thread;
};

/** Long enough for the worker to have started and to sit in the hanging plug-in. */
inline void letTheWorkerHang()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
}

/** Examines the hanging file and, once the worker sits in it, makes the request (a skip or a
    cancel), which must end the wait at once with the file scanned (not failed) and nothing
    found. */
inline void expectAnInterruptedHangToEndAtOnce (KSOutOfProcessScanner& scanner, juce::AudioPluginFormat& format, const juce::File& hang, const std::function<void()>& request)
{
    BackgroundScan scan (scanner, format, hang);
    letTheWorkerHang();
    ASSERT_FALSE (scan.done.load());

    request();
    ASSERT_TRUE (scan.waitForEnd (2.0)) << "the request ends the wait at once";
    EXPECT_TRUE (scan.result.scanned) << "an interrupted file is not a failed file";
    EXPECT_EQ (scan.result.found.size(), 0);
}

/** A skip while the worker hangs in a file ends the wait at once, with the file given up but
    not failed; the next file gets a new worker, which finds its two types. */
inline void expectASkippedHangToBeGivenUpAndTheScanToGoOnWithANewWorker (const juce::File& hang, const juce::File& twoTypes)
{
    CountingLocator locator;
    KSOutOfProcessScanner scanner (locator.get());
    juce::VST3PluginFormat vst3;

    expectAnInterruptedHangToEndAtOnce (scanner, vst3, hang, [&]
                                        { scanner.skipCurrentFile(); });

    EXPECT_EQ (scanOne (scanner, vst3, twoTypes).found.size(), 2);
    EXPECT_EQ (locator.calls.load(), 2);
}

#if JUCE_LINUX
/** The ids of the processes this test process started that still exist, zombies included
    (from /proc: the parent field of each process's stat).
*/
inline std::vector<int> childProcessIds()
{
    std::vector<int> ids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
        char state = 0;
        int parent = 0;

        if (std::sscanf (stat.toRawUTF8(), " %c %d", &state, &parent) == 2 && parent == static_cast<int> (::getpid()))
            ids.push_back (entry.getFile().getFileName().getIntValue());
    }

    return ids;
}

inline int childProcessCount()
{
    return static_cast<int> (childProcessIds().size());
}

/** An executable shell script in the folder, standing in for the worker. */
inline juce::File scriptWorker (const FixtureFolder& folder, const juce::String& name, const juce::String& body)
{
    const auto script = folder.folder.getChildFile (name);
    script.getParentDirectory().createDirectory();
    EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    EXPECT_TRUE (script.setExecutePermission (true));
    return script;
}

    #ifdef OSTREL_TEST_STANDIN_WORKER
/** The stand-in worker (fixtures/scan-plugins/KSScanStandInWorker.cpp) in one of its modes. */
inline juce::File standInWorker (const FixtureFolder& folder, const juce::String& mode)
{
    return scriptWorker (folder, "stand-in " + mode, "exec '" + juce::String (OSTREL_TEST_STANDIN_WORKER) + "' " + mode + " \"$@\"");
}
    #endif
#endif

/** A VST3 format under another name: a format the worker does not have. */
class UnknownFormat : public juce::VST3PluginFormat
{
public:
    juce::String getName() const override { return "NoSuchFormat"; }
};
} // namespace scantest
