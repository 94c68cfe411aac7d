#include "KSManagerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace managertest;

namespace
{
    class GenerationListener : public KSManager::Listener
    {
    public:
        void reportPatternGenerationError (const juce::String& text) override  { errors.push_back (text.toStdString()); }
        void globalVolumeChanged() override                                    { ++globalVolumeChanges; }

        std::vector<std::string> errors;
        int globalVolumeChanges = 0;
    };
}

TEST (KSManagerGeneration, generatedVelocitiesReachTheGlobalVolumeLaneAndTheOtherLanes)
{
    Rig rig;
    GenerationListener listener;
    rig.model->addListener (&listener);
    rig.model->setStyleName ("Pulse");

    {
        auto& other = rig.lane (4);
        const KSRecursiveLock::ScopedLockType sl (other.getLock());

        for (std::size_t s = 0; s < 32; ++s)
            other.getSteps()[s].volume = 1;

        other.getManualVolumeOverrides()[0] = true;   // set by hand: kept
    }

    auto& lane = rig.lane (2);
    ASSERT_TRUE (lane.generatePattern (KSMode::all));

    std::map<int, int> velocities;
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());

        for (std::size_t i = 0; i < lane.getNotes().size(); ++i)
            velocities[lane.getNotes()[i].step / 100] = std::clamp (lane.getOstrel4DebugRenderedNotes()[i].velocity, 1, 127);
    }

    ASSERT_FALSE (velocities.empty());
    ASSERT_EQ (velocities.count (0), 1u);   // the engine always sounds its first step

    for (const auto& [step, velocity] : velocities)
    {
        EXPECT_EQ (rig.model->getGlobalVolume (static_cast<std::size_t> (step)), velocity) << step;
        EXPECT_EQ (rig.lane (2).getSteps()[static_cast<std::size_t> (step)].volume, velocity) << step;
        EXPECT_EQ (rig.lane (4).getSteps()[static_cast<std::size_t> (step)].volume, step == 0 ? 1 : velocity) << step;
    }

    EXPECT_EQ (listener.globalVolumeChanges, 1);
    EXPECT_TRUE (listener.errors.empty());
    rig.model->removeListener (&listener);
}

TEST (KSManagerGeneration, aFailedGenerationReachesTheListeners)
{
    Rig rig;
    GenerationListener listener;
    rig.model->addListener (&listener);
    rig.model->setStyleName ("Neon Drive");
    rig.lane (0).getScale().setNotes ({});

    EXPECT_FALSE (rig.lane (0).generatePattern (KSMode::all));
    EXPECT_EQ (listener.errors, std::vector<std::string> { "Neon Drive: Invalid settings" });
    rig.model->removeListener (&listener);
}

namespace
{
    using StepVolumes = std::array<std::uint8_t, numLaneSteps>;

    StepVolumes volumesOf (KSSequencer& lane)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        StepVolumes volumes {};

        for (std::size_t s = 0; s < numLaneSteps; ++s)
            volumes[s] = lane.getSteps()[s].volume;

        return volumes;
    }

    /** Lane 3 generates inside its own lock (as the temporary random pattern does) while
        another thread holds lane 1's: lane 1 is below lane 3, so its velocities are kept for
        later instead of waited for. Returns lane 3's velocities by step.
    */
    std::map<int, int> generateLaneThreeWhileLaneOneIsBusy (Rig& rig)
    {
        {
            auto& one = rig.lane (1);
            const KSRecursiveLock::ScopedLockType sl (one.getLock());

            for (auto& step : one.getSteps())
                step.volume = 1;
        }

        LockHolder holder (rig.lane (1).getLock());

        std::map<int, int> velocities;
        auto& three = rig.lane (3);

        {
            const KSRecursiveLock::ScopedLockType sl (three.getLock());
            EXPECT_TRUE (three.generatePattern (KSMode::all));

            for (std::size_t i = 0; i < three.getNotes().size(); ++i)
                velocities[three.getNotes()[i].step / 100] = std::clamp (three.getOstrel4DebugRenderedNotes()[i].velocity, 1, 127);
        }

        EXPECT_TRUE (holder.isHolding()) << "the generation waited for a lower lane's lock";
        holder.release();

        EXPECT_TRUE (rig.model->hasDeferredLaneWork());
        return velocities;
    }
}

