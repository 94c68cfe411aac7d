/*
 * Pins down how a style name and a lane's values turn into generation settings: the name resolves
 * to a style, hybrid draws one of the other styles, automatic ranges draw their pitches, and the
 * settings builder combines root, range, timing and style values. The random parts run twin
 * generators on one seed, so that a repeated or replayed draw can be compared exactly. The last
 * tests cover which scale pitches a range offers and how a single pitch is fitted into it.
 */
#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/Ostrel4PortableGenerationSettings.h"
#include "generation/Ostrel4ScalePitches.h"
#include "generation/Ostrel4Style.h"
#include "model/sequencer/KSScale.h"

#include <set>

using namespace GenerationTest;

//==============================================================================
TEST (Ostrel4Style, namesMapToStylesWholeAndWithoutRegardToCase)
{
    // Case is ignored but the whole name has to match: the trailing space in "Pulse " is enough to
    // miss and land on hybrid, the fallback for empty and unknown names too. "Bass" and
    // "BassHooks" are accepted as further spellings of "Bass Hooks".
    const KSScratchVector<std::pair<const char*, Ostrel4Style>> cases {
        { "Pulse", Ostrel4Style::pulse }, { "pulse", Ostrel4Style::pulse }, { "PULSE", Ostrel4Style::pulse },
        { "Pulse ", Ostrel4Style::hybrid }, { "", Ostrel4Style::hybrid }, { "Hybrid", Ostrel4Style::hybrid },
        { "Hook", Ostrel4Style::hook }, { "guitar", Ostrel4Style::guitar }, { "lead arps", Ostrel4Style::leadArps },
        { "Bass Hooks", Ostrel4Style::bassHooks }, { "BassHooks", Ostrel4Style::bassHooks }, { "Bass", Ostrel4Style::bassHooks },
        { "Neon Drive", Ostrel4Style::neonDrive }, { "RUBYCON LOOP", Ostrel4Style::rubyconLoop }, { "Trance", Ostrel4Style::hybrid }
    };

    for (const auto& [name, style] : cases)
        EXPECT_EQ (toOstrel4Style (name), style) << "'" << name << "'";

    // Round trip over the enum values 0 to 7: the name given out for a style must resolve back to
    // that style. A style added after these needs a higher bound here.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (toOstrel4Style (ostrel4StyleName (static_cast<Ostrel4Style> (i))), static_cast<Ostrel4Style> (i));
}

TEST (Ostrel4Style, hybridPicksEveryOtherStyleAndNeverItselfRepeatablyPerSeed)
{
    std::set<Ostrel4Style> picked;

    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        // Both generators start from the same seed, so the second pick must repeat the first; any
        // other source of randomness inside the pick would break this.
        std::mt19937 a (seed), b (seed);
        const auto style = pickHybridSubstyle (a);
        EXPECT_EQ (style, pickHybridSubstyle (b));
        EXPECT_NE (style, Ostrel4Style::hybrid);
        picked.insert (style);
    }

    // The set keeps distinct styles only, so 200 seeds must reach as many different styles as the
    // pool has entries. A style listed twice in the pool would fail here too.
    EXPECT_EQ (picked.size(), hybridPool.size());
}

TEST (Ostrel4Style, automaticRangesTakeTheirDrawsFromTheLaneGenerator)
{
    // One style's expected draw behaviour: table holds the low and high ends to choose from, and
    // shifted says whether a second draw moves both ends. The replay below only asks whether draws
    // is zero; the second draw follows from shifted.
    struct Case
    {
        Ostrel4Style style;
        KSScratchVector<std::pair<int, int>> table;
        bool shifted;
        int draws;
    };

    const KSScratchVector<Case> cases {
        { Ostrel4Style::pulse, { { 36, 60 }, { 50, 68 }, { 48, 84 }, { 43, 91 } }, false, 1 },
        { Ostrel4Style::hybrid, { { 36, 60 }, { 50, 68 }, { 48, 84 }, { 43, 91 } }, false, 1 },
        { Ostrel4Style::hook, { { 60, 84 }, { 55, 83 }, { 57, 88 }, { 64, 91 } }, true, 2 },
        { Ostrel4Style::guitar, { { 40, 76 }, { 43, 79 }, { 45, 81 }, { 52, 88 } }, true, 2 },
        { Ostrel4Style::leadArps, { { 55, 88 }, { 60, 96 }, { 52, 84 }, { 57, 91 } }, true, 2 },
        { Ostrel4Style::bassHooks, { { 28, 60 }, { 31, 62 }, { 24, 55 }, { 36, 64 } }, true, 2 },
        { Ostrel4Style::neonDrive, { { 36, 72 }, { 45, 81 }, { 48, 84 } }, false, 1 },
        { Ostrel4Style::rubyconLoop, { { 45, 81 } }, false, 0 },
    };

    for (const auto& c : cases)
    {
        for (std::int64_t seed = 0; seed < 40; ++seed)
        {
            // The second generator replays by hand the draws that the function should take from
            // the first, in the same order: table entry, then shift.
            juce::Random random (seed), expected (seed);
            const auto range = randomAutoPitchRange (c.style, random);

            auto entry = c.table.front();

            // A table with a single entry takes no draw. Calling nextInt (1) would also give index
            // 0, but it would advance the generator and upset the comparison of the next value.
            if (c.draws > 0)
                entry = c.table[static_cast<std::size_t> (expected.nextInt (static_cast<int> (c.table.size())))];

            // nextInt (5) gives 0 to 4, so the shift runs from -2 to 2 and moves both ends alike:
            // hook's 60-84 with a draw of 0 becomes 58-82, keeping its width.
            const auto shift = c.shifted ? expected.nextInt (5) - 2 : 0;

            EXPECT_EQ (range.getStart(), entry.first + shift) << ostrel4StyleName (c.style);
            EXPECT_EQ (range.getEnd(), entry.second + shift) << ostrel4StyleName (c.style);
            // The next values agree only if both generators have advanced equally far, so an extra
            // or missing draw shows up even when the range itself is right.
            EXPECT_EQ (random.nextInt(), expected.nextInt()) << "draw count of " << ostrel4StyleName (c.style);
        }
    }
}

