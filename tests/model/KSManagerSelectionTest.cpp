/*
 * Checks which lanes are selected, current and linked after each call, and the exact order of the
 * events sent. Lane n is bit n of a six-bit mask, and a stored mask of 0 stands for no individual
 * selection, as in all mode. Tests bring a Rig into a starting state, discard the events of that
 * setup with take(), make the call and compare the mask, the current lane and the new events. All
 * mode is a state of its own beside the mask and the links, and the later tests show how the three
 * affect each other and which lanes an iteration visits.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using managertest::Rig;
    using Events = std::vector<std::string>;

    // Records lane indexes in the order of the visit, so a comparison checks order and duplicates
    // as well as membership.
    std::vector<int> visitedLanes (KSManager& model)
    {
        std::vector<int> lanes;
        model.forEachSelectedAndLinkedSequences ([&] (KSSequencer& lane) { lanes.push_back (lane.getIndex()); });
        return lanes;
    }
}

//==============================================================================
TEST (KSManagerSelection, selectingALaneFromAllModeSelectsOnlyThatLaneAndNotifiesInOrder)
{
    Rig rig;

    // A fresh model is in all mode with mask 0, so choosing one lane also ends all mode. Lane 3
    // gives 1 << 3 = 8 for both the mask and the lanes' flags.
    rig.model->setSelectedRiff (3);

    EXPECT_EQ (rig.model->getSelectedRiff(), 3);
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 8);
    EXPECT_FALSE (rig.model->isAllMode());
    EXPECT_EQ (rig.selectedFlags(), 8);
    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(false)", "selectedRiffChanged(3)", "selectionChanged(8)" }));
}

TEST (KSManagerSelection, selectingLaneSixOrTheOnlySelectedLaneAgainDoesNothing)
{
    Rig rig;

    // Lanes run from 0 to 5. An index of 6 is ignored, and the model stays in all mode.
    rig.model->setSelectedRiff (6);
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 0);
    EXPECT_TRUE (rig.listener.take().empty());

    rig.model->setSelectedRiff (2);
    rig.listener.take();
    rig.model->setSelectedRiff (2);
    EXPECT_TRUE (rig.listener.take().empty());

    // The same lane is selected again when other lanes are selected beside it.
    rig.model->toggleRiffSelected (4);
    rig.listener.take();
    // The toggle made the mask 4 + 16 = 20 with lane 4 current. This call narrows it to 16 and
    // reports the current lane too, although that is still 4.
    rig.model->setSelectedRiff (4);
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 16);
    EXPECT_EQ (rig.listener.take(), (Events { "selectedRiffChanged(4)", "selectionChanged(16)" }));
}

TEST (KSManagerSelection, aMaskKeepsSixBitsStoresAllSixAsNoneAndMovesTheCurrentLaneIntoIt)
{
    struct Case
    {
        const char* name;
        int currentLane; ///< selected alone before the call; -1: a fresh model in all mode
        std::uint8_t requested;
        std::uint8_t storedMask;
        std::uint8_t lane;
        bool allMode;
        Events events;
    };

    // Bits above five are cut off first, then 63 is stored as 0. So 127 becomes 63 and then 0, and
    // 0x4c, which is 64 + 8 + 4, becomes 12. If the current lane is not in the new mask, the
    // lowest selected lane replaces it: 12 holds lanes 2 and 3, so lane 2. Here selectionChanged
    // comes before selectedRiffChanged, the reverse of setSelectedRiff().
    const Case cases[] = {
        { "all six are none", 0, 63, 0, 0, true, { "allModeChanged(true)", "selectionChanged(0)" } },
        { "bits above five are dropped", 0, 127, 0, 0, true, { "allModeChanged(true)", "selectionChanged(0)" } },
        { "the lowest selected lane becomes current", -1, 12, 12, 2, false,
          { "allModeChanged(false)", "selectionChanged(12)", "selectedRiffChanged(2)" } },
        { "a current lane inside the mask stays", 3, 0x4c, 12, 3, false, { "selectionChanged(12)" } },
        { "all six keep the current lane", 4, 63, 0, 4, true, { "allModeChanged(true)", "selectionChanged(0)" } },
    };

    for (const auto& c : cases)
    {
        Rig rig;

        // Even choosing lane 0 matters, since it ends the fresh model's all mode. That is why the
        // first two rows expect allModeChanged(true).
        if (c.currentLane >= 0)
            rig.model->setSelectedRiff (static_cast<std::uint8_t> (c.currentLane));

        rig.listener.take();
        rig.model->setSelectedRiffsMask (c.requested);

        EXPECT_EQ (rig.model->getSelectedRiffsMask(), c.storedMask) << c.name;
        EXPECT_EQ (rig.model->getSelectedRiff(), c.lane) << c.name;
        EXPECT_EQ (rig.model->isAllMode(), c.allMode) << c.name;
        // A stored 0 marks all six lanes as selected, so the flags read 0x3f and not 0.
        EXPECT_EQ (rig.selectedFlags(), c.storedMask == 0 ? 0x3f : c.storedMask) << c.name;
        EXPECT_EQ (rig.listener.take(), c.events) << c.name;
    }
}

TEST (KSManagerSelection, settingTheStoredMaskAgainSendsNothing)
{
    Rig rig;

    // On a fresh model 63 is reduced to the 0 that is already stored, so neither call is a change.
    rig.model->setSelectedRiffsMask (63);
    rig.model->setSelectedRiffsMask (0);
    EXPECT_TRUE (rig.listener.take().empty());

    rig.model->setSelectedRiffsMask (6);
    rig.listener.take();
    // 0x46 is 64 + 6. Without the high bit it equals the stored 6.
    rig.model->setSelectedRiffsMask (0x46);
    EXPECT_TRUE (rig.listener.take().empty());
}

//==============================================================================
TEST (KSManagerSelection, deselectingOneLaneOfAllModeLeavesTheOtherFive)
{
    Rig rig;

    // In all mode the stored 0 counts as all six lanes, so the toggle removes lane 1 from 63: 63 -
    // 2 = 61. Lane 0 is current and stays selected, so no selectedRiffChanged follows.
    rig.model->toggleRiffSelected (1);

    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 61);
    EXPECT_EQ (rig.model->getSelectedRiff(), 0);
    EXPECT_FALSE (rig.model->isAllMode());
    EXPECT_EQ (rig.selectedFlags(), 61);
    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(false)", "selectionChanged(61)" }));
}

TEST (KSManagerSelection, deselectingTheCurrentLaneMakesTheLowestRemainingLaneCurrent)
{
    Rig rig;
    rig.model->setSelectedRiff (1);
    // Returns to all mode while lane 1 stays current, which a fresh model, starting at lane 0,
    // does not offer.
    rig.model->setSelectedRiffsMask (63);
    ASSERT_EQ (rig.model->getSelectedRiff(), 1);
    rig.listener.take();

    rig.model->toggleRiffSelected (1);

    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 61);
    EXPECT_EQ (rig.model->getSelectedRiff(), 0);
    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(false)", "selectionChanged(61)", "selectedRiffChanged(0)" }));
}

TEST (KSManagerSelection, addingALaneMakesItCurrentAndAddingTheSixthReturnsToAllMode)
{
    Rig rig;
    rig.model->setSelectedRiff (0);
    rig.listener.take();

    rig.model->toggleRiffSelected (4);
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 17);
    EXPECT_EQ (rig.model->getSelectedRiff(), 4);
    EXPECT_EQ (rig.listener.take(), (Events { "selectionChanged(17)", "selectedRiffChanged(4)" }));

    // Adds 2, 4 and 8 to the 17, giving 31, so just lane 5 is missing.
    for (std::uint8_t lane : { 1, 2, 3 })
        rig.model->toggleRiffSelected (lane);

    rig.listener.take();
    // Completes the mask to 63, which is stored as 0 and turns all mode on. The added lane still
    // becomes current.
    rig.model->toggleRiffSelected (5);

    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 0);
    EXPECT_EQ (rig.model->getSelectedRiff(), 5);
    EXPECT_TRUE (rig.model->isAllMode());
    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(true)", "selectionChanged(0)", "selectedRiffChanged(5)" }));
}

TEST (KSManagerSelection, theLastSelectedLaneCannotBeDeselected)
{
    Rig rig;
    rig.model->setSelectedRiff (2);
    rig.listener.take();

    // Removing lane 2 would leave an empty mask, and 0 already means that no lane is singled out,
    // so the call is refused. The toggle of lane 6 is out of range and ignored.
    rig.model->toggleRiffSelected (2);
    rig.model->toggleRiffSelected (6);

    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 4);
    EXPECT_EQ (rig.model->getSelectedRiff(), 2);
    EXPECT_TRUE (rig.listener.take().empty());
}

//==============================================================================
namespace
{
    /** Tries to change the selection again from inside a selection notification. */
    class ReenteringListener : public KSManager::Listener
    {
    public:
        explicit ReenteringListener (KSManager& m) : model (m) {}

        void selectionChanged (std::uint8_t) override
        {
            if (! armed)
                return;

            // Cleared before the nested calls, because the mask change below sends
            // selectionChanged again and would otherwise start this sequence a second time.
            armed = false;
            model.setSelectedRiff (5);
            model.toggleRiffSelected (3);
            // Not guarded: the mask setter runs, and must leave the outer guard in place.
            model.setSelectedRiffsMask (7);
            model.setSelectedRiff (1);
        }

        KSManager& model;
        // True until the first notification; later ones return at once.
        bool armed = true;
    };
}

