/*
 * Checks the way from a MIDI file into a lane and back out. The import tests build file bytes in
 * memory, hand them to performMidiImport or answer the popup that importMidi queues, and compare
 * the lane's notes as spans of start, length and pitch. Positions are in engine steps: at 1/16 a
 * step has 100, a quarter 400 and the 32-step riff 3200, so at 480 ticks per quarter 1.2 ticks
 * make one engine step. The export tests read a lane's message sequence back into engine steps,
 * and one test sends a pattern through both directions.
 */
#include "KSSequencerMidiTestSupport.h"

#include "model/sequencer/KSMidiFileImport.h"

#include <gtest/gtest.h>

#include <optional>

using midilanetest::Rig;
using midilanetest::Span;
using midilanetest::spansOf;

namespace
{
    // The answers to the import popup. The first fills just the lane that was asked, the other two
    // also fill the remaining lanes that are not locked; importAsIs alone keeps pitches outside
    // the scale and switches mono mode on.
    constexpr int importToSequencer = 0;
    constexpr int createWholeRiff = 1;
    constexpr int importAsIs = 2;

    /** A note of a test file, in ticks. */
    struct FileNote
    {
        // Tests fill this struct by position, as in { 0, 480, 64, 100 }, so the order of the
        // fields must stay as it is.
        double on = 0.0;
        double off = 0.0;
        int note = 60;
        int velocity = 100;
        int channel = 1;
    };

    struct TimeSignature
    {
        // The denominator is the written note value, such as 4 or 8; JUCE turns it into the power
        // of two that the file stores.
        int numerator = 4;
        int denominator = 4;
    };

    /** A Standard MIDI File as JUCE writes it: one track per list, a time signature at the
        start of the first track when one is given.
    */
    juce::MemoryBlock makeMidiFile (int ticksPerQuarter, const std::vector<std::vector<FileNote>>& tracks,
                                    std::optional<TimeSignature> signature = std::nullopt)
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerQuarter);

        for (std::size_t t = 0; t < tracks.size(); ++t)
        {
            juce::MidiMessageSequence sequence;

            if (t == 0 && signature.has_value())
            {
                auto meta = juce::MidiMessage::timeSignatureMetaEvent (signature->numerator, signature->denominator);
                meta.setTimeStamp (0.0);
                sequence.addEvent (meta);
            }

            for (const auto& n : tracks[t])
            {
                // The cast selects JUCE's overload with a velocity from 0 to 127; the other one
                // takes a float from 0 to 1.
                auto on = juce::MidiMessage::noteOn (n.channel, n.note, static_cast<juce::uint8> (n.velocity));
                on.setTimeStamp (n.on);
                // addEvent sorts by timestamp and puts an event behind those of the same time, so
                // the lists may hold their notes in any order.
                sequence.addEvent (on);

                auto off = juce::MidiMessage::noteOff (n.channel, n.note);
                off.setTimeStamp (n.off);
                sequence.addEvent (off);
            }

            // Besides linking each note-on to its note-off, JUCE adds a note-off here when a pitch
            // starts again on the same channel while still sounding.
            sequence.updateMatchedPairs();
            file.addTrack (sequence);
        }

        juce::MemoryOutputStream out;
        // Type 1 keeps the tracks separate and lets them run at the same time, which the test with
        // two tracks relies on.
        file.writeTo (out, 1);
        return out.getMemoryBlock();
    }

    /** Four quarter notes of one 4/4 bar at 480 ticks per quarter. */
    std::vector<FileNote> fourQuarters (int firstNote = 60)
    {
        std::vector<FileNote> notes;

        // Each note ends on the tick where the next one starts, so they touch without overlapping
        // and the import has nothing to cut.
        for (int i = 0; i < 4; ++i)
            notes.push_back ({ i * 480.0, (i + 1) * 480.0, firstNote + i, 100 });

        return notes;
    }

    juce::Result import (KSSequencer& lane, const juce::MemoryBlock& data, int choice, const juce::String& name = "loop.mid")
    {
        // With false the stream reads the block in place without copying it, so the data has to
        // outlive the stream.
        juce::MemoryInputStream in (data, false);
        return lane.performMidiImport (in, name, choice);
    }

    // For comparisons where pitches may be changed by the import and only the rhythm is fixed.
    std::vector<int> startsOf (const std::vector<Span>& spans)
    {
        std::vector<int> starts;

        for (const auto& s : spans)
            starts.push_back (s.start);

        return starts;
    }

    /** A pitch of octave 5 that the lane's scale does not hold. */
    int offScalePitch (const KSSequencer& lane)
    {
        // Twelve semitones cover every pitch class. A scale that holds them all yields -1, which a
        // caller has to check before using the result as a note.
        for (int p = 60; p < 72; ++p)
            if (! lane.getScale().isInScale (p))
                return p;

        return -1;
    }
}

