#include "model/KSManager.h"

#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSLaneLocks.h"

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

    GeneratedVolumes values;
    values.fill (-1);
    values[step] = value;
    setGlobalVolumesFromGeneration (values, generatingLane);
}

void KSManager::setGlobalVolumesFromGeneration (const GeneratedVolumes& values, std::uint8_t generatingLane)
{
    // The generating lane has a new pattern: volumes kept for it from before are stale.
    if (generatingLane < numSequencers)
        discardDeferredVolumeWrites (generatingLane);

    if (std::none_of (values.begin(), values.end(), [] (std::int16_t v) { return v >= 0; }))
        return;

    // As setGlobalVolume respecting the manual overrides: the global value is taken unless
    // lane 0 overrides the step, and each lane without an override there gets it; the
    // generating lane wrote its own steps already.
    //
    // Each lane's lock is taken once, in lane order. The generation may still hold a lane
    // lock of its caller (the temporary random pattern generates inside it), so a lane below
    // that one is only tried: a busy one keeps the values for later (runDeferredLaneWork),
    // and they are dropped if the lane moves on first.
    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        auto* lane = sequencers[i].get();

        if (lane == nullptr || (i == generatingLane && i != 0))
            continue;

        const KSLaneLocks laneLock (*this, KSLaneLocks::maskOf (i));

        if (laneLock.isLocked())
        {
            applyDeferredVolumes (*lane);
            writeGeneratedVolumes (*lane, values, i != generatingLane);
        }
        else
        {
            // Lane 0 as the generating lane gets its own values again later: they carry the
            // global value, and its steps already hold them.
            deferGeneratedVolumes (i, values);
        }
    }

    markHostStateChanged();
}

void KSManager::writeGeneratedVolumes (KSSequencer& lane, const GeneratedVolumes& values, bool writeSteps)
{
    const auto& overrides = lane.getManualVolumeOverrides();

    for (std::size_t step = 0; step < numLaneSteps; ++step)
    {
        if (values[step] < 0 || overrides[step])
            continue;

        const auto value = static_cast<std::uint8_t> (values[step]);

        if (lane.getIndex() == 0)
            globalVolume[step].store (value);

        if (writeSteps)
        {
            auto record = lane.getSteps()[step];
            record.volume = value;
            lane.setStep (static_cast<std::uint8_t> (step), record, false, false);
        }
    }
}

//==============================================================================
void KSManager::deferGeneratedVolumes (std::uint8_t lane, const GeneratedVolumes& values) noexcept
{
    auto& kept = deferredVolumes[lane];

    // The epoch is read before the values go in: a lane that moves on meanwhile has a newer
    // epoch, so these are dropped instead of written over its new pattern.
    const auto epoch = laneVolumeEpochs[lane].load();

    for (std::size_t step = 0; step < numLaneSteps; ++step)
        if (values[step] >= 0)
            kept.values[step].store (values[step]);

    kept.epoch.store (epoch);
    kept.pending.store (true);
    deferredWorkPending.store (true);
}

void KSManager::applyDeferredVolumes (KSSequencer& lane)
{
    auto& kept = deferredVolumes[lane.getIndex()];

    if (! kept.pending.exchange (false))
        return;

    const bool current = kept.epoch.load() == laneVolumeEpochs[lane.getIndex()].load();
    GeneratedVolumes values;

    for (std::size_t step = 0; step < numLaneSteps; ++step)
        values[step] = kept.values[step].exchange (-1);

    if (current)
        writeGeneratedVolumes (lane, values, true);
}

void KSManager::discardDeferredVolumeWrites (std::uint8_t lane) noexcept
{
    if (lane >= numSequencers)
        return;

    auto& kept = deferredVolumes[lane];
    laneVolumeEpochs[lane].fetch_add (1);
    kept.pending.store (false);

    for (auto& value : kept.values)
        value.store (-1);
}

void KSManager::notifyGlobalVolumeChanged()
{
    listeners.call (&Listener::globalVolumeChanged);
}
