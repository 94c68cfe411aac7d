#pragma once

#include "KSLazyMt19937.h"
#include "generation/pulse/GenerationSettings.h"
#include "generation/pulse/Riff.h"

#include <cstdint>

namespace MidiRiffEngine
{

/** The step-sequencer riff generator.

    generate() is a pure function of its settings: it keeps no state, touches nothing but
    its result, and the same settings (seed included) always give the same riff, because
    every random decision comes from one Random seeded with the settings' seed and the
    decisions are drawn in a fixed order. It allocates (the result and a few small
    tables) and may be called from any thread, several at once.
*/
class StepSequencerAlgorithm
{
public:
    /** The most engine steps a riff can have; longer riffs are cut to this many steps. */
    static constexpr int maxSteps = 1 << 16;

    /** Generates a riff from a copy of the settings, normalised first. */
    static Riff generate (const GenerationSettings& settings);

    /** The same riff, drawn from a copy of a twister seeded with the settings' seed that has
        given no output yet: a caller that seeds its twisters together passes the engine's.
    */
    static Riff generate (const GenerationSettings& settings, const KSLazyMt19937& freshTwisterOfSeed);

    /** The number of engine steps: lengthBeats / stepBeats rounded to the nearest integer
        (halves away from zero), at least 1 and at most maxSteps. Expects normalised settings.
    */
    static int stepCount (const GenerationSettings& normalisedSettings) noexcept;

    /** The 16-step base rhythm (bit i = step i of a bar) of an engine style at a complexity.
        Styles 5 and 8 use a Euclidean rhythm rotated by the given number of steps (generate
        draws it from 0..3 for style 5 and 0..7 for style 8); other styles ignore it.
    */
    static uint16_t basePattern (int style, float complexity, int rotation) noexcept;

    /** k onsets spread over 16 steps (bit (rotation + j) mod 16 is set where
        floor ((j + 1) k / 16) differs from floor (j k / 16)); k is limited to 0..16.
    */
    static uint16_t euclideanPattern (int onsets, int rotation) noexcept;
};

} // namespace MidiRiffEngine
