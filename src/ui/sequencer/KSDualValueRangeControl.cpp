/*
 * Lays out and draws two draggable numbers side by side in one rounded row, with an optional label
 * column at the left. resized() places the sliders in whole pixels and paint() draws the row
 * behind them in floats; both work from the same two shares of the size, so a change of
 * proportions has to reach both methods. The sliders paint nothing but their text, through the
 * look this control owns, and the values live in the sliders alone.
 */
#include "ui/sequencer/KSDualValueRangeControl.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

namespace
{
// Share of the width given to the label column, used by getRowArea() for the sliders and by
// paint() for the text and the row's left edge.
constexpr float labelColumnShare = 0.18f;
constexpr float rowHeightShare = 0.6f;
} // namespace

KSDualValueRangeControl::ValueSlider::ValueSlider (int minimum, int maximum, std::function<juce::String (int)> textFunction)
    : KSFormattedValueSlider (minimum, maximum, std::move (textFunction))
{
}

// The base slider is horizontal, so a vertical drag is turned into a sideways one before it gets
// there. With the press at (50, 40) and the pointer at (70, 30), the slider sees (60, 40): 10
// pixels up count as 10 to the right.
void KSDualValueRangeControl::ValueSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The framework's slider applies a drag only while it and its parents are enabled.
    juce::Slider::mouseDrag (dragVertically ? verticalDragAsHorizontal (e) : e);
}

void KSDualValueRangeControl::RangeSliderLAF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (0.65f * (float) height, 0.1f));
    g.drawFittedText (slider.getTextFromValue (slider.getValue()), x, y, width, height, juce::Justification::centred, 1);
}

//==============================================================================
KSDualValueRangeControl::KSDualValueRangeControl (int minimum, int maximum, std::function<juce::String (int)> textFunction)
    : textFromValue (std::move (textFunction)),
      labelColour (KSColours::greyTextGenres),
      startSlider (minimum, maximum, textFromValue),
      endSlider (minimum, maximum, textFromValue)
{
    // Both sliders are built from the textFromValue member, which therefore has to stay declared
    // before them.
    jassert (textFromValue != nullptr);

    for (auto* slider : { &startSlider, &endSlider })
    {
        slider->setLookAndFeel (&sliderLook);
        addAndMakeVisible (*slider);
    }

    // Called by hand so that the text height is taken over at construction too, not only when the
    // look changes later.
    lookAndFeelChanged();
}

KSDualValueRangeControl::~KSDualValueRangeControl()
{
    // sliderLook is declared after the sliders and so destroyed before them; they have to let go
    // of it here.
    startSlider.setLookAndFeel (nullptr);
    endSlider.setLookAndFeel (nullptr);
}

void KSDualValueRangeControl::setLabelText (const juce::String& text)
{
    if (text == labelText)
        return;

    labelText = text;
    // The size is the same, but the row starts further left or right when the label becomes empty
    // or stops being so.
    resized();
    repaint();
}

void KSDualValueRangeControl::setLabelColour (juce::Colour colour)
{
    labelColour = colour;
    repaint();
}

juce::Rectangle<int> KSDualValueRangeControl::getRowArea() const
{
    auto area = getLocalBounds();

    if (labelText.isNotEmpty())
        area.removeFromLeft (juce::roundToInt (labelColumnShare * (float) getWidth()));

    return area;
}

void KSDualValueRangeControl::lookAndFeelChanged()
{
    KSFormattedValueSlider::shareFontMetrics (*this, sliderLook);
}

void KSDualValueRangeControl::resized()
{
    const auto area = getRowArea();
    const auto h = getHeight();
    const auto rowHeight = juce::jmax (0, juce::roundToInt (rowHeightShare * (float) h));
    // At 300 x 50 with a label, the area starts at x 54 and is 246 wide, and the row is 30 high
    // from y 10. With insets of 10 and 5, the start slider gets x 64, y 15, 103 x 20, and the end
    // slider starts at x 187.
    const juce::Rectangle<int> row (area.getX(), h / 2 - rowHeight / 2, area.getWidth(), rowHeight);

    const auto hp = juce::roundToInt (0.04f * (float) area.getWidth());
    const auto vp = juce::roundToInt (0.18f * (float) rowHeight);
    const auto half = area.getWidth() / 2;

    const auto inset = [hp, vp] (juce::Rectangle<int> r)
    {
        return juce::Rectangle<int> (r.getX() + hp, r.getY() + vp, juce::jmax (0, r.getWidth() - 2 * hp), juce::jmax (0, r.getHeight() - 2 * vp));
    };

    startSlider.setBounds (inset (row.withWidth (half)));
    // Trimming instead of setting a width gives the odd pixel of an odd row width to the right
    // half.
    endSlider.setBounds (inset (row.withTrimmedLeft (half)));
}

void KSDualValueRangeControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    auto rowX = 0.0f;

    if (labelText.isNotEmpty())
    {
        g.setColour (labelColour);
        g.setFont (KSFonts::nexaBold (0.205f * h, 0.1f));
        g.drawFittedText (labelText, juce::Rectangle<float> (0.0f, 0.0f, labelColumnShare * w, h).toNearestInt(), juce::Justification::centredLeft, 1);
        rowX = labelColumnShare * w;
    }

    const auto rowWidth = w - rowX;
    const auto rowHeight = juce::jmax (0.0f, rowHeightShare * h);
    const auto rowY = h / 2.0f - rowHeight / 2.0f;
    const auto middle = rowX + rowWidth / 2.0f;
    const auto corner = 0.15f * rowHeight;

    juce::Path halves;
    // Only the outer corners are rounded, so the halves meet in a straight edge under the divider
    // line.
    halves.addRoundedRectangle (rowX, rowY, middle - rowX, rowHeight, corner, corner, true, false, true, false);
    halves.addRoundedRectangle (middle, rowY, rowX + rowWidth - middle, rowHeight, corner, corner, false, true, false, true);
    g.setColour (KSColours::clearControlBackground);
    g.fillPath (halves);

    g.setColour (KSColours::controlPanelModeSelectorBackground);
    g.fillRect (juce::Rectangle<float> (middle - 0.5f, rowY, 1.0f, rowHeight));
}
