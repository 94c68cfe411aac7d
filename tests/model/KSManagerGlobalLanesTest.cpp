/*
 * Checks how KSManager spreads its global volume, density and bend lanes and its global settings
 * over the sequencers. Tests build a GlobalRig, whose listener turns the model's callbacks into
 * strings, call the model, then compare the stored value, the lanes and the recorded strings.
 * take() empties the record, so events left by set-up calls must be taken before the step under
 * test. The last two tests run randomisers on a second thread, join it and then pump the message
 * queue, because lane writes may arrive as messages.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// The global volume, density and bend lanes and the global settings.

namespace
{
    using managertest::Rig;
    using Events = std::vector<std::string>;

    constexpr int numLanes = KSManager::numSequencers;

    // The probe needs a thread of its own because juce::CriticalSection is re-entrant: a tryEnter
    // on the thread that already holds the lock succeeds. True therefore means that some thread
    // other than the probe has it, the caller included, which is the case the listeners look for.
    bool isHeldByAnotherThread (const juce::CriticalSection& lock)
    {
        bool acquired = false;
        std::thread probe ([&]
        {
            acquired = lock.tryEnter();

            if (acquired)
                lock.exit();
        });
        probe.join();
        return ! acquired;
    }

    /** Records the model's global-lane and global-setting notifications; for the settings
        also whether the callback lock was held.
    */
    class GlobalListener : public KSManager::Listener
    {
    public:
        explicit GlobalListener (const juce::CriticalSection& callbackLock) : lock (callbackLock) {}

        void globalVolumeChanged() override     { events.push_back ("volume"); }
        void globalDensityChanged() override    { events.push_back ("density"); }
        void globalBendsChanged() override      { events.push_back ("bends"); }
        void globalOctaveChanged (std::uint8_t octave) override                           { setting ("octave " + std::to_string (octave)); }
        // juce::String gives the short form that the expected strings use, such as 0.25;
        // std::to_string would give 0.250000.
        void globalPlaybackSpeedChanged (double speed) override                           { setting ("speed " + juce::String (speed).toStdString()); }
        void linkGategridRandomizationToMainRandomChanged (bool linked) override          { setting (std::string ("gridLink ") + (linked ? "on" : "off")); }
        void linkRootGhostFillRandomizationToMainRandomChanged (bool linked) override     { setting (std::string ("ghostLink ") + (linked ? "on" : "off")); }

        Events take()
        {
            auto taken = std::move (events);
            events.clear();
            return taken;
        }

        Events events;
        // Starts true and can only fall, so it also stays true when no setting callback arrives;
        // it means something only beside a check of the recorded events.
        bool settingsInsideLock = true;

    private:
        void setting (const std::string& text)
        {
            events.push_back (text);
            settingsInsideLock = settingsInsideLock && isHeldByAnotherThread (lock);
        }

        const juce::CriticalSection& lock;
    };

    struct GlobalRig : public Rig
    {
        GlobalRig()  { model->addListener (&global); }
        // Runs before global and the base's model are destroyed, so the model is not left with a
        // pointer to a dead listener.
        ~GlobalRig() { model->removeListener (&global); }

        std::uint8_t volume (int lane, int step)   { return this->lane (lane).getSteps()[static_cast<std::size_t> (step)].volume; }
        std::uint8_t density (int lane, int step)  { return this->lane (lane).getSteps()[static_cast<std::size_t> (step)].density; }

        std::vector<int> startsOf (const KSBendList& bends)
        {
            std::vector<int> starts;

            for (const auto& b : bends)
                starts.push_back (b.step);

            return starts;
        }

        GlobalListener global { owner.callbackLock };
    };

    KSBend bendAt (std::uint8_t step)
    {
        KSBend bend;
        bend.step = step;
        return bend;
    }
}

