/*
 * Turns a style and a lane's pitch range, key, scale and step range into one settings record. The
 * three public builders differ only in where those inputs come from: each ends in
 * settingsOfStyle(), which starts from the record's defaults, works out root and timing, copies
 * the style's table row over them and finally bounds some of the values. No state is kept between
 * calls, and the seed stays at its default for the caller to set.
 */
#include "generation/Ostrel4PortableGenerationSettings.h"

#include "model/sequencer/KSSequencer.h"

#include <algorithm>

namespace
{
    /** What a style sets on top of the defaults. */
    struct StyleValues
    {
        // The table rows fill these members by position, so swapping two neighbours of the same
        // type still compiles but exchanges their values in every style.
        float complexity;
        float density;
        float expression;
        float responseAmount;
        float accentAmount;
        float gate;
        std::int32_t velocity;
        std::int32_t velocityJitter;
        bool resolvePhraseEnd;
        bool allowSlides;
        bool allowBends;
        bool allowRatchets;
        bool rootAtLowestOfClass;   ///< root = the lowest note of its class at or above lowNote
    };

    // By style number: Pulse, Hook, Guitar, Lead Arps, Bass Hooks, Hybrid, Neon Drive, Rubycon Loop.
    constexpr StyleValues styleValues[] {
        { 0.60f, 0.70f, 0.20f, 0.85f, 0.72f, 0.72f, 96, 8,  true,  true,  false, false, false },
        { 0.68f, 0.78f, 0.32f, 0.82f, 0.85f, 0.78f, 96, 10, true,  true,  true,  true,  false },
        { 0.64f, 0.76f, 0.34f, 0.58f, 0.78f, 0.78f, 96, 10, true,  true,  true,  true,  true  },
        { 0.78f, 0.74f, 0.45f, 0.62f, 0.78f, 0.78f, 94, 10, true,  true,  true,  true,  false },
        { 0.68f, 0.74f, 0.28f, 0.78f, 0.78f, 0.76f, 94, 10, true,  true,  true,  true,  false },
        { 0.64f, 0.76f, 0.34f, 0.58f, 0.78f, 0.78f, 96, 10, true,  true,  true,  true,  true  },
        { 0.65f, 0.70f, 0.35f, 0.50f, 0.70f, 0.80f, 96, 12, false, false, false, false, false },
        { 0.65f, 0.70f, 0.25f, 0.50f, 0.70f, 0.80f, 96, 12, false, false, false, false, false }
    };

    // The style number indexes the table unchecked, so a style added without its row would read
    // past the end.
    static_assert (std::size (styleValues) == 8);

    // Remainder in 0 to divisor - 1 for a positive divisor, where plain % keeps the sign: -2 and
    // 12 give 10, not -2.
    int positiveModulo (int value, int divisor) noexcept
    {
        return ((value % divisor) + divisor) % divisor;
    }
}

int centredRootMidiNoteForRange (int key, int low, int high) noexcept
{
    const auto sum = low + high;
    // Keeps the middle within 0-127, so the octave found below starts at 0 or higher.
    const auto mid = sum < -1 ? 0 : std::min (sum / 2, 127);

    auto note = mid - positiveModulo (mid, 12) + key;

    // Adding 11 rounds the octave count up: key 2 in 58-61 starts at 50, is 8 short, and 19 / 12 =
    // 1 octave lifts it to 62.
    if (note < low)
        note += 12 * ((low - note + 11) / 12);

    // Runs after the lift, so the upper bound wins when both cannot hold: the 62 above exceeds 61
    // and drops back to 50, below low.
    if (note > high)
        note -= 12 * ((note - high + 11) / 12);

    // Going up an octave keeps the pitch class, which the clamp alone would lose: key 7 in 0-4
    // falls from 7 to -5 and returns to 7, not 0.
    if (note < 0)
        note += 12;

    return std::clamp (note, 0, 127);
}