//==============================================================================
TEST (KSSequencerMidiImport, aOneBarFileOfFourQuartersBecomesEightNotesCoveringTheRiff)
{
    Rig rig;
    rig.lane().setQuantization (KSNoteLengths::sixteenth, false);

    // Each quarter of 480 ticks becomes 400 engine steps, so the four notes fill 1600 and the copy
    // starts there.
    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { fourQuarters() }), importAsIs).wasOk());

    // The pattern (one bar, 1600 engine steps) repeats once; its copies at 3200 and 4800
    // fall outside the riff.
    const std::vector<Span> expected {
        { 0, 400, 60 }, { 400, 400, 61 }, { 800, 400, 62 }, { 1200, 400, 63 },
        { 1600, 400, 60 }, { 2000, 400, 61 }, { 2400, 400, 62 }, { 2800, 400, 63 }
    };
    EXPECT_EQ (spansOf (rig.lane()), expected);
    EXPECT_EQ (rig.lane().getRange(), (KSSequencerRange { 0, 31 }));
    // Copies that fall outside the riff are not notes of the file, so they do not count as
    // skipped.
    EXPECT_TRUE (rig.host.popups.empty());
}

TEST (KSSequencerMidiImport, aChordImportsAsItsLowestNoteWithThatNotesVelocity)
{
    Rig rig;

    // The lowest note is neither first in the list nor the loudest, so order and velocity cannot
    // pick it by accident.
    const std::vector<FileNote> triad { { 0, 480, 64, 100 }, { 0, 480, 60, 70 }, { 0, 480, 67, 110 } };
    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { triad }), importAsIs).wasOk());

    const auto spans = spansOf (rig.lane());
    ASSERT_EQ (spans.size(), 2u);   // the chord and its repeat one bar later
    EXPECT_EQ (spans[0], (Span { 0, 400, 60 }));

    // The velocity reaches the global volume lane, every lane's step and its generated volume.
    EXPECT_EQ (rig.lane().getSteps()[0].volume, 70);
    EXPECT_EQ (rig.lane().getGeneratedVolumes()[0], 70);
    // One notification covers the whole import, although the pattern was placed twice.
    EXPECT_EQ (rig.host.globalVolumeNotifications, 1);
}

TEST (KSSequencerMidiImport, aNoteThatLastsIntoTheNextEndsTwentyFiveEngineStepsAfterItsStart)
{
    Rig rig;

    // 600 and 400 engine steps long, the second starting at 400.
    const std::vector<FileNote> notes { { 0, 720, 60 }, { 480, 960, 62 } };
    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { notes }), importAsIs).wasOk());

    const auto spans = spansOf (rig.lane());
    ASSERT_GE (spans.size(), 2u);
    // The first note would last to 600. As the next starts at 400, it is cut to 400 + 25 = 425,
    // which keeps a short overlap.
    EXPECT_EQ (spans[0], (Span { 0, 425, 60 }));
    EXPECT_EQ (spans[1], (Span { 400, 400, 62 }));
}

