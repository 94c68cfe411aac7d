/*
 * Exercises the 24 remix slots of a performance manager: storing, loading, quantising, locking,
 * moving, clearing and generating. A typical test marks the lanes with known values, acts through
 * a key press or a direct manager call, then compares lane state, slot state and the recorded
 * listener events. The events from setup have to be drained with slotEvents before the action
 * under test, because the expectations compare whole event lists. Quantised loads take effect only
 * as audio is rendered past a step, and generated remixes only as the message loop is pumped, so
 * those tests drive one or the other explicitly.
 */
#include "PerformanceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace performancetest;

namespace
{
    // Slot n answers to key remixRoot + n, so the 24 slots span 60 to 83; pressing slot 3 sends
    // 63.
    constexpr int remixRoot = 60;
    // A beat at 120 BPM lasts 0.5 s, or 24000 samples, and a quarter of that is 6000.
    constexpr int samplesPerStep = 6000;   // a sixteenth at 120 BPM and 48 kHz

    /** Gives lane i a recognisable shuffle and first-step volume. */
    void mark (Rig& rig, int value)
    {
        // Neighbouring lanes differ by one, so a snapshot restored to the wrong lane would show.
        // With value 10, lane 0 gets shuffle 10 and volume 30, lane 4 gets shuffle 14 and volume
        // 34. The modulo keeps shuffle within 0-99 and volume within 0-126.
        for (int i = 0; i < 6; ++i)
        {
            auto& lane = rig.lane (i);
            lane.setShuffle ((std::uint8_t) ((value + i) % 100), false);
            auto step = lane.getSteps()[0];
            step.volume = (std::uint8_t) ((value * 3 + i) % 127);
            lane.setStep (0, step, false, false);
        }
    }

    // Lane 0 stands in for the whole set, since mark gives it exactly the value passed in (below
    // 100). Comparing it with the marked values tells which state is loaded.
    int shuffleOf (Rig& rig)  { return rig.lane (0).getShuffle(); }

    // Sends the release straight after the press, so no key is held when the expectations run.
    void press (Rig& rig, int slot)
    {
        rig.performance().handleMidiMessage (on (remixRoot + slot));
        rig.performance().handleMidiMessage (off (remixRoot + slot));
    }

    // Keyboard trigger notifications are filtered out because each press may add them, which would
    // break the exact comparisons. Calls that ignore the result are there to empty the recorder.
    std::vector<std::string> slotEvents (Rig& rig)
    {
        std::vector<std::string> result;

        for (auto& e : rig.recorder.take())
            if (e != "keyboardTriggerStateChanged")
                result.push_back (e);

        return result;
    }
}

TEST (KSRemixSlots, aKeyOnAnEmptySlotStoresTheLanesUnlessTheSlotIsLocked)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);

    press (rig, 3);
    EXPECT_TRUE (pm.isRemixActive (3));
    EXPECT_TRUE (pm.isRemixUser (3));
    EXPECT_TRUE (pm.isRemixFullState (3));
    EXPECT_EQ (pm.getActiveRemix(), -1) << "storing loads nothing";
    EXPECT_EQ (pm.getRemixSlot (3).snapshots[0].shuffle, 10);
    EXPECT_EQ (slotEvents (rig), std::vector<std::string> { "remixAdded(3)" });

    // The lock goes onto a slot that is still empty: the press must then neither store into it nor
    // announce anything.
    pm.toggleRemixLock (4);
    slotEvents (rig);
    press (rig, 4);
    EXPECT_FALSE (pm.isRemixActive (4));
    EXPECT_TRUE (slotEvents (rig).empty());
}

TEST (KSRemixSlots, aKeyOnAnOccupiedSlotLoadsItAsOneUndoStep)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (5);
    // Overwrites the lanes after storing, so that reading 10 again can only come from the load.
    mark (rig, 40);
    slotEvents (rig);

    // Counted after the setup edits, so the difference of one belongs to the load alone, although
    // it changes several lanes. The depth of 0 checked below shows that no undo transaction is
    // left open.
    const auto undoSteps = rig.model->getActionManager().getNumUndoSteps();
    press (rig, 5);

    EXPECT_EQ (shuffleOf (rig), 10);
    // Lane 4 was marked with value 10 when stored: (10 * 3 + 4) % 127 = 34.
    EXPECT_EQ (rig.lane (4).getSteps()[0].volume, 34);
    EXPECT_EQ (pm.getActiveRemix(), 5);
    EXPECT_EQ (slotEvents (rig), std::vector<std::string> { "remixesChanged" });
    EXPECT_EQ (rig.model->getActionManager().getNumUndoSteps(), undoSteps + 1);
    EXPECT_EQ (rig.model->getActionManager().getDepth(), 0);

    // The key was already released by press, so this state reflects that the lanes still match the
    // loaded slot, not a held key. Editing one lane is enough to end it.
    EXPECT_TRUE (pm.isRemixKeyDown (5));

    for (int slot = 0; slot < 24; ++slot)
    {
        if (slot != 5)
        {
            EXPECT_FALSE (pm.isRemixKeyDown (slot)) << slot;
        }
    }

    rig.lane (2).setShuffle (77, false);
    EXPECT_FALSE (pm.isRemixKeyDown (5)) << "a lane changed";
}

