#pragma once

#include "model/sequencer/KSNote.h"
#include "model/sequencer/KSSequencerTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

/** A note of an imported pattern with the velocity of its note-on. */
using KSImportedNotePair = std::pair<KSNote, std::uint8_t>;

/** Cleans a list of imported (or copied) notes: sorted by start, pitch and length; exact
    duplicates dropped; of the notes that start together only the lowest keeps its place
    (with its own length, flags and velocity), so the result is monophonic, in ascending
    order of start; a note that lasts past the start of the next one ends 25 engine steps
    after that start (and keeps at least 1 engine step). Pure; any thread.
*/
std::vector<KSImportedNotePair> normalizeImportedNotePairs (std::vector<KSImportedNotePair> pairs);

/** Turns a Standard MIDI File into the notes of a 32-step lane.

    The conversion is pure (it touches no lane), so the lane's import, the tests and the fuzz
    target share it. It reads with JUCE's reader, merges the note-ons and note-offs of all
    tracks and channels, takes the bar of the first note as the start, places the notes on
    the lane's grid of engine steps (100 per step, from the lane's quantisation), keeps one
    note per start and fills a pattern shorter than the riff with up to three repeats.
*/
class KSMidiFileImport
{
public:
    /** What an import puts into the lane. */
    struct Pattern
    {
        /** At most 128 notes, in the order the lane stores them: the cleaned notes by
            start, then the repeats.
        */
        std::vector<KSImportedNotePair> notes;
        /** Notes of the file that start at or past the riff end, or that did not fit
            into the lane's 128 notes.
        */
        int skippedNotes = 0;
        /** The riff's steps (16-32; 32 while a lane's step count is 32). */
        std::uint8_t stepsCount = 32;
    };

    /** The engine steps of a 32-step riff. */
    static constexpr int riffEngineSteps = 3200;

    /** Reads the file in input into result. Fails, leaving result empty, when the data is
        not a Standard MIDI File that JUCE's reader accepts (damaged or cut short), when its
        time format gives no ticks per quarter note (0) or is in SMPTE frames. Message
        thread or any other; allocates.
    */
    static juce::Result readPattern (juce::InputStream& input, KSNoteLength quantization,
                                     std::uint8_t laneStepsCount, Pattern& result);
};
