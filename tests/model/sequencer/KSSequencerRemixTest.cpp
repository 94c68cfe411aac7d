/*
 * Checks how a lane's riff is remixed, built from presets, regenerated by genre and made random
 * for a while, and how preset files are read ahead for that work. A Rig supplies the lanes and a
 * host; the tests fill a riff or the host's smart list, call the dice or the lane, and compare the
 * resulting notes and steps. Presets are serialised in memory by the helpers here, so the smart
 * tests need no files. Note starts and lengths count 100 to a step. The outcomes are random in
 * places, so several tests check bounds or membership in the available pitches instead of exact
 * values.
 */
#include "KSSequencerMidiTestSupport.h"

#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSStepPattern.h"
#include "serialization/tarn/Tarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using midilanetest::Rig;
using midilanetest::Span;
using midilanetest::setNotes;
using midilanetest::spansOf;

namespace
{
    // Narrows the int fields of each span to the note's own field types, so starts and lengths
    // must fit 16 bits and pitches 8 bits. Fields of KSNote not set here keep their defaults, and
    // the order of the spans is kept.
    KSNoteList noteListOf (const std::vector<Span>& spans)
    {
        KSNoteList notes;

        for (const auto& s : spans)
        {
            KSNote note;
            note.step = static_cast<std::uint16_t> (s.start);
            note.length = static_cast<std::uint16_t> (s.length);
            note.pitch = static_cast<std::uint8_t> (s.pitch);
            notes.push_back (note);
        }

        return notes;
    }

    /** A preset file's content holding, for one lane index, the "steps" and "notes" objects. */
    juce::MemoryBlock presetWith (int laneIndex, const KSStepArray& steps, const KSNoteList& notes)
    {
        juce::MemoryOutputStream out;
        {
            auto root = tarn::createRootWriter (out);
            {
                // The key carries the lane index, so index 1 is written as "sequencer-1" and a
                // lane finds its data only under its own number.
                auto lane = root.addObject (tarn::idOf (("sequencer-" + std::to_string (laneIndex)).c_str()));
                {
                    // The block ends stepsObject before notesObject is begun, and the enclosing
                    // one ends lane before root is closed, so each nested object is finished
                    // before its parent goes on.
                    auto stepsObject = lane.addObject (tarn::idOf ("steps"));
                    KSStepPattern::serializePattern_V2 (steps, stepsObject);
                }
                auto notesObject = lane.addObject (tarn::idOf ("notes"));
                KSNotePattern::serializePattern_V2 (notes, notesObject);
            }
            root.close();
        }
        return out.getMemoryBlock();
    }

    // Writes for lane 0, the lane that rig.lane() gives, with all steps at their default values.
    juce::MemoryBlock presetWith (const std::vector<Span>& notes)
    {
        KSStepArray steps {};
        return presetWith (0, steps, noteListOf (notes));
    }

    std::vector<int> pitchesOf (const KSSequencer& lane)
    {
        std::vector<int> pitches;

        for (const auto& s : spansOf (lane))
            pitches.push_back (s.pitch);

        return pitches;
    }

    /** A pitch of the lane's scale at or above p. */
    int inScale (const KSSequencer& lane, int p)
    {
        // The search has no upper limit, so p must have a pitch of the scale at or above it.
        while (! lane.getScale().isInScale (p))
            ++p;

        return p;
    }

    // Adds the random changes to the same calls list the base class records into, so a test can
    // check their order relative to the notes and steps calls.
    class TemporaryRandomListener : public KSSequencerTest::RecordingListener
    {
    public:
        void temporarilyRandomChanged (bool random) override  { calls.push_back (random ? "random 1" : "random 0"); }
    };
}

