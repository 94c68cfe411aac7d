#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4LeadArpsStyle.h"
#include "generation/Ostrel4ScalePitches.h"
#include "generation/Ostrel4Style.h"

#include <climits>
#include <cstring>
#include <map>
#include <set>

using namespace GenerationTest;

// The expected riffs below are worked out by hand from the style's rules and the raw
// outputs of std::mt19937, whose sequence the C++ standard fixes (seed 5489 starts
// 3499211612, 581869302, 3890346734, 3586334585, 545404204). Every draw the style makes is
// defined on those raw outputs, so these riffs are the same with every standard library.

namespace
{
    /** Lead Arps' own settings for a lane in C minor (scale 4) over 55-88: root 60,
        complexity 0.78, density 0.74, expression 0.45, response 0.62, accent 0.78, gate 0.78,
        velocity 94, jitter 10, slides, bends and ratchets allowed.
    */
    Ostrel4PortableGenerationSettings leadArpsSettings (KSSequencerRange stepRange = {})
    {
        return buildOstrel4PortableGenerationSettings ("Lead Arps", 55, 88, 0, 4, stepRange);
    }

    /** The same with complexity 0.5 and no jitter: no octave-lift (needs > 0.75), ratchet
        (> 0.68), slide (> 0.7), bend (> 0.82) or jitter draw is taken, so a riff costs only
        its lane, mode, candidate and shape-rotation draws.
    */
    Ostrel4PortableGenerationSettings plainSettings (KSSequencerRange stepRange = {})
    {
        auto s = leadArpsSettings (stepRange);
        s.complexity = 0.5f;
        s.velocityJitter = 0;
        return s;
    }

    /** C natural minor between 55 and 88. */
    const KSScratchVector<int> cMinor55To88 { 55, 56, 58, 60, 62, 63, 65, 67, 68, 70, 72, 74, 75, 77, 79, 80, 82, 84, 86, 87 };

    /** One lane note as the style should write it, with its details. */
    struct Written
    {
        int start, length, pitch, velocity;
        bool accent;
        int hit, step;
        const char* articulation;
    };

    /** Generates into a prepared lane and checks its notes, details, step volumes and
        velocity-lane entries against the expectation.
    */
    void expectGeneratedLane (const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine,
                              const KSScratchVector<Written>& expected)
    {
        Rig rig;
        auto& lane = rig.lane();
        const auto pitches = prepareLaneForOstrel4Engine (lane, settings);
        ASSERT_EQ (pitches, cMinor55To88);

        generateLeadArpsNotes (lane, settings, engine, pitches);

        const auto content = LaneContent::of (lane);
        ASSERT_EQ (content.notes.size(), expected.size());
        ASSERT_EQ (content.details.size(), expected.size());

        std::map<int, int> lastVelocityAtStep;

        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            const auto& e = expected[i];
            const auto& d = content.details[i];
            EXPECT_EQ (content.notes[i], note (e.start, e.length, e.pitch)) << "note " << i;
            EXPECT_EQ (d.velocity, e.velocity) << "note " << i;
            EXPECT_EQ (d.tag, e.accent ? 1 : 0) << "note " << i;
            EXPECT_EQ (d.generated, 1) << "note " << i;
            EXPECT_EQ (d.detailA, e.hit) << "note " << i;
            EXPECT_EQ (d.detailB, e.step) << "note " << i;
            EXPECT_STREQ (d.articulation, e.articulation) << "note " << i;
            lastVelocityAtStep[e.start / 100] = e.velocity;
        }

        for (const auto& [step, velocity] : lastVelocityAtStep)
        {
            EXPECT_EQ (content.steps[static_cast<std::size_t> (step)].volume, velocity) << "step " << step;
            EXPECT_EQ (content.velocities[static_cast<std::size_t> (step)], velocity) << "step " << step;
        }
    }

    std::uint32_t nextOutput (std::mt19937& engine)
    {
        return static_cast<std::uint32_t> (engine());
    }

    bool contains (const KSScratchVector<int>& values, int v)
    {
        return std::find (values.begin(), values.end(), v) != values.end();
    }
}

