/*
 * Keeps one global volume, density and bend lane and pushes changes to it into the sequencer
 * lanes, next to a few settings shared by all lanes. An edit stores the global value first, then
 * writes the lanes, then tells the listeners. The randomisers go the other way: lane 0 generates a
 * pattern, its result becomes the global lane, and lanes 1 and up receive it. Global volume and
 * density are atomics, while the global bend list has its own spin lock, which is released before
 * a lane lock is requested. Volume also has per-lane override flags that let a step keep its own
 * value.
 */
#include "model/KSManager.h"

#include "KSMessageThread.h"
#include "KSThreadRandom.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

// The global volume, density and bend lanes and the settings that apply to all lanes. The
// lane operations take no model lock: each lane is written under its own lock, one lane at a
// time. The three randomisers also run on the audio thread (from inside lane 0's rendering for
// its volume and bend infinity); there they do not allocate, and they never wait for another
// lane's lock (writeLanesWithoutWaiting), since the thread holding it may be waiting for lane
// 0's.

namespace
{
    /** A copy of a bend lane taken to write it into the lanes; inline for a full lane. */
    using BendBuffer = boost::container::small_vector<KSBend, numLaneSteps>;

    // The lock spans the read and the store, because the whole step record is written back: a
    // field changed by another thread in between would be overwritten with its old value. Callers
    // may hold the lane's lock already, since it is recursive.
    void writeStepVolume (KSSequencer& lane, std::size_t step, std::uint8_t volume)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        auto record = lane.getSteps()[step];
        record.volume = volume;
        lane.setStep (static_cast<std::uint8_t> (step), record, false, false);
    }

    // Counterpart of writeStepVolume(), with the same need to keep the read and the store under
    // one lock.
    void writeStepDensity (KSSequencer& lane, std::size_t step, std::uint8_t density)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        auto record = lane.getSteps()[step];
        record.density = density;
        lane.setStep (static_cast<std::uint8_t> (step), record, false, false);
    }

    // The answer holds only for the moment of the call, as the lock is released on return. A
    // caller that must act on the flag without a gap takes the lane's lock itself, as
    // setGlobalVolume() does for its lane loop.
    bool hasManualOverride (KSSequencer& lane, std::size_t step)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        return lane.getManualVolumeOverrides()[step];
    }

    void clearManualOverrides (KSSequencer& lane)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        auto& overrides = lane.getManualVolumeOverrides();

        // The flags are written only if at least one is set, so a lane without overrides is left
        // untouched.
        if (std::any_of (overrides.begin(), overrides.end(), [] (bool set) { return set; }))
            overrides.fill (false);
    }

    bool isVolumeBypassed (KSSequencer& lane)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        return lane.isBypassVolume();
    }

    // Both callers hold globalBendsLock here, so no reader sees the list half sorted.
    void sortByStart (KSBendList& bends)
    {
        // Bends with the same start keep no particular order.
        std::sort (bends.begin(), bends.end(), [] (const KSBend& a, const KSBend& b) { return a.step < b.step; });
    }

    // The tolerance grows with the larger operand: for 2.0 and 2.1 it is about 4.4e-16, so a
    // difference of 0.1 counts as a change. The first test covers equal values and values so near
    // zero that the scaled tolerance would vanish.
    bool approximatelyEqual (double a, double b) noexcept
    {
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<double>::min()
            || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
}

//==============================================================================
KSBendList KSManager::makeBendStorage()
{
    // Room for a full lane is reserved up front, so that later assigning up to numLaneSteps bends
    // under the spin lock needs no allocation.
    KSBendList storage;
    storage.reserve (numLaneSteps);
    return storage;
}

KSBendList KSManager::getGlobalBends() const
{
    // The copy gets its memory before the lock is taken, which keeps the allocation for a full
    // lane out of the time other threads may spin.
    KSBendList copy;
    copy.reserve (numLaneSteps);

    const juce::SpinLock::ScopedLockType sl (globalBendsLock);
    copy.assign (globalBends.begin(), globalBends.end());
    return copy;
}