TEST (KSRemixSlots, aQuantisedKeyWaitsForTheSelectedLanesNextStepAndOnlyTheLastPressLoads)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (1);
    mark (rig, 20);
    pm.storeCurrentStateAsRemix (2);
    mark (rig, 30);
    pm.setQuantizeRemixes (true);

    press (rig, 1);
    EXPECT_EQ (shuffleOf (rig), 10) << "the selected lane is stopped: at once";
    // The immediate load above left 10 in lane 0; marking 30 again makes the next load visible.
    mark (rig, 30);

    rig.playhead.setPlaying (true, false);
    pm.updatePlayingState (true);
    // Stops half-way through a step, at sample 3000, so the presses below fall between two steps
    // and have to wait.
    rig.render (samplesPerStep / 2);
    ASSERT_TRUE (rig.lane (0).isRunning());

    press (rig, 1);
    press (rig, 2);
    EXPECT_EQ (shuffleOf (rig), 30) << "nothing before the step";
    EXPECT_TRUE (pm.hasPendingRemixLoad());

    // Moves from sample 3000 to 9000 and so crosses exactly one step boundary, at 6000.
    rig.render (samplesPerStep);
    EXPECT_EQ (shuffleOf (rig), 20) << "the second press, at the next step";
    EXPECT_EQ (pm.getActiveRemix(), 2);
    EXPECT_FALSE (pm.hasPendingRemixLoad());
    EXPECT_FALSE (rig.lane (0).hasRemixLoader());

    // Puts a different value back and crosses two more steps; a loader that stayed installed would
    // restore 20.
    mark (rig, 30);
    rig.render (2 * samplesPerStep);
    EXPECT_EQ (shuffleOf (rig), 30) << "a loader runs once";
}

TEST (KSRemixSlots, aLoadAtOnceReplacesAWaitingQuantisedLoad)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (1);
    mark (rig, 20);
    pm.storeCurrentStateAsRemix (2);
    mark (rig, 30);
    pm.setQuantizeRemixes (true);
    rig.playhead.setPlaying (true, false);
    pm.updatePlayingState (true);
    rig.render (samplesPerStep / 2);

    // Slot 1 waits for the next step; then, quantisation off, slot 2 loads at once (the
    // on-screen key, on the message thread). The step must not bring slot 1 back over it.
    press (rig, 1);
    ASSERT_TRUE (pm.hasPendingRemixLoad());
    pm.setQuantizeRemixes (false);
    press (rig, 2);
    EXPECT_EQ (shuffleOf (rig), 20);
    EXPECT_FALSE (pm.hasPendingRemixLoad());

    rig.render (2 * samplesPerStep);
    EXPECT_EQ (shuffleOf (rig), 20);
    EXPECT_EQ (pm.getActiveRemix(), 2);
}

TEST (KSRemixSlots, aQuantisedLoadWaitsWhileAnotherThreadHoldsALane)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (1);
    mark (rig, 30);
    pm.setQuantizeRemixes (true);
    rig.playhead.setPlaying (true, false);
    rig.render (samplesPerStep / 2);
    press (rig, 1);

    {
        // Lane 3 busy on another thread at the step: the load does not wait for it.
        juce::WaitableEvent held, release;
        std::thread other ([&] { const KSRecursiveLock::ScopedLockType sl (rig.lane (3).getLock()); held.signal(); release.wait (5000); });
        held.wait (5000);

        {
            // Runs lane 0 by hand over one step's worth of samples, which crosses the boundary,
            // while lane 3's lock is still held elsewhere. The callback lock is taken before the
            // lane lock. The output buffer is set and cleared under both, so the lane keeps no
            // pointer to it afterwards.
            const juce::ScopedLock cl (rig.playheadOwner.callbackLock);
            const KSRecursiveLock::ScopedLockType sl (rig.lane (0).getLock());
            rig.lane (0).setOutputBuffer (&rig.buffer);
            rig.lane (0).generateMidiMessages (samplesPerStep, 0);
            rig.lane (0).setOutputBuffer (nullptr);
        }

        release.signal();
        other.join();
    }

    EXPECT_EQ (shuffleOf (rig), 30);
    EXPECT_TRUE (pm.hasPendingRemixLoad());

    // The direct lane call did not advance the playhead, so the position is moved past the samples
    // already generated before normal rendering resumes.
    rig.playhead.position += samplesPerStep;
    rig.render (2 * samplesPerStep);
    EXPECT_EQ (shuffleOf (rig), 10) << "loaded at a later step";
}

