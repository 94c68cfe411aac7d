/*
 * Tests the path from a generated riff to lane notes. Beats become engine steps at 400 a beat, the
 * riff is shifted to the first lane step, cut at the window and riff ends, and its pitches are
 * moved to the scale and then into the range. Most tests feed hand-made events into
 * laneNotesForRiff; the last runs generateBassHooksLaneNotes over many seeds and step ranges and
 * checks the rules that each result must keep. One lane step is a quarter beat, or 100 engine
 * steps.
 */
#include "KSScratchArena.h"
#include "generation/bass/BassHooksLaneConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace RiffGeneratorCore;
using namespace RiffGeneratorCore::Ostrel4;

namespace
{
    /** Shaped like the lane's portable generation settings, with the Bass Hooks values. */
    struct PortableSettings
    {
        std::int32_t rootNote = 36;
        std::uint16_t scaleId = 4;
        std::int32_t lowNote = 28;
        std::int32_t highNote = 60;
        double lengthBeats = 8.0;
        double stepBeats = 0.25;
        float complexity = 0.68f;
        float density = 0.74f;
        float expression = 0.28f;
        float responseAmount = 0.78f;
        float accentAmount = 0.78f;
        float gate = 0.76f;
        std::int32_t velocity = 94;
        std::int32_t velocityJitter = 10;
        std::int32_t midiChannel = 1;
        bool monophonic = true;
        bool allowSlides = true;
        bool allowBends = true;
        bool allowGhostNotes = false;
        bool allowRatchets = true;
        std::int32_t seed = 1;
    };

    // Builds an event whose remaining fields follow from the arguments: an inactive one becomes a
    // ghost, and the sixteenth is the start rounded to quarter beats, so 1.75 gives 7. Tests that
    // need other values overwrite the fields afterwards.
    RiffEvent event (double start, double length, int pitch, int velocity = 100, bool active = true)
    {
        RiffEvent e;
        e.startBeat = start;
        e.lengthBeats = length;
        e.pitch = pitch;
        e.velocity = velocity;
        e.active = active;
        e.articulation = active ? RiffEvent::articulationNormal : RiffEvent::articulationGhost;
        e.sixteenth = static_cast<int> (std::round (start * 4.0));
        return e;
    }

    PortableRiff riffOf (KSScratchVector<RiffEvent> events)
    {
        PortableRiff riff;
        riff.events = std::move (events);
        return riff;
    }

    // Lists the natural minor pitches on root 36 from low to high, both included, in rising order.
    // Adding 120, a multiple of 12, keeps the remainder from going negative for pitches below 36:
    // 29 gives 113 % 12 = 5, which is in the scale.
    KSScratchVector<int> minorPitches (int low, int high)
    {
        static const int classes[] = { 0, 2, 3, 5, 7, 8, 10 };
        KSScratchVector<int> pitches;

        for (int p = low; p <= high; ++p)
            for (auto c : classes)
                if ((p - 36 + 120) % 12 == c)
                    pitches.push_back (p);

        return pitches;
    }
}

