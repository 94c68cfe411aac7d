#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The horizontal note-duration slider (0-100 %): a thin bar, a round thumb, "Duration" under
    the bar's left part and the percentage above its right part. A relative drag moves the
    thumb with the mouse (the drag sensitivity is the bar's length). The owner configures
    range, style and callbacks.
*/
class NoteDurationSlider : public juce::Slider
{
public:
    /** Places the slider area inside the margins; no text box. */
    class SliderLAF : public juce::LookAndFeel_V4
    {
    public:
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    };

    NoteDurationSlider();
    ~NoteDurationSlider() override;

    /** The margin m and the track height th of a w x h slider. */
    static int getMargin (int width) noexcept;
    static int getTrackHeight (int width, int height) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SliderLAF look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteDurationSlider)
};

/**
    The visible pitch range as "C3 - G5": the label's text in its font and text colour, the
    hyphen of the first " - " dimmed. No background or outline.
*/
class PitchRangeReadoutLabel : public juce::Label
{
public:
    PitchRangeReadoutLabel() = default;

    /** The text as drawn, with its colours. */
    juce::AttributedString getAttributedText() const;

    void paint (juce::Graphics&) override;

    static inline const juce::Colour dimmedHyphen { 0xff9fa3c1U };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchRangeReadoutLabel)
};

/** A rounded background (corner 4) behind one child that fills it; the child is not owned. */
class RoundedBackgroundContainer : public juce::Component
{
public:
    explicit RoundedBackgroundContainer (juce::Colour background);

    /** The owner adds the content as a child and makes it visible. */
    juce::Component* content = nullptr;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Colour backgroundColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundedBackgroundContainer)
};

/** A mouse listener that ignores the wheel (so a view it listens to does not hand it on). */
class WheelPassthrough : public juce::Component
{
public:
    WheelPassthrough() = default;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
};
