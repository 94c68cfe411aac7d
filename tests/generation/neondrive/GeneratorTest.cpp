/*
 * Checks the NeonDrive generator as a whole and through its building blocks. Most tests take valid
 * Settings, change a field or two, run generate and compare the returned Pattern with literal
 * notes, with rules such as range and scale, or with values rebuilt from the helper functions. The
 * rebuilt values hold because the seed fixes the random draws, so calling mutateDegrees or
 * phraseRotation with the same seed repeats what generate did. Pitches follow one path: contour
 * position, pool degree, working scale, candidate pitch. Times are in ticks, 3840 to a bar and 240
 * to a sixteenth.
 */
#include "KSScratchArena.h"
#include "generation/neondrive/Generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace NeonDrive;

namespace
{
// Entries are semitones above the tonic, not absolute pitches: on tonic 60 this scale allows 62,
// 64 and 65, and on another tonic it is that note's major scale.
constexpr std::int32_t cMajor[] { 0, 2, 4, 5, 7, 9, 11 };
// Also serves as the expected answer for the chromatic scale in the degree mapping test, because
// scales without seven classes are matched against natural minor.
constexpr std::int32_t naturalMinor[] { 0, 2, 3, 5, 7, 8, 10 };

// Gives a valid baseline, so a test that changes one field can blame the result on that field. A
// motifId of 0 leaves the choice of motif to the generator. The mutation amount, profile,
// articulation and velocity offset stay at the defaults of Settings.
Settings settingsWith (std::uint32_t seed, std::uint32_t motifId = 0)
{
    // The range 48 to 72 spans two octaves up from the tonic, both ends included, so each scale
    // note has at least two candidates to choose from.
    Settings s;
    s.seed = seed;
    s.tonic = 48;
    s.scale = cMajor;
    s.lowNote = 48;
    s.highNote = 72;
    s.bars = 1;
    s.channel = 1;
    s.motifId = motifId;
    return s;
}

// Leaves out the channel, which is the same for a whole pattern; a caller that cares checks it in
// a loop of its own.
struct ExpectedNote
{
    std::int32_t start, duration, pitch, velocity;
    bool accent;
};

void expectNotes (const KSScratchVector<Note>& actual, const KSScratchVector<ExpectedNote>& expected)
{
    // The size check must come first and must be fatal, since the loop indexes both vectors by the
    // expected size. ASSERT_EQ leaves this helper only; the calling test carries on after it.
    ASSERT_EQ (actual.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        EXPECT_EQ (actual[i].startTick, expected[i].start);
        EXPECT_EQ (actual[i].durationTicks, expected[i].duration);
        EXPECT_EQ (actual[i].pitch, expected[i].pitch);
        EXPECT_EQ (actual[i].velocity, expected[i].velocity);
        EXPECT_EQ (actual[i].accent, expected[i].accent);
    }
}

bool sameNotes (const KSScratchVector<Note>& a, const KSScratchVector<Note>& b)
{
    // The four-iterator form of std::equal also compares the lengths, so a pattern that is merely
    // a prefix of the other counts as different.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Note& x, const Note& y)
                       { return x.startTick == y.startTick && x.durationTicks == y.durationTicks && x.pitch == y.pitch && x.velocity == y.velocity && x.channel == y.channel && x.accent == y.accent; });
}

// A failed generate must return a Pattern still at its defaults with just the status set. The
// tonic shows it best: the callers ask for 48, so finding 45 means that no setting was copied in
// before the checks rejected the input.
void expectUntouchedFailure (const Pattern& p, std::uint32_t status)
{
    EXPECT_EQ (p.status, status);
    EXPECT_EQ (p.profile, 0u);
    EXPECT_EQ (p.articulation, 1u);
    EXPECT_EQ (p.motifId, 0u);
    EXPECT_EQ (p.bpm, 120u);
    EXPECT_EQ (p.lengthTicks, 0u);
    EXPECT_EQ (p.tonic, 45u);
    EXPECT_TRUE (p.notes.empty());
}
} // namespace

