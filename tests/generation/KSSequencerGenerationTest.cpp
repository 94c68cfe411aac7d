/*
 * Tests KSSequencer::generatePattern through what it leaves in the lane, the dice and the host.
 * The state tests fill a lane, take a LaneContent snapshot, generate, and compare a second
 * snapshot with the first. The engine tests work out the settings from a copy of the lane's random
 * generator, run the engine directly and expect its notes on the lane's grid of 100 units per
 * step, 3200 in all. That prediction has to be made before generatePattern, which draws from the
 * same generator. PatternListener and the host's records cover notifications and locking.
 */
#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/KSGenerationMessages.h"
#include "generation/Ostrel4ScalePitches.h"
#include "generation/Ostrel4StyleCases.h"
#include "generation/bass/BassHooksLaneConversion.h"
#include "generation/bass/BassStyleProfiles.h"
#include "model/sequencer/KSGlobal.h"

#include <cstring>

using namespace GenerationTest;

namespace
{
    /** Records the lane's pattern notifications and whether the lane lock was held then. */
    class PatternListener : public KSSequencer::Listener
    {
    public:
        // Registers itself for its whole lifetime, so it must be destroyed before the lane.
        // Declaring it after the Rig in a test ensures that.
        explicit PatternListener (KSSequencer& laneToWatch) : lane (laneToWatch)  { lane.addListener (this); }
        ~PatternListener() override                                             { lane.removeListener (this); }

        void stepPatternUpdated() override  { record ("step"); }
        void notePatternUpdated() override  { record ("note"); }
        void bendPatternUpdated() override  { record ("bend"); }

        std::vector<std::string> calls;
        bool lockWasFreeAtSomeCall = false;

    private:
        void record (const char* what)
        {
            calls.push_back (what);
            // The lock is tried from a second thread because it is recursive: the generating
            // thread could always enter it again. Once it was found free, the flag stays set and
            // no more threads are started.
            lockWasFreeAtSomeCall = lockWasFreeAtSomeCall || Host::lockIsFreeForOtherThreads (lane);
        }

        KSSequencer& lane;
    };

    /** A lane with a little of everything a generation may change, as a generation leaves
        it: each note's details hold the velocity of its step.
    */
    void fillLane (KSSequencer& lane)
    {
        // The notes at 800 and 1200 lie in steps 8-15, the block that the gategrid tests lock. The
        // other two lie outside it.
        setNotes (lane, { note (0, 100, 60), note (800, 200, 67), note (1200, 100, 70), note (2400, 300, 63) });

        const KSRecursiveLock::ScopedLockType sl (lane.getLock());

        for (std::size_t s = 0; s < 32; ++s)
        {
            lane.getSteps()[s].volume = static_cast<std::uint8_t> (40 + s);
            lane.getSteps()[s].density = 2;
            lane.getGeneratedVolumes()[s] = static_cast<std::uint8_t> (40 + s);
        }

        // One override and one bend sit inside steps 8-15 (step 9) and one of each outside (step
        // 20), so a test can tell a kept block from an untouched lane.
        lane.getManualVolumeOverrides()[9] = true;
        lane.getManualVolumeOverrides()[20] = true;
        lane.getBends() = { { 9, 2, 1, 1 }, { 20, 1, 2, 3 } };

        // Details run parallel to the notes, one entry each in the same order. The note at 800 is
        // on step 8 and gets velocity 48, the volume the loop above gave that step.
        for (const auto& n : lane.getNotes())
            lane.getOstrel4DebugRenderedNotes().push_back ({ 40 + n.step / 100, 1, 1, 0, n.step / 100, "Tie" });
    }

    /** The seed and settings the style path of a lane in this random state will use. */
    Ostrel4PortableGenerationSettings expectedSettings (KSSequencer& lane, const char* style)
    {
        // Drawing from a copy leaves the lane's generator where it was. The order of the draws
        // matters: the seed first, then the pitch range, as generation does it.
        auto random = lane.getRandom();
        const auto seed = static_cast<std::uint32_t> (random.nextInt());
        const auto styleNumber = toOstrel4Style (style);
        const auto range = randomAutoPitchRange (styleNumber, random);

        auto s = buildOstrel4PortableGenerationSettings (style, range.getStart(), range.getEnd(),
                                                         lane.getScale().getKey(), lane.getScale().getType(), lane.getRange());
        s.seed = static_cast<std::int32_t> (seed);
        return s;
    }

