/*
 * Edits a lane's pattern in place: its step records, its notes and its bends. Note positions and
 * lengths count hundredths of a step, so step 5 starts at 500, while bends count whole steps. Step
 * volumes follow the notes: edits that add notes raise silent steps to 80, and removing single
 * notes silences the steps that no other note still covers. A note that wraps round the riff end
 * is kept as two notes flagged as split, which the next shift joins again, so edits that cut or
 * replace one half drop the flags. The private helpers at the end take no lock themselves and
 * count on the calling edit to hold it.
 */
#include "KSScratchArena.h"
#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSGategridLockUtils.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// Pattern edits. Each takes the lane lock for the whole operation (callers may already hold
// it) and notifies while holding it.

namespace
{
    /** Every operation that wraps, splits or clips notes works against a riff of 32 steps. */
    constexpr int riffLength = 3200;
    constexpr int lastStep = static_cast<int> (numLaneSteps) - 1;

    /** Marks the steps a note covers: start / 100 to (start + length - 1) / 100 (start / 100
        alone for length 0), steps 0-127 only.
    */
    void markCoveredSteps (const KSNote& note, std::array<bool, numLaneSteps>& covered) noexcept
    {
        const int first = note.step / 100;
        // The - 1 keeps a note that ends on a step boundary out of the next step: start 200 with
        // length 100 gives 299 / 100 = 2, not 3. Length 0 needs its own case, since 199 / 100 = 1
        // would lie before the first step and nothing would be marked.
        const int last = note.length == 0 ? first : (note.step + note.length - 1) / 100;

        // A note that starts at step 128 or later never enters the loop, and one that runs past
        // the end is cut at the last step, so the index stays inside the array.
        for (int s = first; s <= std::min (last, lastStep); ++s)
            covered[static_cast<std::size_t> (s)] = true;
    }

    // Drops the flag on every note, not only on the pair concerned. shift() finds a partner by
    // flag and pitch alone, so a flag left over after one half was cut could join two notes that
    // do not belong together.
    void clearSplitFlags (KSNoteList& notes) noexcept
    {
        for (auto& note : notes)
            note.splitByRotation = false;
    }

    // Start and length are narrowed to 16 bits, so callers must pass values from 0 to 65535.
    KSNote makeNote (int start, int length, std::uint8_t pitch, bool empty, bool locked, bool split) noexcept
    {
        KSNote note;
        note.step = static_cast<std::uint16_t> (start);
        note.length = static_cast<std::uint16_t> (length);
        note.pitch = pitch;
        note.empty = empty;
        note.locked = locked;
        note.splitByRotation = split;
        return note;
    }
}

//==============================================================================
void KSSequencer::erase()
{
    const ScopedLock sl (lock);

    // A locked lane keeps its pattern, and listeners hear nothing.
    if (locked)
        return;

    steps.fill (KSStep());
    notes.clear();
    bends.clear();
    manualVolumeOverrides.fill (false);

    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (bendsPart);
}

void KSSequencer::reverse()
{
    const ScopedLock sl (lock);
    // The riff end in hundredths of a step, the unit of the notes: 16 steps give 1600.
    const int riffEnd = stepsCount * 100;

    for (auto& note : notes)
    {
        const int start = note.step;

        // A note wholly past the riff has no mirror inside it; one that reaches past the end
        // is clipped to the riff, so that its mirrored start cannot fall below 0.
        if (start >= riffEnd)
            continue;

        // The end of the note becomes its start in the mirrored riff. With 16 steps, start 300 and
        // length 200 end at 500, so the note moves to 1100 and keeps its length. Start 1500 with
        // length 300 is cut at 1600 and becomes start 0, length 100.
        const int end = std::min (start + note.length, riffEnd);
        note.step = static_cast<std::uint16_t> (riffEnd - end);
        note.length = static_cast<std::uint16_t> (end - start);
    }

    // Both ends of the range count, hence the + 1: 0 to 15 gives 16 steps.
    const auto count = static_cast<std::uint8_t> (range.get().end - range.get().start + 1);

    if (count >= 2)
        std::reverse (steps.begin(), steps.begin() + std::min<std::size_t> (count, numLaneSteps));

    // The same mirroring in whole steps: in a riff of 16, a bend at step 2 with length 3 moves to
    // 16 - 5 = 11.
    for (auto& bend : bends)
        bend.step = static_cast<std::uint8_t> (stepsCount - (bend.step + bend.length));

    // Rendering finds bends by halving, so they stay sorted by start. (std::sort: a MIDI
    // command may reverse the lane on the audio thread, and stable_sort may allocate.)
    std::sort (bends.begin(), bends.end(), [] (const KSBend& a, const KSBend& b) { return a.step < b.step; });

    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (bendsPart);
}

