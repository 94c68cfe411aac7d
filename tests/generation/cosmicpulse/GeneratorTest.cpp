/*
 * Checks how CosmicPulse turns Settings into a Pattern: status codes, motif choice, pitch mapping,
 * accents, gates and the cut at the pattern end. Many tests start from settingsWith, change a few
 * fields, call generate and compare the result with fixed numbers. The voicing tests call
 * makeVoicingMap on motifs from the table, and one of them rebuilds the pitches of generate from
 * that map and the NeonDrive scale helpers. Time is counted in ticks, 240 to a sixteenth and 3840
 * to a bar. The last test sends random valid settings through generate twice and checks rules that
 * hold for each note.
 */
#include "KSScratchArena.h"
#include "generation/cosmicpulse/Generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace CosmicPulse;

namespace
{
constexpr std::int32_t naturalMinor[] { 0, 2, 3, 5, 7, 8, 10 };

// Gives a request that generate accepts, so a test that changes one field sees the effect of that
// field alone. The range 45 to 81 spans three octaves with an A at both ends, and two bars are 32
// sixteenths. With motifId 0 the seed picks the motif; another id asks for that motif.
Settings settingsWith (std::uint32_t seed, std::uint32_t motifId = 0)
{
    Settings s;
    s.seed = seed;
    s.tonic = 45;
    s.scale = naturalMinor;
    s.lowNote = 45;
    s.highNote = 81;
    s.bars = 2;
    s.channel = 1;
    s.motifId = motifId;
    return s;
}

// Expects the status to be the only trace of a refused request. profile and motifId must be 0 even
// when the request named them, so neither the input nor a choice may be written before the checks
// have passed. A failed pattern is not all zeros: bpm is 100 and tonic 45.
void expectUntouchedFailure (const Pattern& p, std::uint32_t status)
{
    EXPECT_EQ (p.status, status);
    EXPECT_EQ (p.profile, 0u);
    EXPECT_EQ (p.articulation, 0u);
    EXPECT_EQ (p.motifId, 0u);
    EXPECT_EQ (p.bpm, 100u);
    EXPECT_EQ (p.lengthTicks, 0u);
    EXPECT_EQ (p.tonic, 45u);
    EXPECT_EQ (p.cycleSteps, 0);
    EXPECT_EQ (p.accentCycleSteps, 0);
    EXPECT_FALSE (p.cycleAligned);
    EXPECT_FALSE (p.accentAligned);
    EXPECT_FALSE (p.alternateGateUsed);
    EXPECT_TRUE (p.notes.empty());
}

KSScratchVector<std::int32_t> durations (const Pattern& p)
{
    KSScratchVector<std::int32_t> result;

    for (const auto& n : p.notes)
        result.push_back (n.durationTicks);

    return result;
}
} // namespace

//==============================================================================
TEST (CosmicPulseGenerator, seed12345LoopsMonolithBreathIntoEighteenNotes)
{
    auto s = settingsWith (12345);
    s.mutationAmount = 0.25;
    const auto p = generate (s);

    EXPECT_EQ (p.status, 0u);
    EXPECT_EQ (p.profile, 1u);
    EXPECT_EQ (p.motifId, 1u);
    EXPECT_EQ (p.articulation, 1u);
    EXPECT_EQ (p.bpm, 94u);
    EXPECT_EQ (p.tonic, 45u);
    EXPECT_EQ (p.lengthTicks, 7680u);
    EXPECT_EQ (p.cycleSteps, 16);
    EXPECT_EQ (p.accentCycleSteps, 8);
    EXPECT_TRUE (p.cycleAligned);
    EXPECT_TRUE (p.accentAligned);
    EXPECT_FALSE (p.alternateGateUsed);
    // Stops the test on any other count, because the loops below index up to note 17.
    ASSERT_EQ (p.notes.size(), 18u);

    struct Expected
    {
        std::int32_t start, duration, pitch, velocity;
        bool accent;
        std::int32_t event, cycle;
    };

    // The first four of the nine events in a cycle. A slot of two sixteenths is 480 ticks and the
    // gate is 0.875, so the note lasts 420; a slot of one sixteenth gives 240 * 0.875 = 210. The
    // pitches lie 0, 7, 12 and 7 semitones above tonic 45.
    const Expected expected[] {
        { 0, 420, 45, 93, true, 0, 0 },
        { 480, 210, 52, 84, false, 1, 0 },
        { 720, 210, 57, 81, false, 2, 0 },
        { 960, 420, 52, 87, true, 3, 0 },
    };

    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto& n = p.notes[i];
        EXPECT_EQ (n.startTick, expected[i].start);
        EXPECT_EQ (n.durationTicks, expected[i].duration);
        EXPECT_EQ (n.pitch, expected[i].pitch);
        EXPECT_EQ (n.velocity, expected[i].velocity);
        EXPECT_EQ (n.accent, expected[i].accent);
        EXPECT_EQ (n.eventIndex, expected[i].event);
        EXPECT_EQ (n.cycleIndex, expected[i].cycle);
        EXPECT_EQ (n.channel, 1);
    }

    // The second cycle repeats the first a bar later.
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (p.notes[i + 9].startTick, p.notes[i].startTick + 3840);
        EXPECT_EQ (p.notes[i + 9].pitch, p.notes[i].pitch);
        EXPECT_EQ (p.notes[i + 9].cycleIndex, 1);
    }
}

