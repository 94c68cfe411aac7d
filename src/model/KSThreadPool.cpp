/*
 * Queues work on shared background threads and lets an owner withdraw its own jobs without
 * touching the rest. A function is wrapped in a job tagged with an owner pointer, and removal
 * passes the base pool a selector that compares that pointer.
 */
#include "model/KSThreadPool.h"

namespace
{
class FunctionJob final : public KSThreadPool::Job
{
public:
    FunctionJob (KSThreadPool::Owner jobOwner, std::function<void()> workToRun)
        : Job ("owned function", jobOwner)
        , work (std::move (workToRun))
    {
    }

    JobStatus runJob() override
    {
        // An empty function counts as finished work; calling it would throw
        // std::bad_function_call.
        if (work != nullptr)
            work();

        return jobHasFinished;
    }

private:
    std::function<void()> work;
};

/** Picks the jobs of one owner. Called under the pool's lock with jobs that are alive. */
class OwnerSelector final : public juce::ThreadPool::JobSelector
{
public:
    explicit OwnerSelector (KSThreadPool::Owner ownerToMatch) noexcept
        : owner (ownerToMatch)
    {
    }

    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        // Plain JUCE jobs carry no owner, so the cast gives null and they are not selected.
        auto* ownedJob = dynamic_cast<KSThreadPool::Job*> (job);
        return ownedJob != nullptr && ownedJob->getOwner() == owner;
    }

private:
    const KSThreadPool::Owner owner;
};
} // namespace

KSThreadPool::Job::Job (const juce::String& name, Owner jobOwner)
    : juce::ThreadPoolJob (name)
    , owner (jobOwner)
{
}

KSThreadPool::KSThreadPool()
    : juce::ThreadPool (threadCountFor (juce::SystemStats::getNumCpus()), 0, juce::Thread::Priority::normal)
{
}

int KSThreadPool::threadCountFor (int numLogicalProcessors) noexcept
{
    // For example, 16 processors give 4 threads, 2 give 2, and 0 still gives 1.
    return juce::jlimit (1, maxThreads, numLogicalProcessors);
}

void KSThreadPool::addJobFor (Owner owner, std::function<void()> work)
{
    // release() hands the job to the pool, whose true argument makes it delete the job afterwards.
    addJob (std::make_unique<FunctionJob> (owner, std::move (work)).release(), true);
}

bool KSThreadPool::removeJobsOf (Owner owner, bool interruptRunningJobs, int timeOutMilliseconds)
{
    OwnerSelector selector (owner);
    return removeAllJobs (interruptRunningJobs, timeOutMilliseconds, &selector);
}
