/*
 * Checks how one shared thread pool keeps the jobs of several owners apart. An owner is just an
 * address, and removal by owner must take that owner's queued jobs, interrupt or wait for its
 * running ones, and leave the rest alone. The fixture makes this repeatable with gate jobs that
 * hold their threads until the gate opens, so a test decides what is running and what is queued.
 * TearDown opens the gate and empties the pool before the jobs are destroyed.
 */
#include "model/KSThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

namespace
{
/** Runs until released, or until the pool asks it to exit. Owned by the test. */
class GateJob final : public KSThreadPool::Job
{
public:
    GateJob (KSThreadPool::Owner jobOwner, juce::WaitableEvent& gateToWaitFor, std::atomic<int>& startedCount)
        : Job ("gate", jobOwner)
        , gate (gateToWaitFor)
        , started (startedCount)
    {
    }

    // Counts itself before waiting, so a test can tell a job that holds a thread from one still
    // queued. The 2 ms limit on each wait lets it notice shouldExit(); leaving through the open
    // gate does not set askedToExit, so the flag tells the two endings apart.
    JobStatus runJob() override
    {
        ++started;

        while (! gate.wait (2))
        {
            if (shouldExit())
            {
                askedToExit = true;
                break;
            }
        }

        return jobHasFinished;
    }

    std::atomic<bool> askedToExit { false };

private:
    juce::WaitableEvent& gate;
    std::atomic<int>& started;
};

bool waitUntil (const std::function<bool()>& condition, int timeOutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    // Asked once more after the loop, so a change right at the end of the time limit still counts.
    return condition();
}

/** Two models' worth of jobs on the shared pool. Every pool thread is first taken by a gate
    job of model B, so jobs queued afterwards stay queued until the gate opens.
*/
class KSThreadPoolOwners : public ::testing::Test
{
protected:
    // Only the addresses matter: both values are 0, but two members have two addresses and so make
    // two owners.
    const int modelA = 0;
    const int modelB = 0;
    const KSThreadPool::Owner ownerA = &modelA;
    const KSThreadPool::Owner ownerB = &modelB;

    juce::SharedResourcePointer<KSThreadPool> pool;
    // Manual reset: one signal() lets every gate job go, and later waits return at once.
    juce::WaitableEvent gate { true };
    std::atomic<int> started { 0 };
    std::vector<std::unique_ptr<GateJob>> gateJobs;

    // The pool is told not to delete the job, so a test can read askedToExit after the pool has
    // dropped it. The returned reference stays valid when the vector grows, since only the
    // pointers move.
    GateJob& startGateJob (KSThreadPool::Owner owner)
    {
        gateJobs.push_back (std::make_unique<GateJob> (owner, gate, started));
        pool->addJob (gateJobs.back().get(), false);
        return *gateJobs.back();
    }

    void occupyEveryThreadWithModelB()
    {
        for (int i = 0; i < pool->getNumThreads(); ++i)
            startGateJob (ownerB);

        // No gate job ends before the gate opens, so as many started jobs as threads means that no
        // thread is free.
        ASSERT_TRUE (waitUntil ([this]
                                { return started.load() == pool->getNumThreads(); }));
    }

    void TearDown() override
    {
        // The gate opens first, or the waits below would run out. The jobs must have left the pool
        // before gateJobs destroys them.
        gate.signal();

        for (auto& job : gateJobs)
            EXPECT_TRUE (pool->waitForJobToFinish (job.get(), 5000));

        EXPECT_TRUE (pool->removeAllJobs (true, 5000));
    }
};
} // namespace

TEST (KSThreadPool, startsOneThreadPerLogicalProcessorAndAtMostFour)
{
    const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 16, 4 }, { 128, 4 } };

    for (const auto& [processors, threads] : cases)
        EXPECT_EQ (KSThreadPool::threadCountFor (processors), threads) << processors << " processors";

    juce::SharedResourcePointer<KSThreadPool> pool;
    EXPECT_EQ (pool->getNumThreads(), KSThreadPool::threadCountFor (juce::SystemStats::getNumCpus()));
}