namespace
{
    /** The settings of a style known by its number. */
    Ostrel4PortableGenerationSettings settingsOfStyle (Ostrel4Style style,
                                                       int pitchRangeStart,
                                                       int pitchRangeEnd,
                                                       int key,
                                                       std::uint16_t scaleId,
                                                       const KSSequencerRange& stepRange)
    {
        const auto& values = styleValues[static_cast<std::size_t> (style)];

        Ostrel4PortableGenerationSettings s;
        s.styleName = ostrel4StyleNameString (style);

        // Uses the range as given; only the stored bounds are limited to 0-127.
        s.rootNote = centredRootMidiNoteForRange (key, pitchRangeStart, pitchRangeEnd);
        s.scaleId = scaleId;
        s.lowNote = std::clamp (pitchRangeStart, 0, 127);
        s.highNote = std::clamp (pitchRangeEnd, 0, 127);

        // The step count wraps like the 8-bit value it is; 0 and 1 both mean one step.
        const auto count = static_cast<std::uint8_t> (stepRange.end - stepRange.start + 1);
        // The riff length is fixed, so the step range changes the step size instead: 32 steps give
        // 0.25 beats each, 16 give 0.5.
        s.lengthBeats = 8.0;
        s.stepBeats = 8.0 / (count <= 1 ? 1.0 : static_cast<double> (count));

        s.complexity = values.complexity;
        s.density = values.density;
        s.expression = values.expression;
        s.responseAmount = values.responseAmount;
        s.accentAmount = values.accentAmount;
        s.gate = values.gate;
        s.velocity = values.velocity;
        s.velocityJitter = values.velocityJitter;
        s.resolvePhraseEnd = values.resolvePhraseEnd;
        s.allowSlides = values.allowSlides;
        s.allowBends = values.allowBends;
        s.allowRatchets = values.allowRatchets;

        // Other styles keep the record's defaults for these five values.
        if (style == Ostrel4Style::pulse)
        {
            s.movement = 0.14f;
            s.repetition = 0.82f;
            s.chordToneBias = 0.78f;
            s.octaveJumpAmount = 0.55f;
            s.phraseResolution = 0.82f;
        }

        // Replaces the centred root, keeping its pitch class, and needs lowNote already set. For
        // key 7 in 48-84 the root moves from 67 to 48 + 7 = 55; it ends at most 11 above lowNote.
        if (values.rootAtLowestOfClass)
            s.rootNote = s.lowNote + positiveModulo (positiveModulo (s.rootNote, 12) - positiveModulo (s.lowNote, 12), 12);

        // Every present table row already lies within these bounds, so they take effect only when
        // a row is edited beyond them.
        s.density = std::clamp (s.density, 0.0f, 1.0f);
        s.responseAmount = std::clamp (s.responseAmount, 0.0f, 1.0f);
        s.accentAmount = std::clamp (s.accentAmount, 0.0f, 1.0f);
        s.gate = std::clamp (s.gate, 0.05f, 1.5f);
        s.velocityJitter = std::clamp (s.velocityJitter, 0, 64);

        return s;
    }
}

Ostrel4PortableGenerationSettings buildOstrel4PortableGenerationSettings (const juce::String& styleName,
                                                                          int pitchRangeStart,
                                                                          int pitchRangeEnd,
                                                                          int key,
                                                                          std::uint16_t scaleId,
                                                                          const KSSequencerRange& stepRange)
{
    return settingsOfStyle (toOstrel4Style (styleName), pitchRangeStart, pitchRangeEnd, key, scaleId, stepRange);
}

Ostrel4PortableGenerationSettings buildOstrel4PortableGenerationSettings (const KSSequencer& lane,
                                                                          const juce::String& styleName)
{
    return buildOstrel4PortableGenerationSettings (lane, toOstrel4Style (styleName));
}

Ostrel4PortableGenerationSettings buildOstrel4PortableGenerationSettings (const KSSequencer& lane, Ostrel4Style style)
{
    // The range's end is passed on unchanged as the highest note, with no one subtracted.
    const auto range = lane.getDice().getPitchRange();
    return settingsOfStyle (style,
                            range.getStart(),
                            range.getEnd(),
                            lane.getScale().getKey(),
                            lane.getScale().getType(),
                            lane.getRange());
}
