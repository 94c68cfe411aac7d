#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/GuitarDeterministicRng.h"
#include "generation/Ostrel4GuitarStyle.h"
#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4LeadArpScaleIntervals.h"
#include "generation/Ostrel4ScalePitches.h"
#include "model/sequencer/KSGlobal.h"

#include <algorithm>
#include <map>
#include <set>

using namespace GenerationTest;

namespace
{
    /** Plain settings whose riff the tests can follow: C minor over 48-72, no jitter, no
        expression, full accent and gate.
    */
    Ostrel4PortableGenerationSettings plainSettings (std::int32_t seed)
    {
        Ostrel4PortableGenerationSettings s;
        s.seed = seed;
        s.rootNote = 48;
        s.scaleId = 4;
        s.lowNote = 48;
        s.highNote = 72;
        s.complexity = 0.0f;
        s.density = 0.9f;
        s.expression = 0.0f;
        s.responseAmount = 0.0f;
        s.accentAmount = 1.0f;
        s.gate = 1.0f;
        s.velocity = 96;
        s.velocityJitter = 0;
        return s;
    }

    /** The Guitar style's own values for a C minor lane over 40-76. */
    Ostrel4PortableGenerationSettings guitarSettings (std::int32_t seed)
    {
        auto s = buildOstrel4PortableGenerationSettings ("Guitar", 40, 76, 0, 4, KSSequencerRange {});
        s.seed = seed;
        return s;
    }

    GuitarDraftEvent draft (int step, int length, int interval, int articulation, bool accent = false,
                            bool optional = false, bool variable = false, bool slide = false)
    {
        return { step, length, interval, articulation, accent, optional, variable, slide };
    }

    GuitarRenderEvent rendered (double start, double length, int pitch, int velocity, bool accent = false,
                                int articulation = GuitarArticulation::normal, int hitIndex = 0)
    {
        return { start, length, pitch, velocity, 0, hitIndex, accent, articulation != GuitarArticulation::ghost, articulation };
    }

    bool hasStep (const KSScratchVector<GuitarDraftEvent>& events, int step)
    {
        return std::any_of (events.begin(), events.end(), [step] (const GuitarDraftEvent& e) { return e.step == step; });
    }
}

//==============================================================================
TEST (GuitarDeterministicRng, drawsAreAXorshiftWhoseZeroSeedIsReplaced)
{
    // Seed 1: x = 1; x ^= x << 13 gives 0x2001; x ^= x >> 17 keeps it; x ^= x << 5 gives
    // 0x2001 ^ 0x40020 = 0x42021 = 270369.
    GuitarDeterministicRng one (1);
    EXPECT_EQ (one.next(), 270369u);
    EXPECT_EQ (one.next(), 67634689u);

    // A unit draw is the low 24 bits over 2^24: 2647435461 & 0xFFFFFF = 13412549.
    EXPECT_FLOAT_EQ (one.nextUnit(), 13412549.0f / 16777216.0f);

    // An integer draw takes the whole value modulo the count: 307599695 mod 9 = 8.
    EXPECT_EQ (one.nextBelow (9), 8u);

    GuitarDeterministicRng zero (0);
    GuitarDeterministicRng replacement (0xA341316Cu);

    for (int i = 0; i < 1000; ++i)
    {
        const auto value = zero.next();
        ASSERT_EQ (value, replacement.next());
        ASSERT_NE (value, 0u);
    }

    for (float unit = 0.0f; const auto seed : { 1u, 2u, 0xFFFFFFFFu, 0x80000000u })
    {
        GuitarDeterministicRng rng (seed);

        for (int i = 0; i < 1000; ++i)
        {
            unit = rng.nextUnit();
            ASSERT_GE (unit, 0.0f);
            ASSERT_LT (unit, 1.0f);
        }
    }
}

TEST (Ostrel4GuitarStyle, seedZeroGivesTheRiffOfItsReplacementSeed)
{
    auto zero = guitarSettings (0);
    auto replacement = guitarSettings (static_cast<std::int32_t> (0xA341316Cu));

    const auto events = buildGuitarRenderEvents (zero);
    EXPECT_FALSE (events.empty());
    EXPECT_EQ (events, buildGuitarRenderEvents (replacement));

    // ... and a seed is all the randomness there is: the same settings give the same riff.
    EXPECT_EQ (buildGuitarRenderEvents (guitarSettings (99)), buildGuitarRenderEvents (guitarSettings (99)));
    EXPECT_NE (buildGuitarRenderEvents (guitarSettings (99)), buildGuitarRenderEvents (guitarSettings (100)));
}

