/*
 * Checks what a lane does when its key, scale type, custom scale or folding changes: where the
 * notes land, which listeners and host pushes are told, and how the dice pitch range follows. Each
 * test builds its own Rig, puts the lane in a known scale, makes one or more changes through the
 * lane and compares pitches, recorded calls or table entries. Setup comes before listeners are
 * added, so that their lists hold just the calls of the change under test. The listeners are
 * locals that die before the rig does, so they are removed from the lane at the end.
 */
#include "KSDiceTestSupport.h"

#include <gtest/gtest.h>

using namespace KSSequencerTest;
using namespace KSDiceTest;

namespace
{
    // The scale type number whose semitones are 0, 2, 4, 5, 7, 9 and 11, as the preview and
    // unstash tests check.
    constexpr std::uint16_t major = 3;

    // Turns each callback into text with the lane first and the value second, so key 2 on lane 1
    // becomes "key 1 2". One list for both callbacks lets a test compare their order and number in
    // a single check.
    class ScaleListener : public KSScale::Listener
    {
    public:
        void scaleKeyChanged (std::uint8_t lane, std::uint8_t key) override    { calls.push_back ("key " + std::to_string (lane) + " " + std::to_string (key)); }
        void scaleTypeChanged (std::uint8_t lane, std::uint8_t type) override  { calls.push_back ("type " + std::to_string (lane) + " " + std::to_string (type)); }

        std::vector<std::string> calls;
    };

    // Pitches come in list order, which need not be the order of the start positions, so expected
    // values follow the order in which a test added its notes.
    std::vector<int> pitchesOf (const KSSequencer& lane)
    {
        std::vector<int> result;

        for (const auto& note : lane.getNotes())
            result.push_back (note.pitch);

        return result;
    }

    /** A lane in C major with the given one-step notes at steps 0, 1, 2, ... */
    void fill (KSSequencer& lane, std::initializer_list<int> pitches)
    {
        lane.setScaleType (major, true);
        std::uint16_t start = 0;

        // Starts advance by 100, the length of one step. An empty list adds no notes and leaves
        // just the scale type set.
        for (auto p : pitches)
        {
            addNote (lane, start, 100, (std::uint8_t) p);
            start = (std::uint16_t) (start + 100);
        }
    }

    using Calls = std::vector<std::string>;
}

