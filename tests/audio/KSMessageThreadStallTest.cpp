#include "ProcessorTestSupport.h"

#include "audio/KSMessageThreadQueue.h"
#include "audio/KSPerformanceManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace audiotest;

namespace
{
    /** The host's side: the last value it was told of each parameter, and the gestures open. */
    struct HostView : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override  { told[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override               {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override     { ++open[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override       { --open[index]; }

        std::map<int, float> told;
        std::map<int, int> open;
    };
}

TEST (KSMessageThreadStall, afterAStallOfThirtyThousandBusyBlocksTheHostHasEveryParameterAndNoKeptJobIsLost)
{
    // A host's message thread can stall for seconds (loading a project) while the audio
    // runs on: here the audio thread plays 30 000 blocks of remix keys (each loads six lanes
    // and pushes their riff parameters) before the message thread runs at all.
    ProcessorRig rig;
    auto& performance = rig.model().getPerformanceManager();
    auto& queue = KSMessageThreadQueue::getInstance();

    for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
    {
        for (int laneIndex = 0; laneIndex < 6; ++laneIndex)
        {
            rig.lane (laneIndex).setShuffle ((std::uint8_t) ((slot * 7 + laneIndex * 3) % 90), false);
            rig.lane (laneIndex).setQuantization ((KSNoteLength) ((slot + laneIndex) % 12), false);
        }

        performance.storeCurrentStateAsRemix (slot);
    }

    HostView host;
    rig.processor.addListener (&host);
    queue.deliverPending();
    host.told.clear();

    const auto droppedBefore = queue.getNumDropped();
    const auto keptDroppedBefore = queue.getNumKeptDropped();
    rig.audio.setSize (2, ProcessorRig::blockSize);

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        for (int b = 0; b < 30000; ++b)
        {
            midi.clear();
            const auto key = 60 + (b / 4) % 24;

            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            else if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);

            rig.host.set (true, (juce::int64) b * ProcessorRig::blockSize);
            const juce::ScopedLock cl (rig.processor.getCallbackLock());
            rig.processor.processBlock (rig.audio, midi);
        }
    });
    audio.join();

    // The message thread runs again.
    while (queue.hasPending())
        queue.deliverPending();

    EXPECT_GT (queue.getNumDropped() - droppedBefore, 0u) << "the stall should have dropped notifications";
    EXPECT_EQ (queue.getNumKeptDropped() - keptDroppedBefore, 0u);

    // Every parameter the remix keys changed reached the host with the model's value.
    const auto& parameters = rig.processor.getParameters();
    int changed = 0;

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (const auto found = host.told.find (i); found != host.told.end())
        {
            ++changed;
            EXPECT_FLOAT_EQ (found->second, parameters[i]->getValue()) << parameters[i]->getName (64);
        }

        EXPECT_EQ (host.open[i], 0) << parameters[i]->getName (64);
    }

    EXPECT_GE (changed, 12) << "the riff parameters of six lanes";

    rig.processor.removeListener (&host);
}
