#include "model/KSManager.h"

#include "model/KSGlobalSettingsManager.h"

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
    // lane 0 overrides the step, and each lane without an override there gets it. Lanes are
    // locked one at a time; the generating lane wrote its own step already.
    bool laneZeroOverrides = false;

    if (auto* laneZero = sequencers[0].get())
    {
        const KSRecursiveLock::ScopedLockType sl (laneZero->getLock());
        laneZeroOverrides = laneZero->getManualVolumeOverrides()[step];
    }

    if (! laneZeroOverrides)
        globalVolume[step].store (value);

    for (auto& lane : sequencers)
    {
        if (lane == nullptr || lane->getIndex() == generatingLane)
            continue;

        const KSRecursiveLock::ScopedLockType sl (lane->getLock());

        if (lane->getManualVolumeOverrides()[step])
            continue;

        auto record = lane->getSteps()[step];
        record.volume = value;
        lane->setStep (step, record, false, false);
    }

    markHostStateChanged();
}

void KSManager::notifyGlobalVolumeChanged()
{
    listeners.call (&Listener::globalVolumeChanged);
}