//==============================================================================
TEST (NeonDriveGenerator, seedOneWithDistantSatellitesGivesTheEightListedNotes)
{
    // Seed 1 with motif 8 pins the complete output, so a change to the order of draws, the
    // rounding of durations or the velocity sums shows up here as a changed number. The profile is
    // not requested; profile 2 follows from the motif.
    const auto p = generate (settingsWith (1, 8));

    EXPECT_EQ (p.status, 0u);
    EXPECT_EQ (p.profile, 2u);
    EXPECT_EQ (p.articulation, 1u);
    EXPECT_EQ (p.motifId, 8u);
    EXPECT_EQ (p.bpm, 100u);
    EXPECT_EQ (p.lengthTicks, 3840u);
    EXPECT_EQ (p.tonic, 48u);

    expectNotes (p.notes, {
                              { 0, 394, 60, 86, true },
                              { 480, 365, 72, 79, false },
                              { 960, 144, 67, 84, false },
                              { 1200, 149, 64, 77, false },
                              { 1920, 394, 72, 87, true },
                              { 2400, 365, 67, 79, false },
                              { 2880, 288, 67, 83, false },
                              { 3360, 298, 72, 77, false },
                          });

    for (const auto& n : p.notes)
        EXPECT_EQ (n.channel, 1);
}

TEST (NeonDriveGenerator, seed12345InMinorChoosesItaloAndTwinPistons)
{
    Settings s;
    s.seed = 12345;
    s.tonic = 57;
    s.scale = naturalMinor;
    s.lowNote = 45;
    s.highNote = 81;
    s.bars = 2;
    // Widening 0.35f gives a double slightly below 0.35. Writing 0.35 directly would be a
    // different input, and a draw that falls between the two could then change the result.
    s.mutationAmount = (double) 0.35f; // the lane's expression, widened from single precision

    EXPECT_EQ (chooseProfile (12345), Profile::italo);

    const auto p = generate (s);
    ASSERT_EQ (p.status, 0u);
    EXPECT_EQ (p.profile, 5u);
    EXPECT_EQ (p.motifId, 17u);
    // Two bars of sixteenths with no rests give 2 * 16 = 32 notes. The check is fatal because the
    // loop below reads the first four.
    ASSERT_EQ (p.notes.size(), 32u);

    for (const auto& n : p.notes)
        EXPECT_EQ (n.durationTicks, 154);

    const std::int32_t pitches[] { 57, 57, 69, 76 };
    const std::int32_t velocities[] { 102, 91, 98, 94 };

    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.notes[i].pitch, pitches[i]);
        EXPECT_EQ (p.notes[i].velocity, velocities[i]);
    }
}

TEST (NeonDriveGenerator, everyOutOfRangeSettingGivesStatusOneAndAnUntouchedPattern)
{
    // These arrays live outside the lambdas so that they still exist when generate reads the
    // scale, after the lambda that set it has returned.
    const KSScratchVector<std::int32_t> tooLong (129, 0);
    const std::int32_t withTwelve[] { 0, 12 };
    const std::int32_t withNegative[] { 0, -1 };

    // Each case breaks one rule of an otherwise valid Settings, mostly by the smallest step past
    // the limit: 129 scale entries where 128 are accepted, bars 17 after 16, an offset of 127
    // after 126. NaN needs its own case because comparisons with it are false, so a check written
    // as "below 0 or above 1" would let it through.
    const KSScratchVector<std::pair<const char*, std::function<void (Settings&)>>> cases {
        { "tonic 128", [] (Settings& s)
          { s.tonic = 128; } },
        { "empty scale", [] (Settings& s)
          { s.scale = {}; } },
        { "129 scale entries", [&] (Settings& s)
          { s.scale = tooLong; } },
        { "scale entry 12", [&] (Settings& s)
          { s.scale = withTwelve; } },
        { "scale entry -1", [&] (Settings& s)
          { s.scale = withNegative; } },
        { "lowNote -1", [] (Settings& s)
          { s.lowNote = -1; } },
        { "lowNote above highNote", [] (Settings& s)
          { s.lowNote = 73; } },
        { "highNote 128", [] (Settings& s)
          { s.highNote = 128; } },
        { "bars 0", [] (Settings& s)
          { s.bars = 0; } },
        { "bars 17", [] (Settings& s)
          { s.bars = 17; } },
        { "channel 0", [] (Settings& s)
          { s.channel = 0; } },
        { "channel 17", [] (Settings& s)
          { s.channel = 17; } },
        { "profile 6", [] (Settings& s)
          { s.profile = 6; } },
        { "articulation 3", [] (Settings& s)
          { s.articulation = 3; } },
        { "mutation NaN", [] (Settings& s)
          { s.mutationAmount = std::numeric_limits<double>::quiet_NaN(); } },
        { "mutation infinite", [] (Settings& s)
          { s.mutationAmount = std::numeric_limits<double>::infinity(); } },
        { "mutation below 0", [] (Settings& s)
          { s.mutationAmount = -0.001; } },
        { "mutation above 1", [] (Settings& s)
          { s.mutationAmount = 1.001; } },
        { "velocityOffset 127", [] (Settings& s)
          { s.velocityOffset = 127; } },
        { "velocityOffset -127", [] (Settings& s)
          { s.velocityOffset = -127; } },
    };

    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE (name);
        // A fresh baseline for each case keeps an earlier change from causing the failure that a
        // later case expects.
        auto s = settingsWith (7);
        change (s);
        expectUntouchedFailure (generate (s), 1);
    }
}

