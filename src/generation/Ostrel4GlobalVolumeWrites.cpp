/*
 * Keeps one slot per step, where -1 means nothing was recorded, and passes the whole table to the
 * host before any notification, so the writes come first.
 */
#include "generation/Ostrel4GlobalVolumeWrites.h"

#include "model/sequencer/KSSequencerHost.h"

Ostrel4GlobalVolumeWrites::Ostrel4GlobalVolumeWrites() noexcept
{
    values.fill (-1);
}

int Ostrel4GlobalVolumeWrites::get (int step) const noexcept
{
    return step >= 0 && step < static_cast<int> (values.size()) ? values[static_cast<std::size_t> (step)] : -1;
}

void Ostrel4GlobalVolumeWrites::applyTo (KSSequencerHost& host, std::uint8_t generatingLane) const
{
    host.setGlobalVolumesFromGeneration (values, generatingLane);

    if (notify)
        host.notifyGlobalVolumeChanged();
}
