#include "model/sequencer/KSSequencer.h"

#include "KSMessageThread.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSLaneLocks.h"

#include <algorithm>
#include <optional>
#include <thread>

// The lane side of the gategrid: its block flags, the mono hooks, shifting and rescaling the
// flags, and moving a block's content. The block count and the mode belong to the model.

namespace
{
    /** Notes that building a block's new note list may need before it is cut to the lane's
        capacity: each lane note can leave a head and a tail, and a block snapshot adds up to
        a lane's worth.
    */
    using WideNoteList = boost::container::static_vector<KSNote, 3 * maxLaneNotes>;

    KSNote withSpan (KSNote note, int start, int length) noexcept
    {
        note.step = static_cast<std::uint16_t> (start);
        note.length = static_cast<std::uint16_t> (length);
        return note;
    }

    KSBend withSpan (KSBend bend, int start, int length) noexcept
    {
        bend.step = static_cast<std::uint8_t> (start);
        bend.length = static_cast<std::uint8_t> (length);
        return bend;
    }

    /** Keeps the parts of the notes outside [e0, e1): a note that overlaps the range leaves
        its head before e0 and its tail after e1. Returns whether a cut note was split by a
        rotation.
    */
    bool appendPartsOutside (const KSNoteList& notes, int e0, int e1, WideNoteList& result) noexcept
    {
        bool cutSplitNote = false;

        for (const auto& note : notes)
        {
            const int start = note.step;
            const int end = start + note.length;

            if (end <= e0 || start >= e1)
            {
                result.push_back (note);
                continue;
            }

            cutSplitNote = cutSplitNote || note.splitByRotation;

            if (start < e0)
                result.push_back (withSpan (note, start, e0 - start));

            if (end > e1)
                result.push_back (withSpan (note, e1, end - e1));
        }

        return cutSplitNote;
    }

    /** The first maxLaneNotes notes of a wide list. */
    KSNoteList firstNotes (const WideNoteList& wide)
    {
        KSNoteList result;
        const auto count = std::min (wide.size(), maxLaneNotes);
        result.insert (result.end(), wide.begin(), wide.begin() + static_cast<std::ptrdiff_t> (count));
        return result;
    }
}

//==============================================================================
void KSSequencer::setGategridBlockActive (std::uint8_t block, bool shouldBeActive, bool ignoreLock, bool enforceMono, bool notify)
{
    {
        const ScopedLock sl (lock);

        if (block >= getNumGategridBlocks() || block >= maxGategridBlocks)
            return;

        if ((! ignoreLock && gategridBlockLocked[block]) || gategridBlockActive[block] == shouldBeActive)
            return;

        gategridBlockActive[block] = shouldBeActive;

        if (notify)
            listeners.call (&Listener::gategridStateChanged, index);

        // The model takes the lanes' locks in lane order while this one is still held; a lane
        // below this one that another thread holds makes it defer the rule (see KSLaneLocks).
        if (enforceMono && host.isGategridMonoMode())
            host.enforceMonoForBlock (block, index);
    }

    // A deferred rule runs as soon as this thread no longer holds this lane's lock.
    if (enforceMono && ! lock.isHeldByCurrentThread())
        host.runDeferredLaneWork();
}

void KSSequencer::publishGategridBlockLocks() noexcept
{
    std::uint16_t bits = 0;

    for (std::size_t b = 0; b < maxGategridBlocks; ++b)
        if (gategridBlockLocked[b])
            bits = static_cast<std::uint16_t> (bits | (1u << b));

    gategridBlockLockBits.store (bits, std::memory_order_relaxed);
}

void KSSequencer::setGategridBlockLocks (const std::array<bool, maxGategridBlocks>& locks)
{
    const ScopedLock sl (lock);
    gategridBlockLocked = locks;
    publishGategridBlockLocks();
}

void KSSequencer::setGategridBlockLocked (std::uint8_t block, bool shouldBeLocked)
{
    const ScopedLock sl (lock);

    if (block >= getNumGategridBlocks() || block >= maxGategridBlocks || gategridBlockLocked[block] == shouldBeLocked)
        return;

    gategridBlockLocked[block] = shouldBeLocked;
    publishGategridBlockLocks();
    notifyPatternUpdated (gategridPart);
}

void KSSequencer::clearGategridLocks()
{
    const ScopedLock sl (lock);
    gategridBlockLocked.fill (false);
    publishGategridBlockLocks();
    listeners.call (&Listener::gategridStateChanged, index);
}

void KSSequencer::notifyGategridStateChanged()
{
    notifyPatternUpdated (gategridPart);
}

