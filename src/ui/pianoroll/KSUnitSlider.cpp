/*
 * Shows a value as plain text beside an optional caption, with a vertical slider underneath that
 * takes the mouse input. The value slider turns its number into text through the function it was
 * given, and its look draws that text in place of a track and thumb. With a caption the width is
 * split between caption and value; without one the value fills the component.
 */
#include "ui/pianoroll/KSUnitSlider.h"

#include "ui/look/KSFonts.h"

#include <algorithm>
#include <cmath>

//==============================================================================
KSUnitSlider::ValueSlider::ValueSlider (std::function<juce::String (int)> toText)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox)
    , valueToText (std::move (toText))
{
    // Tests the member, since the parameter has been moved from by now.
    jassert (valueToText != nullptr);
}

juce::String KSUnitSlider::ValueSlider::getTextFromValue (double value)
{
    // Rounds to the nearest integer before formatting, so 63.6 is shown as 64.
    return valueToText != nullptr ? valueToText (juce::roundToInt (value)) : juce::String();
}

//==============================================================================
void KSUnitSlider::SliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Restores the transform and font on return, so the text offset does not leak into later
    // drawing.
    const juce::Graphics::ScopedSaveState state (g);

    if (! textOffset.isOrigin())
        g.addTransform (juce::AffineTransform::translation (textOffset.x, textOffset.y));

    // Clamping before subtracting keeps tiny sliders at zero instead of a negative size.
    const auto w = std::max (slider.getWidth(), 4) - 4;
    const auto h = std::max (slider.getHeight(), 3) - 3;

    g.setColour (textColour);
    g.setFont (KSFonts::semibold (static_cast<float> (h) * 0.55f, 0.1f));
    g.drawFittedText (slider.getTextFromValue (slider.getValue()), 0, 0, w, h, justification, 1);
}

//==============================================================================
KSUnitSlider::KSUnitSlider (const juce::String& captionText, std::function<juce::String (int)> valueToText)
    : caption (captionText)
    , valueSlider (std::move (valueToText))
{
    valueSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A press leaves the value alone and a drag changes it relative to where it began; with no
    // thumb visible, a jump to the mouse position would be a surprise.
    valueSlider.setSliderSnapsToMousePosition (false);
    valueSlider.setWantsKeyboardFocus (false);
    valueSlider.setLookAndFeel (&sliderLook);
    addAndMakeVisible (valueSlider);
}

KSUnitSlider::~KSUnitSlider()
{
    // The slider holds only a raw pointer to the look, so it must let go before the members are
    // destroyed.
    valueSlider.setLookAndFeel (nullptr);
}

juce::Rectangle<int> KSUnitSlider::getCaptionArea() const
{
    if (caption.isEmpty())
        return {};

    const auto w = static_cast<float> (getWidth());
    const auto a = std::min (w, w * 0.65f);
    // MIN and MAX are shifted right by a tenth of the caption width: at a width of 200 that width
    // is 130 and the shift 13.
    const auto x = caption == "MIN" || caption == "MAX" ? a * 0.1f : 0.0f;
    return { juce::roundToInt (x), 0, juce::roundToInt (a), getHeight() };
}

void KSUnitSlider::resized()
{
    const auto w = getWidth();

    if (caption.isEmpty())
    {
        valueSlider.setBounds (getLocalBounds());
        return;
    }

    const auto v = std::min (w, static_cast<int> (static_cast<float> (w) * 0.35f));
    // Anchored to the right edge: a width of 200 gives the value 70 pixels, starting at 130.
    valueSlider.setBounds (w - v, 0, v, getHeight());
}

void KSUnitSlider::paint (juce::Graphics& g)
{
    if (drawBackground)
        g.fillAll (KSColours::headerBackground);

    if (caption.isEmpty())
        return;

    // The caption keeps its share of the height where its area leaves it room at every font
    // size, and is drawn smaller (never squeezed or cut) where it does not.
    // MIN and MAX, side by side, are drawn at one height: the one that fits the wider of them.
    const auto area = getCaptionArea();
    const auto fitting = [&] (const juce::String& text)
    {
        // Starts from 45 % of the height and passes the same 0.1f as the font set below, so the
        // measured text matches the drawn one.
        return KSFonts::heightFittingEveryFontSize (&KSFonts::nexaBold, text, static_cast<float> (getHeight()) * 45.0f / 100.0f, 0.1f, static_cast<float> (area.getWidth()));
    };
    const auto height = caption == "MIN" || caption == "MAX" ? std::min (fitting ("MIN"), fitting ("MAX")) : fitting (caption);
    g.setColour (KSColours::pianoRollInactiveText);
    g.setFont (KSFonts::nexaBold (height, 0.1f));
    g.drawFittedText (caption, area, juce::Justification::centred, 1);
}