//==============================================================================
TEST (KSManagerGlobalLanes, aStepOutsideTheLanesChangesNothing)
{
    GlobalRig rig;
    rig.owner.hostStateUpdates = 0;

    rig.model->setGlobalVolume (128, 5, true, false);
    rig.model->setManualGlobalVolumeOverride (200, 5, true);
    rig.model->setGlobalDensity (128, 3, true);

    EXPECT_EQ (rig.global.take(), Events {});
    EXPECT_EQ (rig.owner.hostStateUpdates.load(), 0);
    // The lanes end at step 127, which still has its starting values. An index pulled back to the
    // last step instead of being ignored would leave 5 and 3 here.
    EXPECT_EQ (rig.model->getGlobalVolume (127), 80);
    EXPECT_EQ (rig.model->getGlobalDensity (127), 1);
}

TEST (KSManagerGlobalLanes, aVolumeSetByHandBeatsTheGlobalLaneOnlyWhenOverridesAreRespected)
{
    GlobalRig rig;

    rig.model->setManualGlobalVolumeOverride (5, 100, true);
    EXPECT_EQ (rig.global.take(), Events { "volume" });

    // The last argument asks for overrides to be respected, so the 100 set by hand wins over 40,
    // in the global lane and in all the sequencers.
    rig.model->setGlobalVolume (5, 40, true, true);
    EXPECT_EQ (rig.model->getGlobalVolume (5), 100);

    for (int i = 0; i < numLanes; ++i)
        EXPECT_EQ (rig.volume (i, 5), 100) << "lane " << i;

    rig.model->setGlobalVolume (5, 40, false, false);
    EXPECT_EQ (rig.model->getGlobalVolume (5), 40);

    for (int i = 0; i < numLanes; ++i)
        EXPECT_EQ (rig.volume (i, 5), 40) << "lane " << i;

    // One event for two calls: the third argument decides whether listeners are told, and the
    // first call notified although the override kept the value at 100.
    EXPECT_EQ (rig.global.take(), Events { "volume" });

    // Once the overrides are gone, respecting them changes nothing.
    rig.model->clearManualGlobalVolumeOverrides (false);
    rig.model->setGlobalVolume (5, 64, false, true);

    for (int i = 0; i < numLanes; ++i)
        EXPECT_EQ (rig.volume (i, 5), 64) << "lane " << i;
}

TEST (KSManagerGlobalLanes, fillingTheVolumeLaneDoesNothingWhileLaneZeroBypassesIt)
{
    GlobalRig rig;
    rig.lane (0).setBypassVolume (true);
    // A silent override at step 3 gives the later fill a value to overwrite and a flag to clear,
    // without leaving an event in the record.
    rig.model->setManualGlobalVolumeOverride (3, 90, false);
    rig.owner.hostStateUpdates = 0;
    const auto laneVolume = rig.volume (2, 0);
    const auto globalVolume = rig.model->getGlobalVolume (0);

    // Lane 0's bypass switches off the whole fill, not just lane 0's part: global values, lane 2,
    // the override flag on lane 1, events and host updates all stay as they were.
    rig.model->setGlobalVolumeAll (20, true);

    EXPECT_EQ (rig.model->getGlobalVolume (0), globalVolume);
    EXPECT_EQ (rig.model->getGlobalVolume (3), 90);
    EXPECT_EQ (rig.volume (2, 0), laneVolume);
    EXPECT_TRUE (rig.lane (1).getManualVolumeOverrides()[3]);
    EXPECT_EQ (rig.global.take(), Events {});
    EXPECT_EQ (rig.owner.hostStateUpdates.load(), 0);

    // With the bypass off the same call writes 20 up to step 127, replaces the hand-set 90 at step
    // 3 and clears the override flags there.
    rig.lane (0).setBypassVolume (false);
    rig.model->setGlobalVolumeAll (20, true);

    for (int step : { 0, 3, 31, 127 })
        EXPECT_EQ (rig.model->getGlobalVolume (static_cast<std::size_t> (step)), 20);

    for (int i = 0; i < numLanes; ++i)
    {
        EXPECT_EQ (rig.volume (i, 3), 20) << "lane " << i;
        EXPECT_FALSE (rig.lane (i).getManualVolumeOverrides()[3]) << "lane " << i;
    }

    EXPECT_EQ (rig.global.take(), Events { "volume" });
}