//==============================================================================
TEST (KSDiceRemix, aRemixRepitchesOnePairOfNotesPerSevenNotes)
{
    // The expected pairs are notes / 7 rounded down, but at least 1: 3 notes give 1, 13 give 1, 14
    // give 2 and 21 give 3. The cases sit on both sides of these boundaries.
    struct Case
    {
        int notes;
        std::size_t pairs;
    };

    for (const auto& c : { Case { 3, 1 }, Case { 7, 1 }, Case { 13, 1 }, Case { 14, 2 }, Case { 20, 2 }, Case { 21, 3 } })
    {
        SCOPED_TRACE (c.notes);
        Rig rig;
        auto& lane = rig.lane();
        auto& dice = lane.getDice();
        dice.setPitchRange (36, 96);
        // The range leaves out 1, the volume the steps are given below, so a step with a volume
        // drawn from here can't be mistaken for an untouched one.
        dice.setVolumeRange ({ 100, 127 });
        dice.setLockDensity (true);

        const int pitch = inScale (lane, 60);
        std::size_t mostChanged = 0;

        // The remix is random, so the upper bounds must hold in each trial, while the lower bound
        // on the pairs is checked only against the best of them.
        for (int trial = 0; trial < 200; ++trial)
        {
            KSStepArray steps {};

            for (auto& s : steps)
                s.volume = 1;

            KSNoteList notes;

            // One note per step, all of the same pitch, so a pitch that differs afterwards marks a
            // changed note.
            for (int i = 0; i < c.notes; ++i)
                notes.push_back (noteListOf ({ { i * 100, 100, pitch } })[0]);

            dice.remixPattern (steps, notes);

            const auto changedSteps = static_cast<std::size_t> (std::count_if (steps.begin(), steps.end(),
                                                                               [] (const KSStep& s) { return s.volume != 1; }));
            const auto changedNotes = static_cast<std::size_t> (std::count_if (notes.begin(), notes.end(),
                                                                               [pitch] (const KSNote& n) { return n.pitch != pitch; }));
            // At least one step must change, but no such minimum is set for notes, because a note
            // that drew its old pitch again would count as unchanged.
            EXPECT_GE (changedSteps, 1u);
            EXPECT_LE (changedSteps, 2 * c.pairs);
            EXPECT_LE (changedNotes, 2 * c.pairs);
            // With 14 notes a trial may change at most 4 steps, and the best trial must pass 2,
            // which a single pair could not do. With one pair the floor is 0.
            mostChanged = std::max (mostChanged, changedSteps);
        }

        // A second pair shows itself in some trials.
        EXPECT_GT (mostChanged, 2 * (c.pairs - 1));
    }
}

TEST (KSDiceRemix, notesOutsideThePitchRangeMoveIntoItEvenWithThePitchLocked)
{
    Rig rig;
    auto& lane = rig.lane();
    auto& dice = lane.getDice();
    dice.setPitchRange (60, 72);
    dice.setLockPitch (true);

    KSStepArray steps {};
    auto notes = noteListOf ({ { 0, 100, 30 }, { 100, 100, inScale (lane, 64) }, { 200, 100, 100 }, { 300, 100, 20 } });
    // Read before the remix, which changes the notes in place.
    const auto keptPitch = notes[1].pitch;
    dice.remixPattern (steps, notes);

    // The binary search and the use of front and back as lowest and highest pitch rely on this
    // list being in ascending order.
    const auto available = dice.getAvailablePitchRange();

    for (const auto& n : notes)
        EXPECT_TRUE (std::binary_search (available.begin(), available.end(), n.pitch)) << (int) n.pitch;

    // The contour survives: the lowest outlier goes lowest, the highest highest.
    EXPECT_EQ (notes[1].pitch, keptPitch);
    EXPECT_EQ (notes[3].pitch, available.front());
    EXPECT_EQ (notes[2].pitch, available.back());
}