//==============================================================================
TEST (Ostrel4LeadArpScaleIntervals, factoryIdsGiveTheirScaleAndEveryOtherIdNaturalMinor)
{
    const KSScratchVector<int> minor { 0, 2, 3, 5, 7, 8, 10 };

    const KSScratchVector<std::pair<std::uint16_t, KSScratchVector<int>>> cases {
        { 1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { 2, { 0, 3, 5, 6, 7, 10 } },
        { 3, { 0, 2, 4, 5, 7, 9, 11 } },
        { 4, minor },
        { 67, { 0, 3, 5, 7, 8, 9, 10 } },
        { 0, minor },      // no scale
        { 68, minor },     // user scales are never consulted
        { 500, minor },
    };

    for (const auto& [id, expected] : cases)
        EXPECT_EQ (leadArpScaleIntervalsFromScaleId (id), expected) << id;

    for (const auto& scale : KSGlobal::factoryScales)
        EXPECT_EQ (leadArpScaleIntervalsFromScaleId (scale.id), KSScratchVector<int> (scale.notes.begin(), scale.notes.end()));
}

//==============================================================================
TEST (Ostrel4GuitarStyle, scalePitchesFollowTheRootAndFallBackToTheLimitedRoot)
{
    auto s = plainSettings (1);
    s.rootNote = 50;   // D minor relative to the root, whatever the scale id's own key
    s.lowNote = 50;
    s.highNote = 62;
    EXPECT_EQ (guitarScalePitches (s), (KSScratchVector<int> { 50, 52, 53, 55, 57, 58, 60, 62 }));

    s.scaleId = 300;   // a user scale id: natural minor
    EXPECT_EQ (guitarScalePitches (s), (KSScratchVector<int> { 50, 52, 53, 55, 57, 58, 60, 62 }));

    // An inverted range holds no pitch: the root limited to it (below low gives low,
    // otherwise at most high).
    s.lowNote = 60;
    s.highNote = 59;
    s.rootNote = 40;
    EXPECT_EQ (guitarScalePitches (s), KSScratchVector<int> { 60 });
    s.rootNote = 70;
    EXPECT_EQ (guitarScalePitches (s), KSScratchVector<int> { 59 });
}

TEST (Ostrel4GuitarStyle, theAnchorIsTheRootClassNearestAThirdUpTheRange)
{
    struct Case
    {
        int root, low, high, expected;
        const char* why;
    };

    const KSScratchVector<Case> cases {
        // Target round (48 + 0.33 x 24) = 56; of C 48, 60, 72 the nearest is 60.
        { 48, 48, 72, 60, "the root class wins over the nearer scale pitch 56" },
        // Target round (40 + 11.88) = 52, an E itself.
        { 40, 40, 76, 52, "an E range anchors on the E at the target" },
        // No C in 50-58: target round (52.64) = 53, a pitch of C minor.
        { 48, 50, 58, 53, "a range without the root class takes the scale pitch nearest the target" },
        // No C in 49-57: target round (51.64) = 52, not in C minor; 51 and 53 tie, the lower wins.
        { 48, 49, 57, 51, "ties go to the lower pitch" },
    };

    for (const auto& c : cases)
    {
        auto s = plainSettings (1);
        s.rootNote = c.root;
        s.lowNote = c.low;
        s.highNote = c.high;
        EXPECT_EQ (guitarAnchorNote (s, guitarScalePitches (s)), c.expected) << c.why;
    }
}

//==============================================================================
TEST (Ostrel4GuitarStyle, theTemplateComesFromOneDrawAndSkipsTheGhostPhraseWithoutGhosts)
{
    // Seed 1's first draw is 270369: mod 5 = 4, which skips template 2 and gives 5;
    // with ghost notes mod 6 = 3 gives template 3.
    auto s = plainSettings (1);
    GuitarDeterministicRng rng (1);
    EXPECT_EQ (guitarChooseTemplate (s, rng), 5);
    EXPECT_EQ (rng.getState(), 270369u);

    s.allowGhostNotes = true;
    GuitarDeterministicRng again (1);
    EXPECT_EQ (guitarChooseTemplate (s, again), 3);

    std::set<int> withoutGhosts, withGhosts;

    for (std::uint32_t seed = 1; seed <= 400; ++seed)
    {
        GuitarDeterministicRng a (seed), b (seed);
        s.allowGhostNotes = false;
        withoutGhosts.insert (guitarChooseTemplate (s, a));
        s.allowGhostNotes = true;
        withGhosts.insert (guitarChooseTemplate (s, b));
    }

    EXPECT_EQ (withoutGhosts, (std::set<int> { 0, 1, 3, 4, 5 }));
    EXPECT_EQ (withGhosts, (std::set<int> { 0, 1, 2, 3, 4, 5 }));
}

TEST (Ostrel4GuitarStyle, thinningKeepsStepsZeroAndEightAndAlwaysHasAStepZero)
{
    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        for (int index = 0; index < 6; ++index)
        {
            auto s = plainSettings (static_cast<std::int32_t> (seed));
            s.density = 0.0f;   // keep = 0.18: most optional events go
            s.complexity = index % 2 == 0 ? 0.2f : 0.9f;
            GuitarDeterministicRng rng (seed);

            const auto kept = guitarThinByDensity (guitarPhraseTemplate (index), s, rng);

            ASSERT_TRUE (hasStep (kept, 0));
            ASSERT_TRUE (std::is_sorted (kept.begin(), kept.end(), [] (auto& a, auto& b) { return a.step < b.step; }));

            for (const auto& e : guitarPhraseTemplate (index))
            {
                if (! e.optional && e.articulation != GuitarArticulation::ghost)
                {
                    ASSERT_TRUE (hasStep (kept, e.step)) << index << " " << e.step;
                }
            }
        }
    }

    // Optional events on steps 0 and 8 are kept without a draw, even at keep = 0.18.
    const KSScratchVector<GuitarDraftEvent> optionalAnchors { draft (0, 1, 0, 4, false, true), draft (8, 1, 0, 4, false, true) };

    for (std::uint32_t seed = 1; seed <= 50; ++seed)
    {
        auto s = plainSettings (static_cast<std::int32_t> (seed));
        s.density = 0.0f;
        GuitarDeterministicRng rng (seed);
        EXPECT_EQ (guitarThinByDensity (optionalAnchors, s, rng), optionalAnchors);
        EXPECT_EQ (rng.getState(), seed);
    }

    // A phrase without step 0 gets the accented AccentPalm root, sorted to the front.
    const KSScratchVector<GuitarDraftEvent> noStepZero { draft (4, 1, 3, 6), draft (8, 1, 0, 5, true) };
    auto s = plainSettings (1);
    GuitarDeterministicRng rng (1);
    const auto kept = guitarThinByDensity (noStepZero, s, rng);

    ASSERT_EQ (kept.size(), 3u);
    EXPECT_EQ (kept[0], draft (0, 1, 0, GuitarArticulation::accentPalm, true));
    EXPECT_EQ (rng.getState(), 1u);   // no optional event: nothing drawn
}