    int roundHalfEven (double x)
    {
        // With the default rounding mode, ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
        // std::round would give 3 for the first.
        return static_cast<int> (std::nearbyint (x));
    }
}

//==============================================================================
TEST (KSSequencerGeneration, aRiffLockedLaneIsLeftAloneInEveryModeAndPath)
{
    for (const auto diceMode : { KSDiceMode::random, KSDiceMode::remix, KSDiceMode::smart })
    {
        for (const bool legacy : { false, true })
        {
            for (int mode = 0; mode <= 5; ++mode)
            {
                Rig rig;
                auto& lane = rig.lane();
                fillLane (lane);
                lane.setLocked (true);
                rig.host.diceMode = diceMode;
                rig.host.legacy = legacy;
                const auto before = LaneContent::of (lane);
                const auto random = lane.getRandom();

                // A locked lane counts as success, not as a failure: the call returns true and
                // reports no error.
                EXPECT_TRUE (lane.generatePattern (static_cast<KSMode> (mode)));
                EXPECT_EQ (LaneContent::of (lane), before);
                // Equal next draws show that the locked lane did not consume any random numbers
                // either. The saved generator is const, so a copy of it does the drawing.
                EXPECT_EQ (lane.getRandom().nextInt(), juce::Random (random).nextInt());
                EXPECT_TRUE (rig.host.errors.empty());
            }
        }
    }
}

// A range of one note that is locked and not in the scale leaves no pitch to choose. Generation
// then returns false without an error text and without touching the lane.
TEST (KSSequencerGeneration, aLockedOneNoteRangeOutsideTheScaleIsRefused)
{
    struct Case
    {
        int pitch;
        bool rangeLocked;
        KSMode mode;
        bool generates;
    };

    const Case cases[] {
        { 61, true, KSMode::all, false },     // C# is not in C minor
        { 61, true, KSMode::pitch, false },
        { 61, true, KSMode::volume, true },   // only pitch and all check the range
        { 60, true, KSMode::all, true },
        { 61, false, KSMode::all, true },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        fillLane (lane);
        // Both ends are the same pitch, which makes the range one note wide.
        lane.getDice().setPitchRange (c.pitch, c.pitch);
        lane.getDice().setPitchRangeLocked (c.rangeLocked);
        const auto before = LaneContent::of (lane);

        EXPECT_EQ (lane.generatePattern (c.mode), c.generates) << c.pitch;
        EXPECT_TRUE (rig.host.errors.empty());

        if (! c.generates)
        {
            EXPECT_EQ (LaneContent::of (lane), before);
        }
    }
}

// Two separate rigs with equal style, key and seed must agree in result, lane content and errors.
// A generator that drew on anything outside the lane and its host could break this.
TEST (KSSequencerGeneration, theSameRandomStateGivesTheSameRiff)
{
    for (const char* style : { "Pulse", "Bass Hooks", "Neon Drive", "Rubycon Loop", "Hybrid" })
    {
        for (std::int64_t seed : { 1, 77, 4242 })
        {
            Rig a, b;

            for (auto* rig : { &a, &b })
            {
                rig->host.styleName = style;
                rig->lane().getRandom().setSeed (seed);
                rig->lane().setKey (9);
            }

            // The result is kept rather than required to be true, because Hybrid may fail. Both
            // rigs must then fail alike.
            const bool resultA = a.lane().generatePattern (KSMode::all);
            EXPECT_EQ (b.lane().generatePattern (KSMode::all), resultA);
            EXPECT_EQ (LaneContent::of (a.lane()), LaneContent::of (b.lane())) << style << " " << seed;
            EXPECT_EQ (a.host.errors, b.host.errors);

            if (std::string (style) != "Hybrid")
            {
                // Hybrid may pick a style this build lacks; the others always generate.
                EXPECT_TRUE (resultA) << style;
                EXPECT_FALSE (notesOf (a.lane()).empty()) << style;
            }
        }
    }
}

