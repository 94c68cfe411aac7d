#include "ProcessorTestSupport.h"

#include "audio/KSMessageThreadQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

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
    auto& queue = KSMessageThreadQueue::getInstance();
    storeDistinctRemixes (rig);

    HostView host;
    rig.processor.addListener (&host);
    queue.deliverPending();
    host.told.clear();

    const auto droppedBefore = queue.getNumDropped();
    const auto keptDroppedBefore = queue.getNumKeptDropped();
    playBusyBlocksOnAnotherThread (rig, 30000, [] (int) {});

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