void KSManager::copyGlobalLanesInto (std::array<std::uint8_t, 128>& volume, std::array<std::uint8_t, 128>& density, KSBendList& bends) const
{
    // The parameters spell out 128 while the loops run to numLaneSteps. A different lane length
    // must fail to compile here instead of running past the arrays.
    static_assert (numLaneSteps == 128);

    for (std::size_t i = 0; i < numLaneSteps; ++i)
    {
        // Each step is read on its own, so a write during the loop can leave old and new steps
        // side by side in the copy.
        volume[i] = globalVolume[i].load (std::memory_order_relaxed);
        density[i] = globalDensity[i].load (std::memory_order_relaxed);
    }

    const juce::SpinLock::ScopedLockType sl (globalBendsLock);
    bends.assign (globalBends.begin(), globalBends.end());
}

// Replaces the global lanes only and leaves the sequencer lanes as they are;
// syncStepValuesAcrossRiffs() is what carries the global values into them.
void KSManager::restoreGlobalLanes (const std::array<std::uint8_t, 128>& volume, const std::array<std::uint8_t, 128>& density, const KSBendList& bends)
{
    for (std::size_t i = 0; i < numLaneSteps; ++i)
    {
        globalVolume[i].store (volume[i], std::memory_order_relaxed);
        globalDensity[i].store (density[i], std::memory_order_relaxed);
    }

    {
        // The inner scope ends the lock before the listeners run. A juce::SpinLock is not
        // re-entrant, so a listener calling getGlobalBends() under it would spin forever.
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);
        globalBends.assign (bends.begin(), bends.end());
    }

    notifyGlobalVolumeChanged();
    listeners.call (&Listener::globalDensityChanged);
    listeners.call (&Listener::globalBendsChanged);
}

template <typename Write>
void KSManager::writeLanesWithoutWaiting (std::uint8_t firstLane, GlobalLaneKind kind, const Write& write)
{
    // Only the message thread may wait for a lane. Every other thread tries each lock once and
    // marks the lanes it could not get.
    const auto onMessageThread = KSMessageThread::isCurrentThread();
    std::array<bool, numSequencers> deferred {};
    bool anyDeferred = false;

    // A caller passes 1 as the first lane when lane 0 is the source of the values and so already
    // holds them.
    for (auto i = firstLane; i < numSequencers; ++i)
    {
        auto* lane = sequencers[i].get();

        if (lane == nullptr)
            continue;

        if (onMessageThread)
        {
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());
            write (*lane);
            continue;
        }

        // The lock is held while write() runs, so the helpers inside it take it a second time on
        // the same thread, which the recursive lock allows.
        const KSRecursiveLock::ScopedTryLockType tl (lane->getLock());

        if (tl.isLocked())
            write (*lane);
        else
            deferred[i] = anyDeferred = true;
    }

    if (! anyDeferred)
        return;

    // The posted record holds no copy of the lane's values (they do not fit a record): the
    // message thread writes the global lane as it is then, which is this write's value or a
    // newer one. It changes the lanes' stored values, so it is a kept job.
    KSMessageThreadQueue::getInstance().postKept ([weakSelf = std::weak_ptr<KSManager*> (asyncSelf), deferred, kind]
                                              {
                                                  // The job may run after the manager has gone. The
                                                  // weak pointer then yields null and the job ends
                                                  // without touching anything.
                                                  auto self = weakSelf.lock();

                                                  if (self == nullptr)
                                                      return;

                                                  // Starting at 0 is fine for any first lane, because
                                                  // lanes before it were never marked. The slots are
                                                  // looked up again here, since the job runs later
                                                  // than the loop that marked them.
                                                  for (std::uint8_t i = 0; i < numSequencers; ++i)
                                                      if (auto* lane = (*self)->sequencers[i].get(); lane != nullptr && deferred[i])
                                                          (*self)->writeGlobalLaneInto (*lane, kind);
                                              });
}