//==============================================================================
TEST (Ostrel4LeadArpsStyle, unitAndIntegerDrawsAreDefinedOnTheRawEngineOutputs)
{
    {
        std::mt19937 engine (5489);
        EXPECT_FLOAT_EQ (leadArpUnitDraw (engine), 3499211612.0f / 4294967296.0f);
        EXPECT_EQ (nextOutput (engine), 581869302u);
    }
    {
        // Seed 5 starts 953453411 (low two bits 3), 236996814 (2): [0, 2] masks with 3,
        // rejects the 3 and takes the 2.
        std::mt19937 engine (5);
        EXPECT_EQ (leadArpIntegerDraw (engine, 0, 2), 2);
        EXPECT_EQ (nextOutput (engine), 3739766767u);
    }
    {
        // A range of one value draws nothing.
        std::mt19937 engine (5);
        EXPECT_EQ (leadArpIntegerDraw (engine, 7, 7), 7);
        EXPECT_EQ (leadArpIntegerDraw (engine, 9, 3), 9);   // an empty range neither
        EXPECT_EQ (nextOutput (engine), 953453411u);
    }
    {
        // [-3, 17] holds 21 values: mask 31; 953453411 & 31 = 3.
        std::mt19937 engine (5);
        EXPECT_EQ (leadArpIntegerDraw (engine, -3, 17), 0);
    }
    {
        // The whole int range takes the output as it is.
        std::mt19937 engine (5489);
        EXPECT_EQ (leadArpIntegerDraw (engine, INT_MIN, INT_MAX), static_cast<int> (3499211612LL + INT_MIN));
    }
}

TEST (Ostrel4LeadArpsStyle, aWeightedIndexCountsNegativeWeightsAsZeroAndFallsBackToAnIntegerDraw)
{
    {
        // u = 0.8147 of total 1.0: running sums 0.5, 0.5, 1.0; the negative entry is never hit.
        std::mt19937 engine (5489);
        const float weights[] { 0.5f, -1.0f, 0.5f };
        EXPECT_EQ (leadArpWeightedIndex (weights, engine), 2u);
        EXPECT_EQ (nextOutput (engine), 581869302u);
    }
    {
        // u = 0.1355 of total 2.0 = 0.271: the first running sum (1.0) reaches it.
        std::mt19937 engine (5489);
        engine.discard (1);
        const float weights[] { 1.0f, 1.0f };
        EXPECT_EQ (leadArpWeightedIndex (weights, engine), 0u);
    }
    {
        // No positive weight: an integer draw over the three indexes (seed 5: 3 rejected, 2).
        std::mt19937 engine (5);
        const float weights[] { 0.0f, -2.0f, 0.0f };
        EXPECT_EQ (leadArpWeightedIndex (weights, engine), 2u);
        EXPECT_EQ (nextOutput (engine), 3739766767u);
    }
    {
        std::mt19937 engine (5);
        EXPECT_EQ (leadArpWeightedIndex ({}, engine), 0u);
        EXPECT_EQ (nextOutput (engine), 953453411u);
    }
}