TEST (KSSequencerMidiImport, theImportStartsAtTheBarOfTheFirstNote)
{
    Rig rig;

    // The notes begin in bar 3 (two 4/4 bars of 1920 ticks before it), spread over two tracks.
    std::vector<FileNote> first { { 3840 + 240, 3840 + 480, 60 } };
    std::vector<FileNote> second { { 3840 + 960, 3840 + 1440, 65 } };
    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { first, second }), importAsIs).wasOk());

    const auto spans = spansOf (rig.lane());
    ASSERT_GE (spans.size(), 2u);
    // The two empty bars are dropped, but the rest inside the bar stays: 240 ticks after the bar
    // line are 240 / 1.2 = 200 engine steps. The note of the second track is placed against the
    // same bar line.
    EXPECT_EQ (spans[0], (Span { 200, 200, 60 }));
    EXPECT_EQ (spans[1], (Span { 800, 400, 65 }));
}

TEST (KSSequencerMidiImport, aThreeFourBarRepeatsEveryThreeQuarters)
{
    Rig rig;

    std::vector<FileNote> notes { { 0, 480, 60 }, { 480, 960, 62 }, { 960, 1440, 64 } };
    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { notes }, TimeSignature { 3, 4 }), importAsIs).wasOk());

    // The bar is 3 * 400 = 1200 engine steps long, so copies start at 1200 and 2400. The last note
    // of the third pass would start at 2400 + 800 = 3200, the end of the riff, which leaves eight.
    EXPECT_EQ (startsOf (spansOf (rig.lane())), (std::vector<int> { 0, 400, 800, 1200, 1600, 2000, 2400, 2800 }));
}

TEST (KSSequencerMidiImport, notesPastTheThirtyTwoStepsAreSkippedAndCounted)
{
    Rig rig;

    // Four bars of quarter notes: the riff holds two bars, the eight notes after are skipped.
    std::vector<FileNote> notes;

    for (int i = 0; i < 16; ++i)
        notes.push_back ({ i * 480.0, (i + 1) * 480.0, 60 + i % 5 });

    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { notes }), importAsIs).wasOk());

    // Sixteen quarters reach to 6400 engine steps. Those starting at 0 to 2800 fit, and the one at
    // 3200 is the first to be skipped.
    EXPECT_EQ (spansOf (rig.lane()).size(), 8u);
    ASSERT_EQ (rig.host.popups.size(), 1u);
    // Popup type 16 carries the skipped count. It asks nothing, hence the missing callback; the
    // tests below meet type 13 for a failure and 15 for the question.
    EXPECT_EQ (rig.host.popups[0].type, 16);
    EXPECT_EQ (rig.host.popups[0].text, "8 notes were skipped.");
    EXPECT_FALSE (static_cast<bool> (rig.host.popups[0].callback));
}

TEST (KSSequencerMidiImport, notesBeyondTheLanesHundredAndTwentyEightAreSkippedAndCounted)
{
    Rig rig;

    // 150 short notes with distinct starts inside the riff.
    std::vector<FileNote> notes;

    // The starts lie 24 / 1.2 = 20 engine steps apart and the last is at 149 * 20 = 2980, inside
    // the riff. Only the limit of 128 notes can drop any, and 150 - 128 gives the 22.
    for (int i = 0; i < 150; ++i)
        notes.push_back ({ i * 24.0, i * 24.0 + 12.0, 60 });

    ASSERT_TRUE (import (rig.lane(), makeMidiFile (480, { notes }), importAsIs).wasOk());

    EXPECT_EQ (spansOf (rig.lane()).size(), 128u);
    ASSERT_EQ (rig.host.popups.size(), 1u);
    EXPECT_EQ (rig.host.popups[0].text, "22 notes were skipped.");
}

