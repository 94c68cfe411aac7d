#include "model/sequencer/KSNoteDuration.h"

#include "model/sequencer/KSGategridLockUtils.h"

#include <algorithm>
#include <cmath>

bool KSNoteDuration::isFree (const KSNote& note, const BlockLocks& locks, int stepsCount, int blockCount) noexcept
{
    return ! note.empty && ! note.locked && note.step < riffLength
        && ! KSGategridLockUtils::touchesLockedBlock (note, locks, stepsCount, blockCount);
}

void KSNoteDuration::stretch (KSNoteList& notes, int percent, const BlockLocks& locks, int stepsCount, int blockCount) noexcept
{
    const KSNoteList before (notes);
    const int n = std::clamp (blockCount, 1, KSGategridLockUtils::maxBlocks);

    for (auto& note : notes)
    {
        if (! isFree (note, locks, stepsCount, blockCount))
            continue;

        const int start = note.step;
        int boundary = riffLength;

        for (const auto& other : before)
            if (! other.empty && other.step > start)
                boundary = std::min<int> (boundary, other.step);

        for (int b = 0; b < n; ++b)
        {
            if (! locks[static_cast<std::size_t> (b)])
                continue;

            const int blockStart = KSGategridLockUtils::getLockRange (b, stepsCount, blockCount).getStart() * 100;

            if (blockStart > start)
                boundary = std::min (boundary, blockStart);
        }

        const int gap = std::max (0, boundary - (start + note.length));
        const auto added = std::nearbyint (static_cast<float> (percent) * static_cast<float> (gap) / 100.0f);
        note.length = static_cast<std::uint16_t> (note.length + static_cast<int> (added));
    }
}

KSNoteList KSNoteDuration::unstretch (const KSNoteList& current, const KSNoteList& before, const KSNoteList& after,
                                      const BlockLocks& locks, int stepsCount, int blockCount) noexcept
{
    KSNoteList result (current);
    const auto comparable = std::min (before.size(), after.size());

    for (auto& note : result)
    {
        if (note.locked || KSGategridLockUtils::touchesLockedBlock (note, locks, stepsCount, blockCount))
            continue;

        for (std::size_t k = 0; k < comparable; ++k)
        {
            const auto& stretched = after[k];

            if (stretched.step == note.step && stretched.pitch == note.pitch && stretched.length == note.length
                && stretched.empty == note.empty && stretched.splitByRotation == note.splitByRotation)
            {
                note.length = before[k].length;
                break;
            }
        }
    }

    return result;
}
