#include "RiffViewTestSupport.h"

#include "audio/KSPlayhead.h"
#include "model/KSActionManager.h"

#include <gtest/gtest.h>

using riffviewtest::LaneInternals;
using riffviewtest::note;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;

TEST (KSRiffViewGeometry, thePitchRangeComesFromThePanelElseFromTheSelectedLanes)
{
    RiffViewRig r;
    KSRiffView fresh (r.model(), nullptr);

    // No lane selected and no range set: 48-84.
    for (int i = 0; i < 6; ++i)
        r.lane (i).setSelected (false);

    EXPECT_EQ (fresh.getUnifiedPitchRange(), juce::Range<int> (48, 84));
    EXPECT_EQ (fresh.getVisiblePitches().size(), 37u);

    // The selected lanes' dice ranges, united and kept inside 0-127.
    r.lane (1).setSelected (true);
    r.lane (4).setSelected (true);
    r.lane (1).getDice().setPitchRange (50, 70);
    r.lane (4).getDice().setPitchRange (62, 127);
    EXPECT_EQ (fresh.getUnifiedPitchRange(), juce::Range<int> (50, 127));

    // A range the panel sets wins.
    fresh.setVisiblePitchRange ({ 30, 40 });
    EXPECT_EQ (fresh.getUnifiedPitchRange(), juce::Range<int> (30, 40));
}

TEST (KSRiffViewGeometry, foldShowsOnlyTheRowsOfTheLanesScale)
{
    RiffViewRig r (1022, 370, { 60, 72 });
    r.lane (0).setKey (0);
    r.lane (0).setScaleType (3, true);   // Major

    EXPECT_EQ (r.view->getVisiblePitches().size(), 13u);

    r.view->setScaleFoldEnabled (true);
    EXPECT_EQ (r.view->getVisiblePitches(), (std::vector<int> { 60, 62, 64, 65, 67, 69, 71, 72 }));

    // Rows run bottom-up: the top row is the highest pitch, the bottom row the lowest.
    EXPECT_EQ (r.view->getPitchAt (0.0f), 72);
    EXPECT_EQ (r.view->getPitchAt (369.0f), 60);
    EXPECT_EQ (r.view->getPitchAt (-50.0f), 72);
    EXPECT_EQ (r.view->getPitchAt (1000.0f), 60);
}

TEST (KSRiffViewGeometry, stepColumnsDivideTheAreaRightOfTheMargin)
{
    // 1022 wide: margin trunc (30.66) = 30, columns 992 / 32 = 31 px apart.
    RiffViewRig r (1022, 370);
    auto& columns = r.view->stepColumns.items;

    ASSERT_EQ (columns.size(), 32);
    EXPECT_EQ (r.view->getLeftMargin(), 30);
    EXPECT_FLOAT_EQ (r.view->getStepWidth(), 31.0f);
    EXPECT_FLOAT_EQ (columns[0].currentBounds.getX(), 30.2f);
    EXPECT_FLOAT_EQ (columns[0].currentBounds.getWidth(), 30.6f);
    EXPECT_FLOAT_EQ (columns[0].currentBounds.getY(), 0.2f);
    EXPECT_FLOAT_EQ (columns[0].currentBounds.getHeight(), 369.6f);
    EXPECT_NEAR (columns[31].currentBounds.getRight(), 1021.8f, 1.0e-3f);
    EXPECT_EQ (r.view->getPlayhead().getBounds(), juce::Rectangle<int> (30, 0, 992, 370));
    EXPECT_EQ (r.view->getImportOverlay().getBounds(), r.view->getLocalBounds());

    // Timeline x: the step count is the last column's right edge, 2.5 lies halfway between
    // columns 2 and 3; positions outside 0..32 are clamped.
    EXPECT_FLOAT_EQ (r.view->getTimelineXForStepPosition (32.0f, 0), columns[31].currentBounds.getRight());
    EXPECT_FLOAT_EQ (r.view->getTimelineXForStepPosition (2.5f, 0),
                     (columns[2].currentBounds.getX() + columns[3].currentBounds.getX()) / 2.0f);
    EXPECT_FLOAT_EQ (r.view->getTimelineXForStepPosition (-3.0f, 0), columns[0].currentBounds.getX());
    EXPECT_FLOAT_EQ (r.view->getTimelineXForStepPosition (40.0f, 0), columns[31].currentBounds.getRight());
    EXPECT_FLOAT_EQ (r.view->getTimelineXForStepPosition (2.0f, 3), columns[5].currentBounds.getX());
    EXPECT_FLOAT_EQ (r.view->getTimelineXForStepPosition (31.5f, 0),
                     columns[31].currentBounds.getX() + 0.5f * columns[31].currentBounds.getWidth());

    // The step under x: (x - 30) / 31, inside 0..32.
    EXPECT_DOUBLE_EQ (r.view->getStep (30.0f + 31.0f * 2.5f), 2.5);
    EXPECT_DOUBLE_EQ (r.view->getStep (0.0f), 0.0);
    EXPECT_EQ (r.view->getStepIndex (30.0f + 31.0f * 7.9f), 7);
    EXPECT_EQ (r.view->getStepIndex (5000.0f), 31);

    // Without steps there are no columns and every x is 0.
    LaneInternals::setStepsCount (r.lane (0), 0);
    r.view->resized();
    EXPECT_EQ (columns.size(), 0);
    EXPECT_EQ (r.view->getTimelineXForStepPosition (0.0f, 0), 0.0f);
    EXPECT_EQ (r.view->getTimelineXForStepPosition (3.0f, 0), 0.0f);
    EXPECT_EQ (r.view->getStepWidth(), 0.0f);
    EXPECT_EQ (r.view->getStep (500.0f), 0.0);
    LaneInternals::setStepsCount (r.lane (0), 32);
}

