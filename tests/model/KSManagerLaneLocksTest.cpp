#include "KSManagerTestSupport.h"

#include "model/sequencer/KSLaneLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace managertest;

namespace
{
    /** Runs each body on its own thread and waits for all of them for up to timeout. On a
        hang the threads are left running with the rig (which is leaked so that they never
        touch freed memory) and false is returned.
    */
    bool runConcurrently (std::unique_ptr<Rig>& rig, const std::vector<std::function<void (KSManager&)>>& bodies,
                          std::chrono::seconds timeout = std::chrono::seconds (60))
    {
        const auto finished = std::make_shared<std::atomic<int>> (0);

        for (const auto& body : bodies)
        {
            std::thread ([model = rig->model.get(), body, finished]
            {
                body (*model);
                ++*finished;
            }).detach();
        }

        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (finished->load() < (int) bodies.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        if (finished->load() < (int) bodies.size())
        {
            rig.release();
            return false;
        }

        // Deliver what the threads posted while the model still exists.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return true;
    }

    /** Switches blocks on one lane after the other, in the given lane order, each switch with
        the mono rule.
    */
    std::function<void (KSManager&)> switchBlocks (std::vector<std::uint8_t> laneOrder, int rounds)
    {
        return [laneOrder, rounds] (KSManager& model)
        {
            for (int r = 0; r < rounds; ++r)
                for (const auto lane : laneOrder)
                    model.getSequencer (lane)->setGategridBlockActive (static_cast<std::uint8_t> (r % 8), true, false, true, true);
        };
    }

    const std::vector<std::uint8_t> upwards { 0, 1, 2, 3, 4, 5 };
    const std::vector<std::uint8_t> downwards { 5, 4, 3, 2, 1, 0 };
}

//==============================================================================
TEST (KSManagerLaneLocks, twoThreadsSwitchingBlocksFromOppositeEndsNeverWaitForEachOther)
{
    auto rig = std::make_unique<Rig>();
    ASSERT_EQ (rig->model->getGategridMode(), KSManager::GategridMode::mono);

    ASSERT_TRUE (runConcurrently (rig, { switchBlocks (upwards, 3000), switchBlocks (downwards, 3000) }))
        << "the mono rule deadlocked";

    // Whatever was deferred while a lane was busy runs now; then every column has one voice.
    rig->model->runDeferredLaneWork();
    EXPECT_FALSE (rig->model->hasDeferredLaneWork());

    for (std::uint8_t block = 0; block < rig->model->getNumGategridBlocks(); ++block)
    {
        int voices = 0;

        for (int i = 0; i < KSManager::numSequencers; ++i)
            voices += rig->lane (i).getGategridBlockActiveFlags()[block] ? 1 : 0;

        EXPECT_LE (voices, 1) << "block " << (int) block;
    }
}

TEST (KSManagerLaneLocks, notesAppendedWithTheirBlockOnTwoThreadsNeverDeadlock)
{
    // Appending a note switches its block on by hand inside the lane's lock: that looks at
    // the other lanes' notes and applies the mono rule, from both ends at once here.
    auto rig = std::make_unique<Rig>();

    const auto appendNotes = [] (std::vector<std::uint8_t> laneOrder)
    {
        return [laneOrder] (KSManager& model)
        {
            for (int r = 0; r < 1500; ++r)
            {
                for (const auto i : laneOrder)
                {
                    auto& lane = *model.getSequencer (i);
                    const auto step = static_cast<std::uint8_t> ((r * 5 + i * 3) % 32);
                    lane.setGategridBlockActive (lane.getGategridBlockOfStep (step), false, false, false, false);
                    lane.appendNote (step, 1, 60, false, false, true);

                    if (r % 50 == 0)
                    {
                        lane.clearNotes();
                        model.setGategridPlayMode (KSManager::GategridMode::mono);
                    }
                }
            }
        };
    };

    ASSERT_TRUE (runConcurrently (rig, { appendNotes (upwards), appendNotes (downwards) }))
        << "appending notes deadlocked";
}

TEST (KSManagerLaneLocks, theLaneLocksAreTakenInLaneOrderOrTried)
{
    Rig rig;
    LockHolder holder (rig.lane (2).getLock());

    {
        // Holding lane 4, the busy lane 2 below it is only tried: the set fails and keeps
        // nothing. Lane 5, above it, is taken.
        const KSRecursiveLock::ScopedLockType four (rig.lane (4).getLock());
        const KSLaneLocks lower (*rig.model, KSLaneLocks::maskOf (2, 5));
        EXPECT_FALSE (lower.isLocked());
        EXPECT_FALSE (rig.lane (5).getLock().isHeldByCurrentThread()) << "a failed set keeps nothing";

        const KSLaneLocks higher (*rig.model, KSLaneLocks::maskOf (4, 5));
        EXPECT_TRUE (higher.isLocked());
        EXPECT_TRUE (rig.lane (5).getLock().isHeldByCurrentThread());
    }

    EXPECT_FALSE (rig.lane (4).getLock().isHeldByCurrentThread());

    {
        // Holding a dice lock (which comes after every lane lock), no lane is waited for: the
        // busy lane 2 fails the set although this thread holds no lane lock.
        const KSRecursiveLock::ScopedLockType dice (rig.lane (0).getDice().getLock());
        const KSLaneLocks underTheDice (*rig.model, KSLaneLocks::maskOf (2, 5));
        EXPECT_FALSE (underTheDice.isLocked());
        EXPECT_FALSE (rig.lane (5).getLock().isHeldByCurrentThread());
    }

    EXPECT_TRUE (holder.isHolding());
    holder.release();

    const KSLaneLocks all (*rig.model, KSLaneLocks::allLanes);
    EXPECT_TRUE (all.isLocked());
}

TEST (KSManagerLaneLocks, aRuleThatFindsALowerLaneBusyIsDeferredAndRunLater)
{
    Rig rig;
    ASSERT_EQ (rig.model->getGategridMode(), KSManager::GategridMode::mono);
    // Block 0 is on in lane 0 only.
    for (int i = 0; i < KSManager::numSequencers; ++i)
    {
        const KSRecursiveLock::ScopedLockType sl (rig.lane (i).getLock());
        rig.lane (i).getGategridBlockActiveFlags()[0] = i == 0;
    }

    LockHolder holder (rig.lane (0).getLock());

    {
        // Inside lane 3's lock (as a note insertion holds it), lane 0 cannot be waited for.
        const KSRecursiveLock::ScopedLockType sl (rig.lane (3).getLock());
        rig.lane (3).setGategridBlockActive (0, true, false, true, true);
    }

    EXPECT_TRUE (rig.model->hasDeferredLaneWork());
    EXPECT_TRUE (rig.lane (0).getGategridBlockActiveFlags()[0]) << "changed without its lock";

    EXPECT_TRUE (holder.isHolding());
    holder.release();
    rig.model->runDeferredLaneWork();

    // The rule kept the lane that switched the block on.
    EXPECT_FALSE (rig.model->hasDeferredLaneWork());
    EXPECT_FALSE (rig.lane (0).getGategridBlockActiveFlags()[0]);
    EXPECT_TRUE (rig.lane (3).getGategridBlockActiveFlags()[0]);
}

TEST (KSManagerLaneLocks, aSwapWritesBothLanesUnderTheirLocks)
{
    Rig rig;
    LockHolder holder (rig.lane (4).getLock());
    std::atomic<bool> swapped { false };

    std::thread swapper ([&]
    {
        rig.model->swapGategridBlocks (1, 0, 4, 2);
        swapped = true;
    });

    // The swap waits for lane 4, which another thread holds.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (swapped.load());
    EXPECT_TRUE (holder.isHolding());

    holder.release();
    swapper.join();
    EXPECT_TRUE (swapped.load());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (KSManagerLaneLocks, aBlockSwitchedOnByHandTreatsALaneItCannotLookAtAsPlaying)
{
    struct Case
    {
        const char* name;
        bool lowerLaneBusy;
        KSManager::GategridMode expected;
    };

    // Lane 0 has block 0 on and no notes: looked at, it lets the mono rule decide; busy on
    // another thread, the grid turns poly rather than risk silencing its notes.
    const Case cases[] {
        { "free",  false, KSManager::GategridMode::mono },
        { "busy",  true,  KSManager::GategridMode::poly },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        ASSERT_EQ (rig.model->getGategridMode(), KSManager::GategridMode::mono);

        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            const KSRecursiveLock::ScopedLockType sl (rig.lane (i).getLock());
            rig.lane (i).getGategridBlockActiveFlags()[0] = i == 0;

            if (i == 0)
                rig.lane (i).getNotes().clear();
        }

        std::unique_ptr<LockHolder> holder;

        if (c.lowerLaneBusy)
            holder = std::make_unique<LockHolder> (rig.lane (0).getLock());

        {
            // As a note insertion holds it.
            const KSRecursiveLock::ScopedLockType sl (rig.lane (3).getLock());
            rig.lane (3).prepareManualGategridBlockActivation (0);
        }

        EXPECT_EQ (rig.model->getGategridMode(), c.expected) << c.name;

        if (holder != nullptr)
        {
            EXPECT_TRUE (holder->isHolding()) << c.name << ": waited for the lower lane";
        }
    }
}

//==============================================================================
// The dice lock comes after the lane locks. A dice setter on the message thread tells its
// listeners with the dice lock released, and listing the selection (as the piano roll does
// in such a notification) takes no lane lock, so neither can wait for a thread that holds a
// lane's lock and waits for that lane's dice (the snapshot of a remix key on the audio
// thread, an undo step's capture on the host's).

namespace
{
    /** Records whether the dice lock of its lane was held when it was told. */
    struct DiceLockProbe : KSDice::Listener
    {
        explicit DiceLockProbe (KSDice& d) : dice (d)  { dice.addListener (this); }
        ~DiceLockProbe() override                       { dice.removeListener (this); }