void KSSequencer::transpose (std::int8_t semitones)
{
    // Nothing would move, so this returns without taking the lock or notifying.
    if (semitones == 0)
        return;

    const ScopedLock sl (lock);

    // Notes that would leave 0-127 are removed, not clamped; locked notes move too.
    const auto outOfRange = [semitones] (const KSNote& note)
    {
        // The sum is an int, so 120 + 10 is seen as 130 and 3 - 5 as -2 instead of wrapping round
        // in 8 bits.
        const auto pitch = note.pitch + semitones;
        return pitch < 0 || pitch > 127;
    };

    // This has to come before the loop below: once the notes out of range are gone, narrowing the
    // new pitch back to 8 bits cannot change it. The volumes of the steps they covered stay as
    // they are.
    notes.erase (std::remove_if (notes.begin(), notes.end(), outOfRange), notes.end());

    for (auto& note : notes)
        note.pitch = static_cast<std::uint8_t> (note.pitch + semitones);

    notifyPatternUpdated (notesPart);
}

void KSSequencer::shift (std::int8_t direction)
{
    const ScopedLock sl (lock);
    // Only the sign counts: 1 or more moves the pattern one step later, 0 or less one step
    // earlier, whatever the size of the value.
    const bool later = direction >= 1;

    // Worked on a copy: when the split pieces would not fit into 128 notes, nothing changes.
    KSNoteList work (notes);

    // Join the split pairs of the last shift.
    for (std::size_t i = 0; i < work.size();)
    {
        // Joining comes before moving, as otherwise each shift would cut the halves again and a
        // held note would fall into ever more pieces.
        if (! work[i].splitByRotation)
        {
            ++i;
            continue;
        }

        // The partner is the first flagged note of the same pitch further on in the list.
        // Searching only behind i is enough, because earlier flagged notes have had their own
        // turn.
        auto partner = std::find_if (work.begin() + static_cast<std::ptrdiff_t> (i) + 1, work.end(), [&] (const KSNote& n)
        {
            return n.splitByRotation && n.pitch == work[i].pitch;
        });

        if (partner == work.end())
        {
            // Without a partner the note keeps its flag and length and is moved like any other.
            ++i;
        }
        else if (work[i].step != 0)
        {
            // The half that does not start at 0 is the beginning of the note, so it takes over the
            // length of the other: 3150 with length 50 and 0 with length 50 become 3150 with
            // length 100. The partner lies behind i, so erasing it leaves i valid.
            work[i].length = static_cast<std::uint16_t> (work[i].length + partner->length);
            work[i].splitByRotation = false;
            work.erase (partner);
            ++i;
        }
        else
        {
            // Here the half at step 0 came first in the list, so the partner holds the beginning
            // and survives. Erasing entry i moves the next note into its place, which is why i is
            // not advanced.
            partner->length = static_cast<std::uint16_t> (partner->length + work[i].length);
            partner->splitByRotation = false;
            work.erase (work.begin() + static_cast<std::ptrdiff_t> (i));
        }
    }

    // New halves are collected apart from the list being walked, so that the loop does not move
    // them a second time.
    KSNoteList pieces;

    for (auto& note : work)
    {
        // Locked notes keep their place while the others move around them.
        if (note.locked)
            continue;

        if (later)
        {
            // Starts wrap at 3200: a note at 3150 goes to 3150 - 3100 = 50.
            const int newStart = note.step + 100 < riffLength ? note.step + 100 : note.step - (riffLength - 100);
            const int newEnd = newStart + note.length;

            if (newEnd <= riffLength)
            {
                note.step = static_cast<std::uint16_t> (newStart);
            }
            else if (const int head = riffLength - newStart; head > 0)
            {
                // The note now crosses the riff end: 3000 with length 150 moves to 3100 and would
                // end at 3250. The last 50 become a new note at 0, and the note itself keeps the
                // 100 that remain before the end. Both carry the flag, so that the next shift can
                // join them.
                pieces.push_back (makeNote (0, newEnd - riffLength, note.pitch, note.empty, false, true));
                note.step = static_cast<std::uint16_t> (newStart);
                note.length = static_cast<std::uint16_t> (head);
                note.splitByRotation = true;
            }
            else
            {
                // Reached only by a start so far past the riff that it is still at 3200 or beyond
                // after wrapping. The note goes to the riff start with its length unchanged.
                note.step = 0;
            }
        }
        else if (note.step >= 100)
        {
            note.step = static_cast<std::uint16_t> (note.step - 100);
        }
        else
        {
            const int start = note.step;

            // A note within the first step wraps to the last one whole if it ends by 100: 50 with
            // length 50 becomes 3150 and ends exactly at 3200.
            if (start + (riffLength - 100) + note.length <= riffLength)
            {
                note.step = static_cast<std::uint16_t> (start + riffLength - 100);
            }
            else
            {
                // Otherwise the part before 100 goes to the end of the riff and the rest starts at
                // 0: 50 with length 150 leaves a piece at 3150 with length 50 and a note at 0 with
                // length 100. The rest is never empty, since the note is known to reach past 100.
                pieces.push_back (makeNote (start + riffLength - 100, 100 - start, note.pitch, note.empty, false, true));
                note.step = 0;
                note.length = static_cast<std::uint16_t> (note.length - (100 - start));
                note.splitByRotation = true;
            }
        }
    }

    // Leaves before the lane is touched, so neither notes nor steps move and no one is notified.
    if (work.size() + pieces.size() > maxLaneNotes)
        return;

    work.insert (work.end(), pieces.begin(), pieces.end());
    notes = work;

    const auto rotated = std::min<std::size_t> (stepsCount, numLaneSteps);

    if (rotated >= 2)
    {
        // Rotating left by all but one equals rotating right by one: the last used step comes to
        // the front, and steps past the count stay put.
        if (later)
            std::rotate (steps.begin(), steps.begin() + static_cast<std::ptrdiff_t> (rotated - 1), steps.begin() + static_cast<std::ptrdiff_t> (rotated));
        else
            std::rotate (steps.begin(), steps.begin() + 1, steps.begin() + static_cast<std::ptrdiff_t> (rotated));
    }

    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (notesPart);
}