TEST (Ostrel4GuitarStyle, simplePlayingNarrowsIntervalsAndArticulationsAndGhostsNeedPermission)
{
    // Complexity 0.34 is still simple. Only non-optional events are compared, since the
    // optional ones depend on the draws.
    auto s = plainSettings (1);
    s.complexity = 0.34f;
    GuitarDeterministicRng rng (1);
    const auto simple = guitarThinByDensity (guitarPhraseTemplate (3), s, rng);

    const std::map<int, GuitarDraftEvent> expected {
        { 0, draft (0, 1, 0, GuitarArticulation::open, true) },              // Hybrid, accented: Open
        { 3, draft (3, 1, 7, GuitarArticulation::open, true, false, true) },  // +12 narrowed to +7
        { 5, draft (5, 1, 7, GuitarArticulation::open, false, false, true) }, // +10 narrowed to +7
        { 8, draft (8, 1, 0, GuitarArticulation::open, true) },
        { 14, draft (14, 1, 5, GuitarArticulation::open, true, false, true) }, // +6 becomes +5
    };

    for (const auto& e : simple)
    {
        if (auto it = expected.find (e.step); it != expected.end())
        {
            EXPECT_EQ (e, it->second) << e.step;
        }
    }

    // Template 4: the slide of step 2 is cleared, and its unaccented Lead becomes PalmMute.
    GuitarDeterministicRng rng4 (1);
    const auto four = guitarThinByDensity (guitarPhraseTemplate (4), s, rng4);
    ASSERT_TRUE (hasStep (four, 2));
    EXPECT_EQ (*std::find_if (four.begin(), four.end(), [] (auto& e) { return e.step == 2; }),
               draft (2, 2, 3, GuitarArticulation::palmMute, false, false, true, false));

    // Template 2 above simple playing: Ghost events go without permission and may stay with it.
    s.complexity = 0.5f;
    s.density = 1.0f;

    for (std::uint32_t seed = 1; seed <= 50; ++seed)
    {
        GuitarDeterministicRng a (seed);
        s.allowGhostNotes = false;

        for (const auto& e : guitarThinByDensity (guitarPhraseTemplate (2), s, a))
            ASSERT_NE (e.articulation, GuitarArticulation::ghost);
    }

    s.allowGhostNotes = true;
    GuitarDeterministicRng withGhosts (1);
    const auto ghosts = guitarThinByDensity (guitarPhraseTemplate (2), s, withGhosts);
    EXPECT_TRUE (std::any_of (ghosts.begin(), ghosts.end(), [] (auto& e) { return e.articulation == GuitarArticulation::ghost; }));
}

TEST (Ostrel4GuitarStyle, complexityAddsEventsAndEqualStepsKeepTheAccentedOrTheLater)
{
    // A response amount of 3 makes the step-7 chance clamp01 (1.3) = 1: the draw always passes.
    auto s = plainSettings (1);
    s.responseAmount = 3.0f;

    struct Case
    {
        float complexity;
        KSScratchVector<GuitarDraftEvent> phrase, expected;
        const char* why;
    };

    const KSScratchVector<Case> cases {
        { 0.64f, { draft (0, 1, 0, 5, true) },
          { draft (0, 1, 0, 5, true), draft (7, 1, 0, 4, false, true, true) },
          "the Guitar complexity adds step 7 but never step 15" },
        { 0.64f, { draft (0, 1, 0, 5, true), draft (7, 1, 3, 6, true) },
          { draft (0, 1, 0, 5, true), draft (7, 1, 3, 6, true) },
          "an accented event stays against a later unaccented one" },
        { 0.64f, { draft (0, 1, 0, 5, true), draft (7, 1, 3, 6) },
          { draft (0, 1, 0, 5, true), draft (7, 1, 0, 4, false, true, true) },
          "of two unaccented events the later one stays" },
        { 0.8f, { draft (0, 1, 0, 5, true), draft (15, 1, 0, 4, true) },
          { draft (0, 1, 0, 5, true), draft (7, 1, 0, 4, false, true, true), draft (15, 1, 7, 6, true, true, true) },
          "above 0.72 step 15 comes too, and of two accented events the later one stays" },
        { 0.62f, { draft (0, 1, 0, 5, true) }, { draft (0, 1, 0, 5, true) }, "0.62 adds nothing" },
    };

    for (const auto& c : cases)
    {
        s.complexity = c.complexity;
        auto phrase = c.phrase;
        GuitarDeterministicRng rng (1);
        guitarAddComplexityEvents (phrase, s, rng);
        EXPECT_EQ (phrase, c.expected) << c.why;
    }
}