TEST (KSRemixSlots, removeUnlocksFirstAndClearSkipsLockedSlots)
{
    Rig rig;
    auto& pm = rig.performance();
    pm.storeCurrentStateAsRemix (2);
    pm.storeCurrentStateAsRemix (7);
    pm.toggleRemixLock (7);
    slotEvents (rig);

    // On a locked slot the first removal only takes the lock off and keeps the remix; the second
    // one empties the slot.
    pm.removeRemix (7);
    EXPECT_TRUE (pm.isRemixActive (7));
    EXPECT_FALSE (pm.isRemixLocked (7));
    EXPECT_EQ (slotEvents (rig), std::vector<std::string> { "remixesChanged" });
    pm.removeRemix (7);
    EXPECT_FALSE (pm.isRemixActive (7));
    EXPECT_EQ (slotEvents (rig), std::vector<std::string> { "remixRemoved(7)" });
    pm.removeRemix (7);
    pm.removeRemix (24);
    EXPECT_TRUE (slotEvents (rig).empty()) << "an empty or unknown slot";

    pm.storeCurrentStateAsRemix (7);
    pm.toggleRemixLock (7);
    // Loads slot 2 so that it is the active one; clearing it must then reset the active mark to
    // -1.
    press (rig, 2);
    slotEvents (rig);
    pm.clearRemixes();
    EXPECT_FALSE (pm.isRemixActive (2));
    EXPECT_TRUE (pm.isRemixActive (7));
    EXPECT_TRUE (pm.isRemixLocked (7));
    EXPECT_EQ (pm.getActiveRemix(), -1) << "the loaded slot was emptied";
    EXPECT_EQ (slotEvents (rig), std::vector<std::string> { "remixRemoved(2)" });
    // Slot 23 was not stored to in this test, so it serves as the reference for an untouched slot.
    EXPECT_EQ (pm.getRemixSlot (2).snapshots[0], pm.getRemixSlot (23).snapshots[0]) << "back to default snapshots";
}

TEST (KSRemixSlots, movingCarriesTheRemixItsLockAndTheActiveMark)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (3);
    pm.toggleRemixLock (3);
    // A lock prevents storing over a slot but not loading from it, so slot 3 becomes the active
    // one here.
    press (rig, 3);
    mark (rig, 20);
    pm.storeCurrentStateAsRemix (9);
    pm.toggleRemixLock (9);
    slotEvents (rig);

    for (auto [from, to] : { std::pair { 3, 3 }, std::pair { 3, 24 }, std::pair { -1, 3 }, std::pair { 4, 5 } })
        pm.moveRemix (from, to);

    EXPECT_TRUE (slotEvents (rig).empty()) << "onto itself, out of range, from an empty slot";

    pm.moveRemix (3, 9);
    EXPECT_FALSE (pm.isRemixActive (3));
    EXPECT_FALSE (pm.isRemixLocked (3));
    EXPECT_TRUE (pm.isRemixActive (9));
    EXPECT_TRUE (pm.isRemixLocked (9)) << "the lock travels; the locked target is overwritten";
    // Slot 3 was stored with 10 and slot 9 with 20, so 10 shows that the source replaced the
    // target.
    EXPECT_EQ (pm.getRemixSlot (9).snapshots[0].shuffle, 10);
    EXPECT_EQ (pm.getActiveRemix(), 9);
    EXPECT_EQ (slotEvents (rig), std::vector<std::string> { "remixesChanged" });
}

TEST (KSRemixSlots, generatingWithEverySlotLockedDoesNothing)
{
    Rig rig;
    auto& pm = rig.performance();

    for (int slot = 0; slot < 24; ++slot)
        pm.toggleRemixLock (slot);

    slotEvents (rig);
    pm.generateRemixes();
    // The condition is never true, so the full 500 ms is pumped, longer than the 345 ms over which
    // 24 deliveries would spread.
    modeltest::pumpMessagesUntil ([] { return false; }, 500);
    EXPECT_TRUE (slotEvents (rig).empty());

    for (int slot = 0; slot < 24; ++slot)
        EXPECT_FALSE (pm.isRemixActive (slot));
}

