/*
 * Tests how bass rhythms are read and mixed. A pattern string becomes a list of hits, each with a
 * beat on the grid, the slot it came from and its accent and tie flags; the template table
 * supplies call and response patterns by style; and a blend mixes two hit lists with random draws.
 * Beats and slots are checked apart, because rounding to a grid can move a beat while the slot
 * stays. The blend tests also compare generator states, since the number and order of draws affect
 * what is generated afterwards.
 */
#include "KSScratchArena.h"
#include "generation/bass/BassRhythmTemplates.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace RiffGeneratorCore;

namespace
{
    struct ExpectedHit
    {
        double beat;
        int slot;
        bool accent;
        bool tie;
    };

    // Compares two hit lists in order. The sizes are asserted first because the loop indexes
    // expected by the size of hits; a failed assert leaves only this helper, and the calling test
    // goes on.
    void expectHits (const KSScratchVector<SlotHit>& hits, const KSScratchVector<ExpectedHit>& expected)
    {
        ASSERT_EQ (hits.size(), expected.size());

        for (std::size_t i = 0; i < hits.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_DOUBLE_EQ (hits[i].beat, expected[i].beat);
            EXPECT_EQ (hits[i].slot, expected[i].slot);
            EXPECT_EQ (hits[i].accent, expected[i].accent);
            EXPECT_EQ (hits[i].tie, expected[i].tie);
        }
    }

    KSScratchVector<double> beatsOf (const KSScratchVector<SlotHit>& hits)
    {
        KSScratchVector<double> beats;

        for (const auto& h : hits)
            beats.push_back (h.beat);

        return beats;
    }
}

TEST (BassRhythmTemplates, aPatternOnTheSixteenthGridKeepsEveryHitWithItsFlags)
{
    // Each character is a quarter beat, so slot 6 sits at beat 1.5. x is a plain hit, X adds an
    // accent, o a tie and O both.
    expectHits (parsePattern ("--O---x---O---x-", 0.25),
                { { 0.5, 2, true, true }, { 1.5, 6, false, false }, { 2.5, 10, true, true }, { 3.5, 14, false, false } });
}

TEST (BassRhythmTemplates, aCoarseGridRoundsHalvesUpClampsIntoTheBarAndMergesFlags)
{
    // Slot 14 rounds to beat 4, is clamped to 3 and merges into slot 10's hit.
    expectHits (parsePattern ("--O---x---O---x-", 1.0),
                { { 1.0, 2, true, true }, { 2.0, 6, false, false }, { 3.0, 10, true, true } });

    // Beat 0.25 on a half-beat grid rounds half away from zero to 0.5.
    expectHits (parsePattern ("xx", 0.5), { { 0.0, 0, false, false }, { 0.5, 1, false, false } });

    // A merged hit keeps the first slot and ORs the flags.
    expectHits (parsePattern ("oX", 0.5), { { 0.0, 0, false, true }, { 0.5, 1, true, false } });
    // Slot 1 lies at beat 0.25, which rounds down to 0 on a whole-beat grid and joins slot 0.
    expectHits (parsePattern ("ox", 1.0), { { 0.0, 0, false, true } });
    expectHits (parsePattern ("xX", 1.0), { { 0.0, 0, true, false } });
    // Slot 2 lies at beat 0.5 and rounds up to 1, so its accent stays on a hit of its own while
    // slots 0 and 1 merge.
    expectHits (parsePattern ("xxX", 1.0), { { 0.0, 0, false, false }, { 1.0, 2, true, false } });
}

TEST (BassRhythmTemplates, emptyRestOnlyAndOverlongPatternsReadOnlySixteenCharacters)
{
    EXPECT_TRUE (parsePattern ("", 0.25).empty());
    EXPECT_TRUE (parsePattern ("----------------", 0.25).empty());
    EXPECT_TRUE (parsePattern ("----------------xX", 0.25).empty());
    // Characters other than x, X, o and O count as rests, the digit 0 and the space included.
    EXPECT_TRUE (parsePattern ("-a.Z _0", 0.25).empty());
    expectHits (parsePattern ("---------------xX", 0.25), { { 3.75, 15, false, false } });
    // A short pattern is not stretched over the bar: eight characters cover the first two beats,
    // even on a grid finer than the slots.
    expectHits (parsePattern ("x-o-X-O-", 0.125),
                { { 0.0, 0, false, false }, { 0.5, 2, false, true }, { 1.0, 4, true, false }, { 1.5, 6, true, true } });
}

