/*
 * Splits a lane of steps into equal blocks with integer rounding, then merges regenerated notes or
 * bends with the earlier ones so that locked blocks keep their content. Every range comes from one
 * rounding helper, so neighbouring blocks share a bound and leave no gap. Notes are positioned in
 * hundredths of a step and bends in whole steps, which is why their overlap tests differ. Both
 * merges return early when nothing is locked, and otherwise take locked content from the previous
 * list and the rest from the new one.
 */
#include "KSScratchArena.h"
#include "model/sequencer/KSGategridLockUtils.h"

#include <algorithm>
#include <tuple>

namespace
{
    /** The range of block b of n with per-block spans of total / n, rounded. */
    juce::Range<int> roundedBlockRange (int block, int total, int n) noexcept
    {
        // roundHalfEven() divides with truncation towards zero and expects p >= 0, so a negative
        // block must not reach it.
        if (block < 0)
            return {};

        const auto start = KSGategridLockUtils::roundHalfEven (static_cast<long long> (block) * total, n);
        // For 10 steps in 4 blocks the bounds 2.5, 5 and 7.5 round to 2, 5 and 8, giving [0, 2),
        // [2, 5), [5, 8), [8, 10). Block 4 starts at 10 and its end is cut to 10, so it is empty.
        const auto end = std::max (start, std::min (total, KSGategridLockUtils::roundHalfEven (static_cast<long long> (block + 1) * total, n)));
        return { start, end };
    }

    int lockBlockCount (int blockCount) noexcept
    {
        return std::min (std::max (blockCount, 1), KSGategridLockUtils::maxBlocks);
    }

    bool noteTouches (const KSNote& note, juce::Range<int> stepRange) noexcept
    {
        // Half-open on both sides: with steps [2, 5) locked, a note at 150 of length 50 ends at
        // 200 and does not touch, while length 51 does.
        const int start = note.step;
        const int length = std::max<int> (note.length, 1);
        return stepRange.getEnd() * 100 > start && start + length > stepRange.getStart() * 100;
    }
}

int KSGategridLockUtils::roundHalfEven (long long p, long long q) noexcept
{
    if (q <= 0)
        return 0;

    const auto quotient = p / q;
    const auto twiceRemainder = 2 * (p % q);

    // Comparing twice the remainder with q finds the half exactly: 10 / 4 has quotient 2 and stays
    // 2, 30 / 4 has quotient 7 and becomes 8.
    if (twiceRemainder > q || (twiceRemainder == q && (quotient % 2) != 0))
        return static_cast<int> (quotient + 1);

    return static_cast<int> (quotient);
}

juce::Range<int> KSGategridLockUtils::getBlockStepRange (int block, int stepsCount, int blockCount) noexcept
{
    return roundedBlockRange (block, stepsCount, std::max (blockCount, 1));
}

juce::Range<int> KSGategridLockUtils::getBlockEngineRange (int block, int stepsCount, int blockCount) noexcept
{
    // With 10 steps in 4 blocks, block 1 is [250, 500) here but [2, 5) in steps.
    return roundedBlockRange (block, 100 * stepsCount, std::max (blockCount, 1));
}

juce::Range<int> KSGategridLockUtils::getLockRange (int block, int stepsCount, int blockCount) noexcept
{
    // Capping the count changes the block size: 32 steps in 32 blocks give block 0 as [0, 2), not
    // [0, 1).
    return roundedBlockRange (block, stepsCount, lockBlockCount (blockCount));
}

bool KSGategridLockUtils::touchesLockedBlock (const KSNote& note, const std::array<bool, maxBlocks>& locks,
                                              int stepsCount, int blockCount) noexcept
{
    const auto n = lockBlockCount (blockCount);

    // Most lanes lock no block: the generators and the duration passes ask this for every
    // note, so the first n flags are tested at once before any block's range is worked out.
    if (! anyBlockLocked (locks, blockCount))
        return false;

    for (int b = 0; b < n; ++b)
        if (locks[static_cast<std::size_t> (b)] && noteTouches (note, roundedBlockRange (b, stepsCount, n)))
            return true;

    return false;
}

void KSGategridLockUtils::preserveLockedBends (KSBendList& bends, std::span<const KSBend> previous,
                                               const std::array<bool, maxBlocks>& locks,
                                               std::uint8_t stepsCount, std::uint8_t blockCount)
{
    const int n = std::min<int> (blockCount, maxBlocks);

    if (blockCount == 0 || std::none_of (locks.begin(), locks.begin() + n, [] (bool locked) { return locked; }))
        return;

    const auto touches = [&] (const KSBend& bend)
    {
        for (int b = 0; b < n; ++b)
        {
            if (! locks[static_cast<std::size_t> (b)])
                continue;

            const auto range = roundedBlockRange (b, stepsCount, n);

            if (range.getEnd() > bend.step && bend.step + std::max<int> (bend.length, 1) > range.getStart())
                return true;
        }

        return false;
    };

    // The new bends must go before the old ones are appended, as the same test would remove those
    // too. previous must not view the storage of bends, which changes here before it is read.
    bends.erase (std::remove_if (bends.begin(), bends.end(), touches), bends.end());

    for (const auto& bend : previous)
        if (touches (bend))
            bends.push_back (bend);

    ksStableSort (bends.begin(), bends.end(), [] (const KSBend& a, const KSBend& b) { return a.step < b.step; });
}

void KSGategridLockUtils::preserveLockedNotes (KSNoteList& notes, const KSNoteList& previous,
                                               const std::array<bool, maxBlocks>& locks,
                                               std::uint8_t stepsCount, std::uint8_t blockCount)
{
    // Without blocks (a count of 0) no block lock starts the merge; a locked note still does,
    // and then the whole lane counts as block 0.
    const auto n = std::min<int> (blockCount, maxBlocks);
    const auto blocksLocked = std::any_of (locks.begin(), locks.begin() + n, [] (bool locked) { return locked; });
    const auto anyNoteLocked = std::any_of (previous.begin(), previous.end(), [] (const KSNote& note) { return note.locked; });

    if (! blocksLocked && ! anyNoteLocked)
        return;

    KSNoteList result;

    for (const auto& note : previous)
        if (note.locked || touchesLockedBlock (note, locks, stepsCount, blockCount))
            result.push_back (note);

    const auto overlapsSamePitch = [&result] (const KSNote& note)
    {
        const int start = note.step;
        const int end = start + note.length;

        // result is captured by reference, so a new note is also tested against new notes accepted
        // before it; the earlier one wins.
        return std::any_of (result.begin(), result.end(), [&] (const KSNote& other)
        {
            return other.pitch == note.pitch && start < other.step + other.length && other.step < end;
        });
    };

    for (const auto& note : notes)
    {
        // Kept notes went in first, so a full lane drops new notes, not locked ones.
        if (result.size() >= maxLaneNotes)
            break;

        if (! touchesLockedBlock (note, locks, stepsCount, blockCount) && ! overlapsSamePitch (note))
            result.push_back (note);
    }

    // A stable insertion sort: generation may run on the audio thread (infinity mode), where
    // std::stable_sort's buffer must not be allocated; 128 notes make it cheap enough.
    for (std::size_t i = 1; i < result.size(); ++i)
    {
        const auto note = result[i];
        auto j = i;

        // The strict comparison stops at an equal key, which keeps equal notes in their order.
        for (; j > 0 && std::tie (note.step, note.pitch, note.length) < std::tie (result[j - 1].step, result[j - 1].pitch, result[j - 1].length); --j)
            result[j] = result[j - 1];

        result[j] = note;
    }

    notes = result;
}
