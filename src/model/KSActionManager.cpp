#include "model/KSActionManager.h"

#include "model/KSManager.h"

#include <algorithm>

namespace
{
    using HistoryLock = KSRecursiveLock::ScopedLockType;
    using LaneLock = KSRecursiveLock::ScopedLockType;
    using LaneExtras = KSActionManager::Snapshot::LaneExtras;

    /** Copies what LaneExtras holds of the lane; the caller holds the lane lock, the dice
        lock is taken after it, as everywhere.
    */
    void captureExtras (KSSequencer& lane, LaneExtras& extras)
    {
        auto& dice = lane.getDice();
        const LaneLock dl (dice.getLock());

        extras.mute = lane.isMuted();
        extras.solo = lane.isSoloed();
        extras.tuneOffset = lane.getTuneOffset();
        extras.noteLengthScaleDepth = lane.getNoteLengthScaleDepth();
        extras.noteLengthScaleHistory = lane.getNoteLengthScaleHistory();
        extras.diceNoteLengthPercent = dice.getNoteLengthPercent();
        extras.diceBypassArticulation = dice.isBypassArticulation();
    }

    /** Mute and solo through the lane's setters (each pushes its host parameter and tells
        its listeners). Muting clears solo and soloing clears mute, so the flags that go off
        are set first.
    */
    void restoreMuteAndSolo (KSSequencer& lane, const LaneExtras& extras)
    {
        if (! extras.mute)
            lane.setMute (false, true);

        if (! extras.solo)
            lane.setSolo (false, true);

        if (extras.mute)
            lane.setMute (true, true);

        if (extras.solo)
            lane.setSolo (true, true);
    }

    /** The rest of the extras, after the lane's snapshot, and the steps past the steps
        count: the snapshot's notes rewrote their volumes.
    */
    void restoreExtras (KSSequencer& lane, const KSSequencerSnapshot& snapshot, const LaneExtras& extras)
    {
        lane.setStepsPastCount (snapshot.steps);
        lane.setNoteLengthScaleState (extras.noteLengthScaleDepth, extras.noteLengthScaleHistory);
        lane.setTuneOffset (extras.tuneOffset, true);

        auto& dice = lane.getDice();
        dice.setNoteLengthPercent (extras.diceNoteLengthPercent);
        dice.setBypassArticulation (extras.diceBypassArticulation);
    }
}

//==============================================================================
KSActionManager::KSActionManager (KSManager& owningManager)
    : manager (owningManager)
    , storage (poolSize)
{
    for (auto it = storage.rbegin(); it != storage.rend(); ++it)
    {
        // Room for full lanes, so that an undo step opened on the audio thread (a MIDI-mapped
        // command) copies the lanes without allocating.
        for (auto& lane : it->sequencers)
            lane = makeSequencerSnapshotStorage();

        it->globalBends.reserve (128);

        freeSnapshots.push_back (&*it);
    }
}

KSActionManager::~KSActionManager() = default;

//==============================================================================
void KSActionManager::reset()
{
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
    const HistoryLock hl (historyLock);

    releaseAll (undoStack);
    releaseAll (redoStack);
    depth = 0;
}

void KSActionManager::startAction()
{
    Snapshot* entry = nullptr;

    {
        const HistoryLock hl (historyLock);

        if (depth > 0)
        {
            ++depth;
            return;
        }

        depth = 1;
        entry = takeFreeSnapshot();
    }

    // Every snapshot in use (only when actions are opened and closed unevenly from two
    // threads): the action counts, but records nothing.
    if (entry == nullptr)
        return;

    // Captured without the history lock, so the lock is never held while a lane lock is
    // awaited. Another action meanwhile is nested in this one (the depth is already 1).
    try
    {
        saveState (*entry);
    }
    catch (...)
    {
        // The action was not opened.
        const HistoryLock hl (historyLock);
        releaseSnapshot (entry);
        depth = std::max (0, depth - 1);
        throw;
    }

    const HistoryLock hl (historyLock);

    releaseAll (redoStack);

    // An equal newest entry means the previous action changed nothing: it already
    // describes the present.
    if (! undoStack.empty() && *undoStack.back() == *entry)
        releaseSnapshot (entry);
    else
        undoStack.push_back (entry);

    while (undoStack.size() > maxUndoSteps)
    {
        releaseSnapshot (undoStack.front());
        undoStack.erase (undoStack.begin());
    }
}