// Each case spoils one field of a valid request, so status 1 can come only from that field.
// Several values sit one step outside the accepted range: profile 5 against 4, lowNote 82 against
// highNote 81, velocityOffset 127 against the 126 that the random test reaches.
TEST (CosmicPulseGenerator, everyOutOfRangeSettingGivesStatusOneAndAnUntouchedPattern)
{
    const std::int32_t withTwelve[] { 0, 12 };

    const KSScratchVector<std::pair<const char*, std::function<void (Settings&)>>> cases {
        { "profile 5", [] (Settings& s)
          { s.profile = 5; } },
        { "tonic 128", [] (Settings& s)
          { s.tonic = 128; } },
        { "empty scale", [] (Settings& s)
          { s.scale = {}; } },
        { "scale entry 12", [&] (Settings& s)
          { s.scale = withTwelve; } },
        { "lowNote above highNote", [] (Settings& s)
          { s.lowNote = 82; } },
        { "bars 17", [] (Settings& s)
          { s.bars = 17; } },
        { "channel 0", [] (Settings& s)
          { s.channel = 0; } },
        { "articulation 3", [] (Settings& s)
          { s.articulation = 3; } },
        { "mutation above 1", [] (Settings& s)
          { s.mutationAmount = 1.5; } },
        { "velocityOffset 127", [] (Settings& s)
          { s.velocityOffset = 127; } },
    };

    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE (name);
        // Built anew for each case; otherwise the fault of one case would stay in the request and
        // hide whether the next one is detected.
        auto s = settingsWith (7);
        change (s);
        expectUntouchedFailure (generate (s), 1);
    }

    // Profile 4 must still pass, which places the limit exactly between 4 and 5.
    auto s = settingsWith (7);
    s.profile = 4;
    EXPECT_EQ (generate (s).status, 0u);
}

