#pragma once

#include "ui/look/KSDefaultLAF.h"
#include "ui/sequencer/KSFormattedValueSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Two values side by side in one rounded row, with an optional short label at the left: the
    left half shows the start, the right half the end, each as plain text that the user drags.
    The values are independent: the owner reads both sliders and keeps them in order itself.

    The sliders send the ordinary slider notifications (drag started at the press, value
    changed during the drag, drag ended at the release). With dragVertically on, a slider is
    dragged up and down instead of sideways.

    Message thread only.
*/
class KSDualValueRangeControl : public juce::Component
{
public:
    /** One half: a slider that takes the mouse and draws only its value text. */
    class ValueSlider : public KSFormattedValueSlider
    {
    public:
        ValueSlider (int minValue, int maxValue, std::function<juce::String (int)> textFromValue);

        /** Up raises the value, down lowers it, sideways movement does nothing. */
        bool dragVertically = false;

        void mouseDrag (const juce::MouseEvent&) override;
    };

    /** The look of both halves: the value text only, no track, thumb or outline. */
    class RangeSliderLAF : public KSDefaultLAF
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    };

    /** textFromValue must not be empty. */
    KSDualValueRangeControl (int minValue, int maxValue, std::function<juce::String (int)> textFromValue);
    ~KSDualValueRangeControl() override;

    /** A new text lays the control out again; an equal one changes nothing. An empty label
        takes no space.
    */
    void setLabelText (const juce::String& text);
    const juce::String& getLabelText() const noexcept { return labelText; }

    void setLabelColour (juce::Colour colour);
    juce::Colour getLabelColour() const noexcept { return labelColour; }

    const RangeSliderLAF& getSliderLook() const noexcept { return sliderLook; }

    /** The area of the two halves: the whole width, less the label column when there is a label. */
    juce::Rectangle<int> getRowArea() const;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::function<juce::String (int)> textFromValue;
    juce::String labelText;
    juce::Colour labelColour;

public:
    ValueSlider startSlider;
    ValueSlider endSlider;

private:
    RangeSliderLAF sliderLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDualValueRangeControl)
};
