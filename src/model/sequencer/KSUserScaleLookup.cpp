/*
 * Holds the process-wide lookup in an atomic pointer that it does not own, and derives the default
 * scale mask from a lookup's note set.
 */
#include "model/sequencer/KSUserScaleLookup.h"

#include <atomic>

namespace
{
    std::atomic<const KSUserScaleLookup*> registeredLookup { nullptr };
}

const KSUserScaleLookup* KSUserScaleLookup::getInstance() noexcept
{
    return registeredLookup.load();
}

void KSUserScaleLookup::setInstance (const KSUserScaleLookup* lookup) noexcept
{
    registeredLookup.store (lookup);
}

std::uint16_t KSUserScaleLookup::findUserScaleMask (std::uint16_t id) const
{
    std::set<std::uint8_t> notes;

    if (! findUserScaleNotes (id, notes))
        return 0;

    std::uint16_t mask = 0;

    // Notes 0, 4 and 7 give 1 + 16 + 128 = 145; semitones from 12 up set no bit.
    for (const auto semitone : notes)
        if (semitone < 12)
            mask = static_cast<std::uint16_t> (mask | (1u << semitone));

    return mask;
}
