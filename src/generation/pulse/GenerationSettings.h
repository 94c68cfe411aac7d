#pragma once

#include "generation/pulse/ScaleType.h"

#include <cstdint>

namespace MidiRiffEngine
{

/** Everything the step-sequencer engine reads: a plain value record.

    The defaults are a usable starting point (C natural minor over 48-84, 32 sixteenth
    steps, engine style 5, the Pulse style's feel); callers normally set every field.
    normalise() brings the fields into the ranges the engine relies on; the engine calls
    it on its own copy, so a caller need not.
*/
struct GenerationSettings
{
    int32_t rootNote = 60;              // MIDI note; its pitch class anchors the scale
    ScaleType scale = ScaleType::NaturalMinor;
    int32_t lowNote = 48;               // lowest allowed note, inclusive
    int32_t highNote = 84;              // highest allowed note, inclusive
    int32_t rangeClass = 2;             // 0-3: octave limit, fallback position and leap limit; other values use the defaults
    double lengthBeats = 8.0;           // riff length in beats
    double stepBeats = 0.25;            // one engine step in beats
    float complexity = 0.60f;           // chooses the base rhythm; scales slide and ratchet chances
    float density = 0.70f;              // target share of sounding steps, before the style's bias
    float patternStability = 0.85f;     // weakens the density correction
    float movement = 0.14f;             // strengthens the density correction; chance of stepwise motion
    float repetition = 0.82f;           // lowers the chance of stepwise motion
    float chordToneBias = 0.78f;        // chance of a chord tone on beat steps
    float octaveJumpAmount = 0.55f;     // chance of an octave shift
    float accentAmount = 0.72f;         // accent chance and accent velocity
    float gate = 0.72f;                 // note length as a fraction of its step
    float phraseResolution = 0.82f;     // chance of resolving the last note and the tail notes
    float swing = 0.0f;                 // delay of odd steps, as a fraction of half a step
    float timingJitterBeats = 0.0f;     // range of a random start offset, in beats
    int32_t style = 5;                  // engine style 0-8: profile and base rhythms; other values use the defaults
    int32_t velocity = 96;              // base velocity
    int32_t velocityJitter = 8;         // random velocity spread
    int32_t accentVelocity = 14;        // added on beat steps, scaled by accentAmount
    int32_t channel = 1;                // MIDI channel copied into every note
    bool forceFirstStep = true;         // step 0 always sounds
    bool resolvePhraseEnd = true;       // enables the resolution of the last note
    bool allowSlides = true;
    bool allowRatchets = false;
    uint32_t seed = 1;                  // seed of the engine's random source

    /** Clamps and orders the fields in place:
        - lowNote/highNote are ordered (smaller first), then each is clamped to 0..127;
        - lengthBeats <= 0 becomes 4.0 and stepBeats <= 0 becomes 0.25 (a value that is not
          finite gets the same default, so no later step count or start time is undefined);
        - complexity, density, patternStability, movement, repetition, chordToneBias,
          octaveJumpAmount, accentAmount, phraseResolution to 0..1, gate to 0.05..1.5,
          swing to 0..0.75 (a NaN takes the lower bound);
        - timingJitterBeats below 0 (or not finite) becomes 0;
        - velocity to 1..127, velocityJitter and accentVelocity to 0..64, channel to 1..16.
        rangeClass, style, the flags, scale and seed are left as they are.
    */
    void normalise() noexcept;

    bool operator== (const GenerationSettings&) const = default;
};

} // namespace MidiRiffEngine