void KSSequencer::shiftGategridBlocks (int shift, bool keepLocked)
{
    const ScopedLock sl (lock);
    const int n = std::min<int> (getNumGategridBlocks(), maxGategridBlocks);

    if (n == 0)
        return;

    std::array<bool, maxGategridBlocks> shifted {};

    if (keepLocked)
    {
        std::array<int, maxGategridBlocks> unlocked {};
        int numUnlocked = 0;

        for (int i = 0; i < n; ++i)
        {
            if (gategridBlockLocked[static_cast<std::size_t> (i)])
                shifted[static_cast<std::size_t> (i)] = gategridBlockActive[static_cast<std::size_t> (i)];
            else
                unlocked[static_cast<std::size_t> (numUnlocked++)] = i;
        }

        if (numUnlocked > 0)
        {
            const int r = ((shift % numUnlocked) + numUnlocked) % numUnlocked;

            for (int k = 0; k < numUnlocked; ++k)
            {
                const auto from = static_cast<std::size_t> (unlocked[static_cast<std::size_t> (k)]);
                const auto to = static_cast<std::size_t> (unlocked[static_cast<std::size_t> ((k + r) % numUnlocked)]);
                shifted[to] = gategridBlockActive[from];
            }
        }
    }
    else
    {
        const int r = ((shift % n) + n) % n;

        if (r == 0)
            return;

        for (int i = 0; i < n; ++i)
            shifted[static_cast<std::size_t> ((i + r) % n)] = gategridBlockActive[static_cast<std::size_t> (i)];
    }

    copyFlags (gategridBlockActive, shifted);
    listeners.call (&Listener::gategridStateChanged, index);
}

void KSSequencer::rescaleGategridBlocks (std::uint8_t oldCount, std::uint8_t newCount)
{
    const ScopedLock sl (lock);

    if (newCount == 0 || newCount == oldCount)
        return;

    std::array<bool, maxGategridBlocks> newActive {};
    std::array<bool, maxGategridBlocks> newLocks {};
    const int oldBlocks = std::min<int> (oldCount, maxGategridBlocks);

    for (int j = 0; j < std::min<int> (newCount, maxGategridBlocks); ++j)
    {
        // New block j overlaps old blocks floor (j old / new) to ceil ((j + 1) old / new) - 1.
        const int lo = j * oldCount / newCount;
        const int hi = ((j + 1) * oldCount + newCount - 1) / newCount;

        for (int i = lo; i < std::min (hi, oldBlocks); ++i)
        {
            newActive[static_cast<std::size_t> (j)] = newActive[static_cast<std::size_t> (j)] || gategridBlockActive[static_cast<std::size_t> (i)];
            newLocks[static_cast<std::size_t> (j)] = newLocks[static_cast<std::size_t> (j)] || gategridBlockLocked[static_cast<std::size_t> (i)];
        }
    }

    copyFlags (gategridBlockActive, newActive);
    gategridBlockLocked = newLocks;
    publishGategridBlockLocks();
    listeners.call (&Listener::gategridStateChanged, index);
}

void KSSequencer::prepareManualGategridBlockActivation (std::uint8_t block)
{
    if (! host.isGategridMonoMode())
        return;

    // Whether a lane has the block active with a note in it; empty when its lock could not
    // be taken in lane order (the caller may hold this lane's lock).
    const auto playsInBlockOf = [this, block] (std::uint8_t laneIndex, KSSequencer& other) -> std::optional<bool>
    {
        const KSLaneLocks otherLock (host, KSLaneLocks::maskOf (laneIndex));

        if (! otherLock.isLocked())
            return std::nullopt;

        if (! other.getGategridBlockActive (block))
            return false;

        const auto blockRange = KSGategridLockUtils::getBlockEngineRange (block, other.getStepsCount(), getNumGategridBlocks());

        return std::any_of (other.notes.begin(), other.notes.end(), [&blockRange] (const KSNote& note)
        {
            return ! note.empty && note.step < blockRange.getEnd() && note.step + note.length > blockRange.getStart();
        });
    };

    // Other threads hold a lane's lock only briefly (a rendered block, a parameter read): the
    // editor's click tries again for a while. A lane that still cannot be looked at counts as
    // playing in the block, so that its notes are never silenced on a guess.
    const int attempts = KSMessageThread::isCurrentThread() ? 2000 : 1;

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        auto* other = host.getSequencer (i);

        if (other == nullptr || other == this)
            continue;

        std::optional<bool> playsInBlock;

        for (int attempt = 0; attempt < attempts && ! playsInBlock.has_value(); ++attempt)
        {
            if (attempt > 0)
                std::this_thread::yield();

            playsInBlock = playsInBlockOf (i, *other);
        }

        if (playsInBlock.value_or (true))
        {
            // Rather than silence the other lane's notes, the whole gategrid turns poly.
            host.setGategridMonoMode (false);
            return;
        }
    }
}

