/*
 * Turns slider values into text, decides which points of the range slider take a press, and maps a
 * vertical wheel event to one step of the octave. The division text looks its number up through
 * gategridDivisionIndexOf, which limits before it converts, so the array index stays within 0 to
 * 2. The range slider works its press boxes out from its size and current values at each hit test
 * and stores nothing.
 */
#include "ui/sequencer/KSSequencerPanelControls.h"

#include <cmath>

int gategridDivisionIndexOf (double value) noexcept
{
    // std::round takes halves away from zero; a value far outside the range stays a double
    // until it is limited, so the conversion never overflows.
    return (int) juce::jlimit (0.0, 2.0, std::round (value));
}

juce::String GategridDivisionSlider::getTextFromValue (double value)
{
    return juce::String (gategridDivisionValues[(std::size_t) gategridDivisionIndexOf (value)]);
}

//==============================================================================
void GategridShiftControl::paint (juce::Graphics& g)
{
    KSDualButtonControl::paint (g);
}

//==============================================================================
bool GategridRangeSlider::hitTest (int x, int y)
{
    if (getSliderStyle() != juce::Slider::TwoValueHorizontal)
        return juce::Component::hitTest (x, y);

    const auto w = (float) getWidth(), h = (float) getHeight();

    if (w <= 0.0f)
        return false;

    const auto r = juce::jmin (h, juce::jmax (1.0f, 0.1f * h));

    if (r <= 0.0f)
        return false;

    const auto pad = 3.0f * r + 5.0f;
    // For a 200 x 40 slider r is 4, pad 17, hw 3.2 and ty 28. A lower value at x 100 gives a box
    // from 79.8 to 103.2, an upper value at 150 one from 146.8 to 170.2. The boxes lean outwards,
    // so each thumb keeps ground of its own when the two values meet.
    const auto hw = juce::jmax (3.0f, 0.8f * r), hh = juce::jmax (3.0f, 1.4f * r);
    const auto ty = juce::jmax (0.0f, h - 8.0f - r);

    const auto x1 = (float) valueToProportionOfLength (getMinValue()) * w;
    const auto x2 = (float) valueToProportionOfLength (getMaxValue()) * w;
    const auto lo = juce::jmin (x1, x2), hi = juce::jmax (x1, x2);

    const auto boxWidth = juce::jmax (0.0f, 2.0f * hw + pad), boxHeight = juce::jmax (0.0f, 2.0f * hh + r);
    const auto a = lo - pad < 0.0f ? 0.0f : juce::jmin (lo - pad, w - pad);
    const auto b = hi < 0.0f ? 0.0f : juce::jmin (hi, w - pad);

    const juce::Rectangle<float> minThumb (a - hw, ty - hh, boxWidth, boxHeight);
    const juce::Rectangle<float> maxThumb (b - hw, ty - hh, boxWidth, boxHeight);
    const juce::Point<float> p ((float) x, (float) y);

    // Rectangle::contains takes the left and top edges in and leaves the right and bottom out.
    return minThumb.contains (p) || maxThumb.contains (p);
}

//==============================================================================
juce::String OctaveValueSlider::getTextFromValue (double value)
{
    const auto n = juce::roundToInt (std::nearbyint (value));

    if (n > 0)
        return "+" + juce::String (n);

    return juce::String (n);
}

void OctaveValueSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    const auto step = getInterval() > 0.0 ? getInterval() : 12.0;
    const auto direction = wheel.deltaY > 0.0f ? 1.0 : -1.0;
    // Just the sign of deltaY counts. With a step of 12 and a maximum of 24, +12 goes to +24 and a
    // further event stays there. Listeners run before this returns.
    setValue (juce::jlimit (getMinimum(), getMaximum(), getValue() + step * direction), juce::sendNotificationSync);
}

//==============================================================================
GategridSeparatorsOverlay::GategridSeparatorsOverlay()
{
    setInterceptsMouseClicks (false, false);
}

void GategridSeparatorsOverlay::paint (juce::Graphics& g)
{
    // Calling an empty std::function would throw, so without a painter nothing is drawn.
    if (painter)
        painter (g);
}