TEST (KSSequencerGeneration, anUnknownStyleNameBehavesAsHybrid)
{
    // Several seeds are tried because the style Hybrid picks depends on the random state.
    for (std::int64_t seed = 0; seed < 12; ++seed)
    {
        Rig hybrid, unknown;
        hybrid.host.styleName = "Hybrid";
        unknown.host.styleName = "Drum and Bass";
        hybrid.lane().getRandom().setSeed (seed);
        unknown.lane().getRandom().setSeed (seed);

        EXPECT_EQ (hybrid.lane().generatePattern (KSMode::all), unknown.lane().generatePattern (KSMode::all));
        EXPECT_EQ (LaneContent::of (hybrid.lane()), LaneContent::of (unknown.lane()));
        EXPECT_EQ (hybrid.host.errors, unknown.host.errors);
    }
}

// A locked gategrid block must come through each listed mode with its steps, velocities,
// overrides, notes and bend intact, while the rest of the lane is free to change.
TEST (KSSequencerGeneration, lockedGategridBlocksSurviveEveryKindOfGeneration)
{
    for (const auto mode : { KSMode::all, KSMode::pitch, KSMode::volume, KSMode::density, KSMode::bend })
    {
        for (const char* style : { "Pulse", "Bass Hooks", "Rubycon Loop" })
        {
            Rig rig;
            // Four blocks over 32 steps make eight steps per block, so block 1 covers units 800 to
            // 1599.
            rig.host.gategridBlocks = 4;
            rig.host.styleName = style;
            auto& lane = rig.lane();
            fillLane (lane);
            lane.setGategridBlockLocked (1, true);   // steps 8-15
            const auto before = LaneContent::of (lane);

            ASSERT_TRUE (lane.generatePattern (mode));
            const auto after = LaneContent::of (lane);
            SCOPED_TRACE (std::string (style) + " mode " + std::to_string (int (mode)));

            for (std::size_t s = 8; s < 16; ++s)
            {
                EXPECT_EQ (after.steps[s], before.steps[s]) << s;
                EXPECT_EQ (after.velocities[s], before.velocities[s]) << s;
                EXPECT_EQ (after.overrides[s], before.overrides[s]) << s;
            }

            // A note belongs to the block if it overlaps it, not only if it starts there. A note
            // at 700 with length 200 ends at 900 and counts; one that ends exactly at 800 does
            // not. A length of 0 is treated as 1.
            const auto inBlock = [] (const KSNote& n) { return n.step < 1600 && n.step + std::max<int> (n.length, 1) > 800; };
            std::vector<KSNote> blockNotes;

            for (const auto& n : after.notes)
                if (inBlock (n))
                    blockNotes.push_back (n);

            // Exactly the two original notes may overlap the block: none lost, none added, and no
            // new note reaching in from the step before.
            EXPECT_EQ (blockNotes, (std::vector<KSNote> { note (800, 200, 67), note (1200, 100, 70) }));
            // Only the presence of the locked block's bend is checked, since generation may leave
            // other bends outside the block.
            EXPECT_NE (std::find (after.bends.begin(), after.bends.end(), KSBend { 9, 2, 1, 1 }), after.bends.end());
            // Details are matched to notes by index, so the kept notes need their entries too, or
            // the two lists would drift apart.
            EXPECT_EQ (after.details.size(), after.notes.size());
        }
    }
}

