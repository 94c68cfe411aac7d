/*
 * Tests a range control with two handles that keeps its values in two invisible sliders and does
 * its own mouse handling and drawing. PitchRange sets the sliders and reads them back, and the
 * tests send mouse events straight to the control, so no window is needed. Expected positions come
 * from the control's own xFromValue and valueFromX, which the first test therefore pins down with
 * fixed numbers. Recorder logs slider callbacks to check their order, and the drawing tests count
 * or compare pixels of a painted image.
 */
#include "SequencerControlTestSupport.h"

#include "ui/sequencer/KSPitchRangeMatrixControl.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using seqtest::drag;

const juce::Colour track { 0xff373b4eU };
const juce::Colour cyan { 0xff94cdfaU };
const juce::Colour keyColour { 0xffc9ccdbU };
// The value is the same as cyan, the colour of the bar, so a count of octave pixels is only
// meaningful in areas that leave out the track.
const juce::Colour octaveColour { 0xff94cdfaU };

/** The page's control: notes 0-127 named with sharps, 400 x 60. */
struct PitchRange
{
    explicit PitchRange (int start = 40, int end = 80, std::function<juce::String (int)> names = seqtest::noteName)
        : control (0, 127, std::move (names))
    {
        control.setBounds (0, 0, 400, 60);
        set (start, end);
    }

    void set (int start, int end)
    {
        // Nothing is notified, so a Recorder logs only what a drag causes. The two values are
        // written as given, which lets a test set an end below the start, such as 70-50.
        control.startSlider.setValue (start, juce::dontSendNotification);
        control.endSlider.setValue (end, juce::dontSendNotification);
    }

    int start() const { return juce::roundToInt (control.startSlider.getValue()); }
    int end() const { return juce::roundToInt (control.endSlider.getValue()); }
    // In a control 60 high, y 30 is the centre line of the track.
    juce::Point<float> at (int note) const { return { control.xFromValue (note), 30.0f }; }

    KSPitchRangeMatrixControl control;
};

/** Records every value change of the two sliders with both values at that moment. */
struct Recorder : juce::Slider::Listener
{
    // The recorder keeps a reference and removes itself from both sliders on destruction, so it
    // must be declared after the control it listens to.
    explicit Recorder (KSPitchRangeMatrixControl& c)
        : control (c)
    {
        control.startSlider.addListener (this);
        control.endSlider.addListener (this);
    }

    ~Recorder() override
    {
        control.startSlider.removeListener (this);
        control.endSlider.removeListener (this);
    }

    void sliderValueChanged (juce::Slider* s) override
    {
        // Both values are read inside the callback, so an event also shows what the other slider
        // held at that moment.
        events.push_back (std::string (s == &control.startSlider ? "start " : "end ")
                          + std::to_string (juce::roundToInt (control.startSlider.getValue())) + "-"
                          + std::to_string (juce::roundToInt (control.endSlider.getValue())));
    }

    // These are logged so that an unwanted drag notification would break the exact comparison of
    // the event list.
    void sliderDragStarted (juce::Slider*) override { events.push_back ("drag started"); }
    void sliderDragEnded (juce::Slider*) override { events.push_back ("drag ended"); }

    KSPitchRangeMatrixControl& control;
    std::vector<std::string> events;
};

int countIn (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    return kstest::countPixels (image, colour, area, 3);
}
} // namespace

TEST (KSPitchRangeMatrixControl, theKneesStretchTheMiddleFourOctavesAndValueFromXInvertsTheScale)
{
    PitchRange r;
    auto& c = r.control;

    // The knees are at 36 and 84: those 48 notes take 0.87 - 0.13 = 0.74 of the length, while the
    // notes below and above share 0.13 on each side. Values outside 0-127 are held at the ends.
    for (auto [note, p] : { std::pair { 0, 0.0f }, { 36, 0.13f }, { 60, 0.5f }, { 84, 0.87f }, { 127, 1.0f }, { -5, 0.0f }, { 200, 1.0f } })
        EXPECT_NEAR (c.proportionFromValue (note), p, 1.0e-5f) << note;

    // pad 4.2, inner width 391.6: the track from 29.654, 0.795 x 391.6 long.
    const auto t = c.getTrackBounds();
    EXPECT_NEAR (t.getX(), 29.654f, 1.0e-3f);
    EXPECT_NEAR (t.getWidth(), 311.322f, 1.0e-3f);
    EXPECT_NEAR (t.getHeight(), 5.2f, 1.0e-4f);
    EXPECT_NEAR (t.getCentreY(), 30.0f, 1.0e-4f);

    // The round trip needs x with its fraction: the 43 notes above 84 share 0.13 x 311.322 = 40.5
    // pixels, less than one pixel each, so whole pixels could not tell them all apart.
    for (int note = 0; note <= 127; ++note)
        EXPECT_EQ (c.valueFromX (c.xFromValue (note)), note) << note;

    EXPECT_EQ (c.valueFromX (-100.0f), 0);
    EXPECT_EQ (c.valueFromX (1000.0f), 127);

    // No track length: every position is the minimum.
    KSPitchRangeMatrixControl narrow (10, 20, seqtest::noteName);
    // A width of 0 leaves no length to divide by. The minimum is 10 here, so an answer that merely
    // fell back to 0 would be noticed.
    narrow.setBounds (0, 0, 0, 60);
    for (auto x : { -5.0f, 0.0f, 3.0f, 50.0f })
        EXPECT_EQ (narrow.valueFromX (x), 10) << x;
}

