/*
 * Keeps a lane's scale in two forms: a pointer to the set of semitones in use, and an atomic bit
 * mask derived from it. Every change of semitones ends in useLastingNotes(), which updates both.
 * setType() picks a factory set or refills userNotes from a user mask, while setNotes() switches
 * to a preview copy. isInScale() and fitStepPitchToScale() read only the mask and the key, never
 * the set.
 */
#include "model/sequencer/KSScale.h"

#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSUserScaleLookup.h"

#include <algorithm>

KSScale::KSScale (std::uint8_t laneIndex)
    : lane (laneIndex),
      key (KSGlobal::defaultScaleKey),
      type (KSGlobal::defaultScaleType)
{
    // The nodes a user scale's semitones will ever need, made here (message thread).
    SemitoneSet seed;

    for (std::uint8_t semitone = 0; semitone < numUserSemitones; ++semitone)
        seed.insert (semitone);

    // extract() unlinks a node without freeing it. From here on userNotes and the spares together
    // hold 12 nodes between calls.
    while (! seed.empty())
        spareNodes[numSpareNodes++] = seed.extract (seed.begin());

    useLastingNotes (KSGlobal::findFactoryScale (KSGlobal::defaultScaleType)->notes);
}

void KSScale::setKey (std::uint8_t newKey)
{
    // The pitch arithmetic needs a pitch class; a stored key outside 0-11 is reduced.
    newKey = (std::uint8_t) (newKey % 12);

    if (newKey == key.load (std::memory_order_relaxed))
        return;

    key.store (newKey, std::memory_order_relaxed);
    listeners.call (&Listener::scaleKeyChanged, lane, newKey);
}

void KSScale::setType (std::uint16_t id, bool /*flag*/)
{
    if (id == 0)
        return;

    if (const auto* factory = KSGlobal::findFactoryScale (id))
    {
        useLastingNotes (factory->notes);
    }
    else
    {
        const auto* lookup = KSUserScaleLookup::getInstance();
        const auto mask = lookup != nullptr ? lookup->findUserScaleMask (id) : std::uint16_t { 0 };

        // Leaving before the store below keeps the id and the semitones in step.
        if (mask == 0)
            return;

        useUserNotes (mask);
    }

    type.store (id, std::memory_order_relaxed);
    listeners.call (&Listener::scaleTypeChanged, lane, (std::uint8_t) id);
}

void KSScale::setNotes (const std::set<std::uint8_t>& semitones)
{
    storeNotes (semitones);
}

void KSScale::storeNotes (const std::set<std::uint8_t>& semitones)
{
    // The copy is needed because notes keeps only an address, and the caller's set may not last.
    previewNotes = semitones;
    useLastingNotes (previewNotes);
}

void KSScale::useUserNotes (std::uint16_t mask) noexcept
{
    // All nodes go back first, so the 12 spares suffice for any mask.
    while (! userNotes.empty())
        spareNodes[numSpareNodes++] = userNotes.extract (userNotes.begin());

    for (std::uint8_t semitone = 0; semitone < numUserSemitones; ++semitone)
    {
        if ((mask & (1u << semitone)) == 0)
            continue;

        auto node = std::move (spareNodes[--numSpareNodes]);
        node.value() = semitone;
        userNotes.insert (userNotes.end(), std::move (node));
    }

    useLastingNotes (userNotes);
}

void KSScale::useLastingNotes (const std::set<std::uint8_t>& semitones) noexcept
{
    notes = &semitones;
    semitoneMask.store (maskOf (semitones), std::memory_order_relaxed);
}

std::uint16_t KSScale::maskOf (const std::set<std::uint8_t>& semitones) noexcept
{
    // For example, {0, 3, 7} gives 0x8089, while {12} gives 0x8000, which differs from the 0 of an
    // empty set.
    std::uint16_t mask = semitones.empty() ? 0 : nonEmptyBit;

    for (auto s : semitones)
        if (s < 12)
            mask = (std::uint16_t) (mask | (1u << s));

    return mask;
}

bool KSScale::maskContains (std::uint16_t mask, int scaleKey, int pitch) noexcept
{
    // The added 12 handles pitches below the key: pitch 1 with key 11 gives -10, then 2.
    const auto pitchClass = ((pitch - scaleKey) % 12 + 12) % 12;
    return (mask & (1u << pitchClass)) != 0;
}

bool KSScale::isInScale (int pitch) const noexcept
{
    return maskContains (semitoneMask.load (std::memory_order_relaxed),
                         key.load (std::memory_order_relaxed), pitch);
}

void KSScale::fitStepPitchToScale (int& pitch, const juce::Range<int>* range, bool preferUp) const noexcept
{
    const auto mask = semitoneMask.load (std::memory_order_relaxed);
    const int scaleKey = key.load (std::memory_order_relaxed);

    if (mask == 0)
        return;

    int lo = 0;
    int hi = 127;

    if (range != nullptr)
    {
        lo = std::clamp (range->getStart(), 0, 127);
        hi = std::max (std::clamp (range->getEnd(), 0, 127), lo);
    }

    pitch = std::clamp (pitch, lo, hi);

    if (maskContains (mask, scaleKey, pitch))
        return;

    const auto maxDistance = std::max (pitch - lo, hi - pitch);

    // Searches outwards, so the first hit is the nearest. With key 0, semitones {0, 3, 7} and
    // pitch 65, distance 1 finds nothing; at distance 2 both 67 and 63 fit, and preferUp decides.
    for (int d = 1; d <= maxDistance; ++d)
    {
        const auto first = preferUp ? pitch + d : pitch - d;
        const auto second = preferUp ? pitch - d : pitch + d;

        if (first >= lo && first <= hi && maskContains (mask, scaleKey, first))
        {
            pitch = first;
            return;
        }

        if (second >= lo && second <= hi && maskContains (mask, scaleKey, second))
        {
            pitch = second;
            return;
        }
    }
}