// Some requests are wrong in more than one way, which fixes the order of the checks: 4 wins over 5
// and 2, while 5 and 6 each win over 2. Motif 4 belongs to profile 2, so it gives 3 under profile
// 1 and succeeds under profile 2 or 0.
TEST (CosmicPulseGenerator, statusCodesFollowTheirPrecedence)
{
    constexpr std::int32_t withoutTonic[] { 2, 3, 5, 7, 8, 10 };

    struct Case
    {
        const char* name;
        std::span<const std::int32_t> scale;
        std::int32_t low, high;
        std::uint32_t motifId, profile;
        std::uint32_t status;
    };

    // Measured from tonic 45, pitch 46 is one semitone up and not in the scale, which gives 5.
    // Pitch 52 is seven semitones up, in the scale but not an A, which gives 6. The range 47 to 56
    // lies between the A at 45 and the A at 57, so it holds scale notes but no tonic.
    const Case cases[] {
        { "scale without its tonic, range full of scale notes", withoutTonic, 45, 81, 0, 0, 4 },
        { "scale without tonic beats an empty range", withoutTonic, 46, 46, 99, 0, 4 },
        { "no scale note in range", naturalMinor, 46, 46, 0, 0, 5 },
        { "no scale note beats an unknown motif", naturalMinor, 46, 46, 11, 0, 5 },
        { "one scale note that is not the tonic", naturalMinor, 52, 52, 0, 0, 6 },
        { "missing tonic beats an unknown motif", naturalMinor, 47, 56, 11, 0, 6 },
        { "unknown motif", naturalMinor, 45, 81, 11, 0, 2 },
        { "motif of another profile", naturalMinor, 45, 81, 4, 1, 3 },
        { "motif of the asked profile", naturalMinor, 45, 81, 4, 2, 0 },
        { "motif with automatic profile", naturalMinor, 45, 81, 4, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsWith (3, c.motifId);
        s.scale = c.scale;
        s.lowNote = c.low;
        s.highNote = c.high;
        s.profile = c.profile;
        const auto p = generate (s);

        if (c.status == 0)
            EXPECT_EQ (p.status, 0u);
        else
            expectUntouchedFailure (p, c.status);
    }

    // The seed stays at 3 while the id varies, so an id in the request must override the motif the
    // seed would pick.
    for (std::uint32_t id = 1; id <= 10; ++id)
        EXPECT_EQ (generate (settingsWith (3, id)).motifId, id);
}

TEST (CosmicPulseGenerator, statusTextsAndProfileNames)
{
    const char* texts[] {
        "OK",
        "Invalid settings",
        "Unknown motif",
        "Motif/profile mismatch",
        "Selected scale does not contain its tonic",
        "No selected-scale pitches in range",
        "Pitch range does not contain the selected tonic",
    };

    // The enumerators are reached through their numbers 0 to 6, so reordering them would break the
    // match with the texts.
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ (statusMessage ((Status) i), texts[i]);

    // Numbers that are no known status still get a text, both just past the last one and at the
    // top of the 32-bit range.
    EXPECT_STREQ (statusMessage ((Status) 7), "Unknown status");
    EXPECT_STREQ (statusMessage ((Status) 0xFFFFFFFFu), "Unknown status");

    const char* names[] { "Auto", "DeepPulse", "ShiftingCycles", "InterwovenMotion", "SlowTransformation" };

    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ (profileName ((Profile) i), names[i]);

    EXPECT_STREQ (profileName ((Profile) 5), "Invalid");
}

// The requested tonic may lie outside the range; the result carries the pitch of the same class
// inside the range that is nearest to it. In 45 to 81 that turns 33 into 45. In 40 to 100 the
// choices are 45, 57, 69, 81 and 93, so 69 stays and 117 becomes 93, since 105 is already too
// high.
TEST (CosmicPulseGenerator, theTonicOfTheResultIsTheNearestCandidateOfItsPitchClass)
{
    auto s = settingsWith (1);
    s.tonic = 33; // an A below the range: the lowest A in it
    EXPECT_EQ (generate (s).tonic, 45u);

    s.lowNote = 40;
    s.highNote = 100;
    s.tonic = 69;
    EXPECT_EQ (generate (s).tonic, 69u);

    s.tonic = 117; // an A above the range: the highest A in it
    EXPECT_EQ (generate (s).tonic, 93u);
}

//==============================================================================
TEST (CosmicPulseGenerator, automaticChoiceTakesMotifsInTableOrder)
{
    // Profile 0 leaves all ten motifs open, the others only their own.
    const std::map<std::uint32_t, KSScratchVector<std::uint32_t>> idsByProfile {
        { 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { 1, { 1, 2, 3 } },
        { 2, { 4, 5, 6 } },
        { 3, { 7, 8, 9 } },
        { 4, { 10 } },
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
            // The draw is computed here from the seed and the motif tag, apart from generate. The
            // order checked below therefore holds only while generate bases its choice on this
            // same draw.
            drawAndId.emplace_back (NeonDrive::tagUnit (seed, NeonDrive::Tags::motif), p.motifId);
        }

        // Sorted by draw, the motifs must appear in table order, each filling one unbroken run.
        // The loop shortens a run to one entry, so 1, 1, 2, 2, 3 becomes 1, 2, 3. An id that came
        // back later would appear twice, and one that was never chosen would be absent; both fail
        // the comparison.
        std::sort (drawAndId.begin(), drawAndId.end());
        KSScratchVector<std::uint32_t> walked;

        for (const auto& entry : drawAndId)
            if (walked.empty() || walked.back() != entry.second)
                walked.push_back (entry.second);

        EXPECT_EQ (walked, ids);
    }
}

// Mutation 0 must give the identity map. At mutation 1 a moved degree must be one the motif uses
// and must not be a tonic (0, 7 or 14). It goes up by 7 if it is 6 or less and down by 7
// otherwise, so 2 becomes 9 and 9 becomes 2, and the target stays inside the map's entries 0 to
// 14.
TEST (CosmicPulseGenerator, theVoicingMapMovesAtMostTwoUsedDegreesByAnOctave)
{
    for (const auto& m : curatedMotifs())
    {
        std::set<std::int32_t> used;

        // Negative degrees are left out, as the map has no entry for them.
        for (const auto& e : m.events)
            if (e.degree >= 0)
                used.insert (e.degree);

        for (std::uint32_t seed = 0; seed < 1000; ++seed)
        {
            const auto none = makeVoicingMap (m, seed, 0.0);
            EXPECT_EQ (none.movedDegrees, 0);

            const auto map = makeVoicingMap (m, seed, 1.0);
            int moved = 0;

            for (std::int32_t d = 0; d < 15; ++d)
            {
                EXPECT_EQ (none.degreeFor[(std::size_t) d], d);
                const auto to = map.degreeFor[(std::size_t) d];

                if (to == d)
                    continue;

                ++moved;
                EXPECT_TRUE (used.count (d) == 1) << m.id << " moved unused degree " << d;
                EXPECT_NE (d % 7, 0);
                EXPECT_EQ (to, d <= 6 ? d + 7 : d - 7);
            }

            EXPECT_EQ (moved, map.movedDegrees);
            EXPECT_LE (moved, 2);
        }
    }
}

// Each of the three degrees has an even chance to move, so at least one moves with probability 1 -
// 0.5 * 0.5 * 0.5 = 0.875, or 17500 of 20000 draws. Degree 2 comes first, so the limit of two
// moves cannot hold it back, and it moves in about 10000. The tolerance is 400 draws either way.
TEST (CosmicPulseGenerator, fullMutationMovesTheFirstUsedDegreeHalfTheTime)
{
    const auto& m = *findMotif (1); // uses 2, 4 and 6 besides the tonics
    int movedTwo = 0, movedAny = 0;
    constexpr int draws = 20000;

    for (std::uint32_t seed = 0; seed < (std::uint32_t) draws; ++seed)
    {
        // Multiplying by an odd number modulo 2^32 keeps the seeds distinct while spreading them
        // over the whole 32-bit range.
        const auto map = makeVoicingMap (m, seed * 2246822519u, 1.0);
        movedTwo += map.degreeFor[2] != 2 ? 1 : 0;
        movedAny += map.movedDegrees > 0 ? 1 : 0;
    }

    EXPECT_NEAR (movedTwo, draws * 0.5, draws * 0.02);
    EXPECT_NEAR (movedAny, draws * 0.875, draws * 0.02);
}

// Builds the map apart from generate, from the same seed and amount, and uses eventIndex to find
// the written degree of each note. A map drawn anew for each cycle would fail here, because one
// map has to explain the whole pattern. In this scale degree 2 is pitch 48, and once moved to
// degree 9 it is 60.
TEST (CosmicPulseGenerator, aMovedDegreeSoundsAnOctaveAwayInEveryCycle)
{
    constexpr std::int32_t minor[] { 0, 2, 3, 5, 7, 8, 10 };

    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        auto s = settingsWith (seed, 1);
        s.scale = minor;
        s.lowNote = 0;
        s.highNote = 127;
        s.mutationAmount = 1.0;
        const auto map = makeVoicingMap (*findMotif (1), seed, 1.0);
        const auto p = generate (s);
        ASSERT_EQ (p.status, 0u);

        const auto scale = NeonDrive::makeWorkingScale (minor);
        const auto candidates = NeonDrive::findCandidates (0, 127, 45, scale);

        for (const auto& n : p.notes)
        {
            const auto degree = findMotif (1)->events[(std::size_t) n.eventIndex].degree;
            EXPECT_EQ (n.pitch, NeonDrive::degreeToPitch (map.degreeFor[(std::size_t) degree], 45, scale, candidates));
        }
    }
}

