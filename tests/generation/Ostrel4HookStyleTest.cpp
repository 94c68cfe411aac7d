#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/Ostrel4HookStyle.h"
#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4ScalePitches.h"

#include <algorithm>
#include <map>

using namespace GenerationTest;

namespace
{
    /** C minor from 48 to 72, as buildScalePitchesInRange lists it. */
    const KSScratchVector<int> cMinor48To72 { 48, 50, 51, 53, 55, 56, 58, 60, 62, 63, 65, 67, 68, 70, 72 };

    /** Settings whose hook the tests can follow: C minor around 60, complexity and
        expression 0, no jitter, full accent and gate.
    */
    Ostrel4PortableGenerationSettings plainSettings()
    {
        Ostrel4PortableGenerationSettings s;
        s.rootNote = 60;
        s.lowNote = 48;
        s.highNote = 72;
        s.complexity = 0.0f;
        s.density = 1.0f;
        s.expression = 0.0f;
        s.responseAmount = 0.0f;
        s.accentAmount = 1.0f;
        s.gate = 1.0f;
        s.velocity = 96;
        s.velocityJitter = 0;
        return s;
    }

    /** The Hook style's own values (complexity 0.68, expression 0.32) for a C minor lane. */
    Ostrel4PortableGenerationSettings hookSettings()
    {
        return buildOstrel4PortableGenerationSettings ("Hook", 48, 72, 0, 4, KSSequencerRange {});
    }

    KSScratchVector<HookRenderEvent> hookFor (const Ostrel4PortableGenerationSettings& s, std::uint32_t seed,
                                          int firstStep = 0, int stepCount = 32,
                                          const KSScratchVector<int>& pitches = cMinor48To72)
    {
        std::mt19937 engine (seed);
        return buildHookEvents (s, engine, pitches, firstStep, stepCount);
    }

    bool hasStep (const KSScratchVector<HookRenderEvent>& events, int step)
    {
        return std::any_of (events.begin(), events.end(), [step] (const HookRenderEvent& e) { return e.step == step; });
    }
}

//==============================================================================
TEST (Ostrel4HookStyle, drawsAreComputedFromTheRawEngineOutputs)
{
    // The first outputs of mt19937 (1) are fixed by the standard: 1791095845, 4282876139,
    // 3093770124, 4005303368.
    std::mt19937 engine (1);
    EXPECT_DOUBLE_EQ (hookUnitDraw (engine), (4282876139.0 * 4294967296.0 + 1791095845.0) / 18446744073709551616.0);

    // [-1, 1]: width 2, mask 3. 3093770124 & 3 = 0 gives -1 at once.
    EXPECT_EQ (hookUniformInt (engine, -1, 1), -1);

    // 4005303368 & 3 = 0 again; then a fresh engine: 1791095845 & 3 = 1 gives 0, and
    // 4282876139 & 3 = 3 is above the width and is drawn again (3093770124: -1).
    EXPECT_EQ (hookUniformInt (engine, -1, 1), -1);

    std::mt19937 fresh (1);
    EXPECT_EQ (hookUniformInt (fresh, -1, 1), 0);
    EXPECT_EQ (hookUniformInt (fresh, -1, 1), -1);

    std::mt19937 afterThree (1);
    afterThree.discard (3);
    EXPECT_EQ (fresh, afterThree);

    // [-2, 2]: width 4, mask 7: 1791095845 & 7 = 5 is redrawn, 4282876139 & 7 = 3 gives +1.
    std::mt19937 wide (1);
    EXPECT_EQ (hookUniformInt (wide, -2, 2), 1);

    for (int i = 0; i < 2000; ++i)
    {
        const auto u = hookUnitDraw (engine);
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);

        const auto v = hookUniformInt (engine, -10, 10);
        ASSERT_GE (v, -10);
        ASSERT_LE (v, 10);
    }
}