TEST (KSSequencerGeneration, withoutGategridBlocksNothingIsRestored)
{
    Rig rig;
    // The lock flag for block 1 is set below, but with a block count of 0 it has no effect.
    rig.host.gategridBlocks = 0;
    auto& lane = rig.lane();
    fillLane (lane);
    auto locks = lane.getGategridBlockLocks();
    locks[1] = true;
    lane.setGategridBlockLocks (locks);
    const auto before = LaneContent::of (lane);

    ASSERT_TRUE (lane.generatePattern (KSMode::all));
    const auto after = LaneContent::of (lane);

    bool stepsChanged = false;

    // One changed step is enough, because a single step may happen to get its old values again.
    for (std::size_t s = 8; s < 16; ++s)
        stepsChanged = stepsChanged || after.steps[s] != before.steps[s] || after.velocities[s] != before.velocities[s];

    EXPECT_TRUE (stepsChanged);
    EXPECT_FALSE (after.overrides[9]);
}

// Each case must return false, report exactly one text, leave the lane as it was and hand no
// velocities on to the global volume lane.
TEST (KSSequencerGeneration, aFailureReportsItsTextAndLeavesTheLaneAsItWas)
{
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> setUp;
        std::string text;
    };

    const std::vector<Case> cases {
        { "Neon Drive with an empty scale",
          [] (Rig& r) { r.host.styleName = "Neon Drive"; r.lane().getScale().setNotes ({}); },
          "Neon Drive: Invalid settings" },
        { "Rubycon Loop with an empty scale",
          [] (Rig& r) { r.host.styleName = "Rubycon Loop"; r.lane().getScale().setNotes ({}); },
          "Rubycon Loop: Invalid settings" },
        { "Remix on the empty selected lane",
          [] (Rig& r) { r.host.diceMode = KSDiceMode::remix; setNotes (r.lane(), {}); },
          KSGenerationMessages::remixWithEmptySequence },
        { "Smart on the selected lane without a smart list",
          [] (Rig& r) { r.host.diceMode = KSDiceMode::smart; },
          KSGenerationMessages::emptySmartList },
        { "the genre generator without a preset for its tag",
          [] (Rig& r) { r.host.legacy = true; r.host.genre.enabled = true; r.host.genre.tags.set (3); },
          KSGenerationMessages::noGenrePreset },
        // Out of scratch memory at once, and halfway through the engine (the lane is changed
        // by then and must come back whole).
        { "Bass Hooks without scratch memory",
          [] (Rig& r) { r.host.styleName = "Bass Hooks"; r.lane().getGenerationArena().setLimit (0); },
          KSGenerationMessages::outOfScratchMemory },
        // Half of what a Bass Hooks generation of this lane needs (the lane generated once to
        // see, and then filled again).
        { "Bass Hooks with too little scratch memory",
          [] (Rig& r)
          {
              // The order matters. A full generation comes first, so that the arena's peak shows
              // how much is needed, and half of that becomes the limit. The lane is then filled
              // again and the host's records are emptied, because the successful run has left its
              // own traces there.
              r.host.styleName = "Bass Hooks";
              r.lane().generatePattern (KSMode::all);
              r.lane().getGenerationArena().setLimit (r.lane().getGenerationArena().getPeak() / 2);
              fillLane (r.lane());
              r.host.errors.clear();
              r.host.globalWrites.clear();
          },
          KSGenerationMessages::outOfScratchMemory },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        fillLane (rig.lane());
        c.setUp (rig);
        // Taken after setUp, so that what the case itself changed, such as an emptied lane, is
        // part of the expected state.
        const auto before = LaneContent::of (rig.lane());

        EXPECT_FALSE (rig.lane().generatePattern (KSMode::all)) << c.what;
        EXPECT_EQ (rig.host.errors, std::vector<std::string> { c.text }) << c.what;
        EXPECT_EQ (LaneContent::of (rig.lane()), before) << c.what;
        EXPECT_TRUE (rig.host.globalWrites.empty()) << c.what;
    }
}

