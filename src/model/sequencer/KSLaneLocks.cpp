/*
 * Takes a model's asked-for lane locks in ascending index order and releases them last-first. Each
 * successful entry is recorded in taken, which releaseAll unwinds after a failed try or on
 * destruction.
 */
#include "model/sequencer/KSLaneLocks.h"

#include <algorithm>

void KSLaneLocks::take (const std::array<const KSRecursiveLock*, maxLanes>& locks, std::uint8_t laneMask, bool onlyTry) noexcept
{
    // Only tries: every lane counts as below one already held.
    int highestHeld = onlyTry ? maxLanes : -1;

    for (int i = 0; i < maxLanes; ++i)
        if (const auto* lock = locks[static_cast<std::size_t> (i)]; lock != nullptr && lock->isHeldByCurrentThread())
            highestHeld = i;

    for (int i = 0; i < maxLanes; ++i)
    {
        const auto* lock = locks[static_cast<std::size_t> (i)];

        if (lock == nullptr || (laneMask & (1u << i)) == 0)
            continue;

        // Lane 3 is waited for while lane 1 is the highest held; lane 0, if not held, is only
        // tried.
        if (i > highestHeld || lock->isHeldByCurrentThread())
        {
            lock->enter();
        }
        else if (! lock->tryEnter())
        {
            // Keeping a partial set would block other threads while isLocked() is false.
            releaseAll();
            return;
        }

        taken[static_cast<std::size_t> (numTaken++)] = lock;
        highestHeld = std::max (highestHeld, i);
    }

    complete = true;
}

KSLaneLocks::~KSLaneLocks()
{
    releaseAll();
}

void KSLaneLocks::releaseAll() noexcept
{
    while (numTaken > 0)
        taken[static_cast<std::size_t> (--numTaken)]->exit();
}
