#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
    #include <sys/types.h>
#endif

/**
    A process started from a process of many threads (a host's, the application's) without
    running any code of this process in the child.

    Between fork() and exec() a process of many threads may only make async-signal-safe
    calls. juce::ChildProcess builds the argument array there, with malloc: a lock another
    thread held at the fork stays held in the child, which then never gets to exec (an
    allocator that spins on its lock, as the sanitizers' do, keeps it busy at 100 % of a core
    for good). On POSIX this starts the process with posix_spawn, which builds everything
    before the child exists; on Windows, where CreateProcess has no such step, it is a
    juce::ChildProcess.

    The child's standard output and error go to /dev/null (a worker's chatter stays out of
    the host's terminal and never fills a pipe nobody reads); it inherits standard input.
    Destroying this object leaves the process alone (it neither kills nor reaps it), as
    juce::ChildProcess does. One thread at a time.
*/
class KSWorkerProcess
{
public:
    KSWorkerProcess() = default;
    ~KSWorkerProcess() = default;

    /** Starts arguments[0] (a full path) with the whole array as its arguments. False when
        it could not start, or a process of this object's was started before.
    */
    bool start (const juce::StringArray& arguments);

    /** True while the process runs; once it has ended it is reaped here and its exit code
        kept. False when nothing was started.
    */
    bool isRunning();

    /** Ends the process at once (SIGKILL); reap it with isRunning(). */
    bool kill();

    /** The exit code of a process that has ended normally and been reaped by isRunning();
        -1 before that, or when it was ended by a signal.
    */
    int getExitCode() const noexcept { return exitCode; }

private:
#if JUCE_WINDOWS
    juce::ChildProcess process;
#else
    pid_t pid = 0;
    bool reaped = false;
#endif
    bool started = false;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (KSWorkerProcess)
};