TEST (KSSequencerGeneration, remixAndSmartRunOnLanesOtherThanTheSelectedOne)
{
    Rig rig (2);
    // Lane 1 is the selected one, so lane 0 takes the path for lanes that are not selected.
    rig.host.selectedRiff = 1;
    fillLane (rig.lane (0));
    rig.host.diceMode = KSDiceMode::remix;
    EXPECT_TRUE (rig.lane (0).generatePattern (KSMode::all));

    // An empty lane that is not selected is remixed without a warning; the smart randomiser
    // erases a lane when there is no smart preset.
    setNotes (rig.lane (0), {});
    EXPECT_TRUE (rig.lane (0).generatePattern (KSMode::all));

    fillLane (rig.lane (0));
    rig.host.diceMode = KSDiceMode::smart;
    EXPECT_TRUE (rig.lane (0).generatePattern (KSMode::all));
    // Unlike on the selected lane, a missing smart list is no failure here: the call succeeds and
    // leaves the lane empty.
    EXPECT_TRUE (notesOf (rig.lane (0)).empty());
    EXPECT_TRUE (rig.host.errors.empty());
}

TEST (KSSequencerGeneration, theDiceModesClearTheManualVolumeOverridesTheyOwn)
{
    // The second value says whether the mode clears the overrides. Pitch, volume and all do;
    // duration, density and bend keep them.
    const std::pair<KSMode, bool> cases[] {
        { KSMode::pitch, true }, { KSMode::duration, false }, { KSMode::volume, true },
        { KSMode::density, false }, { KSMode::bend, false }, { KSMode::all, true }
    };

    for (const auto& [mode, clears] : cases)
    {
        Rig rig;
        fillLane (rig.lane());
        ASSERT_TRUE (rig.lane().generatePattern (mode));
        // fillLane set the override on step 9, so it must be gone exactly when the mode clears.
        EXPECT_EQ (LaneContent::of (rig.lane()).overrides[9], ! clears) << int (mode);
    }
}

TEST (KSSequencerGeneration, theLaneLockIsHeldUntilThePatternIsWhole)
{
    Rig rig;
    PatternListener listener (rig.lane());

    ASSERT_TRUE (rig.lane().generatePattern (KSMode::all));

    // An assertion that stops the test, because the end() - 3 below needs at least three calls.
    ASSERT_GE (listener.calls.size(), 3u);
    EXPECT_FALSE (listener.lockWasFreeAtSomeCall);
    // Only the last three calls are fixed, in this order. Earlier notifications during the
    // generation are allowed, as long as the lane lock was held.
    EXPECT_EQ (std::vector<std::string> (listener.calls.end() - 3, listener.calls.end()),
               (std::vector<std::string> { "step", "note", "bend" }));
}

TEST (KSSequencerGeneration, velocitiesReachTheGlobalVolumeLaneOnlyAfterTheLaneLockIsReleased)
{
    Rig rig (2);
    rig.host.styleName = "Pulse";
    // Lane 1 generates, not lane 0, so that the lane index in the writes cannot match merely by
    // being a default of 0.
    auto& lane = rig.lane (1);

    ASSERT_TRUE (lane.generatePattern (KSMode::all));

    const auto content = LaneContent::of (lane);
    ASSERT_FALSE (rig.host.globalWrites.empty());
    EXPECT_EQ (rig.host.globalVolumeNotifications, 1);

    std::map<int, int> expected;

    for (std::size_t i = 0; i < content.notes.size(); ++i)
        expected[content.notes[i].step / 100] = std::clamp (content.details[i].velocity, 1, 127);

    std::map<int, int> written;

    for (const auto& w : rig.host.globalWrites)
    {
        // The host tried the lock from another thread during the write. Had generation still held
        // it, this would be false.
        EXPECT_TRUE (w.generatingLaneLockFree);
        EXPECT_EQ (w.generatingLane, 1);
        written[w.step] = w.value;
    }

    // Comparing whole maps also catches a write to a step that has no note.
    EXPECT_EQ (written, expected);
}

