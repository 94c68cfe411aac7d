/*
 * Drives a whole model through its action manager and compares the state before an action with the
 * state after undo and redo. HistoryRig turns one shuffle change into one complete action, so the
 * shuffle value tells which entry of the history is present. A starting value is set outside of an
 * action, because an action records the state it finds when it opens. LockProbe listens to a lane
 * and asks a second thread whether the callback lock is taken while a restore announces its
 * changes. The last test opens actions from two threads at once and can therefore check only
 * bounds and that the history still works afterwards.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include "model/KSActionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The undo history: whole-model snapshots, nesting, the 64-step limit, redo, and the two
// threads that open actions.

namespace
{
    using managertest::Rig;

    // juce::CriticalSection is re-entrant, so a tryEnter() on the thread that already holds the
    // lock would succeed and prove nothing. A fresh thread gets the lock only if nobody holds it,
    // and the caller counts as a holder too.
    bool isHeldByAnotherThread (const juce::CriticalSection& lock)
    {
        bool acquired = false;
        std::thread probe ([&]
        {
            acquired = lock.tryEnter();

            // The probe thread gives back what it took before it ends; otherwise the lock would
            // stay owned by a finished thread.
            if (acquired)
                lock.exit();
        });
        // Joining first makes the plain bool safe to read, since the probe's write is complete by
        // then.
        probe.join();
        return ! acquired;
    }

    /** A model and its history; each action sets lane 0's shuffle (0-100). */
    struct HistoryRig : Rig
    {
        // Bound after the Rig base is constructed, so the model exists by now. The reference is
        // valid for as long as the rig's model.
        KSActionManager& history = model->getActionManager();

        void shuffleAction (int value)
        {
            // Opened before the change, so the entry holds the old shuffle, and closed at the end
            // of the scope, after the change.
            const KSActionManager::ScopedAction action (history);
            lane (0).setShuffle (static_cast<std::uint8_t> (value), true);
        }

        // Can be const although it calls the history, because constness does not pass through the
        // reference member.
        KSActionManager::Snapshot present() const
        {
            KSActionManager::Snapshot snapshot;
            history.saveState (snapshot);
            return snapshot;
        }
    };

    /** Records, for every shuffle change of a lane, whether the callback lock was held. */
    class LockProbe : public KSSequencer::Listener
    {
    public:
        // Keeps a reference, so the lock must outlive the probe.
        explicit LockProbe (const juce::CriticalSection& callbackLock) : lock (callbackLock) {}

        // The check has to run inside the callback: by the time undo() or redo() returns, the lock
        // may be free again.
        void shuffleChanged (std::uint8_t, std::uint8_t) override
        {
            ++changes;
            allInsideLock = allInsideLock && isHeldByAnotherThread (lock);
        }

        const juce::CriticalSection& lock;
        int changes = 0;
        // Falls to false at the first change seen outside the lock and stays there. It is also
        // true when nothing was announced, so a test must check the number of changes as well.
        bool allInsideLock = true;
    };
}

//==============================================================================
TEST (KSActionManager, startsEmptyAndActionsThatChangeNothingLeaveOneEntry)
{
    HistoryRig rig;
    EXPECT_EQ (rig.history.getNumUndoSteps(), 0u);
    EXPECT_EQ (rig.history.getNumRedoSteps(), 0u);

    for (int i = 0; i < 3; ++i)
    {
        rig.history.startAction();
        rig.history.endAction();
    }

    // One entry, not zero: the first action records its state although nothing changes afterwards.
    // The other two start from that same state and add nothing.
    EXPECT_EQ (rig.history.getNumUndoSteps(), 1u);
}

