#include "KSScratchArena.h"
#include "model/sequencer/KSDice.h"

#include "model/sequencer/KSMinStdRandom.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerHost.h"

#include <algorithm>
#include <cmath>

// The remix, smart and genre randomisers. Like the other randomisers they run on whichever
// thread generates the lane, under the lane lock, and take the dice lock after it.

namespace
{
    constexpr int riffEnd = 3200;           // engine steps of a 32-step riff
    constexpr int engineStepsPerStep = KSSequencerBase::engineStepsPerStep;
    constexpr int maxSmartRedraws = 16;

    /** The first note (list order) that starts inside the riff on the step. */
    KSNote* firstNoteOnStep (KSNoteList& notes, int step) noexcept
    {
        for (auto& note : notes)
            if (note.step < riffEnd && note.step / engineStepsPerStep == step)
                return &note;

        return nullptr;
    }

    int endOf (const KSNote& note) noexcept  { return note.step + note.length; }

    /** Sorted by start, keeping the list order of equal starts. */
    void sortByStart (KSScratchVector<KSNote>& notes)
    {
        ksStableSort (notes.begin(), notes.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });
    }
}

//==============================================================================
void KSDice::remixPattern (KSStepArray& stepsToRemix, KSNoteList& notesToRemix)
{
    const ScopedLock sl (lock);

    // 1-3. The steps that hold notes, in random order, and the pitches on offer.
    auto enabled = getEnabledStepsIndex (notesToRemix);

    if (enabled.empty())
        return;

    KSMinStdRandom::freshShuffle (enabled.begin(), enabled.end());

    const auto available = getAvailablePitchRange();

    if (available.empty())
        return;

    auto shuffled = available;
    KSMinStdRandom::freshShuffle (shuffled.begin(), shuffled.end());

    // 4-5. One pair of notes per seven notes, at least one pair.
    const auto numEnabled = static_cast<int> (enabled.size());
    const auto numAvailable = shuffled.size();
    const auto pairs = std::max (numEnabled / 7, 1);

    for (int i = 0; i < pairs; ++i)
    {
        const int a = enabled[static_cast<std::size_t> (i)];
        auto* noteA = firstNoteOnStep (notesToRemix, a);

        if (noteA == nullptr)
            continue;

        const auto r = drawBelow (numEnabled);
        const int b = enabled[static_cast<std::size_t> (r)];
        auto* noteB = firstNoteOnStep (notesToRemix, b);

        if (! lockPitch)
        {
            if (! noteA->locked)
                noteA->pitch = shuffled[static_cast<std::size_t> (i) % numAvailable];

            if (noteB != nullptr && ! noteB->locked)
                noteB->pitch = shuffled[static_cast<std::size_t> (r) % numAvailable];
        }

        if (! lockVolume)
        {
            const auto low = volumeRange.getStart();
            const auto high = std::max (volumeRange.getEnd(), low);

            for (const auto step : { a, b })
                if (! stepsToRemix[static_cast<std::size_t> (step)].lockVolume)
                    stepsToRemix[static_cast<std::size_t> (step)].volume = static_cast<std::uint8_t> (drawBetween (low, high));
        }
    }

    // 6. The densities, as the density randomiser draws them, on the given steps.
    if (! lockDensity)
    {
        const int n = sequencer.getStepsCount();
        const auto k = static_cast<std::uint8_t> (static_cast<int> (static_cast<float> (densityStepsPercent) * static_cast<float> (n) / 100.0f));
        const auto flags = randomSelectedSteps (k);
        const auto start = densityRange.getStart();
        const auto end = densityRange.getEnd();
        const auto count = std::min<std::size_t> (static_cast<std::size_t> (std::max (n, 0)), stepsToRemix.size());

        for (std::size_t s = 0; s < count; ++s)
        {
            if (stepsToRemix[s].lockDensity)
                continue;

            const bool drawn = s < flags.size() && flags[s] != 0 && k > 0 && start <= end;
            stepsToRemix[s].density = static_cast<std::uint8_t> (drawn ? drawBetween (start, end) : start);
        }
    }

    // 7. Every note whose pitch is not on offer moves onto the available pitches, whatever
    // the locks, keeping the outliers' contour between the riff's lowest and highest pitch.
    int lowest = 128;
    int highest = -1;
    KSScratchVector<KSNote*> outliers;

    for (auto& note : notesToRemix)
    {
        if (note.empty || note.step >= riffEnd)
            continue;

        lowest = std::min<int> (lowest, note.pitch);
        highest = std::max<int> (highest, note.pitch);

        if (! std::binary_search (available.begin(), available.end(), note.pitch))
            outliers.push_back (&note);
    }

    ksStableSort (outliers.begin(), outliers.end(), [] (const KSNote* x, const KSNote* y)
    {
        return x->step != y->step ? x->step < y->step : x->pitch < y->pitch;
    });

    const auto last = static_cast<int> (available.size()) - 1;

    for (std::size_t k = 0; k < outliers.size(); ++k)
    {
        auto& note = *outliers[k];

        if (highest <= lowest)
        {
            note.pitch = available[k % available.size()];
            continue;
        }

        const auto t = std::clamp (static_cast<double> (note.pitch - lowest) / static_cast<double> (highest - lowest), 0.0, 1.0);
        const auto j = std::clamp (static_cast<int> (std::lround (t * last)), 0, last);
        note.pitch = available[static_cast<std::size_t> (j)];
    }
}

