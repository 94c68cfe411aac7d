#pragma once

#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSSequencer.h"

#include <array>
#include <cstdint>

/** Holds the locks of several lanes of one model at once, taken in ascending lane order.

    The lane locks have one order: a thread that holds a lane's lock may wait for the lock of
    a lane with a higher index, never of one with a lower index. This object keeps that order
    for the lanes it is given, whatever the calling thread already holds: a lane whose lock
    this thread holds already is entered again (the lock is recursive); a lane above every
    lane lock this thread holds is waited for; any other lane is only tried. The dice locks
    come after every lane lock: while this thread holds any lane's dice lock, every lane it
    does not hold yet is only tried. When a try fails, every lock taken here is released
    again and isLocked() is false: the caller then defers its work or gives it up. Two
    threads using it can therefore never wait for each other, from whichever lanes they
    start.

    Any thread; takes no lock beyond the lanes'; allocates nothing.
*/
class KSLaneLocks
{
public:
    static constexpr int maxLanes = 6;
    static constexpr std::uint8_t allLanes = (1u << maxLanes) - 1;

    /** Takes the locks of the lanes whose bit is set in laneMask (bit i: lane i) of a model
        (the lanes' host or the central model: anything whose getSequencer (i) gives lane i
        or null); lanes that do not exist are skipped.
    */
    template <typename Model>
    KSLaneLocks (const Model& model, std::uint8_t laneMask) noexcept
    {
        std::array<const KSRecursiveLock*, maxLanes> locks {};
        bool holdsADiceLock = false;

        for (std::uint8_t i = 0; i < maxLanes; ++i)
        {
            if (const auto* lane = model.getSequencer (i))
            {
                locks[i] = &lane->getLock();
                holdsADiceLock = holdsADiceLock || lane->getDice().getLock().isHeldByCurrentThread();
            }
        }

        take (locks, laneMask, holdsADiceLock);
    }

    /** Releases what it took, in reverse order. */
    ~KSLaneLocks();

    /** True when every asked-for lane's lock is held. */
    bool isLocked() const noexcept  { return complete; }

    /** The bit mask of one lane, or of two. */
    static constexpr std::uint8_t maskOf (std::uint8_t lane) noexcept  { return static_cast<std::uint8_t> (1u << lane); }
    static constexpr std::uint8_t maskOf (std::uint8_t a, std::uint8_t b) noexcept  { return maskOf (a) | maskOf (b); }

private:
    void take (const std::array<const KSRecursiveLock*, maxLanes>& locks, std::uint8_t laneMask, bool onlyTry) noexcept;
    void releaseAll() noexcept;

    std::array<const KSRecursiveLock*, maxLanes> taken {};
    int numTaken = 0;
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE (KSLaneLocks)
};