TEST (KSManagerGlobalLanes, densitiesReachEveryLane)
{
    GlobalRig rig;

    rig.model->setGlobalDensity (7, 3, true);
    // The order matters: the fill replaces the 3 at step 7 with 2, and step 9 is written after it
    // and so keeps 4.
    rig.model->setGlobalDensityAll (2, false);
    rig.model->setGlobalDensity (9, 4, false);

    EXPECT_EQ (rig.model->getGlobalDensity (7), 2);
    EXPECT_EQ (rig.model->getGlobalDensity (9), 4);

    for (int i = 0; i < numLanes; ++i)
    {
        EXPECT_EQ (rig.density (i, 7), 2) << "lane " << i;
        EXPECT_EQ (rig.density (i, 9), 4) << "lane " << i;
    }

    EXPECT_EQ (rig.global.take(), Events { "density" });
}

TEST (KSManagerGlobalLanes, bendsAreKeptInStepOrderInTheGlobalLaneAndInEveryLane)
{
    GlobalRig rig;
    rig.model->clearGlobalBends();
    rig.global.take();

    for (std::uint8_t step : { 8, 2, 5 })
        rig.model->appendGlobalBend (bendAt (step));

    EXPECT_EQ (rig.startsOf (rig.model->getGlobalBends()), (std::vector<int> { 2, 5, 8 }));

    for (int i = 0; i < numLanes; ++i)
        EXPECT_EQ (rig.startsOf (rig.lane (i).getBends()), (std::vector<int> { 2, 5, 8 })) << "lane " << i;

    // Indices refer to the sorted list at the moment of the call. Moving step 2 to 12 turns 2, 5,
    // 8 into 5, 8, 12, so index 1 is then 8 and index 3 is one past the end.
    rig.model->setGlobalBend (0, bendAt (12));     // 2 becomes 12
    rig.model->setGlobalBend (3, bendAt (1));      // past the end: nothing
    rig.model->removeGlobalBend (1);               // removes 8
    rig.model->removeGlobalBend (9);               // nothing

    EXPECT_EQ (rig.startsOf (rig.model->getGlobalBends()), (std::vector<int> { 5, 12 }));
    EXPECT_EQ (rig.startsOf (rig.lane (4).getBends()), (std::vector<int> { 5, 12 }));
    // Three appends, one replacement and one removal make five events; the two calls with an index
    // past the end add none.
    EXPECT_EQ (rig.global.take(), (Events { "bends", "bends", "bends", "bends", "bends" }));

    rig.model->clearGlobalBends();
    EXPECT_TRUE (rig.model->getGlobalBends().empty());
    EXPECT_TRUE (rig.lane (5).getBends().empty());
}