TEST (Ostrel4HookStyle, theExpressionChoicesOnlyAdvanceTheEngine)
{
    struct Case
    {
        float complexity;
        bool slides, bends;
        int outputs;
        const char* why;
    };

    // An expression of 20 makes both chances certain (above 1), so every choice that is
    // made takes its unit draw (two outputs) and two discarded outputs.
    const KSScratchVector<Case> cases {
        { 0.62f, true, true, 0, "no choice at or below 0.62" },
        { 0.68f, true, true, 4, "the slide choice only, as with Hook's own values" },
        { 0.68f, false, true, 0, "slides not allowed" },
        { 0.8f, true, true, 8, "both choices above 0.72" },
        { 0.8f, false, true, 4, "the bend choice alone" },
        { 0.8f, true, false, 4, "the slide choice alone" },
    };

    for (const auto& c : cases)
    {
        auto s = plainSettings();
        s.complexity = c.complexity;
        s.expression = 20.0f;
        s.allowSlides = c.slides;
        s.allowBends = c.bends;

        std::mt19937 engine (7), expected (7);
        consumeHookExpressionRandomness (s, engine);
        expected.discard (static_cast<unsigned long long> (c.outputs));
        EXPECT_EQ (engine, expected) << c.why;
    }

    // A choice that fails takes only its unit draw.
    auto s = plainSettings();
    s.complexity = 0.68f;
    s.expression = -1.0f;
    std::mt19937 engine (7), expected (7);
    consumeHookExpressionRandomness (s, engine);
    expected.discard (2);
    EXPECT_EQ (engine, expected);
}

//==============================================================================
TEST (Ostrel4HookStyle, complexityChoosesTheTemplatesAndEveryTemplateAnchorsOnStepsZeroAndEight)
{
    const auto sizes = [] (float complexity)
    {
        return std::make_pair (selectHookTemplate (false, complexity).size(), selectHookTemplate (true, complexity).size());
    };

    EXPECT_EQ (sizes (0.0f), std::make_pair (std::size_t (6), std::size_t (6)));
    EXPECT_EQ (sizes (0.3499f), std::make_pair (std::size_t (6), std::size_t (6)));
    EXPECT_EQ (sizes (0.35f), std::make_pair (std::size_t (8), std::size_t (8)));
    EXPECT_EQ (sizes (0.68f), std::make_pair (std::size_t (8), std::size_t (8)));
    EXPECT_EQ (sizes (0.72f), std::make_pair (std::size_t (10), std::size_t (10)));
    EXPECT_EQ (sizes (1.0f), std::make_pair (std::size_t (10), std::size_t (10)));

    // The Mid call, which Hook's own complexity uses.
    const auto mid = selectHookTemplate (false, 0.68f);
    const KSScratchVector<std::array<int, 6>> expectedMid {
        { 0, 1, 18, 1, 1, 0 }, { 2, 1, -2, 0, 0, 2 }, { 4, 1, 8, 1, 0, 4 }, { 7, 1, 2, 0, 0, 2 },
        { 8, 1, 14, 1, 1, 0 }, { 11, 1, -5, 0, 0, 3 }, { 12, 1, 12, 1, 1, 4 }, { 14, 1, 0, 0, 0, 5 },
    };

    for (std::size_t i = 0; i < expectedMid.size(); ++i)
    {
        const auto& slot = mid[i];
        EXPECT_EQ ((std::array<int, 6> { slot.step, slot.lengthSteps, slot.velocityOffset, slot.required, slot.lead, slot.role }),
                   expectedMid[i]) << i;
    }

    for (float complexity : { 0.0f, 0.5f, 0.9f })
    {
        for (bool response : { false, true })
        {
            const auto slots = selectHookTemplate (response, complexity);

            for (std::size_t i = 0; i < slots.size(); ++i)
            {
                const auto& slot = slots[i];
                EXPECT_TRUE (slot.step >= 0 && slot.step <= 15);
                EXPECT_TRUE (slot.lengthSteps == 1 || slot.lengthSteps == 2);
                EXPECT_TRUE (slot.role >= 0 && slot.role <= 6);

                if (i > 0)
                {
                    EXPECT_LT (slots[i - 1].step, slot.step);
                }

                if (slot.step == 0 || slot.step == 8)
                {
                    EXPECT_TRUE (slot.required && slot.lead) << complexity << response << slot.step;
                }
            }
        }
    }
}