TEST (KSRiffViewGeometry, newNotesGoToTheFirstShownLaneWhoseBlockPlays)
{
    RiffViewRig r;
    auto& view = *r.view;

    // Without multi-riff editing the edited lane always.
    EXPECT_EQ (view.getTargetSequencerForStep (5), &r.lane (0));

    view.multiRiffEditing = true;
    view.setSelectedSequencerIndex (3);
    EXPECT_EQ (view.getTargetSequencerForStep (5), &r.lane (0));

    // Lane 0 muted, lane 1's block of step 5 off (8 blocks of 4 steps: block 1): lane 2.
    r.lane (0).setMute (true, false);
    r.lane (1).setGategridBlockActive (1, false, true, false, false);
    EXPECT_EQ (view.getTargetSequencerForStep (5), &r.lane (2));
    EXPECT_EQ (view.getTargetSequencerForStep (8), &r.lane (1));

    // A solo anywhere: only soloed lanes qualify; none qualifying gives the edited lane.
    r.lane (5).setSolo (true, false);
    EXPECT_EQ (view.getTargetSequencerForStep (5), &r.lane (5));
    r.lane (5).setSelected (false);
    EXPECT_EQ (view.getTargetSequencerForStep (5), &r.lane (3));
}

//==============================================================================
TEST (KSRiffViewSelection, theSelectionFollowsItsNoteByValue)
{
    RiffViewRig r;
    auto& lane = r.lane (2);
    setNotes (lane, { note (0, 100, 60), note (400, 100, 62), note (800, 200, 64) });

    std::uint8_t l = 9, n = 9;
    KSNote value;
    r.view->setSelectedNote (2, 2);
    ASSERT_TRUE (r.view->getSelectedNote (l, n, &value));
    EXPECT_EQ (l, 2);
    EXPECT_EQ (n, 2);
    EXPECT_EQ (value, note (800, 200, 64));

    // A removal before it: the same note under its new index.
    lane.removeNote (0);
    ASSERT_TRUE (r.view->getSelectedNote (l, n, &value));
    EXPECT_EQ (n, 1);
    EXPECT_EQ (value, note (800, 200, 64));

    // Its value changed elsewhere: the selection is gone for good.
    lane.setNote (1, note (800, 300, 64), false);
    EXPECT_FALSE (r.view->getSelectedNote (l, n));
    lane.setNote (1, note (800, 200, 64), false);
    EXPECT_FALSE (r.view->getSelectedNote (l, n));

    // Indexes that name no note select nothing.
    r.view->setSelectedNote (2, 7);
    EXPECT_FALSE (r.view->getSelectedNote (l, n));
    r.view->setSelectedNote (6, 0);
    EXPECT_FALSE (r.view->getSelectedNote (l, n));
}

TEST (KSRiffViewSelection, anotherRiffClearsTheSelectionAndIndexSixChangesNothing)
{
    RiffViewRig r;
    setNotes (r.lane (0), { note (0, 100, 60) });
    std::uint8_t l = 0, n = 0;

    r.view->setSelectedNote (0, 0);
    r.view->setSelectedSequencerIndex (6);
    EXPECT_EQ (r.view->getSelectedSequencerIndex(), 0);
    EXPECT_EQ (&r.view->getSelectedSequencer(), &r.lane (0));
    EXPECT_TRUE (r.view->getSelectedNote (l, n));

    r.view->setSelectedSequencerIndex (0);
    EXPECT_TRUE (r.view->getSelectedNote (l, n));

    r.view->setSelectedSequencerIndex (4);
    EXPECT_EQ (&r.view->getSelectedSequencer(), &r.lane (4));
    EXPECT_FALSE (r.view->getSelectedNote (l, n));
}