TEST (KSSequencerMidiImport, theThreeChoicesFitCopyAndRemixAsTheySay)
{
    for (const int choice : { importToSequencer, createWholeRiff, importAsIs })
    {
        SCOPED_TRACE (choice);
        Rig rig (6);
        // A pitch outside the scale is what tells importAsIs from the other two choices, so the
        // test stops if the scale has none.
        const auto pitch = offScalePitch (rig.lane (0));
        ASSERT_GE (pitch, 0);

        rig.lane (3).setLocked (true);
        midilanetest::setNotes (rig.lane (3), { { 0, 100, 50 } });
        // This bend has to be gone after a choice that writes to lane 1.
        rig.lane (1).appendBend ({ 2, 1, 0, 1 });

        std::vector<FileNote> notes;

        // Eight notes 200 engine steps apart fill one bar of 1600, and the repeat makes the 16
        // expected below.
        for (int i = 0; i < 8; ++i)
            notes.push_back ({ i * 240.0, i * 240.0 + 120.0, i % 2 == 0 ? pitch : 60 + 12 });

        ASSERT_TRUE (import (rig.lane (0), makeMidiFile (480, { notes }), choice).wasOk());

        const auto imported = spansOf (rig.lane (0));
        ASSERT_EQ (imported.size(), 16u);
        // Both sides are bools: the pitch must survive with importAsIs and must have changed with
        // either other choice.
        EXPECT_EQ (imported[0].pitch == pitch, choice == importAsIs);

        // The riff-locked lane keeps its own pattern whatever the choice.
        EXPECT_EQ (spansOf (rig.lane (3)), (std::vector<Span> { { 0, 100, 50 } }));

        // Lane 0 is the source and lane 3 is locked, so neither belongs in this list.
        for (const int other : { 1, 2, 4, 5 })
        {
            const auto copied = spansOf (rig.lane (other));

            if (choice == importToSequencer)
            {
                EXPECT_TRUE (copied.empty());
                continue;
            }

            EXPECT_EQ (startsOf (copied), startsOf (imported));
            EXPECT_TRUE (rig.lane (other).getBends().empty());

            // Whole spans are compared for importAsIs alone. For createWholeRiff the check ends
            // with the shared starts and the cleared bends.
            if (choice == importAsIs)
            {
                EXPECT_EQ (copied, imported);
            }
        }

        // Expects a single call with true for importAsIs and no call at all otherwise, so the
        // other choices do not even switch mono mode off.
        EXPECT_EQ (rig.host.monoModeCalls, choice == importAsIs ? std::vector<bool> { true } : std::vector<bool> {});
    }
}

TEST (KSSequencerMidiImport, theImportSetsDefaultStepsNoBendsAndAPitchRangeAroundTheNotes)
{
    Rig rig;
    auto& lane = rig.lane();

    // Gives step 5 values that differ from the defaults, so the import has something to reset.
    lane.setStep (5, { 30, 4, true, true }, false, false);
    lane.appendBend ({ 1, 2, 3, 4 });

    const std::vector<FileNote> notes { { 0, 480, 40, 90 }, { 480, 960, 90, 90 } };
    ASSERT_TRUE (import (lane, makeMidiFile (480, { notes }), importAsIs).wasOk());

    EXPECT_EQ (lane.getSteps()[5], KSStep {});
    EXPECT_TRUE (lane.getBends().empty());
    // One octave is added on each side of the imported notes: 40 - 12 = 28 and 90 + 12 = 102.
    EXPECT_EQ (lane.getDice().getPitchRange(), juce::Range<int> (28, 102));
}