TEST (KSManagerSelection, selectionChangesMadeByAListenerDuringASelectionChangeAreIgnored)
{
    Rig rig;
    ReenteringListener reentering (*rig.model);
    rig.model->addListener (&reentering);

    rig.model->setSelectedRiff (2);

    // Only the nested mask change went through; the nested lane changes after it were still
    // refused.
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 7);
    // The nested mask 7 covers lanes 0, 1 and 2, so lane 2 may stay current. Had the call for lane
    // 1 after it been accepted, the mask would be 2.
    EXPECT_EQ (rig.model->getSelectedRiff(), 2);

    // Once the outer change is over, the selection setters work again.
    rig.model->setSelectedRiff (4);
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 16);

    // The listener is destroyed before the rig, so it must be unregistered first.
    rig.model->removeListener (&reentering);
}

TEST (KSManagerSelection, aChangeOnAnotherThreadPostsItsNotificationsInOrder)
{
    Rig rig;

    struct Selector : juce::Thread
    {
        explicit Selector (KSManager& m) : juce::Thread ("selector"), model (m) {}
        void run() override { model.setSelectedRiff (3); }
        KSManager& model;
    } selector (*rig.model);

    selector.startThread();
    ASSERT_TRUE (selector.waitForThreadToExit (5000));

    // The selection itself is stored on the calling thread right away; just the notifications wait
    // for the message thread.
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 8);
    EXPECT_TRUE (rig.listener.events.empty());

    // Waits for all three events, since comparing after the first could miss the others.
    EXPECT_TRUE (modeltest::pumpMessagesUntil ([&] { return rig.listener.events.size() >= 3; }));
    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(false)", "selectedRiffChanged(3)", "selectionChanged(8)" }));
}