TEST (Ostrel4GuitarStyle, theResponseVariesTheVariableEventsAndEndsOnItsFixedTail)
{
    auto s = plainSettings (1);
    s.complexity = 1.0f;
    s.expression = 1.0f;   // p = clamp01 (0.7 + 0.35) = 1: every variable event varies

    // Step 9 (above 7, no second chance): u1 = 270369 / 2^24 < 1; the integer draw 67634689
    // mod 9 = 4 picks pool entry 10; u3 = 0.799 is not below 0.35, so PalmMute stays.
    GuitarDeterministicRng rng (1);
    auto response = guitarMakeResponse ({ draft (0, 1, 0, 5, true), draft (9, 1, 0, 4, false, false, true) }, s, rng);

    const KSScratchVector<GuitarDraftEvent> highTail {
        draft (0, 1, 0, 5, true), draft (9, 1, 10, 4, false, false, true),
        draft (11, 1, 7, 6, true, false, true), draft (12, 1, 12, 7, true, false, true),
        draft (14, 1, 3, 7, false, false, true), draft (15, 1, 0, 5, true),
    };
    EXPECT_EQ (response, highTail);

    // Step 5: u2 = 0.031 < 0.45 re-pitches with 2647435461 mod 9 = 6 (pool 7); u3 = 0.334
    // < 0.35 turns PalmMute into Open.
    GuitarDeterministicRng rng5 (1);
    response = guitarMakeResponse ({ draft (5, 1, 0, 4, false, false, true) }, s, rng5);
    EXPECT_EQ (response.front(), draft (5, 1, 7, GuitarArticulation::open, false, false, true));

    // The Guitar complexity 0.64: events on steps 12-15 give way to the tail, whose step 12
    // has +5; step 10 takes +5; the tail replaces step 11; Ghosts become PalmMute.
    s.complexity = 0.64f;
    s.expression = 0.0f;
    const KSScratchVector<GuitarDraftEvent> phrase {
        draft (0, 1, 0, 5, true), draft (3, 1, 0, 8, false, true), draft (10, 2, 7, 6, true),
        draft (11, 1, 3, 4), draft (13, 1, 0, 4), draft (14, 1, 9, 6),
    };
    GuitarDeterministicRng rng64 (1);
    response = guitarMakeResponse (phrase, s, rng64);

    const KSScratchVector<GuitarDraftEvent> midTail {
        draft (0, 1, 0, 5, true), draft (3, 1, 0, 4, false, true), draft (10, 2, 5, 6, true),
        draft (11, 1, 7, 6, true, false, true), draft (12, 1, 5, 7, true, false, true),
        draft (14, 1, 3, 7, false, false, true), draft (15, 1, 0, 5, true),
    };
    EXPECT_EQ (response, midTail);
    EXPECT_EQ (rng64.getState(), 1u);   // no variable event in the phrase: nothing drawn

    // Simple playing keeps every phrase step and ends on the simple tail (the last one wins).
    s.complexity = 0.2f;
    GuitarDeterministicRng rng20 (1);
    response = guitarMakeResponse ({ draft (0, 1, 0, 5, true), draft (12, 2, 7, 6, true), draft (13, 1, 0, 4) }, s, rng20);

    const KSScratchVector<GuitarDraftEvent> simpleTail {
        draft (0, 1, 0, 5, true), draft (12, 1, 5, 6, false, false, true), draft (13, 1, 0, 4),
        draft (14, 1, 3, 6, false, false, true), draft (15, 1, 0, 5, true),
    };
    EXPECT_EQ (response, simpleTail);
}

