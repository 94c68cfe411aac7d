#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The background threads that every model in the process shares: the preset library writes
    its file, imports and exports packs and scales pack images on them.

    Reach it only through juce::SharedResourcePointer<KSThreadPool>: the first holder creates
    the pool, later holders share it, and the pool (with its threads) ends with its last
    holder. It has one thread per logical processor, at most 4, the default stack size and
    normal priority.

    Several models queue jobs on the one pool, so a job can carry the model on whose behalf it
    runs (its owner). A model that goes away removes only its own jobs with removeJobsOf(), and
    leaves those of the other models in the process queued and running. Jobs added through
    juce::ThreadPool's own addJob() without an owner are never removed by removeJobsOf().
*/
class KSThreadPool : public juce::ThreadPool
{
public:
    /** Identifies the object a job belongs to (normally the model's address). Only compared. */
    using Owner = const void*;

    /** A job that belongs to an owner. Derive from it for jobs that must be removable per
        owner, and test shouldExit() in long runJob() implementations so that removal can
        interrupt them.
    */
    class Job : public juce::ThreadPoolJob
    {
    public:
        Job (const juce::String& name, Owner jobOwner);

        Owner getOwner() const noexcept { return owner; }

    private:
        const Owner owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Job)
    };

    /** At most this many threads, whatever the number of processors. */
    static constexpr int maxThreads = 4;

    KSThreadPool();

    /** The number of threads the pool starts for a machine with the given number of logical
        processors: that number, between 1 and maxThreads.
    */
    static int threadCountFor (int numLogicalProcessors) noexcept;

    using juce::ThreadPool::addJob;

    /** Queues a function to run on the pool on behalf of owner; the pool deletes the wrapping
        job when it has run. Any thread.
    */
    void addJobFor (Owner owner, std::function<void()> work);

    /** Removes every job of owner: queued ones are dropped without running; running ones are
        asked to exit when interruptRunningJobs is true, and waited for up to
        timeOutMilliseconds (a negative value waits without limit). Jobs of other owners are left
        alone.

        Returns true when none of owner's jobs is still running, false when the time-out expired
        first (call it again to keep waiting). Any thread but one of the pool's own.
    */
    bool removeJobsOf (Owner owner, bool interruptRunningJobs, int timeOutMilliseconds);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSThreadPool)
};
