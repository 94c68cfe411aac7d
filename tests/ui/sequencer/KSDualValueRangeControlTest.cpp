/*
 * Checks a row of two independent sliders, start and end, with an optional label to their left. A
 * subclass counts layouts, to show that the row is laid out again when the label changes and not
 * when it is set to the same text. Drags go through the mouse handlers, and a listener writes down
 * the notifications in the order they arrive. Further tests follow the font metrics from the
 * parent's look to the sliders' look and probe single pixels of the painted row.
 */
#include "SequencerControlTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/sequencer/KSDualValueRangeControl.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using seqtest::mouseAt;

/** Counts its own layouts. */
struct CountingRange : KSDualValueRangeControl
{
    // Setting the bounds already causes a layout, which reaches the override below because the
    // base class is complete by then. The count is therefore set back to 0, and tests see only the
    // layouts they cause themselves.
    CountingRange()
        : KSDualValueRangeControl (0, 100, seqtest::percent)
    {
        setBounds (0, 0, 200, 40);
        layouts = 0;
    }

    void resized() override
    {
        ++layouts;
        // The base class places the sliders here; without this call they would keep empty bounds.
        KSDualValueRangeControl::resized();
    }

    int layouts = 0;
};

// Keeps the notifications of one slider as text, so that a single comparison checks their kind,
// order and values. It registers itself for its own lifetime, so the slider must outlive it.
struct Recorder : juce::Slider::Listener
{
    explicit Recorder (juce::Slider& s)
        : slider (s)
    {
        slider.addListener (this);
    }

    ~Recorder() override { slider.removeListener (this); }

    void sliderValueChanged (juce::Slider*) override { events.push_back ("changed " + std::to_string (juce::roundToInt (slider.getValue()))); }
    void sliderDragStarted (juce::Slider*) override { events.push_back ("started"); }
    void sliderDragEnded (juce::Slider*) override { events.push_back ("ended"); }

    juce::Slider& slider;
    std::vector<std::string> events;
};

/** A drag on the slider from its centre by (dx, dy) pixels in one movement. */
void dragBy (juce::Slider& s, float dx, float dy)
{
    seqtest::drag (s, s.getLocalBounds().getCentre().toFloat(), { s.getLocalBounds().getCentre().toFloat().translated (dx, dy) });
}
} // namespace

TEST (KSDualValueRangeControl, anEmptyLabelReservesNoSpaceAndTheSameLabelTwiceCausesNoLayout)
{
    CountingRange c;

    // Row 24 high at y 8; insets 8 across and 4 up and down; two halves of 100.
    EXPECT_EQ (c.getRowArea(), juce::Rectangle<int> (0, 0, 200, 40));
    EXPECT_EQ (c.startSlider.getBounds(), juce::Rectangle<int> (8, 12, 84, 16));
    EXPECT_EQ (c.endSlider.getBounds(), juce::Rectangle<int> (108, 12, 84, 16));

    c.setLabelText ("VOL.");
    EXPECT_EQ (c.layouts, 1);
    EXPECT_EQ (c.getRowArea(), juce::Rectangle<int> (36, 0, 164, 40));
    // The label takes 36 pixels, so each half is 164 / 2 = 82 wide. With insets of 7 the sliders
    // are 68 wide and start at 36 + 7 = 43 and 36 + 82 + 7 = 125.
    EXPECT_EQ (c.startSlider.getBounds(), juce::Rectangle<int> (43, 12, 68, 16));
    EXPECT_EQ (c.endSlider.getBounds(), juce::Rectangle<int> (125, 12, 68, 16));

    c.setLabelText ("VOL.");
    EXPECT_EQ (c.layouts, 1);

    c.setLabelText ({});
    EXPECT_EQ (c.layouts, 2);
    EXPECT_EQ (c.startSlider.getBounds(), juce::Rectangle<int> (8, 12, 84, 16));
}

TEST (KSDualValueRangeControl, theSlidersNameTheirValuesAndSendTheOrdinaryDragNotifications)
{
    CountingRange c;

    for (auto* s : { &c.startSlider, &c.endSlider })
    {
        EXPECT_EQ (s->getRange(), juce::Range<double> (0.0, 100.0));
        EXPECT_EQ (s->getInterval(), 1.0);
        EXPECT_EQ (s->getValue(), 0.0);
        EXPECT_FALSE (s->getWantsKeyboardFocus());
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (s->getTextFromValue (34.6), "35%");
        EXPECT_EQ (&s->getLookAndFeel(), &c.getSliderLook());
    }

    // Values stay independent: the start may lie above the end.
    c.startSlider.setValue (70, juce::dontSendNotification);
    c.endSlider.setValue (30, juce::dontSendNotification);
    EXPECT_EQ (c.startSlider.getValue(), 70.0);
    EXPECT_EQ (c.endSlider.getValue(), 30.0);

    // 250 pixels cover the range: 25 to the right add 10.
    Recorder recorder (c.startSlider);
    dragBy (c.startSlider, 25.0f, 0.0f);
    // The distance counts against 250 pixels and not against the slider's 84, where 25 pixels
    // would add about 30. The press itself changes nothing: a jump to the pressed centre would
    // have set 50 first.
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "started", "changed 80", "ended" }));
}

