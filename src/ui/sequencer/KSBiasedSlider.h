#pragma once

#include "ui/look/KSDefaultLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A captioned slider that leans a generation setting towards one of two extremes: a title at
    the left, a thin track with a pill thumb at the right, the low end's caption under the left
    end of the track and the high end's caption over its right end.

    The owner configures the slider itself (range, interval, double-click value, tooltip,
    listener, MIDI learn) and gives this component the program's look: the title is drawn at the
    shared text height of that look, or at 40 % of the inner height under any other look.

    Message thread only.
*/
class KSBiasedSlider : public juce::Component
{
public:
    /** The track and the thumb of the slider. */
    class SliderLAF : public KSDefaultLAF
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

        /** The track inside the slider area: the full width, 12.85 % of the height, centred. */
        static juce::Rectangle<float> getTrackBounds (juce::Rectangle<float> sliderArea);
        /** The thumb centred on the position: as high as the track, the smaller of 12 % of the
            width and three times the track's height wide.
        */
        static juce::Rectangle<float> getThumbBounds (juce::Rectangle<float> sliderArea, float sliderPos);
    };

    KSBiasedSlider (const juce::String& title, const juce::String& lowLabel, const juce::String& highLabel);
    ~KSBiasedSlider() override;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getLowLabel() const noexcept { return lowLabel; }
    const juce::String& getHighLabel() const noexcept { return highLabel; }
    const SliderLAF& getSliderLook() const noexcept { return sliderLook; }

    /** The shared text height of the effective look when it is the program's, else 40 % of the inner height. */
    float getTitleFontHeight() const;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title;
    juce::String lowLabel;
    juce::String highLabel;

public:
    juce::Slider slider;

private:
    SliderLAF sliderLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSBiasedSlider)
};