//==============================================================================
TEST (KSSequencerScale, aKeyChangeMovesTheNotesByTheIntervalAndFitsThemTowardsTheMove)
{
    // One key change: the pitches before it and the pitches expected after it, entry by entry.
    struct Case { std::uint8_t from, to; std::vector<int> before, after; };

    const Case cases[] {
        // Up 7 into G major: in-scale notes stay in scale; 61 + 7 = 68 is not and goes up to 69.
        { 0, 7, { 60, 62, 64, 61 }, { 67, 69, 71, 69 } },
        // Down 11 from B major to C major: 71 - 11 = 60; 70 - 11 = 59 (B); 73 - 11 = 62.
        { 11, 0, { 71, 70, 73 }, { 60, 59, 62 } },
        // 2 - 5 is clamped to 0 before it is fitted (0 is in C major).
        { 5, 0, { 2 }, { 0 } },
        // Up 11 into B major (the key moves up, so fitting prefers up): 61 + 11 = 72 goes to 73.
        { 0, 11, { 60, 61 }, { 71, 73 } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        // The starting key is set on the scale while the lane has no notes, so the pitches added
        // below are exactly those of the case, even ones outside the scale such as 61.
        lane.getScale().setKey (c.from);
        // Called for the scale type alone: a vector does not convert to the initializer_list that
        // fill takes, so the loop below adds the notes.
        fill (lane, {});

        std::uint16_t start = 0;

        for (auto p : c.before)
        {
            addNote (lane, start, 100, (std::uint8_t) p);
            start = (std::uint16_t) (start + 100);
        }

        lane.setKey (c.to);

        EXPECT_EQ (lane.getScale().getKey(), c.to);
        EXPECT_EQ (pitchesOf (lane), c.after) << (int) c.from << " -> " << (int) c.to;
    }
}

TEST (KSSequencerScale, aKeyChangeLeavesNotesOutsideThePlayedStepsAlone)
{
    Rig rig;
    auto& lane = rig.lane();
    fill (lane, {});
    // With 100 positions to a step, the range begins at position 400, and its last step, 20,
    // begins at 2000.
    lane.setRange ({ 4, 20 });

    addNote (lane, 300, 100, 60);     // before the range
    // Runs from 350 to 550, so it begins before the range but reaches into it.
    addNote (lane, 350, 200, 60);     // covers steps 3 and 4: moves
    addNote (lane, 2000, 100, 60);    // on the range's last step: stays
    // Ends at 1090, before step 10 ends at 1100. It stays although it lies wholly inside the
    // range, unlike the next note, which fills the same step.
    addNote (lane, 1050, 40, 60);     // shorter than the rest of its first step: stays
    addNote (lane, 1000, 100, 60);    // inside: moves

    // These two differ from the other notes by a flag each and lie on steps 11 and 12. Both are
    // expected to move, so neither flag exempts a note from a key change.
    KSNote locked { 1100, 100, 60, false, true };
    KSNote empty { 1200, 100, 60, true, false };
    {
        // The list is changed directly here, so the lane lock is held for both additions; the
        // block releases it before setKey is called.
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes().push_back (locked);
        lane.getNotes().push_back (empty);
    }

    lane.setKey (2);

    // In the order of adding: a moved note goes from 60 to 62, which is in D major and needs no
    // further fitting. The two pushed notes come last.
    EXPECT_EQ (pitchesOf (lane), (std::vector<int> { 60, 62, 60, 60, 62, 62, 62 }));
}

TEST (KSSequencerScale, aKeyChangeNotifiesPushesTheScaleRootAndFocusesThePitchRange)
{
    // Two lanes, so that the lane number 1 in the callbacks and the push cannot be mistaken for a
    // default of 0.
    Rig rig (2);
    auto& lane = rig.lane (1);
    RecordingListener laneListener;
    ScaleListener scaleListener;
    RecordingDiceListener diceListener;
    fill (lane, { 60, 64 });
    // The range lies well below the notes, so it has to move when the key change focuses it.
    lane.getDice().setPitchRange (20, 30);
    lane.addListener (&laneListener);
    lane.getScale().addListener (&scaleListener);
    lane.getDice().addListener (&diceListener);
    // The setup may have pushed riffs of its own; clearing them leaves just those of setKey.
    rig.host.riffPushes.clear();

    lane.setKey (2);

    EXPECT_EQ (scaleListener.calls, (Calls { "key 1 2" }));
    EXPECT_EQ (laneListener.calls, (Calls { "notes" }));
    EXPECT_EQ (rig.host.riffPushes, (std::vector<std::pair<KSMidiCommandId, std::uint8_t>> { { makeMidiCommandId ("scale-root"), 1 } }));

    // The range moved up onto the notes, keeping its width of 10.
    const auto range = lane.getDice().getPitchRange();
    // The notes go from 60 and 64 to 62 and 66. They span 4, so a range 10 wide can hold both, and
    // the checks leave its exact position open.
    EXPECT_EQ (range.getLength(), 10);
    EXPECT_LE (range.getStart(), 62);
    EXPECT_GE (range.getEnd(), 66);
    EXPECT_FALSE (diceListener.calls.empty());

    // The same key again changes and tells nothing.
    laneListener.calls.clear();
    scaleListener.calls.clear();
    rig.host.riffPushes.clear();
    // 14 modulo 12 is 2, the current key, so this also shows that keys are compared after they are
    // brought into one octave.
    lane.setKey (14);   // 14 is key 2 too

    EXPECT_TRUE (laneListener.calls.empty());
    EXPECT_TRUE (scaleListener.calls.empty());
    EXPECT_TRUE (rig.host.riffPushes.empty());

    lane.removeListener (&laneListener);
    lane.getScale().removeListener (&scaleListener);
    lane.getDice().removeListener (&diceListener);
}

//==============================================================================
TEST (KSSequencerScale, aScaleTypeChangeKeepsThePitchesUntilTheyAreFitted)
{
    Rig rig;
    auto& lane = rig.lane();
    RecordingListener laneListener;
    fill (lane, { 61, 66, 60, 127 });
    // fill has already set the major type. Leaving it here makes the setScaleType call below a
    // real change of type.
    lane.getScale().setType (1);   // chromatic: nothing to fit
    lane.addListener (&laneListener);

    lane.setScaleType (major, true);

    EXPECT_EQ (lane.getScale().getType(), major);
    EXPECT_EQ (pitchesOf (lane), (std::vector<int> { 61, 66, 60, 127 }));
    EXPECT_TRUE (laneListener.calls.empty());

    // Fitting is a separate call, so the single "notes" expected below belongs to it and not to
    // the change of type.
    lane.fitToScale();

    // 61 lies midway between 60 and 62, and 66 midway between 65 and 67; both ties go up. 60 and
    // 127 (semitone 7) are in C major already.
    EXPECT_EQ (pitchesOf (lane), (std::vector<int> { 62, 67, 60, 127 }));
    EXPECT_EQ (laneListener.calls, (Calls { "notes" }));
    lane.removeListener (&laneListener);
}

TEST (KSSequencerScale, aScaleTypeChangeTakesTheLaneLockItself)
{
    Rig rig;
    auto& lane = rig.lane();
    fill (lane, { 61 });

    // The second lambda tells whether the type is still the one fill set, which is the state
    // expected while the change waits for the lock. The check after this call shows that the
    // change then goes through.
    EXPECT_TRUE (waitsForTheLaneLockFirst (lane, [&] { lane.setScaleType (8, true); },
                                           [&] { return lane.getScale().getType() == major; }));
    EXPECT_EQ (lane.getScale().getType(), 8);
}

TEST (KSSequencerScale, aCustomScalePreviewFitsTheGivenNotesAndEndsWithTheTypesSemitones)
{
    Rig rig;
    auto& lane = rig.lane();
    RecordingListener laneListener;
    ScaleListener scaleListener;
    fill (lane, { 60 });

    // A list apart from the lane's own: its two notes replace the lane's single 60.
    KSNoteList preview;
    preview.push_back ({ 0, 100, 61 });
    preview.push_back ({ 100, 100, 65 });
    const std::set<std::uint8_t> custom { 0, 3, 7 };

    lane.addListener (&laneListener);
    lane.getScale().addListener (&scaleListener);

    lane.previewCustomScale (preview, &custom);

    // 61 is 1 away from 60 and 2 from 63. 65 is 2 away from both 63 and 67, and the tie goes up.
    EXPECT_EQ (pitchesOf (lane), (std::vector<int> { 60, 67 }));   // 61 -> 60 (nearest), 65 -> 67
    EXPECT_EQ (lane.getScale().getNotes(), custom);
    // The preview replaces the semitones but keeps the type number, which is why the scale
    // listener hears nothing.
    EXPECT_EQ (lane.getScale().getType(), major);
    EXPECT_EQ (laneListener.calls, (Calls { "notes" }));
    EXPECT_TRUE (scaleListener.calls.empty());

    // Ending the preview with the saved notes and no custom set.
    KSNoteList saved;
    saved.push_back ({ 0, 100, 60 });
    lane.previewCustomScale (saved, nullptr);

    EXPECT_EQ (pitchesOf (lane), (std::vector<int> { 60 }));
    EXPECT_EQ (lane.getScale().getNotes(), (std::set<std::uint8_t> { 0, 2, 4, 5, 7, 9, 11 }));
    // Ending the preview reports the type even though its number never changed, because the
    // semitones behind it did.
    EXPECT_EQ (scaleListener.calls, (Calls { "type 0 3" }));

    // The lane's own list may be passed: the notes are fitted in place.
    lane.previewCustomScale (lane.getNotes(), &custom);
    EXPECT_EQ (pitchesOf (lane), (std::vector<int> { 60 }));

    lane.removeListener (&laneListener);
    lane.getScale().removeListener (&scaleListener);
}

TEST (KSSequencerScale, unstashingRestoresTheKeyAndScaleTypeSavedBeforeAPreview)
{
    Rig rig;
    auto& lane = rig.lane();
    fill (lane, { 62 });
    lane.setKey (2);
    lane.stashKeyAndScale();

    // Key and type both move away from the stash, so each has to be restored for the checks to
    // hold. The stashed values are still there after unstashing.
    lane.setKey (9);
    lane.setScaleType (4, true);
    lane.unstashKeyAndScale();

    EXPECT_EQ (lane.getStashedKey(), 2);
    EXPECT_EQ (lane.getStashedScaleType(), major);
    EXPECT_EQ (lane.getScale().getKey(), 2);
    EXPECT_EQ (lane.getScale().getType(), major);
    // The semitones are counted from the key: they start at 0 although the key is 2.
    EXPECT_EQ (lane.getScale().getNotes(), (std::set<std::uint8_t> { 0, 2, 4, 5, 7, 9, 11 }));
}

//==============================================================================
TEST (KSSequencerScale, foldingMakesThePitchRangeCountInScalePitchesFromWhereItBegan)
{
    Rig rig;
    auto& lane = rig.lane();
    auto& dice = lane.getDice();
    lane.setScaleType (major, true);
    dice.setPitchRange (61, 73);

    lane.setFoldActive (true);

    // C major from 0 to 127 has 75 pitches; 62, the first at or above 61, is entry 36.
    ASSERT_EQ (dice.getPitchTable().count, 75);
    EXPECT_EQ (dice.pitchAtTableIndex (36), 62);
    EXPECT_EQ (dice.pitchAtTableIndex (74), 127);
    EXPECT_TRUE (dice.isFoldFollowsScale());
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (36, 48));

    lane.setFoldActive (false);

    EXPECT_EQ (dice.getPitchTable().count, 128);
    // Entry 36 turns back into pitch 62 and the width of 12 is kept, so the range does not return
    // to the 61 it had before folding.
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (62, 74));
}

