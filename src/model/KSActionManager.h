#pragma once

#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSSequencerSnapshot.h"

#include <boost/container/static_vector.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class KSManager;

/**
    The undo history of one model: whole-model snapshots, not commands.

    Before each user action the outermost startAction() stores the key-and-scale lock flag,
    a snapshot of all six lanes with the lane settings that a snapshot leaves out but edits
    change as undo steps (Snapshot::LaneExtras), and the model's global volume, density and
    bend lanes; undo() and redo() swap the present with a stored snapshot. Nothing else of
    the model (gategrid, selection, dice mode) is captured or restored. At most maxUndoSteps
    entries are kept; an action that changed nothing leaves no second, identical entry; a new
    action empties the redo side.

    Threads: startAction() and endAction() run on the message thread (editor edits) and on
    the audio thread (performance actions from MIDI, inside block processing, with the
    processor's callback lock held); reset(), undo() and redo() run on the message thread and
    hold the processor's callback lock for their whole run, so the audio thread is paused
    while the lanes are restored. The stacks and the depth are guarded by a lock of the
    history's own (priority-inheriting), which is only ever held for bookkeeping: lanes are
    captured and restored outside it, so it is never held while a lane lock is awaited, and
    the audio thread waits at most for a few pointer moves and one snapshot comparison.
    Lock order: the callback lock, then the history lock; lane locks are only ever taken
    while the history lock is not held.

    Memory: every snapshot the history can ever hold is allocated when it is built (the
    storage never grows), so an action started on the audio thread copies into storage that
    exists already (the global bend lane's copy included: it has room for 128 bends); the only
    allocation left there is the copy of each lane's bend list.
*/
class KSActionManager
{
public:
    static constexpr std::size_t numLanes = 6;

    /** The most undo steps kept; the oldest is dropped beyond it. */
    static constexpr std::size_t maxUndoSteps = 64;

    /** One history entry: the model's key-and-scale lock flag and lanes 0-5. */
    struct Snapshot
    {
        /** One lane as captured (a default one holds default steps, no notes, no bends). */
        using KSSequencerState = KSSequencerSnapshot;

        /** What an undo step puts back of a lane beyond its KSSequencerSnapshot: the
            settings that the editor changes as undo steps but that remix slots leave alone,
            so the snapshot (the remix slots' stored form) does not hold them. The steps past
            the steps count are in the snapshot already; only their restore is the history's
            own. Kept in memory only, never stored; fixed-size, so copying one never
            allocates.
        */
        struct LaneExtras
        {
            bool mute = false;
            bool solo = false;
            std::int32_t tuneOffset = 0;
            std::int8_t noteLengthScaleDepth = 0;
            KSSequencer::NoteLengthScaleHistory noteLengthScaleHistory;
            std::uint8_t diceNoteLengthPercent = 0;
            bool diceBypassArticulation = false;

            bool operator== (const LaneExtras&) const = default;
        };

        bool lockKeyAndScale = true;
        std::array<KSSequencerState, numLanes> sequencers;
        std::array<LaneExtras, numLanes> laneExtras;

        /** The model's global lanes, which the lanes' own values are copies of (a state is
            saved from them, and a load writes them back into the lanes).
        */
        std::array<std::uint8_t, 128> globalVolume {};
        std::array<std::uint8_t, 128> globalDensity {};
        KSBendList globalBends;

        /** The flags are equal, every lane snapshot is equal (KSSequencerSnapshot's
            field-by-field equality) and so are the lanes' extras and the global lanes.
        */
        bool operator== (const Snapshot&) const = default;
    };

    /** Bound to the model that owns it (its lanes, its lock flag and its processor's
        callback lock). Does not touch the model: it may be built before the lanes exist.
        Message thread.
    */
    explicit KSActionManager (KSManager& owningManager);
    ~KSActionManager();

    /** Empties both stacks and closes every open action, holding the callback lock. */
    void reset();

    /** Opens an action. The outermost one (none open) empties the redo stack and appends a
        snapshot of the present state to the undo stack, unless it equals the newest entry;
        beyond maxUndoSteps the oldest entries go. A nested one only counts. Message or audio
        thread; never takes the callback lock.
    */
    void startAction();

    /** Closes one open action; nothing when none is open. Any thread. */
    void endAction();

    /** Fills snapshot with the present state: the lock flag, then lanes 0-5, each lane's
        snapshot and extras captured together under its lane and dice lock. Any thread;
        allocates nothing when the snapshot's bend lists have room (the pooled ones do).
    */
    void saveState (Snapshot& snapshot) const;

    /** Closes every open action; then, unless the undo stack is empty, saves the present
        state to the redo stack and restores the newest undo entry (the lock flag first,
        then lanes 0-5 in full, each through the lane's, its scale's and its dice's own
        setters, so listeners and host parameters follow), which leaves the stack. Holds
        the callback lock. Message thread.
    */
    void undo();

    /** The mirror image of undo(): the present state goes to the undo stack and the newest
        redo entry is restored. Neither drops equal entries nor applies the limit.
    */
    void redo();

    /** The number of entries on each stack, and the number of actions open. Any thread. */
    std::size_t getNumUndoSteps() const;
    std::size_t getNumRedoSteps() const;
    int getDepth() const;

    bool canUndo() const  { return getNumUndoSteps() > 0; }
    bool canRedo() const  { return getNumRedoSteps() > 0; }

    /** Opens an action for its scope and closes it on every way out, exceptions included. */
    class ScopedAction
    {
    public:
        explicit ScopedAction (KSActionManager& history) : actions (history)  { actions.startAction(); }
        ~ScopedAction()                                                       { actions.endAction(); }

    private:
        KSActionManager& actions;

        JUCE_DECLARE_NON_COPYABLE (ScopedAction)
    };

private:
    /** Every entry of both stacks at rest (at most maxUndoSteps in all), one being captured
        and one being restored while undo() or redo() runs, and one for an action that a
        listener opens during a restore.
    */
    static constexpr std::size_t poolSize = maxUndoSteps + 3;

    using SnapshotList = boost::container::static_vector<Snapshot*, poolSize>;

    /** Moves the newest entry of from to the present, after saving the present onto to. */
    void swapWithPresent (SnapshotList& from, SnapshotList& to);

    /** Puts snapshot back into the state it holds. The caller holds the callback lock and
        not the history lock.
    */
    void restore (const Snapshot& snapshot);

    /** A free snapshot, or null when all are in use. The caller holds historyLock. */
    Snapshot* takeFreeSnapshot() noexcept;
    /** Gives a snapshot back to the free list. The caller holds historyLock. */
    void releaseSnapshot (Snapshot* snapshot) noexcept;
    void releaseAll (SnapshotList& list) noexcept;

    KSManager& manager;

    KSRecursiveLock historyLock;
    int depth = 0;
    SnapshotList undoStack;   // oldest first
    SnapshotList redoStack;   // oldest first; the next to redo is the last
    SnapshotList freeSnapshots;

    /** The snapshots themselves; never resized, so the pointers above stay valid. */
    std::vector<Snapshot> storage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSActionManager)
};