TEST (KSDualValueRangeControl, withVerticalDraggingUpRaisesDownLowersAndSidewaysDoesNothing)
{
    CountingRange c;
    auto& s = c.endSlider;
    s.dragVertically = true;

    struct Case
    {
        float dx, dy;
        // Up is negative y, so -25 adds 25 / 250 x 100 = 10 to the starting 50. In the last case
        // the 30 pixels sideways are ignored and the 25 down give 40.
        double expected;
    };

    for (auto k : { Case { 40.0f, 0.0f, 50.0 }, Case { -40.0f, 0.0f, 50.0 }, Case { 0.0f, -25.0f, 60.0 }, Case { 30.0f, 25.0f, 40.0 } })
    {
        // A drag adds to the current value, so each case has to start again from 50.
        s.setValue (50, juce::dontSendNotification);
        dragBy (s, k.dx, k.dy);
        EXPECT_EQ (s.getValue(), k.expected) << k.dx << "," << k.dy;
    }

    // Nothing moves while the control is disabled.
    s.setValue (50, juce::dontSendNotification);
    // Disabling the parent is enough, since JUCE treats a child as enabled only while its parents
    // are.
    c.setEnabled (false);
    dragBy (s, 0.0f, -25.0f);
    EXPECT_EQ (s.getValue(), 50.0);
}

TEST (KSDualValueRangeControl, theLookTakesTheSharedTextHeightOfTheProgramsLook)
{
    KSFontMetrics metrics { 13.0f };
    KSDefaultLAF programLook (metrics);
    juce::Component page;
    KSDualValueRangeControl c (0, 100, seqtest::percent);
    page.addAndMakeVisible (c);

    // Without a program look on the page, the sliders' look uses metrics other than the test's.
    EXPECT_NE (&c.getSliderLook().getFontMetrics(), &metrics);
    page.setLookAndFeel (&programLook);
    EXPECT_EQ (&c.getSliderLook().getFontMetrics(), &metrics);

    // Another kind of look changes nothing.
    juce::LookAndFeel_V4 other;
    page.setLookAndFeel (&other);
    // The reference to the earlier metrics is kept, so they have to live as long as the control.
    // Here they are declared first and destroyed last.
    EXPECT_EQ (&c.getSliderLook().getFontMetrics(), &metrics);
    // The look named other is declared last and destroyed first, so the page must let go of it
    // before the scope ends.
    page.setLookAndFeel (nullptr);
}

TEST (KSDualValueRangeControl, theRowIsTwoHalvesWithADividerAndTheTextsStayInsideThem)
{
    CountingRange c;
    c.startSlider.setValue (100, juce::dontSendNotification);
    c.endSlider.setValue (7, juce::dontSendNotification);
    const auto image = seqtest::paint (c);

    EXPECT_TRUE (kstest::near (image.getPixelAt (3, 20), KSColours::clearControlBackground));
    EXPECT_TRUE (kstest::near (image.getPixelAt (197, 20), KSColours::clearControlBackground));
    // The halves meet at x 100, so the divider may fall on either neighbouring column or be
    // blended over both; hence the two probes and the wide tolerance.
    EXPECT_TRUE (kstest::near (image.getPixelAt (99, 9), KSColours::controlPanelModeSelectorBackground, 40)
                 || kstest::near (image.getPixelAt (100, 9), KSColours::controlPanelModeSelectorBackground, 40));
    EXPECT_EQ (image.getPixelAt (100, 4).getAlpha(), 0); // outside the row

    // White text in both halves, none outside the sliders.
    EXPECT_GT (kstest::countPixels (image, KSColours::whiteText, c.startSlider.getBounds(), 8), 5);
    EXPECT_GT (kstest::countPixels (image, KSColours::whiteText, c.endSlider.getBounds(), 8), 5);
    // The sliders start at y 12, so these rows lie above both of them. The control has no label
    // here that could add white text.
    EXPECT_EQ (kstest::countPixels (image, KSColours::whiteText, { 0, 0, 200, 12 }, 8), 0);
}

TEST (KSDualValueRangeControl, contactSheet)
{
    kstest::ContactSheet sheet ("KSDualValueRangeControl");

    for (auto [caption, label, start, end] : { std::tuple { "no label", "", 20, 80 }, { "VOL. label", "VOL.", 0, 100 },
                                               { "start above end", "VOL.", 90, 10 } })
    {
        KSDualValueRangeControl c (0, 100, seqtest::percent);
        c.setBounds (0, 0, 180, 36);
        c.setLabelText (label);
        c.setLabelColour (KSColours::whiteText);
        c.startSlider.setValue (start, juce::dontSendNotification);
        c.endSlider.setValue (end, juce::dontSendNotification);
        sheet.add (caption, c);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
