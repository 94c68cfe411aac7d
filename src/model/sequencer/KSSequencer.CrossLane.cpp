#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSMidiFileImport.h"
#include "model/sequencer/Ostrel4RenderedNotes.h"

#include <algorithm>
#include <vector>

// Copying, remixing and swapping patterns between lanes, and copying a region within a lane.
// Message thread. No operation here holds two lane locks at once: what is needed of the
// other lane is copied under its lock (or written under it), and only then is this lane
// locked, so two lanes copying from each other on two threads cannot deadlock.

namespace
{
    /** The step ranges of the locked blocks, as the cross-lane copies restore them: none for
        a block count of 0, otherwise each locked block b < min (count, 16).
    */
    std::vector<juce::Range<int>> lockedBlockRanges (const std::array<bool, KSSequencerBase::maxGategridBlocks>& locks,
                                                     int stepsCount, int blockCount)
    {
        std::vector<juce::Range<int>> ranges;

        if (blockCount <= 0)
            return ranges;

        const int n = std::min (blockCount, KSSequencerBase::maxGategridBlocks);

        for (int b = 0; b < n; ++b)
        {
            if (! locks[static_cast<std::size_t> (b)])
                continue;

            const auto r = KSGategridLockUtils::getBlockStepRange (b, stepsCount, n);
            ranges.push_back (r.withEnd (std::min (r.getEnd(), static_cast<int> (numLaneSteps))));
        }

        return ranges;
    }

    /** Copies the entries of the ranges from source into target. */
    template <typename Array>
    void restoreRanges (Array& target, const Array& source, const std::vector<juce::Range<int>>& ranges)
    {
        for (const auto& r : ranges)
            for (int s = std::max (r.getStart(), 0); s < r.getEnd(); ++s)
                target[static_cast<std::size_t> (s)] = source[static_cast<std::size_t> (s)];
    }
}

//==============================================================================
void KSSequencer::copyMidiFromOther (const KSSequencer* other)
{
    if (other == nullptr)
        return;

    // 2. The other lane's notes with their velocities and its bends, under its lock alone.
    std::vector<KSImportedNotePair> pairs;
    KSBendList otherBends;
    {
        const ScopedLock sl (other->lock);

        for (const auto& note : other->notes)
        {
            const auto k = static_cast<std::size_t> (std::min (note.step / engineStepsPerStep, 127));
            const auto velocity = other->bypassVolume && ! other->manualVolumeOverrides[k] ? other->generatedVolumes[k]
                                                                                           : other->steps[k].volume;
            pairs.push_back ({ note, velocity });
        }

        otherBends = other->bends;
    }

    // 3.
    pairs = normalizeImportedNotePairs (std::move (pairs));

    {
        // 1.
        const ScopedLock sl (lock);

        const auto keptNotes = notes;
        const auto keptBends = bends;
        const auto keptVolumes = generatedVolumes;
        const auto keptOverrides = manualVolumeOverrides;
        const auto before = collectOstrel4EventsFromCurrentNotes (*this);
        const auto riffSteps = stepsCount;
        const auto blockCount = host.getNumGategridBlocks();

        // 4.
        notes.clear();
        generatedVolumes.fill (80);
        manualVolumeOverrides.fill (false);

        for (const auto& [note, velocity] : pairs)
        {
            if (notes.size() == notes.capacity())
                break;

            notes.push_back (note);

            if (const auto s = note.step / engineStepsPerStep; s < static_cast<int> (numLaneSteps))
                generatedVolumes[static_cast<std::size_t> (s)] = velocity == 0 ? std::uint8_t (80) : velocity;
        }

        // 5.
        if (other != this)
            bends = otherBends;

        // 6.
        ostrel4DebugRenderedNotes.clear();
        const auto after = collectOstrel4EventsFromCurrentNotes (*this);

        // 7-8. Locked blocks and locked notes keep what they held.
        KSGategridLockUtils::preserveLockedNotes (notes, keptNotes, gategridBlockLocked, riffSteps, blockCount);
        KSGategridLockUtils::preserveLockedBends (bends, keptBends, gategridBlockLocked, riffSteps, blockCount);

        const auto lockedRanges = lockedBlockRanges (gategridBlockLocked, riffSteps, blockCount);
        restoreRanges (generatedVolumes, keptVolumes, lockedRanges);
        restoreRanges (manualVolumeOverrides, keptOverrides, lockedRanges);

        // 9-10.
        rebuildOstrel4DebugNotes (*this, before, after, gategridBlockLocked, riffSteps, blockCount);
        resetNoteLengthScale();
        noteDuration = {};
    }

    // 11.
    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (bendsPart);
}