TEST (Ostrel4HookStyle, theRoleIndicesFindTheScalesDegreesOrTheNearestOnes)
{
    auto s = plainSettings();

    struct Case
    {
        KSScratchVector<int> pitches;
        KSScratchVector<int> intervals;
        HookRoleIndices indices;
        const char* why;
    };

    const KSScratchVector<Case> cases {
        { cMinor48To72, { 0, 2, 3, 5, 7, 8, 10 }, { 1, 2, 4, 6 }, "natural minor has every degree" },
        // Locrian on C: 0 1 3 5 6 8 10. The fifth is missing: 6 and 8 are both one away, the first wins.
        { { 60, 61, 63, 65, 66, 68, 70 }, { 0, 1, 3, 5, 6, 8, 10 }, { 1, 2, 4, 6 }, "no fifth: the nearest, first on a tie" },
        // Blues on C: 0 3 5 6 7 10. No second: 0 and 3 are both one away from 1 or 2.
        { { 60, 63, 65, 66, 67, 70 }, { 0, 3, 5, 6, 7, 10 }, { 0, 1, 4, 5 }, "no second: the first of the nearest" },
        // Pitches of other octaves fold onto one interval each; the root need not be among them.
        { { 50, 62, 74, 55 }, { 2, 7 }, { 0, 0, 1, 1 }, "D and G only" },
        { {}, {}, { 0, 0, 0, 0 }, "no pitch at all" },
    };

    for (const auto& c : cases)
    {
        const auto intervals = hookIntervalList (s, c.pitches);
        EXPECT_EQ (intervals, c.intervals) << c.why;

        const auto indices = hookRoleIndices (intervals);
        EXPECT_EQ (std::make_tuple (indices.second, indices.third, indices.fifth, indices.seventh),
                   std::make_tuple (c.indices.second, c.indices.third, c.indices.fifth, c.indices.seventh)) << c.why;
    }

    const HookRoleIndices minor { 1, 2, 4, 6 };
    const KSScratchVector<std::pair<int, int>> roles { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 6 }, { 6, 5 }, { 9, 5 } };

    for (const auto& [role, degree] : roles)
        EXPECT_EQ (hookStartingDegree (role, minor), degree) << role;
}