//==============================================================================
juce::Result KSDice::smartPattern()
{
    // Lane first, then dice: the lane operations below take the lane lock again.
    const KSRecursiveLock::ScopedLockType laneLock (sequencer.getLock());
    const ScopedLock sl (lock);

    // 1-2. Two patterns of this lane from random smart-list presets, read before anything
    // changes, so that a preset that cannot be read leaves the lane as it was.
    KSStepArray stepsA {};
    KSStepArray stepsB {};
    KSNoteList notesA;
    KSNoteList notesB;

    try
    {
        sequencer.getRandomSmartPattern (stepsA, notesA);

        if (! getUsedPitch (notesA).empty())
        {
            sequencer.getRandomSmartPattern (stepsB, notesB);

            for (int redraw = 0; redraw < maxSmartRedraws && stepsA == stepsB && notesA == notesB; ++redraw)
            {
                stepsB = {};
                notesB.clear();
                sequencer.getRandomSmartPattern (stepsB, notesB);
            }
        }
    }
    catch (const std::exception& e)
    {
        return juce::Result::fail (juce::String ("A preset of the SMART list could not be read (") + e.what() + ")");
    }

    const auto used = getUsedPitch (notesA);

    if (used.empty())
    {
        sequencer.erase();
        return juce::Result::ok();
    }

    // 3-4. A's notes below the split, B's from it on. The split is the median of A's
    // distinct pitches, so A always gives its lowest pitch and B the upper half.
    const int split = used[used.size() / 2];
    KSScratchVector<KSNote> low;
    KSScratchVector<KSNote> high;

    for (const auto& note : notesA)
        if (note.pitch < split)
            low.push_back (note);

    for (const auto& note : notesB)
        if (note.pitch >= split)
            high.push_back (note);

    sortByStart (low);
    sortByStart (high);

    KSScratchVector<KSNote> merged;
    merged.reserve (low.size() + high.size());
    std::merge (low.begin(), low.end(), high.begin(), high.end(), std::back_inserter (merged),
                [] (const KSNote& x, const KSNote& y) { return x.step < y.step; });

    // 5. One pass over adjacent pairs: a note that overlaps its successor ends where the
    // successor begins, or goes when both start together; nothing starts at the riff end.
    KSScratchVector<KSNote> smart;
    smart.reserve (merged.size());

    for (const auto& note : merged)
    {
        if (note.step >= riffEnd)
            continue;

        if (! smart.empty())
        {
            auto& earlier = smart.back();

            if (note.step < endOf (earlier) && endOf (note) > earlier.step)
            {
                if (note.step != earlier.step)
                    earlier.length = static_cast<std::uint16_t> (note.step - earlier.step);
                else
                    smart.pop_back();
            }
        }

        smart.push_back (note);
    }

    if (smart.empty())
    {
        sequencer.erase();
        return juce::Result::ok();
    }

    if (smart.size() > maxLaneNotes)
        smart.resize (maxLaneNotes);

    // 7. Every smart note lasts at most one step and never reaches the next one.
    for (std::size_t i = 0; i < smart.size(); ++i)
    {
        auto& note = smart[i];
        int room = riffEnd - note.step;

        if (i + 1 < smart.size())
            room = smart[i + 1].step > note.step ? smart[i + 1].step - note.step : 1;

        note.length = static_cast<std::uint16_t> (std::clamp (std::min<int> (note.length, room), 1, engineStepsPerStep));
    }

    sequencer.clearNotes();

    for (const auto& note : smart)
        sequencer.appendNoteEngineSteps (note.step, note.length, note.pitch, note.empty, note.locked);

    // 8. Each step takes the step record of the pattern whose note decides it: the first note
    // from the previous deciding one on that is still sounding at the step's start.
    std::size_t deciding = 0;

    for (int s = 0; s < sequencer.getStepsCount() && s < static_cast<int> (numLaneSteps); ++s)
    {
        while (deciding + 1 < smart.size() && endOf (smart[deciding]) <= s * engineStepsPerStep)
            ++deciding;

        const auto& record = smart[deciding].pitch < split ? stepsA[static_cast<std::size_t> (s)]
                                                           : stepsB[static_cast<std::size_t> (s)];
        sequencer.setStep (static_cast<std::uint8_t> (s), record, true, false);
    }

    // 9.
    sequencer.fitToScale();
    sequencer.focusNotes (false);
    return juce::Result::ok();
}

//==============================================================================
void KSDice::randomizeGenrePattern (std::uint8_t key, std::uint16_t scaleType)
{
    const auto remembered = getPitchRange();

    sequencer.setKey (key);
    sequencer.setScaleType (scaleType, true);
    sequencer.fitToScale();

    bool ownRangeSet = false;

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        if (auto* lane = host.getSequencer (i))
        {
            lane->getDice().setPitchRange (remembered);
            ownRangeSet = ownRangeSet || lane == &sequencer;
        }
    }

    if (! ownRangeSet)
        setPitchRange (remembered);

    const KSRecursiveLock::ScopedLockType laneLock (sequencer.getLock());

    for (int i = 0; i < 5; ++i)
        remixPattern (sequencer.getSteps(), sequencer.getNotes());
}