//==============================================================================
TEST (KSManagerAllMode, enteringLinksEveryLaneAndClearsTheSelection)
{
    Rig rig;
    rig.model->setSelectedRiff (2);
    rig.listener.take();

    // The second argument forces the notification; with false, a call that changes nothing stays
    // silent, as the repeat below shows.
    rig.model->setAllMode (true, false);

    EXPECT_TRUE (rig.model->isAllMode());
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 0);
    // The current lane survives although the mask is cleared, and leaving all mode later can
    // select it again.
    EXPECT_EQ (rig.model->getSelectedRiff(), 2);
    EXPECT_EQ (rig.selectedFlags(), 0x3f);

    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_TRUE (rig.lane (i).isLinked()) << "lane " << i;

    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(true)", "selectionChanged(0)" }));

    rig.model->setAllMode (true, false);
    EXPECT_TRUE (rig.listener.take().empty());
}

TEST (KSManagerAllMode, leavingUnlinksEveryLaneAndRepeatsTheNotificationsOncePerUnlinkedLane)
{
    Rig rig;
    rig.model->setSelectedRiff (2);
    rig.model->setAllMode (true, false);
    // Unlinking lane 4 ends all mode. The forced call after it turns all mode back on without
    // linking the lanes again, which leaves five linked lanes in all mode.
    rig.lane (4).setLink (false);
    rig.model->setAllMode (true, true);
    rig.listener.take();

    rig.model->setAllMode (false, false);

    EXPECT_FALSE (rig.model->isAllMode());
    // The mask was 0 in all mode; leaving selects the current lane alone, so lane 2 gives 4.
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 4);
    EXPECT_EQ (rig.selectedFlags(), 4);

    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_FALSE (rig.lane (i).isLinked()) << "lane " << i;

    // Five lanes were linked: each unlinking ends all mode once more (forced), then the
    // call itself notifies.
    Events expected;

    for (int i = 0; i < 6; ++i)
    {
        expected.push_back ("allModeChanged(false)");
        expected.push_back ("selectionChanged(4)");
    }

    EXPECT_EQ (rig.listener.take(), expected);
}