TEST (KSPitchRangeMatrixControl, theHiddenSlidersHoldTheRangeAndSitOverTheEndsOfTheTrack)
{
    PitchRange r;
    auto& c = r.control;

    for (auto* s : { &c.startSlider, &c.endSlider })
    {
        EXPECT_EQ (s->getMinimum(), 0.0);
        EXPECT_EQ (s->getMaximum(), 127.0);
        EXPECT_EQ (s->getInterval(), 1.0);
        EXPECT_EQ (s->getAlpha(), 0.0f);
        // Both start as true, so the check passes only if the slider really reports false. The
        // control has to receive the mouse itself, not the sliders lying over it.
        bool self = true, children = true;
        s->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
        EXPECT_FALSE (s->getWantsKeyboardFocus());
        // A fraction is rounded to the nearest note before it is named: 60.4 becomes 60, which is
        // C3 in this naming.
        EXPECT_EQ (s->getTextFromValue (60.4), "C3");
    }

    // width 32, height 41 at y 10; the end slider ends where the track ends (30 + 311).
    EXPECT_EQ (c.startSlider.getBounds(), juce::Rectangle<int> (30, 10, 32, 41));
    EXPECT_EQ (c.endSlider.getBounds(), juce::Rectangle<int> (30 - 32 + 311, 10, 32, 41));

    // An end below the start counts as the start; values outside are drawn at the range's ends.
    r.set (70, 50);
    EXPECT_EQ (c.getStart(), 70);
    EXPECT_EQ (c.getEnd(), 70);
    r.set (-20, 300);
    EXPECT_EQ (c.getStart(), 0);
    EXPECT_EQ (c.getEnd(), 127);
}