TEST (BassHooksLaneConversion, beatsBecomeEngineStepsAtFourHundredPerBeat)
{
    EXPECT_EQ (engineStepsForBeats (7.9375), 3175);
    EXPECT_EQ (engineStepsForBeats (0.0625), 25);
    EXPECT_EQ (engineStepsForBeats (8.0), 3200);
    EXPECT_EQ (engineStepsForBeats (0.0), 0);
    EXPECT_EQ (engineStepsForBeats (-0.0625), -25);
    EXPECT_EQ (engineStepsForBeats (0.0025), 1);
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so the conversion
    // has to catch both first: NaN gives 0 and infinity a very large count.
    EXPECT_EQ (engineStepsForBeats (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_GT (engineStepsForBeats (std::numeric_limits<double>::infinity()), 1000000000);
}

TEST (BassHooksLaneConversion, aFullRangeLaneTakesEveryActiveEventAtItsEngineStep)
{
    // The inactive second event must leave no entry, which is why three notes are expected from
    // four events. The last one ends exactly at beat 8, engine step 3200, and so keeps its full
    // length.
    const auto riff = riffOf ({ event (0.0, 1.0, 36, 100), event (1.5, 0.5, 36, 40, false),
                                event (1.75, 1.0, 43, 200), event (7.9375, 0.0625, 48, 0) });

    // The first and last lane steps are inclusive, the empty list means no scale fitting, and 28
    // and 60 limit the pitch.
    const auto notes = laneNotesForRiff (riff, 0, 31, {}, 28, 60);

    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].startEngineSteps, 0);
    EXPECT_EQ (notes[0].lengthEngineSteps, 400);
    EXPECT_EQ (notes[1].startEngineSteps, 700);
    EXPECT_EQ (notes[1].lengthEngineSteps, 400);
    // The step volume is kept within 1 to 127, while velocity keeps the event's own value: 200
    // gives 127 and 200, and 0 gives 1 and 0.
    EXPECT_EQ (notes[1].stepVolume, 127);
    EXPECT_EQ (notes[1].velocity, 200);
    EXPECT_EQ (notes[2].startEngineSteps, 3175);
    EXPECT_EQ (notes[2].lengthEngineSteps, 25);
    EXPECT_EQ (notes[2].stepVolume, 1);
    EXPECT_EQ (notes[2].velocity, 0);

    for (const auto& n : notes)
        EXPECT_TRUE (n.addsNote);
}

TEST (BassHooksLaneConversion, aPartialRangeShiftsTheRiffAndCutsItAtTheWindowEnd)
{
    const auto riff = riffOf ({ event (0.0, 1.0, 36), event (1.75, 1.0, 43), event (2.0, 1.0, 48), event (7.9375, 0.0625, 48) });

    // Steps 8-15: engine steps 800-1599; only the first two beats land.
    const auto notes = laneNotesForRiff (riff, 8, 15, {}, 28, 60);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].startEngineSteps, 800);
    EXPECT_EQ (notes[0].lengthEngineSteps, 400);
    // Beat 1.75 is 700 engine steps, plus 800 for the first lane step. The window ends at 1600, so
    // only 100 of the 400 steps remain. The event at beat 2 would start exactly at 1600 and is
    // dropped.
    EXPECT_EQ (notes[1].startEngineSteps, 1500);
    EXPECT_EQ (notes[1].lengthEngineSteps, 100);
}

TEST (BassHooksLaneConversion, eventsPastTheRiffEndKeepADebugEntryButAddNoNote)
{
    const auto riff = riffOf ({ event (1.0, 1.0, 36), event (6.0, 2.0, 43, 150), event (7.9375, 0.0625, 48) });

    // Steps 8-40: the window reaches engine step 4100, beyond the riff's 3200.
    const auto notes = laneNotesForRiff (riff, 8, 40, {}, 28, 60);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_TRUE (notes[0].addsNote);
    EXPECT_EQ (notes[0].startEngineSteps, 1200);
    // Beat 6 lands on 2400 + 800 = 3200, exactly the riff's length, and that is already too late
    // for a note. The entry stays because the window still runs to 4100.
    EXPECT_FALSE (notes[1].addsNote);
    EXPECT_EQ (notes[1].startEngineSteps, 3200);
    EXPECT_EQ (notes[1].velocity, 150);
    EXPECT_FALSE (notes[2].addsNote);

    // A lane note that starts before 3200 is cut there.
    const auto cut = laneNotesForRiff (riffOf ({ event (5.5, 2.0, 36) }), 8, 40, {}, 28, 60);
    ASSERT_EQ (cut.size(), 1u);
    // 5.5 beats are 2200 engine steps, shifted to 3000; of the 800 steps of length, 200 fit before
    // 3200.
    EXPECT_EQ (cut[0].startEngineSteps, 3000);
    EXPECT_EQ (cut[0].lengthEngineSteps, 200);
}

