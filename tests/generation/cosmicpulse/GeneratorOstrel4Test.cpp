/*
 * Drives the engine through the Ostrel4 request and response layer, and directly in one allocation
 * check. A request passes validation, the engine picks or takes a motif, and its tick times come
 * back as engine steps, 100 to a sixteenth. The status tells which stage refused, and a refused
 * request leaves the rest of the response at its initial values. The tests cover one worked
 * example, motif overrides, the refusals, random valid requests and the number of heap
 * allocations.
 */
#include "KSScratchArena.h"
#include "generation/cosmicpulse/Generator.h"
#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace CosmicPulse;

namespace
{
// A natural minor as absolute pitch classes, in no particular order.
constexpr std::int32_t aMinorAbsolute[] { 0, 2, 4, 5, 7, 9, 11 };

Ostrel4::Request requestWith (std::uint32_t seed)
{
    Ostrel4::Request r;
    r.seed = seed;
    // Pitch class 9 is A, counted from C as 0. The scale has to contain it, or the request is
    // refused with status 4.
    r.rootPitchClass = 9;
    r.scalePitchClasses = aMinorAbsolute;
    r.lowNote = 45;
    r.highNote = 81;
    r.channel = 1;
    r.mutationAmount = (double) 0.25f;
    return r;
}

// Any status but 0 must come with an otherwise untouched response, so that callers do not see
// half-filled fields or notes.
void expectInitialResponse (const Ostrel4::Response& r, std::uint32_t status)
{
    EXPECT_EQ (r.status, status);
    EXPECT_EQ (r.profile, 0u);
    EXPECT_EQ (r.articulation, 0u);
    EXPECT_EQ (r.motifId, 0u);
    EXPECT_FALSE (r.cycleAligned);
    EXPECT_FALSE (r.accentAligned);
    EXPECT_TRUE (r.notes.empty());
}
} // namespace

TEST (CosmicPulseOstrel4, theWorkedExampleArrivesInEngineSteps)
{
    const auto response = Ostrel4::generate (requestWith (12345));
    ASSERT_EQ (response.status, 0u);
    EXPECT_EQ (response.profile, 1u);
    EXPECT_EQ (response.motifId, 1u);
    EXPECT_EQ (response.articulation, 1u);
    EXPECT_TRUE (response.cycleAligned);
    EXPECT_TRUE (response.accentAligned);
    ASSERT_EQ (response.notes.size(), 18u);

    // 420 ticks are 175 engine steps ((420 x 5 + 6) / 12), 210 ticks are 88.
    const std::int32_t starts[] { 0, 200, 300, 400 };
    // The added 6 is half the divisor and rounds to nearest: 210 x 5 / 12 = 87.5 becomes 88. 420
    // ticks are exactly 175.
    const std::int32_t lengths[] { 175, 88, 88, 175 };
    const std::int32_t pitches[] { 45, 52, 57, 52 };
    const std::int32_t velocities[] { 93, 84, 81, 87 };
    const std::uint8_t accents[] { 1, 0, 0, 1 };

    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto& n = response.notes[i];
        EXPECT_EQ (n.start, starts[i]);
        EXPECT_EQ (n.length, lengths[i]);
        EXPECT_EQ (n.pitch, pitches[i]);
        EXPECT_EQ (n.velocity, velocities[i]);
        EXPECT_EQ (n.accent, accents[i]);
        EXPECT_EQ (n.step, starts[i] / 100);
    }
}

TEST (CosmicPulseOstrel4, theRequestedMotifProfileAndArticulationReachTheEngine)
{
    auto r = requestWith (5);
    // With only the motif given, its own profile 2 and articulation 2 come back in the response.
    r.motifId = 6; // "Pinwheel_Dust", staccato
    auto response = Ostrel4::generate (r);
    ASSERT_EQ (response.status, 0u);
    EXPECT_EQ (response.motifId, 6u);
    EXPECT_EQ (response.profile, 2u);
    EXPECT_EQ (response.articulation, 2u);

    for (const auto& n : response.notes)
        EXPECT_EQ (n.length, 25); // 60 ticks

    // An explicit articulation replaces the motif's own and changes the note lengths, while the
    // motif stays the same.
    r.articulation = 1;
    response = Ostrel4::generate (r);
    EXPECT_EQ (response.articulation, 1u);

    for (const auto& n : response.notes)
        EXPECT_EQ (n.length, 63); // 150 ticks: (150 x 5 + 6) / 12

    // Motif 6 belongs to profile 2, so asking for profile 3 as well is a conflict, status 3. With
    // motif 0 below, no motif is demanded and profile 3 is accepted.
    r.profile = 3;
    expectInitialResponse (Ostrel4::generate (r), 3);

    r.motifId = 0;
    response = Ostrel4::generate (r);
    ASSERT_EQ (response.status, 0u);
    EXPECT_EQ (response.profile, 3u);
}

