#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The transparent layer over the whole editor behind the piano-roll panel: it takes every
    click meant for the page underneath, except in the bottom-right square where the editor's
    corner resizer sits (32 pixels at 1024 x 768, in proportion otherwise), and draws a soft
    shadow around overlayArea, the piano-roll panel's bounds. Nothing else is painted, so the
    page stays visible around the panel.

    The editor sizes it to itself, shows and hides it with the piano-roll panel and sets
    overlayArea (in the backdrop's coordinates) in every layout. Hidden at construction;
    buffered to an image. Message thread only.
*/
class OverlayBackdrop : public juce::Component
{
public:
    OverlayBackdrop();
    ~OverlayBackdrop() override;

    /** The side of the corner square left to the resizer for a backdrop of that size. */
    static int getResizerCornerSize (int width, int height) noexcept;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    /** The piano-roll panel's bounds; nothing is painted while it is empty. */
    juce::Rectangle<int> overlayArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayBackdrop)
};
