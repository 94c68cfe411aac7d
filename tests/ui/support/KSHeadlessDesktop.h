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

    /** The areas the framework asked the window to repaint since the last clear, in the
        window's coordinates (what a real window would draw again).
    */
    const std::vector<juce::Rectangle<int>>& getRepaintedAreas() const noexcept  { return repaintedAreas; }
    void clearRepaintedAreas()                                                   { repaintedAreas.clear(); }

private:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

    std::vector<juce::Rectangle<int>> repaintedAreas;
};
} // namespace kstest
