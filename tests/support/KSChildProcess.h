#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#if JUCE_WINDOWS
 #include <future>
 #include <memory>
 #include <thread>
#else
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace kstest
{
/** Runs work in a child process (a fork of this one) and waits at most `seconds` for it:
    true when it finished in time and returned true. A child that hangs is killed, so a
    regression fails the test instead of hanging the suite. Only the calling thread lives
    on in the child: work must not wait for the pool or the message loop, and the child
    leaves with _exit, destroying nothing.
*/
inline bool finishesInChildProcess (double seconds, const std::function<bool()>& work)
{
#if JUCE_WINDOWS
    // Windows has no fork: the work runs on a thread of this process instead, with the same
    // deadline. A thread that hangs cannot be killed; it is left behind and the test fails.
    auto task = std::make_shared<std::packaged_task<bool()>> (work);
    auto result = task->get_future();
    std::thread ([task] { (*task)(); }).detach();

    if (result.wait_for (std::chrono::duration<double> (seconds)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the work was still running after " << seconds << " s";
        return false;
    }
    return result.get();
#else
    const auto pid = ::fork();

    if (pid < 0)
        return false;

    if (pid == 0)
        ::_exit (work() ? 0 : 1);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    int status = 0;

    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            ADD_FAILURE() << "the child process was still running after " << seconds << " s";
            return false;
        }

        juce::Thread::sleep (5);
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
#endif
}
} // namespace kstest