//==============================================================================
void KSSequencer::remixFromOther (const KSSequencer* other)
{
    if (other == nullptr || other == this)
        return;

    // What the remix takes of the other lane, copied under its lock before this lane is
    // locked (the outer lock below is held across the setters).
    KSSequencerRange otherRange;
    std::uint8_t otherStepsCount = 0;
    std::uint16_t otherScaleType = 0;
    std::uint8_t otherKey = 0;
    juce::Range<int> otherPitchRange;
    KSStepArray otherSteps {};
    std::array<std::uint8_t, numLaneSteps> otherVolumes {};
    KSNoteList otherNotes;
    {
        const ScopedLock sl (other->lock);
        otherRange = other->range;
        otherStepsCount = other->stepsCount;
        otherScaleType = other->scale.getType();
        otherKey = other->scale.getKey();
        otherPitchRange = other->dice.getPitchRange();
        otherSteps = other->steps;
        otherVolumes = other->generatedVolumes;
        otherNotes = other->getNotesBeforeDuration();
    }

    // 1.
    const ScopedLock outer (lock);

    if (locked)
        return;

    const auto keptNotes = notes;
    const auto before = collectOstrel4EventsFromCurrentNotes (*this);

    // 2. The other lane's frame, through this lane's own setters.
    setStepsCount (otherStepsCount);
    setRange (otherRange);
    setScaleType (otherScaleType, true);
    focusNotes (false);
    setKey (otherKey);
    dice.setPitchRange (otherPitchRange);

    {
        // 3.
        const ScopedLock inner (lock);

        const auto keptSteps = steps;
        const auto keptBends = bends;
        const auto keptVolumes = generatedVolumes;
        const auto keptOverrides = manualVolumeOverrides;
        const auto riffSteps = stepsCount;
        const auto blockCount = host.getNumGategridBlocks();

        // 4-5.
        steps = otherSteps;
        generatedVolumes = otherVolumes;
        manualVolumeOverrides.fill (false);

        notes = otherNotes;

        for (auto& note : notes)
            note.locked = false;

        bends.clear();

        // 6-7.
        dice.remixPattern (steps, notes);

        for (std::size_t s = 0; s < numLaneSteps; ++s)
            generatedVolumes[s] = steps[s].volume == 0 ? std::uint8_t (80) : steps[s].volume;

        // 8.
        ostrel4DebugRenderedNotes.clear();
        const auto after = collectOstrel4EventsFromCurrentNotes (*this);

        // 9.
        const auto lockedRanges = lockedBlockRanges (gategridBlockLocked, riffSteps, blockCount);
        restoreRanges (steps, keptSteps, lockedRanges);
        KSGategridLockUtils::preserveLockedNotes (notes, keptNotes, gategridBlockLocked, riffSteps, blockCount);
        KSGategridLockUtils::preserveLockedBends (bends, keptBends, gategridBlockLocked, riffSteps, blockCount);
        restoreRanges (generatedVolumes, keptVolumes, lockedRanges);
        restoreRanges (manualVolumeOverrides, keptOverrides, lockedRanges);

        // 10.
        rebuildOstrel4DebugNotes (*this, before, after, gategridBlockLocked, riffSteps, blockCount);
        applyNoteDuration (true);

        // 11.
        notifyPatternUpdated (stepsPart);
        notifyPatternUpdated (notesPart);
        notifyPatternUpdated (bendsPart);
    }
}

//==============================================================================
namespace
{
    /** What a swap exchanges between two lanes. */
    struct SwapContent
    {
        KSNoteList notes;
        KSBendList bends;
        std::array<std::uint8_t, numLaneSteps> generatedVolumes {};
        std::array<bool, numLaneSteps> manualVolumeOverrides {};
        std::int8_t scaleDepth = 0;
        KSSequencer::NoteLengthScaleHistory scaleHistory;
        KSSequencer::NoteDurationState noteDuration;
    };
}