TEST (KSActionManager, seventyActionsKeepTheNewestSixtyFour)
{
    HistoryRig rig;
    // With a start of 0, action n begins at shuffle n - 1 and ends at n, so no two neighbouring
    // entries are equal.
    rig.lane (0).setShuffle (0, true);

    for (int i = 0; i < 70; ++i)
        rig.shuffleAction (i + 1);

    EXPECT_EQ (rig.history.getNumUndoSteps(), KSActionManager::maxUndoSteps);

    // The entries are the states before actions 7 to 70: the oldest six are gone.
    for (int i = 0; i < 64; ++i)
        rig.history.undo();

    // The oldest entry left is the one action 7 recorded, at shuffle 6, which is 70 - 64.
    EXPECT_EQ (rig.lane (0).getShuffle(), 6);
    EXPECT_FALSE (rig.history.canUndo());
    EXPECT_EQ (rig.history.getNumRedoSteps(), 64u);

    // The undo side is empty now, so one more undo must leave the model as it is.
    rig.history.undo();
    EXPECT_EQ (rig.lane (0).getShuffle(), 6);

    for (int i = 0; i < 64; ++i)
        rig.history.redo();

    // The 64 redo steps climb from 6 back to 70 and refill the undo side to its limit.
    EXPECT_EQ (rig.lane (0).getShuffle(), 70);
    EXPECT_EQ (rig.history.getNumUndoSteps(), 64u);
}

TEST (KSActionManager, aNestedActionOpensNoStepOfItsOwn)
{
    HistoryRig rig;
    rig.lane (0).setShuffle (10, true);

    rig.history.startAction();
    rig.lane (0).setShuffle (20, true);
    rig.shuffleAction (30);          // nested: one increment, no snapshot
    // The nested action has already closed here, so the depth went from 1 to 2 and back to 1.
    EXPECT_EQ (rig.history.getDepth(), 1);
    rig.history.endAction();

    EXPECT_EQ (rig.history.getDepth(), 0);
    EXPECT_EQ (rig.history.getNumUndoSteps(), 1u);

    // One undo passes over both 30 and 20, since the only entry was recorded when the outer action
    // opened at 10.
    rig.history.undo();
    EXPECT_EQ (rig.lane (0).getShuffle(), 10);
}

TEST (KSActionManager, aNewActionAfterAnUndoEmptiesTheRedoSide)
{
    HistoryRig rig;
    rig.lane (0).setShuffle (1, true);
    rig.shuffleAction (2);
    rig.shuffleAction (3);

    // The entries are 1 and 2 and the present is 3, so this undo returns to 2 and leaves 3 to
    // redo.
    rig.history.undo();
    EXPECT_EQ (rig.lane (0).getShuffle(), 2);
    EXPECT_TRUE (rig.history.canRedo());

    rig.shuffleAction (9);
    EXPECT_FALSE (rig.history.canRedo());

    // With nothing to redo the call has no effect; if the old 3 had been kept, it would come back
    // here.
    rig.history.redo();
    EXPECT_EQ (rig.lane (0).getShuffle(), 9);
}

TEST (KSActionManager, undoRestoresTheLockFlagTheSixLanesAndTheGlobalLanesButNothingElse)
{
    HistoryRig rig;
    auto& model = *rig.model;
    // A known start makes the switch to true inside the action a real change.
    model.setLockKeyAndScale (false);
    const auto before = rig.present();
    const auto blocksBefore = model.getNumGategridBlocks();

    {
        const KSActionManager::ScopedAction action (rig.history);
        model.setLockKeyAndScale (true);

        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            // Each lane gets its own value, 40 to 45, so a lane restored from another lane's data
            // would show.
            rig.lane (i).setShuffle (static_cast<std::uint8_t> (40 + i), true);
            rig.lane (i).clearNotes();
        }

        // Picks a count that differs from the present one: 4 becomes 5, anything else becomes 4.
        model.setNumGategridBlocks (static_cast<std::uint8_t> (blocksBefore == 4 ? 5 : 4));
        model.setGlobalVolume (3, 17, true, false);
        model.setDiceMode (KSDiceMode::remix);
    }

    const auto blocksAfter = model.getNumGategridBlocks();
    rig.history.undo();

    EXPECT_FALSE (model.getLockKeyAndScale());

    for (int i = 0; i < KSManager::numSequencers; ++i)
    {
        EXPECT_EQ (rig.lane (i).getShuffle(), before.sequencers[(std::size_t) i].shuffle) << "lane " << i;
        EXPECT_TRUE (rig.lane (i).getNotes() == before.sequencers[(std::size_t) i].notes) << "lane " << i;
        // Step 3 is compared because it is the index whose global volume the action changed.
        EXPECT_EQ (rig.lane (i).getSteps()[3], before.sequencers[(std::size_t) i].steps[3]) << "lane " << i;
    }

    // The global lanes come back with the lanes; the gategrid and the dice mode are not part
    // of an entry.
    EXPECT_EQ (model.getGlobalVolume (3), before.globalVolume[3]);
    EXPECT_EQ (model.getNumGategridBlocks(), blocksAfter);
    EXPECT_EQ (model.getDiceMode(), KSDiceMode::remix);

    // Undo then redo returns to the state before the undo, lanes and flag together.
    const auto undone = rig.present();
    rig.history.redo();
    EXPECT_TRUE (model.getLockKeyAndScale());
    // Lane 4 was set to 40 + 4 inside the action.
    EXPECT_EQ (rig.lane (4).getShuffle(), 44);
    rig.history.undo();
    EXPECT_TRUE (rig.present() == undone);
}