// Second half of writeLanesWithoutWaiting(), for the lanes that were busy. It waits for the lane,
// so it belongs on the message thread.
void KSManager::writeGlobalLaneInto (KSSequencer& lane, GlobalLaneKind kind)
{
    const KSRecursiveLock::ScopedLockType sl (lane.getLock());

    switch (kind)
    {
        case GlobalLaneKind::bends:
        {
            // The bends are copied out so that the spin lock is free again before the lane is
            // changed. The order here, lane lock first and bend lock inside it, is the one
            // randomizeGlobalBends() uses too; taking them the other way round could deadlock.
            BendBuffer bends;
            {
                const juce::SpinLock::ScopedLockType bl (globalBendsLock);
                bends.assign (globalBends.begin(), globalBends.end());
            }

            lane.clearBends();

            for (const auto& bend : bends)
                lane.appendBend (bend);

            break;
        }

        case GlobalLaneKind::volume:
            for (std::size_t step = 0; step < numLaneSteps; ++step)
                writeStepVolume (lane, step, globalVolume[step].load());

            // Each step now holds the global value, so no step counts as overridden any more.
            clearManualOverrides (lane);
            break;

        case GlobalLaneKind::density:
            for (std::size_t step = 0; step < numLaneSteps; ++step)
                writeStepDensity (lane, step, globalDensity[step].load());

            break;
    }
}

void KSManager::copyGlobalBendsIntoLanes (std::uint8_t firstLane)
{
    // The snapshot lets the global list change while the lanes are written. Its storage is inline
    // up to numLaneSteps bends, so neither this copy nor the one in the lambda allocates for a
    // full lane on the audio thread.
    BendBuffer bends;
    {
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);
        bends.assign (globalBends.begin(), globalBends.end());
    }

    writeLanesWithoutWaiting (firstLane, GlobalLaneKind::bends, [bends] (KSSequencer& lane)
    {
        // Both branches below add to or replace an emptied list, so a lane's own bends do not
        // survive a global change.
        lane.clearBends();

        if (KSMessageThread::isCurrentThread())
        {
            for (const auto& bend : bends)
                lane.appendBend (bend);
        }
        else
        {
            // Off the message thread the notification of clearBends() is posted, so the
            // views see the whole list; writing it directly into the lane's reserved list
            // spares the allocating sort of each appendBend() on the audio thread. The
            // global list is sorted by start already, as appendBend() would keep it.
            lane.getBends().assign (bends.begin(), bends.end());
        }
    });
}

//==============================================================================
void KSManager::setGlobalVolume (std::uint8_t step, std::uint8_t value, bool notify, bool respectOverrides)
{
    if (step >= numLaneSteps)
        return;

    // Without respect for overrides each lane gets the value, but the override flags stay set and
    // still count in a later call that respects them.
    if (! respectOverrides)
    {
        globalVolume[step].store (value);

        for (auto& lane : sequencers)
            if (lane != nullptr)
                writeStepVolume (*lane, step, value);
    }
    else
    {
        // A step that lane 0 overrides keeps its global value too.
        if (sequencers[0] == nullptr || ! hasManualOverride (*sequencers[0], step))
            globalVolume[step].store (value);

        // Each lane decides for itself. If lane 0 overrides step 5 and lane 1 does not, a new
        // value of 90 leaves the global value and lane 0 alone, yet lane 1 gets 90.
        for (auto& lane : sequencers)
        {
            if (lane == nullptr)
                continue;

            // Held over both the test and the write, so no override can be set between them and
            // then be overwritten.
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());

            if (! lane->getManualVolumeOverrides()[step])
                writeStepVolume (*lane, step, value);
        }
    }

    if (notify)
        notifyGlobalVolumeChanged();

    markHostStateChanged();
}

// Writes the value to the global lane and all lanes and flags the step in each of them. From then
// on setGlobalVolume() with respectOverrides leaves the step alone until the flags are cleared.
void KSManager::setManualGlobalVolumeOverride (std::uint8_t step, std::uint8_t value, bool notify)
{
    if (step >= numLaneSteps)
        return;

    globalVolume[step].store (value);

    for (auto& lane : sequencers)
    {
        if (lane == nullptr)
            continue;

        writeStepVolume (*lane, step, value);

        const KSRecursiveLock::ScopedLockType sl (lane->getLock());
        lane->getManualVolumeOverrides()[step] = true;
    }

    if (notify)
        notifyGlobalVolumeChanged();

    markHostStateChanged();
}

