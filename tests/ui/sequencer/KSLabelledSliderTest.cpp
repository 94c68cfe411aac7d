/*
 * Drives a captioned slider control with synthetic mouse and wheel events and judges it by the
 * slider's value, callbacks, bounds and painted pixels. The tests share the Labelled fixture, a
 * percent slider from 0 to 100 that starts at 50. Starting values are set without notification, so
 * a callback counted later comes from the gesture alone. The last test draws the control in
 * several states for viewing.
 */
#include "SequencerControlTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/sequencer/KSLabelledSlider.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
struct Labelled
{
    explicit Labelled (const juce::String& caption = "ROOT AMT.", double interval = 1.0)
        : control (caption, seqtest::percent)
    {
        control.setBounds (0, 0, 80, 60);
        control.slider.setRange (0.0, 100.0, interval);
        control.slider.setValue (50.0, juce::dontSendNotification);
    }

    double value() const { return control.slider.getValue(); }

    KSLabelledSlider control;
};

/** A press on the value field, drags to each offset from the press, and the release. */
void dragBy (juce::Slider& s, std::vector<juce::Point<float>> offsets)
{
    // Local to the slider, whose field is 80 by 29 pixels in the fixture, so the press lands
    // inside it.
    const juce::Point<float> from { 40.0f, 10.0f };
    std::vector<juce::Point<float>> points;
    // Offsets count from the press, not from the point before, so { 0, 0 } brings the pointer back
    // to where it went down.
    for (auto o : offsets)
        points.push_back (from + o);
    seqtest::drag (s, from, points);
}
} // namespace

TEST (KSLabelledSlider, theValueFieldTakesTheTopOrTheMiddleAndKeepsItsHeightWithoutCaption)
{
    Labelled with, without ("");
    auto& s = with.control.slider;

    EXPECT_EQ (s.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (s.getWantsKeyboardFocus());
    EXPECT_EQ (&s.getLookAndFeel(), &with.control.getSliderLook());

    // Inset 5, value height 39.
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (0, 5, 80, 29));
    // Without a caption the same 29 pixels are centred: 60 - 29 leaves 31, half of which is 15.5,
    // rounded to 16.
    EXPECT_EQ (without.control.slider.getBounds(), juce::Rectangle<int> (0, 16, 80, 29));

    // The caption is drawn in the bottom 35 % only when there is one.
    const auto a = seqtest::paint (with.control);
    const auto b = seqtest::paint (without.control);
    EXPECT_GT (kstest::countPixels (a, KSColours::greyTextGenres, { 0, 39, 80, 21 }, 8), 5);
    EXPECT_EQ (kstest::countPixels (b, KSColours::greyTextGenres, {}, 8), 0);

    // The value texts are the same height.
    const auto textA = kstest::paintedBounds (a.getClippedImage (s.getBounds()));
    const auto textB = kstest::paintedBounds (b.getClippedImage (without.control.slider.getBounds()));
    EXPECT_EQ (textA.getHeight(), textB.getHeight());
}

TEST (KSLabelledSlider, everyWheelEventMovesExactlyOneInterval)
{
    struct Case
    {
        double interval, start;
        float deltaY;
        double expected;
    };

    // Only the sign of deltaY counts: 0.1 and 5.0 both give 51. An interval of 0 steps by 1, and
    // the ends of the range hold.
    for (auto k : { Case { 1.0, 50.0, 0.1f, 51.0 }, Case { 1.0, 50.0, 5.0f, 51.0 }, Case { 1.0, 50.0, -0.02f, 49.0 }, Case { 5.0, 50.0, 3.0f, 55.0 },
                    Case { 0.0, 50.0, -1.0f, 49.0 }, Case { 1.0, 100.0, 1.0f, 100.0 }, Case { 1.0, 0.0, -1.0f, 0.0 } })
    {
        Labelled l ("ROOT AMT.", k.interval);
        l.control.slider.setValue (k.start, juce::dontSendNotification);
        int notified = 0;
        l.control.slider.onValueChange = [&notified] { ++notified; };

        seqtest::wheel (l.control.slider, { 40.0f, 10.0f }, k.deltaY);

        EXPECT_EQ (l.value(), k.expected) << k.interval << " " << k.start << " " << k.deltaY;
        // A step stopped at 0 or 100 leaves the value as it was and must not notify.
        EXPECT_EQ (notified, k.expected != k.start ? 1 : 0); // synchronous
    }

    // A horizontal-only wheel takes the framework's path: a proportional jump, not one step.
    Labelled l;
    seqtest::wheel (l.control.slider, { 40.0f, 10.0f }, 0.0f, -1.0f);
    EXPECT_GT (l.value(), 51.0);
}

