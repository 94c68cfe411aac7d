/*
 * Tests a whole modulation lane: a header beside a step area that holds a strip and, for bends
 * with a riff view, an overlay. UnitRig builds the lanes inside one window, and their effects are
 * read from bounds and visibility, from model values and undo depth, from the colours of rendered
 * snapshots, and from the areas the window was asked to repaint. Collapsing switches a lane
 * between its two layouts but leaves its size to the owner, so a test that wants the new layout
 * applied calls setBounds after toggleCollapsed.
 */
#include "PianoRollControlsTestSupport.h"
#include "UnitLaneTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The modulation lane: what shows expanded and collapsed, the bend lane's step columns, the
// layout, what the model's notifications repaint, and that nothing waits for the callback lock.

using riffviewtest::LaneInternals;
using riffviewtest::note;
using riffviewtest::setNotes;
using unitlanetest::Pointer;
using unitlanetest::UnitRig;

namespace
{
// A lane 1000 px wide: its header area is 80.11 px, its step area 919.89 px (28.75 per step).
const juce::Rectangle<int> laneBounds (0, 0, 1000, 60);

float columnCentre (int step)
{
    return 1000.0f * 8.011f / 100.0f + (static_cast<float> (step) + 0.5f) * (1000.0f - 80.11f) / 32.0f;
}
} // namespace

TEST (KSUnitLane, theBendLaneShowsItsOverlayExpandedAndItsStripCollapsedAndWithoutARiffViewNoOverlay)
{
    UnitRig r;

    {
        auto lane = r.makeLane (KSMode::bend, laneBounds);
        EXPECT_EQ (lane->getPitchBendOverlay(), nullptr);
        EXPECT_FALSE (lane->getStrip().isVisible());
        lane->toggleCollapsed();
        EXPECT_TRUE (lane->getStrip().isVisible());
    }

    auto lane = r.makeLane (KSMode::bend, laneBounds, true);
    auto* overlay = lane->getPitchBendOverlay();
    ASSERT_NE (overlay, nullptr);
    const juce::Rectangle<int> stepArea (80, 0, 920, 60);
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getBounds(), stepArea);
    EXPECT_FALSE (lane->getStrip().isVisible());

    int calls = 0;
    lane->onCollapsedChanged = [&calls] { ++calls; };
    lane->toggleCollapsed();
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_TRUE (lane->getStrip().isVisible());
    EXPECT_TRUE (lane->getHeader().isCollapsed());

    // Collapsed, a new size reaches the strip but not the hidden overlay; expanding shows
    // the overlay (over the strip, which hides) and the next layout sizes it.
    lane->setBounds (0, 0, 1000, 16);
    EXPECT_EQ (lane->getStrip().getBounds(), juce::Rectangle<int> (80, 0, 920, 16));
    EXPECT_EQ (overlay->getBounds(), stepArea);

    lane->toggleCollapsed();
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_FALSE (lane->getStrip().isVisible());
    lane->setBounds (laneBounds);
    EXPECT_EQ (overlay->getBounds(), stepArea);
    // The last child is painted on top and is the first to be offered the mouse, so the overlay
    // has to be last to lie above the strip.
    EXPECT_EQ (lane->getChildren().getLast(), overlay);
}

TEST (KSUnitLane, aClickOnTheTitleCollapsesAndExpandsTheLane)
{
    UnitRig r;
    auto lane = r.makeLane (KSMode::density, laneBounds);
    // As the panel does: a collapsed lane gets a thin row.
    lane->onCollapsedChanged = [&lane] { lane->setBounds (laneBounds.withHeight (lane->isCollapsed() ? 16 : 60)); };
    auto& title = lane->getHeader().title;
    const auto centre = r.window.getLocalPoint (&title, title.getLocalBounds().getCentre().toFloat());

    rolltest::PeerMouse mouse (r.window);
    mouse.press (centre);
    mouse.release (centre);
    EXPECT_TRUE (lane->isCollapsed());
    EXPECT_TRUE (lane->getStrip().isCollapsed());

    // The title has taken a new place in the thin row, so its centre is worked out again before
    // the second click.
    const auto collapsedCentre = r.window.getLocalPoint (&title, title.getLocalBounds().getCentre().toFloat());
    mouse.press (collapsedCentre);
    mouse.release (collapsedCentre);
    EXPECT_FALSE (lane->isCollapsed());
}