TEST (KSSequencerGeneration, eachLaneObjectKeepsItsOwnNoteDetails)
{
    // Both lanes have index 0, so details kept in storage shared by lane index would show up in
    // the wrong rig.
    Rig first, second;   // two models in one process, lane 0 each
    setNotes (second.lane(), { note (0, 100, 60) });
    second.lane().getOstrel4DebugRenderedNotes().push_back ({ 55, 1, 1, 7, 0, "Tie" });
    const auto untouched = LaneContent::of (second.lane());

    ASSERT_TRUE (first.lane().generatePattern (KSMode::all));
    first.host.styleName = "Bass Hooks";
    ASSERT_TRUE (first.lane().generatePattern (KSMode::all));

    EXPECT_EQ (LaneContent::of (second.lane()), untouched);
    EXPECT_EQ (LaneContent::of (first.lane()).details.size(), notesOf (first.lane()).size());
}

//==============================================================================
TEST (KSSequencerGeneration, thePulseCaseWritesTheEnginesNotesOnTheLaneGrid)
{
    for (std::int64_t seed : { 3, 99, 2024 })
    {
        Rig rig;
        rig.host.styleName = "Pulse";
        auto& lane = rig.lane();
        lane.getRandom().setSeed (seed);
        // Must come before generatePattern: afterwards the lane's generator has moved on and the
        // prediction would be for the next riff.
        const auto settings = expectedSettings (lane, "Pulse");

        ASSERT_TRUE (lane.generatePattern (KSMode::all));

        auto engine = ostrel4PulseEngineSettings (settings);
        EXPECT_EQ (engine.style, 5);
        EXPECT_EQ (engine.scale, MidiRiffEngine::ScaleType::NaturalMinor);
        EXPECT_EQ (engine.patternStability, settings.responseAmount);
        // The class follows the width in semitones: up to 24 gives 1, 25 to 43 gives 2, and 44 or
        // more gives 3.
        EXPECT_EQ (engine.rangeClass, settings.highNote - settings.lowNote < 25 ? 1 : settings.highNote - settings.lowNote < 44 ? 2 : 3);

        const auto riff = MidiRiffEngine::StepSequencerAlgorithm::generate (engine);
        std::vector<KSNote> expected;
        std::vector<std::string> articulations;

        for (const auto& n : riff.notes)
        {
            // A beat is four steps of 100 units. A start at 1.25 beats becomes 500, the start of
            // step 5, and 8 beats reach the end of the lane at 3200.
            const auto start = roundHalfEven (n.startBeats * 400.0);

            if (start < 0 || start > 3199)
                continue;

            auto length = roundHalfEven (n.durationBeats * 400.0);
            // Lengths below 2 become 1, so no note has length 0. The rest is cut at the lane's
            // end: a note at 3150 with length 100 keeps 50.
            length = std::min (length < 2 ? 1 : length, 3200 - start);
            expected.push_back (note (start, length, n.pitch));
            articulations.push_back (n.kind == 1 ? "Tie" : n.kind == 2 ? "Slide" : n.kind == 3 ? "Ratchet" : "Normal");
        }

        const auto content = LaneContent::of (lane);
        EXPECT_EQ (content.notes, expected);
        ASSERT_EQ (content.details.size(), expected.size());

        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (content.details[i].articulation, articulations[i]);
            EXPECT_EQ (content.velocities[expected[i].step / 100], content.details[i].velocity);
        }

        EXPECT_EQ (lane.getDice().getPitchRange(), juce::Range<int> (settings.lowNote, settings.highNote));
    }
}

TEST (KSSequencerGeneration, theBassHooksCaseDropsEventsPastTheRiffEndWithTheirDetails)
{
    // The default length, a range that goes past the lane's 32 steps, and a short range that does
    // not start at 0.
    for (const KSSequencerRange range : { KSSequencerRange { 0, 31 }, KSSequencerRange { 0, 63 }, KSSequencerRange { 8, 15 } })
    {
        Rig rig;
        rig.host.styleName = "Bass Hooks";
        auto& lane = rig.lane();
        lane.setRange (range);
        const auto settings = expectedSettings (lane, "Bass Hooks");

        ASSERT_TRUE (lane.generatePattern (KSMode::all));

        const auto scalePitches = buildScalePitchesInRange (lane.getScale(), settings.lowNote, settings.highNote);
        std::vector<KSNote> expected;

        for (const auto& n : RiffGeneratorCore::Ostrel4::generateBassHooksLaneNotes (settings, range.start, range.end, scalePitches))
            if (n.addsNote)
                expected.push_back (note (n.startEngineSteps, n.lengthEngineSteps, n.pitch));

        const auto content = LaneContent::of (lane);
        EXPECT_EQ (content.notes, expected);
        EXPECT_EQ (content.details.size(), content.notes.size());

        for (const auto& n : content.notes)
        {
            EXPECT_LT (n.step, 3200);
            EXPECT_GE (n.step, range.start * 100);
            // The nearer end wins: range 0-63 would reach 6400 but stops at 3200, while range 8-15
            // stops at 1600.
            EXPECT_LE (n.step + n.length, std::min (3200, (range.end + 1) * 100));
        }
    }
}

