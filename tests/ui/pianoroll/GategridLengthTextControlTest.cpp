/*
 * Drives the piano roll's small readout controls by calling their mouse handlers directly with
 * made-up events, then checks values, callbacks and painted pixels. A rig holds one range control
 * and logs its callbacks, so a test can compare both the final range and the exact list of
 * reported changes. The slider, label and container tests build their component on the stack and
 * either query it or paint it into an image. The last test asserts no looks: it writes a sheet of
 * pictures and requires just that the file exists.
 */
#include "PianoRollControlsTestSupport.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/GategridLengthTextControl.h"
#include "ui/pianoroll/KSPianoRollReadouts.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The playback-range numbers, the note-duration slider, the pitch readout, the rounded
// background and the wheel pass-through.

using rolltest::mouseAt;

namespace
{
// One range control, 100 px wide, together with a log of the ranges it reports. Events go straight
// to the control's handlers, so no window or message loop is involved.
struct RangeRig
{
    // The height matters because it sets the drag sensitivity: 20 gives 4 px a step, 50 gives 9.
    explicit RangeRig (int height = 20)
    {
        control.setBounds (0, 0, 100, height);
        // The callback captures this, so a rig must stay where it was built; a copy would still
        // log into the original's list.
        control.onRangeChange = [this] (int s, int e) { calls.emplace_back (s, e); };
    }

    // Both points are asked from the control at each use, so the tests follow its current layout
    // instead of fixed coordinates.
    juce::Point<float> startNumber() const  { return control.getAreas().start.getCentre(); }
    juce::Point<float> endNumber() const    { return control.getAreas().end.getCentre(); }

    // Performs a whole press, drag and release. A negative dy moves up and raises the number. The
    // drag and the release carry the press position as well, because an event's distance from the
    // drag start is computed from it.
    void drag (juce::Point<float> from, float dy)
    {
        control.mouseDown (mouseAt (control, from));
        control.mouseDrag (mouseAt (control, from.translated (0.0f, dy), juce::ModifierKeys::leftButtonModifier, 1, true, from));
        control.mouseUp (mouseAt (control, from.translated (0.0f, dy), juce::ModifierKeys(), 1, true, from));
    }

    void wheel (juce::Point<float> at, float deltaY)
    {
        // The empty braces zero the remaining fields, so deltaY is the sole input: no horizontal
        // movement, and neither the reversed, smooth nor inertial flag set.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        control.mouseWheelMove (mouseAt (control, at, juce::ModifierKeys()), details);
    }

    // The range as a pair, start first, which lets one comparison cover both numbers.
    std::pair<int, int> range() const  { return { control.getRangeStart(), control.getRangeEnd() }; }

    GategridLengthTextControl control;
    std::vector<std::pair<int, int>> calls;
};
} // namespace