TEST (Ostrel4LeadArpsStyle, slotsAreClampedIntoThePhraseOnePerStepWithoutOverlap)
{
    struct Case
    {
        const char* what;
        LeadArpRhythm slots;
        int limit;
        LeadArpRhythm expected;
    };

    const KSScratchVector<Case> cases {
        { "a negative step starts at 0 and ends at the next slot",
          { { -2, 3, 0.5f }, { 1, 1, 0.6f } }, 8, { { 0, 1, 0.5f }, { 1, 1, 0.6f } } },
        { "slots from the limit on are dropped, lengths end at the limit",
          { { 6, 4, 0.5f }, { 8, 1, 0.9f } }, 8, { { 6, 2, 0.5f } } },
        { "of equal steps the heaviest stays, the first of equal weights",
          { { 2, 1, 0.5f }, { 2, 3, 0.9f }, { 2, 2, 0.9f } }, 8, { { 2, 3, 0.9f } } },
        { "slots are sorted by step",
          { { 5, 1, 0.5f }, { 0, 8, 0.7f } }, 16, { { 0, 5, 0.7f }, { 5, 1, 0.5f } } },
        { "a length of 0 becomes 1",
          { { 3, 0, 0.5f } }, 8, { { 3, 1, 0.5f } } },
        { "the tail's slots for one remaining step",
          { { 0, 2, 0.86f }, { 4, 2, 0.78f } }, 1, { { 0, 1, 0.86f } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (leadArpClampSlots (c.slots, c.limit), c.expected) << c.what;

    const int shape[] { 4, 0 };
    EXPECT_EQ (leadArpRepeatedShape (shape, 3), (KSScratchVector<int> { 4, 0, 4 }));
    EXPECT_TRUE (leadArpRepeatedShape ({}, 3).empty());
    EXPECT_TRUE (leadArpRepeatedShape (shape, 0).empty());
}

TEST (Ostrel4LeadArpsStyle, theRiffTimingComesFromLengthAndStepBeats)
{
    struct Case
    {
        double lengthBeats, stepBeats;
        int steps, phraseSteps;
        double usedStepBeats;
    };

    const KSScratchVector<Case> cases {
        { 8.0, 0.25, 32, 16, 0.25 },
        { 8.0, 0.5, 16, 8, 0.5 },
        { 8.0, 8.0 / 33.0, 33, 16, 8.0 / 33.0 },
        { 0.0, -1.0, 32, 16, 0.25 },         // not positive: 8 beats of 0.25
        { 8.0, 8.0, 1, 1, 8.0 },
        { 1.0, 0.4, 3, 1, 0.4 },             // 2.5 rounds away from zero
    };

    for (const auto& c : cases)
    {
        auto s = leadArpsSettings();
        s.lengthBeats = c.lengthBeats;
        s.stepBeats = c.stepBeats;
        const auto n = leadArpNormalizedSettings (s);
        EXPECT_EQ (n.steps, c.steps) << c.lengthBeats << " / " << c.stepBeats;
        EXPECT_EQ (n.phraseSteps, c.phraseSteps) << c.lengthBeats << " / " << c.stepBeats;
        EXPECT_EQ (n.stepBeats, c.usedStepBeats);
    }
}

TEST (Ostrel4LeadArpsStyle, theAnchorIsTheScalePitchNearestTheRootInsideTheRange)
{
    auto s = leadArpsSettings();
    EXPECT_EQ (leadArpPitchContext (s, cMinor55To88).anchor, 60);

    s.rootNote = 61;    // between 60 and 62: the lower
    EXPECT_EQ (leadArpPitchContext (s, cMinor55To88).anchor, 60);

    s.rootNote = 40;    // below the range: from 55
    EXPECT_EQ (leadArpPitchContext (s, cMinor55To88).anchor, 55);

    s.rootNote = 100;   // no scale pitches: the root limited to the range
    EXPECT_EQ (leadArpPitchContext (s, {}).anchor, 88);

    s.scaleId = 70;     // a user scale reads as natural minor
    EXPECT_EQ (leadArpPitchContext (s, {}).intervals, (KSScratchVector<int> { 0, 2, 3, 5, 7, 8, 10 }));
}

//==============================================================================
TEST (Ostrel4LeadArpsStyle, seed5489WithPlainSettingsGivesLane7Mode3)
{
    // Lane weights (density 0.74, response 0.62, complexity 0.5, expression 0.45):
    // 0.1592 0.151 0.156 0.1496 0.13 0.19 0.107 0.13 0.15, running sums ... 1.0428 (lane 6),
    // 1.1728 (lane 7), total 1.3228.
    // #1 u = 0.8147: x = 1.0777 -> lane 7.  #2 u = 0.1355 < 0.55 -> mode 3.
    // #3 3890346734 & 3 = 2 -> the third candidate of lane 7 (L1, L2, L5): L5.
    // #4 u = 0.835 >= 0.25 -> the shape 0 2 4 6 7 5 4 2 is not rotated.
    // Call: L5 (0,2,.80) (4,1,.66) (5,1,.76) (8,2,.88) (12,2,.74), shape 0 2 4 6 7.
    // Response (mode 3): the call's rhythm with 7 6 4 3 2, its last value set to 0.
    // Degrees of C minor from root 60: 0 -> 60, 2 -> 63, 3 -> 65, 4 -> 67, 6 -> 70, 7 -> 72.
    // Velocity 94 + round (weight x 0.78 x 16): .80 -> 104, .66 -> 102, .76 -> 103,
    // .88 -> 105 (the only accent), .74 -> 103. Length 0.78 of the slot: 78 per step.
    std::mt19937 engine (5489);

    expectGeneratedLane (plainSettings(), engine, {
        { 0, 156, 60, 104, false, 0, 0, "Lead" },
        { 400, 78, 63, 102, false, 0, 4, "Lead" },
        { 500, 78, 67, 103, false, 0, 5, "Lead" },
        { 800, 156, 70, 105, true, 0, 8, "Lead" },
        { 1200, 156, 72, 103, false, 0, 12, "Lead" },
        { 1600, 156, 72, 104, false, 0, 16, "Lead" },
        { 2000, 78, 70, 102, false, 0, 20, "Lead" },
        { 2100, 78, 67, 103, false, 0, 21, "Lead" },
        { 2400, 156, 65, 105, true, 0, 24, "Lead" },
        { 2800, 156, 60, 103, false, 0, 28, "Lead" },
    });

    EXPECT_EQ (nextOutput (engine), 545404204u);   // exactly four draws were taken
}

TEST (Ostrel4LeadArpsStyle, seed4WithPlainSettingsGivesLane8WhoseResponseIsAnOctaveUp)
{
    // #1 u = 0.967: x = 1.279 > 1.1728 -> lane 8.  #2 u = 0.9006 over 0.25 0.25 0.13 0.12 0.25
    // (running 0.25 0.5 0.63 0.75 1.0) -> index 4 -> mode 8.
    // #3 & 3 = 3 is rejected, #4 & 3 = 1 -> the second candidate of lane 8 (L3, L4, L6): L4.
    // #5 u = 0.9727: no rotation of 0 0 4 6 4 7 4 0.
    // Mode 8 answers with L4 too and the shape 0 7 4 7 6 4 0 (0), one octave up for lane 8:
    // degree 7 wraps to degree 0 two octaves up (84), 6 -> 70 + 12, 4 -> 67 + 12.
    // Weights .96 .88 .90 .98 .78 .86 .92 .82 give 106 105 105 106 104 105 105 104; all but
    // .78 and .82 are accents.
    std::mt19937 engine (4);

    expectGeneratedLane (plainSettings(), engine, {
        { 0, 78, 60, 106, true, 0, 0, "Lead" },
        { 200, 78, 60, 105, true, 0, 2, "Lead" },
        { 400, 78, 67, 105, true, 0, 4, "Lead" },
        { 600, 78, 70, 106, true, 0, 6, "Lead" },
        { 800, 78, 67, 104, false, 0, 8, "Lead" },
        { 1000, 78, 72, 105, true, 0, 10, "Lead" },
        { 1200, 156, 67, 105, true, 0, 12, "Lead" },
        { 1500, 78, 60, 104, false, 0, 15, "Lead" },
        { 1600, 78, 72, 106, true, 0, 16, "Lead" },
        { 1800, 78, 84, 105, true, 0, 18, "Lead" },
        { 2000, 78, 79, 105, true, 0, 20, "Lead" },
        { 2200, 78, 84, 106, true, 0, 22, "Lead" },
        { 2400, 78, 82, 104, false, 0, 24, "Lead" },
        { 2600, 78, 79, 105, true, 0, 26, "Lead" },
        { 2800, 156, 72, 105, true, 0, 28, "Lead" },
        { 3100, 78, 72, 104, false, 0, 31, "Lead" },
    });

    EXPECT_EQ (nextOutput (engine), 3674863976u);   // five draws
}

TEST (Ostrel4LeadArpsStyle, seed5WithLeadArpsSettingsDrawsOctavesRatchetsAndJitterInOrder)
{
    // Lane weights at complexity 0.78: running sums 0.1592 0.3102 ... total 1.3732.
    // #1 u = 0.2220: x = 0.3048 <= 0.3102 -> lane 1.  #2 u = 0.0552 < 0.5 -> mode 2.
    // #3 & 3 = 3 rejected, #4 & 3 = 1 -> L6 of lane 1 (L2, L6, L5).
    // #5 u = 0.2067 < 0.25 and #6 & 3 = 2: the shape 0 2 4 5 4 2 1 2 4 rotates to
    // 4 5 4 2 1 2 4 0 2; the call shape is its first 7: 4 5 4 2 1 2 4.
    // Mode 2: the response is L6 one step later (the slot on 14 is cut to 1 at 15), shape
    // base + 1 up to index 3, base - 1 after: 5 6 5 3 0 1, last set to 0.
    // Per slot: octave draw (lift when u < 0.135), ratchet draw when it spans 2 steps or
    // more (ratchet when u < 0.18775; in the response only before step 28), then per hit a
    // jitter in [0, 20] - 10 (mask 31, rejecting 21-31) and, in the response, a slide draw
    // (slide when u < 0.104); no bend draw at 0.78.
    //   step 0:  #7 .9186, #8 .9794, #9 8 -> -2: 67, 94 + 11 - 2 = 103
    //   step 3:  #10 .0898 lift, #11 .6117, #12 30 #13 27 rejected, #14 16 -> +6: 80 (degree 5 up), 112
    //   step 6:  #15 .5184, #16 .4866, #17 7 -> -3: 67, 101
    //   step 8:  #18 .9908, #19 .187721 ratchet; hits #20 17 -> +7 and #21 21 rejected, #22 7 -> -3:
    //            63 at 800 and 950 (each 0.78 of half of 3 steps = 117), 112 and 102
    //   step 11: #23 .7384, no ratchet draw (1 step), #24 27 rejected, #25 12 -> +2: 62, 106
    //   step 12: #26 .2425, #27 .1583 ratchet; #28 1 -> -9, #29 15 -> +5: 63 at 1200 and 1300, 95 and 109
    //   step 14: #30 .1109 lift, #31 .2741, #32 22 #33 29 rejected, #34 18 -> +8: 79, 113
    //   step 17: #35 .2961, #36 .8779, #37 9 -> -1, slide #38 .5237: 68, 104
    //   step 20: #39 .5798, #40 .4921, #41 30 rejected, #42 1 -> -9, slide #43 .2658: 70, 97
    //   step 23: #44 .0146 lift, #45 .2847, #46 14 -> +4, slide #47 .2536: 80, 108
    //   step 25: #48 .8266, #49 .3276, #50 16 -> +6, slide #51 .1442: 65, 111
    //   step 28: #52 .8924, #53 4 -> -6, slide #54 .9580: 60, 98
    //   step 29: #55 .9639, #56 .5613 (no ratchet from 28 on anyway), #57 31 rejected, #58 2 -> -8,
    //            slide #59 .1884: 62, 96
    //   step 31: #60 .9960, #61 9 -> -1, slide #62 .4774: 60, 104
    std::mt19937 engine (5);

    expectGeneratedLane (leadArpsSettings(), engine, {
        { 0, 234, 67, 103, true, 0, 0, "Lead" },
        { 300, 234, 80, 112, true, 0, 3, "Lead" },
        { 600, 156, 67, 101, false, 0, 6, "Lead" },
        { 800, 117, 63, 112, true, 0, 8, "Ratchet" },
        { 950, 117, 63, 102, true, 1, 8, "Ratchet" },
        { 1100, 78, 62, 106, false, 0, 11, "Lead" },
        { 1200, 78, 63, 95, false, 0, 12, "Ratchet" },
        { 1300, 78, 63, 109, false, 1, 12, "Ratchet" },
        { 1400, 156, 79, 113, true, 0, 14, "Lead" },
        { 1700, 234, 68, 104, true, 0, 17, "Lead" },
        { 2000, 234, 70, 97, true, 0, 20, "Lead" },
        { 2300, 156, 80, 108, false, 0, 23, "Lead" },
        { 2500, 234, 65, 111, true, 0, 25, "Lead" },
        { 2800, 78, 60, 98, false, 0, 28, "Lead" },
        { 2900, 156, 62, 96, false, 0, 29, "Lead" },
        { 3100, 78, 60, 104, true, 0, 31, "Lead" },
    });

    EXPECT_EQ (nextOutput (engine), 878559379u);   // output #63: 62 draws were taken
}

TEST (Ostrel4LeadArpsStyle, sixteenStepsUseTheShortTables)
{
    // As seed 5489 above (lane 7, mode 3, third candidate, no rotation), now S5:
    // (0,2,.80) (4,2,.88) (6,2,.72) with shape 0 2 4, answered by 7 6 0 eight steps later.
    // A step is half a beat: 200 engine steps, a two-step slot sounds 0.78 x 1 beat = 312.
    std::mt19937 engine (5489);

    expectGeneratedLane (plainSettings ({ 0, 15 }), engine, {
        { 0, 312, 60, 104, false, 0, 0, "Lead" },
        { 800, 312, 63, 105, true, 0, 4, "Lead" },
        { 1200, 312, 67, 103, false, 0, 6, "Lead" },
        { 1600, 312, 72, 104, false, 0, 8, "Lead" },
        { 2400, 312, 70, 105, true, 0, 12, "Lead" },
        { 2800, 312, 60, 103, false, 0, 14, "Lead" },
    });
}

TEST (Ostrel4LeadArpsStyle, thirtyTwoStepsAreOneBlockAndThirtyThreeAddAOneStepTail)
{
    for (std::uint32_t seed = 1; seed <= 60; ++seed)
    {
        std::mt19937 engine32 (seed), engine33 (seed);
        const auto riff32 = buildLeadArpsRiff (plainSettings(), engine32, cMinor55To88);
        const auto riff33 = buildLeadArpsRiff (plainSettings ({ 0, 32 }), engine33, cMinor55To88);

        ASSERT_FALSE (riff32.events.empty());
        EXPECT_LT (riff32.events.back().step, 32) << seed;
        ASSERT_EQ (riff33.events.size(), riff32.events.size() + 1) << seed;

        // Up to the tail, the same notes on the same steps: the tail takes the last draws.
        for (std::size_t i = 0; i < riff32.events.size(); ++i)
        {
            const auto& a = riff32.events[i];
            const auto& b = riff33.events[i];
            EXPECT_EQ (std::tie (a.step, a.pitch, a.velocity, a.hitIndex, a.accent), std::tie (b.step, b.pitch, b.velocity, b.hitIndex, b.accent));
        }

        // The tail: slot (0,2,0.86) cut to one step at step 32, degree 4 (67) as a response,
        // an octave up where responses are (modes 4 and 9, lane 8); velocity 94 + 11.
        const auto& tail = riff33.events.back();
        const bool up = riff33.responseMode == 4 || riff33.responseMode == 9 || riff33.styleLane == 8;
        EXPECT_EQ (tail.step, 32);
        EXPECT_EQ (tail.pitch, up ? 79 : 67) << seed;
        EXPECT_EQ (tail.velocity, 105);
        EXPECT_TRUE (tail.accent);
        EXPECT_DOUBLE_EQ (tail.start, 32 * 8.0 / 33.0);
        EXPECT_NEAR (tail.length, 0.78 * 8.0 / 33.0, 1.0e-6);
    }
}

TEST (Ostrel4LeadArpsStyle, everyRiffFollowsTheLaneModeRangeAndTimingRules)
{
    const std::map<int, std::set<int>> modesOfLane {
        { 0, { 0, 4 } }, { 1, { 0, 2 } }, { 2, { 1, 2 } }, { 3, { 3, 6 } }, { 4, { 4, 8 } },
        { 5, { 2, 7 } }, { 6, { 1, 3 } }, { 7, { 3, 5 } }, { 8, { 1, 4, 6, 8, 9 } },
    };

    // A response that leans on the call (0.9) and full complexity: the call moves one step
    // later nearly always, so mode 2 meets call slots on the phrase's last step.
    auto shifting = leadArpsSettings();
    shifting.responseAmount = 0.9f;
    shifting.complexity = 1.0f;
    shifting.expression = 1.0f;

    std::set<int> lanesSeen, modesSeen;
    int lastStepCallsDropped = 0;
    int slides = 0;
    int ratchets = 0;

    for (const auto& settings : { leadArpsSettings(), shifting })
    {
        for (std::uint32_t seed = 0; seed < 400; ++seed)
        {
            std::mt19937 engine (seed), again (seed);
            const auto riff = buildLeadArpsRiff (settings, engine, cMinor55To88);
            const auto same = buildLeadArpsRiff (settings, again, cMinor55To88);
            ASSERT_EQ (riff.events, same.events) << seed;

            lanesSeen.insert (riff.styleLane);
            modesSeen.insert (riff.responseMode);
            ASSERT_EQ (modesOfLane.at (riff.styleLane).count (riff.responseMode), 1u) << seed;

            std::set<int> callSteps, responseSteps;

            for (std::size_t i = 0; i < riff.events.size(); ++i)
            {
                const auto& e = riff.events[i];
                EXPECT_TRUE (contains (cMinor55To88, e.pitch)) << seed;
                EXPECT_TRUE (e.velocity >= 1 && e.velocity <= 127);
                EXPECT_TRUE (e.step >= 0 && e.step < 32);
                EXPECT_GT (e.length, 0.0);

                if (i + 1 < riff.events.size())
                {
                    EXPECT_LE (e.start + e.length, riff.events[i + 1].start + 1.0e-12) << seed;
                }

                (e.step < 16 ? callSteps : responseSteps).insert (e.step);

                // Slides belong to single-hit response notes; a response that may slide has
                // no ratchet in its last four steps.
                if (std::strcmp (e.articulation, "Slide") == 0)
                {
                    ++slides;
                    EXPECT_GE (e.step, 16);
                    EXPECT_EQ (e.hitIndex, 0);
                }
                else if (std::strcmp (e.articulation, "Ratchet") == 0)
                {
                    ++ratchets;
                    EXPECT_LT (e.step, 28);
                }
                else
                {
                    EXPECT_STREQ (e.articulation, "Lead");
                    EXPECT_EQ (e.hitIndex, 0);
                }
            }

            if (riff.responseMode == 2)
            {
                // The response is the call one step later; a call slot on step 15 is gone.
                std::set<int> shifted;

                for (const auto s : callSteps)
                    if (s + 1 < 16)
                        shifted.insert (s + 17);

                EXPECT_EQ (responseSteps, shifted) << seed;
                lastStepCallsDropped += callSteps.count (15) != 0 ? 1 : 0;
            }
        }
    }

    EXPECT_EQ (lanesSeen.size(), 9u);
    EXPECT_EQ (modesSeen.size(), 10u);
    EXPECT_GT (lastStepCallsDropped, 0);
    EXPECT_GT (slides, 0);
    EXPECT_GT (ratchets, 0);
}

TEST (Ostrel4LeadArpsStyle, aUserScaleAimsWithNaturalMinorButLandsOnTheLanesPitches)
{
    // C major pentatonic between 55 and 88, under a user scale id.
    const KSScratchVector<int> pentatonic { 55, 57, 60, 62, 64, 67, 69, 72, 74, 76, 79, 81, 84, 86 };

    for (std::uint32_t seed = 0; seed < 50; ++seed)
    {
        auto s = leadArpsSettings();
        s.scaleId = 70;
        std::mt19937 engine (seed);

        for (const auto& e : buildLeadArpsRiff (s, engine, pentatonic).events)
            EXPECT_TRUE (contains (pentatonic, e.pitch)) << seed << ": " << e.pitch;
    }

    // Seed 5489 (lane 7, L5, shape 0 2 4 6 7): degree 2 aims at 63 (minor third), which
    // lies between 62 and 64; the lower wins. Under major (scale 3) it aims at 64.
    auto user = plainSettings();
    user.scaleId = 70;
    auto major = plainSettings();
    major.scaleId = 3;

    std::mt19937 a (5489), b (5489);
    EXPECT_EQ (buildLeadArpsRiff (user, a, pentatonic).events[1].pitch, 62);
    EXPECT_EQ (buildLeadArpsRiff (major, b, pentatonic).events[1].pitch, 64);
}

TEST (Ostrel4LeadArpsStyle, withoutScalePitchesEveryNoteIsTheAnchor)
{
    auto s = leadArpsSettings();
    s.rootNote = 50;   // below the range: the anchor is 55

    std::mt19937 engine (11);
    const auto riff = buildLeadArpsRiff (s, engine, {});
    ASSERT_FALSE (riff.events.empty());

    for (const auto& e : riff.events)
        EXPECT_EQ (e.pitch, 55);
}

TEST (Ostrel4LeadArpsStyle, finishingKeepsTheLouderOfEqualStartsAndCutsOverlaps)
{
    const auto event = [] (double start, double length, int velocity, int hit, const char* articulation)
    {
        LeadArpRenderEvent e;
        e.start = start;
        e.length = length;
        e.velocity = velocity;
        e.hitIndex = hit;
        e.articulation = articulation;
        return e;
    };

    KSScratchVector<LeadArpRenderEvent> events {
        event (1.0, 0.5, 90, 0, "Lead"),
        event (0.0, 2.0, 80, 0, "Lead"),
        event (1.0 + 1.0e-12, 0.5, 100, 0, "Slide"),   // the same start, louder: replaces
        event (2.0, 0.5, 70, 1, "Ratchet"),
        event (2.0, 0.5, 70, 0, "Lead"),               // sorted before the hit 1: kept
        event (3.0, 0.5, 60, 0, "Lead"),
        event (3.0, 0.5, 60, 0, "Slide"),              // equal velocity: the earlier stays
    };

    finishLeadArpEvents (events);

    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].start, 0.0);
    EXPECT_DOUBLE_EQ (events[0].length, 1.0);          // cut at the next start
    EXPECT_STREQ (events[1].articulation, "Slide");
    EXPECT_EQ (events[1].velocity, 100);
    EXPECT_STREQ (events[2].articulation, "Lead");
    EXPECT_EQ (events[2].hitIndex, 0);
    EXPECT_STREQ (events[3].articulation, "Lead");
    EXPECT_EQ (events[3].start, 3.0);

    // A cut never goes below 0.001 beats.
    KSScratchVector<LeadArpRenderEvent> close { event (0.0, 1.0, 80, 0, "Lead"), event (1.0e-6, 1.0, 80, 0, "Lead") };
    finishLeadArpEvents (close);
    ASSERT_EQ (close.size(), 2u);
    EXPECT_DOUBLE_EQ (close[0].length, 0.001);
}

//==============================================================================
TEST (Ostrel4LeadArpsStyle, generatePatternRunsTheStyleEndToEnd)
{
    for (std::int64_t laneSeed : { 7, 4242 })
    {
        Rig rig;
        rig.host.styleName = "Lead Arps";
        auto& lane = rig.lane();
        lane.getRandom().setSeed (laneSeed);

        const auto predicted = predictStyleGeneration (lane, Ostrel4Style::leadArps, "Lead Arps");
        const auto seed = predicted.seed;
        const auto range = predicted.range;
        const auto& settings = predicted.settings;

        ASSERT_TRUE (lane.generatePattern (KSMode::all));
        EXPECT_TRUE (rig.host.errors.empty());
        EXPECT_EQ (lane.getDice().getPitchRange(), range);

        std::mt19937 engine (seed);
        const auto riff = buildLeadArpsRiff (settings, engine,
                                             buildScalePitchesInRange (lane.getScale(), settings.lowNote, settings.highNote));

        const auto content = LaneContent::of (lane);
        ASSERT_EQ (content.notes.size(), riff.events.size());
        ASSERT_EQ (content.details.size(), riff.events.size());

        for (std::size_t i = 0; i < riff.events.size(); ++i)
        {
            const auto& e = riff.events[i];
            const auto start = static_cast<int> (Ostrel4LaneRendering::roundHalfEven (e.start * 400.0));
            const auto length = std::max (1, static_cast<int> (Ostrel4LaneRendering::roundHalfEven (e.length * 400.0)));
            EXPECT_EQ (content.notes[i], note (start, std::min (length, 3200 - start), e.pitch)) << i;
            EXPECT_EQ (content.details[i].velocity, e.velocity);
            EXPECT_STREQ (content.details[i].articulation, e.articulation);
            EXPECT_GE (e.pitch, settings.lowNote);
            EXPECT_LE (e.pitch, settings.highNote);
        }

        // The frame hands the velocities on to the global volume lane: the last one per step.
        std::map<int, int> lastVelocityAtStep;

        for (std::size_t i = 0; i < riff.events.size(); ++i)
            lastVelocityAtStep[content.notes[i].step / 100] = riff.events[i].velocity;

        std::map<int, int> written;

        for (const auto& w : rig.host.globalWrites)
            written[w.step] = w.value;

        EXPECT_EQ (written, lastVelocityAtStep);

        // The same lane state gives the same riff.
        Rig other;
        other.host.styleName = "Lead Arps";
        other.lane().getRandom().setSeed (laneSeed);
        ASSERT_TRUE (other.lane().generatePattern (KSMode::all));
        EXPECT_EQ (LaneContent::of (other.lane()), content);
    }
}
