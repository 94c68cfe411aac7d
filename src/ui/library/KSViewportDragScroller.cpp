/*
 * Turns a press into vertical scrolling in stages. beginTracking starts listening desktop-wide,
 * mouseDrag feeds the pointer's travel into the animated offset, and positionChanged turns each
 * offset into a view position. After mouseUp the offset can keep coasting, so positionChanged
 * still runs with no button held.
 */
#include "KSViewportDragScroller.h"

#include <cmath>

KSViewportDragScroller::KSViewportDragScroller (juce::Viewport& viewportToScroll)
    : viewport (viewportToScroll)
{
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    offset.setPosition (0.0);
    offset.setLimits ({ -std::numeric_limits<double>::max(), std::numeric_limits<double>::max() });
    offset.addListener (this);
    offset.behaviour.setMinimumVelocity (minimumVelocity);
}

KSViewportDragScroller::~KSViewportDragScroller()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    offset.removeListener (this);
}

void KSViewportDragScroller::beginTracking()
{
    offset.setPosition (offset.getPosition());
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

void KSViewportDragScroller::positionChanged (Offset&, double newPosition)
{
    // Dragging down lowers the view's y: from a start of 100, an offset of 30 gives 70.
    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition (dragStartViewPosition.x, dragStartViewPosition.y - (int) newPosition);
}

void KSViewportDragScroller::mouseDrag (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != (int) scrollSourceIndex)
        return;

    const auto dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);

    if (! isDragging)
    {
        if (std::sqrt ((double) (dx * dx + dy * dy)) <= (double) dragThreshold)
            return;

        isDragging = true;
        // Must be stored before the offset is reset, because setPosition can call positionChanged
        // at once, which reads it.
        dragStartViewPosition = viewport.getViewPosition();
        offset.setPosition (0.0);
        offset.beginDrag();
    }

    // dy counts from the press point, so a straight 9-pixel pull scrolls all 9 pixels, threshold
    // included.
    offset.drag ((double) dy);
}

void KSViewportDragScroller::mouseUp (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != (int) scrollSourceIndex)
        return;

    if (isDragging)
    {
        offset.endDrag();
        isDragging = false;
    }

    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}