//==============================================================================
TEST (Ostrel4PortableGenerationSettings, theRootIsCentredInTheRange)
{
    // Centred does not mean nearest to the middle. The range 36-60 has its middle at 48, and 48 +
    // 9 gives 57 although 45 lies closer. In 60-64 the same count gives 71, above the range, and
    // the expected 59 is an octave lower, just under the low end.
    EXPECT_EQ (centredRootMidiNoteForRange (0, 48, 84), 60);
    EXPECT_EQ (centredRootMidiNoteForRange (9, 36, 60), 57);
    EXPECT_EQ (centredRootMidiNoteForRange (11, 60, 64), 59);

    const KSSequencerRange full { 0, 31 };
    // The middle of 40-76 is 58, whose octave starts at 48, so root 4 gives 52. Guitar gets 40 for
    // the same input, an octave lower and right at the low end.
    EXPECT_EQ (buildOstrel4PortableGenerationSettings ("Pulse", 40, 76, 4, 4, full).rootNote, 52);
    EXPECT_EQ (buildOstrel4PortableGenerationSettings ("Guitar", 40, 76, 4, 4, full).rootNote, 40);
    EXPECT_EQ (buildOstrel4PortableGenerationSettings ("Hybrid", 41, 76, 4, 4, full).rootNote, 52);
}

TEST (Ostrel4PortableGenerationSettings, rangesAndTimingComeFromTheLane)
{
    // The low note lies above the high note on purpose: both must come through as given, not
    // swapped. Sixteen lane steps share the 8 beats, which makes 0.5 beats a step.
    const auto s = buildOstrel4PortableGenerationSettings ("Pulse", 60, 59, 0, 13, { 0, 15 });
    EXPECT_EQ (s.lowNote, 60);
    EXPECT_EQ (s.highNote, 59);
    EXPECT_EQ (s.scaleId, 13);
    EXPECT_DOUBLE_EQ (s.lengthBeats, 8.0);
    EXPECT_DOUBLE_EQ (s.stepBeats, 0.5);
    EXPECT_EQ (s.seed, 1);

    EXPECT_DOUBLE_EQ (buildOstrel4PortableGenerationSettings ("Pulse", 48, 84, 0, 4, { 0, 31 }).stepBeats, 0.25);
    // An end one below the start wraps to a count of 0: one step.
    EXPECT_DOUBLE_EQ (buildOstrel4PortableGenerationSettings ("Pulse", 48, 84, 0, 4, { 5, 4 }).stepBeats, 8.0);

    // Both ends are limited to the MIDI note range of 0 to 127.
    const auto clamped = buildOstrel4PortableGenerationSettings ("Pulse", -5, 140, 0, 4, { 0, 31 });
    EXPECT_EQ (clamped.lowNote, 0);
    EXPECT_EQ (clamped.highNote, 127);
}

