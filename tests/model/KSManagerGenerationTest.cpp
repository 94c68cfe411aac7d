#include "KSManagerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST (KSManagerGeneration, aLaneHeldByAnotherThreadGetsItsVelocitiesFromTheMessageThread)
{
    Rig rig;
    rig.model->setStyleName ("Pulse");

    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };

    std::thread holder ([&]
    {
        const KSRecursiveLock::ScopedLockType sl (rig.lane (1).getLock());
        holding = true;

        // Gives up after a while so that a generation that waits for the lock fails the
        // test instead of hanging it.
        for (int i = 0; i < 500 && ! release.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        holding = false;
    });

    while (! holding.load())
        std::this_thread::yield();

    ASSERT_TRUE (rig.lane (0).generatePattern (KSMode::all));
    EXPECT_TRUE (holding.load()) << "the generation waited for another lane's lock";
    release = true;
    holder.join();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const auto& generating = rig.lane (0);
    const KSRecursiveLock::ScopedLockType sl (generating.getLock());

    for (std::size_t i = 0; i < generating.getNotes().size(); ++i)
    {
        const auto step = static_cast<std::size_t> (generating.getNotes()[i].step / 100);
        EXPECT_EQ (rig.lane (1).getSteps()[step].volume, std::clamp (generating.getOstrel4DebugRenderedNotes()[i].velocity, 1, 127)) << step;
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