TEST (KSSequencerScale, aFoldedRangeThatWouldPassTheTableEndMovesDown)
{
    Rig rig;
    auto& lane = rig.lane();
    auto& dice = lane.getDice();
    lane.setScaleType (major, true);
    dice.setPitchRange (120, 127);

    lane.setFoldActive (true);

    // 120 is entry 70; 70 + 7 passes the 75 entries, so the range ends at the count.
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (68, 75));
    EXPECT_TRUE (lane.isFoldActive());

    // A range longer than the table starts at 0.
    dice.setPitchRange (0, 127);
    // The width of 127 is kept, so this range ends beyond the 75 entries of the table.
    lane.refreshFoldPitchTable();
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (0, 127));
}

TEST (KSSequencerScale, aKeyChangeOfAFoldedLaneRebuildsTheTableInTheNewKey)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.setScaleType (major, true);
    lane.setFoldActive (true);

    // Folding is already on, so the key change itself has to rebuild the table.
    lane.setKey (1);

    const auto& table = lane.getDice().getPitchTable();

    for (int i = 0; i < table.count; ++i)
        EXPECT_TRUE (lane.getScale().isInScale (table.entries[(std::size_t) i])) << table.entries[(std::size_t) i];

    EXPECT_EQ (table.entries[0], 0);   // C is B# in C# major
    // Together with entry 0 this tells the new key from the old one: C major would have 2 here.
    EXPECT_EQ (table.entries[1], 1);
}