TEST (KSSequencerMidiImport, aFileThatCannotBeReadStopsTheImportAndChangesNothing)
{
    const auto valid = makeMidiFile (480, { fourQuarters() });

    juce::MidiFile smpte;
    // This format counts 25 frames per second with 40 ticks each, so its ticks measure time and
    // say nothing about the length of a quarter.
    smpte.setSmpteTimeFormat (25, 40);
    smpte.addTrack (juce::MidiMessageSequence());
    juce::MemoryOutputStream smpteBytes;
    smpte.writeTo (smpteBytes, 1);
    const auto smpteData = smpteBytes.getMemoryBlock();

    // With five bytes missing, the track chunk is shorter than the length its header states.
    const juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 5);
    // A header with zero ticks per quarter gives no scale for turning ticks into engine steps.
    const auto zeroTicks = makeMidiFile (0, { fourQuarters() });
    // The size is the length of the text without its terminating zero.
    const juce::MemoryBlock garbage ("definitely not a MIDI file", 26);

    for (const auto* data : { &truncated, &zeroTicks, &garbage, &smpteData })
    {
        // Two lanes are needed because createWholeRiff would write to both, and a failed read must
        // leave both alone.
        Rig rig (2);
        midilanetest::setNotes (rig.lane (0), { { 100, 200, 64 } });
        midilanetest::setNotes (rig.lane (1), { { 300, 100, 67 } });
        const auto stepsBefore = rig.lane (0).getSteps();

        const auto result = import (rig.lane (0), *data, createWholeRiff, "broken.mid");

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (spansOf (rig.lane (0)), (std::vector<Span> { { 100, 200, 64 } }));
        EXPECT_EQ (spansOf (rig.lane (1)), (std::vector<Span> { { 300, 100, 67 } }));
        EXPECT_EQ (rig.lane (0).getSteps(), stepsBefore);
        // The failure has to come before the velocities are passed on, or the global volumes would
        // already be changed.
        EXPECT_TRUE (rig.host.globalVolumes.empty());

        ASSERT_EQ (rig.host.popups.size(), 1u);
        EXPECT_EQ (rig.host.popups[0].type, 13);
        EXPECT_EQ (rig.host.popups[0].text, "broken.mid");
    }
}

TEST (KSSequencerMidiImport, aDroppedFileAsksFirstAndImportsOnlyWithAnAnswer)
{
    // TemporaryFile deletes its file when it goes out of scope, so it must live until the popup
    // has been answered.
    const juce::TemporaryFile temporary (".mid");
    const auto data = makeMidiFile (480, { fourQuarters() });
    ASSERT_TRUE (temporary.getFile().replaceWithData (data.getData(), data.getSize()));
    Rig rig;
    // This only queues the question. The lane stays empty until the popup's callback gets a
    // choice.
    rig.lane().importMidi (juce::URL (temporary.getFile()));

    ASSERT_EQ (rig.host.popups.size(), 1u);
    EXPECT_EQ (rig.host.popups[0].type, 15);
    EXPECT_TRUE (rig.host.popups[0].text.isEmpty());
    EXPECT_TRUE (spansOf (rig.lane()).empty());   // closing the popup would leave it so

    auto answer = rig.host.popups[0].callback;
    answer (importToSequencer);
    EXPECT_EQ (spansOf (rig.lane()).size(), 8u);

    // A file that has gone meanwhile gives the failure popup with its name.
    Rig other;
    other.lane().importMidi (juce::URL (juce::File ("/nonexistent/lost.mid")));
    other.host.popups[0].callback (importAsIs);
    // The first popup is the question, which appears even for a missing file; the second comes
    // once the answer makes the import try to read it.
    ASSERT_EQ (other.host.popups.size(), 2u);
    EXPECT_EQ (other.host.popups[1].type, 13);
    EXPECT_EQ (other.host.popups[1].text, "lost.mid");
}

TEST (KSSequencerMidiImport, theCallersWrapperRunsAroundTheImportOfAReadFileOnly)
{
    const juce::TemporaryFile temporary (".mid");
    const auto data = makeMidiFile (480, { fourQuarters() });
    ASSERT_TRUE (temporary.getFile().replaceWithData (data.getData(), data.getSize()));
    Rig rig;
    std::vector<std::size_t> notesSeenBefore, notesSeenAfter;
    // The wrapper is handed the import as a function and decides when it runs. The counts taken
    // around importNow show that the notes are in place when it returns.
    const auto wrapper = [&] (const std::function<void()>& importNow)
    {
        notesSeenBefore.push_back (spansOf (rig.lane()).size());
        importNow();
        notesSeenAfter.push_back (spansOf (rig.lane()).size());
    };

    // The answer is copied out first: answering may queue another popup.
    const auto answerLast = [&rig] (int choice)
    {
        const auto answer = rig.host.popups.back().callback;
        answer (choice);
    };

    // Closing the popup, and a file gone by the time of the answer: no wrapper at all.
    rig.lane().importMidi (juce::URL (temporary.getFile()), wrapper);
    // A value of -1 stands for closing the popup and is none of the three choices.
    answerLast (-1);
    rig.lane().importMidi (juce::URL (juce::File ("/nonexistent/lost.mid")), wrapper);
    answerLast (importToSequencer);
    EXPECT_TRUE (notesSeenBefore.empty());

    // An import: the wrapper sees the lane before and after it.
    rig.lane().importMidi (juce::URL (temporary.getFile()), wrapper);
    answerLast (importToSequencer);
    // A single entry for three answers: the wrapper ran for the one import that had both a choice
    // and a readable file.
    EXPECT_EQ (notesSeenBefore, (std::vector<std::size_t> { 0 }));
    EXPECT_EQ (notesSeenAfter, (std::vector<std::size_t> { 8 }));
}

