/*
 * Extends the stock drawable button with a coloured backing square, percentage-based image
 * placement and raw press and release callbacks. Mouse events go through the base class first and
 * then to the callback, provided the button still exists.
 */
#include "ui/look/KSDrawableButton.h"

KSDrawableButton::KSDrawableButton (const juce::String& name, juce::DrawableButton::ButtonStyle buttonStyle)
    : juce::DrawableButton (name, buttonStyle)
{
    // Keeps the toggled-on state from filling the button over its own backing square.
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

KSDrawableButton::~KSDrawableButton()
{
    onMouseUp = nullptr;
    onMouseDown = nullptr;
}

void KSDrawableButton::mouseDown (const juce::MouseEvent& e)
{
    // A click handler run by the press may delete the button.
    const juce::Component::SafePointer<KSDrawableButton> alive (this);
    juce::DrawableButton::mouseDown (e);

    // alive is tested first because onMouseDown is itself a member of the button.
    if (alive != nullptr && onMouseDown != nullptr)
        onMouseDown();
}

void KSDrawableButton::mouseUp (const juce::MouseEvent& e)
{
    const juce::Component::SafePointer<KSDrawableButton> alive (this);
    // A normal click fires in here, so onClick runs before onMouseUp. onMouseUp also runs when the
    // release lands outside the button and no click happens.
    juce::DrawableButton::mouseUp (e);

    if (alive != nullptr && onMouseUp != nullptr)
        onMouseUp();
}

juce::Rectangle<float> KSDrawableButton::getImageBounds() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto m = (float) imageMarginPercent * h / 100.0f;
    // For a 120 x 50 button with a margin of 38, m is 19 and s is 12, with left at 35 + 19 = 54.
    // Margins of 50 or more leave an empty square.
    const auto s = juce::jmax (0.0f, h - 2.0f * m);
    const auto left = (float) ((getWidth() - getHeight()) / 2) + m + imageOffset.x * w / 100.0f;
    const auto top = m + imageOffset.y * h / 100.0f;
    return { left, top, s, s };
}

void KSDrawableButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (backgroundColour.getAlpha() != 0)
    {
        const auto w = getWidth();
        const auto h = getHeight();
        const auto side = juce::jmin (w, h);
        const juce::Rectangle<float> square ((float) ((w - side) / 2), (float) ((h - side) / 2), (float) side, (float) side);
        // A percent of 7 on a side of 50 gives a radius of 3.5; a dimension above 3 gives square
        // corners.
        const auto radius = backgroundCornerSize.dimension <= 3 ? (float) side * backgroundCornerSize.percent / 100.0f : 0.0f;

        g.setColour (backgroundColour);
        g.fillRoundedRectangle (square, radius);
    }

    juce::DrawableButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}
