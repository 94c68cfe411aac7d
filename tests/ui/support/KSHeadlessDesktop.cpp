#include "KSHeadlessDesktop.h"

namespace kstest
{
namespace
{
/** A peer with no native window: it keeps its bounds and flags, notes what it is asked to
    repaint and draws nothing.
*/
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int flags, std::vector<juce::Rectangle<int>>& repaints)
        : ComponentPeer (c, flags), bounds (c.getBounds()), repaintedAreas (repaints) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using ComponentPeer::globalToLocal;
    using ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    // The window takes the keyboard focus when asked, so that focus moves between its
    // components as in an active editor window.
    bool isFocused() const override { return focused; }
    void grabFocus() override { focused = true; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override { repaintedAreas.push_back (area); }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
    std::vector<juce::Rectangle<int>>& repaintedAreas;
    bool focused = false;
};
} // namespace

/** Without a display the desktop lists no screens, and popup menus look for the one under
    their target. Gives the headless desktop one screen of 4096 x 2304.
*/
void ensureHeadlessDisplay()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    if (! displays.displays.isEmpty())
        return;

    juce::Displays::Display screen;
    screen.isMain = true;
    screen.totalArea = screen.userArea = { 0, 0, 4096, 2304 };
    screen.scale = 1.0;
    screen.dpi = 96.0;
    displays.displays.add (screen);
}

HeadlessDesktopComponent::HeadlessDesktopComponent (int width, int height)
{
    ensureHeadlessDisplay();
    setSize (width, height);
    setVisible (true);
    addToDesktop (0);
}

HeadlessDesktopComponent::~HeadlessDesktopComponent()
{
    removeFromDesktop();
}

juce::ComponentPeer* HeadlessDesktopComponent::createNewPeer (int styleFlags, void*)
{
    return new HeadlessPeer (*this, styleFlags, repaintedAreas);
}
} // namespace kstest