//==============================================================================
TEST (KSImportedNotePairs, normalisingSortsDropsDuplicatesAndKeepsTheLowestNoteOfEachStart)
{
    const auto note = [] (int start, int length, int pitch)
    {
        KSNote n;
        n.step = static_cast<std::uint16_t> (start);
        n.length = static_cast<std::uint16_t> (length);
        n.pitch = static_cast<std::uint8_t> (pitch);
        return n;
    };

    // The second member of each pair is the velocity. Start 0 holds the pitches 64, 60 and 60
    // again, and the note at 400 occurs twice, so six pairs shrink to three. They are also given
    // out of order.
    const auto result = normalizeImportedNotePairs ({
        { note (400, 100, 62), 1 }, { note (0, 100, 64), 2 }, { note (0, 500, 60), 3 },
        { note (0, 500, 60), 4 }, { note (400, 100, 62), 5 }, { note (800, 50, 70), 6 },
    });

    ASSERT_EQ (result.size(), 3u);
    EXPECT_EQ (result[0].first, note (0, 425, 60));   // cut 25 engine steps into the next note
    // Of the two equal notes with velocities 3 and 4, the one given first is kept.
    EXPECT_EQ (result[0].second, 3);
    EXPECT_EQ (result[1].first, note (400, 100, 62));
    // The note at 400 ends at 500, before this one starts, so neither is cut.
    EXPECT_EQ (result[2].first, note (800, 50, 70));

    EXPECT_TRUE (normalizeImportedNotePairs ({}).empty());
}

//==============================================================================
namespace
{
    /** The note pairs of an exported sequence as (on, off) in engine steps (2.4 ticks each at
        1/16), with their note numbers and velocities.
    */
    struct ExportedNote
    {
        double on = 0.0;
        double off = 0.0;
        int note = 0;
        int velocity = 0;
    };

    // The default factor follows from 960 ticks per quarter: a sixteenth is 240 ticks for 100
    // engine steps.
    std::vector<ExportedNote> exportedNotes (const juce::MidiMessageSequence& sequence, double ticksPerEngineStep = 2.4)
    {
        std::vector<ExportedNote> notes;

        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& m = sequence.getEventPointer (i)->message;

            // JUCE's isNoteOn is false for velocity 0, so a silent note-on is not counted as a
            // note. The matching key-up time is 0 for a note without a partner, so the exporter
            // has to deliver matched pairs.
            if (m.isNoteOn())
                notes.push_back ({ m.getTimeStamp() / ticksPerEngineStep,
                                   sequence.getTimeOfMatchingKeyUp (i) / ticksPerEngineStep,
                                   m.getNoteNumber(), m.getVelocity() });
        }

        return notes;
    }

    juce::MidiMessageSequence exportLane (KSSequencer& lane)
    {
        juce::MidiMessageSequence sequence;
        lane.getMidiMessageSequence (sequence);
        return sequence;
    }
}

