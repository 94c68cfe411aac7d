/*
 * Checks the step lanes that lie over the columns of the riff view: their layout, painting, mouse
 * gestures and typed values. A rig puts lane 0 in a chosen mode with known step records, sends
 * mouse events to a step's slider and reads the records back from the lane. A gesture is a press,
 * then drags, then a release, and the rig remembers the pressed slider because later events go to
 * it wherever the pointer is. Painting tests use a view 1000 px high so that a value's height can
 * be worked out to the pixel. The last test writes a picture for each of the two modes.
 */
#include "RiffViewTestSupport.h"

#include "PianoRollControlsTestSupport.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSSequencerSlider.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using riffviewtest::note;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;
using widgettest::mouseAt;

namespace
{
/** The view of RiffViewRig (columns 100 px apart from x 98) with lane 0 in volume mode; the
    mouse goes to the step lanes' handlers directly, as they ignore clicks.
*/
struct SliderRig : RiffViewRig
{
    // The width 3298 leaves 3200 px for 32 columns after the 98 px in front of them. The default
    // height 240 gives round values: y 120 is half height, or volume 63.
    explicit SliderRig (int height = 240, KSMode mode = KSMode::volume) : RiffViewRig (3298, height)
    {
        lane (0).setMode (mode);

        // The rig's empty lanes have volume 0 everywhere; start from default records.
        for (int s = 0; s < 32; ++s)
            setStep (s, KSStep());
    }

    // The lookup returns null for an index past the last slider, and the result is dereferenced
    // unchecked, so callers must stay within 0 to 127.
    KSSequencerSlider& slider (int step) { return *view->getStepSlider (step); }

    /** The centre of a step's column at a height, in view coordinates. */
    static juce::Point<float> onStep (int step, float y) { return { 98.0f + 100.0f * static_cast<float> (step) + 50.0f, y }; }

    // Turns a view position into the pressed slider's own coordinates. It needs a pressed slider,
    // so pressStep has to come before any drag or release.
    juce::Point<float> local (juce::Point<float> inView) const { return inView - pressed->getPosition().toFloat(); }

    void pressStep (int step, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Set before local() is used, as that subtracts the position of this slider.
        pressed = &slider (step);
        downAt = onStep (step, y);
        pressed->mouseDown (mouseAt (*pressed, local (downAt), mods));
    }

    void dragTo (juce::Point<float> inView, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // The event goes to the slider that was pressed even when the point lies over another
        // column, as JUCE does while a button is held. Its local x can therefore be far outside
        // the slider: step 7 after a press on step 2 is x 550.
        pressed->mouseDrag (mouseAt (*pressed, local (inView), mods, 1, true, local (downAt)));
    }

    // The release is reported at the press point, so it must not count as another move back over
    // the columns.
    void releaseStep() { pressed->mouseUp (mouseAt (*pressed, local (downAt), juce::ModifierKeys(), 1, true, local (downAt))); }

    // Returns a copy, so a value read before an edit does not change with it. The index counts
    // from 0 and is not checked.
    KSStep step (int index, int laneIndex = 0) { return lane (laneIndex).getSteps()[static_cast<std::size_t> (index)]; }

    void setStep (int index, KSStep value, int laneIndex = 0)
    {
        lane (laneIndex).setStep (static_cast<std::uint8_t> (index), value, false, false);
    }