TEST (NeonDriveGenerator, theEdgesOfEveryRangeAreAccepted)
{
    // Reaches the maximum of 128 entries by repeating one pitch class. Duplicates are allowed and
    // collapse to a single class in the working scale.
    const KSScratchVector<std::int32_t> longScale (128, 5);

    auto s = settingsWith (7);
    s.tonic = 127;
    s.scale = longScale;
    s.lowNote = 0;
    s.highNote = 127;
    s.bars = 16;
    s.channel = 16;
    s.profile = 5;
    s.articulation = 2;
    s.mutationAmount = 1.0;
    s.velocityOffset = 126;
    EXPECT_EQ (generate (s).status, 0u);

    // Turns to the opposite ends of the ranges, while the tonic 127 and the one-class scale carry
    // over from the first half.
    s.velocityOffset = -126;
    s.mutationAmount = 0.0;
    s.bars = 1;
    s.channel = 1;
    // The class is taken relative to the tonic: 120 - 127 = -7, which wraps to 5, the class in
    // longScale. A range of one note is therefore enough for a successful pattern.
    s.lowNote = s.highNote = 120; // pitch class 5 relative to 127: the only scale note
    const auto p = generate (s);
    ASSERT_EQ (p.status, 0u);

    for (const auto& n : p.notes)
    {
        EXPECT_EQ (n.pitch, 120);
        // The highest MIDI velocity, 127, less 126 is 1, so whatever accent and jitter add, the
        // result lands on or below the floor and is held at 1.
        EXPECT_EQ (n.velocity, 1);
        EXPECT_EQ (n.channel, 1);
    }
}

