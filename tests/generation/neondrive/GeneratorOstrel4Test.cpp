/*
 * Checks Ostrel4::generate, which answers a Request with absolute pitch classes and a key by
 * running the two-bar NeonDrive engine and converting its pattern. Failures must come back as a
 * status with an otherwise initial response. One test builds the matching engine Settings by hand
 * and compares both results note by note; another checks random requests against general rules.
 * The last one counts heap allocations with ScopedAllocationCount. Response times use 100 units to
 * a sixteenth, so two bars are 3200.
 */
#include "KSScratchArena.h"
#include "generation/neondrive/Generator.h"
#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace NeonDrive;

namespace
{
constexpr std::int32_t cMajorAbsolute[] { 0, 2, 4, 5, 7, 9, 11 };

// A valid request in C major from 36 to 72, which the tests then change field by field.
Ostrel4::Request requestWith (std::uint32_t seed)
{
    Ostrel4::Request r;
    r.seed = seed;
    r.rootPitchClass = 0;
    r.scalePitchClasses = cMajorAbsolute;
    r.lowNote = 36;
    r.highNote = 72;
    r.channel = 1;
    // The float 0.35f widened to double is not the same number as the double 0.35, so code that
    // needs an equal amount has to copy this field.
    r.mutationAmount = (double) 0.35f;
    return r;
}

// An initial response has articulation 1, not 0, while profile and motifId are 0.
void expectInitialResponse (const Ostrel4::Response& r, std::uint32_t status)
{
    EXPECT_EQ (r.status, status);
    EXPECT_EQ (r.profile, 0u);
    EXPECT_EQ (r.articulation, 1u);
    EXPECT_EQ (r.motifId, 0u);
    EXPECT_TRUE (r.notes.empty());
}
} // namespace

TEST (NeonDriveOstrel4, anOutOfRangeRequestIsAnsweredWithStatusOneAndNothingElse)
{
    // Each of the 129 entries is a valid pitch class, so only the length can cause the refusal.
    const KSScratchVector<std::int32_t> tooLong (129, 0);
    const std::int32_t withTwelve[] { 0, 12 };
    const std::int32_t withNegative[] { 0, -1 };

    const KSScratchVector<std::pair<const char*, std::function<void (Ostrel4::Request&)>>> cases {
        { "key 12", [] (Ostrel4::Request& r)
          { r.rootPitchClass = 12; } },
        { "lowNote -1", [] (Ostrel4::Request& r)
          { r.lowNote = -1; } },
        { "lowNote above highNote", [] (Ostrel4::Request& r)
          { r.lowNote = 73; } },
        { "highNote 128", [] (Ostrel4::Request& r)
          { r.highNote = 128; } },
        { "empty scale", [] (Ostrel4::Request& r)
          { r.scalePitchClasses = {}; } },
        { "129 scale entries", [&] (Ostrel4::Request& r)
          { r.scalePitchClasses = tooLong; } },
        { "scale entry 12", [&] (Ostrel4::Request& r)
          { r.scalePitchClasses = withTwelve; } },
        // Made relative to the key, -1 would otherwise pass as pitch class 11.
        { "scale entry -1", [&] (Ostrel4::Request& r)
          { r.scalePitchClasses = withNegative; } },
    };

    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE (name);
        auto r = requestWith (3);
        change (r);
        expectInitialResponse (Ostrel4::generate (r), 1);
    }
}

TEST (NeonDriveOstrel4, anEngineFailureIsPassedOnWithoutNotes)
{
    auto r = requestWith (3);
    // The channel is not among the cases above; here the refusal with status 1 is expected from
    // the engine.
    r.channel = 0;
    expectInitialResponse (Ostrel4::generate (r), 1);

    // The only pitch allowed is 60, a C, while the scale holds nothing but C sharp, so no note of
    // the scale lies in the range.
    const std::int32_t onlyCSharp[] { 1 };
    r = requestWith (3);
    r.scalePitchClasses = onlyCSharp;
    r.lowNote = r.highNote = 60;
    expectInitialResponse (Ostrel4::generate (r), 4);
}