TEST (Ostrel4HookStyle, aDegreeBecomesTheNearestScalePitchOfItsClassAroundTheRangesUpperMiddle)
{
    auto s = plainSettings();
    const KSScratchVector<int> minor { 0, 2, 3, 5, 7, 8, 10 };

    // centre = 48 + 24 x 0.62 = 62.88; p0 moves by round ((62.88 - p0) / 12) octaves.
    struct Case
    {
        int degree, shift, expected;
        const char* why;
    };

    const KSScratchVector<Case> cases {
        { 0, 0, 60, "the root: 2.88 / 12 rounds to 0" },
        { 4, 0, 67, "the fifth" },
        { 7, 0, 60, "one span up is 72, folded back: -9.12 / 12 rounds to -1" },
        { -1, 0, 58, "below the root: 70 - 12" },
        { -8, 0, 58, "two spans down: 46, up one octave" },
        { 0, 1, 72, "an octave shift" },
        { 0, -2, 48, "two octaves down reaches the lowest C of the list" },
        { 4, 1, 67, "79 has no G in the list above 67: the nearest G" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (scaleDegreeToPitch (s, cMinor48To72, minor, c.degree, c.shift), c.expected) << c.why;

    // A class missing from the pitches: the nearest pitch of any class (the lower on a tie).
    EXPECT_EQ (scaleDegreeToPitch (s, { 58, 62 }, minor, 0, 0), 58);

    // No intervals: the pitch nearest the root; no pitches either: the root limited to 0-127.
    EXPECT_EQ (scaleDegreeToPitch (s, { 50, 70 }, {}, 3, 1), 50);
    EXPECT_EQ (scaleDegreeToPitch (s, {}, {}, 3, 1), 60);
    s.rootNote = 140;
    EXPECT_EQ (scaleDegreeToPitch (s, {}, {}, 0, 0), 127);
}

//==============================================================================
TEST (Ostrel4HookStyle, seedOneWithPlainSettingsPlaysTheLowTemplatesKeptByItsDraws)
{
    // Complexity 0 selects the Low templates. Every anchor draw exceeds 0 (anchoring steps
    // 0 and 8 to the root in the call and to the fifth in the response, and every
    // responseEnd slot to the fifth) and every skip draw exceeds 0 too, so lead slots keep
    // their degree; passing motion needs u < 0 and never happens; no octave shift, no
    // jitter, no shortening, no ratchet. What decides is which optional slots stay: u < p
    // with p = 0.5 x density + 0.06 (1 - response) on beat steps, 0.5 elsewhere.
    //
    // mt19937 (1) unit draws in order: 0.9972, 0.9326 (slot 0: anchor, skip), 0.1281
    // (slot 4 kept, p 0.56), 0.9990 (its passing test), 0.2361 (slot 6 kept, p 0.5),
    // 0.3966, 0.3879, 0.6697 (slot 8), 0.9355, 0.8463 (slot 12), 0.3133 (slot 14 kept),
    // 0.5245, 0.4435, 0.2296 (response 0), 0.5344 (response 3 dropped), 0.9140 (response 5
    // dropped), 0.4572, 0.4307 (response 8), 0.9391 (response 10 dropped), 0.7784, 0.7160
    // (response 12).
    //
    // Pitches: root 60, third 63, fifth 67. Velocities 96 + the offsets; lengths 100 per
    // step at gate 1, two steps capped at 180.
    const auto events = hookFor (plainSettings(), 1);

    const KSScratchVector<HookRenderEvent> expected {
        { 0, 180, 60, 112, false, true, 0, 0, "Lead" },
        { 400, 100, 63, 100, false, false, 0, 4, "Normal" },
        { 600, 100, 67, 92, false, false, 0, 6, "Normal" },
        { 800, 180, 60, 108, false, true, 0, 8, "Lead" },
        { 1200, 180, 60, 110, false, true, 0, 12, "Lead" },
        { 1400, 100, 67, 94, false, false, 0, 14, "Normal" },
        { 1600, 180, 67, 108, false, true, 0, 16, "Lead" },
        { 2400, 100, 67, 106, false, true, 0, 24, "Lead" },
        { 2800, 180, 67, 112, false, true, 0, 28, "Lead" },
    };

    ASSERT_EQ (events.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (events[i], expected[i]) << i;
        EXPECT_STREQ (events[i].articulation, expected[i].articulation) << i;
    }

    // The same settings and seed give the same hook.
    EXPECT_EQ (hookFor (plainSettings(), 1), events);
}

TEST (Ostrel4HookStyle, seed5489WithHooksValuesDrawsEveryDecisionInOrder)
{
    // Hook's values (complexity 0.68: the Mid call; expression 0.32; density 0.78; response
    // 0.82; accent 0.85; gate 0.78; jitter 10) on a 16-step range in C minor around 60.
    // Thresholds: anchor u > 0.374, skip u > 0.238, passing u < 0.2163, octave u < 0.1912
    // then up when u < 0.66, shortening u < 0.032, slide choice u < 0.092; optional slots
    // off the beat keep with p = 0.84 x 0.78 + 0.82 x 0.16 x 0.68 = 0.7444. Jitter: outputs
    // masked to 31, redrawn above 20, minus 10. mt19937 (5489), per slot:
    //  0  anchor 0.1355, skip 0.8350; octave 0.9689; jitter 5 (-5); short 0.6324; slide 0.0975
    //  2  keep 0.2785; passing 0.5469; octave 0.9575; jitter 4 (-6); short 0.9677; slide 0.7258
    //  4  passing 0.9811; octave 0.1099 then 0.7981: down; jitter 28, 27, 28, 13 (+3);
    //     short 0.1125; slide 0.6398
    //  7  keep 0.8784: dropped
    //  8  anchor 0.5037 (degree 0), skip 0.7979; octave 0.3613; jitter 5 (-5); 0.9340; 0.6787
    //  11 keep 0.7577: dropped
    //  12 anchor 0.7431 (not step 0 or 8), skip 0.3922; octave 0.6555; jitter 11 (+1);
    //     0.3019; 0.7973
    //  14 keep 0.3166; passing 0.8724; octave 0.1491 then 0.9941: down; jitter 9 (-1);
    //     0.6948; 0.3171
    // Pitches: root 60, third 63, fifth 67 (an octave down: 55), seventh 70 (folded to 58,
    // an octave down 46, whose nearest Bb is 58). Velocities 96 + round (offset x 0.85) +
    // jitter; every length 0.25 x 0.78 x 400 = 78.
    const auto events = hookFor (hookSettings(), 5489, 0, 16);

    const KSScratchVector<HookRenderEvent> expected {
        { 0, 78, 60, 106, false, true, 0, 0, "Lead" },        // 96 + 15 - 5
        { 200, 78, 63, 88, false, false, 0, 2, "Normal" },    // 96 - 2 - 6
        { 400, 78, 55, 106, false, false, 0, 4, "Normal" },   // 96 + 7 + 3
        { 800, 78, 60, 103, false, true, 0, 8, "Lead" },      // 96 + 12 - 5
        { 1200, 78, 67, 107, false, true, 0, 12, "Lead" },    // 96 + 10 + 1
        { 1400, 78, 58, 95, false, false, 0, 14, "Normal" },  // 96 + 0 - 1
    };

    EXPECT_EQ (events, expected);
}

TEST (Ostrel4HookStyle, thePlaybackRangeDecidesWhichPhrasesPlay)
{
    const auto s = hookSettings();

    for (std::uint32_t seed = 1; seed <= 100; ++seed)
    {
        // 16 steps or fewer: the call alone; 12 steps drop every slot from step 12 on.
        for (const auto& e : hookFor (s, seed, 0, 16))
            ASSERT_LT (e.step, 16);

        for (const auto& e : hookFor (s, seed, 0, 12))
            ASSERT_LT (e.step, 12);

        // 17 steps: the response's first slot (required) at step 16, nothing after it.
        const auto seventeen = hookFor (s, seed, 0, 17);
        ASSERT_TRUE (hasStep (seventeen, 16));
        ASSERT_EQ (seventeen.back().step, 16);

        // A range starting at step 4 moves the notes, not the slot steps.
        for (const auto& e : hookFor (s, seed, 4, 32))
            ASSERT_EQ (e.start, (4 + e.step) * 100 + (e.hit == 1 ? 50 : 0));
    }

    // Twelve steps hold the same first slots as sixteen, drawn the same way.
    const auto sixteen = hookFor (s, 3, 0, 16);
    auto twelve = hookFor (s, 3, 0, 12);
    KSScratchVector<HookRenderEvent> firstOfSixteen;
    std::copy_if (sixteen.begin(), sixteen.end(), std::back_inserter (firstOfSixteen), [] (auto& e) { return e.step < 12; });

    // The last kept note of the twelve is not cut by a slot that no longer exists.
    ASSERT_FALSE (twelve.empty());
    twelve.back().length = firstOfSixteen.back().length;
    EXPECT_EQ (twelve, firstOfSixteen);
}

TEST (Ostrel4HookStyle, hooksOwnValuesKeepTheRequiredSlotsAndNeverRatchet)
{
    // Hook: complexity 0.68 (Mid templates, no ratchet, no seven-degree move) and
    // expression 0.32. Required call slots 0, 4, 8, 12; required response slots 16, 24, 28
    // and the responseEnd slot 31, which is never dropped although it is optional.
    const auto s = hookSettings();
    ASSERT_FLOAT_EQ (s.complexity, 0.68f);

    for (std::uint32_t seed = 1; seed <= 300; ++seed)
    {
        const auto events = hookFor (s, seed);

        for (int step : { 0, 4, 8, 12, 16, 24, 28, 31 })
            ASSERT_TRUE (hasStep (events, step)) << seed << " " << step;

        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];
            ASSERT_FALSE (e.ratchet);
            ASSERT_EQ (e.hit, 0);
            ASSERT_GE (e.velocity, 1);
            ASSERT_LE (e.velocity, 127);
            ASSERT_TRUE (std::binary_search (cMinor48To72.begin(), cMinor48To72.end(), e.pitch));
            ASSERT_LE (e.length, 180);
            ASSERT_STREQ (e.articulation, e.lead ? "Lead" : "Normal");

            // Lengths are at least 12 unless cut to end where the next note starts.
            if (i + 1 < events.size())
            {
                ASSERT_LE (e.start + e.length, events[i + 1].start);
                ASSERT_TRUE (e.length >= 12 || e.start + e.length == events[i + 1].start);
            }
            else
            {
                ASSERT_GE (e.length, 12);
            }
        }
    }
}