TEST (BassHooksLaneConversion, anEmptyStepRangeGivesNothingAndAWrappedOneCountsModulo256)
{
    const auto riff = riffOf ({ event (0.0, 1.0, 36) });
    EXPECT_TRUE (laneNotesForRiff (riff, 5, 4, {}, 28, 60).empty());
    EXPECT_EQ (laneStepCount (5, 4), 0);
    EXPECT_EQ (laneStepCount (0, 31), 32);
    // The count is last - first + 1 modulo 256: 3 - 10 + 1 = -6 becomes 250. The full span 0-255
    // therefore wraps to 0 and counts as empty.
    EXPECT_EQ (laneStepCount (10, 3), 250);
    EXPECT_EQ (laneStepCount (0, 255), 0);

    PortableSettings p;
    EXPECT_TRUE (generateBassHooksLaneNotes (p, 5, 4, minorPitches (28, 60)).empty());
}

TEST (BassHooksLaneConversion, pitchesMoveToTheNearestScalePitchLowerOnTiesThenIntoTheRange)
{
    // The four pitches each hit another case: 45 is two away from both 43 and 47 and goes down, 46
    // goes up to 47, 20 lies below the whole scale, and 90 is nearest to 99, which the range then
    // cuts to 60. The range has the last word, so a result can lie outside the scale.
    const auto riff = riffOf ({ event (0.0, 0.25, 45), event (1.0, 0.25, 46), event (2.0, 0.25, 20), event (3.0, 0.25, 90) });
    const KSScratchVector<int> scale { 40, 43, 47, 99 };

    const auto notes = laneNotesForRiff (riff, 0, 31, scale, 30, 60);
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].pitch, 43);
    EXPECT_EQ (notes[1].pitch, 47);
    EXPECT_EQ (notes[2].pitch, 40);
    EXPECT_EQ (notes[3].pitch, 60);

    // No scale pitches: the pitch stays, still kept in the range (given in either order).
    const auto unscaled = laneNotesForRiff (riff, 0, 31, {}, 60, 30);
    EXPECT_EQ (unscaled[0].pitch, 45);
    EXPECT_EQ (unscaled[2].pitch, 30);
    EXPECT_EQ (unscaled[3].pitch, 60);
}

// Rising scale pitches are searched, others compared one by one: the nearest, the lower of
// two as near, either way, for every pitch.
TEST (BassHooksLaneConversion, theNearestScalePitchIsTheSameForRisingAndUnorderedPitches)
{
    KSScratchVector<RiffEvent> events;

    // One event for each MIDI pitch, 25 engine steps long. 128 of them fill the 8 beats exactly,
    // so none is cut or dropped and the note index equals the original pitch.
    for (int pitch = 0; pitch < 128; ++pitch)
        events.push_back (event (pitch * 0.0625, 0.0625, pitch));

    const auto riff = riffOf (std::move (events));

    // Covers rising, shuffled and falling order, a single pitch, pitches at both ends of the MIDI
    // range and a duplicate. The range 0-127 used below leaves the results untouched.
    const std::vector<KSScratchVector<int>> scales {
        { 40, 43, 47, 99 }, { 99, 40, 47, 43 }, { 52 }, { 0, 1, 2, 126, 127 }, { 43, 43, 47 }, { 60, 48, 36 },
    };

    for (const auto& scale : scales)
    {
        const auto notes = laneNotesForRiff (riff, 0, 31, scale, 0, 127);
        ASSERT_EQ (notes.size(), 128u);

        for (int pitch = 0; pitch < 128; ++pitch)
        {
            // Plain comparison as the reference. The tie clause makes the result independent of
            // order: for pitch 54 in 60, 48, 36 both 60 and 48 are six away, and 48 wins although
            // 60 comes first.
            auto nearest = scale.front();

            for (auto p : scale)
                if (std::abs (p - pitch) < std::abs (nearest - pitch) || (std::abs (p - pitch) == std::abs (nearest - pitch) && p < nearest))
                    nearest = p;

            EXPECT_EQ (notes[static_cast<std::size_t> (pitch)].pitch, nearest) << "pitch " << pitch << ", first scale pitch " << scale.front();
        }
    }
}