TEST (KSLabelledSlider, aVerticalDragRaisesWhenUpIgnoresSidewaysAndComesBackToThePressValue)
{
    Labelled l;
    auto& s = l.control.slider;

    dragBy (s, { { 60.0f, 0.0f }, { -30.0f, 0.0f } });
    EXPECT_EQ (l.value(), 50.0);

    dragBy (s, { { 0.0f, -25.0f } });
    EXPECT_EQ (l.value(), 60.0); // 250 pixels cover the range

    s.setValue (50.0, juce::dontSendNotification);
    // The value follows the distance from the press instead of adding up moves: 40 up gives 66, 30
    // down gives 38, and back at the press it is 50 again.
    dragBy (s, { { 5.0f, -40.0f }, { -3.0f, 30.0f }, { 0.0f, 0.0f } });
    EXPECT_EQ (l.value(), 50.0);

    dragBy (s, { { 0.0f, 50.0f } });
    EXPECT_EQ (l.value(), 30.0);
}

TEST (KSLabelledSlider, theValueTextIsTheRoundedValueAndNothingIsPaintedBehindByDefault)
{
    // The 0.25 interval lets 12.75 stand. With an interval of 1 the slider itself would snap to 13
    // and the rounding of the text would go untested.
    Labelled l ("", 0.25);
    l.control.slider.setValue (12.75, juce::dontSendNotification);
    EXPECT_EQ (l.control.slider.getTextFromValue (l.value()), "13%");

    auto image = seqtest::paint (l.control);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (kstest::countPixels (image, KSColours::whiteText, {}, 8), 10);

    l.control.setBackgroundColour (juce::Colours::darkred);
    image = seqtest::paint (l.control);
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::darkred);
}

TEST (KSLabelledSlider, theLookTakesTheSharedTextHeightOfTheProgramsLook)
{
    KSFontMetrics metrics { 9.0f };
    KSDefaultLAF programLook (metrics);
    juce::Component page;
    Labelled l;
    page.addAndMakeVisible (l.control);
    // Set after the control was added, so a look picked up once at construction would not pass.
    // The next check compares addresses: the metrics must be the same object, not an equal copy.
    page.setLookAndFeel (&programLook);
    EXPECT_EQ (&l.control.getSliderLook().getFontMetrics(), &metrics);
    // Detached while programLook still exists, since a component must not keep a look that has
    // been destroyed.
    page.setLookAndFeel (nullptr);
}

TEST (KSLabelledSlider, contactSheet)
{
    kstest::ContactSheet sheet ("KSLabelledSlider");

    for (auto [caption, label, value] : { std::tuple { "ROOT AMT. 35%", "ROOT AMT.", 35.0 }, { "STUTTER AMT. 100%", "STUTTER AMT.", 100.0 },
                                          { "no caption (octave row)", "", 0.0 } })
    {
        Labelled l (label);
        l.control.setBounds (0, 0, 90, 50);
        l.control.slider.setValue (value, juce::dontSendNotification);
        sheet.add (caption, l.control);
    }

    Labelled withBackground ("BEND AMT.");
    withBackground.control.setBounds (0, 0, 90, 50);
    withBackground.control.setBackgroundColour (KSColours::controlBackground);
    sheet.add ("on a background", withBackground.control);

    // Only the writing of the sheet is asserted; the pictures themselves are for the eye.
    EXPECT_TRUE (sheet.write().existsAsFile());
}
