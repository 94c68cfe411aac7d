#include "model/KSManager.h"

#include "model/KSGlobalSettingsManager.h"

#include <algorithm>

// What pattern generation asks of the central model (KSSequencerHost's generation section).

bool KSManager::isLegacyRandomizationEngine() const noexcept
{
    return KSGlobalSettingsManager::getInstance().getRandomizationEngine()
           == KSGlobalSettingsManager::RandomizationEngine::legacy;
}

void KSManager::reportPatternGenerationError (const juce::String& text)
{
    listeners.call (&Listener::reportPatternGenerationError, text);
}

bool KSManager::generateLanePattern (KSSequencer& lane, KSMode mode)
{
    return lane.generatePattern (mode);
}

void KSManager::setGlobalVolumeFromGeneration (std::uint8_t step, std::uint8_t value, std::uint8_t generatingLane)
{
    if (step >= numLaneSteps)
        return;

    // As setGlobalVolume respecting the manual overrides: the global value is taken unless
    // lane 0 overrides the step, and each lane without an override there gets it; the
    // generating lane wrote its own step already.
    //
    // The generation may still hold a lane lock of its caller (the temporary random pattern
    // generates inside it), so this never waits for a lane: a lane whose lock another thread
    // holds gets its write from the message thread, where waiting is harmless.
    std::array<bool, numSequencers> deferred {};
    bool globalValueDeferred = false;

    if (auto* laneZero = sequencers[0].get())
    {
        const KSRecursiveLock::ScopedTryLockType tl (laneZero->getLock());

        if (! tl.isLocked())
            globalValueDeferred = true;
        else if (! laneZero->getManualVolumeOverrides()[step])
            globalVolume[step].store (value);
    }
    else
    {
        globalVolume[step].store (value);
    }

    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        auto* lane = sequencers[i].get();

        if (lane == nullptr || i == generatingLane)
            continue;

        const KSRecursiveLock::ScopedTryLockType tl (lane->getLock());

        if (tl.isLocked())
            writeGeneratedVolume (*lane, step, value);
        else
            deferred[i] = true;
    }

    if (globalValueDeferred || std::any_of (deferred.begin(), deferred.end(), [] (bool d) { return d; }))
    {
        KSMessageThreadQueue::getInstance().post ([weakSelf = std::weak_ptr<KSManager*> (asyncSelf), step, value, deferred, globalValueDeferred]
                                                  {
                                                      auto self = weakSelf.lock();

                                                      if (self == nullptr)
                                                          return;

                                                      auto& model = **self;

                                                      if (globalValueDeferred)
                                                      {
                                                          const KSRecursiveLock::ScopedLockType sl (model.sequencers[0]->getLock());

                                                          if (! model.sequencers[0]->getManualVolumeOverrides()[step])
                                                              model.globalVolume[step].store (value);
                                                      }

                                                      for (std::uint8_t i = 0; i < numSequencers; ++i)
                                                      {
                                                          if (! deferred[i] || model.sequencers[i] == nullptr)
                                                              continue;

                                                          const KSRecursiveLock::ScopedLockType sl (model.sequencers[i]->getLock());
                                                          writeGeneratedVolume (*model.sequencers[i], step, value);
                                                      }
                                                  });
    }

    markHostStateChanged();
}

void KSManager::writeGeneratedVolume (KSSequencer& lane, std::uint8_t step, std::uint8_t value)
{
    if (lane.getManualVolumeOverrides()[step])
        return;

    auto record = lane.getSteps()[step];
    record.volume = value;
    lane.setStep (step, record, false, false);
}

void KSManager::notifyGlobalVolumeChanged()
{
    listeners.call (&Listener::globalVolumeChanged);
}