//==============================================================================
TEST (CosmicPulseGenerator, aNineStepCycleIsCutAfterFiveSixteenthsInTwoBars)
{
    // Of the 32 sixteenths, three cycles of 9 leave 5 over and two accent cycles of 12 leave 8, so
    // neither flag is set.
    auto s = settingsWith (1, 2); // "Dry_Obsidian": cycle 9, 12 accents
    const auto p = generate (s);
    ASSERT_EQ (p.status, 0u);
    EXPECT_FALSE (p.cycleAligned);
    EXPECT_FALSE (p.accentAligned);

    // Cycles start at 0, 9, 18 and 27; the last plays 0/1, 4/1, 7/2 and 3/1 before sixteenth 32.
    KSScratchVector<std::int32_t> lastCycleEvents;

    for (const auto& n : p.notes)
    {
        EXPECT_LE (n.cycleIndex, 3);

        if (n.cycleIndex == 3)
            lastCycleEvents.push_back (n.eventIndex);
    }

    // The events of the cut cycle start at sixteenths 27, 28, 29 and 31. The fifth would start at
    // 32, the end of the pattern, and is dropped, which leaves 18 + 4 = 22 notes.
    EXPECT_EQ (lastCycleEvents, (KSScratchVector<std::int32_t> { 0, 1, 2, 3 }));
    EXPECT_EQ (p.notes.back().startTick, 31 * 240);
    EXPECT_EQ (p.notes.size(), 3u * 6 + 4);
}