    KSSequencerSlider* pressed = nullptr;
    juce::Point<float> downAt;
};

// The density keeps the default of a new record, 1, so a density test needs another start value to
// notice a change.
KSStep volumeStep (int volume, bool lockVolume = false, bool lockDensity = false)
{
    KSStep s;
    s.volume = static_cast<std::uint8_t> (volume);
    s.lockVolume = lockVolume;
    s.lockDensity = lockDensity;
    return s;
}

bool rgbNear (juce::Colour a, juce::Colour b, int tolerance = 8)
{
    // A pixel that is mostly transparent never matches. Without the alpha test an unpainted pixel
    // would count as near to black.
    return a.getAlpha() > 128 && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The x range of the pixels of a colour inside an area; empty when there are none. */
juce::Range<int> columnsOf (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    // lo starts past the right edge and hi before the left one, so the first match sets both, and
    // hi still at -1 means that nothing was found.
    int lo = image.getWidth(), hi = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (rgbNear (image.getPixelAt (x, y), colour, 30))
            {
                lo = std::min (lo, x);
                hi = std::max (hi, x);
            }

    // The end is exclusive, hence hi + 1: one matching column at x 12 gives the range 12 to 13,
    // which is not empty.
    return hi < 0 ? juce::Range<int>() : juce::Range<int> (lo, hi + 1);
}
} // namespace

//==============================================================================
TEST (KSSequencerSliderLayout, oneLanePerStepLaidOnTheColumnsIgnoringClicks)
{
    SliderRig r;
    auto& view = *r.view;

    // 128 sliders exist, 0 to 127, whatever the step count is; with 32 steps the rest have empty
    // bounds.
    ASSERT_NE (view.getStepSlider (127), nullptr);
    EXPECT_EQ (view.getStepSlider (128), nullptr);
    // Column 5 starts at 98 + 5 x 100 = 598.
    EXPECT_EQ (r.slider (5).getBounds(), juce::Rectangle<int> (598, 0, 100, 240));
    EXPECT_TRUE (r.slider (5).isVisible());
    EXPECT_TRUE (r.slider (40).getBounds().isEmpty()) << "steps past the count keep their bounds";
    // The box is a square of the column's width, centred in the height: (240 - 100) / 2 = 70.
    EXPECT_EQ (r.slider (5).getValueBox().getBounds(), juce::Rectangle<int> (0, 70, 100, 100));
    EXPECT_FALSE (r.slider (5).getValueBox().isVisible());

    // The note gestures of the roll still get every press over the columns.
    EXPECT_EQ (view.getComponentAt (648, 120), &view);
    EXPECT_EQ (view.getStepSliderAt ({ 648, 120 }), &r.slider (5));
    EXPECT_EQ (view.getStepSliderAt ({ 40, 120 }), nullptr) << "the keyboard column";

    // A step's own change repaints its lane alone.
    r.window.clearRepaintedAreas();
    r.lane (0).setStep (5, volumeStep (30), true, false);
    // Comparing the whole list means that one extra area, such as a neighbour or the entire view,
    // fails the test.
    EXPECT_EQ (r.window.getRepaintedAreas(), std::vector<juce::Rectangle<int>> { r.slider (5).getBounds() });
}

TEST (KSSequencerSliderLayout, theLanesFollowTheLaneTheViewEditsAndATypedValueWritesIt)
{
    SliderRig r;
    r.lane (3).setMode (KSMode::density);
    auto& box = r.slider (9).getValueBox();
    EXPECT_EQ (box.getRange(), juce::Range<int> (0, 127));
    // The box holds 0 although step 9 has volume 80, so a hidden box does not mirror its step.
    EXPECT_EQ (box.getValue(), 0);

    r.view->setSelectedSequencerIndex (3);

    // The loop also covers the sliders past the step count, so none is left writing to the old
    // lane.
    for (int s = 0; s < 128; ++s)
        ASSERT_EQ (&r.slider (s).getSequencer(), &r.lane (3)) << s;

    EXPECT_EQ (box.getRange(), juce::Range<int> (1, 8));
    // Choosing the lane to edit is a matter of the view: the model's selected riff is still 0.
    EXPECT_EQ (r.model().getSelectedRiff(), 0);

    // A mode change of the lane the view no longer edits leaves the box alone; one of the
    // edited lane moves it.
    r.lane (0).setMode (KSMode::density);
    // Lane 0 ends in volume mode, so a box still following it would now have the range 0 to 127.
    r.lane (0).setMode (KSMode::volume);
    EXPECT_EQ (box.getRange(), juce::Range<int> (1, 8));
    r.lane (3).setMode (KSMode::volume);
    EXPECT_EQ (box.getRange(), juce::Range<int> (0, 127));
    r.lane (3).setMode (KSMode::density);

    // Whoever opens the box types into it.
    const auto before = r.history().getNumUndoSteps();
    // Showing the box is enough to start typing; no click is needed.
    box.setVisible (true);
    box.getTextEditor().insertTextAtCaret ("6");
    box.getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // JUCE's text editor reports the return key through a posted message, so the value arrives
    // while the loop runs.
    rolltest::runMessageLoop (30);

    EXPECT_EQ (r.step (9, 3).density, 6);
    // Lane 0 keeps its default density, so the typed value went to the edited lane alone.
    EXPECT_EQ (r.step (9, 0).density, 1);
    EXPECT_FALSE (box.isVisible());
    EXPECT_EQ (r.history().getNumUndoSteps(), before + 1);
    r.history().undo();
    EXPECT_EQ (r.step (9, 3).density, 1);
}

//==============================================================================
TEST (KSSequencerSliderPainting, aVolumeShowsItsStemDotAndNumber)
{
    SliderRig r (1000);
    // The note covers steps 2 and 3. Step 3 is used at the end to show that a step inside a longer
    // note paints its own value.
    setNotes (r.lane (0), { note (200, 200, 60) });
    r.setStep (2, volumeStep (80));
    const auto image = rolltest::paint (r.slider (2));

    // 80/127 of the height from the bottom: the dot's top at 370, 10 px across at x 15.6.
    EXPECT_TRUE (rgbNear (image.getPixelAt (15, 375), KSColours::notes));
    EXPECT_TRUE (rgbNear (image.getPixelAt (15, 700), KSColours::notes)) << "the stem";
    EXPECT_EQ (image.getPixelAt (15, 300).getAlpha(), 0) << "nothing above the number";
    EXPECT_EQ (image.getPixelAt (60, 700).getAlpha(), 0);

    // "80" above the dot, starting at its left edge.
    const auto text = columnsOf (image, KSColours::whiteText, { 0, 330, 100, 40 });
    ASSERT_FALSE (text.isEmpty());
    EXPECT_GE (text.getStart(), 10);
    EXPECT_LE (text.getStart(), 14);
    EXPECT_TRUE (columnsOf (image, KSColours::whiteText, { 0, 370, 100, 630 }).isEmpty());

    // The next step carries the same note: its own value.
    r.setStep (3, volumeStep (127));
    // Volume 127 puts the dot's top at 0 and its centre at y 5.
    EXPECT_TRUE (rgbNear (rolltest::paint (r.slider (3)).getPixelAt (15, 5), KSColours::notes));
}

TEST (KSSequencerSliderPainting, aNumberNearTheTopMovesBesideTheDot)
{
    struct Case { int volume; bool beside; };

    // The dot's top lies at y 0 for 127, about 24 for 124 and 55 for 120. Only the last leaves
    // room for the number above it.
    for (const auto c : { Case { 127, true }, Case { 124, true }, Case { 120, false } })
    {
        SCOPED_TRACE (c.volume);
        SliderRig r (1000);
        setNotes (r.lane (0), { note (200, 100, 60) });
        r.setStep (2, volumeStep (c.volume));
        const auto text = columnsOf (rolltest::paint (r.slider (2)), KSColours::whiteText, { 0, 0, 100, 60 });
        ASSERT_FALSE (text.isEmpty());

        if (c.beside)
            EXPECT_GE (text.getStart(), 34) << "moved right by 24 % of the width";
        else
            EXPECT_LT (text.getStart(), 20);
    }
}

TEST (KSSequencerSliderPainting, nothingShowsWithoutANoteOrInAnInactiveBlockEvenLocked)
{
    struct Case { const char* name; KSMode mode; bool withNote; bool emptyNote; bool blockActive; };

    for (const auto c : { Case { "no note", KSMode::volume, false, false, true },
                          Case { "a rest", KSMode::volume, true, true, true },
                          Case { "an inactive block", KSMode::volume, true, false, false },
                          Case { "an inactive block, density", KSMode::density, true, false, false },
                          Case { "pitch mode", KSMode::pitch, true, false, true } })
    {
        SCOPED_TRACE (c.name);
        SliderRig r (240, c.mode);
        auto& lane = r.lane (0);

        if (c.withNote)
            setNotes (lane, { note (200, 100, 60, false, c.emptyNote) });

        // Both locks are set in each case, so a lock bar that ignored the missing note, the block
        // or the mode would be counted as painted.
        r.setStep (2, volumeStep (90, true, true));

        if (! c.blockActive)
            lane.setGategridBlockActive (lane.getGategridBlockOfStep (2), false, true, false, false);

        EXPECT_EQ (kstest::countPainted (rolltest::paint (r.slider (2))), 0);
    }
}

// Volume mode throughout: the volume lock is always set, and the density lock decides between the
// two bar colours.
TEST (KSSequencerSliderPainting, lockBarsAndTheMarkerTakeTheColourOfTheLockAndTheRange)
{
    struct Case { const char* name; bool lockDensity; bool outsideRange; juce::Colour bars; juce::Colour marker; };

    for (const auto c : { Case { "volume locked", false, false, KSColours::gradientRight, KSColours::notes },
                          Case { "locked in both modes", true, false, KSColours::gradientLeft, KSColours::notes },
                          Case { "outside the playback range", true, true, juce::Colour (0xff666666), KSColours::notesPaused } })
    {
        SCOPED_TRACE (c.name);
        SliderRig r (1000);
        auto& lane = r.lane (0);
        setNotes (lane, { note (200, 100, 60) });
        // Pitches 60 to 64 are 5 rows of 200 px, and a bar is a quarter of a row, 50 px. The rows
        // sampled at 45 and 55, and at 945 and 955, lie just on either side of the bars' edges.
        lane.getDice().setPitchRange (60, 64);   // bars of 1000 / (5 x 4) px
        r.setStep (2, volumeStep (40, true, c.lockDensity));

        if (c.outsideRange)
            lane.setRange ({ 4, 31 });

        const auto image = rolltest::paint (r.slider (2));
        EXPECT_TRUE (rgbNear (image.getPixelAt (50, 45), c.bars));
        EXPECT_TRUE (rgbNear (image.getPixelAt (50, 955), c.bars));
        EXPECT_EQ (image.getPixelAt (50, 55).getAlpha(), 0) << "the bars are 50 px high";
        EXPECT_EQ (image.getPixelAt (50, 945).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (0, 4).getAlpha(), 0) << "the bar starts 1 % in";
        // Volume 40 puts the dot's top at 1000 x (1 - 40/127) = 685, so its centre is y 690.
        EXPECT_TRUE (rgbNear (image.getPixelAt (15, 690), c.marker));
    }
}

//==============================================================================
TEST (KSSequencerSliderMouse, aFastDragWritesEveryCrossedColumnAsOneUndoStep)
{
    SliderRig r;
    const auto undoSteps = r.history().getNumUndoSteps();

    r.pressStep (2, 120.0f);
    // 127 x 120/240 is 63.5, and the fraction is dropped.
    EXPECT_EQ (r.step (2).volume, 63) << "the press writes its own column";
    // One event crosses five columns, so steps 3 to 6 are written just because the path between
    // the two points is walked. At y 24 the value is 127 x 216/240 = 114.
    r.dragTo (SliderRig::onStep (7, 24.0f));
    // The undo step is open from the press to the release, so everything written between them is
    // undone together.
    EXPECT_EQ (r.history().getDepth(), 1);
    r.releaseStep();
    EXPECT_EQ (r.history().getDepth(), 0);

    // The path rises from 63 to 114: every column on the way has a value in between, in order.
    int previous = 63;

    for (int s = 3; s <= 7; ++s)
    {
        SCOPED_TRACE (s);
        EXPECT_GT (r.step (s).volume, previous);
        EXPECT_LE (r.step (s).volume, 114);
        previous = r.step (s).volume;
    }

    // The neighbours of the path keep their default volume 80.
    EXPECT_EQ (r.step (1).volume, 80);
    EXPECT_EQ (r.step (8).volume, 80);

    EXPECT_EQ (r.history().getNumUndoSteps(), undoSteps + 1);
    // Step 2 was written by the press and the others by the drag; one undo has to restore them
    // together.
    r.history().undo();

    for (int s = 2; s <= 7; ++s)
        EXPECT_EQ (r.step (s).volume, 80) << s;
}

TEST (KSSequencerSliderMouse, aDragBelowTheViewReachesTheLowestValue)
{
    for (const auto mode : { KSMode::volume, KSMode::density })
    {
        SCOPED_TRACE (static_cast<int> (mode));
        SliderRig r (240, mode);
        KSStep start;
        // Starts above the lowest density, so the 1 expected below cannot be an untouched default.
        start.density = 5;
        r.setStep (2, start);
        r.setStep (3, start);

        // The walk stops short of the end point, which the next drag event starts from.
        r.pressStep (2, 100.0f);
        r.dragTo (SliderRig::onStep (3, 400.0f));
        // Starts where the last event ended, already in column 3 and below the view, so the lowest
        // value is written there. Without a limit y 500 would give 127 x (240 - 500) / 240, about
        // -137.
        r.dragTo (SliderRig::onStep (3, 500.0f));
        r.releaseStep();

        const auto value = [&] (int s) { return mode == KSMode::volume ? r.step (s).volume : r.step (s).density; };
        EXPECT_EQ (value (3), mode == KSMode::volume ? 0 : 1);
    }
}

TEST (KSSequencerSliderMouse, theCommandKeyResetsAndShiftCopiesTheStartValue)
{
    struct Case { KSMode mode; juce::ModifierKeys::Flags key; int expected; };
    const auto left = juce::ModifierKeys::leftButtonModifier;

    // Command gives a new record's defaults, 80 and 1. Shift repeats what the press at half height
    // wrote, 63 or 4, and not the 20 or 6 the step held before.
    for (const auto c : { Case { KSMode::volume, juce::ModifierKeys::commandModifier, 80 },
                          Case { KSMode::density, juce::ModifierKeys::commandModifier, 1 },
                          Case { KSMode::volume, juce::ModifierKeys::shiftModifier, 63 },
                          Case { KSMode::density, juce::ModifierKeys::shiftModifier, 4 } })
    {
        SCOPED_TRACE (juce::String (static_cast<int> (c.mode)) + (c.key == juce::ModifierKeys::shiftModifier ? " shift" : " command"));
        SliderRig r (240, c.mode);

        for (int s = 0; s < 10; ++s)
        {
            // 20 and 6 differ from every expected result, so a step the gesture missed shows up.
            KSStep start;
            start.volume = 20;
            start.density = 6;
            r.setStep (s, start);
        }

        const juce::ModifierKeys mods (left | c.key);
        r.pressStep (2, 120.0f, mods);
        // y 30 would mean volume 111 without a key, so equal values across the path show that the
        // drag's height is ignored.
        r.dragTo (SliderRig::onStep (6, 30.0f), mods);
        r.releaseStep();

        const auto value = [&] (int s) { return c.mode == KSMode::volume ? r.step (s).volume : r.step (s).density; };

        for (int s = 2; s <= 6; ++s)
            EXPECT_EQ (value (s), c.expected) << s;

        EXPECT_EQ (value (1), c.mode == KSMode::volume ? 20 : 6);
        EXPECT_EQ (value (7), c.mode == KSMode::volume ? 20 : 6);
    }
}

TEST (KSSequencerSliderMouse, inLockModeADragGivesEveryCrossedStepThePressedStepsNewLock)
{
    for (const bool startLocked : { false, true })
    {
        SCOPED_TRACE (startLocked ? "unlocking" : "locking");
        SliderRig r;
        r.model().setLockMode (KSLockMode::lockEditing);

        for (int s = 0; s < 8; ++s)
            r.setStep (s, volumeStep (50, s % 2 == 0 ? startLocked : ! startLocked));

        r.pressStep (2, 120.0f);
        EXPECT_EQ (r.step (2).lockVolume, ! startLocked);
        EXPECT_EQ (r.step (2).volume, 50) << "lock mode leaves the values";
        r.dragTo (SliderRig::onStep (5, 10.0f));
        r.releaseStep();

        for (int s = 2; s <= 5; ++s)
        {
            EXPECT_EQ (r.step (s).lockVolume, ! startLocked) << s;
            EXPECT_EQ (r.step (s).volume, 50) << s;
            // In volume mode the gesture touches the volume lock alone.
            EXPECT_FALSE (r.step (s).lockDensity) << s;
        }

        // Step 6 is the first past the path and keeps its starting lock.
        EXPECT_EQ (r.step (6).lockVolume, startLocked);
        EXPECT_EQ (r.history().getDepth(), 0);
    }
}

TEST (KSSequencerSliderMouse, disabledOrWithoutAModeThePressChangesNothing)
{
    for (const bool disable : { true, false })
    {
        // Two separate reasons to do nothing: a disabled view in volume mode, and an enabled one
        // in pitch mode, which has no step value to draw.
        SliderRig r (240, disable ? KSMode::volume : KSMode::pitch);
        r.view->setEnabled (! disable);
        // The handler is called directly, so JUCE's own blocking of disabled components does not
        // help; the slider has to check for itself. A press at y 10 would otherwise write volume
        // 121.
        r.pressStep (2, 10.0f);
        r.dragTo (SliderRig::onStep (4, 10.0f));
        r.releaseStep();

        for (int s = 2; s <= 4; ++s)
            EXPECT_EQ (r.step (s).volume, 80) << s;

        // A refused press must not leave an undo step open, since later edits would end up inside
        // it.
        EXPECT_EQ (r.history().getDepth(), 0);
    }
}

// The editor never makes the audio thread wait: none of these paths takes the callback
// lock, so they finish while another thread holds it.
TEST (KSSequencerSliderMouse, noPathWaitsForTheCallbackLock)
{
    SliderRig r;
    // One note over all 32 steps, so the painting below has a value to draw in each column.
    setNotes (r.lane (0), { note (0, 3200, 60) });
    std::atomic<bool> held { false }, done { false };

    std::thread audio ([&]
    {
        const juce::ScopedLock sl (r.rig.processor.getCallbackLock());
        held = true;
        // The time limit turns a wait into a failed check: a blocked path goes on after 5 seconds,
        // which is over the 2 allowed, and the test does not hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (! done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // Timing must not start until the other thread has the lock, or the paths could finish before
    // there was anything to wait for.
    while (! held)
        std::this_thread::yield();

    const auto start = std::chrono::steady_clock::now();

    r.pressStep (1, 100.0f);
    r.dragTo (SliderRig::onStep (9, 20.0f));
    r.releaseStep();
    r.model().setLockMode (KSLockMode::lockEditing);
    r.pressStep (1, 100.0f);
    r.dragTo (SliderRig::onStep (4, 20.0f));
    r.releaseStep();
    rolltest::paint (*r.view);

    auto& box = r.slider (3).getValueBox();
    box.setVisible (true);
    box.getTextEditor().insertTextAtCaret ("12");
    box.getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    rolltest::runMessageLoop (30);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Set after the time is taken, so the lock is held for the whole measured stretch. The join
    // has to come before the function ends, because destroying a running std::thread ends the
    // program and the thread uses these locals by reference.
    done = true;
    audio.join();

    EXPECT_LT (elapsed, std::chrono::seconds (2));
    // Lock mode is still on here, so a typed number writes the value even while presses change
    // locks.
    EXPECT_EQ (r.step (3).volume, 12);
}

//==============================================================================
TEST (KSSequencerSliderContactSheet, writesTheStepLanesInBothModesWithLocks)
{
    kstest::ContactSheet sheet ("KSSequencerSlider");

    for (const auto mode : { KSMode::volume, KSMode::density })
    {
        // The rig goes at the end of each pass, before write() is called, so the picture has to be
        // taken inside add().
        RiffViewRig r (1022, 370, { 58, 65 });
        auto& lane = r.lane (0);
        lane.setMode (mode);
        setNotes (lane, { note (0, 200, 60), note (200, 100, 62), note (300, 100, 64), note (400, 400, 65),
                          note (800, 100, 60), note (900, 100, 63, false, true), note (1200, 300, 62),
                          note (1600, 100, 64), note (1700, 100, 60, true), note (2400, 800, 58) });
        lane.getDice().setPitchRange (48, 72);
        lane.setRange ({ 0, 27 });

        for (int s = 0; s < 32; ++s)
        {
            KSStep step;
            // Spreads the values without chance, so each run gives the same picture: steps 0 to 3
            // get volume 20, 57, 94 and 3. The density formula passes through all of 1 to 8.
            step.volume = static_cast<std::uint8_t> ((s * 37 + 20) % 128);
            step.density = static_cast<std::uint8_t> (1 + (s * 3) % 8);
            // Step 6 gets both locks, step 29 the volume lock alone and step 3 the density lock
            // alone.
            step.lockVolume = s % 5 == 1 || s == 29;
            step.lockDensity = s % 5 == 1 || s % 7 == 3;
            lane.setStep (static_cast<std::uint8_t> (s), step, false, false);
        }

        KSStep top;
        top.volume = 127;
        top.density = 8;
        // Has to follow the loop, which gave step 4 volume 40. The highest value brings the number
        // beside the dot into the picture.
        lane.setStep (4, top, false, false);

        // Steps 20-23 lie in a switched-off block; step 9 holds a rest; steps 28-31 lie past
        // the playback range.
        lane.setGategridBlockActive (lane.getGategridBlockOfStep (20), false, true, false, false);

        sheet.add (mode == KSMode::volume ? "volume: locks (blue both modes, light blue volume only), 127 beside its dot, steps 28-31 past the range"
                                          : "stutter (density 1-8), same notes and locks",
                   *r.view);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