// Pins the order in which generate rejects input: invalid settings (1) first, then a range without
// scale notes (4), and then the motif errors (2 and 3). The numeric order of the codes is not
// their order of precedence.
TEST (NeonDriveGenerator, statusCodesFollowTheirPrecedence)
{
    constexpr std::int32_t onlyTonic[] { 0 };

    struct Case
    {
        const char* name;
        std::uint32_t motifId, profile;
        bool noScaleNoteInRange, invalid;
        std::uint32_t status;
    };

    const Case cases[] {
        { "unknown motif", 5, 0, false, false, 2 },
        { "motif of another profile", 2, 3, false, false, 3 },
        { "motif of the asked profile", 2, 1, false, false, 0 },
        { "motif with automatic profile", 2, 0, false, false, 0 },
        { "no scale note beats an unknown motif", 5, 0, true, false, 4 },
        { "no scale note beats a profile mismatch", 2, 3, true, false, 4 },
        { "invalid beats no scale note", 5, 0, true, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsWith (99, c.motifId);
        s.profile = c.profile;

        if (c.noScaleNoteInRange)
        {
            // With tonic 48 and the tonic as sole scale class, the nearest allowed pitches are 48
            // and 60. The range 49 to 59 lies exactly between them and so has no candidate.
            s.scale = onlyTonic;
            s.lowNote = 49;
            s.highNote = 59;
        }

        if (c.invalid)
            s.bars = 0;

        const auto p = generate (s);

        if (c.status == 0)
            EXPECT_EQ (p.status, 0u);
        else
            expectUntouchedFailure (p, c.status);
    }

    // The gaps in the motif table and ids beyond its end are treated alike. Id 0 is absent from
    // this list because in Settings it asks for an automatic choice.
    for (std::uint32_t id : { 1u, 5u, 7u, 13u, 15u, 20u, 100u, 0xFFFFFFFFu })
        EXPECT_EQ (generate (settingsWith (3, id)).status, 2u) << id;
}

TEST (NeonDriveGenerator, statusTextsAndProfileNames)
{
    EXPECT_STREQ (statusMessage ((Status) 0), "OK");
    EXPECT_STREQ (statusMessage ((Status) 1), "Invalid settings");
    EXPECT_STREQ (statusMessage ((Status) 2), "Unknown or retired motif");
    EXPECT_STREQ (statusMessage ((Status) 3), "Motif does not belong to requested profile");
    EXPECT_STREQ (statusMessage ((Status) 4), "No selected scale notes in the requested pitch range");
    // Values past the last known status must reach the fallback text; 5 is the first of them and
    // 0xFFFFFFFF the last that fits in 32 bits.
    EXPECT_STREQ (statusMessage ((Status) 5), "Unknown status");
    EXPECT_STREQ (statusMessage ((Status) 0xFFFFFFFFu), "Unknown status");

    const char* names[] { "Auto", "Outrun", "Dreamwave", "Darksynth", "Chillsynth", "Italo" };

    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ (profileName ((Profile) i), names[i]);

    EXPECT_STREQ (profileName ((Profile) 6), "Invalid");
}

//==============================================================================
TEST (NeonDriveGenerator, automaticProfileFavoursDarksynthTwice)
{
    std::map<std::uint32_t, int> counts;
    constexpr int draws = 60000;

    // Multiplying by an odd number modulo 2^32 spreads the counter over the whole seed range
    // without repeating a seed, so the counts do not depend on how small consecutive seeds behave.
    for (std::uint32_t seed = 0; seed < (std::uint32_t) draws; ++seed)
        ++counts[(std::uint32_t) chooseProfile (seed * 2654435761u)];

    // Exactly five keys, together with the loop over 1 to 5, shows that the automatic choice
    // resolves to a real profile and does not return 0.
    ASSERT_EQ (counts.size(), 5u);

    for (std::uint32_t profile = 1; profile <= 5; ++profile)
    {
        // The weights add up to six: profile 3 has two shares and the other four one each. Of
        // 60000 draws that is 20000 for profile 3 and 10000 for each other one, with 5 percent
        // allowed either way.
        const auto expected = draws * (profile == 3 ? 2.0 : 1.0) / 6.0;
        EXPECT_NEAR (counts[profile], expected, expected * 0.05) << profile;
    }
}

TEST (NeonDriveGenerator, automaticChoiceTakesTheProfilesMotifsInTableOrder)
{
    // The order inside each list matters, because it is compared with the order in which rising
    // draws reach the motifs.
    const std::map<std::uint32_t, KSScratchVector<std::uint32_t>> idsByProfile {
        { 1, { 2, 3, 4 } },
        { 2, { 6, 8 } },
        { 3, { 9, 10, 11, 12 } },
        { 4, { 14, 16 } },
        { 5, { 17, 18, 19 } },
    };

    for (const auto& [profile, ids] : idsByProfile)
    {
        SCOPED_TRACE (profile);
        KSScratchVector<std::pair<double, std::uint32_t>> drawAndId;

        for (std::uint32_t seed = 0; seed < 3000; ++seed)
        {
            auto s = settingsWith (seed);
            s.profile = profile;
            const auto p = generate (s);
            ASSERT_EQ (p.status, 0u);
            EXPECT_EQ (p.profile, profile);
            // Repeats the draw for the motif tag from the same seed, which puts the otherwise
            // hidden random value beside the motif it led to.
            drawAndId.emplace_back (tagUnit (seed, Tags::motif), p.motifId);
        }

        // Sorted by the motif draw, the ids walk through the profile's motifs in table order.
        std::sort (drawAndId.begin(), drawAndId.end());
        KSScratchVector<std::uint32_t> walked;

        // Collapses runs of equal ids. If low draws give 14 and high draws 16, the walk is 14, 16;
        // a choice that did not rise with the draw would return to 14 and make the walk longer
        // than the list.
        for (const auto& entry : drawAndId)
            if (walked.empty() || walked.back() != entry.second)
                walked.push_back (entry.second);

        EXPECT_EQ (walked, ids);
    }
}

TEST (NeonDriveGenerator, automaticProfileAndArticulationComeFromTheSeed)
{
    int staccato = 0;
    constexpr int draws = 5000;

    for (std::uint32_t seed = 0; seed < (std::uint32_t) draws; ++seed)
    {
        const auto p = generate (settingsWith (seed));
        ASSERT_EQ (p.status, 0u);
        EXPECT_EQ (p.profile, (std::uint32_t) chooseProfile (seed));
        // chooseArticulation returns a pair, of which the first part is the articulation that the
        // pattern reports.
        EXPECT_EQ (p.articulation, (std::uint32_t) chooseArticulation (seed).first);
        EXPECT_EQ (findMotif (p.motifId)->profile, p.profile);
        staccato += p.articulation == 2 ? 1 : 0;

        // Staccato sounds a quarter of each onset's length (one or two sixteenths).
        if (p.articulation == 2)
        {
            for (const auto& n : p.notes)
                EXPECT_TRUE (n.durationTicks == 60 || n.durationTicks == 120) << n.durationTicks;
        }
    }

    // One seed in five should choose staccato: 1000 of 5000, with a margin of 100.
    EXPECT_NEAR (staccato, draws * 0.2, draws * 0.02);
}

//==============================================================================
TEST (NeonDriveGenerator, seedZeroKeepsTheJitterAtMinusOne)
{
    auto s = settingsWith (0, 2); // "Skyline Ascent", humanize 1
    s.articulation = 1;
    const auto p = generate (s);
    ASSERT_EQ (p.status, 0u);
    ASSERT_EQ (p.notes.size(), 16u);

    const std::int32_t accents[] { 8, -4, 0, -3, 3, -2 };

    // The six accents repeat across the sixteen notes. Note 0 has 96 + 8 - 1 = 103, note 1 has 96
    // - 4 - 1 = 91, and note 15 uses accent 15 % 6 = 3, giving 96 - 3 - 1 = 92.
    for (std::size_t i = 0; i < p.notes.size(); ++i)
        EXPECT_EQ (p.notes[i].velocity, 96 + accents[i % 6] - 1) << i;
}

TEST (NeonDriveGenerator, theJitterStaysInsideItsRangeAndAdvancesOnlyWhenUsed)
{
    XorShift32 generator { 1 };
    // A spread of 0 must return without drawing. If it advanced the state, the later values taken
    // from the same generator would shift.
    EXPECT_EQ (velocityJitter (generator, 0), 0);
    EXPECT_EQ (generator.state, 1u);

    std::set<std::int32_t> seen;

    for (int i = 0; i < 2000; ++i)
    {
        const auto before = generator.state;
        const auto j = velocityJitter (generator, 3);
        EXPECT_NE (generator.state, before);
        EXPECT_GE (j, -3);
        EXPECT_LE (j, 3);
        seen.insert (j);
    }

    // From -3 to 3 there are seven values. Seeing them all proves that both ends can be reached,
    // which the bounds checks alone would not show.
    EXPECT_EQ (seen.size(), 7u);
}

// At amount 0 both random changes must be off for each motif and seed, so that a pattern without
// mutation plays the pool and contour as the table has them.
TEST (NeonDriveGenerator, noMutationKeepsTheDegreePoolAndNeverRotates)
{
    for (const auto& m : curatedMotifs())
    {
        for (std::uint32_t seed = 0; seed < 500; ++seed)
        {
            KSScratchVector<std::int32_t> pool (m.degrees.begin(), m.degrees.end());
            mutateDegrees (pool, seed * 7919u, 0.0);
            EXPECT_TRUE (std::equal (pool.begin(), pool.end(), m.degrees.begin(), m.degrees.end())) << m.id;
            EXPECT_EQ (phraseRotation (m, seed * 7919u, 0.0), 0) << m.id;
        }
    }
}

TEST (NeonDriveGenerator, fullMutationMovesNonTonicDegreesHalfTheTimeAndJumpsAnOctaveAThirdLess)
{
    // Degrees 0 and 14 are multiples of 7, the tonic in some octave, and must stay put. The other
    // four, 4, 7 being tonic too, leave 4, 9 and 11 as the degrees that may change.
    const KSScratchVector<std::int32_t> original { 0, 4, 7, 9, 11, 14 };
    constexpr int draws = 20000;
    int moved = 0, jumped = 0, nonTonic = 0;

    for (std::uint32_t seed = 0; seed < (std::uint32_t) draws; ++seed)
    {
        auto pool = original;
        mutateDegrees (pool, seed, 1.0);

        for (std::size_t i = 0; i < pool.size(); ++i)
        {
            const auto delta = pool[i] - original[i];

            if (original[i] % 7 == 0)
            {
                EXPECT_EQ (delta, 0);
                continue;
            }

            ++nonTonic;
            EXPECT_GE (pool[i], 0);
            // Seven degrees make an octave, so the remainder removes octave jumps: a delta of 7 or
            // -7 is no move, while 8 or -6 is one.
            moved += (delta % 7 != 0) ? 1 : 0;
            // The limit is 6 rather than 7 because a jump up combined with a step down by one
            // degree leaves 7 - 1 = 6.
            jumped += std::abs (delta) >= 6 ? 1 : 0;
        }
    }

    // Three degrees can change in each of 20000 draws, so nonTonic is 60000. That puts moved near
    // 30000 and jumped near 18000, each within 1200.
    EXPECT_NEAR (moved, nonTonic * 0.5, nonTonic * 0.02);
    EXPECT_NEAR (jumped, nonTonic * 0.3, nonTonic * 0.02);
}

// Rotation is tied to the pool: one that holds degree 0 starts its contour at position 0 even at
// full mutation, while one without it may start anywhere in the contour.
TEST (NeonDriveGenerator, onlyPoolsWithoutTheTonicRotateThePhrase)
{
    for (const auto& m : curatedMotifs())
    {
        const bool hasZero = std::find (m.degrees.begin(), m.degrees.end(), 0) != m.degrees.end();
        std::set<std::int32_t> rotations;

        for (std::uint32_t seed = 0; seed < 2000; ++seed)
        {
            const auto r = phraseRotation (m, seed, 1.0);
            EXPECT_GE (r, 0);
            EXPECT_LT (r, (std::int32_t) m.contour.size());
            rotations.insert (r);
        }

        if (hasZero)
            EXPECT_EQ (rotations, std::set<std::int32_t> { 0 }) << m.id;
        else
            EXPECT_EQ (rotations.size(), m.contour.size()) << m.id;
    }
}

TEST (NeonDriveGenerator, aRotatedPhraseWalksTheContourFromItsRotation)
{
    // "Pocket Glow" has no tonic in its pool and no overrides, so every note takes its degree
    // from the mutated pool through the rotated contour.
    const auto* m = findMotif (14);
    ASSERT_NE (m, nullptr);

    for (std::uint32_t seed = 0; seed < 400; ++seed)
    {
        const auto r = phraseRotation (*m, seed, 1.0);

        // A seed without rotation would pass even if generate ignored the rotation, so the loop
        // looks for the first seed that does rotate and tests that one alone.
        if (r == 0)
            continue;

        auto s = settingsWith (seed, 14);
        s.mutationAmount = 1.0;
        // The full MIDI range keeps the pitches from being folded into a narrow register, which
        // could hide a wrong degree.
        s.lowNote = 0;
        s.highNote = 127;
        const auto p = generate (s);
        ASSERT_EQ (p.status, 0u);

        KSScratchVector<std::int32_t> pool (m->degrees.begin(), m->degrees.end());
        // Must use the seed and amount given to generate; otherwise this pool would differ from
        // the one that the pattern was built from.
        mutateDegrees (pool, seed, 1.0);
        const auto scale = makeWorkingScale (cMajor);
        const auto candidates = findCandidates (0, 127, 48, scale);

        for (std::size_t n = 0; n < p.notes.size(); ++n)
        {
            // The contour holds indexes into the pool, not degrees. With a rotation of 3, note 0
            // reads contour position 3 and note 1 position 4, wrapping to 0 after the last.
            const auto degree = pool[(std::size_t) m->contour[((std::size_t) r + n) % m->contour.size()]];
            EXPECT_EQ (p.notes[n].pitch, degreeToPitch (degree, 48, scale, candidates)) << seed << " " << n;
        }

        // One rotated seed settles the question. Reaching the end of the loop means that none was
        // found, which the test reports as a failure instead of passing without a check.
        return;
    }

    FAIL() << "no seed rotated the phrase";
}

//==============================================================================
TEST (NeonDriveGenerator, degreesMapOntoTheScaleAndTheNearestCandidate)
{
    constexpr std::int32_t one[] { 5 };
    constexpr std::int32_t pentatonic[] { 9, 0, 4, 2, 7, 2 }; // unsorted, with a duplicate
    constexpr std::int32_t lydian[] { 0, 2, 4, 6, 7, 9, 11 };
    const KSScratchVector<std::int32_t> chromatic { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };

    const auto onePc = makeWorkingScale (one);
    const auto penta = makeWorkingScale (pentatonic);
    const auto seven = makeWorkingScale (lydian);
    const auto twelve = makeWorkingScale (chromatic);

    // Six entries with 2 given twice leave the five classes 0, 2, 4, 7 and 9.
    EXPECT_EQ (penta.size, 5);

    for (std::int32_t step = 0; step < 7; ++step)
    {
        EXPECT_EQ (pitchClassForStep (onePc, step), 5);
        // A seven-class scale is indexed directly by step. For other sizes the step's natural
        // minor class is looked up, and the chromatic scale contains each of those exactly.
        EXPECT_EQ (pitchClassForStep (twelve, step), naturalMinor[step]);
        EXPECT_EQ (pitchClassForStep (seven, step), lydian[step]);
    }

    // Natural minor reference 3 lies between 2 and 4: the lower entry wins; 8 lies between 7 and 9.
    const std::int32_t pentaExpected[] { 0, 2, 2, 4, 7, 7, 9 };

    for (std::int32_t step = 0; step < 7; ++step)
        EXPECT_EQ (pitchClassForStep (penta, step), pentaExpected[step]) << step;

    const auto full = findCandidates (0, 127, 60, seven);
    EXPECT_EQ (degreeToPitch (0, 60, seven, full), 60);
    // Degree 3 is the fourth entry of the scale, 6 semitones, so 60 + 6 = 66.
    EXPECT_EQ (degreeToPitch (3, 60, seven, full), 66);
    EXPECT_EQ (degreeToPitch (7, 60, seven, full), 72);
    EXPECT_EQ (degreeToPitch (-1, 60, seven, full), 59); // negative degrees fall an octave lower
    EXPECT_EQ (degreeToPitch (-7, 60, seven, full), 48);
    // The octave is rounded down, not towards zero: -8 is two octaves below plus step 6, so 60 -
    // 24 + 11 = 47.
    EXPECT_EQ (degreeToPitch (-8, 60, seven, full), 47);

    // Outside the range the pitch class wins over the distance: 76 falls to 64, not to 72.
    const auto narrow = findCandidates (48, 72, 48, makeWorkingScale (cMajor));
    EXPECT_EQ (nearestCandidate (narrow, 76), 64);
    // A missing pitch class goes to the nearest class, the lower candidate on a tie.
    const auto fifthsOnly = findCandidates (60, 72, 60, makeWorkingScale (KSScratchVector<std::int32_t> { 0, 7 }));
    EXPECT_EQ (nearestCandidate (fifthsOnly, 64), 67); // E: G is 3 classes away, C is 4
    EXPECT_EQ (nearestCandidate (fifthsOnly, 66), 67);
    // Class 1 is nearest to class 0, which this range holds at both 60 and 72; the closer of the
    // two wins.
    EXPECT_EQ (nearestCandidate (fifthsOnly, 61), 60);
}

// The range 61 to 65 excludes the tonic 60 and its octave, so even tonic degrees must move to one
// of the three scale notes inside: 62, 64 or 65.
TEST (NeonDriveGenerator, aRangeNarrowerThanAnOctaveStillProducesScaleNotes)
{
    for (std::uint32_t seed = 0; seed < 300; ++seed)
    {
        auto s = settingsWith (seed);
        s.tonic = 60;
        s.lowNote = 61;
        s.highNote = 65;
        s.bars = 2;
        s.mutationAmount = 0.5;
        const auto p = generate (s);
        ASSERT_EQ (p.status, 0u);
        ASSERT_FALSE (p.notes.empty());

        for (const auto& n : p.notes)
            EXPECT_TRUE (n.pitch == 62 || n.pitch == 64 || n.pitch == 65) << n.pitch;
    }
}

TEST (NeonDriveGenerator, aFullBarOfSixteenthsWithGateOneFillsThePatternExactly)
{
    for (std::int32_t bars : { 1, 2, 5 })
    {
        auto s = settingsWith (42, 18); // "Midnight Transmission": 16 onsets, gate 1.0
        s.articulation = 1;
        s.bars = bars;
        const auto p = generate (s);
        ASSERT_EQ (p.status, 0u);
        ASSERT_EQ (p.notes.size(), (std::size_t) bars * 16);

        for (const auto& n : p.notes)
            EXPECT_EQ (n.durationTicks, 240);

        // With one bar the last note starts at 15 * 240 = 3600 and ends at 3840, so the legato
        // clamp has nothing to cut off.
        EXPECT_EQ (p.notes.back().startTick + p.notes.back().durationTicks, (std::int32_t) p.lengthTicks);
    }
}

TEST (NeonDriveGenerator, overridesFixTheirSixteenthsWhileTheContourKeepsCounting)
{
    auto s = settingsWith (5, 3); // "Low Beam": sixteenth 29 is degree 13, 31 is degree 11
    s.lowNote = 0;
    s.highNote = 127;
    s.articulation = 1;
    s.bars = 2;
    const auto scale = makeWorkingScale (cMajor);
    const auto candidates = findCandidates (0, 127, 48, scale);

    const auto p = generate (s);
    // With a note on each sixteenth, the note index equals the sixteenth number. The indexes 29 to
    // 31 below depend on that.
    ASSERT_EQ (p.notes.size(), 32u);
    EXPECT_EQ (p.notes[29].pitch, degreeToPitch (13, 48, scale, candidates));
    EXPECT_EQ (p.notes[31].pitch, degreeToPitch (11, 48, scale, candidates));
    // The contour kept counting through the override: note 30 is contour position 30 mod 8.
    EXPECT_EQ (p.notes[30].pitch, degreeToPitch (findMotif (3)->degrees[(std::size_t) findMotif (3)->contour[30 % 8]], 48, scale, candidates));
}

// The first note ends at 500 but the next starts at 240, so it is cut to 240. The second ends at
// 340, long before 3600, and keeps its 100. The last would end at 4080 and is cut to 3840 - 3600 =
// 240.
TEST (NeonDriveGenerator, legatoClampCutsEachNoteAtTheNextAndTheLastAtThePatternEnd)
{
    KSScratchVector<Note> notes { { 0, 500, 60, 90, 1, false }, { 240, 100, 60, 90, 1, false }, { 3600, 480, 60, 90, 1, false } };
    legatoClamp (notes, 3840);
    EXPECT_EQ (notes[0].durationTicks, 240);
    EXPECT_EQ (notes[1].durationTicks, 100);
    EXPECT_EQ (notes[2].durationTicks, 240);
}

TEST (NeonDriveGenerator, manySeedsGiveDeterministicMonophonicNotesInRangeAndInScale)
{
    // The standard fixes the output of mt19937 for a given seed but not that of the distributions.
    // Taking remainders directly gives the same settings on each platform, so a failing round can
    // be repeated.
    std::mt19937 random (20240611);

    for (int round = 0; round < 3000; ++round)
    {
        KSScratchVector<std::int32_t> scale;

        for (std::int32_t pc = 0; pc < 12; ++pc)
            if (random() % 2 == 0)
                scale.push_back (pc);

        // All twelve classes can be left out, and an empty scale would be rejected with status 1,
        // which this test does not expect.
        if (scale.empty())
            scale.push_back ((std::int32_t) (random() % 12));

        Settings s;
        s.seed = (std::uint32_t) random();
        s.tonic = random() % 128;
        s.scale = scale;
        s.lowNote = (std::int32_t) (random() % 128);
        // The range may shrink to a single note, so rounds without a scale note do occur and
        // exercise status 4.
        s.highNote = std::min (127, s.lowNote + (std::int32_t) (random() % 40));
        s.bars = 1 + (std::int32_t) (random() % 16);
        s.channel = 1 + (std::int32_t) (random() % 16);
        s.profile = random() % 6;
        s.articulation = random() % 3;
        s.mutationAmount = (double) (random() % 1001) / 1000.0;
        // The remainder 0 to 252 becomes -126 to 126, the full accepted range. The cast comes
        // before the subtraction because the generator returns an unsigned type, which would wrap
        // below zero.
        s.velocityOffset = (std::int32_t) (random() % 253) - 126;

        const auto p = generate (s);
        const auto again = generate (s);
        ASSERT_EQ (p.status, again.status);
        ASSERT_TRUE (sameNotes (p.notes, again.notes));

        const auto working = makeWorkingScale (scale);

        // Predicts status 4 with the same candidate search, so the remaining rounds must succeed.
        if (findCandidates (s.lowNote, s.highNote, (std::int32_t) s.tonic, working).size == 0)
        {
            ASSERT_EQ (p.status, 4u);
            continue;
        }

        ASSERT_EQ (p.status, 0u);
        ASSERT_EQ (p.lengthTicks, (std::uint32_t) s.bars * 3840);
        ASSERT_LE (p.notes.size(), (std::size_t) s.bars * 16);

        for (std::size_t i = 0; i < p.notes.size(); ++i)
        {
            const auto& n = p.notes[i];
            ASSERT_EQ (n.startTick % 240, 0);
            ASSERT_GE (n.durationTicks, 1);
            ASSERT_LE (n.startTick + n.durationTicks, (std::int32_t) p.lengthTicks);
            ASSERT_GE (n.pitch, s.lowNote);
            ASSERT_LE (n.pitch, s.highNote);
            // In C++ the remainder of a negative number is negative or zero, hence the added 12:
            // pitch 50 with tonic 57 gives -7, which becomes class 5.
            ASSERT_TRUE (working.contains (((n.pitch - (std::int32_t) s.tonic) % 12 + 12) % 12));
            ASSERT_GE (n.velocity, 1);
            ASSERT_LE (n.velocity, 127);
            ASSERT_EQ (n.channel, s.channel);

            if (i + 1 < p.notes.size())
            {
                // A note may end exactly where the next begins but not later. This keeps the line
                // monophonic and also proves that the notes are sorted by start.
                ASSERT_LE (n.startTick + n.durationTicks, p.notes[i + 1].startTick);
            }
        }
    }
}