//==============================================================================
TEST (Ostrel4GuitarStyle, oneRenderedEventTakesItsPitchVelocityAndLengthFromTheSettings)
{
    auto s = plainSettings (1);
    GuitarPitchContext pitches { guitarScalePitches (s), 60 };

    struct Case
    {
        GuitarDraftEvent event;
        int absStep;
        GuitarRenderEvent expected;
        const char* why;
    };

    // Velocity = round (accent x f x 18) + 96 with f from the step in the bar.
    const KSScratchVector<Case> cases {
        { draft (0, 1, 0, 5, true), 0, rendered (0.0, 0.25, 60, 126, true, 5), "step 0 accented: f 1.65, +30" },
        { draft (4, 2, 7, 6), 4, rendered (1.0, 0.5, 67, 106, false, 6), "beat step: f 0.55, +10; two steps long" },
        { draft (6, 1, 3, 6, true), 6, rendered (1.5, 0.25, 63, 112, true, 6), "even step accented: f 0.87, +16" },
        { draft (9, 1, 0, 4), 25, rendered (6.25, 0.25, 60, 96, false, 4), "odd step: f 0" },
        { draft (2, 1, 1, 6), 2, rendered (0.5, 0.25, 60, 100, false, 6), "+1 is not in C minor: the lower of 60 and 62" },
        { draft (2, 1, 19, 6), 2, rendered (0.5, 0.25, 67, 100, false, 6), "79 is above 72: down an octave" },
        { draft (2, 1, -20, 6), 2, rendered (0.5, 0.25, 51, 100, false, 6), "40 is below 48: up an octave" },
        { draft (2, 1, 3, 7, false, false, false, true), 2, rendered (0.5, 0.25, 63, 100, false, GuitarArticulation::slide), "a slide" },
        { draft (3, 1, 0, 8), 3, rendered (0.75, 0.25, 60, 96, false, GuitarArticulation::ghost), "a Ghost is not audible" },
        { draft (14, 4, 0, 4), 30, rendered (7.5, 0.5, 60, 100, false, 4), "cut at the riff end" },
    };

    for (const auto& c : cases)
    {
        KSScratchVector<GuitarRenderEvent> events;
        GuitarDeterministicRng rng (1);
        guitarPushPortableEvent (events, c.event, c.absStep, s, pitches, rng);

        auto expected = c.expected;
        expected.step = c.absStep;
        ASSERT_EQ (events.size(), 1u) << c.why;
        EXPECT_EQ (events[0], expected) << c.why;
        EXPECT_EQ (rng.getState(), 1u) << c.why;   // no jitter: nothing drawn
    }

    // Slides need permission; the gate shapes the length (at least 0.05 of it, and at
    // least a tenth of a step); a start at or after the riff end renders nothing.
    KSScratchVector<GuitarRenderEvent> events;
    GuitarDeterministicRng rng (1);
    s.allowSlides = false;
    guitarPushPortableEvent (events, draft (2, 1, 3, 7, false, false, false, true), 2, s, pitches, rng);
    EXPECT_EQ (events.back().articulation, 7);

    s.gate = 0.5f;
    guitarPushPortableEvent (events, draft (2, 2, 0, 4), 2, s, pitches, rng);
    EXPECT_DOUBLE_EQ (events.back().length, 0.25);

    s.gate = 0.0f;
    guitarPushPortableEvent (events, draft (2, 1, 0, 4), 2, s, pitches, rng);
    EXPECT_DOUBLE_EQ (events.back().length, 0.025);

    s.velocityJitter = 10;
    guitarPushPortableEvent (events, draft (0, 1, 0, 4), 32, s, pitches, rng);
    EXPECT_EQ (events.size(), 3u);
    EXPECT_EQ (rng.getState(), 1u);

    // Jitter: (draw mod 21) - 10; seed 1 draws 270369, mod 21 = 15, so +5.
    s.accentAmount = 0.0f;
    guitarPushPortableEvent (events, draft (0, 1, 0, 4), 0, s, pitches, rng);
    EXPECT_EQ (events.back().velocity, 101);
}