TEST (KSSequencerMidiExport, staccatoAndLegatoShapeAOneStepNoteToNineAndOneHundredTwentyFourEngineSteps)
{
    Rig rig;
    auto& lane = rig.lane();
    midilanetest::setNotes (lane, { { 0, 100, 60 } });

    lane.setStaccatoAll (true);
    auto notes = exportedNotes (exportLane (lane));
    ASSERT_EQ (notes.size(), 1u);
    // The tolerance absorbs the rounding of the division by 2.4.
    EXPECT_NEAR (notes[0].off - notes[0].on, 9.0, 1e-9);

    // Legato takes over from the staccato set above. The note now reaches 24 engine steps into the
    // next step.
    lane.setLegatoAll (true);
    notes = exportedNotes (exportLane (lane));
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NEAR (notes[0].off - notes[0].on, 124.0, 1e-9);
}

TEST (KSSequencerMidiExport, aNoteOnAStepOfDensityFourBecomesFourPairsOfTwentyFiveEngineSteps)
{
    Rig rig;
    auto& lane = rig.lane();
    midilanetest::setNotes (lane, { { 0, 100, 60 } });
    // The step of 100 engine steps is split into 100 / 4 = 25, so the notes start at 0, 25, 50 and
    // 75 and touch one another.
    lane.setDensityForOneStep (0, 4);

    const auto notes = exportedNotes (exportLane (lane));
    ASSERT_EQ (notes.size(), 4u);

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_NEAR (notes[i].on, 25.0 * static_cast<double> (i), 1e-9);
        EXPECT_NEAR (notes[i].off - notes[i].on, 25.0, 1e-9);
    }

    // With the density bypassed it is one note again.
    lane.setBypassDensity (true);
    EXPECT_EQ (exportedNotes (exportLane (lane)).size(), 1u);
}

TEST (KSSequencerMidiExport, silentStepsAndInactiveBlocksAreNotExported)
{
    Rig rig;
    auto& lane = rig.lane();

    // Steps 0-3 are block 0 of 8; a note from step 3 into step 5 keeps its part in block 1.
    midilanetest::setNotes (lane, { { 100, 100, 60 }, { 800, 100, 62 }, { 300, 200, 64 } });
    // Silences engine steps 0 to 399. The note at 100 disappears, and the one from 300 to 500
    // keeps only the part from 400 on.
    lane.setGategridBlockActive (0, false, true, false, true);
    {
        // The volumes are written directly, so the lane's lock is held for the write and given
        // back at the end of this block, before the export.
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // The note at 800 lies on step 8, and a generated volume of 0 keeps it out of the export.
        lane.getGeneratedVolumes()[8] = 0;
    }

    const auto notes = exportedNotes (exportLane (lane));
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].note, 64);
    EXPECT_NEAR (notes[0].on, 400.0, 1e-9);
    EXPECT_NEAR (notes[0].off, 500.0, 1e-9);
    // 80 is the generated volume a new lane starts with.
    EXPECT_EQ (notes[0].velocity, 80);
}

TEST (KSSequencerMidiExport, theSequenceEndsWithAllNotesOffAndTheEndOfTrackAtTheRangeEnd)
{
    Rig rig;
    auto& lane = rig.lane();
    // With the range set below, the first note starts exactly at its beginning, the second lies
    // behind it and the third before it.
    midilanetest::setNotes (lane, { { 400, 100, 60 }, { 3100, 400, 62 }, { 200, 100, 30 } });
    lane.setRange ({ 4, 15 });

    const auto sequence = exportLane (lane);
    // The two lookups below index from the end, so they need at least two events.
    ASSERT_GE (sequence.getNumEvents(), 2);

    const auto& last = sequence.getEventPointer (sequence.getNumEvents() - 1)->message;
    const auto& beforeLast = sequence.getEventPointer (sequence.getNumEvents() - 2)->message;
    EXPECT_TRUE (last.isEndOfTrackMetaEvent());
    // Controller 0x7b is All Notes Off. It stands before the end-of-track event, which has to be
    // the last in a track.
    EXPECT_TRUE (beforeLast.isController() && beforeLast.getControllerNumber() == 0x7b && beforeLast.getChannel() == 1);
    EXPECT_NEAR (last.getTimeStamp(), 1200 * 2.4, 1e-9);   // steps 4-15, from the range start

    // Only the note inside the range is exported, counted from the range start.
    const auto notes = exportedNotes (sequence);
    ASSERT_EQ (notes.size(), 1u);
    // The note's start at 400 minus the range start of 4 * 100 gives 0.
    EXPECT_NEAR (notes[0].on, 0.0, 1e-9);
    EXPECT_EQ (notes[0].note, 60);
}

