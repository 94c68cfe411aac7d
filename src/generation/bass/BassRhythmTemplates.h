#pragma once

#include "KSScratchArena.h"
#include "generation/bass/DeterministicRng.h"
#include "generation/bass/ElectronicBasslineStyle.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

/*
    Rhythm building blocks of the bassline generator: the 52 call-and-response templates
    (four per style), the parser of their 16-character pattern strings and the blend of a
    call bar towards its response. These are internal to the generator; they are declared
    here so that they can be tested on their own.

    Pattern grammar: character i is the sixteenth note i of a four-beat bar. 'x' is a hit,
    'X' an accented hit, 'o' a tied (held) hit, 'O' an accented tied hit; anything else is
    a rest. Only the first 16 characters are read.

    Everything here is constant or a pure function and may be called from any thread.
*/
namespace RiffGeneratorCore
{

struct RhythmTemplate
{
    ElectronicBasslineStyle style;
    std::string_view name;              ///< Key of the template ("house_01", ...); informative only.
    std::string_view callPattern;       ///< Used for even-numbered (call) bars.
    std::string_view responsePattern;   ///< Blended into odd-numbered (response) bars.
};

/** One hit of a parsed bar. Within one list no two hits share a beat (to within 1e-9). */
struct SlotHit
{
    double beat = 0.0;                  ///< Position in the bar, 0 to 4 minus one grid step.
    std::int32_t slot = 0;              ///< The sixteenth 0-15 the hit came from.
    bool accent = false;
    bool tie = false;
};

/** The 52 templates, in table order (styles 1-13, four each). */
const std::array<RhythmTemplate, 52>& rhythmTemplates() noexcept;

/** The templates of one style in table order: four for 1-13, none for any other value. */
KSScratchVector<const RhythmTemplate*> templatesForStyle (ElectronicBasslineStyle style);

/** Parses a pattern string into hits on the grid gridBeats (quantised to it and clamped
    into the bar when it is positive and finite), sorted by beat. Hits that quantise onto
    the same beat merge: their accent and tie flags are combined, the first slot stays. */
KSScratchVector<SlotHit> parsePattern (std::string_view pattern, double gridBeats);

/** Moves the call's hits towards the response by amount (0-1): drops unshared call hits
    and takes over response hits, each with chance amount. Draws once per call hit whose
    beat the response lacks, then once per response hit. An empty outcome becomes the
    response, or the call when the response is empty too. Sorted by beat. */
KSScratchVector<SlotHit> blendCallAndResponse (const KSScratchVector<SlotHit>& call,
                                           const KSScratchVector<SlotHit>& response,
                                           float amount,
                                           DeterministicRng& rng);

} // namespace RiffGeneratorCore