TEST (KSActionManager, undoAndRedoRestoreTheGlobalBendDensityAndVolumeLanesAndTellTheirListeners)
{
    HistoryRig rig;
    auto& model = *rig.model;
    // Starts from exactly one bend, whatever the model holds by default.
    model.clearGlobalBends();
    model.appendGlobalBend ({ 2, 3, 4, 5 });
    const auto bendsBefore = model.getGlobalBends();
    const auto densityBefore = model.getGlobalDensity (7);
    const auto volumeBefore = model.getGlobalVolume (9);

    struct Counter : KSManager::Listener
    {
        void globalVolumeChanged() override   { ++volume; }
        void globalDensityChanged() override  { ++density; }
        void globalBendsChanged() override    { ++bends; }
        int volume = 0, density = 0, bends = 0;
    } counter;

    {
        const KSActionManager::ScopedAction action (rig.history);
        model.appendGlobalBend ({ 10, 2, 1, 3 });
        // The value is chosen to differ from the present one, 3 becoming 2 and anything else 3, so
        // that undo has something to restore and announce.
        model.setGlobalDensity (7, static_cast<std::uint8_t> (densityBefore == 3 ? 2 : 3), true);
        model.setGlobalVolume (9, static_cast<std::uint8_t> (volumeBefore == 33 ? 34 : 33), true, false);
    }

    const auto bendsAfter = model.getGlobalBends();
    // Added after the action has closed, so the counts come from the undo alone, and removed
    // before the redo.
    model.addListener (&counter);
    rig.history.undo();
    model.removeListener (&counter);

    EXPECT_EQ (model.getGlobalBends(), bendsBefore);
    EXPECT_EQ (model.getGlobalDensity (7), densityBefore);
    EXPECT_EQ (model.getGlobalVolume (9), volumeBefore);
    // At least one call is required, not an exact number, so a restore may announce a lane more
    // than once.
    EXPECT_GE (counter.volume, 1);
    EXPECT_GE (counter.density, 1);
    EXPECT_GE (counter.bends, 1);

    // The lanes' copies and the global lane agree again, so a saved state keeps the undo.
    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_EQ (rig.lane (i).getBends(), bendsBefore) << "lane " << i;

    rig.history.redo();
    EXPECT_EQ (model.getGlobalBends(), bendsAfter);
    EXPECT_NE (model.getGlobalVolume (9), volumeBefore);
}

TEST (KSActionManager, anUndoDuringAnOpenActionClosesItFirst)
{
    HistoryRig rig;
    rig.lane (0).setShuffle (5, true);

    rig.history.startAction();
    rig.lane (0).setShuffle (6, true);
    // Raises the depth to 2 without a second entry, so the undo below has two levels to close and
    // one state to go back to.
    rig.history.startAction();

    rig.history.undo();
    EXPECT_EQ (rig.history.getDepth(), 0);
    EXPECT_EQ (rig.lane (0).getShuffle(), 5);

    // The gesture's own closing calls find nothing left to close.
    rig.history.endAction();
    rig.history.endAction();
    EXPECT_EQ (rig.history.getDepth(), 0);

    // The next action is an outermost one again: it records and clears redo.
    rig.shuffleAction (7);
    // The undo used up the only entry, so the count of 1 is the entry of this new action. Had the
    // depth stayed above 0, the action would have counted as nested and recorded nothing.
    EXPECT_EQ (rig.history.getNumUndoSteps(), 1u);
    EXPECT_FALSE (rig.history.canRedo());
}

