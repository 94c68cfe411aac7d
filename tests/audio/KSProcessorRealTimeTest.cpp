// The processor's block as a host runs it: processBlock on a thread of its own (not the
// message thread) with the callback lock held, the allocation counter of this executable
// armed (operator new, and malloc, calloc and realloc outside ASan). Each test drives one
// path that used to allocate, wait or race there.

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"
#include "../model/ModelTestSupport.h"

#include "audio/KSMessageThreadQueue.h"
#include "audio/KSPerformanceManager.h"
#include "model/KSUserScales.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace audiotest;

namespace
{
    /** Runs work on a stand-in audio thread with the counter armed and returns the count. */
    long allocationsOnAudioThread (const std::function<void (AllocationCounter&)>& work)
    {
        long count = -1;

        std::thread audio ([&]
        {
            AllocationCounter counter;
            work (counter);
            count = counter.count();
        });

        audio.join();
        return count;
    }

    /** A host's block: the callback lock around processBlock, the host transport one block on. */
    void hostBlock (ProcessorRig& rig, juce::MidiBuffer& midi, juce::int64& position)
    {
        rig.host.set (true, position);
        {
            const juce::ScopedLock cl (rig.processor.getCallbackLock());
            rig.processor.processBlock (rig.audio, midi);
        }
        position += ProcessorRig::blockSize;
    }

    /** Plays blocks on the message thread (warming every buffer, delivering what they post). */
    void playBlocks (ProcessorRig& rig, int count, juce::int64& position)
    {
        juce::MidiBuffer midi;

        for (int b = 0; b < count; ++b)
        {
            midi.clear();
            hostBlock (rig, midi, position);
        }

        KSMessageThreadQueue::getInstance().deliverPending();
    }

    /** A user scale in the process-wide list for the test's lifetime. */
    struct ScopedUserScale
    {
        explicit ScopedUserScale (const std::set<std::uint8_t>& semitones)
            : id (KSUserScales::getInstance().addUserScale ("Real-time test", semitones, 0)) {}

        ~ScopedUserScale()  { KSUserScales::getInstance().removeUserScale (id); }

        const std::uint16_t id;
    };

    constexpr std::uint16_t minorScale = 4;
}

TEST (KSProcessorRealTime, remixKeysLoadUserScalesWithoutAllocating)
{
    const std::set<std::uint8_t> semitones { 0, 1, 4, 6, 9 };
    const ScopedUserScale userScale (semitones);
    ASSERT_NE (userScale.id, 0);

    // Once at once and once quantised (the lane's next step loads it, inside rendering).
    for (const bool quantised : { false, true })
    {
        SCOPED_TRACE (quantised ? "quantised" : "at once");
        ProcessorRig rig;
        rig.audio.setSize (2, ProcessorRig::blockSize);
        auto& performance = rig.model().getPerformanceManager();
        juce::int64 position = 0;

        for (int i = 0; i < 6; ++i)
            rig.lane (i).setScaleType (userScale.id, true);

        performance.storeCurrentStateAsRemix (2);

        for (int i = 0; i < 6; ++i)
            rig.lane (i).setScaleType (minorScale, true);

        performance.setQuantizeRemixes (quantised);
        playBlocks (rig, 200, position);

        // Remix slot 2 is key 62; a 16th step is 6000 samples at 120 BPM, under 100 blocks.
        juce::MidiBuffer press;
        press.ensureSize (1024);
        const auto allocations = allocationsOnAudioThread ([&] (AllocationCounter& counter)
        {
            for (int b = 0; b < 120; ++b)
            {
                counter.pause();
                press.clear();

                if (b == 0)
                    press.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
                else if (b == 1)
                    press.addEvent (juce::MidiMessage::noteOff (1, 62), 0);

                counter.resume();
                hostBlock (rig, press, position);
            }
        });

        KSMessageThreadQueue::getInstance().deliverPending();
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (performance.getActiveRemix(), 2);

        for (int i = 0; i < 6; ++i)
        {
            const KSRecursiveLock::ScopedLockType sl (rig.lane (i).getLock());
            EXPECT_EQ (rig.lane (i).getScale().getType(), userScale.id);
            EXPECT_EQ (rig.lane (i).getScale().getNotes(), semitones);
        }

        // The factory scale again, and the user scale once more: the nodes went back and forth.
        rig.lane (0).setScaleType (minorScale, true);
        rig.lane (0).setScaleType (userScale.id, true);
        EXPECT_EQ (rig.lane (0).getScale().getNotes(), semitones);
    }
}