TEST (KSDiceRemix, outliersOfOneSharedPitchTakeTheAvailablePitchesInAscendingOrderThroughTime)
{
    Rig rig;
    auto& dice = rig.lane().getDice();
    // The range spans at most 8 pitches and there are 9 notes below, so the assignment has to
    // start again from the lowest pitch at least once.
    dice.setPitchRange (60, 67);
    dice.setLockPitch (true);

    KSStepArray steps {};
    // Listed out of time order: the order through time decides.
    auto notes = noteListOf ({ { 300, 100, 20 }, { 0, 100, 20 }, { 200, 100, 20 }, { 100, 100, 20 }, { 400, 100, 20 },
                               { 500, 100, 20 }, { 600, 100, 20 }, { 700, 100, 20 }, { 800, 100, 20 } });
    dice.remixPattern (steps, notes);

    const auto available = dice.getAvailablePitchRange();
    // An empty list would make the modulo below divide by zero, so the test stops here.
    ASSERT_FALSE (available.empty());

    // Sorting a copy by start makes the check independent of the order in which the remix leaves
    // the notes.
    std::vector<KSNote> byTime (notes.begin(), notes.end());
    std::sort (byTime.begin(), byTime.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });

    // If 5 pitches were available, notes 0 to 4 in time would take them from low to high and note
    // 5 would take the lowest again.
    for (std::size_t k = 0; k < byTime.size(); ++k)
        EXPECT_EQ (byTime[k].pitch, available[k % available.size()]);
}

TEST (KSDiceRemix, aPatternWithoutNotesInTheRiffIsLeftAsItIs)
{
    Rig rig;
    KSStepArray steps {};
    // These starts are steps 32 and 50, past the part of the pattern that the remix works on.
    // Pitches as extreme as 20 and 127 would be likely to move if the notes were considered.
    auto notes = noteListOf ({ { 3200, 100, 20 }, { 5000, 100, 127 } });
    const auto before = notes;

    rig.lane().getDice().remixPattern (steps, notes);
    EXPECT_EQ (notes, before);
    EXPECT_EQ (steps, KSStepArray {});
}

//==============================================================================
TEST (KSDiceSmart, aSmartListOfOnePresetGivesTheLowAndHighNotesOfTheSamePattern)
{
    Rig rig;
    auto& lane = rig.lane();

    std::vector<Span> pattern;

    // Starts run from 0 to 2800 and no two are equal, and each note lasts one step. Neither the
    // collision rule nor the length limit applies, so splitting the preset by pitch and joining
    // the halves must give back the same spans.
    for (int i = 0; i < 8; ++i)
        pattern.push_back ({ i * 400, 100, inScale (lane, 48 + i * 4) });

    rig.host.smartList.setContent ({ { "Only", presetWith (pattern) } });

    ASSERT_TRUE (lane.getDice().smartPattern().wasOk());
    EXPECT_EQ (spansOf (lane), pattern);
}

TEST (KSDiceSmart, collidingSmartNotesKeepTheHighPatternsNoteAndLastAtMostOneStep)
{
    Rig rig;
    auto& lane = rig.lane();
    // The expected spans reuse these pitches unchanged, so both are taken from the lane's scale.
    const int low = inScale (lane, 40);
    const int high = inScale (lane, 90);

    // One preset: A and B are the same pattern, split at its upper pitch. At 0 both the low
    // note (from A) and the high note (from B) start, and B's wins; the three-step note is cut
    // to one step.
    rig.host.smartList.setContent ({ { "Only", presetWith ({ { 0, 100, low }, { 0, 100, high }, { 800, 300, high } }) } });

    ASSERT_TRUE (lane.getDice().smartPattern().wasOk());
    EXPECT_EQ (spansOf (lane), (std::vector<Span> { { 0, 100, high }, { 800, 100, high } }));
}

// The failing presets come first because the note must still be there afterwards; the same note
// then shows that an empty list, which counts as success, really erases the lane.
TEST (KSDiceSmart, anEmptySmartListErasesTheLaneAndADamagedPresetChangesNothing)
{
    Rig rig;
    auto& lane = rig.lane();
    setNotes (lane, { { 0, 100, 60 } });

    // A preset that is not in the format, and one without this lane's objects.
    for (const auto& data : { juce::MemoryBlock ("junk", 4), presetWith (3, KSStepArray {}, noteListOf ({ { 0, 100, 60 } })) })
    {
        rig.host.smartList.setContent ({ { "Broken", data } });
        const auto result = lane.getDice().smartPattern();

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (spansOf (lane), (std::vector<Span> { { 0, 100, 60 } }));
    }

    rig.host.smartList.setContent ({});
    EXPECT_TRUE (lane.getDice().smartPattern().wasOk());
    EXPECT_TRUE (spansOf (lane).empty());
}