TEST (KSManagerGlobalLanes, theRandomisersShareLaneZerosNewValuesWithEveryLane)
{
    GlobalRig rig;
    // With lane 0 bypassed the volume randomiser would change nothing, as the end of the test
    // shows.
    rig.lane (0).setBypassVolume (false);
    rig.model->setManualGlobalVolumeOverride (4, 127, false);

    // Values that no randomiser gives, so that every copy shows.
    for (int i = 1; i < numLanes; ++i)
    {
        auto& lane = rig.lane (i);
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());

        for (auto& step : lane.getSteps())
            step = { 0, 99, false, false };

        lane.getBends().assign (3, bendAt (127));
    }

    rig.global.take();

    rig.model->randomizeGlobalVolume();
    rig.model->randomizeGlobalDensity();
    rig.model->randomizeGlobalBends();

    for (int step = 0; step < 32; ++step)
    {
        EXPECT_EQ (rig.model->getGlobalVolume (static_cast<std::size_t> (step)), rig.volume (0, step)) << "step " << step;
        EXPECT_EQ (rig.model->getGlobalDensity (static_cast<std::size_t> (step)), rig.density (0, step)) << "step " << step;

        for (int i = 1; i < numLanes; ++i)
        {
            EXPECT_EQ (rig.volume (i, step), rig.volume (0, step)) << "lane " << i << ", step " << step;
            EXPECT_EQ (rig.density (i, step), rig.density (0, step)) << "lane " << i << ", step " << step;
        }
    }

    for (int i = 0; i < numLanes; ++i)
    {
        EXPECT_FALSE (rig.lane (i).getManualVolumeOverrides()[4]) << "lane " << i;
        EXPECT_EQ (rig.lane (i).getBends(), rig.lane (0).getBends()) << "lane " << i;
    }

    EXPECT_EQ (rig.model->getGlobalBends(), rig.lane (0).getBends());
    EXPECT_EQ (rig.global.take(), (Events { "volume", "density", "bends" }));

    // With lane 0's volume bypass on, the volume lane is not regenerated.
    rig.lane (0).setBypassVolume (true);
    const auto before = rig.lane (0).getSteps();
    rig.model->randomizeGlobalVolume();
    EXPECT_EQ (rig.lane (0).getSteps(), before);
    EXPECT_EQ (rig.global.take(), Events {});
}

TEST (KSManagerGlobalLanes, syncingWritesTheThreeGlobalLanesIntoEveryLane)
{
    GlobalRig rig;
    rig.model->setGlobalVolume (2, 33, false, false);
    rig.model->setGlobalDensity (2, 3, false);
    rig.model->appendGlobalBend (bendAt (6));

    for (int i = 0; i < numLanes; ++i)
    {
        auto& lane = rig.lane (i);
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // Written straight into the lane, behind the model's back: the global lanes keep 33, 3 and
        // the bend at 6, and the sync has to put them back.
        lane.getSteps()[2] = { 1, 1, true, false };
        lane.getBends().clear();
    }

    rig.global.take();
    rig.model->syncStepValuesAcrossRiffs();

    for (int i = 0; i < numLanes; ++i)
    {
        // The sync replaces only the volume and density: 1, 1 becomes 33, 3, while the true and
        // false flags set above stay.
        EXPECT_EQ (rig.lane (i).getSteps()[2], (KSStep { 33, 3, true, false })) << "lane " << i << " keeps its lock flags";
        EXPECT_EQ (rig.startsOf (rig.lane (i).getBends()), (std::vector<int> { 6 })) << "lane " << i;
    }

    EXPECT_EQ (rig.global.take(), (Events { "volume", "density", "bends" }));
}

//==============================================================================
TEST (KSManagerGlobalLanes, theOctaveIsLimitedToFourAndTransposesEveryLane)
{
    GlobalRig rig;

    rig.model->setGlobalOctaveState (9);
    // The 9 was limited to 4, so this asks for the value already stored and adds neither an event
    // nor a host update.
    rig.model->setGlobalOctaveState (4);

    EXPECT_EQ (rig.model->getGlobalOctaveState(), 4);
    EXPECT_EQ (rig.global.take(), Events { "octave 4" });
    EXPECT_TRUE (rig.global.settingsInsideLock);
    EXPECT_EQ (rig.owner.hostStateUpdates.load(), 1);

    for (int i = 0; i < numLanes; ++i)
    {
        // State 4 raises a pitch by 24 semitones: 60 becomes 84, and 120 would become 144 but
        // stops at 127.
        EXPECT_EQ (rig.lane (i).transposePitchIfNeeded (60), 84) << "lane " << i;
        EXPECT_EQ (rig.lane (i).transposePitchIfNeeded (120), 127) << "lane " << i;
    }

    rig.model->setGlobalOctaveState (0);
    // State 0 transposes downwards, and a pitch that would fall below 0 ends at 0.
    EXPECT_EQ (rig.lane (3).transposePitchIfNeeded (10), 0);
}