TEST (KSManagerGeneration, aBusyLowerLaneGetsItsVelocitiesOnceItIsFree)
{
    Rig rig;
    rig.model->setStyleName ("Pulse");

    const auto velocities = generateLaneThreeWhileLaneOneIsBusy (rig);
    ASSERT_FALSE (velocities.empty());
    EXPECT_EQ (volumesOf (rig.lane (1))[static_cast<std::size_t> (velocities.begin()->first)], 1) << "written before it was free";

    // Lane 4, above lane 3, was waited for and written at once.
    for (const auto& [step, velocity] : velocities)
        EXPECT_EQ (volumesOf (rig.lane (4))[static_cast<std::size_t> (step)], velocity) << step;

    rig.model->runDeferredLaneWork();
    EXPECT_FALSE (rig.model->hasDeferredLaneWork());

    for (const auto& [step, velocity] : velocities)
        EXPECT_EQ (volumesOf (rig.lane (1))[static_cast<std::size_t> (step)], velocity) << step;
}

TEST (KSManagerGeneration, keptVelocitiesAreDroppedOnceTheLaneHasMovedOn)
{
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> moveOn;
    };

    // A state of another fresh model, to load over the first.
    juce::MemoryBlock otherState;
    {
        Rig other;
        other.model->saveStateChunk (otherState);
    }

    const Case cases[] {
        { "a state load", [&] (Rig& rig) { ASSERT_TRUE (rig.model->loadStateChunk (otherState.getData(), (int) otherState.getSize())); } },
        { "a later generation of the lane", [] (Rig& rig) { ASSERT_TRUE (rig.lane (1).generatePattern (KSMode::all)); } },
        { "an undo", [] (Rig& rig) { rig.model->getActionManager().undo(); } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.model->setStyleName ("Pulse");

        // The undo case returns to the state before the generation.
        rig.model->getActionManager().startAction();
        rig.model->getActionManager().endAction();

        generateLaneThreeWhileLaneOneIsBusy (rig);
        c.moveOn (rig);

        const auto movedOn = volumesOf (rig.lane (1));
        rig.model->runDeferredLaneWork();
        EXPECT_EQ (volumesOf (rig.lane (1)), movedOn) << c.name;
        EXPECT_FALSE (rig.model->hasDeferredLaneWork()) << c.name;

        // The message thread's timer finds nothing more to write either.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (volumesOf (rig.lane (1)), movedOn) << c.name;
    }
}

TEST (KSManagerGeneration, aFreshModelLoadedWithAStateKeepsEveryLanesStoredVolumes)
{
    juce::MemoryBlock state;
    std::vector<StepVolumes> stored;
    {
        Rig source;
        source.model->saveStateChunk (state);

        for (int i = 0; i < KSManager::numSequencers; ++i)
            stored.push_back (volumesOf (source.lane (i)));
    }

    // Nothing the new model's own generation left to do lands over the loaded lanes.
    for (int run = 0; run < 10; ++run)
    {
        Rig target;
        ASSERT_TRUE (target.model->loadStateChunk (state.getData(), (int) state.getSize()));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        for (int i = 0; i < KSManager::numSequencers; ++i)
            EXPECT_EQ (volumesOf (target.lane (i)), stored[(std::size_t) i]) << "lane " << i;
    }
}

TEST (KSManagerGeneration, twoLanesGeneratingOnTwoThreadsNeverWaitForEachOther)
{
    // Each generation hands its velocities to every other lane. Were that done while the
    // generating lane's lock is held, the two threads below would soon hold one lane lock
    // each and wait for the other's.
    auto rig = std::make_unique<Rig>();
    rig->model->setStyleName ("Pulse");

    const auto finished = std::make_shared<std::atomic<int>> (0);

    for (const int laneIndex : { 0, 1 })
    {
        std::thread ([model = rig->model.get(), laneIndex, finished]
        {
            for (int i = 0; i < 300; ++i)
                model->getSequencer (static_cast<std::uint8_t> (laneIndex))->generatePattern (KSMode::all);

            ++*finished;
        }).detach();
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (finished->load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    if (finished->load() < 2)
    {
        // The threads are stuck on the lanes' locks: leave the model to them.
        rig.release();
        FAIL() << "two generations deadlocked";
    }

    // Deliver what the threads posted while the model still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