TEST (BassHooksLaneConversion, debugEntriesCarryAccentRatchetSixteenthAndArticulationName)
{
    auto e = event (2.125, 0.125, 36, 77);
    e.accent = true;
    e.ratchetRepeat = 1;
    // event() would have rounded 2.125 * 4 = 8.5 up to 9. The hand-set 8 shows that the entry
    // carries the event's field instead of working it out from the start beat.
    e.sixteenth = 8;
    e.articulation = RiffEvent::articulationRatchet;

    const auto notes = laneNotesForRiff (riffOf ({ e }), 0, 31, {}, 28, 60);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].tag, 1);
    EXPECT_EQ (notes[0].detailA, 1);
    EXPECT_EQ (notes[0].detailB, 8);
    EXPECT_EQ (notes[0].velocity, 77);
    EXPECT_STREQ (notes[0].articulation, "Ratchet");

    // Values outside 0 to 9 fall back to "Normal", tested on both sides with 10 and -1.
    const std::pair<int, const char*> names[] = {
        { 0, "Normal" }, { 1, "Tie" }, { 2, "Slide" }, { 3, "Ratchet" }, { 4, "PalmMute" }, { 5, "AccentPalm" },
        { 6, "Open" }, { 7, "Lead" }, { 8, "Ghost" }, { 9, "Hybrid" }, { 10, "Normal" }, { -1, "Normal" },
    };

    for (const auto& [value, name] : names)
        EXPECT_STREQ (articulationName (value), name) << value;
}

TEST (BassHooksLaneConversion, thePortableSettingsMapOntoTheGeneratorInput)
{
    // The six floats below all differ from one another and from the defaults, so two fields
    // swapped or one left out in the mapping would show.
    PortableSettings p;
    p.rootNote = 41;
    p.scaleId = 13;
    p.lowNote = 29;
    p.highNote = 61;
    p.lengthBeats = 8.0;
    p.stepBeats = 0.5;
    p.complexity = 0.1f;
    p.density = 0.2f;
    p.expression = 0.3f;
    p.responseAmount = 0.4f;
    p.accentAmount = 0.5f;
    p.gate = 0.6f;
    p.velocity = 70;
    p.velocityJitter = 5;
    p.midiChannel = 3;
    p.monophonic = false;
    p.allowGhostNotes = true;
    p.seed = -1;

    const auto g = bassHooksGenerationSettings (p);
    EXPECT_EQ (g.rootNote, 41);
    EXPECT_EQ (g.scaleType, 13);
    EXPECT_EQ (g.lowNote, 29);
    EXPECT_EQ (g.highNote, 61);
    EXPECT_EQ (g.stepBeats, 0.5);
    // Several settings change their name on the way: complexity becomes energy, expression becomes
    // mutation and responseAmount becomes syncopation.
    EXPECT_EQ (g.energy, 0.1f);
    EXPECT_EQ (g.density, 0.2f);
    EXPECT_EQ (g.mutation, 0.3f);
    EXPECT_EQ (g.syncopation, 0.4f);
    EXPECT_EQ (g.accentAmount, 0.5f);
    EXPECT_EQ (g.gate, 0.6f);
    EXPECT_EQ (g.velocity, 70);
    EXPECT_EQ (g.velocityJitter, 5);
    EXPECT_EQ (g.midiChannel, 3);
    EXPECT_FALSE (g.monophonic);
    EXPECT_TRUE (g.allowSlides);
    EXPECT_TRUE (g.allowBends);
    EXPECT_TRUE (g.allowGhostNotes);
    // The settings still have ratchets allowed by default, so this false comes from the mapping
    // and is not copied.
    EXPECT_FALSE (g.allowRatchets);
    EXPECT_FALSE (g.spareFlagA || g.spareFlagB || g.spareFlagC);
    // The signed seed is converted modulo 2^32, so -1 becomes the largest unsigned value.
    EXPECT_EQ (g.seed, 0xFFFFFFFFu);

    // Ids 1 to 67 are tested at both ends and pass through; 0 and ids from 68 up become 1.
    for (auto [id, expected] : { std::pair { 0, 1 }, { 1, 1 }, { 67, 67 }, { 68, 1 }, { 1000, 1 } })
        EXPECT_EQ (scaleTypeForScaleId (id), expected) << id;

    // The options take no settings as input, so these values are the same for each lane.
    const auto o = bassHooksOptions();
    EXPECT_EQ (o.style, ElectronicBasslineStyle::Auto);
    EXPECT_EQ (o.callResponseBlend, 0.82f);
    EXPECT_EQ (o.octaveMotion, 0.7f);
    EXPECT_EQ (o.strongBeatRoot, 0.84f);
    EXPECT_EQ (o.templateIndex, -1);
    EXPECT_TRUE (o.allowPickups);
    EXPECT_EQ (o.melodyAvoidance, 0.0f);
    EXPECT_TRUE (o.melodyGuide.empty());
}