// Drops the flags only: the volumes stay as they are until the next global write reaches them.
void KSManager::clearManualGlobalVolumeOverrides (bool notify)
{
    for (auto& lane : sequencers)
        if (lane != nullptr)
            clearManualOverrides (*lane);

    if (notify)
        notifyGlobalVolumeChanged();

    markHostStateChanged();
}

void KSManager::nudgeGlobalVolume (int delta)
{
    for (std::uint8_t step = 0; step < numLaneSteps; ++step)
    {
        // Clamping loses the distance beyond the ends: 120 nudged by 10 becomes 127, and nudging
        // back by 10 gives 117. The lanes receive the new global value, not their own volume
        // shifted.
        const auto next = juce::jlimit (0, 127, static_cast<int> (getGlobalVolume (step)) + delta);
        // Notification is requested for the last step only, so listeners hear of the whole nudge
        // once and after all steps are written.
        setGlobalVolume (step, static_cast<std::uint8_t> (next), step == numLaneSteps - 1, false);
    }
}

void KSManager::setGlobalVolumeAll (std::uint8_t value, bool notify)
{
    // While lane 0 plays its own velocities the global volume lane is not in use.
    if (sequencers[0] != nullptr && isVolumeBypassed (*sequencers[0]))
        return;

    for (auto& v : globalVolume)
        v.store (value);

    for (auto& lane : sequencers)
    {
        if (lane == nullptr)
            continue;

        for (std::size_t step = 0; step < numLaneSteps; ++step)
            writeStepVolume (*lane, step, value);

        // Unlike single-step writes, setting the whole lane also ends the manual overrides.
        clearManualOverrides (*lane);
    }

    if (notify)
        notifyGlobalVolumeChanged();

    markHostStateChanged();
}

void KSManager::randomizeGlobalVolume()
{
    auto* laneZero = sequencers[0].get();

    if (laneZero == nullptr || isVolumeBypassed (*laneZero))
        return;

    // Lane 0 serves as the generator: the new volumes are read back from its steps below and then
    // spread to the global lane and the other lanes.
    laneZero->generatePattern (KSMode::volume);

    // A copy on the stack, so lane 0's lock taken here is not needed while the other lanes are
    // written, and nothing is allocated.
    std::array<std::uint8_t, numLaneSteps> volumes {};
    {
        const KSRecursiveLock::ScopedLockType sl (laneZero->getLock());

        for (std::size_t step = 0; step < numLaneSteps; ++step)
            volumes[step] = laneZero->getSteps()[step].volume;
    }

    // Must come before the lanes are written: a busy lane is filled later from globalVolume, and
    // would otherwise get the values from before this randomisation.
    for (std::size_t step = 0; step < numLaneSteps; ++step)
        globalVolume[step].store (volumes[step]);

    writeLanesWithoutWaiting (1, GlobalLaneKind::volume, [volumes] (KSSequencer& lane)
    {
        for (std::size_t step = 0; step < numLaneSteps; ++step)
            writeStepVolume (lane, step, volumes[step]);

        clearManualOverrides (lane);
    });

    // Lane 0 is skipped by the call above, so its flags are cleared separately.
    clearManualOverrides (*laneZero);

    notifyGlobalVolumeChanged();
    markHostStateChanged();
}

//==============================================================================
void KSManager::setGlobalDensity (std::uint8_t step, std::uint8_t value, bool notify)
{
    if (step >= numLaneSteps)
        return;

    globalDensity[step].store (value);

    // Density is written without looking at the manual override flags, which apply to volume
    // alone.
    for (auto& lane : sequencers)
        if (lane != nullptr)
            writeStepDensity (*lane, step, value);

    if (notify)
        listeners.call (&Listener::globalDensityChanged);

    markHostStateChanged();
}

