#include "support/KSXDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The private X server the window tests run on: a real top-level window maps on it and JUCE
// sees its screen.
TEST (XDisplay, aTopLevelWindowShowsOnThePrivateServer)
{
    KSTEST_REQUIRE_X_DISPLAY();

    juce::Component window;
    window.setBounds (10, 10, 320, 240);
    window.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    window.setVisible (true);

    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_TRUE (window.isShowing());
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_GE (display->totalArea.getWidth(), 1024);
}