        void check()  { ++calls; if (dice.getLock().isHeldByCurrentThread()) ++callsInsideTheLock; }

        void lockPitchChanged (std::uint8_t, bool) override                       { check(); }
        void pitchRangeChanged (std::uint8_t, const juce::Range<int>&) override   { check(); }
        void infinityPitchRangeChanged (std::uint8_t, const juce::Range<int>&) override { check(); }
        void volumeRangeChanged (std::uint8_t, const juce::Range<int>&) override  { check(); }
        void volumeRangeUseFullChanged (std::uint8_t, bool) override              { check(); }
        void riffComplexityChanged (std::uint8_t, std::uint8_t) override          { check(); }
        void densityStepsPercentChanged (std::uint8_t, std::uint8_t) override     { check(); }
        void bendStepsPercentChanged (std::uint8_t, std::uint8_t) override        { check(); }
        void selectedBendShapesChanged (std::uint8_t, KSBendShapeSet) override    { check(); }

        KSDice& dice;
        int calls = 0, callsInsideTheLock = 0;
    };
}

TEST (KSManagerLaneLocks, everyDiceChangeIsToldWithTheDiceLockReleased)
{
    Rig rig;
    auto& lane = rig.lane (2);
    auto& dice = lane.getDice();

    auto loaded = dice.getStoredSettings();
    loaded.lockPitch = ! loaded.lockPitch;
    loaded.pitchRange = { 30, 70 };
    loaded.bendStepsPercent = 77;

    juce::XmlElement v1 ("Dice");
    v1.setAttribute ("lock-pitch", true);
    v1.setAttribute ("pitch-start", 40);
    v1.setAttribute ("pitch-end", 60);

    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "setBendStepsPercent", [&] { dice.setBendStepsPercent (41); } },
        { "setDensityStepsPercent", [&] { dice.setDensityStepsPercent (42); } },
        { "setRiffComplexity (pushes its parameter)", [&] { dice.setRiffComplexity (13); } },
        { "setPitchRange", [&] { dice.setPitchRange (20, 90); } },
        { "setVolumeRangeUseFull with a rescale", [&] { dice.setVolumeRangeUseFull (true, true); } },
        { "setVolumeRange over the full scale", [&] { dice.setVolumeRange ({ 10, 100 }); } },
        { "setSelectedBendShapes", [&] { dice.setSelectedBendShapes (KSBendShapeSet { 6 }); } },
        { "applyStoredSettings", [&] { dice.applyStoredSettings (loaded); } },
        { "deserialize_V1", [&] { dice.deserialize_V1 (&v1); } },
    };

    for (const auto& [name, change] : changes)
    {
        DiceLockProbe probe (dice);
        change();
        EXPECT_GT (probe.calls, 0) << name;
        EXPECT_EQ (probe.callsInsideTheLock, 0) << name << " told its listeners inside the dice lock";
    }
}

