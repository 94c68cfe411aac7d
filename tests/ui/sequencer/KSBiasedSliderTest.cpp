/*
 * Checks where a titled slider and its end captions go, how high the title is set, and how the
 * look sizes the track and thumb. The layout, title and paint tests build the control through one
 * fixture and compare bounds, font heights or pixels with worked figures. The thumb test needs no
 * control: it calls the look's static functions with plain rectangles. The title height depends on
 * the look found through the parent, so that test puts the control on a page and changes the
 * page's look. The last test writes pictures and checks just that the file exists.
 */
#include "SequencerControlTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/sequencer/KSBiasedSlider.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
using Look = KSBiasedSlider::SliderLAF;

// Gives the control a known size, range and value before a test reads anything. The value 50 in 0
// to 100 puts the thumb in the middle, where the paint test looks for it. Empty strings can be
// passed for the end captions.
struct Biased
{
    Biased (const juce::String& low = "SHORT", const juce::String& high = "LONG")
        : control ("LENGTH", low, high)
    {
        control.setBounds (0, 0, 300, 60);
        control.slider.setRange (0.0, 100.0, 1.0);
        control.slider.setValue (50.0, juce::dontSendNotification);
    }

    KSBiasedSlider control;
};
} // namespace

TEST (KSBiasedSlider, theSliderSitsRightOfTheTitleColumnInsideTheMargins)
{
    Biased b;
    EXPECT_EQ (b.control.getTitle(), "LENGTH");
    EXPECT_EQ (b.control.getLowLabel(), "SHORT");
    EXPECT_EQ (b.control.getHighLabel(), "LONG");
    EXPECT_EQ (b.control.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (b.control.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (&b.control.slider.getLookAndFeel(), &b.control.getSliderLook());

    // m 4, inner 292 x 52, title column 53, inset 3.
    EXPECT_EQ (b.control.slider.getBounds(), juce::Rectangle<int> (60, 7, 233, 46));

    // Without size the slider has none either.
    b.control.setBounds (0, 0, 300, 0);
    EXPECT_EQ (b.control.slider.getHeight(), 0);
    b.control.setBounds (0, 0, 0, 60);
    EXPECT_EQ (b.control.slider.getWidth(), 0);
}

TEST (KSBiasedSlider, theTitleFollowsTheSharedTextHeightOrFortyPercentOfTheInnerHeight)
{
    Biased b;
    // 60 - 2 x 4.8 = 50.4 inner height, 40 % of it.
    EXPECT_NEAR (b.control.getTitleFontHeight(), 20.16f, 1.0e-4f);

    KSFontMetrics metrics { 11.0f };
    KSDefaultLAF programLook (metrics);
    juce::Component page;
    page.addAndMakeVisible (b.control);
    // The control is already a child here, so the new look has to reach it through JUCE's
    // look-and-feel change, which a component passes on to its children.
    page.setLookAndFeel (&programLook);

    EXPECT_EQ (b.control.getTitleFontHeight(), 11.0f);
    EXPECT_EQ (&b.control.getSliderLook().getFontMetrics(), &metrics);

    // It follows the editor's metrics, not this component's size.
    b.control.setBounds (0, 0, 300, 120);
    // The size rule would give 40.32 at this height: 120 - 2 x 9.6 = 100.8, and 40 % of that.
    EXPECT_EQ (b.control.getTitleFontHeight(), 11.0f);
    metrics.fontHeight = 15.0f;
    // Nothing was called on the control after the change, so the height has to be read from the
    // shared metrics at each query and not kept as a copy.
    EXPECT_EQ (b.control.getTitleFontHeight(), 15.0f);

    page.setLookAndFeel (nullptr);
}

TEST (KSBiasedSlider, theThumbIsThreeBarsWideOrTwelvePercentOfANarrowSlider)
{
    struct Case
    {
        juce::Rectangle<float> area;
        // The smaller of three bars and 12 % of the width wins. At 400 x 10 three bars are 3.86
        // and 12 % is 48; at 20 x 100 three bars are 38.56 and 12 % is 2.4. Without height both
        // bar and thumb vanish.
        float bar, thumb;
    };

    for (auto k : { Case { { 0, 0, 400, 10 }, 1.28526f, 3.85578f }, Case { { 0, 0, 20, 100 }, 12.8526f, 2.4f }, Case { { 0, 0, 100, 0 }, 0.0f, 0.0f } })
    {
        EXPECT_NEAR (Look::getTrackBounds (k.area).getHeight(), k.bar, 1.0e-4f);
        const auto thumb = Look::getThumbBounds (k.area, 30.0f);
        EXPECT_NEAR (thumb.getWidth(), k.thumb, 1.0e-4f);
        EXPECT_NEAR (thumb.getHeight(), k.bar, 1.0e-4f);
        // The position is the thumb's centre and is not held inside the area: in the 20 wide case
        // the thumb still stands at 30.
        EXPECT_NEAR (thumb.getCentreX(), 30.0f, 1.0e-4f);
        EXPECT_NEAR (thumb.getCentreY(), k.area.getCentreY(), 1.0e-4f);
    }
}

TEST (KSBiasedSlider, theTrackAndThumbAreDrawnAndEmptyEndCaptionsDrawNothing)
{
    Biased b;
    b.control.setBounds (0, 0, 300, 120);
    auto image = seqtest::paint (b.control);

    // The slider 120 x 94 at (119, 13): track 12 high centred at y 60, thumb at the middle.
    const auto slider = b.control.slider.getBounds();
    EXPECT_TRUE (kstest::near (image.getPixelAt (slider.getX() + 20, slider.getCentreY()), KSColours::editorBackground, 3));
    const auto thumbX = juce::roundToInt (b.control.slider.getPositionOfValue (50.0));
    EXPECT_TRUE (kstest::near (image.getPixelAt (slider.getX() + thumbX, slider.getCentreY()), KSColours::blueControl, 3));
    EXPECT_GT (kstest::countPixels (image, juce::Colours::white, {}, 8), 10);
    const auto captions = kstest::countPixels (image, KSColours::greyTextGenres, {}, 8);
    EXPECT_GT (captions, 10);

    Biased bare ("", "");
    bare.control.setBounds (0, 0, 300, 120);
    image = seqtest::paint (bare.control);
    EXPECT_EQ (kstest::countPixels (image, KSColours::greyTextGenres, {}, 8), 0);
    EXPECT_EQ (bare.control.slider.getBounds(), slider); // the slider keeps its place
}

TEST (KSBiasedSlider, contactSheet)
{
    kstest::ContactSheet sheet ("KSBiasedSlider");
    KSFontMetrics metrics { 11.0f };
    KSDefaultLAF programLook (metrics);

    // The editor keeps the shared text height in step with its size; the pictures do too.
    for (auto [caption, title, low, high, value] : { std::tuple { "LENGTH at 50", "LENGTH", "SHORT", "LONG", 50.0 },
                                                     { "ARTIC. at 0", "ARTIC.", "STACCATO", "LEGATO", 0.0 },
                                                     { "at 100, no end captions", "LENGTH", "", "", 100.0 } })
    {
        KSBiasedSlider c (title, low, high);
        c.setLookAndFeel (&programLook);
        c.slider.setRange (0.0, 100.0, 1.0);
        c.slider.setValue (value, juce::dontSendNotification);
        sheet.add (caption, 260, 46, [&c, &metrics] (juce::Graphics& g, int w, int h)
        {
            // Scaled with the picture's width: 520 pixels wide gives a text height of 22.
            metrics.fontHeight = 11.0f * (float) w / 260.0f;
            c.setBounds (0, 0, w, h);
            c.paintEntireComponent (g, false);
        });
        // The look outlives the control, which ends with this pass of the loop. The painter above
        // holds the control by reference, so it must not run after this point.
        c.setLookAndFeel (nullptr);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