TEST (Ostrel4HookStyle, ratchetHitsKeepTheirLengthWhileOtherNotesAreCut)
{
    // Complexity 1 (High templates) with an expression of 10: every shortening draw
    // succeeds (W = 1) and so does every ratchet draw; with a riff of 2 beats only slots
    // up to step 7 may ratchet ((f + 1) x 0.25 <= 2). Gate 1.5: hits of 75, notes of 150.
    auto s = plainSettings();
    s.complexity = 1.0f;
    s.expression = 10.0f;
    s.gate = 1.5f;
    s.lengthBeats = 2.0;
    s.velocity = 5;   // the second hit's velocity - 10 stays unclamped in the events

    for (std::uint32_t seed = 1; seed <= 50; ++seed)
    {
        const auto events = hookFor (s, seed, 0, 16);
        ASSERT_FALSE (events.empty());

        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];

            if (e.step <= 7)
            {
                ASSERT_TRUE (e.ratchet) << seed << " " << e.step;
                ASSERT_EQ (e.length, 75);
                ASSERT_STREQ (e.articulation, "Ratchet");

                if (e.hit == 1)
                {
                    ASSERT_EQ (e.start, events[i - 1].start + 50);
                    ASSERT_EQ (e.velocity, events[i - 1].velocity - 10);
                }
            }
            else
            {
                ASSERT_FALSE (e.ratchet);
                const auto gap = i + 1 < events.size() ? events[i + 1].start - e.start : 150;
                ASSERT_EQ (e.length, std::min (150, gap));
            }
        }
    }
}

