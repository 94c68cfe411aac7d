#pragma once

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"

#include <juce_core/juce_core.h>

namespace benchsupport
{
    /** The processor as the playhead and the model see it: one callback lock, playback mode,
        no host to tell.
    */
    class ProcessorSide : public KSPlayhead::Owner, public KSManager::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return lock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }
        const juce::CriticalSection& getCallbackLock() const noexcept override  { return lock; }
        void markHostStateChanged() override                                    {}

        juce::CriticalSection lock;
    };
}