void KSSequencer::setStep (std::uint8_t stepIndex, const KSStep& step, bool notifyStep, bool notifyPattern)
{
    const ScopedLock sl (lock);

    // An index past the steps in use is ignored, and writing an equal step sends neither
    // notification, whatever the flags say.
    if (stepIndex >= std::min<std::size_t> (stepsCount, numLaneSteps) || steps[stepIndex] == step)
        return;

    steps[stepIndex] = step;

    if (notifyStep)
        listeners.call (&Listener::stepChanged, stepIndex);

    if (notifyPattern)
        notifyPatternUpdated (stepsPart);
}

void KSSequencer::setSteps (const KSStepArray& newSteps, bool notifyPattern)
{
    const ScopedLock sl (lock);

    // Steps are plain 4-byte records without padding: comparing and copying the lane's
    // steps as one block gives what comparing and copying them record by record gives.
    static_assert (std::has_unique_object_representations_v<KSStep>);
    const auto bytes = std::min<std::size_t> (stepsCount, numLaneSteps) * sizeof (KSStep);
    const auto changed = std::memcmp (steps.data(), newSteps.data(), bytes) != 0;

    if (changed)
        std::memcpy (steps.data(), newSteps.data(), bytes);

    // A real change is announced even when notifyPattern is false; the flag only forces the
    // notification for equal steps. Steps past the count are neither compared nor written here, as
    // setStepsPastCount() handles those.
    if (changed || notifyPattern)
        notifyPatternUpdated (stepsPart);
}