TEST (KSSequencerMidiExport, anExportedLaneImportsBackAsTheSameNotes)
{
    Rig rig (2);
    // The second bar repeats the first, and no note runs past the start of the next. The import
    // therefore has nothing to cut, and an exact comparison is possible.
    const std::vector<Span> pattern { { 0, 200, 60 }, { 400, 100, 62 }, { 800, 300, 65 }, { 1200, 400, 67 },
                                      { 1600, 200, 60 }, { 2000, 100, 62 }, { 2400, 300, 65 }, { 2800, 400, 67 } };
    midilanetest::setNotes (rig.lane (0), pattern);
    rig.lane (0).setBypassVolume (false);

    juce::MidiFile file;
    // Must agree with the 2.4 ticks per engine step of the export; another value would stretch or
    // shrink the notes on import.
    file.setTicksPerQuarterNote (960);
    juce::MidiMessageSequence track;
    rig.lane (0).getMidiMessageSequence (track);
    file.addTrack (track);

    juce::MemoryOutputStream out;
    // Type 0 is the format with a single track, so both file types are imported in these tests.
    ASSERT_TRUE (file.writeTo (out, 0));

    ASSERT_TRUE (import (rig.lane (1), out.getMemoryBlock(), importAsIs).wasOk());
    EXPECT_EQ (spansOf (rig.lane (1)), pattern);
}

//==============================================================================
TEST (KSMidiFileImport, theConversionNeverHoldsMoreThanTheLaneAndNeverFailsOnOddMeters)
{
    // A meter of 0 beats (no bar), and one whose denominator exponent is huge.
    for (const auto& [numerator, exponent] : { std::pair { 0, 2 }, std::pair { 7, 255 }, std::pair { 255, 0 } })
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (96);
        juce::MidiMessageSequence sequence;
        // The raw bytes of a time signature event, as the denominator is stored as an exponent: 2
        // means 4, 0 means 1. An exponent of 255 is far too large for an integer shift, so the
        // reader must not apply it as it stands.
        const juce::uint8 meta[] = { 0xff, 0x58, 0x04, static_cast<juce::uint8> (numerator), static_cast<juce::uint8> (exponent), 24, 8 };
        sequence.addEvent (juce::MidiMessage (meta, 7, 0.0));

        for (int i = 0; i < 400; ++i)
        {
            // The second argument of addEvent is added to the message's own time of 0. The notes
            // start every 7 ticks from tick 1000 and number 400, more than a lane can hold.
            sequence.addEvent (juce::MidiMessage::noteOn (1, 40 + i % 50, static_cast<juce::uint8> (90)), i * 7.0 + 1000.0);
            sequence.addEvent (juce::MidiMessage::noteOff (1, 40 + i % 50), i * 7.0 + 1003.0);
        }

        file.addTrack (sequence);
        juce::MemoryOutputStream out;
        file.writeTo (out, 1);

        const auto data = out.getMemoryBlock();
        juce::MemoryInputStream in (data, false);
        KSMidiFileImport::Pattern pattern;
        ASSERT_TRUE (KSMidiFileImport::readPattern (in, KSNoteLengths::highest, 32, pattern).wasOk());

        // An upper bound rather than an exact count, since the bar length and so the number of
        // notes that fit differ between the meters.
        EXPECT_LE (pattern.notes.size(), maxLaneNotes);

        // A note may end exactly at 32 * 100 = 3200, the end of the riff, but must not reach
        // beyond it.
        for (const auto& [note, velocity] : pattern.notes)
            EXPECT_LE (note.step + note.length, 3200);
    }
}