TEST (Ostrel4GuitarStyle, validationMergesEqualStartsCutsLegatoAndLimitsEveryEvent)
{
    auto s = plainSettings (1);

    KSScratchVector<GuitarRenderEvent> events {
        rendered (1.0, 0.25, 60, 100, true),
        rendered (0.0, 3.0, 80, 200),                             // cut by the next start; pitch and velocity limited
        rendered (1.0 + 1.0e-12, 0.25, 62, 90),                   // same start, unaccented: the accented stays
        rendered (2.0, 0.25, 63, 90),
        rendered (2.0, 0.25, 65, 91),                             // neither accented: the later one stays
        rendered (3.0, 1.0, 30, 0),
        rendered (3.5, 0.25, 60, 96, false, GuitarArticulation::ghost),   // a Ghost cuts the note before it
        rendered (7.9, 1.0, 60, 96),                              // the last one is cut at the riff end
        rendered (8.0, 0.25, 60, 96),                             // at the riff end: removed
        rendered (-0.5, 0.25, 60, 96),                            // before the riff: removed
        rendered (4.0, 0.0, 60, 96),                              // no length: removed
    };

    guitarClampAndValidateEvents (events, s);

    const KSScratchVector<GuitarRenderEvent> expected {
        rendered (0.0, 1.0, 72, 127),
        rendered (1.0, 0.25, 60, 100, true),
        rendered (2.0, 0.25, 65, 91),
        rendered (3.0, 0.5, 48, 1),
        rendered (3.5, 0.25, 60, 96, false, GuitarArticulation::ghost),
    };

    ASSERT_EQ (events.size(), 6u);

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (events[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ (events[i].length, expected[i].length) << i;
        EXPECT_EQ (events[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ (events[i].velocity, expected[i].velocity) << i;
        EXPECT_EQ (events[i].audible, expected[i].audible) << i;
    }

    EXPECT_DOUBLE_EQ (events[5].start, 7.9);
    EXPECT_NEAR (events[5].length, 0.1, 1.0e-12);

    // Without the legato cut only the riff end limits a length; a ratchet's two hits at
    // the same start sort by hit.
    s.monophonic = false;
    KSScratchVector<GuitarRenderEvent> free {
        rendered (0.125, 0.125, 60, 90, false, GuitarArticulation::ratchet, 1),
        rendered (0.0, 3.0, 60, 90),
        rendered (0.125, 0.125, 61, 90, false, GuitarArticulation::ratchet, 0),
    };
    guitarClampAndValidateEvents (free, s);
    ASSERT_EQ (free.size(), 2u);
    EXPECT_DOUBLE_EQ (free[0].length, 3.0);
    EXPECT_EQ (free[1].hitIndex, 1);   // hit 1 sorts after hit 0 and, the later of two unaccented, stays
}

//==============================================================================
TEST (Ostrel4GuitarStyle, seedOneWithPlainSettingsPlaysTemplateFiveAndItsSimpleResponse)
{
    // Seed 1 draws 270369 first: template 5 (see above). Complexity 0 is simple playing:
    // +10 and +12 narrow to +7, the unaccented Lead of step 4 becomes PalmMute and the
    // accented Leads of steps 6 and 14 become Open. keep = 0.9 x 0.68 + 0.18 = 0.792: the
    // optional step 9 draws 0.031 and stays, step 10 draws 0.799 and goes. Nothing else is
    // drawn that matters: no complexity events, p = 0 in the response, no jitter, no
    // ratchets. The response keeps every phrase step (complexity <= 0.24) and ends on the
    // simple tail: 12/+5, 14/+3 unaccented and one step long, 15/0 accented AccentPalm.
    // Anchor 60 (see the anchor test); velocities 96 + round (f x 18); gate 1.
    auto s = plainSettings (1);

    Rig rig;
    auto& lane = rig.lane();
    const auto scalePitches = prepareLaneForOstrel4Engine (lane, s);
    (void) scalePitches;
    generateGuitarLikeNotes (lane, s);

    struct Expected
    {
        int start, length, pitch, velocity, accent, step;
        const char* articulation;
    };

    const KSScratchVector<Expected> expected {
        { 0, 100, 60, 126, 1, 0, "AccentPalm" },   { 200, 100, 67, 100, 0, 2, "Open" },
        { 400, 100, 67, 106, 0, 4, "PalmMute" },   { 600, 200, 67, 112, 1, 6, "Open" },
        { 900, 100, 60, 96, 0, 9, "PalmMute" },    { 1200, 100, 65, 106, 0, 12, "Open" },
        { 1400, 200, 63, 112, 1, 14, "Open" },
        { 1600, 100, 60, 126, 1, 16, "AccentPalm" }, { 1800, 100, 67, 100, 0, 18, "Open" },
        { 2000, 100, 67, 106, 0, 20, "PalmMute" }, { 2200, 200, 67, 112, 1, 22, "Open" },
        { 2500, 100, 60, 96, 0, 25, "PalmMute" },  { 2800, 100, 65, 106, 0, 28, "Open" },
        { 3000, 100, 63, 100, 0, 30, "Open" },     { 3100, 100, 60, 108, 1, 31, "AccentPalm" },
    };

    const auto content = LaneContent::of (lane);
    ASSERT_EQ (content.notes.size(), expected.size());
    ASSERT_EQ (content.details.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ (content.notes[i], note (e.start, e.length, e.pitch)) << i;
        EXPECT_EQ (content.steps[static_cast<std::size_t> (e.start / 100)].volume, e.velocity) << i;
        EXPECT_EQ (content.velocities[static_cast<std::size_t> (e.start / 100)], e.velocity) << i;

        const auto& d = content.details[i];
        EXPECT_EQ (d.velocity, e.velocity) << i;
        EXPECT_EQ (d.tag, e.accent) << i;
        EXPECT_EQ (d.generated, 1) << i;
        EXPECT_EQ (d.detailA, 0) << i;
        EXPECT_EQ (d.detailB, e.step) << i;
        EXPECT_STREQ (d.articulation, e.articulation) << i;
    }
}

TEST (Ostrel4GuitarStyle, seedSevenWithGuitarValuesDrawsEveryStageInOrder)
{
    // The Guitar values (complexity 0.64, density 0.76, expression 0.34, response 0.58,
    // accent 0.78, gate 0.78, jitter 10) over 40-76 in C minor (root 48), one bar of 16
    // steps. The xorshift draws of seed 7, in order:
    //  1  1892583      mod 5 = 3: template 4 (2 is skipped)
    //  2  u 0.0374     step 5 kept (keep = 0.64 x 0.18 + 0.76 x 0.68 + 0.18 = 0.812)
    //  3  u 0.3975     step 10 kept
    //  4  u 0.9856     step 11 dropped
    //  5  u 0.1619     < 0.453: step 7 (PalmMute) is added; nothing at 15 below 0.72
    //  response, p = 0.34 x 0.7 + 0.64 x 0.35 = 0.462:
    //  6-9   step 2: u1 0.0598 < p, u2 0.4262 < 0.45, pool [794540887 mod 9 = 7], u3 0.1235
    //  10    step 5: u1 0.5591, no variation
    //  11-14 step 6: u1 0.4266, u2 0.3940, pool [1838683560 mod 9 = 3], u3 0.5367
    //  15-16 steps 7 and 10: u1 0.9069 and 0.7174; steps 13 and 14 leave no draw (>= 12)
    //  rendering the phrase bar only (16 steps), one jitter each, (draw mod 21) - 10:
    //  17-24 -2, -9, -8, +5, +3, +4, -10, +10
    // The response is never played here, but its draws decide the jitters. Anchor 48 (the
    // C nearest round (40 + 0.33 x 36) = 52). Velocity = 96 + round (0.78 x f x 18) + jitter;
    // length 0.78 of a step (78) or of two (156); step 6 is cut to 100 by step 7.
    auto s = guitarSettings (7);
    s.lengthBeats = 4.0;

    struct Expected
    {
        int start, length, pitch, velocity, accent, step;
        const char* articulation;
    };

    const KSScratchVector<Expected> expected {
        { 0, 78, 48, 108, 0, 0, "PalmMute" },    // f 1.0: +14
        { 200, 156, 51, 90, 0, 2, "Slide" },      // f 0.22: +3; the slide flag with slides allowed
        { 500, 78, 53, 88, 0, 5, "Lead" },        // odd step: f 0
        { 600, 100, 55, 113, 1, 6, "Lead" },      // f 0.87: +12
        { 700, 78, 48, 99, 0, 7, "PalmMute" },
        { 1000, 78, 48, 103, 0, 10, "PalmMute" }, // the phrase keeps its interval; only the response takes +5
        { 1300, 78, 55, 86, 0, 13, "Open" },
        { 1400, 156, 58, 118, 1, 14, "Lead" },
    };

    Rig rig;
    prepareLaneForOstrel4Engine (rig.lane(), s);
    generateGuitarLikeNotes (rig.lane(), s);
    const auto content = LaneContent::of (rig.lane());

    ASSERT_EQ (content.notes.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ (content.notes[i], note (e.start, e.length, e.pitch)) << i;
        EXPECT_EQ (content.details[i].velocity, e.velocity) << i;
        EXPECT_EQ (content.details[i].tag, e.accent) << i;
        EXPECT_EQ (content.details[i].detailB, e.step) << i;
        EXPECT_STREQ (content.details[i].articulation, e.articulation) << i;
    }
}

TEST (Ostrel4GuitarStyle, everyRiffKeepsTheStyleInvariants)
{
    for (std::uint32_t seed = 1; seed <= 300; ++seed)
    {
        auto s = guitarSettings (static_cast<std::int32_t> (seed * 2654435761u));
        s.allowGhostNotes = seed % 3 == 0;

        const auto events = buildGuitarRenderEvents (s);
        ASSERT_FALSE (events.empty());

        // Step 0 is always played.
        EXPECT_DOUBLE_EQ (events.front().start, 0.0);
        EXPECT_EQ (events.front().step, 0);

        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];

            // Complexity 0.64 renders no ratchet, and without permission no Ghost survives.
            ASSERT_NE (e.articulation, GuitarArticulation::ratchet);
            ASSERT_TRUE (s.allowGhostNotes || e.articulation != GuitarArticulation::ghost);
            ASSERT_GE (e.pitch, s.lowNote);
            ASSERT_LE (e.pitch, s.highNote);
            ASSERT_GE (e.velocity, 1);
            ASSERT_LE (e.velocity, 127);

            // Starts are distinct and rising; the legato cut ends a note by the next start.
            if (i + 1 < events.size())
            {
                ASSERT_LT (e.start, events[i + 1].start);
                ASSERT_LE (e.start + e.length, events[i + 1].start + 1.0e-9);
            }
        }

        // The response bar never holds step 13 at this complexity (the tail has 11, 12, 14,
        // 15), and the phrase bar never gets the added step-15 event (interval +7, Open).
        for (const auto& e : events)
        {
            ASSERT_NE (e.step, 29);
            ASSERT_FALSE (e.step == 15 && e.articulation == GuitarArticulation::open && e.accent);
        }
    }
}

TEST (Ostrel4GuitarStyle, highComplexityRatchetsSplitAStepIntoTwoHits)
{
    auto s = guitarSettings (1);
    s.complexity = 1.0f;   // ratchet chance clamp01 (0.08 + 0.055) per eligible event
    s.monophonic = false;

    int ratchetEvents = 0;

    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        s.seed = static_cast<std::int32_t> (seed);
        const auto events = buildGuitarRenderEvents (s);

        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];

            if (e.articulation != GuitarArticulation::ratchet)
                continue;

            ++ratchetEvents;

            // Never on steps 0 and 8 of a bar; half a step apart; hit 1 is unaccented.
            ASSERT_NE (e.step % 16, 0);
            ASSERT_NE (e.step % 16, 8);
            ASSERT_LE (e.length, s.stepBeats / 2.0);

            if (e.hitIndex == 1)
            {
                ASSERT_FALSE (e.accent);
                ASSERT_DOUBLE_EQ (e.start, e.step * s.stepBeats + s.stepBeats / 2.0);
            }
        }
    }

    EXPECT_GT (ratchetEvents, 0);

    s.allowRatchets = false;

    for (std::uint32_t seed = 1; seed <= 50; ++seed)
    {
        s.seed = static_cast<std::int32_t> (seed);

        for (const auto& e : buildGuitarRenderEvents (s))
            ASSERT_NE (e.articulation, GuitarArticulation::ratchet);
    }
}

