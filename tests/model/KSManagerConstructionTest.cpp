/*
 * Checks what a central model holds right after construction and what its destruction does with
 * pool jobs that still use it. Most tests build a Rig, which brings the model, its playhead and
 * its owner, and read the result through getters. The destruction tests put a LaneReadingJob on
 * the shared pool, wait until it really runs and only then reset the model, so the job's flags
 * show whether it was interrupted or left alone. Jobs and gates are locals of the tests, so the
 * pool must be done with them before a test returns.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"
#include "model/KSStorage.h"

#include <gtest/gtest.h>

namespace
{
    using managertest::Rig;

    // Polls about once per millisecond. The condition is evaluated once more after the loop, so
    // one that turns true right at the deadline still counts as met.
    bool waitUntil (const std::function<bool()>& condition, int timeOutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);

        return condition();
    }

    /** A job that runs until its gate opens or the pool asks it to exit, reading a lane of
        the model it belongs to on every turn (so a lane destroyed under it is a use after
        free that the sanitizers report).
    */
    class LaneReadingJob final : public KSThreadPool::Job
    {
    public:
        LaneReadingJob (KSManager& owningModel, juce::WaitableEvent& gateToWaitFor)
            : Job ("lane reader", &owningModel)
            , model (owningModel)
            , gate (gateToWaitFor)
        {
        }

        JobStatus runJob() override
        {
            running = true;

            // A wait that times out after 1 ms returns false and gives one turn: read the lane,
            // then look for an exit request. An opened gate ends the loop without another access
            // to the model.
            while (! gate.wait (1))
            {
                // What matters is the access to the lane. The count rises only while lane 0 is not
                // linked, and the first destruction test waits for it to rise.
                reads += model.getSequencer (0)->isLinked() ? 0 : 1;

                if (shouldExit())
                {
                    askedToExit = true;
                    break;
                }
            }

            // Set on both ways out of the loop and after the last access to the model, so whoever
            // sees it true knows that the job no longer reads a lane.
            finished = true;
            return jobHasFinished;
        }

        // The flags and the counter are written on a pool thread and read on the test's thread, so
        // they are atomic.
        std::atomic<bool> running { false };
        std::atomic<bool> askedToExit { false };
        std::atomic<bool> finished { false };
        std::atomic<int> reads { 0 };

    private:
        KSManager& model;
        juce::WaitableEvent& gate;
    };
}

TEST (KSManagerConstruction, aFreshModelHoldsTheDefaultsOfEveryMember)
{
    Rig rig;
    auto& model = *rig.model;

    EXPECT_EQ (model.getSelectedRiff(), 0);
    // The mask is empty although every lane counts as selected: all mode is on, and
    // selectedFlags() gives 0x3f in a later test.
    EXPECT_EQ (model.getSelectedRiffsMask(), 0);
    EXPECT_TRUE (model.isAllMode());
    EXPECT_EQ (model.getLockMode(), KSLockMode::normalEditing);
    EXPECT_EQ (model.getDiceMode(), KSDiceMode::random);
    EXPECT_TRUE (model.getLockKeyAndScale());
    EXPECT_EQ (model.getEditorWidth(), 1024);
    EXPECT_EQ (model.getEditorHeight(), 768);
    EXPECT_EQ (model.getStyleName(), "Hybrid");

    EXPECT_EQ (model.getNumGategridBlocks(), 8);
    EXPECT_EQ (model.getGategridMode(), KSManager::GategridMode::mono);
    EXPECT_EQ (model.getGategridComplexity(), KSManager::GategridComplexity::high);
    EXPECT_TRUE (model.getGategridCopyMode());
    EXPECT_EQ (model.getGategridInfinityMode(), KSInfinityMode::infinity);
    EXPECT_EQ (model.getGategridInfinitySteps(), 1);
    EXPECT_FALSE (model.isGategridInfinityActive());
    EXPECT_EQ (model.getGategridInfinityLoop(), 0);
    EXPECT_EQ (model.getGategridInfinitySubdivision(), 1);
    EXPECT_EQ (model.getRiffInfinityMode(), KSInfinityMode::infinity);
    EXPECT_EQ (model.getRiffInfinitySteps(), 1);
    EXPECT_FALSE (model.isRiffInfinityActive());
    EXPECT_EQ (model.getRiffInfinityLoop(), 0);

    EXPECT_EQ (model.getGlobalOctaveState(), 2);
    EXPECT_EQ (model.getGlobalPlaybackSpeedMultiplier(), 1.0);
    EXPECT_TRUE (model.getLinkGategridRandomizationToMainRandom());
    EXPECT_FALSE (model.getLinkRootGhostFillRandomizationToMainRandom());
    EXPECT_TRUE (model.getGlobalBends().empty());

    // The first generation writes its velocities into the global volume lane; the density
    // lane keeps its default.
    for (std::size_t step = 0; step < numLaneSteps; ++step)
    {
        ASSERT_GE (model.getGlobalVolume (step), 1) << "step " << step;
        ASSERT_LE (model.getGlobalVolume (step), 127) << "step " << step;
        ASSERT_EQ (model.getGlobalDensity (step), 1) << "step " << step;
    }
}

TEST (KSManagerConstruction, everyLaneStartsWithAGeneratedRiff)
{
    // Five fresh models give a riff that comes out empty only now and then more chances to show.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        Rig rig;

        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            auto& lane = *rig.model->getSequencer ((std::uint8_t) i);
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            EXPECT_FALSE (lane.getNotes().empty()) << "lane " << i;
        }
    }
}