// The sixteenth modulo 4 selects the accent and the sixteenth modulo 7 the event. The 48
// sixteenths hold 12 whole accent cycles but leave 6 after the last whole motif cycle. Note 0 gets
// 83 + 8 = 91, while note 7, the same event one cycle later, gets 83 - 3 = 80. Only a positive
// accent sets the flag.
TEST (CosmicPulseGenerator, accentsFollowTheSixteenthNotTheNoteCount)
{
    auto s = settingsWith (1, 5); // "Inward_Orbit": 7 events of one sixteenth, 4 accents
    s.bars = 3;
    const auto p = generate (s);
    ASSERT_EQ (p.notes.size(), 48u);
    EXPECT_FALSE (p.cycleAligned);
    EXPECT_TRUE (p.accentAligned);

    const std::int32_t accents[] { 8, -4, 1, -3 };

    for (const auto& n : p.notes)
    {
        const auto t = n.startTick / 240;
        EXPECT_EQ (n.velocity, 83 + accents[t % 4]);
        EXPECT_EQ (n.accent, accents[t % 4] > 0);
        EXPECT_EQ (n.eventIndex, t % 7);
    }

    // The same event carries a different accent from one cycle to the next.
    EXPECT_NE (p.notes[0].velocity, p.notes[7].velocity);
}

// On a slot of one sixteenth the gates give 240 * 0.625 = 150 and 240 * 0.875 = 210 ticks. Two
// bars end before cycle 16 and sixteen bars go past it. The flag therefore tells whether the
// pattern used the alternate gate, not whether the motif has one.
TEST (CosmicPulseGenerator, theAlternateGateStartsAtItsCycle)
{
    auto s = settingsWith (1, 10); // "Distant_Relays": gate 0.625, 0.875 from cycle 16
    auto p = generate (s);
    ASSERT_EQ (p.status, 0u);
    EXPECT_FALSE (p.alternateGateUsed);

    for (auto d : durations (p))
        EXPECT_EQ (d, 150);

    s.bars = 16;
    p = generate (s);
    ASSERT_EQ (p.notes.size(), 256u);
    EXPECT_TRUE (p.alternateGateUsed);

    for (const auto& n : p.notes)
        EXPECT_EQ (n.durationTicks, n.cycleIndex >= 16 ? 210 : 150) << n.cycleIndex;

    s.articulation = 2; // staccato never takes the alternate gate
    p = generate (s);
    EXPECT_FALSE (p.alternateGateUsed);

    for (auto d : durations (p))
        EXPECT_EQ (d, 60);
}

// Articulation 0 takes the motif's own, 1 forces normal and 2 forces staccato. Motifs 6 and 9 are
// staccato themselves, so 0 and 2 agree on a quarter of the slot, 60 of 240 ticks. Forced to
// normal they last 150, a gate of 0.625.
TEST (CosmicPulseGenerator, staccatoMotifsKeepAShortGateWhenPlayedNormal)
{
    for (std::uint32_t id : { 6u, 9u })
    {
        SCOPED_TRACE (id);
        auto s = settingsWith (1, id);

        for (std::uint32_t articulation : { 0u, 2u })
        {
            s.articulation = articulation;
            const auto p = generate (s);
            EXPECT_EQ (p.articulation, 2u);

            for (auto d : durations (p))
                EXPECT_EQ (d, 60);
        }

        s.articulation = 1;
        const auto p = generate (s);
        EXPECT_EQ (p.articulation, 1u);

        for (auto d : durations (p))
            EXPECT_EQ (d, 150);
    }

    // A normal motif asked for staccato sounds 60 ticks on a one-sixteenth slot, whatever its length.
    auto s = settingsWith (1, 1);
    s.articulation = 2;
    const auto p = generate (s);
    EXPECT_EQ (p.articulation, 2u);

    for (auto d : durations (p))
        EXPECT_EQ (d, 60);
}

