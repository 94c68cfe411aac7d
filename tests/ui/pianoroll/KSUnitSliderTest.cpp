/*
 * Builds KSUnitSlider controls directly, without a window or a model, and checks them in two ways.
 * Layout tests set the bounds and read back the rectangles of the field and the caption. Drawing
 * tests render the control to an image through paint() and count its pixels. The last test puts
 * three configured controls on a contact sheet and checks only that the sheet was written, not how
 * it looks.
 */
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSUnitSlider.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

// The labelled value control of the modulation-lane headers: where the caption and the value
// field go, and what shows of a field too small for its text.

namespace
{
juce::String decimal (int v)  { return juce::String (v); }

juce::Image paint (juce::Component& c)
{
    return kstest::ContactSheet::snapshot (c);
}
} // namespace

TEST (KSUnitSlider, aCaptionTakesTheLeftAndTheFieldTheRight35PercentWithoutACaptionTheFieldTakesAll)
{
    KSUnitSlider withCaption ("AMT.", decimal);
    withCaption.setBounds (0, 0, 101, 20);
    // 35 percent of 101 is 35.35, so the field gets 35 whole pixels and starts at 101 - 35 = 66.
    EXPECT_EQ (withCaption.valueSlider.getBounds(), juce::Rectangle<int> (66, 0, 35, 20));

    KSUnitSlider bare ({}, decimal);
    bare.setBounds (0, 0, 101, 20);
    EXPECT_EQ (bare.valueSlider.getBounds(), juce::Rectangle<int> (0, 0, 101, 20));
    EXPECT_TRUE (bare.getCaptionArea().isEmpty());

    // The field neither snaps to the pointer nor takes the keyboard focus.
    EXPECT_FALSE (bare.valueSlider.getSliderSnapsToMousePosition());
    EXPECT_FALSE (bare.valueSlider.getWantsKeyboardFocus());
    EXPECT_EQ (bare.valueSlider.getSliderStyle(), juce::Slider::LinearVertical);
}

TEST (KSUnitSlider, minAndMaxCaptionsAreMovedRightByATenthOfTheCaptionAreaOthersAreNot)
{
    struct Case { const char* caption; juce::Rectangle<int> area; };

    // 200 wide: the caption area is 130 wide; a tenth of it is 13.
    for (const auto& c : { Case { "MIN", { 13, 0, 130, 20 } }, Case { "MAX", { 13, 0, 130, 20 } },
                           Case { "AMT.", { 0, 0, 130, 20 } }, Case { "MINI", { 0, 0, 130, 20 } } })
    {
        // The area is shifted, not narrowed: it keeps its width of 130 and ends at 143, past the
        // field's left edge at 130. "MINI" shows that the whole caption has to match, not just its
        // beginning.
        KSUnitSlider s (c.caption, decimal);
        s.setBounds (0, 0, 200, 20);
        EXPECT_EQ (s.getCaptionArea(), c.area) << c.caption;
    }
}

TEST (KSUnitSlider, theFieldShowsTheOwnersTextOfTheRoundedValueAndATooSmallFieldShowsNothing)
{
    KSUnitSlider s ({}, [] (int v) { return juce::String (v) + "%"; });
    // The 0.1 interval keeps 41.6 from snapping to a whole number in the slider, so the "42%"
    // below comes from rounding for the text; truncation would give "41%". The range comes first
    // because setValue() limits the value to the current range.
    s.valueSlider.setRange (0.0, 100.0, 0.1);
    s.valueSlider.setValue (41.6, juce::dontSendNotification);
    EXPECT_EQ (s.valueSlider.getTextFromValue (s.valueSlider.getValue()), "42%");

    // Without background or caption, any painted pixel must come from the value text.
    s.drawBackground = false;
    s.sliderLook.textColour = juce::Colours::white;

    struct Case { int w, h; bool shows; };

    // Each failing case shrinks one dimension only, so width and height are tested separately.
    for (const auto& c : { Case { 60, 24, true }, Case { 4, 24, false }, Case { 60, 3, false } })
    {
        s.setBounds (0, 0, c.w, c.h);
        EXPECT_EQ (kstest::countPainted (paint (s)) > 0, c.shows) << c.w << " x " << c.h;
    }
}

TEST (KSUnitSlider, withTheBackgroundClearedAndNoCaptionNothingButTheValueIsDrawn)
{
    // An empty value text leaves no ink over the background, so all 1600 pixels can be expected in
    // its plain colour.
    KSUnitSlider s ({}, [] (int) { return juce::String(); });
    s.setBounds (0, 0, 80, 20);
    EXPECT_EQ (kstest::countPixels (paint (s), KSColours::headerBackground), 80 * 20);

    s.drawBackground = false;
    EXPECT_EQ (kstest::countPainted (paint (s)), 0);
}

TEST (KSUnitSliderContactSheet, writesTheCaptionsAndTheBareField)
{
    kstest::ContactSheet sheet ("KSUnitSlider");

    KSUnitSlider min ("MIN", decimal), amount ("AMT.", [] (int v) { return juce::String (v) + "%"; }), bare ({}, decimal);
    min.valueSlider.setRange (0.0, 127.0, 1.0);
    min.valueSlider.setValue (12.0, juce::dontSendNotification);
    min.sliderLook.textColour = KSColours::stutterControlTitle;
    min.sliderLook.justification = juce::Justification::centredLeft;
    min.sliderLook.textOffset = { 4.0f, 0.5f };
    amount.valueSlider.setRange (0.0, 100.0, 1.0);
    amount.valueSlider.setValue (50.0, juce::dontSendNotification);
    bare.valueSlider.setRange (0.0, 127.0, 1.0);
    bare.valueSlider.setValue (100.0, juce::dontSendNotification);
    bare.drawBackground = false;

    // As a header lays them out: MIN in half the width, AMT. in the whole width.
    min.setBounds (0, 0, 38, 19);
    amount.setBounds (0, 0, 76, 19);

    bare.setBounds (0, 0, 30, 19);
    sheet.add ("MIN 12, stutter colours", min);
    sheet.add ("AMT. 50%", amount);
    sheet.add ("no caption, no background", bare);
    EXPECT_TRUE (sheet.write().existsAsFile());
}
