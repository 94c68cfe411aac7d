#pragma once

// What the fuzz targets that drive a whole central model share.

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"

#include <cstdlib>

namespace fuzzmodel
{
    /** The processor's side of a model without a processor: one lock for the playhead and
        the callback, playback mode, no host to tell.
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

    /** A finding: stops the run so that the fuzzer keeps the input. */
    inline void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}
