#include "IoCounter.h"
#include "MidiTestSupport.h"
#include "model/ModelTestSupport.h"

#include "audio/KSPerformanceManager.h"
#include "generation/neondrive/AllocationCounter.h"
#include "model/KSGlobalSettingsManager.h"
#include "presets/KSPresetManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Every command of the list, run as the audio thread runs it (inside the block, holding the
// processor's callback lock) on six lanes full of notes: a note press, a note release and the
// controller values 0, 64 and 127. None may allocate or open a file. A command whose work
// does not fit a block hands it to the message thread, which is not counted here.

namespace
{
    enum class Input { press, release, cc0, cc64, cc127 };

    constexpr Input inputs[] { Input::press, Input::release, Input::cc0, Input::cc64, Input::cc127 };

    const char* nameOf (Input input)
    {
        switch (input)
        {
            case Input::press:   return "note on";
            case Input::release: return "note off";
            case Input::cc0:     return "cc 0";
            case Input::cc64:    return "cc 64";
            case Input::cc127:   return "cc 127";
        }

        return "?";
    }

    void send (KSMidiMapping& mapping, KSMidiCommandId command, Input input)
    {
        switch (input)
        {
            case Input::press:   mapping.keyPressed (command, true); break;
            case Input::release: mapping.keyPressed (command, false); break;
            case Input::cc0:     mapping.controllerValueChanged (command, 0); break;
            case Input::cc64:    mapping.controllerValueChanged (command, 64); break;
            case Input::cc127:   mapping.controllerValueChanged (command, 127); break;
        }
    }

    /** A model whose six lanes hold generated 32-step patterns, with remixes stored and
        the transport playing, kept as a state chunk to return to before each command.
    */
    struct BusyRig : public managertest::Rig
    {
        /** With genreRandomization, generation (the legacy engine) draws riffs from user
            presets tagged 7, which the library holds in memory once the tag is selected.
        */
        explicit BusyRig (bool genreRandomization)
        {
            playhead.sampleRate = 48000.0;
            playhead.setTempo (120.0, false);
            playhead.setPlaying (true, false);

            for (int i = 0; i < KSManager::numSequencers; ++i)
            {
                lane (i).setStepsCount (32);
                lane (i).generatePattern (KSMode::all);
            }

            if (genreRandomization)
            {
                auto& library = model->getPresetManager();

                for (const char* name : { "UGenre One", "UGenre Two" })
                {
                    EXPECT_TRUE (library.savePreset (name, { 7, 0, 0 }));
                    lane (0).generatePattern (KSMode::all);
                }

                library.updateContent();
                library.setGenreRandomizationEnabled (true);
                library.toggleGenreRandomTag (7, true);
                library.waitForBackgroundWork();
                EXPECT_TRUE (KSGlobalSettingsManager::getInstance().setRandomizationEngine (Engine::legacy).wasOk());
                // The genre path fails without a preset in memory.
                EXPECT_TRUE (lane (3).generatePattern (KSMode::all));
            }

            model->saveStateChunk (busyState);
        }

        void restore()
        {
            model->loadStateChunk (busyState.getData(), (int) busyState.getSize());
            KSMessageThreadQueue::getInstance().deliverPending();
            model->getMidiManager().getMapping().deliverPendingNotifications();

            if (++restores % 50 == 0)
                modeltest::pumpPendingMessages();
        }

        ~BusyRig()
        {
            EXPECT_TRUE (KSGlobalSettingsManager::getInstance().setRandomizationEngine (Engine::presetBased).wasOk());
        }

        using Engine = KSGlobalSettingsManager::RandomizationEngine;

        juce::MemoryBlock busyState;
        int restores = 0;
    };

    struct Counts
    {
        int allocations = 0;
        int io = 0;
    };

    /** Runs the command on a thread of its own, as the processor's block runs it. */
    Counts runOnAudioThread (BusyRig& rig, KSMidiCommandId command, Input input)
    {
        Counts counts;

        std::thread audio ([&]
        {
            const juce::ScopedLock block (rig.playheadOwner.callbackLock);
            const EngineTestSupport::ScopedAllocationCount allocations;
            const miditest::ScopedIoCount io;
            send (rig.model->getMidiManager().getMapping(), command, input);
            counts = { allocations.count(), io.count() };
        });

        audio.join();
        return counts;
    }
}

