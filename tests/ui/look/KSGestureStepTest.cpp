#include "WidgetTestSupport.h"

#include "model/KSActionManager.h"
#include "model/KSManager.h"
#include "ui/look/KSGestureStep.h"
#include "ui/support/KSHeadlessDesktop.h"

#include <gtest/gtest.h>

#include <memory>

// One mouse makes one gesture at a time: a step that opens while another is open means the
// other's end never came. The other is ended through its owner (onLost) and the new gesture
// gets a step of its own; the component hidden while a gesture runs ends it the same way;
// a step still open when it goes is closed.
TEST (KSGestureStep, aGestureLostToAnotherOrToHidingEndsThroughItsOwnerAndTheNextGetsItsOwnStep)
{
    widgettest::ProcessorRig rig;
    auto& history = rig.model().getActionManager();
    auto& lane = *rig.model().getSequencer (0);
    kstest::HeadlessDesktopComponent window { 300, 100 };
    juce::Component first, second;
    for (auto* c : { &first, &second })
        window.addAndMakeVisible (*c);

    KSGestureStep firstStep (first, history), secondStep (second, history);
    int firstLost = 0;
    firstStep.onLost = [&]
    {
        ++firstLost;
        EXPECT_TRUE (firstStep.close());
    };

    const auto steps = history.getNumUndoSteps();
    firstStep.open();
    firstStep.open(); // an open step stays one step
    EXPECT_EQ (history.getDepth(), 1);
    lane.setMute (true, true);

    secondStep.open();
    EXPECT_EQ (firstLost, 1);
    EXPECT_FALSE (firstStep.isOpen());
    EXPECT_EQ (history.getDepth(), 1);
    EXPECT_EQ (history.getNumUndoSteps(), steps + 2) << "the second gesture's step is its own";
    EXPECT_FALSE (secondStep.close() && secondStep.close()) << "closes once";
    EXPECT_EQ (history.getDepth(), 0);

    // Hidden mid-gesture: without onLost the step just closes.
    secondStep.open();
    second.setVisible (false);
    EXPECT_FALSE (secondStep.isOpen());
    EXPECT_EQ (history.getDepth(), 0);

    {
        KSGestureStep leftOpen (first, history);
        leftOpen.open();
        EXPECT_EQ (history.getDepth(), 1);
    }
    EXPECT_EQ (history.getDepth(), 0);
    EXPECT_EQ (firstLost, 1) << "a step that goes calls no onLost";
}