void KSSequencer::clearNotesInBlock (std::uint8_t block)
{
    const ScopedLock sl (lock);

    const auto stepRange = KSGategridLockUtils::getBlockStepRange (block, stepsCount, getNumGategridBlocks());
    const auto engineRange = KSGategridLockUtils::getBlockEngineRange (block, stepsCount, getNumGategridBlocks());

    if (stepRange.isEmpty() || engineRange.isEmpty())
        return;

    WideNoteList parts;

    if (appendPartsOutside (notes, engineRange.getStart(), engineRange.getEnd(), parts))
        for (auto& note : parts)
            note.splitByRotation = false;

    // Splitting notes can only exceed the capacity when over 128 notes span the block edges
    // at once; the pieces past 128 are dropped.
    notes = firstNotes (parts);

    std::array<bool, numLaneSteps> blockSteps {};

    for (int s = stepRange.getStart(); s < std::min (stepRange.getEnd(), static_cast<int> (numLaneSteps)); ++s)
        blockSteps[static_cast<std::size_t> (s)] = true;

    silenceUncoveredSteps (blockSteps);
}

std::uint8_t KSSequencer::getGategridBlockOfStep (std::uint8_t step) const
{
    const int n = std::max<int> (getNumGategridBlocks(), 1);
    const int m = stepsCount;
    const int s = std::min<int> (step, std::max (m, 1) - 1);

    for (int b = 0; b < n; ++b)
        if (KSGategridLockUtils::roundHalfEven (static_cast<long long> (b) * m, n) <= s
            && s < KSGategridLockUtils::roundHalfEven (static_cast<long long> (b + 1) * m, n))
            return static_cast<std::uint8_t> (b);

    return static_cast<std::uint8_t> (n - 1);
}

//==============================================================================
KSSequencer::BlockContent KSSequencer::takeBlockContent (std::uint8_t block) const
{
    BlockContent content;

    const auto stepRange = KSGategridLockUtils::getBlockStepRange (block, stepsCount, getNumGategridBlocks());
    const auto engineRange = KSGategridLockUtils::getBlockEngineRange (block, stepsCount, getNumGategridBlocks());
    const int s0 = stepRange.getStart();
    const int s1 = stepRange.getEnd();
    const int e0 = engineRange.getStart();
    const int e1 = engineRange.getEnd();

    for (int s = s0; s < std::min (s1, static_cast<int> (numLaneSteps)); ++s)
        content.steps.push_back (steps[static_cast<std::size_t> (s)]);

    for (const auto& note : notes)
    {
        const int start = std::max<int> (note.step, e0);
        const int end = std::min (note.step + note.length, e1);

        if (end > start)
            content.notes.push_back (withSpan (note, start - e0, end - start));
    }

    for (const auto& bend : bends)
    {
        const int start = std::max<int> (bend.step, s0);
        const int end = std::min (bend.step + bend.length, s1);

        if (end > start)
            content.bends.push_back (withSpan (bend, start - s0, end - start));
    }

    return content;
}

void KSSequencer::writeBlockContent (std::uint8_t block, const BlockContent& content)
{
    const auto stepRange = KSGategridLockUtils::getBlockStepRange (block, stepsCount, getNumGategridBlocks());
    const auto engineRange = KSGategridLockUtils::getBlockEngineRange (block, stepsCount, getNumGategridBlocks());
    const int s0 = stepRange.getStart();
    const int s1 = std::min (stepRange.getEnd(), static_cast<int> (numLaneSteps));
    const int e0 = engineRange.getStart();
    const int e1 = engineRange.getEnd();

    // Steps: the block's records back to their defaults, then the snapshot's.
    for (int s = s0; s < s1; ++s)
        steps[static_cast<std::size_t> (s)] = KSStep();

    for (std::size_t i = 0; i < content.steps.size() && s0 + static_cast<int> (i) < s1; ++i)
        steps[static_cast<std::size_t> (s0) + i] = content.steps[i];

    // Notes: what lies outside the block stays, the snapshot's notes come in clipped to it.
    // The lane's own notes take precedence when the 128-note capacity runs out.
    WideNoteList parts;
    appendPartsOutside (notes, e0, e1, parts);
    KSNoteList written = firstNotes (parts);

    for (const auto& note : content.notes)
    {
        const int start = note.step + e0;
        const int length = std::min<int> (note.length, e1 - start);

        if (length > 0 && written.size() < maxLaneNotes)
            written.push_back (withSpan (note, start, length));
    }

    std::stable_sort (written.begin(), written.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });
    notes = written;

    // Bends the same way, in steps.
    KSBendList newBends;

    for (const auto& bend : bends)
    {
        const int start = bend.step;
        const int end = start + bend.length;

        if (end <= s0 || start >= stepRange.getEnd())
        {
            newBends.push_back (bend);
            continue;
        }

        if (start < s0)
            newBends.push_back (withSpan (bend, start, s0 - start));

        if (end > stepRange.getEnd())
            newBends.push_back (withSpan (bend, stepRange.getEnd(), end - stepRange.getEnd()));
    }

    for (const auto& bend : content.bends)
    {
        const int start = bend.step + s0;
        const int length = std::min<int> (bend.length, stepRange.getEnd() - start);

        if (length > 0)
            newBends.push_back (withSpan (bend, start, length));
    }

    std::stable_sort (newBends.begin(), newBends.end(), [] (const KSBend& a, const KSBend& b) { return a.step < b.step; });
    // Copied, not moved: the lane's list keeps the room reserved for a full lane of bends,
    // so later bend writes on the audio thread do not allocate.
    bends = newBends;
}