TEST (KSUnitLane, collapsingMidDragEndsTheDragAndItsStepAndExpandingStartsAfresh)
{
    UnitRig r;
    auto lane = r.makeLane (KSMode::volume, laneBounds);
    auto& strip = lane->getStrip();
    Pointer pointer (strip);
    // columnCentre counts from the lane's edge and the pointer from the strip's, so the strip's x
    // is taken off. A y of 0 is the top of the strip, which writes the highest volume, 127.
    const auto x = [&strip] (int step) { return columnCentre (step) - static_cast<float> (strip.getX()); };

    pointer.press ({ x (3), 0.0f });
    ASSERT_EQ (r.history().getDepth(), 1);
    // The open gesture holds an undo step. Collapsing has to end both at once, or the history
    // would stay at depth 1 until a release that may come much later.
    lane->toggleCollapsed();
    EXPECT_EQ (r.history().getDepth(), 0);
    EXPECT_FALSE (strip.isGestureOpen());

    lane->toggleCollapsed();
    // The drag goes on after the expand: a new stroke of its own, from no earlier column.
    pointer.drag ({ x (6), 0.0f });
    EXPECT_EQ (r.history().getDepth(), 1);
    // The 127 at step 3 is left from the first stroke. The second one had no press and began at
    // step 6; had the strip remembered step 3, the line between them would have raised steps 4 and
    // 5 to 127 as well instead of leaving them at 100.
    EXPECT_EQ (r.volumeOf (0, 3), 127);
    EXPECT_EQ (r.volumeOf (0, 4), 100);
    EXPECT_EQ (r.volumeOf (0, 5), 100);
    EXPECT_EQ (r.volumeOf (0, 6), 127);
    pointer.release ({ x (6), 0.0f });
    EXPECT_EQ (r.history().getDepth(), 0);
}

TEST (KSUnitLane, bendColumnsAreShadedInThreesForTripletsAndInFoursOtherwiseAndNotAtAllWithoutSteps)
{
    UnitRig r;
    auto lane = r.makeLane (KSMode::bend, laneBounds);

    struct Case { KSNoteLength quantization; juce::Colour column3, column6; };
    const auto black = KSColours::blackStep;
    const auto white = KSColours::whiteStep2;

    // Columns 3 and 6 tell the groupings apart. In fours, columns 0-3 are white and 4-7 black, so
    // the pair reads white, black. In threes, 0-2 are white, 3-5 black and 6-8 white, so it reads
    // black, white.
    for (const auto& c : { Case { 8, white, black }, Case { 7, black, white }, Case { 3, black, white }, Case { 12, white, black } })
    {
        r.lane (0).setQuantization (c.quantization, false);
        const auto image = kstest::ContactSheet::snapshot (*lane);
        EXPECT_TRUE (kstest::near (kstest::pixel (image, juce::roundToInt (columnCentre (3)), 30), c.column3)) << (int) c.quantization;
        EXPECT_TRUE (kstest::near (kstest::pixel (image, juce::roundToInt (columnCentre (6)), 30), c.column6)) << (int) c.quantization;
    }

    // With a count of zero the lane must leave out both the column shades and the boundary lines.
    // The probed area lies inside the step area, clear of the header.
    LaneInternals::setStepsCount (r.lane (0), 0);
    const auto image = kstest::ContactSheet::snapshot (*lane);
    const juce::Rectangle<int> stepArea (82, 2, 910, 56);
    EXPECT_EQ (kstest::countPixels (image, black, stepArea), 0);
    EXPECT_EQ (kstest::countPixels (image, white, stepArea), 0);
    EXPECT_EQ (kstest::countPixels (image, KSUnitStrip::getStepBoundaryColour(), stepArea), 0);
}

TEST (KSUnitLane, setExpandedHeightLaysACollapsedLaneOutAtOnceAndOnlyStoresItForAnExpandedOne)
{
    UnitRig r;
    auto lane = r.makeLane (KSMode::density, laneBounds);
    // The header's rows get the expanded height less twice 1.46 % of it (truncated).
    EXPECT_EQ (lane->getHeader().getExpandedHeight(), 60 - 2 * 0);

    lane->setExpandedHeight (200);
    EXPECT_EQ (lane->getHeader().getExpandedHeight(), 60);

    // Collapsing lays nothing out (the owner does, from onCollapsedChanged); a new expanded
    // height then does, at once.
    lane->toggleCollapsed();
    EXPECT_EQ (lane->getHeader().getExpandedHeight(), 60);
    lane->setExpandedHeight (300);
    // 1.46 % of 300 is 4.38, cut to 4, so the rows get 292. For 60 the share is 0.876, cut to 0,
    // which leaves all 60.
    EXPECT_EQ (lane->getHeader().getExpandedHeight(), 300 - 2 * 4);
}