TEST (KSProcessorRealTime, hostAutomationOfMuteSoloAndInfinityActiveWhileBlocksRun)
{
    // A data race shows under ThreadSanitizer (the stress test runs this mix there in CI);
    // any build checks that the active flags end as solo and mute say.
    ProcessorRig rig;
    rig.audio.setSize (2, ProcessorRig::blockSize);
    juce::int64 position = 0;
    playBlocks (rig, 10, position);

    std::vector<juce::AudioProcessorParameter*> automated;

    for (auto* parameter : rig.processor.getParameters())
    {
        const auto name = parameter->getName (64);

        if (name.endsWith (" Mute") || name.endsWith (" Solo") || name.endsWith (" Infinity Active"))
            automated.push_back (parameter);
    }

    ASSERT_EQ (automated.size(), 18u);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;

        for (int b = 0; b < 3000; ++b)
        {
            midi.clear();
            hostBlock (rig, midi, position);
        }

        stop = true;
    });

    std::thread host ([&]
    {
        for (unsigned i = 0; ! stop.load(); ++i)
        {
            automated[i % automated.size()]->setValue ((i / automated.size()) % 2 == 0 ? 1.0f : 0.0f);
            [[maybe_unused]] const auto isActive = rig.lane ((int) (i % 6)).isActive();
            std::this_thread::yield();
        }
    });

    audio.join();
    host.join();
    KSMessageThreadQueue::getInstance().deliverPending();

    juce::MidiBuffer midi;
    hostBlock (rig, midi, position);

    bool anySolo = false;

    for (int i = 0; i < 6; ++i)
        anySolo = anySolo || rig.lane (i).isSoloed();

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.lane (i).isActive(), ! rig.lane (i).isMuted() && (rig.lane (i).isSoloed() || ! anySolo)) << "lane " << i;

    KSMessageThreadQueue::getInstance().deliverPending();
}

TEST (KSProcessorRealTime, lanesKeepTheirBendRoomThroughBlockSwapsCopiesAndCrossLaneEdits)
{
    // A remix load writes its bends into the lane on the audio thread (appendBend): after any
    // of these edits the lane's bend list must still have room for a full lane of bends.
    ProcessorRig rig;
    auto& model = rig.model();
    model.setNumGategridBlocks (4);

    const std::vector<std::pair<std::string, std::function<void()>>> edits {
        { "block swap",      [&] { model.swapGategridBlocks (0, 0, 1, 1); } },
        { "block copy",      [&] { model.copyGategridBlocks (1, 2, 0, 0); } },
        { "copy region",     [&] { rig.lane (0).copyRegion ({ 0, 8 }, 8); } },
        { "copy from other", [&] { rig.lane (0).copyMidiFromOther (&rig.lane (1)); } },
        { "swap with other", [&] { rig.lane (0).swapMidiWithOther (&rig.lane (1)); } },
    };

    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE (name);

        for (int i = 0; i < 2; ++i)
        {
            rig.lane (i).clearBends();

            for (int b = 0; b < 3; ++b)
                rig.lane (i).appendBend ({ (std::uint8_t) (b * 4 + i), 2, 1, 1 });
        }

        edit();
        modeltest::pumpPendingMessages();

        const auto allocations = allocationsOnAudioThread ([&] (AllocationCounter&)
        {
            const juce::ScopedLock cl (rig.processor.getCallbackLock());

            for (int i = 0; i < 2; ++i)
            {
                rig.lane (i).clearBends();

                for (int b = 0; b < (int) numLaneSteps; ++b)
                    rig.lane (i).appendBend ({ (std::uint8_t) b, 1, 1, 1 });
            }
        });

        modeltest::pumpPendingMessages();
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (rig.lane (0).getBends().size(), numLaneSteps);
    }
}

TEST (KSProcessorRealTime, panicReleasesTheOnScreenKeysWithoutAllocating)
{
    ProcessorRig rig;
    rig.audio.setSize (2, ProcessorRig::blockSize);
    auto& keyboard = rig.model().getPerformanceManager().getKeyboardState();
    juce::int64 position = 0;
    playBlocks (rig, 10, position);

    // Twenty keys above the performance features, one per block, as a player presses them:
    // each block takes the key's event, so JUCE's own event buffer never grows beyond one.
    constexpr int firstKey = 90, numKeys = 20;

    for (int k = 0; k < numKeys; ++k)
    {
        keyboard.noteOn (1 + k % 2, firstKey + k, 0.8f);
        playBlocks (rig, 1, position);
    }

    rig.model().getMidiManager().panicRequested = true;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto allocations = allocationsOnAudioThread ([&] (AllocationCounter&)
    {
        hostBlock (rig, midi, position);
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (rig.model().getMidiManager().panicRequested.load());

    // The release runs on the message thread; the keys' note-offs reach the next block.
    KSMessageThreadQueue::getInstance().deliverPending();

    for (int k = 0; k < numKeys; ++k)
        EXPECT_FALSE (keyboard.isNoteOn (1 + k % 2, firstKey + k)) << "key " << firstKey + k;

    midi.clear();
    hostBlock (rig, midi, position);
    int noteOffs = 0;

    for (const auto metadata : midi)
        noteOffs += metadata.getMessage().isNoteOff() ? 1 : 0;

    EXPECT_EQ (noteOffs, numKeys);
}

TEST (KSProcessorRealTime, aGenerationThatFailsOnTheAudioThreadReportsWithoutAllocating)
{
    // A MIDI-mapped dice on a lane whose engine refuses the settings: the failure text must
    // not be built there (the stress test found it was).
    for (const char* style : { "Neon Drive", "Rubycon Loop" })
    {
        SCOPED_TRACE (style);
        ProcessorRig rig;
        rig.model().setStyleName (style);
        rig.lane (0).getScale().setNotes ({});
        bool generated = true;

        const auto allocations = allocationsOnAudioThread ([&] (AllocationCounter&)
        {
            const juce::ScopedLock cl (rig.processor.getCallbackLock());
            generated = rig.lane (0).generatePattern (KSMode::all);
        });

        EXPECT_FALSE (generated);
        EXPECT_EQ (allocations, 0);
        modeltest::pumpPendingMessages();
    }
}