class KSMidiCommandRealTime : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P (GenreRandomization, KSMidiCommandRealTime, ::testing::Bool(),
                          [] (const auto& param) { return param.param ? std::string ("fromTaggedPresets") : std::string ("off"); });

TEST_P (KSMidiCommandRealTime, everyCommandRunsOnTheAudioThreadWithoutAllocatingOrIo)
{
    BusyRig rig (GetParam());
    std::vector<std::string> failures;

    for (const auto& command : midiCommandList)
    {
        for (const auto input : inputs)
        {
            rig.restore();
            const auto counts = runOnAudioThread (rig, command.id, input);

            if ((EngineTestSupport::allocationCountingAvailable() && counts.allocations != 0) || counts.io != 0)
                failures.push_back (std::string (command.identifier) + " " + nameOf (input) + ": "
                                    + std::to_string (counts.allocations) + " allocations, "
                                    + std::to_string (counts.io) + " I/O calls");
        }
    }

    rig.restore();

    std::string report;

    for (const auto& f : failures)
        report += f + "\n";

    EXPECT_TRUE (failures.empty()) << report;
}

TEST (KSMidiCommandIoCounter, seesAFileOpenedOnItsThread)
{
    // The counter behind the test above: a file opened on the counting thread is seen.
    const miditest::ScopedIoCount io;
    const juce::File file (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ostrel-io-count"));
    file.replaceWithText ("x");
    file.loadFileAsString();
    file.deleteFile();
    EXPECT_GE (io.count(), 2);
}

TEST (KSRemixGenerationRealTime, aRequestOffTheMessageThreadPostsWithoutIoOrAllocation)
{
    // generateRemixes() called on an audio thread (inside the block) only hands the work to
    // the message thread, through the model's own queue: JUCE's AsyncUpdater would take the
    // message queue's lock, grow it and write its wake-up to a socket.
    BusyRig rig (false);
    auto& performance = rig.model->getPerformanceManager();
    modeltest::pumpPendingMessages();
    Counts counts { -1, -1 };

    std::thread audio ([&]
    {
        const juce::ScopedLock block (rig.playheadOwner.callbackLock);
        const EngineTestSupport::ScopedAllocationCount allocations;
        const miditest::ScopedIoCount io;
        performance.generateRemixes();
        counts = { allocations.count(), io.count() };
    });
    audio.join();

    EXPECT_EQ (counts.io, 0);
    EXPECT_TRUE (! EngineTestSupport::allocationCountingAvailable() || counts.allocations == 0) << counts.allocations;

    EXPECT_TRUE (modeltest::pumpUntilRemixesDelivered ([&] { return performance.isRemixActive (23); }));
}

TEST (KSStateLoadRealTime, theCallbackLockIsHeldWithoutFileIo)
{
    // A state names its loaded preset, whose file gives the genre tags: the load reads that
    // file before it takes the callback lock, so the audio thread never waits for a disk.
    BusyRig rig (false);
    auto& library = rig.model->getPresetManager();
    ASSERT_TRUE (library.savePreset ("UStored", { 5, 6, 0 }));
    juce::MemoryBlock chunk;
    rig.model->saveStateChunk (chunk);
    ASSERT_TRUE (library.savePreset ("UOther", { 1, 0, 0 }));

    juce::MemoryInputStream stream (chunk, false);
    const tarn::Reader reader (stream);
    const auto content = rig.model->readState (reader, false);
    int io = -1;

    {
        const juce::ScopedLock block (rig.playheadOwner.callbackLock);
        const miditest::ScopedIoCount count;
        rig.model->applyState (reader, content, false);
        io = count.count();
    }

    EXPECT_EQ (io, 0);
    EXPECT_EQ (library.getLoadedPreset(), "UStored");
    EXPECT_EQ (library.getLoadedGenreTags(), (KSPresetManager::GenreTags { 5, 6, 0 }));
}