//==============================================================================
TEST (KSRiffViewNotifications, everyLaneChangeThatAltersThePictureMarksItStale)
{
    RiffViewRig r;
    auto& view = *r.view;
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);

    const auto paintedClean = [&]
    {
        juce::Graphics g (image);
        view.paint (g);
        return ! view.isRedrawNeeded();
    };

    struct Case
    {
        const char* change;
        std::function<void()> apply;
        bool redraws;
    };

    const std::vector<Case> cases {
        { "notes of another lane", [&] { r.lane (3).insertNote (2, 61, false); }, true },
        { "steps", [&] { r.lane (5).setVolumeForOneStep (3, 20); }, true },
        { "mute", [&] { r.lane (1).setMute (true, true); }, true },
        { "solo", [&] { r.lane (2).setSolo (true, true); }, true },
        { "gategrid", [&] { r.lane (4).setGategridBlockActive (2, false, true, false, true); }, true },
        { "range", [&] { r.lane (1).setRange ({ 2, 20 }); }, true },
        { "quantisation", [&] { r.lane (0).setQuantization (8, true); }, true },
        { "dice pitch range", [&] { r.lane (2).getDice().setPitchRange (40, 90); }, true },
        { "staccato of the edited lane", [&] { r.lane (0).setStaccatoAll (true); }, true },
        { "staccato of another lane", [&] { r.lane (1).setStaccatoAll (true); }, false },
        { "show scale of another lane", [&] { r.lane (1).setShowScaleActive (true); }, false },
        { "show scale of the edited lane", [&] { r.lane (0).setShowScaleActive (true); }, true },
        // The edited lane shows its scale now: a key change moves the tint.
        { "key of the edited lane", [&] { r.lane (0).getScale().setKey (5); }, true },
        { "key of another lane", [&] { r.lane (2).getScale().setKey (5); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        ASSERT_TRUE (paintedClean());
        c.apply();
        EXPECT_EQ (view.isRedrawNeeded(), c.redraws);
    }

    // Without fold and scale display the scale does not matter to the picture.
    r.lane (0).setShowScaleActive (false);
    ASSERT_TRUE (paintedClean());
    r.lane (0).getScale().setType (5);
    EXPECT_FALSE (view.isRedrawNeeded());
    view.setScaleFoldEnabled (true);
    ASSERT_TRUE (paintedClean());
    r.lane (0).getScale().setType (3);
    EXPECT_TRUE (view.isRedrawNeeded());
}

TEST (KSRiffViewNotifications, theViewLeavesEveryListenerListItJoined)
{
    RiffViewRig r;
    auto view = std::make_unique<KSRiffView> (r.model(), nullptr);
    view.reset();

    // Were it still listening, these would call into a deleted view.
    for (int i = 0; i < 6; ++i)
    {
        r.lane (i).insertNote (1, 60, false);
        r.lane (i).getDice().setPitchRange (10, 20);
        r.lane (i).getScale().setKey (3);
    }

    SUCCEED();
}

//==============================================================================
TEST (KSRiffViewRepaints, duringAGestureWithThePlayheadRunningRepaintsComeOnlyFromTheTimer)
{
    RiffViewRig r;
    auto& view = *r.view;
    auto& playhead = r.rig.playhead();
    setNotes (r.lane (0), { note (400, 100, 62) });
    playhead.position = 4410;

    // A move gesture runs.
    r.press (r.at (4.5, 62));
    ASSERT_EQ (view.getCurrentAction(), KSRiffView::moveAction);
    r.window.clearRepaintedAreas();

    r.lane (0).insertNote (10, 65, false);
    r.lane (3).setMute (true, true);
    EXPECT_TRUE (r.window.getRepaintedAreas().empty());
    EXPECT_TRUE (view.isRepaintPending());
    EXPECT_TRUE (view.isSliderRepaintPending());
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 33);

    // The timer's tick repaints once and keeps running while the gesture does.
    view.timerCallback();
    EXPECT_FALSE (r.window.getRepaintedAreas().empty());
    EXPECT_FALSE (view.isRepaintPending());
    EXPECT_TRUE (view.isRedrawNeeded());
    EXPECT_TRUE (view.isTimerRunning());

    // A tick with nothing pending stops it.
    view.timerCallback();
    EXPECT_FALSE (view.isTimerRunning());

    // A drag marks again; after the release the next tick repaints and stops.
    r.drag (r.at (6.5, 62));
    EXPECT_TRUE (view.isRepaintPending());
    r.release (r.at (6.5, 62));
    EXPECT_EQ (view.getCurrentAction(), KSRiffView::noAction);
    r.window.clearRepaintedAreas();
    view.timerCallback();
    EXPECT_FALSE (r.window.getRepaintedAreas().empty());
    EXPECT_FALSE (view.isTimerRunning());

    // Between gestures a change repaints at once.
    r.window.clearRepaintedAreas();
    r.lane (0).insertNote (20, 65, false);
    EXPECT_FALSE (r.window.getRepaintedAreas().empty());
    EXPECT_FALSE (view.isRepaintPending());
}

TEST (KSRiffViewRepaints, withoutATransportPositionAGestureRepaintsAtOnce)
{
    RiffViewRig r;
    setNotes (r.lane (0), { note (400, 100, 62) });
    r.rig.playhead().position = -1;

    r.press (r.at (4.5, 62));
    ASSERT_EQ (r.view->getCurrentAction(), KSRiffView::moveAction);
    r.window.clearRepaintedAreas();
    r.drag (r.at (8.5, 62));

    EXPECT_FALSE (r.window.getRepaintedAreas().empty());
    EXPECT_FALSE (r.view->isRepaintPending());
    EXPECT_FALSE (r.view->isTimerRunning());
    r.release (r.at (8.5, 62));
}