// The last note starts at tick 47 * 240 = 11280, and its slot of two sixteenths would reach past
// the pattern end at 48 * 240 = 11520. What remains is 11520 - 11280 - 1 = 239 ticks.
TEST (CosmicPulseGenerator, aNoteCrossingThePatternEndIsCutOneTickShortOfIt)
{
    auto s = settingsWith (1, 2); // three bars: the last cycle starts at 45 and 7/2 sits at 47
    s.bars = 3;
    const auto p = generate (s);
    ASSERT_EQ (p.status, 0u);
    EXPECT_EQ (p.notes.back().startTick, 47 * 240);
    EXPECT_EQ (p.notes.back().durationTicks, 239);
    EXPECT_EQ (p.notes.back().eventIndex, 2);
}

TEST (CosmicPulseGenerator, manySeedsGiveDeterministicMonophonicNotesInRange)
{
    // The fixed seed repeats the same rounds on every run, so a failure can be reproduced.
    std::mt19937 random (4242);

    for (int round = 0; round < 3000; ++round)
    {
        // Pitch class 0 is in the scale from the start, which rules out status 4. The shuffle
        // below means that generate may not rely on ascending entries.
        KSScratchVector<std::int32_t> scale { 0 };

        for (std::int32_t pc = 1; pc < 12; ++pc)
            if (random() % 2 == 0)
                scale.push_back (pc);

        std::shuffle (scale.begin(), scale.end(), random);

        Settings s;
        s.seed = (std::uint32_t) random();
        s.tonic = random() % 128;
        s.scale = scale;
        // lowNote is at most 115, so even after the cap at 127 the range holds at least twelve
        // neighbouring pitches. That includes each pitch class once, which rules out status 5 and
        // 6.
        s.lowNote = (std::int32_t) (random() % 116);
        s.highNote = std::min (127, s.lowNote + 11 + (std::int32_t) (random() % 30)); // holds a tonic
        s.bars = 1 + (std::int32_t) (random() % 16);
        s.channel = 1 + (std::int32_t) (random() % 16);
        s.profile = random() % 5;
        s.articulation = random() % 3;
        s.mutationAmount = (double) (random() % 1001) / 1000.0;
        // Covers -126 to 126. Offsets this large would push velocities out of the MIDI range, yet
        // the checks below demand 1 to 127.
        s.velocityOffset = (std::int32_t) (random() % 253) - 126;

        const auto p = generate (s);
        const auto again = generate (s);
        ASSERT_EQ (p.status, 0u);
        ASSERT_EQ (p.notes.size(), again.notes.size());
        ASSERT_FALSE (p.notes.empty());
        // The tonic may shift by whole octaves only. The test also works for a negative
        // difference: 45 - 117 = -72 leaves 0.
        ASSERT_EQ (((std::int32_t) p.tonic - (std::int32_t) s.tonic) % 12, 0);

        const auto working = NeonDrive::makeWorkingScale (scale);

        for (std::size_t i = 0; i < p.notes.size(); ++i)
        {
            const auto& n = p.notes[i];
            ASSERT_EQ (n.startTick, again.notes[i].startTick);
            ASSERT_EQ (n.durationTicks, again.notes[i].durationTicks);
            ASSERT_EQ (n.pitch, again.notes[i].pitch);
            ASSERT_EQ (n.velocity, again.notes[i].velocity);
            ASSERT_EQ (n.startTick % 240, 0);
            ASSERT_GE (n.durationTicks, 1);
            // Strictly less: even the last note ends at least one tick before the pattern does.
            ASSERT_LT (n.startTick + n.durationTicks, (std::int32_t) p.lengthTicks);
            ASSERT_GE (n.pitch, s.lowNote);
            ASSERT_LE (n.pitch, s.highNote);
            // The remainder is negative for a pitch below the requested tonic, so 12 is added
            // before the second modulo: pitch 40 with tonic 45 gives -5, then 7.
            ASSERT_TRUE (working.contains (((n.pitch - (std::int32_t) s.tonic) % 12 + 12) % 12));
            ASSERT_GE (n.velocity, 1);
            ASSERT_LE (n.velocity, 127);
            ASSERT_EQ (n.channel, s.channel);

            if (i + 1 < p.notes.size())
            {
                // Notes may touch but not overlap. As each lasts at least one tick, this also
                // proves that the start times increase.
                ASSERT_LE (n.startTick + n.durationTicks, p.notes[i + 1].startTick);
            }
        }
    }
}