void KSSequencer::setStepsPastCount (const KSStepArray& newSteps)
{
    const ScopedLock sl (lock);

    const auto first = std::min<std::size_t> (stepsCount, numLaneSteps);
    // Zero when the lane uses all its steps, in which case nothing is left to write.
    const auto bytes = (numLaneSteps - first) * sizeof (KSStep);

    if (bytes == 0 || std::memcmp (steps.data() + first, newSteps.data() + first, bytes) == 0)
        return;

    std::memcpy (steps.data() + first, newSteps.data() + first, bytes);
    notifyPatternUpdated (stepsPart);
}

void KSSequencer::setNote (std::uint8_t noteIndex, const KSNote& note, bool sort)
{
    const ScopedLock sl (lock);

    if (noteIndex >= notes.size())
        return;

    // Replacing one half breaks the pair. The flags are cleared before the new note is stored, so
    // a flag that the new note itself carries survives.
    if (notes[noteIndex].splitByRotation)
        clearSplitFlags (notes);

    notes[noteIndex] = note;
    restoreVolumeOfCoveredSteps (note);

    // Sorting can move the note, so noteIndex may name another note afterwards. Notes with equal
    // starts may change places.
    if (sort)
        std::sort (notes.begin(), notes.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });

    notifyPatternUpdated (notesPart);
}

void KSSequencer::insertNote (std::uint8_t step, std::uint8_t pitch, bool activateBlock)
{
    const ScopedLock sl (lock);

    if (step >= numLaneSteps)
        return;

    // Has to run before the notes are read below, because activating the block can clear notes.
    // The result is remembered since the notes have then changed even if the insertion fails.
    const bool blockCleared = activateBlock && activateBlockOfStep (step);

    const int start = step * 100;
    const int end = start + 100;

    KSNoteList kept;
    KSNoteList remainders;
    bool cutSplitNote = false;

    // Works on copies and builds new lists, so the lane's notes stay intact until it is known that
    // everything fits.
    for (auto note : notes)
    {
        const int noteEnd = note.step + note.length;

        // Frees the step's 100 units at all pitches. A note that ends exactly at start, or begins
        // exactly at end, does not overlap and stays whole.
        if (note.step < end && noteEnd > start)
        {
            cutSplitNote = cutSplitNote || note.splitByRotation;

            // What sticks out behind the step lives on as a note of its own. Inserting at step 2
            // into a note at 100 with length 300 leaves 100 with length 100 in front and 300 with
            // length 100 behind. The rear part is neither empty nor locked, whatever the original
            // was.
            if (noteEnd > end)
                remainders.push_back (makeNote (end, noteEnd - end, note.pitch, false, false, false));

            note.length = static_cast<std::uint16_t> (note.step >= start ? 0 : start - note.step);
        }

        // Length 0 marks a note that began inside the freed step. Notes that already had length 0
        // are dropped here too, wherever they lie.
        if (note.length != 0)
            kept.push_back (note);
    }

    if (kept.size() + remainders.size() + 1 > maxLaneNotes)
    {
        if (blockCleared)
            notifyPatternUpdated (notesPart);

        return;
    }

    kept.insert (kept.end(), remainders.begin(), remainders.end());
    kept.push_back (makeNote (start, 100, pitch, false, false, false));
    notes = kept;

    // Only a silent step is raised, so that the new note sounds; a volume set earlier is kept.
    if (steps[step].volume == 0)
        steps[step].volume = 80;

    if (cutSplitNote)
        clearSplitFlags (notes);

    notifyPatternUpdated (notesPart);
}