void KSActionManager::endAction()
{
    const HistoryLock hl (historyLock);

    if (depth > 0)
        --depth;
}

//==============================================================================
void KSActionManager::saveState (Snapshot& snapshot) const
{
    snapshot.lockKeyAndScale = manager.getLockKeyAndScale();

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* lane = manager.getSequencer (i))
        {
            // One hold of the lane lock for both, so they describe the same moment.
            const LaneLock ll (lane->getLock());
            captureSequencerSnapshotInto (*lane, snapshot.sequencers[i]);
            captureExtras (*lane, snapshot.laneExtras[i]);
        }
    }

    manager.copyGlobalLanesInto (snapshot.globalVolume, snapshot.globalDensity, snapshot.globalBends);
}

void KSActionManager::undo()
{
    swapWithPresent (undoStack, redoStack);
}

void KSActionManager::redo()
{
    swapWithPresent (redoStack, undoStack);
}

void KSActionManager::swapWithPresent (SnapshotList& from, SnapshotList& to)
{
    // The audio thread is paused from here to the end: it can neither render a lane half
    // restored nor open an action meanwhile.
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());

    Snapshot* present = nullptr;

    {
        const HistoryLock hl (historyLock);
        depth = 0;

        if (from.empty())
            return;

        present = takeFreeSnapshot();

        if (present == nullptr)
            return;
    }

    try
    {
        saveState (*present);
    }
    catch (...)
    {
        const HistoryLock hl (historyLock);
        releaseSnapshot (present);
        throw;
    }

    Snapshot* target = nullptr;

    {
        const HistoryLock hl (historyLock);

        if (from.empty())
        {
            releaseSnapshot (present);
            return;
        }

        to.push_back (present);
        target = from.back();
        from.pop_back();
    }

    // The restored entry is out of both stacks while it is applied (listeners run inside
    // and may open an action of their own); it becomes free afterwards, also on a throw.
    struct ReleaseAfterRestore
    {
        KSActionManager& history;
        Snapshot* snapshot;

        ~ReleaseAfterRestore()
        {
            const HistoryLock hl (history.historyLock);
            history.releaseSnapshot (snapshot);
        }
    };

    const ReleaseAfterRestore release { *this, target };
    restore (*target);
}

void KSActionManager::restore (const Snapshot& snapshot)
{
    manager.setLockKeyAndScale (snapshot.lockKeyAndScale);

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* lane = manager.getSequencer (i))
        {
            // Volumes kept for the lane from an earlier generation belong to the pattern
            // being replaced.
            manager.discardDeferredVolumeWrites (i);

            // Mute and solo first: unmuting sets the lane's active flag, which the snapshot
            // then gives its captured value.
            restoreMuteAndSolo (*lane, snapshot.laneExtras[i]);
            applySequencerSnapshot (*lane, snapshot.sequencers[i], KSSequencerSnapshotApplyMode::Full);
            restoreExtras (*lane, snapshot.sequencers[i], snapshot.laneExtras[i]);
        }
    }

    // The lanes hold copies of the global lanes; without these an undone edit of a global
    // lane still showed, and a state saved afterwards wrote it back into the lanes at load.
    manager.restoreGlobalLanes (snapshot.globalVolume, snapshot.globalDensity, snapshot.globalBends);
}

//==============================================================================
std::size_t KSActionManager::getNumUndoSteps() const
{
    const HistoryLock hl (historyLock);
    return undoStack.size();
}

std::size_t KSActionManager::getNumRedoSteps() const
{
    const HistoryLock hl (historyLock);
    return redoStack.size();
}

int KSActionManager::getDepth() const
{
    const HistoryLock hl (historyLock);
    return depth;
}

//==============================================================================
KSActionManager::Snapshot* KSActionManager::takeFreeSnapshot() noexcept
{
    if (freeSnapshots.empty())
        return nullptr;

    auto* snapshot = freeSnapshots.back();
    freeSnapshots.pop_back();
    return snapshot;
}

void KSActionManager::releaseSnapshot (Snapshot* snapshot) noexcept
{
    freeSnapshots.push_back (snapshot);
}

void KSActionManager::releaseAll (SnapshotList& list) noexcept
{
    for (auto* snapshot : list)
        releaseSnapshot (snapshot);

    list.clear();
}
