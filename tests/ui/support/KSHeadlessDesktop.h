#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kstest
{
/**
    A top-level component that is "on the desktop" without a display: it gets a peer of its own
    that draws nowhere, so isShowing() is true for it and its visible children, as in an open
    editor window. Lets the tests drive what only showing components do (shadows, popups)
    headless. Message thread.
*/
class HeadlessDesktopComponent : public juce::Component
{
public:
    HeadlessDesktopComponent (int width, int height);
    ~HeadlessDesktopComponent() override;

    /** Every area the window was asked to repaint, in window coordinates, oldest first. */
    std::vector<juce::Rectangle<int>> repaintedAreas;

private:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;
};
} // namespace kstest
