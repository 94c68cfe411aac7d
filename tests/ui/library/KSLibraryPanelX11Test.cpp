/*
 * Fills one riff lane with notes and a riff name, drags it onto another lane with simulated mouse
 * events, and checks that the target lane ends up holding both. The source is filled through the
 * model, and the outcome is read back there after the drag has ended.
 */
#include "LibraryWindowTestSupport.h"

#include "support/KSXDisplay.h"

#include <gtest/gtest.h>

using namespace librarytest;

namespace
{
    struct PageWindowRig : LibraryWindowRig
    {
        PageWindowRig() : LibraryWindowRig ({ { "Alpha", {} } }, { { "Fun", {} } }) {}
    };
} // namespace

TEST (KSLibraryPanelX11, aLaneDraggedOntoAnotherCopiesItsNotesAndName)
{
    KSTEST_REQUIRE_X_DISPLAY();
    PageWindowRig rig;
    auto& source = *rig.library.model().getSequencer (1);
    source.appendNote (0, 2, 60, false, false, false);
    source.appendNote (4, 2, 64, false, false, false);
    rig.library.library().setLoadedRiffName (1, "Fun");

    auto& from = *rig.page->riffLanes[1];
    auto& to = *rig.page->riffLanes[4];
    // Start on the lane's name box (below its buttons).
    const auto start = rig.centreOf (from) + juce::Point<float> (0.0f, (float) from.getHeight() * 0.3f);
    const auto end = rig.centreOf (to) + juce::Point<float> (0.0f, (float) to.getHeight() * 0.3f);

    rig.mouse (start, false);
    rig.mouse (start, true);

    for (int i = 1; i <= 8; ++i)
    {
        rig.mouse (start + (end - start) * ((float) i / 8.0f), true);
        deliverMessages();

        // One eighth of the way must already have started the drag, so its state is checked on the
        // first step only.
        if (i == 1)
        {
            ASSERT_TRUE (rig.page->isDragAndDropActive());
            EXPECT_EQ (rig.page->getCurrentDragDescription().toString(), "rd1");
            EXPECT_TRUE (from.dragging);
        }
    }

    EXPECT_TRUE (to.highlighted);
    rig.mouse (end, false);

    // The drop may finish later than the release: wait for it, but at most 20 x 20 ms = 400 ms.
    for (int i = 0; i < 20 && rig.page->isDragAndDropActive(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_FALSE (to.highlighted);
    EXPECT_EQ (rig.library.model().getSequencer (4)->getNotes().size(), 2u);
    EXPECT_EQ (rig.library.library().getLoadedRiffName (4), "Fun");
}