TEST (BassHooksLaneConversion, bassHooksRiffsFitTheLaneForAnySeedAndStepRange)
{
    struct Range { std::uint8_t first, last; };
    // Includes a window that runs past the riff end (16-47, engine steps 1600 to 4800), the
    // largest possible count (0-254, 255 steps) and a single step at the end of the riff.
    const Range ranges[] = { { 0, 31 }, { 0, 15 }, { 8, 15 }, { 0, 7 }, { 16, 47 }, { 0, 254 }, { 31, 31 } };

    for (const auto& r : ranges)
    {
        const auto count = laneStepCount (r.first, r.last);
        const auto windowStart = r.first * 100;
        const auto windowEnd = (r.first + count) * 100;

        for (std::int32_t seed = -50; seed < 150; ++seed)
        {
            SCOPED_TRACE (testing::Message() << "range " << int (r.first) << "-" << int (r.last) << " seed " << seed);
            PortableSettings p;
            // Spreads 8 beats over the lane's steps as the portable settings do: 32 steps give
            // 0.25 and a single step gives 8. The guard keeps a count of 0 from dividing.
            p.stepBeats = 8.0 / (count > 1 ? count : 1);
            p.seed = seed * 7919;
            const auto scale = minorPitches (p.lowNote, p.highNote);

            const auto notes = generateBassHooksLaneNotes (p, r.first, r.last, scale);
            ASSERT_FALSE (notes.empty());

            int laneNotes = 0;
            // Carries the end of the previous entry, so the loop proves both rising order and no
            // overlap, debug entries included.
            int previousEnd = 0;

            for (const auto& n : notes)
            {
                EXPECT_GE (n.startEngineSteps, windowStart);
                EXPECT_LT (n.startEngineSteps, windowEnd);
                EXPECT_GE (n.lengthEngineSteps, 1);
                EXPECT_LE (n.startEngineSteps + n.lengthEngineSteps, windowEnd);
                // Ratchets are switched off by the mapping and ghost notes by the default
                // settings, so neither name may appear.
                EXPECT_STRNE (n.articulation, "Ratchet");
                EXPECT_STRNE (n.articulation, "Ghost");
                EXPECT_GE (n.startEngineSteps, previousEnd);
                previousEnd = n.startEngineSteps + n.lengthEngineSteps;

                if (n.addsNote)
                {
                    ++laneNotes;
                    // Only entries that add a note must end by the riff's 3200; debug entries may
                    // run on to the window end.
                    EXPECT_LE (n.startEngineSteps + n.lengthEngineSteps, 3200);
                    // The scale list was built from the same low and high notes, so here limiting
                    // the range cannot push a pitch off the scale.
                    EXPECT_TRUE (std::find (scale.begin(), scale.end(), n.pitch) != scale.end()) << n.pitch;
                }
            }

            EXPECT_LE (laneNotes, 64);

            // EXPECT failures do not stop a test, so this ends the run at the first failing seed
            // instead of repeating the report for up to 1400 combinations.
            if (HasFailure())
                return;
        }
    }
}