TEST (KSRemixSlots, generatedRemixesArriveInSlotOrder15MsApartSlot0Unchanged)
{
    Rig rig;
    auto& pm = rig.performance();
    pm.storeCurrentStateAsRemix (4);
    press (rig, 4);
    auto locks = rig.lane (1).getGategridBlockLocks();
    locks[0] = true;
    rig.lane (1).setGategridBlockLocks (locks);
    rig.model->setLinkGategridRandomizationToMainRandom (true);
    slotEvents (rig);
    // The arrival times are kept apart from the event names, so they are cleared separately;
    // otherwise the count of 24 could include the store made above.
    rig.recorder.addedAt.clear();

    // Captured before generating, as the reference for slot 0 and for the locked block in each
    // slot.
    const auto current = [&rig]
    {
        KSPerformanceManager::LaneSnapshots lanes;

        for (std::uint8_t i = 0; i < 6; ++i)
            lanes[i] = captureSequencerSnapshot (*rig.model->getSequencer (i));

        return lanes;
    }();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    pm.generateRemixes();
    EXPECT_EQ (pm.getActiveRemix(), -1) << "the loaded slot is being regenerated";
    // Generous: under a sanitizer on a busy machine the 24 generations alone take seconds.
    // An early timer hands over every slot before its own, so all 24 can be in while later
    // slots' timers still wait: the whole delivery span runs out before the rig goes.
    ASSERT_TRUE (modeltest::pumpUntilRemixesDelivered ([&] { return rig.recorder.addedAt.size() >= 24; }, 30000));

    std::vector<std::string> expected;

    for (int slot = 0; slot < 24; ++slot)
        expected.push_back ("remixAdded(" + std::to_string (slot) + ")");

    EXPECT_EQ (slotEvents (rig), expected);
    // Slot 23 after 345 ms; JUCE's timers may fire a timer-thread period early.
    EXPECT_GE (rig.recorder.addedAt.back() - start, 250.0);
    EXPECT_GE (rig.recorder.addedAt.back() - rig.recorder.addedAt.front(), 250.0);

    EXPECT_EQ (pm.getRemixSlot (0).snapshots, current) << "slot 0 holds the lanes unchanged";

    for (int slot = 0; slot < 24; ++slot)
    {
        const auto remix = pm.getRemixSlot (slot);
        EXPECT_TRUE (remix.active && remix.fullState && ! remix.user) << slot;

        // Lane 1's locked block 0 (steps 0-3 of 32 over 8 blocks) keeps its steps.
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_EQ (remix.snapshots[1].steps[s], current[1].steps[s]) << slot;

        // Mono gategrid: every block plays in one lane at most.
        for (std::size_t b = 0; b < 8; ++b)
        {
            int lanesOn = 0;

            for (const auto& lane : remix.snapshots)
                lanesOn += lane.gategridBlocks[b] ? 1 : 0;

            EXPECT_LE (lanesOn, 1) << "slot " << slot << " block " << b;
        }
    }
}

TEST (KSRemixSlots, generatingFromAnotherThreadOnlyRequestsItAndADeadManagerReceivesNothing)
{
    {
        Rig rig;
        auto& pm = rig.performance();
        std::thread audio ([&pm] { pm.generateRemixes(); });
        audio.join();

        // The thread has been joined but no messages have been pumped yet, so the request is still
        // waiting for the message thread.
        EXPECT_FALSE (pm.isRemixActive (0)) << "nothing is made on the calling thread";
        ASSERT_TRUE (modeltest::pumpUntilRemixesDelivered ([&] { return pm.isRemixActive (23); }));
    }

    // Mended: the deliveries hold the manager weakly and find it gone.
    {
        // Held by pointer so the rig can be destroyed while deliveries are outstanding. Pumping
        // for 500 ms afterwards outlasts the delivery span, giving late ones the chance to run
        // against the dead manager.
        auto rig = std::make_unique<Rig>();
        rig->performance().generateRemixes();
        rig.reset();
    }

    modeltest::pumpMessagesUntil ([] { return false; }, 500);
}

TEST (KSRemixSlots, storingCapturesEachLaneUnderItsLock)
{
    // Mended: a lane that another thread is changing under its lock is captured before or
    // after the change, never in the middle of it.
    Rig rig;
    auto& pm = rig.performance();
    juce::WaitableEvent halfway;

    std::thread editor ([&]
    {
        const KSRecursiveLock::ScopedLockType sl (rig.lane (2).getLock());
        rig.lane (2).setShuffle (11, false);
        halfway.signal();
        juce::Thread::sleep (50);
        rig.lane (2).setShuffle (12, false);
    });

    // Ensures the store begins while the editor holds the lock with the intermediate value 11 in
    // place. The store has to wait for the lock, so it sees 12; capturing without it could yield
    // 11.
    halfway.wait (5000);
    pm.storeCurrentStateAsRemix (0);
    editor.join();

    EXPECT_EQ (pm.getRemixSlot (0).snapshots[2].shuffle, 12);
}