//==============================================================================
TEST (Ostrel4HookStyle, theHookIsWrittenIntoTheLaneWithItsRawVelocitiesInTheDetails)
{
    auto s = plainSettings();
    s.complexity = 1.0f;
    s.expression = 10.0f;
    s.velocity = 5;

    // First step 20 of a 32-step range: notes from step 32 on (engine step 3200) are dropped
    // with their details.
    Rig rig;
    auto& lane = rig.lane();
    prepareLaneForOstrel4Engine (lane, s);

    std::mt19937 engine (9);
    generateHookNotes (lane, s, engine, cMinor48To72, 20, 32);

    std::mt19937 again (9);
    KSScratchVector<HookRenderEvent> inside;

    for (const auto& e : buildHookEvents (s, again, cMinor48To72, 20, 32))
        if (e.start < 3200)
            inside.push_back (e);

    const auto content = LaneContent::of (lane);
    ASSERT_FALSE (inside.empty());
    ASSERT_TRUE (std::any_of (inside.begin(), inside.end(), [] (auto& e) { return e.velocity < 1; }));
    ASSERT_EQ (content.notes.size(), inside.size());
    ASSERT_EQ (content.details.size(), inside.size());

    std::map<int, int> volumeAtStep;

    for (std::size_t i = 0; i < inside.size(); ++i)
    {
        const auto& e = inside[i];
        EXPECT_EQ (content.notes[i], note (e.start, std::min (e.length, 3200 - e.start), e.pitch)) << i;

        const auto& d = content.details[i];
        EXPECT_EQ (d.velocity, e.velocity) << i;
        EXPECT_EQ (d.tag, e.lead ? 1 : 0) << i;
        EXPECT_EQ (d.generated, 1) << i;
        EXPECT_EQ (d.detailA, e.hit) << i;
        EXPECT_EQ (d.detailB, e.step) << i;
        EXPECT_STREQ (d.articulation, e.articulation) << i;

        volumeAtStep[e.start / 100] = std::clamp (e.velocity, 1, 127);
    }

    for (const auto& [step, volume] : volumeAtStep)
    {
        EXPECT_EQ (content.steps[static_cast<std::size_t> (step)].volume, volume) << step;
        EXPECT_EQ (content.velocities[static_cast<std::size_t> (step)], volume) << step;
    }
}

