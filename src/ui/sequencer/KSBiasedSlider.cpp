/*
 * Lays out and paints a horizontal slider with a title to its left and a caption for each end.
 * Only the slider is a child component, placed by resized; the three texts are drawn by paint,
 * which works out the same margin, title share and padding again. The two methods must therefore
 * change together, or the captions drift away from the track. The slider is drawn by a look of its
 * own, which receives its font metrics through lookAndFeelChanged.
 */
#include "ui/sequencer/KSBiasedSlider.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSFormattedValueSlider.h"

namespace
{
/** trunc (a × b / 100): the product in single precision, the division in double. */
int percentOfTruncated (float a, float percent) noexcept
{
    return (int) ((double) (a * percent) / 100.0);
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    // One line at most; JUCE reads the minimum scale of 0 as its default limit for squeezing text.
    g.drawFittedText (text, area, justification, 1, 0.0f);
}
} // namespace

juce::Rectangle<float> KSBiasedSlider::SliderLAF::getTrackBounds (juce::Rectangle<float> area)
{
    // A slider area 40 high gives a track of about 5.1, centred vertically.
    const auto bar = juce::jmax (0.0f, area.getHeight() * 0.128526f);
    return { area.getX(), area.getY() + area.getHeight() / 2.0f - bar / 2.0f, area.getWidth(), bar };
}

juce::Rectangle<float> KSBiasedSlider::SliderLAF::getThumbBounds (juce::Rectangle<float> area, float sliderPos)
{
    const auto bar = getTrackBounds (area).getHeight();
    // For an area of 100 by 40 the width limit wins with 12; at 200 by 40 it is three track
    // heights, about 15.4.
    const auto thumbWidth = juce::jmax (0.0f, juce::jmin (area.getWidth() * 0.12f, 3.0f * bar));
    return juce::Rectangle<float> (thumbWidth, bar).withCentre ({ sliderPos, area.getY() + area.getHeight() / 2.0f });
}

void KSBiasedSlider::SliderLAF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                                  juce::Slider::SliderStyle, juce::Slider&)
{
    const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);
    const auto track = getTrackBounds (area);
    // Half the track height rounds the ends fully. The thumb is equally high, so the same radius
    // turns it into a pill.
    const auto corner = track.getHeight() * 50.0f / 100.0f;

    g.setColour (KSColours::editorBackground);
    g.fillRoundedRectangle (track, corner);
    g.setColour (KSColours::blueControl);
    g.fillRoundedRectangle (getThumbBounds (area, sliderPos), corner);
}

//==============================================================================
KSBiasedSlider::KSBiasedSlider (const juce::String& titleText, const juce::String& lowText, const juce::String& highText)
    : title (titleText),
      lowLabel (lowText),
      highLabel (highText),
      slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (&sliderLook);
    addAndMakeVisible (slider);
}

KSBiasedSlider::~KSBiasedSlider()
{
    // The look is declared after the slider and so is destroyed before it; without this the slider
    // would still point to it.
    slider.setLookAndFeel (nullptr);
}

void KSBiasedSlider::lookAndFeelChanged()
{
    // The slider has its own look set, so a change of look on this component or a parent does not
    // reach it by inheritance and is passed on here.
    KSFormattedValueSlider::shareFontMetrics (*this, sliderLook);
}

float KSBiasedSlider::getTitleFontHeight() const
{
    if (auto* look = KSFormattedValueSlider::findDefaultLook (*this))
        return look->getFontMetrics().fontHeight;

    // At a height of 50 the margins take 4 each, which leaves 42 and a text height of 16.8.
    const auto h = (float) getHeight();
    const auto innerHeight = juce::jmax (0.0f, h - 2.0f * (h * 8.0f / 100.0f));
    return innerHeight * 40.0f / 100.0f;
}

void KSBiasedSlider::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto m = h * 8 / 100;
    const auto innerWidth = juce::jmax (0, w - 2 * m);
    const auto innerHeight = juce::jmax (0, h - 2 * m);
    // At 300 by 50 the margin is 4, the inner area 292 by 42, the title 53 wide and the padding 2,
    // so the slider lands at 59, 6 with a size of 235 by 38. The lower limits of 0 keep a tiny
    // component from producing negative sizes.
    const auto titleWidth = KSLayout::roundHalfEven (innerWidth * 0.18);
    const auto rest = juce::jmax (0, innerWidth - titleWidth);
    const auto p = innerHeight * 6 / 100;

    slider.setBounds (m + titleWidth + p, m + p, juce::jmax (0, rest - 2 * p), juce::jmax (0, innerHeight - 2 * p));
}

void KSBiasedSlider::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto m = h * 8.0f / 100.0f;
    const auto innerWidth = juce::jmax (0.0f, w - 2.0f * m);
    const auto innerHeight = juce::jmax (0.0f, h - 2.0f * m);
    const auto titleWidth = juce::jmin (innerWidth, innerWidth * 0.18f);

    g.setColour (juce::Colours::white);
    g.setFont (KSFonts::nexaBold (getTitleFontHeight(), 0.1f));
    // The title is pushed right by 5.88 % of the full width on top of the margin, so at a width of
    // 300 it starts near 21.6.
    drawCaption (g, title, KSLayout::toPixels ({ m + w * 5.88274f / 100.0f, m, titleWidth, innerHeight }), juce::Justification::centredLeft);

    g.setColour (KSColours::greyTextGenres);
    g.setFont (KSFonts::nexaBold (h * 22.2014f / 100.0f, 0.1f));

    const auto p = innerHeight * 6.0f / 100.0f;
    const auto restWidth = juce::jmax (0.0f, innerWidth - titleWidth - 2.0f * p);
    const auto restHeight = juce::jmax (0.0f, innerHeight - 2.0f * p);
    // Here margin and padding stay fractional until this rounding, unlike in resized, so the
    // origin can differ from the slider's by a pixel: at 300 by 50 it is 59, 7.
    const auto xi = KSLayout::roundHalfEven (m + titleWidth + p);
    const auto yi = KSLayout::roundHalfEven (m + p);

    // At 300 by 50 the box starts at 75, 30 and is 234 by 15, with the text at its bottom left.
    // The slider is drawn over it afterwards, but its look paints only track and thumb, so the
    // text stays visible around them.
    drawCaption (g, lowLabel,
                 { xi + percentOfTruncated (w, 5.47788f), yi + percentOfTruncated (h, 47.0f), KSLayout::roundHalfEven (restWidth),
                   KSLayout::roundHalfEven (juce::jmax (0.0f, restHeight * 0.4f)) },
                 juce::Justification::bottomLeft);
    // Moved left and up instead: the same size gives a box at 42, 5 of 234 by 37, with the text at
    // its top right.
    drawCaption (g, highLabel,
                 { xi - percentOfTruncated (w, 5.73817f), yi - percentOfTruncated (h, 4.72096f), KSLayout::roundHalfEven (restWidth),
                   KSLayout::roundHalfEven (restHeight) },
                 juce::Justification::topRight);
}