TEST (KSPitchRangeMatrixControl, handleDragsStopAtTheOtherEndAndAtTheLimits)
{
    PitchRange r (40, 80);
    const auto xs = r.control.xFromValue (40);
    const auto xe = r.control.xFromValue (80);

    // The start handle: past the end it stops at the end, far left at the minimum.
    drag (r.control, { xs + 1.0f, 30.0f }, { { xs + 40.0f, 30.0f }, { 395.0f, 30.0f } }, false);
    // The false in the call leaves the button down, so the mode can still be read and the same
    // drag can go on below.
    EXPECT_EQ (r.control.getDragMode(), KSPitchRangeMatrixControl::DragMode::start);
    EXPECT_EQ (r.start(), 80);
    // The event carries the original press point. The start goes from 80 straight to 0, so a drag
    // follows the pointer's position and does not stay stuck at the limit it reached before.
    r.control.mouseDrag (seqtest::mouseAt (r.control, { -50.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, { xs + 1.0f, 30.0f }));
    EXPECT_EQ (r.start(), 0);
    EXPECT_EQ (r.end(), 80);
    r.control.mouseUp (seqtest::mouseAt (r.control, { -50.0f, 30.0f }, {}));
    EXPECT_EQ (r.control.getDragMode(), KSPitchRangeMatrixControl::DragMode::none);

    // The grabbed handle keeps its offset from the pointer: 10 pixels right of the press.
    r.set (40, 80);
    drag (r.control, { xs + 5.0f, 30.0f }, { { xs + 15.0f, 30.0f } });
    // The middle octaves have about 4.8 pixels per note, so 10 pixels move the start from 40 to
    // 42. Without the offset the handle would jump to the pointer, 15 pixels on, and give 43.
    EXPECT_EQ (r.start(), r.control.valueFromX (xs + 10.0f));

    // The end handle: below the start it stops at the start, far right at the maximum.
    r.set (40, 80);
    drag (r.control, { xe - 1.0f, 30.0f }, { { 0.0f, 30.0f } });
    EXPECT_EQ (r.end(), 40);
    r.set (40, 80);
    drag (r.control, { xe - 1.0f, 30.0f }, { { 500.0f, 30.0f } });
    EXPECT_EQ (r.end(), 127);
    EXPECT_EQ (r.start(), 40);

    // An end written below the start: the next drag writes an end no lower than the start.
    r.set (70, 50);
    drag (r.control, { r.control.xFromValue (70) + 1.0f, 30.0f }, { { r.control.xFromValue (70) - 30.0f, 30.0f } });
    // Only the order of the two values is checked here. The drag goes about six notes to the left
    // from a range whose end was written 20 notes below its start.
    EXPECT_LE (r.start(), 70);
    EXPECT_GE (r.end(), r.start());
}

TEST (KSPitchRangeMatrixControl, aWholeRangeDragKeepsItsSpanAndStopsAtEitherLimit)
{
    PitchRange r (40, 80);
    const auto middle = r.at (60);

    drag (r.control, middle, { middle.translated (20.0f, 0.0f) }, false);
    EXPECT_EQ (r.control.getDragMode(), KSPitchRangeMatrixControl::DragMode::wholeRange);
    // The span is kept in notes, not in pixels: the scale is not even, so the same 40 notes change
    // their drawn length as they move across a knee.
    EXPECT_EQ (r.end() - r.start(), 40);
    EXPECT_GT (r.start(), 40);

    r.control.mouseDrag (seqtest::mouseAt (r.control, { 500.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, middle));
    // The end stops at 127 and the start is held 40 notes below it, 127 - 40 = 87, instead of
    // following the pointer any further.
    EXPECT_EQ (r.start(), 87);
    EXPECT_EQ (r.end(), 127);

    r.control.mouseDrag (seqtest::mouseAt (r.control, { -100.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, middle));
    EXPECT_EQ (r.start(), 0);
    EXPECT_EQ (r.end(), 40);
}

TEST (KSPitchRangeMatrixControl, aPressBesideTheBarMovesTheNearerEndToTheNoteUnderThePointer)
{
    struct Case
    {
        int start, end;
        float pressX;
        KSPitchRangeMatrixControl::DragMode mode;
        int expectedStart, expectedEnd;
    };

    // This control only translates between pixels and notes. The scale does not depend on the
    // range that is set, so its answers hold for the controls made in the loop.
    PitchRange probe;
    const auto left = 60.0f, right = 330.0f;
    const auto underLeft = probe.control.valueFromX (left);   // 27
    const auto underRight = probe.control.valueFromX (right); // 115
    // x 60 lies at (60 - 29.654) / 311.322 = 0.0975 of the track, and 0.0975 / 0.13 x 36 = 27. x
    // 330 lies at 0.9647, and (0.9647 - 0.87) / 0.13 x 43 = 31 notes above 84 is 115.
    ASSERT_EQ (underLeft, 27);
    ASSERT_EQ (underRight, 115);

    // Beside the bar and outside the grab radius; then the overlap of a narrow range, where
    // the start's box wins; then a press inside the grab radius of the end only.
    const Case cases[] {
        { 60, 80, left, KSPitchRangeMatrixControl::DragMode::start, underLeft, 80 },
        { 40, 60, right, KSPitchRangeMatrixControl::DragMode::end, 40, underRight },
        { 60, 60, probe.control.xFromValue (60), KSPitchRangeMatrixControl::DragMode::start, 60, 60 },
    };

    for (const auto& k : cases)
    {
        PitchRange r (k.start, k.end);
        r.control.mouseDown (seqtest::mouseAt (r.control, { k.pressX, 30.0f }));
        EXPECT_EQ (r.control.getDragMode(), k.mode) << k.start << "-" << k.end << " at " << k.pressX;
        // The drag event stays on the press point, so the result comes from where the press was
        // and not from a distance moved.
        r.control.mouseDrag (seqtest::mouseAt (r.control, { k.pressX, 30.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, { k.pressX, 30.0f }));
        r.control.mouseUp (seqtest::mouseAt (r.control, { k.pressX, 30.0f }, {}));
        EXPECT_EQ (r.start(), k.expectedStart) << k.start << "-" << k.end;
        EXPECT_EQ (r.end(), k.expectedEnd) << k.start << "-" << k.end;
    }

    // A press below the handle boxes but within the grab radius of the end picks the end.
    PitchRange r (40, 80);
    // The press is 5 to the right and 26 down from the end's point on the track, about 26.5 pixels
    // away, at y 56.
    r.control.mouseDown (seqtest::mouseAt (r.control, r.at (80).translated (5.0f, 26.0f)));
    EXPECT_EQ (r.control.getDragMode(), KSPitchRangeMatrixControl::DragMode::end);
}

TEST (KSPitchRangeMatrixControl, listenersHearTheStartChangeBeforeTheEndChangeAndNoDragNotifications)
{
    PitchRange r (40, 80);
    Recorder recorder (r.control);
    const auto middle = r.at (60);

    // Press and release alone change nothing.
    r.control.mouseDown (seqtest::mouseAt (r.control, middle));
    r.control.mouseUp (seqtest::mouseAt (r.control, middle, {}));
    EXPECT_TRUE (recorder.events.empty());

    drag (r.control, middle, { { 500.0f, 30.0f } });
    // The start is written first, so between the two writes a listener reads 87-80, a start above
    // the end. Code that listens to these sliders must not rely on their order during a callback.
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "start 87-80", "end 87-127" }));
}

TEST (KSPitchRangeMatrixControl, labelsSplitBeforeTheFirstDigitOrMinusSign)
{
    using Split = std::pair<juce::String, juce::String>;

    EXPECT_EQ (KSPitchRangeMatrixControl::splitValueLabel ("C#3"), (Split { "C# ", "3" }));
    // The minus sign belongs to the octave, so C-1 keeps -1 in one piece. The first half ends with
    // a space even where there is no key text, as the cases 42 and the empty text show.
    EXPECT_EQ (KSPitchRangeMatrixControl::splitValueLabel ("C-1"), (Split { "C ", "-1" }));
    EXPECT_EQ (KSPitchRangeMatrixControl::splitValueLabel ("ABC"), (Split { "ABC ", "" }));
    EXPECT_EQ (KSPitchRangeMatrixControl::splitValueLabel ("42"), (Split { " ", "42" }));
    EXPECT_EQ (KSPitchRangeMatrixControl::splitValueLabel (""), (Split { " ", "" }));
}

TEST (KSPitchRangeMatrixControl, equalEndsShowADotOfTheTrackThicknessWithBothLabels)
{
    PitchRange r (60, 60);
    const auto image = seqtest::paint (r.control);
    const auto x = juce::roundToInt (r.control.xFromValue (60));

    EXPECT_TRUE (kstest::near (image.getPixelAt (x, 30), cyan, 3));
    // The dot is about as wide as the track is thick, 5.2 pixels, so 9 pixels to either side the
    // bare track must show again.
    EXPECT_TRUE (kstest::near (image.getPixelAt (x - 9, 30), track, 3));
    EXPECT_TRUE (kstest::near (image.getPixelAt (x + 9, 30), track, 3));

    // The end label above the track, the start label below it, each with both colours.
    const juce::Rectangle<int> above (0, 0, 400, 27), below (0, 33, 400, 27);
    EXPECT_GT (countIn (image, keyColour, above), 5);
    EXPECT_GT (countIn (image, octaveColour, above), 5);
    EXPECT_GT (countIn (image, keyColour, below), 5);
    EXPECT_GT (countIn (image, octaveColour, below), 5);

    // A text without digits is all key colour.
    PitchRange plain (60, 60, [] (int) { return juce::String ("ABC"); });
    const auto plainImage = seqtest::paint (plain.control);
    EXPECT_GT (countIn (plainImage, keyColour, above), 5);
    // Zero is possible because the two areas leave out rows 27 to 32, where the dot in the same
    // colour lies.
    EXPECT_EQ (countIn (plainImage, octaveColour, above), 0);
    EXPECT_EQ (countIn (plainImage, octaveColour, below), 0);
}

TEST (KSPitchRangeMatrixControl, anEndBelowTheStartIsDrawnAtTheStart)
{
    PitchRange reversed (70, 50), dot (70, 70);
    const auto a = seqtest::paint (reversed.control);
    const auto b = seqtest::paint (dot.control);

    // ASSERT stops at the first pixel that differs; with EXPECT a shifted drawing could report up
    // to 24000 failures.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << "," << y;
}

TEST (KSPitchRangeMatrixControl, contactSheet)
{
    kstest::ContactSheet sheet ("KSPitchRangeMatrixControl");

    for (auto [caption, start, end] : { std::tuple { "C1 - C5 (36-84)", 36, 84 }, { "full range", 0, 127 }, { "one note (C3)", 60, 60 },
                                        { "low (C-2 - G-1)", 0, 19 }, { "end below start", 70, 50 } })
    {
        PitchRange r (start, end);
        // This replaces the 400 x 60 of the constructor, so the sheet also shows the layout at
        // another size.
        r.control.setBounds (0, 0, 260, 48);
        sheet.add (caption, r.control);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
