#pragma once

#include "ui/look/KSDefaultLAF.h"
#include "ui/sequencer/KSFormattedValueSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A number the user drags: the value as text (through the owner's function) and, below it,
    an optional small caption. There is no track or thumb; dragging up raises the value,
    dragging down lowers it, sideways movement does nothing, and every mouse-wheel event moves
    it by exactly one interval. The owner configures the slider (range, interval, double-click
    value, listener, MIDI learn).

    Message thread only.
*/
class KSLabelledSlider : public juce::Component
{
public:
    /** The value field: vertical drag, one interval per wheel event. */
    class ValueSlider : public KSFormattedValueSlider
    {
    public:
        explicit ValueSlider (std::function<juce::String (int)> valueToText);

        void mouseDrag (const juce::MouseEvent&) override;
        /** One interval (1 when the interval is 0) up or down by the sign of the vertical
            amount, with synchronous notification; an event without vertical amount gets the
            framework's wheel handling.
        */
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    };

    /** Draws the value text over the whole field. */
    class SliderLAF : public KSDefaultLAF
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    };

    /** An empty caption centres the value vertically. valueToText must not be empty. */
    KSLabelledSlider (const juce::String& label, std::function<juce::String (int)> valueToText);
    ~KSLabelledSlider() override;

    /** Filled behind everything (transparent by default). */
    void setBackgroundColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }

    const juce::String& getLabel() const noexcept { return label; }
    const SliderLAF& getSliderLook() const noexcept { return sliderLook; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Colour backgroundColour;
    juce::String label;

public:
    ValueSlider slider;

private:
    SliderLAF sliderLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSLabelledSlider)
};
