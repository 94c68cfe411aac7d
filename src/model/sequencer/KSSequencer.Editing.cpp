#include "model/sequencer/KSSequencer.h"

#include <algorithm>

// Pattern edits. Each takes the lane lock for the whole operation (callers may already hold
// it) and notifies while holding it.

void KSSequencer::transpose (std::int8_t semitones)
{
    if (semitones == 0)
        return;

    const ScopedLock sl (lock);

    const auto outOfRange = [semitones] (const KSNote& note)
    {
        const auto pitch = note.pitch + semitones;
        return pitch < 0 || pitch > 127;
    };

    notes.erase (std::remove_if (notes.begin(), notes.end(), outOfRange), notes.end());

    for (auto& note : notes)
        note.pitch = static_cast<std::uint8_t> (note.pitch + semitones);

    listeners.call (&Listener::notePatternUpdated);
}

void KSSequencer::setVolumeForAllSteps (std::uint8_t volume)
{
    const ScopedLock sl (lock);

    for (auto& step : steps)
        step.volume = volume;

    listeners.call (&Listener::stepPatternUpdated);
}
