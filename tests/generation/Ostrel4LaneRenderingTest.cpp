#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/KSRounding.h"
#include "generation/Ostrel4GlobalVolumeWrites.h"
#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4ScalePitches.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace GenerationTest;

namespace
{
    Ostrel4RenderedEvent event (int start, int length, int pitch, int velocity, int detailB, const char* articulation = "Normal")
    {
        Ostrel4RenderedEvent e;
        e.note = note (start, length, pitch);
        e.velocity = velocity;
        e.detailB = detailB;
        e.articulation = articulation;
        return e;
    }

    Ostrel4PortableGenerationSettings settingsFor (int low, int high, std::int32_t seed = 7)
    {
        auto s = buildOstrel4PortableGenerationSettings ("Pulse", low, high, 0, 4, { 0, 31 });
        s.seed = seed;
        return s;
    }

    bool isRootFill (const Ostrel4DebugRenderedNote& d)
    {
        return std::strcmp (d.articulation, "RootFill") == 0;
    }
}

//==============================================================================
TEST (Ostrel4LaneRendering, eventsAtTheRiffEndAreDroppedWithTheirDetails)
{
    Rig rig;
    auto& lane = rig.lane();

    const KSScratchVector<Ostrel4RenderedEvent> events {
        event (0, 0, 60, 90, 0, "Tie"),        // length 0 becomes 1
        event (3200, 100, 62, 91, 32),         // past the riff: no note and no details
        event (3150, 400, 64, 300, 31),        // cut at the riff end, velocity limited to 127
        event (1000, 100, 200, 0, 10, "Slide") // pitch limited to 127, velocity to 1
    };

    renderOstrel4EventsToSequencer (lane, events);

    EXPECT_EQ (notesOf (lane), (KSScratchVector<KSNote> { note (0, 1, 60), note (3150, 50, 64), note (1000, 100, 127) }));

    const auto content = LaneContent::of (lane);
    ASSERT_EQ (content.details.size(), 3u);
    EXPECT_STREQ (content.details[0].articulation, "Tie");
    EXPECT_EQ (content.details[1].velocity, 300);   // details keep the engine's value
    EXPECT_EQ (content.details[1].detailB, 31);
    EXPECT_STREQ (content.details[2].articulation, "Slide");

    EXPECT_EQ (content.steps[0].volume, 90);
    EXPECT_EQ (content.steps[31].volume, 127);
    EXPECT_EQ (content.steps[10].volume, 1);
    EXPECT_EQ (content.velocities[31], 127);

    // Every velocity-lane entry follows its step's volume, 80 where the volume is 0.
    for (std::size_t s = 0; s < numLaneSteps; ++s)
        EXPECT_EQ (content.velocities[s], content.steps[s].volume == 0 ? 80 : content.steps[s].volume) << s;
}

TEST (Ostrel4LaneRendering, noRootFillLeavesTheEngineNotesExactlyAsWritten)
{
    Rig rig;
    auto& lane = rig.lane();
    const KSScratchVector<Ostrel4RenderedEvent> events { event (1600, 100, 67, 90, 16), event (0, 100, 60, 80, 0) };
    renderOstrel4EventsToSequencer (lane, events);
    const auto before = LaneContent::of (lane);

    applyRootGhostFillToOstrel4Notes (lane, settingsFor (48, 84), { 48, 60, 72 });

    EXPECT_EQ (LaneContent::of (lane), before);   // not re-rendered, not sorted
}