TEST (KSUnitLane, refreshFromSequencerShowsTheLanesDiceAndBypassWithTheAmountCappedAt100)
{
    UnitRig r;
    auto& dice = r.lane (2).getDice();
    dice.setVolumeRange ({ 20, 90 });
    dice.setDensityRange ({ 2, 5 });
    dice.setBendRange ({ 1, 9 });
    dice.setDensityStepsPercent (30);
    dice.setBendStepsPercent (150);
    r.lane (2).setBypassVolume (true);
    r.lane (2).setBypassDensity (false);
    r.lane (2).setBypassBend (true);

    // enabled is the opposite of the bypass flag set above. The volume row's amount of 0 is a
    // filler, because the amount is not compared for that mode.
    struct Case { KSMode mode; int min, max, amount; bool enabled; };

    for (const auto& c : { Case { KSMode::volume, 20, 90, 0, false }, Case { KSMode::density, 2, 5, 30, true }, Case { KSMode::bend, 1, 9, 100, false } })
    {
        auto lane = r.makeLane (c.mode, laneBounds);
        const auto steps = r.history().getNumUndoSteps();
        const auto& others = r.lane (0).getDice();
        const auto before = std::make_tuple (others.getVolumeRange(), others.getDensityRange(), others.getBendRange(), others.getBendStepsPercent());
        lane->refreshFromSequencer (&r.lane (2));
        // A null sequencer must leave the header as it is: the checks below come after this call
        // and still expect the values of lane 2.
        lane->refreshFromSequencer (nullptr);
        const auto& header = lane->getHeader();
        EXPECT_EQ (header.getRangeMin(), c.min) << (int) c.mode;
        EXPECT_EQ (header.getRangeMax(), c.max) << (int) c.mode;
        EXPECT_EQ (header.enableButton->getToggleState(), c.enabled) << (int) c.mode;

        if (c.mode != KSMode::volume)
        {
            EXPECT_EQ (header.getAmount(), c.amount) << (int) c.mode;
        }

        // Shown, not written back into any lane.
        EXPECT_EQ (std::make_tuple (others.getVolumeRange(), others.getDensityRange(), others.getBendRange(), others.getBendStepsPercent()), before);
        EXPECT_EQ (r.history().getNumUndoSteps(), steps);
    }
}

TEST (KSUnitLane, eachModelNotificationRepaintsOnlyTheLanesThatShowIt)
{
    UnitRig r;
    // The riff view shares the window, so its own repaints could be taken for a lane's if it
    // stayed visible.
    r.view->setVisible (false);
    auto volume = r.makeLane (KSMode::volume, { 0, 0, 1000, 60 });
    auto bend = r.makeLane (KSMode::bend, { 0, 60, 1000, 60 });
    auto stutter = r.makeLane (KSMode::density, { 0, 120, 1000, 60 });

    // Applies one of two measures. A whole-lane repaint needs a single area that covers the lane
    // completely, while a strip repaint needs any overlap with the part right of the 80 px header.
    // A repaint of the header alone therefore counts as neither.
    const auto repainted = [&r] (const KSUnitLane& lane, bool wholeLane)
    {
        const auto area = wholeLane ? lane.getBounds() : lane.getBoundsInParent().withTrimmedLeft (80);

        for (const auto& a : r.window.getRepaintedAreas())
            if (a.intersects (area) && (! wholeLane || a.contains (lane.getBounds())))
                return true;

        return false;
    };

    struct Case { const char* name; void (KSManager::Listener::*notification)(); bool volumeStrip, bendLane, stutterStrip; };

    for (const auto& c : { Case { "volume", &KSManager::Listener::globalVolumeChanged, true, false, false },
                           Case { "density", &KSManager::Listener::globalDensityChanged, false, false, true },
                           Case { "bends", &KSManager::Listener::globalBendsChanged, false, true, false },
                           Case { "notes", &KSManager::Listener::notePatternChanged, true, false, false } })
    {
        r.window.clearRepaintedAreas();

        for (auto* lane : { volume.get(), bend.get(), stutter.get() })
            (lane->*c.notification)();

        EXPECT_EQ (repainted (*volume, false), c.volumeStrip) << c.name;
        EXPECT_EQ (repainted (*bend, true), c.bendLane) << c.name;
        EXPECT_EQ (repainted (*stutter, false), c.stutterStrip) << c.name;
    }

    // Through the model: a density write repaints the stutter strip.
    r.window.clearRepaintedAreas();
    r.model().setGlobalDensity (3, 4, true);
    EXPECT_TRUE (repainted (*stutter, false));
    EXPECT_FALSE (repainted (*volume, false));
}

