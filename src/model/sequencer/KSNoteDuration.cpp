#include "model/sequencer/KSNoteDuration.h"

#include "model/sequencer/KSGategridLockUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

bool KSNoteDuration::isFree (const KSNote& note, const BlockLocks& locks, int stepsCount, int blockCount, bool blocksLocked) noexcept
{
    return ! note.empty && ! note.locked && note.step < riffLength
        && ! (blocksLocked && KSGategridLockUtils::touchesLockedBlock (note, locks, stepsCount, blockCount));
}

void KSNoteDuration::stretch (KSNoteList& notes, int percent, const BlockLocks& locks, int stepsCount, int blockCount) noexcept
{
    const int n = std::clamp (blockCount, 1, KSGategridLockUtils::maxBlocks);

    // The boundaries come from the list as it was before the call: the starts of its notes
    // that are not empty, and the starts of the locked blocks, each sorted once, so that a
    // note's boundary is one binary search (n log n in all instead of n squared).
    std::array<int, maxLaneNotes> starts {};
    std::size_t numStarts = 0;

    for (const auto& other : notes)
        if (! other.empty)
            starts[numStarts++] = other.step;

    std::sort (starts.begin(), starts.begin() + static_cast<std::ptrdiff_t> (numStarts));

    std::array<int, KSGategridLockUtils::maxBlocks> blockStarts {};
    std::size_t numBlockStarts = 0;

    for (int b = 0; b < n; ++b)
        if (locks[static_cast<std::size_t> (b)])
            blockStarts[numBlockStarts++] = KSGategridLockUtils::getLockRange (b, stepsCount, blockCount).getStart() * 100;

    std::sort (blockStarts.begin(), blockStarts.begin() + static_cast<std::ptrdiff_t> (numBlockStarts));

    const auto firstAfter = [] (const auto& sorted, std::size_t count, int start)
    {
        const auto end = sorted.begin() + static_cast<std::ptrdiff_t> (count);
        const auto found = std::upper_bound (sorted.begin(), end, start);
        return found != end ? *found : riffLength;
    };

    const auto blocksLocked = KSGategridLockUtils::anyBlockLocked (locks, blockCount);

    for (auto& note : notes)
    {
        if (! isFree (note, locks, stepsCount, blockCount, blocksLocked))
            continue;

        const int start = note.step;
        const int boundary = std::min ({ riffLength,
                                         firstAfter (starts, numStarts, start),
                                         firstAfter (blockStarts, numBlockStarts, start) });

        const int gap = std::max (0, boundary - (start + note.length));
        const auto added = std::nearbyint (static_cast<float> (percent) * static_cast<float> (gap) / 100.0f);
        note.length = static_cast<std::uint16_t> (note.length + static_cast<int> (added));
    }
}

KSNoteList KSNoteDuration::unstretch (const KSNoteList& current, const KSNoteList& before, const KSNoteList& after,
                                      const BlockLocks& locks, int stepsCount, int blockCount) noexcept
{
    KSNoteList result (current);

    // A duration that changed no note (0 %, or every note bound) gives each note back the
    // length it has: a note only takes the before-length of an after-note equal to it.
    static_assert (std::has_unique_object_representations_v<KSNote>);

    if (before.size() == after.size()
        && std::memcmp (before.data(), after.data(), before.size() * sizeof (KSNote)) == 0)
        return result;

    const auto comparable = std::min (before.size(), after.size());

    // The after-list sorted by the compared fields, equal notes by their index: a note's
    // first match is one binary search.
    struct Key
    {
        std::uint64_t fields;
        std::size_t index;

        bool operator< (const Key& other) const noexcept
        {
            return fields != other.fields ? fields < other.fields : index < other.index;
        }
    };

    const auto fieldsOf = [] (const KSNote& note) noexcept
    {
        return (static_cast<std::uint64_t> (note.step) << 32) | (static_cast<std::uint64_t> (note.length) << 16)
             | (static_cast<std::uint64_t> (note.pitch) << 2) | (note.empty ? 2u : 0u) | (note.splitByRotation ? 1u : 0u);
    };

    std::array<Key, maxLaneNotes> keys {};

    for (std::size_t k = 0; k < comparable; ++k)
        keys[k] = { fieldsOf (after[k]), k };

    const auto keysEnd = keys.begin() + static_cast<std::ptrdiff_t> (comparable);
    std::sort (keys.begin(), keysEnd);

    // Where each after-note's key sorted to: a note that equals the after-note at its own
    // place (the lane unchanged since its duration was applied) finds its first match from
    // there, going back over equal keys, instead of by a search.
    std::array<std::size_t, maxLaneNotes> sortedPlace {};

    for (std::size_t k = 0; k < comparable; ++k)
        sortedPlace[keys[k].index] = k;

    const auto blocksLocked = KSGategridLockUtils::anyBlockLocked (locks, blockCount);

    for (std::size_t i = 0; i < result.size(); ++i)
    {
        auto& note = result[i];

        if (note.locked || (blocksLocked && KSGategridLockUtils::touchesLockedBlock (note, locks, stepsCount, blockCount)))
            continue;

        const auto fields = fieldsOf (note);
        auto found = keysEnd;

        if (i < comparable && keys[sortedPlace[i]].fields == fields)
        {
            found = keys.begin() + static_cast<std::ptrdiff_t> (sortedPlace[i]);

            while (found != keys.begin() && (found - 1)->fields == fields)
                --found;
        }
        else
        {
            found = std::lower_bound (keys.begin(), keysEnd, Key { fields, 0 });
        }

        if (found != keysEnd && found->fields == fields)
            note.length = before[found->index].length;
    }

    return result;
}