TEST (KSThreadPool, everyHolderSharesOnePoolThatOutlivesAnyButTheLastHolder)
{
    // The optional lets one holder end before the other within the test.
    std::optional<juce::SharedResourcePointer<KSThreadPool>> first (std::in_place);
    juce::SharedResourcePointer<KSThreadPool> second;

    EXPECT_EQ (&first->getObject(), &second.getObject());
    EXPECT_EQ (second.getReferenceCount(), 2);

    first.reset();
    EXPECT_EQ (second.getReferenceCount(), 1);

    std::atomic<bool> ran { false };
    // The address of ran serves as the owner. That the job runs shows the pool still works after
    // its first holder has gone.
    second->addJobFor (&ran, [&ran]
                       { ran = true; });
    EXPECT_TRUE (waitUntil ([&ran]
                            { return ran.load(); }));
}

TEST_F (KSThreadPoolOwners, removingTheJobsOfOneModelLeavesTheOtherModelsJobsQueued)
{
    occupyEveryThreadWithModelB();

    std::atomic<int> runsOfA { 0 };
    std::atomic<int> runsOfB { 0 };

    for (int i = 0; i < 3; ++i)
        pool->addJobFor (ownerA, [&runsOfA]
                         { ++runsOfA; });

    pool->addJobFor (ownerB, [&runsOfB]
                     { ++runsOfB; });
    // One gate job per thread plus three of A and one of B: with four threads 8 jobs, and 5 once
    // A's are removed.
    ASSERT_EQ (pool->getNumJobs(), pool->getNumThreads() + 4);

    EXPECT_TRUE (pool->removeJobsOf (ownerA, true, 1000));

    EXPECT_EQ (pool->getNumJobs(), pool->getNumThreads() + 1);

    for (auto& job : gateJobs)
        EXPECT_FALSE (job->askedToExit.load());

    gate.signal();
    EXPECT_TRUE (waitUntil ([this]
                            { return pool->getNumJobs() == 0; }));
    EXPECT_EQ (runsOfA.load(), 0);
    EXPECT_EQ (runsOfB.load(), 1);
}

TEST_F (KSThreadPoolOwners, aRunningJobOfTheRemovingModelIsInterruptedAndWaitedFor)
{
    // On a single thread the second gate job would stay queued and the started count would never
    // reach 2.
    if (pool->getNumThreads() < 2)
        GTEST_SKIP() << "needs two pool threads to run a job of each model at once";

    auto& jobOfA = startGateJob (ownerA);
    auto& jobOfB = startGateJob (ownerB);
    ASSERT_TRUE (waitUntil ([this]
                            { return started.load() == 2; }));

    // The gate is still closed, so only the exit request can end A's job within the limit.
    EXPECT_TRUE (pool->removeJobsOf (ownerA, true, 1000));

    EXPECT_TRUE (jobOfA.askedToExit.load());
    EXPECT_FALSE (pool->contains (&jobOfA));
    EXPECT_FALSE (jobOfB.askedToExit.load());
    EXPECT_TRUE (pool->isJobRunning (&jobOfB));
}

TEST_F (KSThreadPoolOwners, removalReportsATimeOutWhileAnUninterruptedJobStillRuns)
{
    auto& jobOfA = startGateJob (ownerA);
    ASSERT_TRUE (waitUntil ([this]
                            { return started.load() == 1; }));

    // Without an interrupt and with the gate closed nothing ends the job, so the 50 ms run out.
    // The same call succeeds below once the gate is open.
    EXPECT_FALSE (pool->removeJobsOf (ownerA, false, 50));
    EXPECT_TRUE (pool->isJobRunning (&jobOfA));

    gate.signal();
    EXPECT_TRUE (pool->removeJobsOf (ownerA, false, 5000));
}

TEST_F (KSThreadPoolOwners, jobsAddedWithoutAnOwnerAreNotRemovedByAnyModel)
{
    occupyEveryThreadWithModelB();

    std::atomic<int> runs { 0 };
    pool->addJob ([&runs]
                  { ++runs; });

    EXPECT_TRUE (pool->removeJobsOf (ownerA, true, 1000));
    // A null owner does not stand for the jobs without one: the queued job must survive this call
    // too.
    EXPECT_TRUE (pool->removeJobsOf (nullptr, true, 1000));

    gate.signal();
    EXPECT_TRUE (waitUntil ([&runs]
                            { return runs.load() == 1; }));
}