// The arguments are the low note and the key. The result is the first pitch of that class at or
// above the low note: from 37 the next C is 48, and from 46 the next A is 57.
TEST (NeonDriveOstrel4, theTonicIsTheKeysLowestNoteInTheRange)
{
    EXPECT_EQ (Ostrel4::tonicForRange (36, 0), 36u);
    EXPECT_EQ (Ostrel4::tonicForRange (37, 0), 48u);
    EXPECT_EQ (Ostrel4::tonicForRange (45, 9), 45u);
    EXPECT_EQ (Ostrel4::tonicForRange (46, 9), 57u);
    EXPECT_EQ (Ostrel4::tonicForRange (0, 11), 11u);
    EXPECT_EQ (Ostrel4::tonicForRange (127, 0), 120u); // 132 is above 127: an octave lower

    auto r = requestWith (77);
    // The tonic 120 lies outside this range, and the request must still succeed. With a single
    // pitch to choose from, each note has to land on 127.
    r.lowNote = r.highNote = 127; // G, the fifth above the tonic 120
    const auto response = Ostrel4::generate (r);
    ASSERT_EQ (response.status, 0u);
    ASSERT_FALSE (response.notes.empty());

    for (const auto& n : response.notes)
        EXPECT_EQ (n.pitch, 127);
}

TEST (NeonDriveOstrel4, theResponseIsTheTwoBarEnginePatternInEngineSteps)
{
    // D dorian given as absolute pitch classes in a shuffled order.
    constexpr std::int32_t dDorianAbsolute[] { 11, 2, 4, 5, 7, 9, 0 };
    // The same scale measured from D, in the same order: 11 - 2 = 9, 2 - 2 = 0, and 0 - 2 wraps
    // round to 10.
    constexpr std::int32_t dorianRelative[] { 9, 0, 2, 3, 5, 7, 10 };

    for (std::uint32_t seed = 0; seed < 500; ++seed)
    {
        auto r = requestWith (seed * 977u);
        r.rootPitchClass = 2;
        r.scalePitchClasses = dDorianAbsolute;
        r.lowNote = 40;
        r.highNote = 80;

        Settings s;
        s.seed = r.seed;
        // 50 is the lowest D at or above lowNote 40, which is what tonicForRange yields for key 2.
        s.tonic = 50;
        s.scale = dorianRelative;
        s.lowNote = 40;
        s.highNote = 80;
        s.bars = 2;
        s.mutationAmount = r.mutationAmount;

        const auto response = Ostrel4::generate (r);
        const auto pattern = generate (s);

        ASSERT_EQ (response.status, 0u);
        EXPECT_EQ (response.profile, pattern.profile);
        EXPECT_EQ (response.articulation, pattern.articulation);
        EXPECT_EQ (response.motifId, pattern.motifId);
        ASSERT_EQ (response.notes.size(), pattern.notes.size());

        for (std::size_t i = 0; i < response.notes.size(); ++i)
        {
            const auto& e = response.notes[i];
            const auto& n = pattern.notes[i];
            // A note may last until the next one starts, and the last until the end of the two
            // bars at 3200.
            const auto end = i + 1 < response.notes.size() ? response.notes[i + 1].start : 3200;
            EXPECT_EQ (e.start, n.startTick / 240 * 100);
            EXPECT_EQ (e.step, n.startTick / 240);
            // A quarter note is 960 ticks or 400 units. 210 ticks make 87.5 and round to 88; 239
            // ticks make 99.58 and round to 100. Rounding up could run into the next note, hence
            // the limit at its start.
            EXPECT_EQ (e.length, std::min ((std::int32_t) std::lround ((double) n.durationTicks / 960.0 * 400.0), end - e.start));
            EXPECT_EQ (e.pitch, n.pitch);
            EXPECT_EQ (e.velocity, n.velocity);
            EXPECT_EQ (e.accent, n.accent ? 1 : 0);
        }
    }
}

