#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/**
    Scrolls a viewport by dragging anywhere over it, with momentum after the release: the
    preset list's rows start tracking on a press (beginTracking), the scroller then follows
    that press desktop-wide; movements of up to 8 pixels from the press point do not scroll,
    only the vertical movement scrolls, and a flick keeps coasting (damping 0.92 per 16 ms
    update) until the speed falls below 60 pixels per second. Switches the viewport's own
    drag scrolling off. Message thread.
*/
class KSViewportDragScroller : public juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>::Listener,
                               public juce::MouseListener
{
public:
    using Offset = juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>;

    explicit KSViewportDragScroller (juce::Viewport& viewportToScroll);
    ~KSViewportDragScroller() override;

    /** Stops any coasting without moving the view and follows the current press desktop-wide. */
    void beginTracking();

    void positionChanged (Offset&, double newPosition) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr int dragThreshold = 8;
    static constexpr double minimumVelocity = 60.0;

    juce::Viewport& viewport;
    Offset offset;
    juce::Point<int> dragStartViewPosition;
    std::uint8_t scrollSourceIndex = 0;
    bool isDragging = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSViewportDragScroller)
};