TEST (CosmicPulseOstrel4, refusalsAndEngineFailuresKeepTheInitialResponse)
{
    const std::int32_t withTwelve[] { 0, 12 };
    const std::int32_t withNegative[] { 9, -3 };
    const std::int32_t withoutA[] { 0, 2, 4 };

    // Status 1 covers values outside their range: a root of 12, a low note above the high one,
    // scale entries outside 0 to 11, and profile 5.
    auto r = requestWith (1);
    r.rootPitchClass = 12;
    expectInitialResponse (Ostrel4::generate (r), 1);

    r = requestWith (1);
    r.lowNote = 82;
    expectInitialResponse (Ostrel4::generate (r), 1);

    r = requestWith (1);
    r.scalePitchClasses = withTwelve;
    expectInitialResponse (Ostrel4::generate (r), 1);

    r = requestWith (1);
    r.scalePitchClasses = withNegative;
    expectInitialResponse (Ostrel4::generate (r), 1);

    r = requestWith (1);
    r.profile = 5;
    expectInitialResponse (Ostrel4::generate (r), 1);

    r = requestWith (1);
    r.scalePitchClasses = withoutA;
    expectInitialResponse (Ostrel4::generate (r), 4);

    r = requestWith (1);
    r.motifId = 11;
    expectInitialResponse (Ostrel4::generate (r), 2);

    r = requestWith (1);
    // The A notes nearby are 45 and 57, so 46 to 56 holds no root at all and gives status 6.
    r.lowNote = 46;
    r.highNote = 56;
    expectInitialResponse (Ostrel4::generate (r), 6);
}

TEST (CosmicPulseOstrel4, notesNeverEndAfterStep3199AndStepIsTheSixteenth)
{
    // The C++ standard fixes this generator's output, and plain remainders are used instead of
    // distributions, so the 2000 cases repeat on every platform.
    std::mt19937 random (7);

    for (int round = 0; round < 2000; ++round)
    {
        KSScratchVector<std::int32_t> scale;
        const auto root = (std::int32_t) (random() % 12);
        // The root goes in first and is skipped in the loop, so it is present exactly once and
        // status 4 cannot occur.
        scale.push_back (root);

        for (std::int32_t pc = 0; pc < 12; ++pc)
            if (pc != root && random() % 2 == 0)
                scale.push_back (pc);

        Ostrel4::Request r;
        r.seed = (std::uint32_t) random();
        r.rootPitchClass = (std::uint32_t) root;
        r.scalePitchClasses = scale;
        r.lowNote = (std::int32_t) (random() % 100);
        // Twelve neighbouring notes contain every pitch class, so a span of at least 11 semitones
        // is sure to hold the root. The lowest note is at most 99, and 99 + 11 = 110 is under 127,
        // so the cap does not shrink the span below that.
        r.highNote = std::min (127, r.lowNote + 11 + (std::int32_t) (random() % 30));
        r.mutationAmount = (double) (random() % 101) / 100.0;
        r.motifId = random() % 11;
        r.articulation = random() % 3;

        const auto response = Ostrel4::generate (r);
        ASSERT_EQ (response.status, 0u);
        ASSERT_FALSE (response.notes.empty());

        for (std::size_t i = 0; i < response.notes.size(); ++i)
        {
            const auto& n = response.notes[i];
            ASSERT_GE (n.start, 0);
            ASSERT_GE (n.length, 1);
            // 32 sixteenths of 100 steps make 3200, and a note must end at least one step before
            // that.
            ASSERT_LE (n.start + n.length, 3199);
            ASSERT_EQ (n.step, n.start / 100);
            ASSERT_EQ (n.start % 100, 0);
            ASSERT_GE (n.pitch, r.lowNote);
            ASSERT_LE (n.pitch, r.highNote);
            ASSERT_TRUE (std::find (scale.begin(), scale.end(), n.pitch % 12) != scale.end());

            if (i + 1 < response.notes.size())
            {
                ASSERT_LE (n.start + n.length, response.notes[i + 1].start);
            }
        }
    }
}

TEST (CosmicPulseOstrel4, generationAllocatesOnlyTheResultsNoteList)
{
    if (! EngineTestSupport::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator in this build";

    // The engine takes the scale as offsets from its tonic, unlike the request's absolute pitch
    // classes. From 45, an A, the offset 3 gives 48, which is pitch class 0, so both describe the
    // same notes.
    constexpr std::int32_t minor[] { 0, 2, 3, 5, 7, 8, 10 };
    Settings s;
    s.seed = 12345;
    s.tonic = 45;
    s.scale = minor;
    s.lowNote = 45;
    s.highNote = 81;
    s.bars = 16;
    s.mutationAmount = 0.25;

    {
        EngineTestSupport::ScopedAllocationCount count;
        const auto pattern = generate (s);
        EXPECT_EQ (count.count(), 1);
        // One allocation and no spare capacity mean the list is sized exactly before it is filled;
        // growing it by appending would allocate again.
        EXPECT_EQ (pattern.notes.capacity(), pattern.notes.size());
    }

    {
        // The request is built before counting starts, so the one allocation belongs to the call.
        // Converting ticks to engine steps must not add a second list.
        const auto r = requestWith (9);
        EngineTestSupport::ScopedAllocationCount count;
        const auto response = Ostrel4::generate (r);
        EXPECT_EQ (count.count(), 1);
    }

    {
        auto r = requestWith (9);
        // No motif has this number, so the request fails before a note list is allocated.
        r.motifId = 42;
        EngineTestSupport::ScopedAllocationCount count;
        const auto response = Ostrel4::generate (r);
        EXPECT_EQ (count.count(), 0);
    }
}
