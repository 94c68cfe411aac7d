#pragma once

#include "KSLazyMt19937.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <random>

/** The generation styles of the preset-based engine, by their stored number. */
enum class Ostrel4Style : std::uint8_t
{
    pulse = 0,        ///< "Pulse"
    hook = 1,         ///< "Hook"
    guitar = 2,       ///< "Guitar"
    leadArps = 3,     ///< "Lead Arps"
    bassHooks = 4,    ///< "Bass Hooks"
    hybrid = 5,       ///< "Hybrid": one of the others, picked per generation
    neonDrive = 6,    ///< "Neon Drive"
    rubyconLoop = 7   ///< "Rubycon Loop"
};

/** The styles Hybrid picks from, in pick order: every style but Hybrid. */
inline constexpr std::array<Ostrel4Style, 7> hybridPool {
    Ostrel4Style::pulse, Ostrel4Style::hook, Ostrel4Style::guitar, Ostrel4Style::leadArps,
    Ostrel4Style::bassHooks, Ostrel4Style::neonDrive, Ostrel4Style::rubyconLoop
};

/** The canonical name of a style ("Pulse" ... "Rubycon Loop"); "Hybrid" for a number
    outside 0-7. Any thread.
*/
const char* ostrel4StyleName (Ostrel4Style style) noexcept;

/** The same name as a string made once per style, so that copying it never allocates (the
    first call makes all of them). Any thread.
*/
const juce::String& ostrel4StyleNameString (Ostrel4Style style);

/** The style a name stands for: the canonical names compared whole and without regard to
    letter case, plus "BassHooks" and "Bass" for Bass Hooks. Any other name ("Hybrid", an
    empty or unknown name, a name with extra spaces) gives Hybrid. Any thread.
*/
Ostrel4Style toOstrel4Style (const juce::String& name) noexcept;

/** Hybrid's pick: one uniform integer 0..6 drawn from the engine selects an entry of
    hybridPool.
*/
Ostrel4Style pickHybridSubstyle (std::mt19937& engine);

/** The same pick from the same outputs: a generation that only picks from a fresh engine
    seeds this one and leaves the Mersenne Twister's first block untwisted.
*/
Ostrel4Style pickHybridSubstyle (KSShortLazyMt19937& engine);

/** An automatic pitch range (start <= end, both 0-127) for a style, drawn from the lane's
    random generator: one draw of 4 for Pulse, Hybrid and unknown numbers; a draw of 4 and a
    shift of -2..+2 from a draw of 5 for Hook, Guitar, Lead Arps and Bass Hooks; a draw of 3
    for Neon Drive; nothing for Rubycon Loop (always 45-81). Called under the lane lock.
*/
juce::Range<int> randomAutoPitchRange (Ostrel4Style style, juce::Random& random);
