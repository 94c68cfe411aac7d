#pragma once

#include "model/sequencer/KSBend.h"
#include "model/sequencer/KSNote.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <cstdint>

/** Gategrid block ranges, and the functions that keep the content of locked blocks when a
    lane's notes or bends are replaced wholesale (generation, remix, cross-lane copy).

    Rounding: a real block bound is rounded to the nearest whole step with halves to even;
    the bounds here are computed exactly in integers. All functions are pure and allocate
    only where a growable bend list grows; any thread.
*/
class KSGategridLockUtils
{
public:
    /** The number of blocks a lane keeps flags for. */
    static constexpr int maxBlocks = 16;

    /** p / q rounded to the nearest integer, halves to even (q > 0, p >= 0). */
    static int roundHalfEven (long long p, long long q) noexcept;

    /** Block b's step range [round (b S / n), max (start, min (S, round ((b + 1) S / n))))
        for S steps and n blocks (0 taken as 1). Empty for a block at or past n.
    */
    static juce::Range<int> getBlockStepRange (int block, int stepsCount, int blockCount) noexcept;

    /** Block b's range in engine steps, computed from 100 S directly (so for S / n not whole
        its bounds can differ from 100 x the step range).
    */
    static juce::Range<int> getBlockEngineRange (int block, int stepsCount, int blockCount) noexcept;

    /** The step range that the lock-keeping functions and the note duration use: as
        getBlockStepRange() with n = min (max (blockCount, 1), 16).
    */
    static juce::Range<int> getLockRange (int block, int stepsCount, int blockCount) noexcept;

    /** True when the note (its length taken as at least 1) overlaps a locked block b < min
        (max (blockCount, 1), 16), with the block's lock range times 100.
    */
    static bool touchesLockedBlock (const KSNote& note, const std::array<bool, maxBlocks>& locks,
                                    int stepsCount, int blockCount) noexcept;

    /** Whether touchesLockedBlock() can be true for any note: a block b < min (max
        (blockCount, 1), 16) is locked. Loops over a lane's notes ask it once, before them.
    */
    static bool anyBlockLocked (const std::array<bool, maxBlocks>& locks, int blockCount) noexcept
    {
        // The flags read as two 8-byte words, a flag being one byte of 0 or 1.
        static_assert (maxBlocks == 16 && sizeof (bool) == 1);
        const auto n = std::min (std::max (blockCount, 1), maxBlocks);
        std::uint64_t words[2];
        std::memcpy (words, locks.data(), sizeof (words));

        const auto bytesOf = [] (int count) { return count >= 8 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << (8 * count)) - 1; };
        return ((words[0] & bytesOf (n)) | (words[1] & bytesOf (std::max (n - 8, 0)))) != 0;
    }

    /** Puts the previous bends of locked blocks back: with n = min (blockCount, 16), nothing
        when blockCount is 0 or no block below n is locked; otherwise every bend that touches
        a locked block is removed, the previous bends that touch one are appended (in their
        order) and the list is sorted stably by start step.
    */
    static void preserveLockedBends (KSBendList& bends, std::span<const KSBend> previous,
                                     const std::array<bool, maxBlocks>& locks,
                                     std::uint8_t stepsCount, std::uint8_t blockCount);

    /** Keeps the previous notes that matter: nothing changes when no block below
        min (blockCount, 16) is locked (none for a count of 0) and no previous note is locked. Otherwise the notes become the previous notes that are locked
        or touch a locked block, then the new notes that touch no locked block and overlap
        no kept note of the same pitch (up to 128 notes), sorted stably by start, pitch and
        length.
    */
    static void preserveLockedNotes (KSNoteList& notes, const KSNoteList& previous,
                                     const std::array<bool, maxBlocks>& locks,
                                     std::uint8_t stepsCount, std::uint8_t blockCount);
};