//==============================================================================
TEST (GategridLengthTextControl, startsAtAllEightStepsAndClampsSetRangeAndStepCountWithoutCallingBack)
{
    RangeRig r;
    EXPECT_EQ (r.control.getStepCount(), 8);
    EXPECT_EQ (r.range(), std::make_pair (0, 8));
    EXPECT_EQ (r.control.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    // A smaller step count pulls the end in first, then keeps the start at least one below it: 5,8
    // at 4 steps gets end 4, then start 3. A larger count leaves the range alone, so 0,8 at 16
    // steps does not grow.
    const struct { std::pair<int, int> before; int steps; std::pair<int, int> after; } cases[] {
        { { 2, 8 }, 4, { 2, 4 } },
        { { 5, 8 }, 4, { 3, 4 } },
        { { 0, 8 }, 16, { 0, 8 } },
    };

    for (const auto& c : cases)
    {
        // Back to 8 steps before the range is set. The case before may have left 4, and 5,8 would
        // then be clamped before the step under test.
        r.control.setStepCount (8);
        r.control.setRange (c.before.first, c.before.second);
        r.control.setStepCount (c.steps);
        EXPECT_EQ (r.range(), c.after) << c.before.first << "," << c.before.second << " at " << c.steps;
    }

    // The last case left 16 steps, with which 9,9 would be stored as 8,9 instead of 7,8.
    r.control.setStepCount (8);
    // The stored end lies within 1 to 8 and the start within 0 to end - 1, so a range holds at
    // least one step. For 6,2 the end stays 2 and the start drops to 1; for 3,0 the end rises to 1
    // and the start falls to 0.
    const struct { std::pair<int, int> candidate, stored; } ranges[] {
        { { -3, 20 }, { 0, 8 } }, { { 6, 2 }, { 1, 2 } }, { { 3, 0 }, { 0, 1 } }, { { 9, 9 }, { 7, 8 } },
    };

    for (const auto& c : ranges)
    {
        r.control.setRange (c.candidate.first, c.candidate.second);
        EXPECT_EQ (r.range(), c.stored) << c.candidate.first << "," << c.candidate.second;
    }

    // Covers both loops above: changes made by code are silent, even when clamping alters the
    // values. Callbacks are for user input.
    EXPECT_TRUE (r.calls.empty());
}

TEST (GategridLengthTextControl, dragsStopAtTheOtherNumberAndNeedMoreMovementWhenTaller)
{
    // The number of steps goes up before the range is set, since an end of 10 would be cut to 8
    // under the default count.
    RangeRig r;
    r.control.setStepCount (16);
    r.control.setRange (4, 10);

    // h = 20: 4 px a step. Up raises.
    r.drag (r.startNumber(), -8.0f);
    EXPECT_EQ (r.range(), std::make_pair (6, 10));
    // 400 px is 100 steps at 4 px each, yet the start stops at 9, one below the end.
    r.drag (r.startNumber(), -400.0f);
    EXPECT_EQ (r.range(), std::make_pair (9, 10));
    // The end is already at its lowest place, one above the start, so this drag changes nothing
    // and must not be reported.
    r.drag (r.endNumber(), 400.0f);
    EXPECT_EQ (r.range(), std::make_pair (9, 10));
    r.drag (r.endNumber(), -12.0f);
    EXPECT_EQ (r.range(), std::make_pair (9, 13));
    // Four drags but three entries: the blocked one is missing, and the release at the drag's last
    // position adds no second report.
    EXPECT_EQ (r.calls, (std::vector<std::pair<int, int>> { { 6, 10 }, { 9, 10 }, { 9, 13 } }));

    // h = 50: 9 px a step.
    RangeRig tall (50);
    tall.control.setStepCount (16);
    // 8 / 9 is about 0.89 and rounds to one step, taking the end from 8 to 7. The next drag of 4
    // px is about 0.44 and rounds to none.
    tall.drag (tall.endNumber(), 8.0f);   // rounds to -1 step
    EXPECT_EQ (tall.range(), std::make_pair (0, 7));
    tall.drag (tall.endNumber(), 4.0f);
    EXPECT_EQ (tall.range(), std::make_pair (0, 7));
    EXPECT_FLOAT_EQ (tall.control.getPixelsPerStep(), 9.0f);

    // A press between the numbers drags nothing.
    tall.drag (tall.control.getAreas().separator.getCentre(), -100.0f);
    EXPECT_EQ (tall.range(), std::make_pair (0, 7));
}

TEST (GategridLengthTextControl, doubleClickResetsAndTheWheelStepsTheNumberUnderThePointer)
{
    RangeRig r;
    // The range is already 0,8, so the reset has nothing to change and stays silent.
    r.control.mouseDoubleClick (mouseAt (r.control, { 50.0f, 10.0f }));
    EXPECT_TRUE (r.calls.empty());

    // A wheel event without vertical movement, such as a purely horizontal scroll, must not count
    // as a step in either direction.
    r.wheel (r.startNumber(), 0.0f);
    EXPECT_TRUE (r.calls.empty());
    // A delta as small as 0.2 still moves a full step, and its sign gives the direction.
    r.wheel (r.startNumber(), 0.2f);
    EXPECT_EQ (r.range(), std::make_pair (1, 8));
    r.wheel (r.endNumber(), -0.2f);
    EXPECT_EQ (r.range(), std::make_pair (1, 7));
    r.wheel ({ 50.0f, 10.0f }, 1.0f);   // between the hit areas
    EXPECT_EQ (r.range(), std::make_pair (1, 7));

    // The hit areas reach 4 px beside and 6 px above the numbers.
    EXPECT_EQ (r.control.getNumberAt ({ -4.0f, -4.0f }), 1);
    // The right edge is exclusive: 37.99 still hits the start and 38 does not. At 62 the end's
    // area has begun, so x = 50, used above, lies in the gap.
    EXPECT_EQ (r.control.getNumberAt ({ 37.99f, 10.0f }), 1);
    EXPECT_EQ (r.control.getNumberAt ({ 38.0f, 10.0f }), 0);
    EXPECT_EQ (r.control.getNumberAt ({ 62.0f, 10.0f }), 2);

    r.control.mouseDoubleClick (mouseAt (r.control, { 50.0f, 10.0f }));
    EXPECT_EQ (r.range(), std::make_pair (0, 8));
    EXPECT_EQ (r.calls.back(), std::make_pair (0, 8));
    // The two wheel steps that hit a number and the reset that changed the range; the events
    // without effect left no entry.
    EXPECT_EQ (r.calls.size(), 3u);
}

//==============================================================================
TEST (NoteDurationSlider, zeroSitsAtTheBarsLeftEndWithZeroPercentAndDragsMoveWithTheMouse)
{
    NoteDurationSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 100.0, 1.0);
    // Without snapping, a press does not move the value to the pointer, so the drag below is
    // measured from where it began.
    slider.setSliderSnapsToMousePosition (false);
    slider.setBounds (0, 0, 320, 60);
    slider.setValue (0.0);

    // m = 5, th = 50, i = 15: the slider area is (15, 5, 290, 50).
    const auto x0 = slider.getPositionOfValue (0.0);
    EXPECT_NEAR (x0, 15.0, 1.0);
    const auto image = rolltest::paint (slider);
    const auto thumb = juce::Colour (0xff94cdfaU);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, juce::roundToInt (x0), 30), thumb, 10));
    // Looks for the thumb's colour from x = 100 rightwards. None may appear there, so at zero
    // nothing in that colour is left along the bar.
    EXPECT_EQ (kstest::countPixels (image, thumb, { 100, 0, 220, 60 }, 10), 0);

    // Dragging across the bar's length covers the whole range.
    const juce::Point<float> down (static_cast<float> (x0), 30.0f);
    const auto x1 = static_cast<float> (slider.getPositionOfValue (100.0));
    slider.mouseDown (mouseAt (slider, down));
    // Half way along the bar is about 145 of 290 px, hence 50 of 100. The tolerance of one allows
    // for rounding to the slider's whole-number interval.
    slider.mouseDrag (mouseAt (slider, { (static_cast<float> (x0) + x1) / 2.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, down));
    EXPECT_NEAR (slider.getValue(), 50.0, 1.0);
    slider.mouseUp (mouseAt (slider, down, juce::ModifierKeys(), 1, true, down));
}