// A second thread holds the processor's callback lock while this one builds, edits, paints and
// destroys lanes. If an edit waited for that lock, done could not be set, and the holder would
// give up after 20 seconds, set timedOut and release the lock. The test then fails instead of
// hanging.
TEST (KSUnitLane, noEditWaitsForTheCallbackLock)
{
    UnitRig r;
    r.model().setSelectedRiffsMask (0b1);
    setNotes (r.lane (0), { note (0, 800, 60) });

    std::atomic<bool> held { false }, done { false }, timedOut { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (r.rig.processor.getCallbackLock());
        held = true;
        const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;

        while (! done && juce::Time::getMillisecondCounterHiRes() < until)
            juce::Thread::sleep (1);

        timedOut = ! done;
    });

    // Waits until the lock is really taken; otherwise the first edits could run before it and
    // prove nothing.
    while (! held)
        juce::Thread::sleep (1);

    const auto steps = r.history().getNumUndoSteps();

    {
        // The inner scope ends before done is set, so the lanes' destructors run under the held
        // lock as well.
        auto volume = r.makeLane (KSMode::volume, { 0, 0, 1000, 60 });
        auto bend = r.makeLane (KSMode::bend, { 0, 60, 1000, 60 }, true);
        auto stutter = r.makeLane (KSMode::density, { 0, 120, 1000, 60 });

        for (auto* lane : { volume.get(), bend.get(), stutter.get() })
        {
            Pointer pointer (lane->getStrip());
            pointer.press ({ 100.0f, 10.0f });
            pointer.drag ({ 500.0f, 40.0f });
            pointer.release ({ 500.0f, 40.0f });

            auto& header = lane->getHeader();
            header.minSlider->valueSlider.setValue (header.minSlider->valueSlider.getMaximum(), juce::sendNotificationSync);
            header.maxSlider->valueSlider.setValue (header.maxSlider->valueSlider.getMinimum(), juce::sendNotificationSync);

            if (header.amountSlider != nullptr)
                header.amountSlider->valueSlider.setValue (10.0, juce::sendNotificationSync);

            for (juce::Button* button : { static_cast<juce::Button*> (header.enableButton.get()), static_cast<juce::Button*> (&header.fullRangeButton),
                                          static_cast<juce::Button*> (&header.randomizeButton), static_cast<juce::Button*> (header.resetButton.get()) })
            {
                if (button->isShowing())
                {
                    // The button's own click, at once (triggerClick posts it).
                    button->setToggleState (! button->getToggleState(), juce::dontSendNotification);
                    button->onClick();
                }
            }

            // Collapsing, refreshing, resizing and painting may not wait for the lock either; the
            // two snapshots render the collapsed and the expanded layout.
            lane->toggleCollapsed();
            lane->refreshFromSequencer (&r.lane (0));
            lane->setBounds (lane->getBounds().withHeight (20));
            kstest::ContactSheet::snapshot (*lane);
            lane->toggleCollapsed();
            kstest::ContactSheet::snapshot (*lane);
        }
    }

    done = true;
    // The join comes before timedOut is read, as the holder sets it last. It must also be reached
    // on any path through the test: a fatal ASSERT above would return early and destroy a joinable
    // std::thread, which terminates the process.
    holder.join();
    EXPECT_FALSE (timedOut);
    // The strokes, RAND. and reset made their steps meanwhile.
    EXPECT_GE (r.history().getNumUndoSteps(), steps + 5);
}

//==============================================================================
TEST (KSUnitLaneContactSheet, writesTheThreeLanesExpandedAndCollapsed)
{
    kstest::ContactSheet sheet ("KSUnitLane");
    UnitRig r;
    unitlanetest::fillPictureData (r);
    r.lane (0).getDice().setVolumeRange ({ 40, 120 });
    r.lane (0).getDice().setDensityRange ({ 2, 4 });
    r.lane (0).getDice().setDensityStepsPercent (50);
    r.lane (0).getDice().setBendRange ({ 1, 7 });
    r.lane (0).getDice().setBendStepsPercent (25);

    for (auto mode : { KSMode::volume, KSMode::bend, KSMode::density })
    {
        for (bool collapsed : { false, true })
        {
            auto lane = r.makeLane (mode, laneBounds, mode == KSMode::bend);
            lane->isBottomLane = mode == KSMode::density;

            if (collapsed)
                lane->toggleCollapsed();

            const auto caption = lane->getHeader().title.getText() + (collapsed ? ", collapsed" : ", expanded");
            const auto height = collapsed ? 16 : 84;

            // The painter runs inside add, at both sizes.
            sheet.add (caption, 1000, height, [&r, &lane, height] (juce::Graphics& g, int w, int h)
            {
                // Scales the expanded height with the drawing: if a collapsed lane of 16 is drawn
                // 32 px high, 84 * 32 / 16 gives 168. Multiplying first keeps the integer division
                // from cutting the ratio. The height is set before setBounds, so the layout below
                // already uses it.
                lane->setExpandedHeight (84 * h / height);
                unitlanetest::alignRiffView (*r.view, w - KSUnitLane::getHeaderAreaWidth (w), 240);
                lane->setBounds (0, 0, w, h);
                lane->paintEntireComponent (g, false);
            });
        }
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