TEST (NeonDriveOstrel4, manySeedsGiveDeterministicNonOverlappingNotesInsideTwoBars)
{
    std::mt19937 random (99);

    for (int round = 0; round < 2000; ++round)
    {
        // Each pitch class is kept with a chance of two in three. The key may be missing from the
        // scale, and status 0 is expected all the same.
        KSScratchVector<std::int32_t> scale;

        for (std::int32_t pc = 0; pc < 12; ++pc)
            if (random() % 3 != 0)
                scale.push_back (pc);

        // An empty scale would be refused with status 1.
        if (scale.empty())
            scale.push_back (0);

        Ostrel4::Request r;
        r.seed = (std::uint32_t) random();
        r.rootPitchClass = random() % 12;
        r.scalePitchClasses = scale;
        r.lowNote = (std::int32_t) (random() % 100);
        // lowNote is at most 99, so the cap at 127 still leaves twelve or more neighbouring
        // pitches and at least one note of the scale.
        r.highNote = std::min (127, r.lowNote + 11 + (std::int32_t) (random() % 40)); // every pitch class
        r.mutationAmount = (double) (random() % 101) / 100.0;

        const auto a = Ostrel4::generate (r);
        const auto b = Ostrel4::generate (r);
        ASSERT_EQ (a.status, 0u);
        ASSERT_EQ (a.notes.size(), b.notes.size());
        ASSERT_FALSE (a.notes.empty());

        for (std::size_t i = 0; i < a.notes.size(); ++i)
        {
            const auto& n = a.notes[i];
            ASSERT_EQ (n.start, b.notes[i].start);
            ASSERT_EQ (n.length, b.notes[i].length);
            ASSERT_EQ (n.pitch, b.notes[i].pitch);
            ASSERT_EQ (n.velocity, b.notes[i].velocity);
            ASSERT_GE (n.start, 0);
            ASSERT_LT (n.start, 3200);
            ASSERT_EQ (n.step, n.start / 100);
            ASSERT_EQ (n.start % 100, 0);
            ASSERT_GE (n.length, 1);
            // A note may end exactly at 3200, the end of the second bar.
            ASSERT_LE (n.start + n.length, 3200);
            ASSERT_GE (n.pitch, r.lowNote);
            ASSERT_LE (n.pitch, r.highNote);
            // The scale is given in absolute pitch classes, so the pitch is compared without
            // subtracting the key.
            ASSERT_TRUE (std::find (scale.begin(), scale.end(), n.pitch % 12) != scale.end());

            if (i + 1 < a.notes.size())
            {
                ASSERT_LE (n.start + n.length, a.notes[i + 1].start);
            }
        }
    }
}

// Each block opens its own counter, which starts at 0 and counts on this thread only. One
// allocation, with capacity equal to size, means the note list is reserved once at its exact
// length and never grows.
TEST (NeonDriveOstrel4, generationAllocatesOnlyTheResultsNoteList)
{
    if (! EngineTestSupport::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator in this build";

    constexpr std::int32_t minor[] { 0, 2, 3, 5, 7, 8, 10 };
    Settings s;
    s.seed = 12345;
    s.tonic = 57;
    s.scale = minor;
    s.lowNote = 45;
    s.highNote = 81;
    s.bars = 16;
    s.mutationAmount = 0.35;

    {
        EngineTestSupport::ScopedAllocationCount count;
        const auto pattern = generate (s);
        EXPECT_EQ (count.count(), 1);
        EXPECT_EQ (pattern.notes.capacity(), pattern.notes.size());
    }

    {
        // With no bars to fill, not even the note list may be allocated.
        s.bars = 0;
        EngineTestSupport::ScopedAllocationCount count;
        const auto pattern = generate (s);
        EXPECT_EQ (count.count(), 0);
    }

    {
        // The request is built before the counter opens, so its construction is not counted. A
        // single allocation leaves room for the response's list alone: the engine's notes must not
        // go through a second list on the heap.
        const auto r = requestWith (4);
        EngineTestSupport::ScopedAllocationCount count;
        const auto response = Ostrel4::generate (r);
        EXPECT_EQ (count.count(), 1);
        EXPECT_EQ (response.notes.capacity(), response.notes.size());
    }
}