TEST (Ostrel4HookStyle, withoutScalePitchesEveryNoteSitsOnTheRoot)
{
    auto s = hookSettings();
    s.rootNote = 61;

    for (const auto& e : hookFor (s, 5, 0, 32, {}))
        EXPECT_EQ (e.pitch, 61);

    s.rootNote = -3;

    for (const auto& e : hookFor (s, 5, 0, 32, {}))
        EXPECT_EQ (e.pitch, 0);
}

//==============================================================================
TEST (Ostrel4HookStyle, generatePatternRunsTheStyleEndToEndAndHybridsHookIsTheSame)
{
    for (std::int64_t laneSeed : { 5, 31337 })
    {
        Rig rig;
        rig.host.styleName = "Hook";
        auto& lane = rig.lane();
        lane.getRandom().setSeed (laneSeed);

        const auto predicted = predictStyleGeneration (lane, Ostrel4Style::hook, "Hook");
        const auto seed = predicted.seed;
        const auto range = predicted.range;
        const auto& settings = predicted.settings;

        ASSERT_TRUE (lane.generatePattern (KSMode::all));
        EXPECT_TRUE (rig.host.errors.empty());
        EXPECT_EQ (lane.getDice().getPitchRange(), range);

        // The hook drawn from a fresh engine seeded with the generation seed; its pitches are
        // scale pitches, so the snap afterwards moves nothing.
        std::mt19937 engine (seed);
        const auto events = buildHookEvents (settings, engine,
                                             buildScalePitchesInRange (lane.getScale(), settings.lowNote, settings.highNote),
                                             lane.getRange().start, lane.getRange().getLength());

        const auto content = LaneContent::of (lane);
        ASSERT_FALSE (events.empty());
        ASSERT_EQ (content.notes.size(), events.size());

        for (std::size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (content.notes[i], note (events[i].start, events[i].length, events[i].pitch)) << i;
            EXPECT_EQ (content.details[i].velocity, events[i].velocity) << i;
        }

        // Hybrid hands the same seed to Hook whenever it picks it. Which lane seeds make it
        // pick Hook depends on the standard library, so they are searched for.
        int hybridHooks = 0;

        for (std::int64_t hybridSeed = laneSeed; hybridSeed < laneSeed + 400 && hybridHooks < 3; ++hybridSeed)
        {
            Rig probe;
            probe.lane().getRandom().setSeed (hybridSeed);
            std::mt19937 pick (static_cast<std::uint32_t> (probe.lane().getRandom().nextInt()));

            if (pickHybridSubstyle (pick) != Ostrel4Style::hook)
                continue;

            ++hybridHooks;

            Rig hybrid, hook;
            hybrid.host.styleName = "Hybrid";
            hook.host.styleName = "Hook";
            hybrid.lane().getRandom().setSeed (hybridSeed);
            hook.lane().getRandom().setSeed (hybridSeed);

            ASSERT_TRUE (hybrid.lane().generatePattern (KSMode::all));
            ASSERT_TRUE (hook.lane().generatePattern (KSMode::all));
            EXPECT_EQ (LaneContent::of (hybrid.lane()), LaneContent::of (hook.lane())) << hybridSeed;
        }

        EXPECT_GT (hybridHooks, 0);
    }
}
