/*
 * Holds a value and names it through a function given by the owner, with two static helpers for
 * controls built around it.
 */
#include "ui/sequencer/KSFormattedValueSlider.h"

#include "ui/look/KSLayout.h"

KSFormattedValueSlider::KSFormattedValueSlider (std::function<juce::String (int)> textFunction)
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
      textFromValue (std::move (textFunction))
{
    // A press leaves the value where it is; the drag then moves it relative to that.
    setSliderSnapsToMousePosition (false);
    setWantsKeyboardFocus (false);
}

KSFormattedValueSlider::KSFormattedValueSlider (int minValue, int maxValue, std::function<juce::String (int)> textFunction)
    : KSFormattedValueSlider (std::move (textFunction))
{
    // The range comes first, because setValue() limits to the range in force.
    setRange ((double) minValue, (double) maxValue, 1.0);
    setValue (0.0, juce::dontSendNotification);
}

KSFormattedValueSlider::~KSFormattedValueSlider() = default;

juce::String KSFormattedValueSlider::getTextFromValue (double value)
{
    return textFromValue != nullptr ? textFromValue (KSLayout::roundHalfEven (value)) : juce::String();
}

juce::MouseEvent KSFormattedValueSlider::verticalDragAsHorizontal (const juce::MouseEvent& e)
{
    const auto down = e.getMouseDownPosition();
    // Negative when the pointer is above the press, as y grows downward; subtracting it moves x to
    // the right.
    const auto rise = e.getPosition().y - down.y;
    return e.withNewPosition (juce::Point<int> (down.x - rise, down.y));
}

KSDefaultLAF* KSFormattedValueSlider::findDefaultLook (const juce::Component& component)
{
    return dynamic_cast<KSDefaultLAF*> (&component.getLookAndFeel());
}

void KSFormattedValueSlider::shareFontMetrics (juce::Component& component, KSDefaultLAF& ownedLook)
{
    // A component that already uses the owned look has nothing to hand over to it.
    if (auto* look = findDefaultLook (component); look != nullptr && look != &ownedLook)
        ownedLook.setFontMetrics (look->getFontMetrics());
}