TEST (Ostrel4LaneRendering, aFullRootFillTakesEveryFreeStepOfTheRange)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.getDice().setRootGhostFillPercent (100);
    lane.setRange ({ 2, 40 });   // the fill stops at step 31

    const KSScratchVector<Ostrel4RenderedEvent> events { event (1600, 250, 67, 100, 16), event (400, 100, 48, 60, 4) };
    renderOstrel4EventsToSequencer (lane, events);

    const auto settings = settingsFor (48, 84);
    applyRootGhostFillToOstrel4Notes (lane, settings, buildScalePitchesInRange (lane.getScale(), 48, 84));

    const auto content = LaneContent::of (lane);
    ASSERT_EQ (content.details.size(), content.notes.size());

    std::set<int> filledSteps;

    for (std::size_t i = 0; i < content.notes.size(); ++i)
    {
        const auto& n = content.notes[i];

        if (i > 0)
        {
            EXPECT_LE (content.notes[i - 1].step, n.step);   // sorted by start
        }

        if (! isRootFill (content.details[i]))
            continue;

        filledSteps.insert (n.step / 100);
        EXPECT_EQ (n.step % 100, 0);
        EXPECT_TRUE (n.length == 75 || n.length == 88 || n.length == 100) << n.length;
        EXPECT_TRUE (n.pitch == 48 || n.pitch == 60) << int (n.pitch);   // the lowest C of the notes, or an octave up
        EXPECT_GE (content.details[i].velocity, 1);
        EXPECT_LE (content.details[i].velocity, (160 / 2 - 4) + 8);
        EXPECT_GE (content.details[i].velocity, (160 / 2 - 4) - 14);
        EXPECT_EQ (content.details[i].detailB, n.step / 100);
    }

    std::set<int> expected;

    for (int k = 2; k <= 31; ++k)
        if (k != 4 && k != 16 && k != 17 && k != 18)   // covered by the two notes
            expected.insert (k);

    EXPECT_EQ (filledSteps, expected);
}

TEST (Ostrel4LaneRendering, aLaneWithoutFreeStepsOrRoomGetsNoRootFill)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.getDice().setRootGhostFillPercent (100);

    KSScratchVector<Ostrel4RenderedEvent> covering { event (0, 3200, 60, 90, 0) };
    renderOstrel4EventsToSequencer (lane, covering);
    applyRootGhostFillToOstrel4Notes (lane, settingsFor (48, 84), { 48, 60, 72 });
    EXPECT_EQ (notesOf (lane).size(), 1u);

    KSScratchVector<Ostrel4RenderedEvent> full;

    for (int i = 0; i < 128; ++i)
        full.push_back (event (0, 10, 40 + (i % 40), 90, 0));

    renderOstrel4EventsToSequencer (lane, full);
    applyRootGhostFillToOstrel4Notes (lane, settingsFor (48, 84), { 48, 60, 72 });
    EXPECT_EQ (notesOf (lane).size(), 128u);
}

TEST (Ostrel4LaneRendering, theFillOctaveIsUsedOnlyInsideTheRangeAndTheScale)
{
    int octaves = 0;

    for (std::int32_t seed = 1; seed <= 20; ++seed)
    {
        for (const bool octaveAllowed : { true, false })
        {
            Rig rig;
            auto& lane = rig.lane();
            lane.getDice().setRootGhostFillPercent (100);
            const KSScratchVector<Ostrel4RenderedEvent> events { event (0, 100, 48, 90, 0) };
            renderOstrel4EventsToSequencer (lane, events);

            const auto settings = settingsFor (48, octaveAllowed ? 72 : 59, seed);
            applyRootGhostFillToOstrel4Notes (lane, settings, buildScalePitchesInRange (lane.getScale(), settings.lowNote, settings.highNote));

            for (const auto& n : notesOf (lane))
            {
                EXPECT_TRUE (n.pitch == 48 || (octaveAllowed && n.pitch == 60)) << int (n.pitch);
                octaves += n.pitch == 60 ? 1 : 0;
            }
        }
    }

    EXPECT_GT (octaves, 0);
}

