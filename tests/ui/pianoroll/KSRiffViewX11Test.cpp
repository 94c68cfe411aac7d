#include "RiffViewTestSupport.h"

#include "audio/KSPlayhead.h"
#include "model/KSActionManager.h"
#include "support/KSXDisplay.h"

#include <gtest/gtest.h>

// The piano roll in a real window on the private X server: what only a window on a display
// does (the display's frame callback, hiding and closing the window, the animator's proxy).

using riffviewtest::LaneInternals;
using riffviewtest::note;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;

namespace
{
/** The rig's view moved into a top-level window mapped on the display. */
struct WindowRig : RiffViewRig
{
    WindowRig() : RiffViewRig (1022, 370)
    {
        screen.setBounds (40, 40, 1022, 370);
        screen.addAndMakeVisible (*view);
        screen.addToDesktop (0);
        screen.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    ~WindowRig()
    {
        view.reset();
        screen.removeFromDesktop();
    }

    juce::Component screen;
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (KSRiffViewOnScreen, thePlayheadFollowsThePlayingRiffFrameByFrame)
{
    KSTEST_REQUIRE_X_DISPLAY();
    WindowRig r;
    ASSERT_TRUE (r.view->isShowing());
    auto& bar = r.view->getPlayhead();

    runMessageLoop (100);
    EXPECT_EQ (bar.getBarX(), -1.0f);

    r.rig.playhead().playing = true;
    r.rig.playhead().position = 1000;
    LaneInternals::setPlayPosition (r.lane (0), 6.0);
    runMessageLoop (200);
    EXPECT_NEAR (bar.getBarX(), 31.0f * 6.0f, 0.5f);

    r.rig.playhead().playing = false;
    runMessageLoop (200);
    EXPECT_EQ (bar.getBarX(), -1.0f);
}

TEST (KSRiffViewOnScreen, hidingTheWindowInTheMiddleOfADragEndsTheGesture)
{
    KSTEST_REQUIRE_X_DISPLAY();
    WindowRig r;
    setNotes (r.lane (0), { note (400, 100, 60) });

    r.press (r.at (4.5, 60));
    r.drag (r.at (7.5, 62));
    ASSERT_EQ (r.view->getCurrentAction(), KSRiffView::moveAction);
    ASSERT_EQ (r.history().getDepth(), 1);

    // As a host hides a plug-in's window: the release goes elsewhere.
    r.screen.setVisible (false);
    runMessageLoop (50);
    EXPECT_EQ (r.view->getCurrentAction(), KSRiffView::noAction);
    EXPECT_EQ (r.history().getDepth(), 0);

    // The edit made so far is one step.
    r.history().undo();
    EXPECT_EQ (riffviewtest::notesOf (r.lane (0)), (std::vector<KSNote> { note (400, 100, 60) }));
}

TEST (KSRiffViewOnScreen, aDragLeavingTheWindowFadesAPictureOfTheOverlayOut)
{
    KSTEST_REQUIRE_X_DISPLAY();
    WindowRig r;
    auto& overlay = r.view->getImportOverlay();
    const juce::StringArray files { "/tmp/riff.mid" };
    const int children = r.view->getNumChildComponents();

    r.view->fileDragEnter (files, 200, 100);
    runMessageLoop (300);
    ASSERT_TRUE (overlay.isShowing());
    EXPECT_EQ (overlay.getAlpha(), 1.0f);

    r.view->fileDragExit (files);
    EXPECT_FALSE (overlay.isVisible());
    // The fading picture stands in for it until the fade ends.
    EXPECT_EQ (r.view->getNumChildComponents(), children + 1);
    runMessageLoop (300);
    EXPECT_EQ (r.view->getNumChildComponents(), children);
}