TEST (KSManagerConstruction, theSixLanesExistInIndexOrderAndAllCountAsSelected)
{
    Rig rig;

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        ASSERT_NE (rig.model->getSequencer (i), nullptr);
        EXPECT_EQ (rig.model->getSequencer (i)->getIndex(), i);
    }

    // Lanes are numbered 0 to 5, so 6 is the first index past the end and gives null. The flags
    // 0x3f are 0b111111, one bit for each lane.
    EXPECT_EQ (rig.model->getSequencer (6), nullptr);
    EXPECT_EQ (rig.selectedFlags(), 0x3f);
    EXPECT_EQ (&rig.model->getPlayhead(), &rig.playhead);
    EXPECT_EQ (rig.model->getProcessor(), &rig.owner);
}

TEST (KSManagerConstruction, theUserScalesFileIsInTheProcessWideStorageFolder)
{
    Rig rig;
    const auto& folder = KSStorage::getInstance().applicationDataFolder;

    EXPECT_EQ (rig.model->getStorageFolder(), folder);
    EXPECT_EQ (rig.model->getUserScalesFile(), folder.getChildFile ("scales.xml"));
    EXPECT_TRUE (rig.model->getStorageFolder().isAChildOf (modeltest::storageRootOfThisProcess()));
}

TEST (KSManagerConstruction, aModelWithoutProcessorTellsNoHost)
{
    // The order of these three locals matters: they are destroyed in reverse, so the model goes
    // before the playhead it was given, and the playhead before its owner.
    managertest::PlayheadOwner playheadOwner;
    KSPlayhead playhead (playheadOwner, false);
    KSManager model (nullptr, playhead);

    model.setDiceMode (KSDiceMode::remix);
    model.notePatternUpdated();
    model.instrumentChanged ("Synth");

    EXPECT_EQ (model.getDiceMode(), KSDiceMode::remix);
    EXPECT_EQ (model.getProcessor(), nullptr);
}

TEST (KSManagerConstruction, twoModelsShareOneThreadPoolAndOneStorageFolder)
{
    Rig first;
    Rig second;

    EXPECT_EQ (&first.model->getThreadPool(), &second.model->getThreadPool());
    EXPECT_EQ (first.model->getStorageFolder(), second.model->getStorageFolder());

    // The first model goes while the second lives, so the third must find the same pool again and
    // not a new one.
    first.model.reset();
    Rig third;
    EXPECT_EQ (&second.model->getThreadPool(), &third.model->getThreadPool());
}

TEST (KSManagerDestruction, aRunningJobOfTheModelIsInterruptedAndWaitedForBeforeTheLanesGo)
{
    Rig rig;
    // This event is never signalled, so the job can end only by seeing an exit request.
    juce::WaitableEvent neverOpened (true);
    LaneReadingJob job (*rig.model, neverOpened);
    auto& pool = rig.model->getThreadPool();
    // A SharedResourcePointer keeps the shared object alive, so the pool can still be asked about
    // the job after the model is gone.
    const juce::SharedResourcePointer<KSThreadPool> keepPool;

    pool.addJob (&job, false);
    ASSERT_TRUE (waitUntil ([&] { return job.reads.load() > 0; }));

    // The checks below do not wait for anything, so the job must already have ended and left the
    // pool when this reset returns.
    rig.model.reset();

    EXPECT_TRUE (job.askedToExit);
    EXPECT_TRUE (job.finished);
    EXPECT_FALSE (keepPool->contains (&job));
}

TEST (KSManagerDestruction, destroyingOneModelLeavesTheJobsOfAnotherModelAlone)
{
    Rig modelA;
    Rig modelB;
    auto& pool = modelA.model->getThreadPool();
    // A manual-reset event stays open once signalled, so one signal releases all the jobs waiting
    // on it.
    juce::WaitableEvent gate (true);

    // Every thread of the pool is taken by a job of model B, so the function jobs queued
    // after them wait in the queue.
    std::vector<std::unique_ptr<LaneReadingJob>> runningOfB;

    for (int i = 0; i < pool.getNumThreads(); ++i)
    {
        runningOfB.push_back (std::make_unique<LaneReadingJob> (*modelB.model, gate));
        pool.addJob (runningOfB.back().get(), false);
    }

    ASSERT_TRUE (waitUntil ([&]
    {
        for (auto& job : runningOfB)
            if (! job->running)
                return false;

        return true;
    }));

    std::atomic<bool> queuedOfARan { false };
    std::atomic<bool> queuedOfBRan { false };
    pool.addJobFor (modelA.model.get(), [&] { queuedOfARan = true; });
    pool.addJobFor (modelB.model.get(), [&] { queuedOfBRan = true; });

    // This has to return while B's jobs still occupy every thread, so A's queued function must be
    // dropped, not waited for.
    modelA.model.reset();

    for (auto& job : runningOfB)
        EXPECT_FALSE (job->askedToExit);

    gate.signal();

    EXPECT_TRUE (waitUntil ([&] { return queuedOfBRan.load(); }));
    EXPECT_FALSE (queuedOfARan);

    for (auto& job : runningOfB)
    {
        EXPECT_TRUE (waitUntil ([&] { return job->finished.load(); }));
        EXPECT_FALSE (job->askedToExit);
    }

    // The jobs are owned by the test: make sure the pool has let go of them.
    while (! pool.removeJobsOf (modelB.model.get(), false, 1000))
    {
    }
}