TEST (Ostrel4PortableGenerationSettings, eachStyleGetsItsOwnValues)
{
    // The values that differ from style to style, with the name that selects them.
    struct Row
    {
        const char* name;
        float complexity, density, expression, response, accent, gate;
        int velocity, jitter;
        bool resolve, slides, bends, ratchets;
    };

    // Hybrid carries the same numbers as Guitar, so a change to one of these rows does not by
    // itself carry over to the other.
    const Row rows[] {
        { "Pulse",        0.60f, 0.70f, 0.20f, 0.85f, 0.72f, 0.72f, 96, 8,  true,  true,  false, false },
        { "Hook",         0.68f, 0.78f, 0.32f, 0.82f, 0.85f, 0.78f, 96, 10, true,  true,  true,  true  },
        { "Guitar",       0.64f, 0.76f, 0.34f, 0.58f, 0.78f, 0.78f, 96, 10, true,  true,  true,  true  },
        { "Lead Arps",    0.78f, 0.74f, 0.45f, 0.62f, 0.78f, 0.78f, 94, 10, true,  true,  true,  true  },
        { "Bass Hooks",   0.68f, 0.74f, 0.28f, 0.78f, 0.78f, 0.76f, 94, 10, true,  true,  true,  true  },
        { "Hybrid",       0.64f, 0.76f, 0.34f, 0.58f, 0.78f, 0.78f, 96, 10, true,  true,  true,  true  },
        { "Neon Drive",   0.65f, 0.70f, 0.35f, 0.50f, 0.70f, 0.80f, 96, 12, false, false, false, false },
        { "Rubycon Loop", 0.65f, 0.70f, 0.25f, 0.50f, 0.70f, 0.80f, 96, 12, false, false, false, false },
    };

    for (const auto& r : rows)
    {
        // Range, root, scale and steps stay the same for each row, so the differences come from
        // the name alone.
        const auto s = buildOstrel4PortableGenerationSettings (r.name, 48, 84, 0, 4, { 0, 31 });
        SCOPED_TRACE (r.name);

        EXPECT_EQ (s.styleName, juce::String (r.name));
        EXPECT_EQ (s.complexity, r.complexity);
        EXPECT_EQ (s.density, r.density);
        EXPECT_EQ (s.expression, r.expression);
        EXPECT_EQ (s.responseAmount, r.response);
        EXPECT_EQ (s.accentAmount, r.accent);
        EXPECT_EQ (s.gate, r.gate);
        EXPECT_EQ (s.velocity, r.velocity);
        EXPECT_EQ (s.velocityJitter, r.jitter);
        EXPECT_EQ (s.resolvePhraseEnd, r.resolve);
        EXPECT_EQ (s.allowSlides, r.slides);
        EXPECT_EQ (s.allowBends, r.bends);
        EXPECT_EQ (s.allowRatchets, r.ratchets);

        // These five values come in two sets only, one for Pulse and one shared by the other seven
        // styles.
        const bool pulse = std::string (r.name) == "Pulse";
        EXPECT_EQ (s.movement, pulse ? 0.14f : 0.16f);
        EXPECT_EQ (s.repetition, pulse ? 0.82f : 0.55f);
        EXPECT_EQ (s.chordToneBias, pulse ? 0.78f : 0.72f);
        EXPECT_EQ (s.octaveJumpAmount, pulse ? 0.55f : 0.45f);
        EXPECT_EQ (s.phraseResolution, pulse ? 0.82f : 0.78f);

        EXPECT_TRUE (s.monophonic && s.forceFirstStep && ! s.allowGhostNotes);
        EXPECT_EQ (s.accentVelocity, 14);
        EXPECT_EQ (s.midiChannel, 1);
        EXPECT_EQ (s.swing, 0.0f);
    }

    // An unknown name must produce settings equal to Hybrid's, in line with the fallback of the
    // name lookup.
    EXPECT_EQ (buildOstrel4PortableGenerationSettings ("nonsense", 48, 84, 0, 4, { 0, 31 }),
               buildOstrel4PortableGenerationSettings ("Hybrid", 48, 84, 0, 4, { 0, 31 }));
}

//==============================================================================
TEST (Ostrel4ScalePitches, theRangeListsTheScalesPitchesOrOneNearPitch)
{
    KSScale scale;   // C minor
    // Both ends of the range are inclusive, so the root appears at 60 and again at 72.
    EXPECT_EQ (buildScalePitchesInRange (scale, 60, 72), (KSScratchVector<int> { 60, 62, 63, 65, 67, 68, 70, 72 }));

    // A range holding no scale pitch gives the one nearest pitch the rules find.
    EXPECT_EQ (buildScalePitchesInRange (scale, 61, 61), (KSScratchVector<int> { 61 }));
    // A range given in falling order holds no pitch either, and its first value comes back.
    EXPECT_EQ (buildScalePitchesInRange (scale, 70, 60), (KSScratchVector<int> { 70 }));

    // A scale without notes restricts nothing: each semitone of the range is listed.
    KSScale empty;
    empty.setNotes ({});
    EXPECT_EQ (buildScalePitchesInRange (empty, 10, 14), (KSScratchVector<int> { 10, 11, 12, 13, 14 }));
}

TEST (Ostrel4ScalePitches, theNearestScalePitchStaysInsideTheRange)
{
    KSScale scale;   // C minor: C D Eb F G Ab Bb
    // 61 is one semitone from both C and D, so the result shows that a tie goes up.
    EXPECT_EQ (nearestScaledPitchInRange (scale, 61, 48, 84), 62);   // fitted upwards
    EXPECT_EQ (nearestScaledPitchInRange (scale, 30, 48, 84), 48);   // limited to the range first
    EXPECT_EQ (nearestScaledPitchInRange (scale, 90, 48, 83), 82);   // 83 fits up to 84, outside: 82 below
    EXPECT_EQ (nearestScaledPitchInRange (scale, 64, 64, 64), 64);   // nothing of the scale inside
}