//==============================================================================
TEST (Ostrel4LaneRendering, snappingKeepsNotesInsideTheRangeWhileItHoldsAScalePitch)
{
    Rig rig;
    auto& lane = rig.lane();   // C minor
    setNotes (lane, { note (0, 100, 61), note (100, 100, 61), note (200, 100, 30) });

    {
        KSNoteList& notes = lane.getNotes();
        notes[1].empty = true;   // empty notes keep their pitch
    }

    // 61 would fit up to 62, which is outside 55-61: the nearest scale pitch inside is 60.
    snapOstrel4NotesToSelectedScale (lane, settingsFor (55, 61));
    auto notes = notesOf (lane);
    EXPECT_EQ (notes[0].pitch, 60);
    EXPECT_EQ (notes[1].pitch, 61);
    EXPECT_EQ (notes[2].pitch, 55);

    // A range without a scale pitch (only E) sends the note to the nearest scale pitch anywhere.
    setNotes (lane, { note (0, 100, 64) });
    snapOstrel4NotesToSelectedScale (lane, settingsFor (64, 64));
    EXPECT_EQ (notesOf (lane)[0].pitch, 65);
}

TEST (Ostrel4LaneRendering, theVelocitySyncWritesThisLaneNowAndRecordsTheGlobalLane)
{
    Rig rig;
    auto& lane = rig.lane();
    const KSScratchVector<Ostrel4RenderedEvent> events { event (0, 100, 60, 70, 0), event (500, 100, 62, 300, 5), event (900, 100, 63, 40, 9) };
    renderOstrel4EventsToSequencer (lane, events);

    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getManualVolumeOverrides()[9] = true;
        lane.getSteps()[9].volume = 11;
    }

    Ostrel4GlobalVolumeWrites writes;
    syncOstrel4RenderedVelocitiesToGlobalLane (lane, writes);

    const auto content = LaneContent::of (lane);
    EXPECT_EQ (content.velocities[5], 127);
    EXPECT_EQ (content.steps[5].volume, 127);
    EXPECT_EQ (content.velocities[9], 40);
    EXPECT_EQ (content.steps[9].volume, 11);   // the manual override keeps its volume

    EXPECT_EQ (writes.get (0), 70);
    EXPECT_EQ (writes.get (5), 127);
    EXPECT_EQ (writes.get (9), 40);
    EXPECT_EQ (writes.get (1), -1);
    EXPECT_TRUE (writes.isNotificationRequested());

    // Applying hands every step on once, in order, for the other lanes.
    writes.applyTo (rig.host, 0);
    EXPECT_EQ (rig.host.globalWrites.size(), 3u);
    EXPECT_EQ (rig.host.globalWrites[1].step, 5);
    EXPECT_EQ (rig.host.globalVolumeNotifications, 1);

    // Without notes only the notification is asked for.
    Rig emptyRig;
    Ostrel4GlobalVolumeWrites none;
    syncOstrel4RenderedVelocitiesToGlobalLane (emptyRig.lane(), none);
    EXPECT_TRUE (none.isNotificationRequested());
    EXPECT_EQ (none.get (0), -1);
}