void KSSequencer::appendNote (std::uint8_t step, std::uint8_t lengthInSteps, std::uint8_t pitch,
                              bool empty, bool shouldBeLocked, bool activateBlock)
{
    const ScopedLock sl (lock);

    // Comes before the test for a full lane, as clearing the block's notes may make the room that
    // the new note needs.
    const bool blockCleared = activateBlock && activateBlockOfStep (step);

    if (notes.size() >= maxLaneNotes)
    {
        if (blockCleared)
            notifyPatternUpdated (notesPart);

        return;
    }

    // Covers exactly lengthInSteps steps: step 4 with length 2 raises 4 and 5. A length of 0
    // raises none, and a step past the lane raises none either, yet the note is still appended.
    if (step < numLaneSteps && lengthInSteps > 0)
        for (int s = step; s <= std::min (step + lengthInSteps - 1, lastStep); ++s)
            if (steps[static_cast<std::size_t> (s)].volume == 0)
                steps[static_cast<std::size_t> (s)].volume = 80;

    notes.push_back (makeNote (step * 100, lengthInSteps * 100, pitch, empty, shouldBeLocked, false));
    notifyPatternUpdated (notesPart);
}

// Inline: the generators append every note of a riff through it.
inline void KSSequencer::appendOneNoteEngineSteps (const KSNote& note) noexcept
{
    // The step in which the note ends counts too, even when the end falls on a step boundary.
    const int first = note.step / 100;

    if (first <= lastStep)
        for (int s = first; s <= std::min ((note.step + note.length) / 100, lastStep); ++s)
            if (steps[static_cast<std::size_t> (s)].volume == 0)
                steps[static_cast<std::size_t> (s)].volume = 80;

    // Callers must hold the lock and have checked that there is room. The note is always stored
    // without the split flag, even if it came with one.
    notes.push_back (makeNote (note.step, note.length, note.pitch, note.empty, note.locked, false));
}

void KSSequencer::appendNoteEngineSteps (std::uint16_t start, std::uint16_t length, std::uint8_t pitch,
                                         bool empty, bool shouldBeLocked)
{
    const ScopedLock sl (lock);

    // A full lane takes nothing and tells nothing.
    if (notes.size() >= maxLaneNotes)
        return;

    appendOneNoteEngineSteps ({ start, length, pitch, empty, shouldBeLocked, false });
    notifyPatternUpdated (notesPart);
}

std::size_t KSSequencer::appendGeneratedNotes (std::span<const KSNote> newNotes, std::span<const std::uint8_t> startVolumes)
{
    const ScopedLock sl (lock);

    // Takes as many notes as both spans provide and the lane has room for: with 126 notes present
    // and 5 offered, 2 are taken. The inner min keeps the unsigned subtraction from wrapping.
    const auto count = std::min ({ newNotes.size(), startVolumes.size(), maxLaneNotes - std::min (notes.size(), maxLaneNotes) });

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& note = newNotes[i];
        appendOneNoteEngineSteps ({ note.step, note.length, note.pitch, false, false, false });

        // Written after the append, so the given volume replaces both the 80 just set and any
        // earlier value. When several notes start in one step, the last one decides.
        if (const auto step = static_cast<std::size_t> (note.step / 100); step < numLaneSteps)
            steps[step].volume = startVolumes[i];
    }

    if (count > 0)
    {
        notifyPatternUpdated (notesPart);
        notifyPatternUpdated (stepsPart);
    }

    // Tells the caller how many notes were taken, counted from the front of the span.
    return count;
}

void KSSequencer::appendNotesEngineSteps (const KSNoteList& notesToAppend)
{
    const ScopedLock sl (lock);

    for (const auto& note : notesToAppend)
    {
        // Notes that no longer fit are dropped, while those already appended stay. The single
        // notification below is sent even when nothing was added.
        if (notes.size() >= maxLaneNotes)
            break;

        appendOneNoteEngineSteps (note);
    }

    notifyPatternUpdated (notesPart);
}