TEST (KSManagerGlobalLanes, thePlaybackSpeedIsLimitedAndNearlyEqualValuesAreIgnored)
{
    struct Step
    {
        double requested;
        double stored;
        Events events;
    };

    // The rows run in order on one rig, so each starts from the value the row before it stored.
    // Requests are limited to 0.25 to 4: infinity becomes 4, while NaN leaves the stored 1 alone
    // and notifies nobody.
    const Step steps[] = {
        { 0.1, 0.25, { "speed 0.25" } },
        { 10.0, 4.0, { "speed 4" } },
        { 1.0, 1.0, { "speed 1" } },
        { 1.0 + 1e-17, 1.0, {} },
        { std::nan (""), 1.0, {} },
        { std::numeric_limits<double>::infinity(), 4.0, { "speed 4" } },
        { 0.5, 0.5, { "speed 0.5" } },
    };

    GlobalRig rig;

    for (const auto& step : steps)
    {
        rig.owner.hostStateUpdates = 0;
        rig.model->setGlobalPlaybackSpeedMultiplier (step.requested);

        EXPECT_DOUBLE_EQ (rig.model->getGlobalPlaybackSpeedMultiplier(), step.stored) << "request " << step.requested;
        EXPECT_EQ (rig.global.take(), step.events) << "request " << step.requested;
        EXPECT_EQ (rig.owner.hostStateUpdates.load(), step.events.empty() ? 0 : 1) << "request " << step.requested;
    }

    EXPECT_TRUE (rig.global.settingsInsideLock);
}

TEST (KSManagerGlobalLanes, theGlobalQuantisationReachesEveryLaneThroughTheLanesOnly)
{
    struct QuantisationListener : public KSSequencer::Listener
    {
        explicit QuantisationListener (const juce::CriticalSection& callbackLock) : lock (callbackLock) {}

        void quantizationChanged (std::uint8_t lane, KSNoteLength q) override
        {
            calls.push_back ({ lane, q });
            insideLock = insideLock && isHeldByAnotherThread (lock);
        }

        const juce::CriticalSection& lock;
        std::vector<std::pair<std::uint8_t, KSNoteLength>> calls;
        bool insideLock = true;
    };

    GlobalRig rig;
    QuantisationListener laneListener (rig.owner.callbackLock);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).addListener (&laneListener);

    rig.model->setGlobalQuantization (7);

    // One call for each of the six lanes. The news comes from the lanes themselves, and the
    // manager's listener records nothing.
    EXPECT_EQ (laneListener.calls.size(), 6u);
    EXPECT_TRUE (laneListener.insideLock);

    for (int i = 0; i < numLanes; ++i)
        EXPECT_EQ (rig.lane (i).getQuantization(), 7) << "lane " << i;

    EXPECT_EQ (rig.global.take(), Events {});

    // laneListener is declared after rig and so destroyed before it; without this the lanes would
    // still point to it.
    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).removeListener (&laneListener);
}

TEST (KSManagerGlobalLanes, theRandomisationLinksNotifyOnlyChanges)
{
    GlobalRig rig;

    rig.model->setLinkGategridRandomizationToMainRandom (true);      // already on
    rig.model->setLinkGategridRandomizationToMainRandom (false);
    rig.model->setLinkRootGhostFillRandomizationToMainRandom (false); // already off
    rig.model->setLinkRootGhostFillRandomizationToMainRandom (true);

    EXPECT_FALSE (rig.model->getLinkGategridRandomizationToMainRandom());
    EXPECT_TRUE (rig.model->getLinkRootGhostFillRandomizationToMainRandom());
    EXPECT_EQ (rig.global.take(), (Events { "gridLink off", "ghostLink on" }));
    EXPECT_TRUE (rig.global.settingsInsideLock);
    // Of the four calls only the two that change a link count, both as events and as host updates.
    EXPECT_EQ (rig.owner.hostStateUpdates.load(), 2);
}

