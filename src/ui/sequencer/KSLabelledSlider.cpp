/*
 * Shows one number as plain text with an optional caption beneath it. Drag and wheel events go to
 * the inner slider, whose own look paints the value, while the outer component paints only the
 * background and the caption. The height proportions in resized and paint belong together and must
 * be changed together.
 */
#include "ui/sequencer/KSLabelledSlider.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

KSLabelledSlider::ValueSlider::ValueSlider (std::function<juce::String (int)> valueToText)
    : KSFormattedValueSlider (std::move (valueToText))
{
}

void KSLabelledSlider::ValueSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The slider style is horizontal, so the base class reads sideways travel; the event is
    // converted first to make vertical travel count.
    juce::Slider::mouseDrag (verticalDragAsHorizontal (e));
}

void KSLabelledSlider::ValueSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    const auto interval = getInterval();
    // An interval of 0 means continuous values, and a step of 0 would leave the wheel without
    // effect.
    const auto step = interval > 0.0 ? interval : 1.0;
    const auto target = getValue() + (wheel.deltaY > 0.0f ? step : -step);
    setValue (juce::jlimit (getMinimum(), getMaximum(), target), juce::sendNotificationSync);
}

void KSLabelledSlider::SliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                                    juce::Slider::SliderStyle, juce::Slider& drawn)
{
    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold ((float) drawn.getHeight() * 60.0f / 100.0f, 0.1f));
    g.drawFittedText (drawn.getTextFromValue (drawn.getValue()), 0, 0, drawn.getWidth(), drawn.getHeight(), juce::Justification::centred, 1, 0.0f);
}

//==============================================================================
KSLabelledSlider::KSLabelledSlider (const juce::String& caption, std::function<juce::String (int)> valueToText)
    : backgroundColour (juce::Colours::transparentBlack),
      label (caption),
      slider (std::move (valueToText))
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (&sliderLook);
    addAndMakeVisible (slider);
    // Setting the child's look does not call this component's handler, so the first sharing is
    // done by hand.
    lookAndFeelChanged();
}

KSLabelledSlider::~KSLabelledSlider()
{
    // sliderLook is declared after slider and so destroyed before it; the slider must let go of
    // the pointer first.
    slider.setLookAndFeel (nullptr);
}

void KSLabelledSlider::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    repaint();
}

void KSLabelledSlider::lookAndFeelChanged()
{
    KSFormattedValueSlider::shareFontMetrics (*this, sliderLook);
}

void KSLabelledSlider::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto p = KSLayout::roundHalfEven (h * 8 / 100.0);
    const auto valueHeight = juce::jmax (0, KSLayout::roundHalfEven (h * 0.65));
    // At height 100 the margin is 8 and the value band 65. With a caption the field starts at 8,
    // without one at 50 - 32 + 8 = 26; it is 65 - 16 = 49 high either way.
    const auto top = label.isNotEmpty() ? p : h / 2 - valueHeight / 2 + p;

    slider.setBounds (0, top, juce::jmax (0, w), juce::jmax (0, valueHeight - 2 * p));
}

void KSLabelledSlider::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (label.isEmpty())
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The caption takes the bottom 35 %: at height 100 its box starts at 65.
    const auto captionHeight = juce::jmin (h, h * 0.35f);

    g.setColour (KSColours::greyTextGenres);
    g.setFont (KSFonts::nexaBold (captionHeight * 49.5f / 100.0f, 0.1f));
    g.drawFittedText (label,
                      { 0, KSLayout::roundHalfEven (h - captionHeight), KSLayout::roundHalfEven (w),
                        KSLayout::roundHalfEven (captionHeight) },
                      juce::Justification::centred, 1, 0.0f);
}