void KSSequencer::replaceNotesEngineSteps (const KSNoteList& newNotes)
{
    const ScopedLock sl (lock);

    // Both lists hold at most maxLaneNotes, so every note fits, as appending them one by
    // one to an emptied lane would give.
    notes.assign (newNotes.begin(), newNotes.end());
    clearSplitFlags (notes);

    // Volumes are worked out afresh here: steps under a note get 80, all others 0. Unlike
    // appending, this overwrites volumes set before; the steps' densities and locks stay.
    std::array<std::uint8_t, numLaneSteps> volumes {};

    for (const auto& note : notes)
    {
        // The step in which the note ends counts too, even when the end falls on a step boundary.
        const int first = note.step / 100;

        // The test is needed because a note that starts past the last step would give fill a
        // beginning behind its end.
        if (first <= lastStep)
            std::fill (volumes.begin() + first, volumes.begin() + std::min ((note.step + note.length) / 100, lastStep) + 1, std::uint8_t { 80 });
    }

    for (std::size_t i = 0; i < numLaneSteps; ++i)
        steps[i].volume = volumes[i];

    notifyPatternUpdated (notesPart);
}

void KSSequencer::removeMatchingNotes (const std::array<bool, maxLaneNotes>& matches)
{
    // The caller must hold the lane lock. matches is read by position, so it has to describe the
    // notes in their present order.
    std::array<bool, numLaneSteps> freed {};
    KSNoteList kept;
    bool removedSplitNote = false;

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        if (matches[i])
        {
            markCoveredSteps (notes[i], freed);
            removedSplitNote = removedSplitNote || notes[i].splitByRotation;
        }
        else
        {
            kept.push_back (notes[i]);
        }
    }

    // Nothing matched, so the lane is unchanged and there is nothing to announce.
    if (kept.size() == notes.size())
        return;

    // The shorter list must be in place first, because silenceUncoveredSteps() looks at the lane's
    // notes to see which freed steps are still in use.
    notes = kept;
    silenceUncoveredSteps (freed);

    if (removedSplitNote)
        clearSplitFlags (notes);

    notifyPatternUpdated (notesPart);
}

void KSSequencer::removeNote (std::uint8_t noteIndex)
{
    const ScopedLock sl (lock);

    if (noteIndex >= notes.size())
        return;

    std::array<bool, numLaneSteps> freed {};
    // The covered steps have to be noted before the note is erased.
    markCoveredSteps (notes[noteIndex], freed);
    notes.erase (notes.begin() + noteIndex);
    silenceUncoveredSteps (freed);

    notifyPatternUpdated (notesPart);
}

void KSSequencer::clearNotes()
{
    const ScopedLock sl (lock);

    notes.clear();

    // Silences every step, including those past the count; densities and step locks are kept.
    for (auto& step : steps)
        step.volume = 0;

    notifyPatternUpdated (notesPart);
}

//==============================================================================
void KSSequencer::stashSteps()
{
    const ScopedLock sl (lock);
    stashedSteps = steps;
}

void KSSequencer::unstashSteps()
{
    const ScopedLock sl (lock);
    // The stash is copied, not emptied, so the same steps can be brought back repeatedly.
    steps = stashedSteps;
    notifyPatternUpdated (stepsPart);
}

void KSSequencer::unstashNotes()
{
    const ScopedLock sl (lock);
    notes = stashedNotes;
    notifyPatternUpdated (notesPart);
}

//==============================================================================
void KSSequencer::appendBend (const KSBend& bend)
{
    const ScopedLock sl (lock);
    // Does not allocate while the list stays within the capacity that reserveEvolvingStorage()
    // sets aside.
    bends.push_back (bend);
    // A stable insertion sort by start step, in place: the list is sorted but for the bend just
    // appended, and a remix applies bends on the audio thread, where nothing may allocate.
    for (std::size_t i = 1; i < bends.size(); ++i)
    {
        const auto moved = bends[i];
        auto j = i;

        // The strict comparison puts the new bend behind those with the same start: adding one at
        // 4 to 0, 4, 8 places it third.
        for (; j > 0 && moved.step < bends[j - 1].step; --j)
            bends[j] = bends[j - 1];

        bends[j] = moved;
    }

    notifyPatternUpdated (bendsPart);
}

