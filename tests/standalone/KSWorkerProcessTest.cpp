// Worker processes start without running code of this process in the child: between fork()
// and exec() a process of many threads can stop on a lock another thread held at the fork.
#include "standalone/KSWorkerProcess.h"
#include "standalone/ScanTestSupport.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
    #include <pthread.h>
    #include <unistd.h>

namespace
{
/** While armed, a child made by fork() ends at once with exit code 97, before it can start
    any program: it stands for code of this process that would run in the child, where a lock
    held at the fork (an allocator's) stops it for good. The handler stays registered for the
    process's life; it is armed only inside this file's tests.
*/
std::atomic<bool> forkChildEndsAtOnce { false };

void endForkChild()
{
    if (forkChildEndsAtOnce.load())
        ::_exit (97);
}

struct ArmedForkChild
{
    ArmedForkChild()
    {
        [[maybe_unused]] static const auto registered = ::pthread_atfork (nullptr, nullptr, endForkChild);
        forkChildEndsAtOnce = true;
    }

    ~ArmedForkChild() { forkChildEndsAtOnce = false; }
};

bool waitForEnd (KSWorkerProcess& process, int milliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (process.isRunning())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}
} // namespace

TEST (KSWorkerProcess, theProgramStartsWithNoCodeOfThisProcessRunInTheChildAndIsReapedWithItsExitCode)
{
    const ArmedForkChild armed;

    KSWorkerProcess process;
    ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "echo to-dev-null; exit 7" }));
    EXPECT_FALSE (process.start ({ "/bin/sh", "-c", "exit 0" })) << "one process per object";
    ASSERT_TRUE (waitForEnd (process));
    EXPECT_EQ (process.getExitCode(), 7) << "97: the child ran this process's code and never started the program";
    EXPECT_FALSE (process.isRunning());

    KSWorkerProcess missing;
    EXPECT_FALSE (missing.start ({ "/nonexistent/ostrel-worker" }));
    EXPECT_FALSE (missing.isRunning());
    EXPECT_FALSE (missing.kill());
}

TEST (KSWorkerProcess, killEndsARunningProcess)
{
    KSWorkerProcess process;
    ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "sleep 30" }));
    EXPECT_TRUE (process.isRunning());
    EXPECT_TRUE (process.kill());
    ASSERT_TRUE (waitForEnd (process));
    EXPECT_EQ (process.getExitCode(), -1) << "ended by a signal";
    EXPECT_FALSE (process.kill()) << "reaped: nothing left to kill";
}

TEST (KSWorkerProcess, theScannersWorkerStartsWithNoCodeOfThisProcessRunInTheChild)
{
    const ArmedForkChild armed;
    scantest::FixtureFolder folder;
    KSOutOfProcessScanner scanner ([] { return scantest::workerExecutable(); });
    juce::VST3PluginFormat vst3;

    const auto result = scantest::scanOne (scanner, vst3, folder.add ("KS Two Types"));
    EXPECT_TRUE (result.scanned);
    EXPECT_EQ (result.found.size(), 2) << "the worker never connected: " << scanner.getStartError();
}
#endif