TEST (KSSequencerSmart, aRandomSmartPatternIsReadFromTheLanesObjectOfAListedPreset)
{
    Rig rig (2);
    KSStepArray steps {};
    // One step that differs from the default, at an index other than 0, shows that values and
    // positions both survive the round trip.
    steps[3] = { 42, 3, true, false };
    const auto notes = noteListOf ({ { 100, 200, 61 } });

    auto data = presetWith (1, steps, notes);
    rig.host.smartList.setContent ({ { "Lane two", data } });

    KSStepArray readSteps {};
    KSNoteList readNotes;
    rig.lane (1).getRandomSmartPattern (readSteps, readNotes);
    EXPECT_EQ (readSteps, steps);
    EXPECT_EQ (readNotes, notes);

    // Lane 0 has no object in it: the reader's error, with the arrays untouched.
    KSStepArray untouched {};
    KSNoteList none;
    // Here the error reaches the caller as an exception, whereas smartPattern reports a preset
    // without the lane's objects as a failed result.
    EXPECT_THROW (rig.lane (0).getRandomSmartPattern (untouched, none), tarn::SerializationError);
    EXPECT_EQ (untouched, KSStepArray {});
    EXPECT_TRUE (none.empty());
}

//==============================================================================
TEST (KSPresetContentCache, presetsAreReadAheadAndNamesNeverLeaveThePresetFolder)
{
    // Serves only as a unique path: the directory tree is created at it, and root is the parent of
    // the preset folder.
    const juce::TemporaryFile folderFile;
    const auto root = folderFile.getFile();
    const auto folder = root.getChildFile ("Presets");
    ASSERT_TRUE (folder.getChildFile ("User").createDirectory());

    const auto content = presetWith ({ { 0, 100, 60 } });
    ASSERT_TRUE (folder.getChildFile ("User/Acid Line.ksp").replaceWithData (content.getData(), content.getSize()));
    // This file really exists one level above the preset folder, so a name leading to it must be
    // refused for where it points and not because nothing is there.
    ASSERT_TRUE (root.getChildFile ("Secret.ksp").replaceWithData ("secret", 6));

    // The second name starts inside the folder and then climbs out: User, back to Presets, then up
    // to root.
    for (const auto* name : { "../Secret", "User/../../Secret", "/etc/passwd", "~/Secret", "" })
        EXPECT_FALSE (KSPresetContentCache::getPresetFile (folder, name).has_value()) << name;

    EXPECT_EQ (KSPresetContentCache::getPresetFile (folder, "User/Acid Line"), folder.getChildFile ("User/Acid Line.ksp"));

    KSPresetContentCache cache (folder);
    // Constructing the cache reads nothing; the content stays empty until load is called.
    EXPECT_TRUE (cache.getContent()->empty());

    // One good name, one refused and one without a file. The result is a failure that names the
    // refused entry, yet the good preset is still loaded.
    const auto result = cache.load ({ "User/Acid Line", "../Secret", "Missing" });
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("../Secret"));

    const auto loaded = cache.getContent();
    ASSERT_EQ (loaded->size(), 1u);
    EXPECT_EQ ((*loaded)[0].name, "User/Acid Line");
    EXPECT_EQ ((*loaded)[0].data, content);

    // Removing the file after loading does not matter: the randomisers never read it.
    folder.getChildFile ("User/Acid Line.ksp").deleteFile();
    Rig rig;
    rig.host.smartList.setContent (*loaded);
    KSStepArray steps {};
    KSNoteList notes;
    rig.lane().getRandomSmartPattern (steps, notes);
    EXPECT_EQ (notes.size(), 1u);

    // By now root is a directory with files in it, so it has to be removed together with its
    // contents.
    root.deleteRecursively();
}