TEST (KSManagerAllMode, unlinkingOneLaneEndsAllModeWithoutTouchingTheOthers)
{
    Rig rig;
    // Entering all mode is what links the lanes, and a fresh model is already in it, so the test
    // leaves first to make the next call a real change.
    rig.model->setAllMode (false, false);
    rig.model->setAllMode (true, false);
    rig.listener.take();

    rig.lane (3).setLink (false);

    EXPECT_FALSE (rig.model->isAllMode());
    // All mode is off while the mask is still 0, so the mask alone does not tell whether all mode
    // is on.
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 0);

    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_EQ (rig.lane (i).isLinked(), i != 3) << "lane " << i;

    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(false)", "selectionChanged(0)" }));
}

TEST (KSManagerAllMode, aForcedCallNotifiesEvenWhenUnchangedAndKeepsSelectionAndLinks)
{
    Rig rig;
    rig.model->setSelectedRiff (1);
    // Lanes 1 and 3 give the mask 2 + 8 = 10, which both forced calls below must leave as it is.
    rig.model->toggleRiffSelected (3);
    rig.lane (5).setLink (true);
    rig.listener.take();

    // All mode is already off, yet this call notifies. The next one does change the mode, but
    // without clearing the mask or linking lanes, unlike an unforced call.
    rig.model->setAllMode (false, true);
    rig.model->setAllMode (true, true);

    EXPECT_TRUE (rig.model->isAllMode());
    EXPECT_EQ (rig.model->getSelectedRiffsMask(), 10);
    EXPECT_TRUE (rig.lane (5).isLinked());
    EXPECT_FALSE (rig.lane (1).isLinked());
    EXPECT_EQ (rig.listener.take(), (Events { "allModeChanged(false)", "selectionChanged(10)",
                                              "allModeChanged(true)", "selectionChanged(10)" }));
}

//==============================================================================
TEST (KSManagerLaneIteration, theSelectedAndLinkedLanesAreVisitedInLaneOrder)
{
    struct Case
    {
        const char* name;
        std::uint8_t mask;
        std::vector<int> linkedLanes;
        std::vector<int> visited;
    };

    // Linked lanes join the visit when at least one selected lane is linked. In the fifth row 0x24
    // selects lanes 2 and 5; lane 5 is linked and brings lane 1, and the visit is sorted as 1, 2,
    // 5. In the last row the links are on lanes 0, 1 and 3, none of them selected, so they stay
    // out.
    const Case cases[] = {
        { "no selection visits every lane", 0, {}, { 0, 1, 2, 3, 4, 5 } },
        { "no selection with links", 0, { 1, 4 }, { 0, 1, 2, 3, 4, 5 } },
        { "a linked selected lane brings the linked lanes", 1, { 0, 4 }, { 0, 4 } },
        { "an unlinked selected lane comes alone", 1, { 4 }, { 0 } },
        { "an unselected linked lane before the selection", 0x24, { 1, 5 }, { 1, 2, 5 } },
        { "no link among the selected lanes", 0x24, { 0, 1, 3 }, { 2, 5 } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.model->setSelectedRiffsMask (c.mask);

        for (auto lane : c.linkedLanes)
            rig.lane (lane).setLink (true);

        EXPECT_EQ (visitedLanes (*rig.model), c.visited) << c.name;
    }
}

TEST (KSManagerLaneIteration, theVisitIsDecidedBeforeTheFirstLaneIsVisited)
{
    Rig rig;
    rig.model->setSelectedRiffsMask (1);
    rig.lane (0).setLink (true);
    rig.lane (3).setLink (true);

    std::vector<int> visited;
    rig.model->forEachSelectedAndLinkedSequences ([&] (KSSequencer& lane)
    {
        // Recorded before the changes below, so lane 0 is counted even though it is unlinked and
        // deselected during its own visit.
        visited.push_back (lane.getIndex());

        // An action that unlinks and reselects lanes changes later visits, not this one.
        if (lane.getIndex() == 0)
        {
            lane.setLink (false);
            rig.model->setSelectedRiff (5);
        }
    });

    EXPECT_EQ (visited, (std::vector<int> { 0, 3 }));
    // Now lane 5 is selected and not linked, so lane 3 is left out although its own link is still
    // set.
    EXPECT_EQ (visitedLanes (*rig.model), (std::vector<int> { 5 }));
}

TEST (KSManagerLaneIteration, everySequenceIsVisitedInLaneOrderWhateverTheSelection)
{
    Rig rig;
    // A selection of one lane, which forEachSequence() must ignore.
    rig.model->setSelectedRiff (4);

    std::vector<int> visited;
    rig.model->forEachSequence ([&] (KSSequencer& lane) { visited.push_back (lane.getIndex()); });

    EXPECT_EQ (visited, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}
