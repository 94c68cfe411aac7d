/*
 * Draws a duration slider, a pitch-range label and a rounded container. The slider's geometry
 * starts from its margin and track height, which getSliderLayout hands to JUCE; resized and paint
 * then read the bar's ends back through getPositionOfValue, so the drawing and the drag distance
 * follow the same layout. The label splits its text into coloured runs, and the container
 * stretches its child over itself.
 */
#include "ui/pianoroll/KSPianoRollReadouts.h"

#include "ui/look/KSFonts.h"

#include <algorithm>

//==============================================================================
int NoteDurationSlider::getMargin (int width) noexcept
{
    return juce::roundToInt (5.0f * static_cast<float> (width) / 320.0f);
}

int NoteDurationSlider::getTrackHeight (int width, int height) noexcept
{
    return std::max (0, height - 2 * getMargin (width));
}

juce::Slider::SliderLayout NoteDurationSlider::SliderLAF::getSliderLayout (juce::Slider& slider)
{
    const auto w = slider.getWidth();
    const auto m = NoteDurationSlider::getMargin (w);
    const auto th = NoteDurationSlider::getTrackHeight (w, slider.getHeight());
    // An inset of 0.3 th leaves room at both ends for the thumb, whose radius is 0.14 th. A 320 x
    // 40 slider has m = 5 and th = 30, so i = 9 and the slider area is 302 wide.
    const auto i = juce::roundToInt (0.3f * static_cast<float> (th));

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { i, m, std::max (0, w - 2 * i), th };
    return layout;
}

NoteDurationSlider::NoteDurationSlider()
{
    setLookAndFeel (&look);
}

NoteDurationSlider::~NoteDurationSlider()
{
    // The look is a member and is destroyed before the Slider base, so the base has to drop its
    // pointer first.
    setLookAndFeel (nullptr);
}

void NoteDurationSlider::resized()
{
    // The base call computes the layout that getPositionOfValue relies on, so it has to come
    // first.
    juce::Slider::resized();

    const auto span = getPositionOfValue (getMaximum()) - getPositionOfValue (getMinimum());
    // A full-range drag then takes as many pixels as the bar is long; the minimum of 1 covers a
    // bar with no length.
    setMouseDragSensitivity (std::max (1, juce::roundToInt (span)));
}

void NoteDurationSlider::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto m = static_cast<float> (getMargin (w));
    const auto th = static_cast<float> (getTrackHeight (w, getHeight()));
    const auto s = static_cast<float> (std::max (0, w)) / 320.0f;
    const auto x0 = static_cast<float> (getPositionOfValue (getMinimum()));
    const auto x1 = static_cast<float> (getPositionOfValue (getMaximum()));
    const auto tw = x1 - x0;
    const auto cy = m + th / 2.0f;

    g.setColour (juce::Colour (0xff2a2d3bU));
    g.fillRoundedRectangle (x0, cy - 0.0375f * th, tw, 0.075f * th, 0.0375f * th);

    const auto value = juce::jlimit (getMinimum(), getMaximum(), getValue());
    const auto p = static_cast<float> (getPositionOfValue (value));
    const auto d = 0.28f * th;
    g.setColour (juce::Colour (0xff94cdfaU));
    g.fillEllipse (p - d / 2.0f, cy - d / 2.0f, d, d);

    g.setFont (KSFonts::nexaBold (0.35f * th, 0.1f));

    // The label gets the left 70 % of the bar's length and the percentage the rest: 302 splits
    // into 211.4 and 90.6.
    const auto lw = std::min (tw, 0.7f * tw);
    g.setColour (juce::Colour (0xff9fa3c1U));
    g.drawFittedText ("Duration",
                      { juce::roundToInt (x0 - 5.0f * s), juce::roundToInt (0.68f * th + m + 5.0f * s), juce::roundToInt (lw), juce::roundToInt (0.32f * th) },
                      juce::Justification::centredLeft, 1, 0.0f);

    g.setColour (juce::Colours::white);
    g.drawFittedText (juce::String (juce::roundToInt (getValue())) + "%",
                      { juce::roundToInt (x0 + lw), juce::roundToInt (m - 2.0f * s), juce::roundToInt (tw - lw), juce::roundToInt (0.32f * th) },
                      juce::Justification::centredRight, 1, 0.0f);
}

//==============================================================================
juce::AttributedString PitchRangeReadoutLabel::getAttributedText() const
{
    const auto text = getText();

    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::none);
    attributed.setJustification (getJustificationType());
    attributed.setLineSpacing (0.0f);

    const auto labelFont = getFont();
    const auto colour = findColour (juce::Label::textColourId);
    // In "C3 - G5" the match is at 2, giving the runs "C3 ", "-" and " G5". A hyphen without
    // spaces around it, as in "C-1", is not matched.
    const auto dash = text.indexOf (" - ");

    if (dash < 0)
    {
        attributed.append (text, labelFont, colour);
        return attributed;
    }

    // The hyphen is the character after the first space of the first " - ".
    attributed.append (text.substring (0, dash + 1), labelFont, colour);
    attributed.append (text.substring (dash + 1, dash + 2), labelFont, dimmedHyphen);
    attributed.append (text.substring (dash + 2), labelFont, colour);
    return attributed;
}

void PitchRangeReadoutLabel::paint (juce::Graphics& g)
{
    getAttributedText().draw (g, getLocalBounds().toFloat());
}

//==============================================================================
RoundedBackgroundContainer::RoundedBackgroundContainer (juce::Colour background)
    : backgroundColour (background)
{
}

void RoundedBackgroundContainer::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void RoundedBackgroundContainer::resized()
{
    // Only a resize places the content, so content assigned later keeps its own bounds until the
    // next one.
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}