//==============================================================================
TEST (KSDiceGenre, theGenreVariationTakesKeyAndScaleAndGivesEveryLaneThisDicesPitchRange)
{
    Rig rig (3);
    auto& lane = rig.lane (0);
    lane.getDice().setPitchRange (50, 70);
    // The other two lanes start with ranges that don't overlap 50 to 70, so a lane that was passed
    // over would show its old range.
    rig.lane (1).getDice().setPitchRange (10, 20);
    rig.lane (2).getDice().setPitchRange (90, 100);
    setNotes (lane, { { 0, 100, 61 }, { 400, 100, 63 } });

    lane.getDice().randomizeGenrePattern (5, 7);

    EXPECT_EQ (lane.getScale().getKey(), 5);
    EXPECT_EQ (lane.getScale().getType(), 7);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (rig.lane (i).getDice().getPitchRange(), juce::Range<int> (50, 70)) << i;

    // Fitted to the scale, then remixed onto the range: every pitch is on offer.
    const auto available = lane.getDice().getAvailablePitchRange();

    for (const auto p : pitchesOf (lane))
        EXPECT_TRUE (std::binary_search (available.begin(), available.end(), static_cast<std::uint8_t> (p))) << p;
}

//==============================================================================
TEST (KSSequencerTemporaryRandom, turningItOffRestoresTheStepsAndNotesKeptWhenItWasTurnedOn)
{
    Rig rig;
    auto& lane = rig.lane();
    setNotes (lane, { { 0, 200, 60 }, { 800, 100, 64 } });
    lane.setStep (2, { 33, 2, true, false }, false, false);
    // Taken before the switch, as the reference for what must come back.
    const auto steps = lane.getSteps();
    const auto notes = spansOf (lane);

    rig.host.generate = [] (KSSequencer& l)
    {
        setNotes (l, { { 400, 100, 70 } });
        l.setStep (2, { 99, 1, false, false }, false, false);
    };

    TemporaryRandomListener listener;
    // Added after the riff is set up, so the calls hold only what the two switches cause.
    lane.addListener (&listener);

    lane.setTemporarilyRandom (true, true);
    EXPECT_TRUE (lane.isTemporarilyRandom());
    EXPECT_EQ (rig.host.generations, (std::vector<KSMode> { KSMode::all }));
    EXPECT_EQ (spansOf (lane), (std::vector<Span> { { 400, 100, 70 } }));

    lane.setTemporarilyRandom (false, true);
    // The listener is destroyed before the rig that owns the lane, so it is taken off first.
    lane.removeListener (&listener);

    EXPECT_FALSE (lane.isTemporarilyRandom());
    EXPECT_EQ (spansOf (lane), notes);
    EXPECT_EQ (lane.getSteps(), steps);
    // Across both switches there is just one "notes" and one "steps" call, and they lie between
    // the two random changes.
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "random 1", "notes", "steps", "random 0" }));
}

TEST (KSSequencerTemporaryRandom, anOffWithoutAnOnLeavesTheRiffAndALockedLaneIsNotMadeRandom)
{
    Rig rig;
    auto& lane = rig.lane();
    setNotes (lane, { { 0, 200, 60 } });
    // The generator empties the lane, so the surviving note shows that neither refused call ran
    // it.
    rig.host.generate = [] (KSSequencer& l) { setNotes (l, {}); };

    TemporaryRandomListener listener;
    lane.addListener (&listener);

    lane.setTemporarilyRandom (false, true);
    EXPECT_EQ (spansOf (lane), (std::vector<Span> { { 0, 200, 60 } }));

    lane.setLocked (true);
    lane.setTemporarilyRandom (true, true);
    EXPECT_FALSE (lane.isTemporarilyRandom());
    EXPECT_TRUE (rig.host.generations.empty());
    // Covers both calls above: an off without an on and an on while locked are silent to listeners
    // as well.
    EXPECT_TRUE (listener.calls.empty());

    // Turned on before the lane was locked, it still turns off.
    lane.setLocked (false);
    lane.setTemporarilyRandom (true, false);
    lane.setLocked (true);
    // The lock stops only the turning on. If it stopped this too, a lane locked while random could
    // not get its kept riff back.
    lane.setTemporarilyRandom (false, false);
    lane.removeListener (&listener);

    EXPECT_EQ (spansOf (lane), (std::vector<Span> { { 0, 200, 60 } }));
    EXPECT_FALSE (lane.isTemporarilyRandom());
}