TEST (BassRhythmTemplates, theTableHoldsFourWellFormedTemplatesPerStyleInOrder)
{
    const auto& table = rhythmTemplates();
    ASSERT_EQ (table.size(), 52u);
    std::set<std::string> names;

    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& t = table[i];
        SCOPED_TRACE (std::string (t.name));
        // Four templates in a row belong to one style and the style values start at 1: entries 0-3
        // give 1, 12-15 give 4 and 48-51 give 13. Inserting a template in the middle breaks this.
        EXPECT_EQ (static_cast<int> (t.style), static_cast<int> (i / 4) + 1);
        names.insert (std::string (t.name));

        for (auto pattern : { t.callPattern, t.responsePattern })
        {
            EXPECT_EQ (pattern.size(), 16u);
            EXPECT_EQ (pattern.find_first_not_of ("-xXoO"), std::string_view::npos);
        }
    }

    // The set drops duplicates, so 52 entries mean that each template name is unique.
    EXPECT_EQ (names.size(), 52u);

    EXPECT_EQ (table[0].name, "house_01");
    EXPECT_EQ (table[0].callPattern, "--O---x---O---x-");
    EXPECT_EQ (table[0].responsePattern, "--O---x-x-O-x-x-");
    EXPECT_EQ (table[8].name, "techno_01");
    EXPECT_EQ (table[8].callPattern, "X-x-xx-xX-x-x-xx");
    EXPECT_EQ (table[8].responsePattern, "X-xx-x-xX-xx-x-x");
    EXPECT_EQ (table[22].name, "psy_03");
    EXPECT_EQ (table[22].callPattern, "-xXx-xxx-xXx-xxx");
    EXPECT_EQ (table[51].name, "808_04");
    EXPECT_EQ (table[51].callPattern, "O-----x---O-----");
    EXPECT_EQ (table[51].responsePattern, "O--x----O------x");
}

TEST (BassRhythmTemplates, aStyleListsItsOwnTemplatesAndAutoOrUnknownStylesNone)
{
    const auto acid = templatesForStyle (ElectronicBasslineStyle::Acid);
    ASSERT_EQ (acid.size(), 4u);
    EXPECT_EQ (acid[0]->name, "acid_01");
    EXPECT_EQ (acid[3]->name, "acid_04");
    // The list points into the shared table and holds no copies, so the addresses must match.
    EXPECT_EQ (acid[0], &rhythmTemplates()[12]);

    EXPECT_TRUE (templatesForStyle (ElectronicBasslineStyle::Auto).empty());
    // 14 is one past the last style in the table.
    EXPECT_TRUE (templatesForStyle (static_cast<ElectronicBasslineStyle> (14)).empty());
    EXPECT_TRUE (templatesForStyle (static_cast<ElectronicBasslineStyle> (-1)).empty());
}

TEST (BassRhythmTemplates, aBlendOfZeroKeepsTheCallButStillDrawsForUnsharedAndResponseHits)
{
    const auto call = parsePattern ("--O---x---O---x-", 0.25);       // 0.5 1.5 2.5 3.5
    const auto response = parsePattern ("x-x-x-----------", 0.25);   // 0 0.5 1
    DeterministicRng rng (5), reference (5);

    // A draw counts when it is below the blend. Unit values are never below 0, so nothing is
    // dropped, taken over or added, yet the draws still happen and later output stays in step.
    const auto blended = blendCallAndResponse (call, response, 0.0f, rng);

    expectHits (blended, { { 0.5, 2, true, true }, { 1.5, 6, false, false }, { 2.5, 10, true, true }, { 3.5, 14, false, false } });

    // Three call hits lack a response beat and every one of the three response hits draws.
    for (int i = 0; i < 6; ++i)
        reference.next();

    EXPECT_EQ (rng.getState(), reference.getState());
}