TEST (PitchRangeReadoutLabel, dimsOnlyTheHyphenBetweenTheTwoNames)
{
    PitchRangeReadoutLabel label;
    label.setColour (juce::Label::textColourId, KSColours::controlPanelGreyText);
    label.setText ("C3 - G5", juce::dontSendNotification);

    auto text = label.getAttributedText();
    // Stops the test here on a wrong count, because the attributes are then read by index. The
    // three runs are the text before the hyphen, the hyphen at index 3, and the rest.
    ASSERT_EQ (text.getNumAttributes(), 3);
    EXPECT_EQ (text.getAttribute (1).range, juce::Range<int> (3, 4));
    EXPECT_EQ (text.getAttribute (1).colour, PitchRangeReadoutLabel::dimmedHyphen);
    EXPECT_EQ (text.getAttribute (0).colour, KSColours::controlPanelGreyText);

    // Two hyphens without spaces around them, the first being the octave's minus sign. Neither is
    // dimmed, and the text stays one run in the label's own colour.
    label.setText ("C-1-G9", juce::dontSendNotification);
    text = label.getAttributedText();
    EXPECT_EQ (text.getNumAttributes(), 1);
    EXPECT_EQ (text.getAttribute (0).colour, KSColours::controlPanelGreyText);
}

TEST (RoundedBackgroundContainer, fillsItsChildAndWheelPassthroughSwallowsTheWheel)
{
    RoundedBackgroundContainer box (KSColours::controlPanelModeSelectorBackground);
    juce::Component child;
    box.content = &child;
    box.addAndMakeVisible (child);
    box.setBounds (0, 0, 60, 24);
    EXPECT_EQ (child.getBounds(), box.getLocalBounds());

    const auto image = rolltest::paint (box);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 30, 12), KSColours::controlPanelModeSelectorBackground));
    // The corner pixel stays fully transparent, which shows the rounding: a plain rectangle would
    // have covered it.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // The wheel stops at the pass-through: a parent listening to it hears nothing.
    struct WheelCounter : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override  { ++wheels; }
        int wheels = 0;
    } parent;
    WheelPassthrough passthrough;
    parent.addAndMakeVisible (passthrough);
    // JUCE's default handler hands a wheel event on to the parent, so the counter would reach 1 if
    // the pass-through did not override it.
    passthrough.mouseWheelMove (mouseAt (passthrough, {}), {});
    EXPECT_EQ (parent.wheels, 0);
}