void KSSequencer::swapMidiWithOther (KSSequencer* other)
{
    if (other == nullptr || other == this)
        return;

    const auto take = [] (KSSequencer& lane)
    {
        const ScopedLock sl (lane.lock);
        return SwapContent { lane.notes, lane.bends, lane.generatedVolumes, lane.manualVolumeOverrides,
                             lane.noteLengthScaleDepth, lane.noteLengthScaleHistory, lane.noteDuration };
    };

    const auto give = [] (KSSequencer& lane, const SwapContent& content)
    {
        const ScopedLock sl (lane.lock);
        lane.notes = content.notes;
        lane.bends = content.bends;
        lane.generatedVolumes = content.generatedVolumes;
        lane.manualVolumeOverrides = content.manualVolumeOverrides;
        lane.noteLengthScaleDepth = content.scaleDepth;
        lane.noteLengthScaleHistory = content.scaleHistory;
        lane.noteDuration = content.noteDuration;
    };

    const auto mine = take (*this);
    const auto theirs = take (*other);

    give (*this, theirs);
    give (*other, mine);

    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (bendsPart);
    other->listeners.call (&Listener::notePatternUpdated);
    other->listeners.call (&Listener::bendPatternUpdated);
}

//==============================================================================
namespace
{
    /** The three parts of an interval [a, e) that copyRegion keeps: before the destination,
        after it (up to the lane end) and the part inside the region, moved into the
        destination. Empty parts are left out; the order is the one the lists are built in.
    */
    template <typename Emit>
    void regionParts (int a, int e, int r0, int r1, int d0, int d1, int laneEnd, int offset, Emit&& emit)
    {
        if (const int end = std::min (e, std::max (0, d0)); a < end)
            emit (a, end);

        if (const int start = std::max (a, d1), end = std::min (e, laneEnd); start < end)
            emit (start, end);

        if (const int start = std::max (a, r0), end = std::min (e, r1); start < end)
            emit (start + offset, end + offset);
    }
}

void KSSequencer::copyRegion (juce::Range<int> region, int offset)
{
    const int r0 = region.getStart();
    const int r1 = region.getEnd();
    const int d0 = r0 + offset;
    const int d1 = std::max (r1 + offset, d0);
    constexpr int lastEdge = static_cast<int> (numLaneSteps);

    // A region or destination outside the 128 step records would write past them.
    if (r0 < 0 || r1 < r0 || r1 > lastEdge || d0 < 0 || d1 > lastEdge)
        return;

    const ScopedLock sl (lock);

    const int laneSteps = std::max<int> (stepsCount, d1);

    // 2. Notes, in engine steps; the result must fit the lane.
    KSNoteList newNotes;
    bool fits = true;

    for (const auto& note : notes)
    {
        regionParts (note.step, note.step + note.length,
                     r0 * engineStepsPerStep, r1 * engineStepsPerStep, d0 * engineStepsPerStep, d1 * engineStepsPerStep,
                     laneSteps * engineStepsPerStep, offset * engineStepsPerStep,
                     [&] (int start, int end)
                     {
                         if (newNotes.size() == newNotes.capacity())
                         {
                             fits = false;
                             return;
                         }

                         auto part = note;
                         part.step = static_cast<std::uint16_t> (start);
                         part.length = static_cast<std::uint16_t> (end - start);
                         newNotes.push_back (part);
                     });
    }

    if (! fits)
        return;

    // 3. Bends, in steps.
    KSBendList newBends;

    for (const auto& bend : bends)
    {
        regionParts (bend.step, bend.step + bend.length, r0, r1, d0, d1, laneSteps, offset, [&] (int start, int end)
        {
            auto part = bend;
            part.step = static_cast<std::uint8_t> (start);
            part.length = static_cast<std::uint8_t> (end - start);
            newBends.push_back (part);
        });
    }

    // Rendering finds bends by halving, so the list stays ordered by start.
    std::stable_sort (newBends.begin(), newBends.end(), [] (const KSBend& x, const KSBend& y) { return x.step < y.step; });

    // 1. Steps, through a copy, so that overlapping source and destination work.
    const std::vector<KSStep> regionSteps (steps.begin() + r0, steps.begin() + r1);
    std::copy (regionSteps.begin(), regionSteps.end(), steps.begin() + d0);

    notes = newNotes;
    // Copied into the lane's own list, which keeps the room reserved for a full lane of
    // bends: the audio thread writes bends later (generation) and must not allocate then.
    bends = newBends;

    // 5.
    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (bendsPart);
}
