#pragma once

#include "KSScratchArena.h"
#include "generation/bass/GenerationSettings.h"

#include <cstdint>
#include <vector>

namespace RiffGeneratorCore
{

/** One note of a generated riff. Times are in beats (quarter notes) from the riff's
    start, multiples of 1/16. */
struct RiffEvent
{
    static constexpr std::int32_t articulationNormal = 0;
    static constexpr std::int32_t articulationTie = 1;
    static constexpr std::int32_t articulationSlide = 2;
    static constexpr std::int32_t articulationRatchet = 3;
    static constexpr std::int32_t articulationGhost = 8;

    double startBeat = 0.0;             ///< >= 0
    double lengthBeats = 0.0625;        ///< >= 1/16, never past the riff's end.
    std::int32_t pitch = 60;            ///< Inside the settings' pitch range.
    std::int32_t velocity = 100;        ///< 1-127
    std::int32_t midiChannel = 1;       ///< 1-16
    std::int32_t articulation = articulationNormal;
    bool active = true;                 ///< False only for ghost notes, which are not played.
    bool accent = false;
    std::int32_t ratchetRepeat = 0;     ///< 1 for the second note of a ratchet pair.
    std::int32_t sixteenth = 0;         ///< round (4 x start) when the note was made.
    std::int32_t bendAmount = 0;        ///< 0, +-50 or +-100.
    bool slide = false;
    std::int32_t slideFromPitch = 60;   ///< The pitch slid from; 60 without a slide.
};

/** The result of one bassline generation. */
struct PortableRiff
{
    std::int32_t reserved = 0;          ///< Carried without meaning.
    GenerationSettings settings;        ///< The normalised settings the riff was made from.
    double lengthBeats = 8.0;
    std::uint32_t seed = 1;
    KSScratchVector<RiffEvent> events;

    /** Sorts events stably by startBeat, then ratchetRepeat (0 before 1). */
    void sortByTime();
};

} // namespace RiffGeneratorCore
