#pragma once

#include "ui/look/KSLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The small labelled value control of the piano roll: a caption at the left and, in the
    right 35 %, a value field dragged up and down that shows only its value, as the owner's
    function names it. Without a caption the field takes the whole control. The owner sets the
    field's range and value, listens to it and styles its text through sliderLook.

    Message thread only.
*/
class KSUnitSlider : public juce::Component
{
public:
    /** The value field: a linear vertical slider without text box; its text is the owner's
        function of the value rounded to the nearest integer.
    */
    class ValueSlider : public juce::Slider
    {
    public:
        explicit ValueSlider (std::function<juce::String (int)> toText);

        juce::String getTextFromValue (double value) override;

        std::function<juce::String (int)> valueToText;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSlider)
    };

    /** Draws the value field as its text alone (no track, no thumb). */
    class SliderLAF : public juce::LookAndFeel_V4
    {
    public:
        SliderLAF() = default;

        juce::Colour textColour { KSColours::whiteText };
        juce::Justification justification { juce::Justification::centred };
        /** Moves the value text by this much. */
        juce::Point<float> textOffset;

        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPos, float minSliderPos, float maxSliderPos,
                               juce::Slider::SliderStyle, juce::Slider&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLAF)
    };

    /** valueToText must not be empty. */
    KSUnitSlider (const juce::String& caption, std::function<juce::String (int)> valueToText);
    ~KSUnitSlider() override;

    /** Fills the whole control with the header background before the caption is drawn. */
    bool drawBackground = true;
    juce::String caption;
    ValueSlider valueSlider;
    SliderLAF sliderLook;

    /** The area the caption is drawn into: the left 65 %, moved right by a tenth of that for
        "MIN" and "MAX"; empty without a caption.
    */
    juce::Rectangle<int> getCaptionArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSUnitSlider)
};