TEST (KSManagerGlobalLanes, theRootGhostFillOfTheSelectedLanesIsRandomisedToOneValue)
{
    GlobalRig rig;
    // Bits 1 and 3 select lanes 1 and 3.
    rig.model->setSelectedRiffsMask (0b001010);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).getDice().setRootGhostFillPercent (7);

    // The value is random and could happen to be the 7 set above, so several rounds are run; each
    // must give both selected lanes the same value with a single host update.
    for (int round = 0; round < 10; ++round)
    {
        rig.owner.hostStateUpdates = 0;
        rig.model->randomizeRootGhostFillForSelectedAndLinked();

        const auto value = rig.lane (1).getDice().getRootGhostFillPercent();
        EXPECT_LE (value, 100);
        EXPECT_EQ (rig.lane (3).getDice().getRootGhostFillPercent(), value);
        EXPECT_EQ (rig.owner.hostStateUpdates.load(), 1);

        for (int i : { 0, 2, 4, 5 })
            EXPECT_EQ (rig.lane (i).getDice().getRootGhostFillPercent(), 7) << "lane " << i;
    }
}

// The interleaving of the two threads is arbitrary, so apart from the size limit there is no
// content to compare; what counts is that copying, appending, clearing and randomising can
// overlap.
TEST (KSManagerGlobalLanes, theBendLaneCanBeRewrittenOnAnotherThreadWhileItIsRead)
{
    GlobalRig rig;
    std::atomic<bool> done { false };

    // The audio thread's part: lane 0's bend infinity regenerating the global bend lane.
    std::thread audio ([&]
    {
        for (int i = 0; i < 100; ++i)
            rig.model->randomizeGlobalBends();

        done = true;
    });

    std::uint8_t step = 0;

    while (! done.load())
    {
        const auto copy = rig.model->getGlobalBends();
        EXPECT_LE (copy.size(), 128u);
        rig.model->appendGlobalBend (bendAt (static_cast<std::uint8_t> (step++ % 32)));

        if (step % 8 == 0)
            rig.model->clearGlobalBends();
    }

    // After the join that thread can post nothing more, so the pump delivers what is left while
    // the rig still exists.
    audio.join();
    modeltest::pumpPendingMessages();
}

TEST (KSManagerGlobalLanes, aRandomiserOffTheMessageThreadNeverWaitsForABusyLane)
{
    // The audio thread runs lane 0's volume and bend infinity inside lane 0's lock; a thread
    // holding another lane's lock may be waiting for lane 0's, so that lane is written later.
    GlobalRig rig;
    rig.lane (0).setBypassVolume (false);
    std::atomic<bool> finished { false };
    std::thread audio;

    {
        // This thread holds lane 3 for the whole block. If the randomisers did wait for it,
        // leaving the block would free them, so the join after it could still return.
        const KSRecursiveLock::ScopedLockType busy (rig.lane (3).getLock());
        audio = std::thread ([&]
        {
            rig.model->randomizeGlobalVolume();
            rig.model->randomizeGlobalBends();
            finished = true;
        });

        // Polls up to 500 times at 10 ms, about 5 seconds. A join here, with the lock held, would
        // hang instead of failing if a randomiser waited.
        for (int i = 0; i < 500 && ! finished.load(); ++i)
            juce::Thread::sleep (10);

        EXPECT_TRUE (finished.load()) << "the randomisers waited for lane 3";
    }

    audio.join();
    // Delivers the write to lane 3 that was put off while its lock was busy; only after this can
    // it match lane 0.
    modeltest::pumpPendingMessages();

    for (int step = 0; step < 32; ++step)
        EXPECT_EQ (rig.volume (3, step), rig.volume (0, step)) << "step " << step;

    EXPECT_EQ (rig.lane (3).getBends(), rig.lane (0).getBends());
}