void KSManager::setGlobalDensityAll (std::uint8_t value, bool notify)
{
    for (auto& d : globalDensity)
        d.store (value);

    for (auto& lane : sequencers)
        if (lane != nullptr)
            for (std::size_t step = 0; step < numLaneSteps; ++step)
                writeStepDensity (*lane, step, value);

    if (notify)
        listeners.call (&Listener::globalDensityChanged);
}

// Works like randomizeGlobalVolume(), but without the volume bypass test and without flags to
// clear.
void KSManager::randomizeGlobalDensity()
{
    auto* laneZero = sequencers[0].get();

    if (laneZero == nullptr)
        return;

    laneZero->generatePattern (KSMode::density);

    std::array<std::uint8_t, numLaneSteps> densities {};
    {
        const KSRecursiveLock::ScopedLockType sl (laneZero->getLock());

        for (std::size_t step = 0; step < numLaneSteps; ++step)
            densities[step] = laneZero->getSteps()[step].density;
    }

    // Stored ahead of the lane writes for the same reason as the volumes: a lane handled later
    // reads globalDensity.
    for (std::size_t step = 0; step < numLaneSteps; ++step)
        globalDensity[step].store (densities[step]);

    writeLanesWithoutWaiting (1, GlobalLaneKind::density, [densities] (KSSequencer& lane)
    {
        for (std::size_t step = 0; step < numLaneSteps; ++step)
            writeStepDensity (lane, step, densities[step]);
    });

    listeners.call (&Listener::globalDensityChanged);
}

//==============================================================================
void KSManager::appendGlobalBend (const KSBend& bend)
{
    {
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);
        globalBends.push_back (bend);
        sortByStart (globalBends);
    }

    // Called after the inner scope, as the copy takes globalBendsLock itself and would spin
    // forever if it were still held.
    copyGlobalBendsIntoLanes (0);
    listeners.call (&Listener::globalBendsChanged);
}

void KSManager::setGlobalBend (std::uint8_t index, const KSBend& bend)
{
    {
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);

        if (index >= globalBends.size())
            return;

        globalBends[index] = bend;
        // The index is a position in the sorted list and may change here. With starts 0, 8 and 16,
        // moving bend 0 to 12 gives 8, 12 and 16, so the edited bend is now at index 1.
        sortByStart (globalBends);
    }

    copyGlobalBendsIntoLanes (0);
    listeners.call (&Listener::globalBendsChanged);
}

void KSManager::removeGlobalBend (std::uint8_t index)
{
    {
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);

        if (index >= globalBends.size())
            return;

        // Erasing keeps the remaining bends in order, so no sort is needed, but the indices after
        // the removed one drop by one.
        globalBends.erase (globalBends.begin() + index);
    }

    copyGlobalBendsIntoLanes (0);
    listeners.call (&Listener::globalBendsChanged);
}

void KSManager::clearGlobalBends()
{
    {
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);
        globalBends.clear();
    }

    for (auto& lane : sequencers)
        if (lane != nullptr)
            lane->clearBends();

    listeners.call (&Listener::globalBendsChanged);
}

void KSManager::randomizeGlobalBends()
{
    auto* laneZero = sequencers[0].get();

    if (laneZero == nullptr)
        return;

    laneZero->generatePattern (KSMode::bend);

    // Lane 0's bends in its own order; the reserved list holds a full lane without
    // allocating.
    {
        // The lane lock protects the referenced list for as long as it is read; the bend lock is
        // taken inside it, never around it.
        const KSRecursiveLock::ScopedLockType laneLock (laneZero->getLock());
        const auto& bends = laneZero->getBends();
        const juce::SpinLock::ScopedLockType sl (globalBendsLock);
        globalBends.assign (bends.begin(), bends.end());
    }

    // Lane 0 already holds these bends, so the copy starts at lane 1.
    copyGlobalBendsIntoLanes (1);
    listeners.call (&Listener::globalBendsChanged);
}