void KSSequencer::clearBends()
{
    const ScopedLock sl (lock);
    bends.clear();
    notifyPatternUpdated (bendsPart);
}

//==============================================================================
void KSSequencer::setVolumeForAllSteps (std::uint8_t volume)
{
    const ScopedLock sl (lock);

    // Writes all steps, including those past the count and those with lockVolume set.
    for (auto& step : steps)
        step.volume = volume;

    notifyPatternUpdated (stepsPart);
}

void KSSequencer::setVolumeForOneStep (std::uint8_t step, std::uint8_t volume)
{
    const ScopedLock sl (lock);

    // The limit is the size of the array, not stepsCount, so steps beyond the riff can be set as
    // well.
    if (step >= numLaneSteps)
        return;

    steps[step].volume = volume;
    notifyPatternUpdated (stepsPart);
}

void KSSequencer::setDensityForAllSteps (std::uint8_t density)
{
    const ScopedLock sl (lock);

    for (auto& step : steps)
        step.density = density;

    notifyPatternUpdated (stepsPart);
}

void KSSequencer::setDensityForOneStep (std::uint8_t step, std::uint8_t density)
{
    const ScopedLock sl (lock);

    if (step >= numLaneSteps)
        return;

    steps[step].density = density;
    notifyPatternUpdated (stepsPart);
}

//==============================================================================
void KSSequencer::setNoteLocked (std::uint8_t noteIndex, bool shouldBeLocked)
{
    const ScopedLock sl (lock);

    // Empty notes cannot change their lock here, and asking for the state a note already has
    // notifies no one.
    if (noteIndex >= notes.size() || notes[noteIndex].empty || notes[noteIndex].locked == shouldBeLocked)
        return;

    notes[noteIndex].locked = shouldBeLocked;
    notifyPatternUpdated (notesPart);
}

void KSSequencer::resetNoteLocks()
{
    const ScopedLock sl (lock);

    for (auto& note : notes)
        note.locked = false;

    notifyPatternUpdated (notesPart);
}

void KSSequencer::resetLocks()
{
    const ScopedLock sl (lock);

    forEachNote ([] (std::uint8_t, KSNote& note) { note.locked = false; });

    // Goes further than resetNoteLocks(): the volume and density locks of the steps are released
    // too.
    for (auto& step : steps)
    {
        step.lockVolume = false;
        step.lockDensity = false;
    }

    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (stepsPart);
}

//==============================================================================
std::pair<std::uint8_t, std::uint8_t> KSSequencer::getNotePitchMinMax() const
{
    const ScopedLock sl (lock);

    // Both start outside 0-127, so the first playable note replaces them, and highest stays
    // negative if there is none.
    int lowest = 128;
    int highest = -1;

    for (const auto& note : notes)
    {
        if (note.empty)
            continue;

        lowest = std::min<int> (lowest, note.pitch);
        highest = std::max<int> (highest, note.pitch);
    }

    // 128 is no valid pitch and marks a lane without playable notes; getFocusedPitchRange() tests
    // for it.
    if (highest < 0)
        return { 128, 128 };

    return { static_cast<std::uint8_t> (lowest), static_cast<std::uint8_t> (highest) };
}