TEST (KSSequencerGeneration, theMotifCasesWriteTheAdaptersNotesAndTakeTheirRangeOnSuccess)
{
    for (const char* style : { "Neon Drive", "Rubycon Loop" })
    {
        Rig rig;
        rig.host.styleName = style;
        auto& lane = rig.lane();
        // The key is set before the settings are worked out, because they are built from the
        // lane's scale.
        lane.setKey (9);
        const auto settings = expectedSettings (lane, style);
        // The motif styles take the automatic range for the settings, and the root with it.
        auto s = settings;
        // The root is placed again for the predicted range, so the direct engine run below gets
        // the same settings as the lane did.
        s.rootNote = centredRootMidiNoteForRange (9, s.lowNote, s.highNote);

        ASSERT_TRUE (lane.generatePattern (KSMode::all)) << style;

        const auto result = runOstrel4MotifEngine (toOstrel4Style (style), lane, s);
        // Status 0 stands for success. Without it the notes would not be worth comparing, so the
        // test stops here.
        ASSERT_EQ (result.status, 0u);

        const auto content = LaneContent::of (lane);
        ASSERT_EQ (content.notes.size(), result.notes.size());

        for (std::size_t i = 0; i < result.notes.size(); ++i)
        {
            const auto& e = result.notes[i];
            // Engine lengths may run past the lane's end, and the lane keeps only the part before
            // 3200.
            EXPECT_EQ (content.notes[i], note (e.start, std::min (e.length, 3200 - e.start), e.pitch));
            EXPECT_EQ (content.details[i].velocity, e.velocity);
            EXPECT_EQ (content.details[i].detailB, e.step);
            // Compares the text, not the pointers. The articulation belongs to the whole result,
            // so every note of a riff carries the same word.
            EXPECT_STREQ (content.details[i].articulation, result.articulation == 2 ? "Staccato" : "Normal");
        }

        EXPECT_EQ (lane.getDice().getPitchRange(), juce::Range<int> (s.lowNote, s.highNote)) << style;
    }

    // Rubycon Loop's range is fixed and draws nothing beyond the seed.
    Rig rig;
    rig.host.styleName = "Rubycon Loop";
    auto random = rig.lane().getRandom();
    ASSERT_TRUE (rig.lane().generatePattern (KSMode::all));
    // Skips the seed, the one draw expected. If generation had drawn more or fewer numbers, the
    // next values of the two generators would normally differ.
    random.nextInt();
    EXPECT_EQ (rig.lane().getRandom().nextInt(), random.nextInt());
    EXPECT_EQ (rig.lane().getDice().getPitchRange(), juce::Range<int> (45, 81));
}

TEST (KSSequencerGeneration, theBassScaleTableMatchesTheFactoryScales)
{
    for (const auto& scale : KSGlobal::factoryScales)
    {
        // The notes are copied into the vector type that scaleIntervals is compared with. The
        // factory id is cast straight to the engine's ScaleType, so both tables must use the same
        // numbering, and a new factory scale needs its counterpart there.
        const std::vector<std::int32_t> expected (scale.notes.begin(), scale.notes.end());
        EXPECT_EQ (RiffGeneratorCore::scaleIntervals (static_cast<RiffGeneratorCore::ScaleType> (scale.id)), expected)
            << scale.name;
    }
}