void KSSequencer::notifyBlockContentChanged()
{
    listeners.call (&Listener::stepPatternUpdated);
    listeners.call (&Listener::notePatternUpdated);
    listeners.call (&Listener::bendPatternUpdated);
    listeners.call (&Listener::gategridStateChanged, index);
}

void KSSequencer::swapGategridBlockWith (KSSequencer& other, std::uint8_t block, std::uint8_t otherBlock)
{
    // Both lanes are written: both locks, in lane order. The model calls this under the
    // callback lock without a lane lock, so they are always available.
    const KSLaneLocks locks (host, KSLaneLocks::maskOf (index, other.index));

    if (! locks.isLocked())
    {
        jassertfalse;
        return;
    }

    // The block indices come from drag descriptions: one that names no block does nothing.
    if (block >= std::min<int> (getNumGategridBlocks(), maxGategridBlocks)
        || otherBlock >= std::min<int> (other.getNumGategridBlocks(), maxGategridBlocks))
        return;

    std::swap (gategridBlockActive[block], other.gategridBlockActive[otherBlock]);
    std::swap (gategridBlockLocked[block], other.gategridBlockLocked[otherBlock]);
    publishGategridBlockLocks();
    other.publishGategridBlockLocks();

    const auto blockRange = KSGategridLockUtils::getBlockStepRange (block, stepsCount, getNumGategridBlocks());
    const auto otherRange = KSGategridLockUtils::getBlockStepRange (otherBlock, other.stepsCount, other.getNumGategridBlocks());

    if (! blockRange.isEmpty() && ! otherRange.isEmpty())
    {
        // Both snapshots are taken first, so that swapping two blocks of one lane works.
        const auto mine = takeBlockContent (block);
        const auto theirs = other.takeBlockContent (otherBlock);
        writeBlockContent (block, theirs);
        other.writeBlockContent (otherBlock, mine);
    }

    notifyBlockContentChanged();
    other.notifyBlockContentChanged();
}

void KSSequencer::overwriteGategridBlockFrom (const KSSequencer& source, std::uint8_t sourceBlock, std::uint8_t block)
{
    // The source is read and this lane written under both locks, in lane order (see
    // swapGategridBlockWith()).
    const KSLaneLocks locks (host, KSLaneLocks::maskOf (index, source.index));

    if (! locks.isLocked())
    {
        jassertfalse;
        return;
    }

    if (block >= std::min<int> (getNumGategridBlocks(), maxGategridBlocks)
        || sourceBlock >= std::min<int> (source.getNumGategridBlocks(), maxGategridBlocks))
        return;

    const auto sourceRange = KSGategridLockUtils::getBlockStepRange (sourceBlock, source.stepsCount, source.getNumGategridBlocks());
    const auto blockRange = KSGategridLockUtils::getBlockStepRange (block, stepsCount, getNumGategridBlocks());

    if (sourceRange.isEmpty() || blockRange.isEmpty())
        return;

    const auto content = source.takeBlockContent (sourceBlock);

    gategridBlockActive[block] = (host.isGategridMonoMode() && gategridBlockActive[block]) || source.gategridBlockActive[sourceBlock];
    gategridBlockLocked[block] = source.gategridBlockLocked[sourceBlock];
    publishGategridBlockLocks();

    writeBlockContent (block, content);
    notifyBlockContentChanged();
}