TEST (BassRhythmTemplates, aBlendOfOneGivesExactlyTheResponseWithItsFlags)
{
    const auto& house = rhythmTemplates()[0];

    // Unit values stay below 1, so at a blend of 1 each draw succeeds: call hits without a partner
    // go, shared beats take the response's flags and new beats are added. The different grids
    // change which hits merge and which beats are shared.
    for (auto grid : { 0.125, 0.25, 0.5, 1.0 })
    {
        const auto call = parsePattern (house.callPattern, grid);
        const auto response = parsePattern ("oX-x----X-----xO", grid);
        DeterministicRng rng (17);
        const auto blended = blendCallAndResponse (call, response, 1.0f, rng);

        ASSERT_EQ (blended.size(), response.size());

        for (std::size_t i = 0; i < blended.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (blended[i].beat, response[i].beat);
            EXPECT_EQ (blended[i].slot, response[i].slot);
            EXPECT_EQ (blended[i].accent, response[i].accent);
            EXPECT_EQ (blended[i].tie, response[i].tie);
        }
    }
}

TEST (BassRhythmTemplates, aPartialBlendDrawsInCallOrderThenResponseOrder)
{
    // The hits at beat 1 have different slots, 4 and 5. They still count as shared because beats
    // are matched, and the slot then reveals which side won.
    const KSScratchVector<SlotHit> call { { 0.0, 0, true, false }, { 1.0, 4, false, false } };
    const KSScratchVector<SlotHit> response { { 1.0, 5, true, true }, { 2.0, 8, false, false } };

    for (std::uint32_t seed = 0; seed < 64; ++seed)
    {
        DeterministicRng rng (seed), reference (seed);
        const auto blended = blendCallAndResponse (call, response, 0.5f, rng);

        // The reference must draw in exactly this order, first the call hits and then the response
        // hits, or the three decisions would be mixed up.
        const auto dropFirst = reference.nextUnit() < 0.5;  // beat 0 is not in the response
        const auto takeFlags = reference.nextUnit() < 0.5;  // beat 1 is shared
        const auto append = reference.nextUnit() < 0.5;     // beat 2 is new

        KSScratchVector<double> expectedBeats;

        if (! dropFirst)
            expectedBeats.push_back (0.0);

        expectedBeats.push_back (1.0);

        if (append)
            expectedBeats.push_back (2.0);

        EXPECT_EQ (beatsOf (blended), expectedBeats);

        // Without the hit at beat 0, the shared one moves up to index 0.
        const auto& shared = blended[dropFirst ? 0 : 1];
        EXPECT_EQ (shared.slot, takeFlags ? 5 : 4);
        EXPECT_EQ (shared.tie, takeFlags);
        EXPECT_EQ (rng.getState(), reference.getState());
    }
}

TEST (BassRhythmTemplates, anEmptyBlendFallsBackToTheResponseThenTheCall)
{
    DeterministicRng rng (3);
    EXPECT_TRUE (blendCallAndResponse ({}, {}, 0.5f, rng).empty());

    const KSScratchVector<SlotHit> hits { { 2.0, 8, false, false } };
    // At a blend of 0 no response hit would be added, so this result can come only from the
    // fallback.
    EXPECT_EQ (beatsOf (blendCallAndResponse ({}, hits, 0.0f, rng)), KSScratchVector<double> { 2.0 });

    // Every call hit dropped and the response empty: the call comes back.
    const KSScratchVector<SlotHit> call { { 3.0, 12, false, false }, { 1.0, 4, false, false } };
    // The call is given out of order and comes back sorted by beat, so the fallback result is
    // ordered as well.
    EXPECT_EQ (beatsOf (blendCallAndResponse (call, {}, 1.0f, rng)), (KSScratchVector<double> { 1.0, 3.0 }));
}