std::optional<juce::Range<int>> KSSequencer::getFocusedPitchRange (const std::int32_t* pitchTable, int tableSize,
                                                                   juce::Range<int> currentRange,
                                                                   std::pair<std::uint8_t, std::uint8_t> minMax,
                                                                   bool fold, bool fitExactly)
{
    const int size = pitchTable != nullptr ? std::max (tableSize, 0) : 0;
    const int low = currentRange.getStart();
    const int high = currentRange.getEnd();

    // The ends of the current range are table indexes. They are clamped before the lookup, and
    // without a table both pitches count as 0.
    const int currentLow = size > 0 ? pitchTable[std::clamp (low, 0, size - 1)] : 0;
    const int currentHigh = size > 0 ? pitchTable[std::clamp (high, 0, size - 1)] : 0;

    // Folded, the range counts table entries: find the first entries at or above the pitches.
    const auto firstIndexNotBelow = [&] (int pitch)
    {
        if (size == 0)
            return 0;

        // The halving search needs the table in ascending order. When all entries lie below the
        // pitch, the result is the table size.
        const auto* found = std::lower_bound (pitchTable, pitchTable + size, pitch);
        return static_cast<int> (found - pitchTable);
    };

    const int lo = fold ? firstIndexNotBelow (minMax.first) : minMax.first;
    const int hi = fold ? firstIndexNotBelow (minMax.second) : minMax.second;

    // Notes spread wider than the current range cannot be shown by moving it, so the range is set
    // to fit them instead.
    if (fitExactly || hi - lo > high - low)
        return juce::Range<int> (lo, std::max (lo, hi));

    // A lane without playable notes has nothing to show: the range the user set stays (moving
    // it would push it to the top of the keyboard, a little further on every preset load).
    if (minMax.first > 127)
        return std::nullopt;

    const int width = currentHigh - currentLow;

    if (currentHigh >= hi && currentLow <= lo)
        return std::nullopt;

    if (currentHigh >= hi)
    {
        // The notes stick out below only, so the range moves down and keeps its width. With a
        // table whose entries equal their index, range 48 to 72 and notes 40 to 60 give 40 to 64.
        // The clamps keep the result on the keyboard and its end from falling below its start.
        const int start = std::clamp (lo, 0, 126);
        return juce::Range<int> (start, std::max (std::clamp (lo + width, 1, 127), start));
    }

    // The notes stick out above, so the highest one sets the end: the same range with notes 60 to
    // 80 gives 56 to 80.
    const int start = std::clamp (hi - width, 0, 126);
    return juce::Range<int> (start, std::max (std::clamp (hi, 1, 127), start));
}

void KSSequencer::focusNotes (bool fitExactly)
{
    // getNotePitchMinMax() takes the lock again below, so this relies on a lock that one thread
    // may enter twice.
    const ScopedLock sl (lock);

    const auto& table = dice.getPitchTable();
    // The smaller of count and array size is passed, so the search cannot read past the entries.
    const auto newRange = getFocusedPitchRange (table.entries.data(), std::min<int> (table.count, static_cast<int> (table.entries.size())),
                                                dice.getPitchRange(), getNotePitchMinMax(), foldActive, fitExactly);

    // No value means that the present range already serves, and it is left alone.
    if (newRange.has_value())
        dice.setPitchRange (*newRange);
}

//==============================================================================
void KSSequencer::restoreVolumeOfCoveredSteps (const KSNote& note) noexcept
{
    std::array<bool, numLaneSteps> covered {};
    markCoveredSteps (note, covered);

    for (std::size_t s = 0; s < numLaneSteps; ++s)
        if (covered[s] && steps[s].volume == 0)
            steps[s].volume = 80;
}

void KSSequencer::silenceUncoveredSteps (const std::array<bool, numLaneSteps>& candidates) noexcept
{
    std::array<bool, numLaneSteps> covered {};

    // Steps are often shared, so a freed step falls silent only if none of the remaining notes
    // covers it.
    for (const auto& note : notes)
        markCoveredSteps (note, covered);

    for (std::size_t s = 0; s < numLaneSteps; ++s)
        if (candidates[s] && ! covered[s])
            steps[s].volume = 0;
}

bool KSSequencer::activateBlockOfStep (std::uint8_t step)
{
    const auto block = getGategridBlockOfStep (step);

    // An active block needs no preparation and keeps its notes.
    if (getGategridBlockActive (block))
        return false;

    prepareManualGategridBlockActivation (block);
    setGategridBlockActive (block, true, false, true, true);

    // Asks again instead of assuming that the activation took effect; notes are cleared only if
    // the block is now active. True tells the caller that they were, so it must notify even if it
    // then adds nothing.
    if (block < getNumGategridBlocks() && getGategridBlockActive (block))
    {
        clearNotesInBlock (block);
        return true;
    }

    return false;
}