TEST (KSManagerLaneLocks, aDiceNotificationThatListsTheSelectionNeverWaitsForALaneWaitingForTheDice)
{
    Rig rig;
    auto& model = *rig.model;
    auto& lane = rig.lane (0);
    auto& dice = lane.getDice();

    // Another thread takes the lane lock and then waits for the lane's dice lock, as the
    // snapshot of a remix key does; it gives up after a while instead of hanging the test.
    std::atomic<bool> go { false }, laneHeld { false }, gotTheDice { false };

    std::thread snapshotter ([&]
    {
        while (! go)
            std::this_thread::yield();

        const KSRecursiveLock::ScopedLockType laneLock (lane.getLock());
        laneHeld = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (3);

        while (std::chrono::steady_clock::now() < giveUp)
        {
            if (dice.getLock().tryEnter())
            {
                gotTheDice = true;
                dice.getLock().exit();
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The piano roll's listener: on a bend amount change it lists the selection to find the
    // lane it shows, while the other thread holds lane 0.
    struct SelectionLister : KSDice::Listener
    {
        SelectionLister (KSManager& m, std::atomic<bool>& g, std::atomic<bool>& h) : model (m), go (g), laneHeld (h) {}

        void bendStepsPercentChanged (std::uint8_t, std::uint8_t) override
        {
            go = true;

            while (! laneHeld)
                std::this_thread::yield();

            int visited = 0;
            model.forEachSelectedAndLinkedSequences ([&visited] (KSSequencer&) { ++visited; });
            listed = visited;
        }

        KSManager& model;
        std::atomic<bool>& go;
        std::atomic<bool>& laneHeld;
        int listed = 0;
    } lister { model, go, laneHeld };

    dice.addListener (&lister);
    dice.setBendStepsPercent (55);
    dice.removeListener (&lister);
    snapshotter.join();

    EXPECT_EQ (lister.listed, 6);
    EXPECT_TRUE (gotTheDice.load()) << "the dice lock was held while its listener waited for a lane lock";
}
