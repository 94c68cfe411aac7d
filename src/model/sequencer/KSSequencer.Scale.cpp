#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSMidiCommandList.h"

#include <algorithm>

// The lane's key and scale operations. They keep the notes, the scale, the dice's fold pitch
// table and the dice's pitch range (which counts entries of that table) consistent. Each
// takes the lane lock (recursive: callers such as the scale choosers may hold it already);
// the dice lock, where needed, is taken inside it by the dice's own setters.

namespace
{
    constexpr auto scaleRootCommand = midiCommandIdOf ("scale-root");

    std::uint8_t toPitch (int pitch) noexcept
    {
        return static_cast<std::uint8_t> (std::clamp (pitch, 0, 127));
    }
}

//==============================================================================
void KSSequencer::refreshFoldPitchTable()
{
    const ScopedLock sl (lock);

    auto& table = dice.getPitchTable();
    const auto pitchRange = dice.getPitchRange();

    // The pitch the range starts at, before the table changes.
    const auto firstPitch = dice.pitchAtTableIndex (pitchRange.getStart());

    table.count = 0;

    if (dice.isFoldFollowsScale())
    {
        const juce::Range<int> allPitches (0, 128);

        for (int pitch = 0; pitch < 128; ++pitch)
        {
            auto fitted = pitch;
            scale.fitStepPitchToScale (fitted, &allPitches, true);

            if (table.count == 0 || fitted > table.entries[(std::size_t) table.count - 1])
                table.entries[(std::size_t) table.count++] = fitted;
        }
    }
    else
    {
        for (int pitch = 0; pitch < 128; ++pitch)
            table.entries[(std::size_t) table.count++] = pitch;
    }

    const auto begin = table.entries.begin();
    const auto end = begin + table.count;
    const auto s = static_cast<int> (std::lower_bound (begin, end, firstPitch) - begin);
    const auto length = pitchRange.getLength();
    const auto e = std::max (s, s + length);

    if (e <= table.count)
        dice.setPitchRange (s, e);
    else if (s - (e - table.count) < 0)
        dice.setPitchRange (0, length);
    else
        dice.setPitchRange (s - (e - table.count), table.count);
}

void KSSequencer::setFoldActive (bool fold)
{
    if (fold == foldActive)
        return;

    const ScopedLock sl (lock);
    foldActive = fold;
    dice.setFoldFollowsScale (fold);
    refreshFoldPitchTable();
    listeners.call (&Listener::foldActiveChanged, index, fold);
}

//==============================================================================
void KSSequencer::setKey (std::uint8_t newKey)
{
    // The scale keeps a pitch class; a larger key (from a damaged file) means the same one.
    newKey = static_cast<std::uint8_t> (newKey % 12);

    const ScopedLock sl (lock);
    const auto oldKey = scale.getKey();

    if (newKey == oldKey)
        return;

    const auto delta = static_cast<int> (newKey) - static_cast<int> (oldKey);
    const bool preferUp = newKey > oldKey;

    scale.setKey (newKey);

    if (foldActive)
        refreshFoldPitchTable();

    // Notes that play within the range move with the key: a note covers the steps from its
    // start step up to (not including) its end step, and the range counts from its start up
    // to (not including) its last step.
    const int rangeStart = range.get().start;
    const int rangeEnd = std::max (range.get().end, range.get().start);

    for (auto& note : notes)
    {
        const int first = note.step / engineStepsPerStep;
        const int last = std::max (first, (note.step + note.length) / engineStepsPerStep);

        if (std::max (first, rangeStart) >= std::min (last, rangeEnd))
            continue;

        int pitch = note.pitch + delta;
        scale.fitStepPitchToScale (pitch, nullptr, preferUp);
        note.pitch = toPitch (pitch);
    }

    notifyPatternUpdated (notesPart);
    pushRiffParameter (scaleRootCommand);
    focusNotes (false);
}

void KSSequencer::setScaleType (std::uint16_t id, bool flag)
{
    // Callers from every thread (MIDI mapping, state readers, scale choosers) reach it, so it
    // takes the lane lock itself rather than trusting them to hold it.
    const ScopedLock sl (lock);
    scale.setType (id, flag);
    refreshFoldPitchTable();
    focusNotes (false);
}

void KSSequencer::fitToScale()
{
    {
        const ScopedLock sl (lock);

        for (auto& note : notes)
        {
            int pitch = note.pitch;
            scale.fitStepPitchToScale (pitch, nullptr, true);
            note.pitch = toPitch (pitch);
        }
    }

    notifyPatternUpdated (notesPart);
}

void KSSequencer::previewCustomScale (const KSNoteList& newNotes, const std::set<std::uint8_t>* customNotes)
{
    {
        const ScopedLock sl (lock);

        if (&newNotes != &notes)
            notes = newNotes;

        if (customNotes != nullptr)
        {
            scale.setNotes (*customNotes);

            for (auto& note : notes)
            {
                int pitch = note.pitch;
                scale.fitStepPitchToScale (pitch, nullptr, true);
                note.pitch = toPitch (pitch);
            }
        }
        else
        {
            scale.setType (scale.getType(), false);
        }
    }

    notifyPatternUpdated (notesPart);
}

void KSSequencer::stashKeyAndScale()
{
    const ScopedLock sl (lock);
    stashedKey = scale.getKey();
    stashedScaleType = scale.getType();
}

void KSSequencer::unstashKeyAndScale()
{
    const ScopedLock sl (lock);
    setKey (stashedKey);
    scale.setType (stashedScaleType, true);
    refreshFoldPitchTable();
    focusNotes (false);
}
