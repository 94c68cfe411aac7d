#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the piano-roll panel's vertical pitch scroll: a thin track of 3.5 % of the
    slider's width over 90 % of its height, centred, and a round thumb of radius 7.5 % of the
    width on the middle line at the slider position (at half height while the slider or a
    parent is disabled).
*/
class KSPitchScrollSliderLAF : public juce::LookAndFeel_V4
{
public:
    KSPitchScrollSliderLAF() = default;

    /** The track and the thumb of a slider of that size (thumb centre at thumbY). */
    static juce::Rectangle<float> getTrack (float width, float height) noexcept;
    static juce::Rectangle<float> getThumb (float width, float thumbY) noexcept;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPitchScrollSliderLAF)
};