TEST (KSActionManager, emptyStacksAndUnmatchedClosingChangeNothing)
{
    HistoryRig rig;
    rig.lane (0).setShuffle (12, true);

    rig.history.endAction();
    EXPECT_EQ (rig.history.getDepth(), 0);

    rig.history.undo();
    rig.history.redo();
    EXPECT_EQ (rig.lane (0).getShuffle(), 12);
    EXPECT_EQ (rig.history.getNumUndoSteps() + rig.history.getNumRedoSteps(), 0u);

    rig.shuffleAction (13);
    rig.shuffleAction (14);
    rig.history.undo();
    // At this point there is one entry on either side, 12 to undo and 14 to redo. Clearing them
    // leaves the model at 13.
    rig.history.reset();
    EXPECT_EQ (rig.history.getNumUndoSteps() + rig.history.getNumRedoSteps(), 0u);
    EXPECT_EQ (rig.lane (0).getShuffle(), 13);
}

TEST (KSActionManager, undoAndRedoRestoreInsideTheCallbackLock)
{
    HistoryRig rig;
    LockProbe probe (rig.owner.callbackLock);
    rig.lane (0).setShuffle (1, true);
    rig.shuffleAction (2);

    // Added after the action, whose own change is made without the callback lock and would spoil
    // the result.
    rig.lane (0).addListener (&probe);
    rig.history.undo();
    rig.history.redo();
    // The probe is destroyed before the rig, so it must be off the lane's list by then.
    rig.lane (0).removeListener (&probe);

    // One change for the undo from 2 to 1 and one for the redo from 1 to 2.
    EXPECT_EQ (probe.changes, 2);
    EXPECT_TRUE (probe.allInsideLock);
}

TEST (KSActionManager, actionsFromTheAudioAndMessageThreadsKeepTheHistoryWhole)
{
    HistoryRig rig;
    std::atomic<bool> stop { false };

    // The audio thread opens its actions inside block processing, with the callback lock held.
    std::thread audio ([&]
    {
        // Ends at the stop flag or after 2000 rounds, whichever comes first.
        for (int i = 0; ! stop.load() && i < 2000; ++i)
        {
            // Declared before the action, so it is released after it: the action both opens and
            // closes inside the lock.
            const juce::ScopedLock block (rig.owner.callbackLock);
            const KSActionManager::ScopedAction action (rig.history);
            auto step = rig.lane (3).getSteps()[1];
            // Runs through 1 to 120, so two successive rounds never write the same volume.
            step.volume = static_cast<std::uint8_t> (1 + i % 120);
            rig.lane (3).setStep (1, step, false, false);
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        rig.shuffleAction (i % 100);

        // Undo wins where both divisors fit, as at 0 and 77; the redo comes at 11, 22, 33 and so
        // on.
        if (i % 7 == 0)
            rig.history.undo();
        else if (i % 11 == 0)
            rig.history.redo();
    }

    stop.store (true);
    // Joined before pumping, so whatever the audio thread posted is already in the queue.
    audio.join();
    modeltest::pumpPendingMessages();

    EXPECT_EQ (rig.history.getDepth(), 0);
    // How the two threads interleave differs from run to run, so only the limit on both sides
    // together can be checked.
    EXPECT_LE (rig.history.getNumUndoSteps() + rig.history.getNumRedoSteps(), KSActionManager::maxUndoSteps);

    // Still a working history.
    rig.history.reset();
    rig.lane (0).setShuffle (50, true);
    rig.shuffleAction (60);
    rig.history.undo();
    EXPECT_EQ (rig.lane (0).getShuffle(), 50);
}