//==============================================================================
TEST (PianoRollReadoutsContactSheet, writesTheRangeNumbersTheDurationSliderAndTheReadout)
{
    kstest::ContactSheet sheet ("PianoRollReadouts");

    GategridLengthTextControl defaults;
    defaults.setBounds (0, 0, 90, 28);
    sheet.add ("GategridLengthTextControl defaults (sequencer page colours)", defaults);

    GategridLengthTextControl panel;
    panel.centreSeparator = true;
    panel.backgroundColour = juce::Colour (0xff383b4fU);
    panel.cornerRadius = 3.0f;
    panel.valueTextColour = panel.separatorTextColour = juce::Colours::white;
    // The count must be raised before the range: with the default 8 steps, 4,28 would be stored as
    // 4,8. The picture shows 5 for a start of 4 because the stored start counts from zero.
    panel.setStepCount (32);
    panel.setRange (4, 28);
    panel.setBounds (0, 0, 90, 28);
    sheet.add ("GategridLengthTextControl as the piano-roll panel sets it, 5 <> 28", panel);

    NoteDurationSlider duration;
    duration.setSliderStyle (juce::Slider::LinearHorizontal);
    duration.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range comes before the value, since a JUCE slider starts out with 0 to 10 and would
    // limit 64 to 10.
    duration.setRange (0.0, 100.0, 1.0);
    duration.setValue (64.0);
    duration.setBounds (0, 0, 200, 40);
    sheet.add ("NoteDurationSlider 64%", duration);

    NoteDurationSlider zero;
    zero.setRange (0.0, 100.0, 1.0);
    zero.setSliderStyle (juce::Slider::LinearHorizontal);
    zero.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    zero.setValue (0.0);
    zero.setBounds (0, 0, 200, 40);
    sheet.add ("NoteDurationSlider 0%", zero);

    PitchRangeReadoutLabel readout;
    readout.setFont (KSFonts::nexaBold (14.0f, 0.1f));
    readout.setJustificationType (juce::Justification::centred);
    readout.setColour (juce::Label::textColourId, KSColours::controlPanelGreyText);
    readout.setText ("C3 - G5", juce::dontSendNotification);
    readout.setBounds (0, 0, 90, 24);
    sheet.add ("PitchRangeReadoutLabel", readout);

    // Drawn without a content component, so the picture shows the background alone.
    RoundedBackgroundContainer box (KSColours::controlPanelModeSelectorBackground);
    box.setBounds (0, 0, 60, 24);
    sheet.add ("RoundedBackgroundContainer", box);

    EXPECT_TRUE (sheet.write().existsAsFile());
}