TEST (Ostrel4GuitarStyle, aSixteenStepLaneHasEightStepBars)
{
    // stepBeats 0.5: 16 steps, bars of 8. Bar 1 (steps 8-15) is the response, and phrase
    // events on steps 8-15 of bar 0 land there too; bar 2 starts the phrase again at 16,
    // which is outside the riff.
    auto s = guitarSettings (5);
    s.stepBeats = 0.5;

    for (std::uint32_t seed = 1; seed <= 100; ++seed)
    {
        s.seed = static_cast<std::int32_t> (seed);
        const auto events = buildGuitarRenderEvents (s);

        ASSERT_DOUBLE_EQ (events.front().start, 0.0);
        EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (auto& e) { return e.step == 8; }));

        for (std::size_t i = 0; i < events.size(); ++i)
        {
            ASSERT_LT (events[i].step, 16);
            ASSERT_DOUBLE_EQ (events[i].start, events[i].step * 0.5 + (events[i].hitIndex == 1 ? 0.25 : 0.0));

            if (i + 1 < events.size())
            {
                ASSERT_LT (events[i].start, events[i + 1].start);
            }
        }
    }
}

TEST (Ostrel4GuitarStyle, ghostsCutTheNoteBeforeThemButNeverReachTheLane)
{
    // Template 2 is the ghost phrase; seeds that choose it with ghosts allowed and keep
    // a Ghost event show the cut.
    int checked = 0;

    for (std::uint32_t seed = 1; seed <= 300 && checked < 10; ++seed)
    {
        auto s = guitarSettings (static_cast<std::int32_t> (seed));
        s.allowGhostNotes = true;
        s.density = 1.0f;

        const auto events = buildGuitarRenderEvents (s);

        for (std::size_t i = 1; i < events.size(); ++i)
        {
            if (events[i].articulation != GuitarArticulation::ghost)
                continue;

            ++checked;
            EXPECT_FALSE (events[i].audible);
            EXPECT_LE (events[i - 1].start + events[i - 1].length, events[i].start + 1.0e-9);
        }

        Rig rig;
        prepareLaneForOstrel4Engine (rig.lane(), s);
        generateGuitarLikeNotes (rig.lane(), s);

        const auto audible = std::count_if (events.begin(), events.end(), [] (auto& e) { return e.audible; });
        const auto content = LaneContent::of (rig.lane());
        ASSERT_EQ (content.notes.size(), static_cast<std::size_t> (audible));

        for (const auto& d : content.details)
            ASSERT_STRNE (d.articulation, "Ghost");
    }

    EXPECT_GT (checked, 0);
}