//==============================================================================
void KSManager::syncStepValuesAcrossRiffs()
{
    for (auto& lane : sequencers)
    {
        if (lane == nullptr)
            continue;

        {
            // One lock covers the discard and all steps, so another thread holding this lane's
            // lock finds it either before or after the sync, not halfway.
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());

            // The lanes now follow the loaded lane 0: volumes an earlier generation could
            // not write yet must not land on them later.
            discardDeferredVolumeWrites (lane->getIndex());

            for (std::size_t step = 0; step < numLaneSteps; ++step)
            {
                // Volume and density go into one record, so each step needs a single setStep()
                // instead of one per value.
                auto record = lane->getSteps()[step];
                record.volume = globalVolume[step].load();
                record.density = globalDensity[step].load();
                lane->setStep (static_cast<std::uint8_t> (step), record, false, false);
            }
        }
    }

    copyGlobalBendsIntoLanes (0);

    notifyGlobalVolumeChanged();
    listeners.call (&Listener::globalDensityChanged);
    listeners.call (&Listener::globalBendsChanged);
}

//==============================================================================
void KSManager::setGlobalOctaveState (std::uint8_t octave)
{
    // Values above 4 are limited before the comparison, so asking for 9 while the state is 4
    // returns without a notification.
    const auto limited = std::min<std::uint8_t> (octave, 4);

    if (limited == globalOctaveState.load())
        return;

    // Taken only once a real change is certain, so repeated calls with the same value do not take
    // the callback lock.
    const ScopedCallbackLock cl (processor);
    globalOctaveState.store (limited);
    listeners.call (&Listener::globalOctaveChanged, limited);
    markHostStateChanged();
}

void KSManager::setGlobalPlaybackSpeedMultiplier (double multiplier)
{
    // A value that is not a number would stop every lane's clock.
    if (std::isnan (multiplier))
        return;

    // The NaN test has to come first, because std::clamp would pass such a value through.
    // Infinities need no test: they end up at 0.25 or 4.0.
    const auto limited = std::clamp (multiplier, 0.25, 4.0);

    // The limited value is what gets compared: a request for 8.0 becomes 4.0 and changes nothing
    // if 4.0 is already set.
    if (approximatelyEqual (limited, globalPlaybackSpeedMultiplier.load()))
        return;

    const ScopedCallbackLock cl (processor);
    globalPlaybackSpeedMultiplier.store (limited);
    listeners.call (&Listener::globalPlaybackSpeedChanged, limited);
    markHostStateChanged();
}

void KSManager::setGlobalQuantization (KSNoteLength noteLength)
{
    // One lock spans the loop, so all lanes change under the same hold. No global value is stored
    // here, so there is none to compare with for an early return.
    const ScopedCallbackLock cl (processor);

    for (auto& lane : sequencers)
        if (lane != nullptr)
            lane->setQuantization (noteLength, true);
}

void KSManager::setLinkGategridRandomizationToMainRandom (bool linked)
{
    // An unchanged setting returns early, without the lock, a notification or marking the host
    // state.
    if (linked == linkGategridRandomizationToMainRandom.load())
        return;

    const ScopedCallbackLock cl (processor);
    linkGategridRandomizationToMainRandom.store (linked);
    listeners.call (&Listener::linkGategridRandomizationToMainRandomChanged, linked);
    markHostStateChanged();
}

void KSManager::setLinkRootGhostFillRandomizationToMainRandom (bool linked)
{
    if (linked == linkRootGhostFillRandomizationToMainRandom.load())
        return;

    const ScopedCallbackLock cl (processor);
    linkRootGhostFillRandomizationToMainRandom.store (linked);
    listeners.call (&Listener::linkRootGhostFillRandomizationToMainRandomChanged, linked);
    markHostStateChanged();
}

void KSManager::randomizeRootGhostFillForSelectedAndLinked()
{
    // nextInt (101) yields 0 to 100, both included. The draw happens once, before the loop, so all
    // selected and linked lanes share the same percentage.
    const auto percent = static_cast<std::uint8_t> (KSThreadRandom::draw ([] (juce::Random& r) { return r.nextInt (101); }));

    forEachSelectedAndLinkedSequences ([percent] (KSSequencer& lane)
    {
        lane.getDice().setRootGhostFillPercent (percent);
    });

    markHostStateChanged();
}
