#pragma once

#include "KSScratchArena.h"
#include "generation/bass/ElectronicBasslineStyle.h"

#include <cstdint>
#include <vector>

namespace RiffGeneratorCore
{

/** A note of a melody that the bass should leave room for. It counts only when
    startBeat is finite and lengthBeats is positive and finite. */
struct MelodyGuideEvent
{
    double startBeat = 0.0;
    double lengthBeats = 0.0;
    std::int32_t pitch = 60;
};

/** How the bassline generator shapes a riff beyond the musical settings. The floats are
    clamped to 0-1 (NaN counts as 0). The defaults are the values the Bass Hooks style
    uses. */
struct ElectronicBasslineOptions
{
    ElectronicBasslineStyle style = ElectronicBasslineStyle::Auto;
    float callResponseBlend = 0.82f;    ///< How far response bars move from the call.
    float octaveMotion = 0.7f;          ///< How freely notes leave and keep the upper octave.
    float strongBeatRoot = 0.84f;       ///< Pull of beats 1 and 3 towards root or fifth.
    std::int32_t templateIndex = -1;    ///< Negative: drawn; otherwise modulo the style's template count.
    bool allowPickups = true;           ///< A short pickup may precede a hit at high energy.
    float melodyAvoidance = 0.0f;       ///< How strongly the bass clears the way for melodyGuide.
    KSScratchVector<MelodyGuideEvent> melodyGuide;
};

} // namespace RiffGeneratorCore
