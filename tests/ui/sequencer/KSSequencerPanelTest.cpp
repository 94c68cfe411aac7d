#include "SequencerPanelTestSupport.h"

#include <gtest/gtest.h>

using pagetest::PageRig;

TEST (KSSequencerPanel, buildsEveryControlAndTheSixLaneRows)
{
    PageRig rig;
    auto& page = *rig.page;

    for (int i = 0; i < KSSequencerPanel::numLanes; ++i)
    {
        ASSERT_NE (page.gategridViews[(size_t) i], nullptr);
        EXPECT_EQ (page.gategridViews[(size_t) i]->getParentComponent(), &page);
        EXPECT_EQ (page.riffControllers[(size_t) i]->getParentComponent(), &page);
        EXPECT_EQ (page.gridControllers[(size_t) i]->getParentComponent(), &page);
        EXPECT_FLOAT_EQ (page.gategridViews[(size_t) i]->blockGap, 1.0f);
    }

    // Shown, hidden and never added.
    EXPECT_TRUE (page.fillControl->isVisible());
    EXPECT_TRUE (page.shiftControl->isVisible());
    EXPECT_FALSE (page.scalePopup->isVisible());
    EXPECT_EQ (page.scalePopup->getParentComponent(), &page);

    for (juce::Component* hidden : std::initializer_list<juce::Component*> {
             page.volumeRangeControl.get(), page.rootNotesControl.get(), page.noteLengthControl.get(),
             page.articulationControl.get(), page.bypassArticulationToggle.get(), page.bendAmountControl.get(),
             page.densityAmountControl.get(), page.eraseButton.get(), page.playbackSpeedToggle.get(),
             page.gategridRangeSlider.get() })
    {
        EXPECT_FALSE (hidden->isVisible());
        EXPECT_EQ (hidden->getParentComponent(), &page);
    }

    EXPECT_EQ (page.tuneControl->getParentComponent(), nullptr);
    EXPECT_EQ (page.separatorsOverlay->getParentComponent(), &page);
    // In front of the lane rows (the layout then brings the control row's overlapping
    // controls and the scale chooser in front of it).
    EXPECT_GT (page.getIndexOfChildComponent (page.separatorsOverlay.get()), page.getIndexOfChildComponent (page.gridControllers[5].get()));
    bool self = true, children = true;
    page.separatorsOverlay->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}