// Starts and lengths of every engine note go through this rounding, so it must round halves
// to even on both sides of 0 and everything else to the nearest integer, saturate far out and
// give 0 for NaN, whatever the floating-point rounding mode.
TEST (Ostrel4LaneRendering, roundingTakesHalvesToEven)
{
    using Ostrel4LaneRendering::roundHalfEven;

    const std::vector<std::pair<double, std::int64_t>> cases {
        { 0.0, 0 }, { -0.0, 0 }, { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { -0.5, 0 }, { -1.5, -2 }, { -2.5, -2 },
        { 0.49999999999999994, 0 }, { 0.5000000000000001, 1 }, { 2.4999999999999996, 2 }, { -3.5000000000000004, -4 },
        { 1279.9999999999998, 1280 }, { 3199.5, 3200 }, { 3200.5, 3200 }, { 4503599627370495.5, 1000000000000000 },
        { 1.0e300, 1000000000000000 }, { -1.0e300, -1000000000000000 },
        { std::numeric_limits<double>::infinity(), 1000000000000000 }, { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const int mode : { FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO })
    {
        std::fesetround (mode);

        for (const auto& [x, expected] : cases)
            EXPECT_EQ (roundHalfEven (x), expected) << x << " in rounding mode " << mode;
    }

    std::fesetround (FE_TONEAREST);
}

// The bass engine's rounding without libm: bit for bit what std::round gives, signed zeros,
// halves, the last doubles below a half, whole doubles from 2^52 on, NaN and infinities.
TEST (Ostrel4LaneRendering, roundingHalvesAwayFromZeroIsStdRoundBitForBit)
{
    const auto bits = [] (double x)
    {
        std::uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };

    std::vector<double> values {
        0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
        0.5000000000000001, 2.4999999999999996, -3.5000000000000004, 4503599627370495.5, -4503599627370495.5,
        4503599627370496.0, 9007199254740993.0, 1.0e300, -1.0e300, std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    };

    std::mt19937_64 random (7);

    for (int i = 0; i < 20000; ++i)
    {
        const auto quarter = static_cast<double> (static_cast<std::int64_t> (random() % 4001) - 2000) * 0.25;
        values.push_back (quarter / 16.0);   // the sixteenth grid the bass engine rounds to
        values.push_back (quarter + std::ldexp (static_cast<double> (random() % 1000) - 500.0, -50));
    }

    for (const int mode : { FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO })
    {
        std::fesetround (mode);

        for (const auto x : values)
        {
            // std::round's rule does not depend on the rounding mode.
            const auto expected = std::round (x);
            EXPECT_EQ (bits (KSRounding::roundHalfAwayFromZero (x)), bits (expected)) << x << " in rounding mode " << mode;
        }
    }

    std::fesetround (FE_TONEAREST);
    EXPECT_TRUE (std::isnan (KSRounding::roundHalfAwayFromZero (std::numeric_limits<double>::quiet_NaN())));
}

// A generation hands the riff it is writing to the root ghost fill, which then renders the
// lane once: the lane must end as writing the riff and filling it gives, fill on or off, for
// riffs out of order, repeated notes and a full lane.
TEST (Ostrel4LaneRendering, fillingARiffBeforeItIsWrittenGivesWhatWritingAndFillingGive)
{
    KSScratchVector<Ostrel4RenderedEvent> full;

    for (int i = 0; i < 130; ++i)
        full.push_back (event ((i % 32) * 100, 60, 48 + i % 24, 40 + i % 80, i % 32));

    const std::vector<KSScratchVector<Ostrel4RenderedEvent>> riffs {
        { event (1600, 250, 67, 100, 16), event (400, 100, 48, 60, 4), event (400, 100, 48, 70, 4), event (900, 50, 60, 127, 9) },
        { event (3100, 100, 72, 90, 31) },
        full,
    };

    for (const int percent : { 0, 35, 100 })
    {
        for (const auto& riff : riffs)
        {
            std::array<Rig, 2> rigs;
            const auto settings = settingsFor (48, 84);

            for (auto& rig : rigs)
            {
                rig.lane().getDice().setRootGhostFillPercent (static_cast<std::uint8_t> (percent));
                rig.lane().setRange ({ 0, 40 });
                prepareLaneForOstrel4Engine (rig.lane(), settings);
            }

            const auto pitches = buildScalePitchesInRange (rigs[0].lane().getScale(), 48, 84);

            {
                Ostrel4RiffWriter writer (rigs[0].lane());

                for (const auto& e : riff)
                    writer.append (e.note.step, e.note.length, e.note.pitch, e.velocity, e.details());

                writer.write();
                applyRootGhostFillToOstrel4Notes (rigs[0].lane(), settings, pitches);
            }

            {
                Ostrel4RiffWriter writer (rigs[1].lane());

                for (const auto& e : riff)
                    writer.append (e.note.step, e.note.length, e.note.pitch, e.velocity, e.details());

                applyRootGhostFillToOstrel4Riff (writer, settings, pitches);
            }

            EXPECT_EQ (LaneContent::of (rigs[1].lane()), LaneContent::of (rigs[0].lane())) << percent << " %, " << riff.size() << " events";
        }
    }
}