//==============================================================================
TEST (Ostrel4GuitarStyle, generatePatternRunsTheStyleEndToEnd)
{
    for (std::int64_t laneSeed : { 3, 2024 })
    {
        Rig rig;
        rig.host.styleName = "Guitar";
        auto& lane = rig.lane();
        lane.getRandom().setSeed (laneSeed);

        const auto predicted = predictStyleGeneration (lane, Ostrel4Style::guitar, "Guitar");
        const auto range = predicted.range;
        const auto& settings = predicted.settings;

        ASSERT_TRUE (lane.generatePattern (KSMode::all));
        EXPECT_TRUE (rig.host.errors.empty());
        EXPECT_EQ (lane.getDice().getPitchRange(), range);

        // The lane's scale is the scale the style assumed (C minor), so the snap moves nothing.
        KSScratchVector<GuitarRenderEvent> audible;

        for (const auto& e : buildGuitarRenderEvents (settings))
            if (e.audible)
                audible.push_back (e);

        const auto content = LaneContent::of (lane);
        ASSERT_FALSE (audible.empty());
        ASSERT_EQ (content.notes.size(), audible.size());
        ASSERT_EQ (content.details.size(), audible.size());

        for (std::size_t i = 0; i < audible.size(); ++i)
        {
            const auto& e = audible[i];
            const auto start = static_cast<int> (Ostrel4LaneRendering::roundHalfEven (e.start * 400.0));
            const auto length = std::max (1, static_cast<int> (Ostrel4LaneRendering::roundHalfEven (e.length * 400.0)));
            EXPECT_EQ (content.notes[i], note (start, std::min (length, 3200 - start), e.pitch)) << i;
            EXPECT_EQ (content.details[i].velocity, e.velocity) << i;
            EXPECT_STREQ (content.details[i].articulation, guitarArticulationName (e.articulation)) << i;
        }

        Rig other;
        other.host.styleName = "Guitar";
        other.lane().getRandom().setSeed (laneSeed);
        ASSERT_TRUE (other.lane().generatePattern (KSMode::all));
        EXPECT_EQ (LaneContent::of (other.lane()), content);
    }
}
