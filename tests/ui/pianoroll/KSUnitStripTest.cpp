#include "UnitLaneTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

// The step strip of the modulation lanes: what a gesture writes and how many undo steps it
// makes, which volume it shows, and how runs of equal values are drawn.

using riffviewtest::note;
using riffviewtest::setNotes;
using unitlanetest::Pointer;
using unitlanetest::UnitRig;

namespace
{
/** A strip on the window, 3200 x 80 (columns 100 px wide, one value per 1/80 of the height),
    refreshed from lane 0 (32 steps).
*/
struct StripRig : UnitRig
{
    explicit StripRig (KSMode mode, int height = 80)
        : strip (model(), 0, mode)
    {
        window.addAndMakeVisible (strip);
        strip.setBounds (0, 0, 3200, height);
        strip.refreshFromSequencer (&lane (0));
    }

    /** The centre x of a column. */
    static float columnX (int step)  { return 100.0f * static_cast<float> (step) + 50.0f; }

    KSUnitStrip strip;
    Pointer pointer { strip };
};
} // namespace

//==============================================================================
TEST (KSUnitStrip, aPressWritesItsColumnInAllSixLanesAndAJumpWritesEveryColumnBetweenInterpolated)
{
    StripRig r (KSMode::density);
    const auto densities = [&r] (int lane, int first, int last)
    {
        std::vector<int> d;

        for (int s = first; s <= last; ++s)
            d.push_back (r.densityOf (lane, s));

        return d;
    };

    // Top edge: value 1, density 8; only column 2.
    r.pointer.press ({ StripRig::columnX (2), 0.0f });
    EXPECT_EQ (densities (0, 1, 3), (std::vector<int> { 1, 8, 1 }));

    // One event from column 2 to column 7 at the bottom edge: 3-7 step from 8 towards 1
    // (1 - k / 5 of the way, times 8, truncated, at least 1).
    r.pointer.drag ({ StripRig::columnX (7), 80.0f });
    const std::vector<int> expected { 8, 6, 4, 3, 1, 1 };

    for (int lane = 0; lane < 6; ++lane)
        EXPECT_EQ (densities (lane, 2, 7), expected) << "lane " << lane;

    for (int s = 2; s <= 7; ++s)
        EXPECT_EQ (r.model().getGlobalDensity (static_cast<std::size_t> (s)), expected[static_cast<std::size_t> (s - 2)]);

    // Back over written columns to the top: rewritten from column 6 towards 4, in that
    // order, interpolated from where the stroke was (column 7, value 0).
    std::vector<int> order;
    auto before = densities (0, 4, 6);

    struct Recorder : KSManager::Listener
    {
        explicit Recorder (std::function<void()> f) : onChange (std::move (f)) {}
        void globalDensityChanged() override  { onChange(); }
        std::function<void()> onChange;
    } recorder ([&]
    {
        const auto now = densities (0, 4, 6);

        for (int i = 0; i < 3; ++i)
            if (now[static_cast<std::size_t> (i)] != before[static_cast<std::size_t> (i)])
                order.push_back (4 + i);

        before = now;
    });

    r.model().addListener (&recorder);
    r.pointer.drag ({ StripRig::columnX (4), 0.0f });
    r.model().removeListener (&recorder);
    EXPECT_EQ (order, (std::vector<int> { 6, 5, 4 }));
    EXPECT_EQ (densities (0, 4, 7), (std::vector<int> { 8, 5, 2, 1 }));
    r.pointer.release ({ StripRig::columnX (4), 0.0f });
}

TEST (KSUnitStrip, aboveTheTopWritesTheHighestValueAndBelowTheBottomTheLowest)
{
    struct Case { KSMode mode; float y; int written; };

    for (const auto& c : { Case { KSMode::volume, -30.0f, 127 }, Case { KSMode::volume, 200.0f, 0 },
                           Case { KSMode::density, -30.0f, 8 }, Case { KSMode::density, 200.0f, 1 } })
    {
        StripRig r (c.mode);
        // Left and right of the strip are pulled to the first and last column.
        r.pointer.press ({ -40.0f, c.y });
        r.pointer.drag ({ 5000.0f, c.y });
        r.pointer.release ({ 5000.0f, c.y });

        for (int s : { 0, 15, 31 })
            EXPECT_EQ (c.mode == KSMode::volume ? r.volumeOf (3, s) : r.densityOf (3, s), c.written) << "step " << s;

        if (c.mode == KSMode::volume)
        {
            EXPECT_TRUE (r.overrideOf (5, 31));
        }
    }
}

TEST (KSUnitStrip, aPressAndReleaseIsOneUndoStepThatRestoresAllSixLanes)
{
    StripRig r (KSMode::volume);
    const auto steps = r.history().getNumUndoSteps();

    r.pointer.press ({ StripRig::columnX (3), 0.0f });
    EXPECT_TRUE (r.strip.isGestureOpen());
    EXPECT_EQ (r.history().getDepth(), 1);
    r.pointer.release ({ StripRig::columnX (3), 0.0f });

    EXPECT_FALSE (r.strip.isGestureOpen());
    EXPECT_EQ (r.history().getDepth(), 0);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps + 1);

    for (int lane = 0; lane < 6; ++lane)
        ASSERT_EQ (r.volumeOf (lane, 3), 127);

    r.history().undo();

    for (int lane = 0; lane < 6; ++lane)
    {
        EXPECT_EQ (r.volumeOf (lane, 3), 100) << "lane " << lane;
        EXPECT_FALSE (r.overrideOf (lane, 3)) << "lane " << lane;
    }

    EXPECT_EQ (r.model().getGlobalVolume (3), 100);
}

TEST (KSUnitStrip, collapsingOrHidingEndsTheGestureAndItsStepAndACollapsedOrBendStripIgnoresTheMouse)
{
    {
        StripRig r (KSMode::volume);
        r.pointer.press ({ StripRig::columnX (3), 0.0f });
        r.strip.setCollapsed (true);
        EXPECT_FALSE (r.strip.isGestureOpen());
        EXPECT_EQ (r.history().getDepth(), 0);
        bool clicks = true, childClicks = true;
        r.strip.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);

        const auto steps = r.history().getNumUndoSteps();
        r.pointer.drag ({ StripRig::columnX (6), 0.0f });
        EXPECT_EQ (r.volumeOf (0, 6), 100);
        EXPECT_EQ (r.history().getNumUndoSteps(), steps);
    }
    {
        // A stroke whose mouse-up will not come (the window stops showing the strip) ends
        // there, so later edits are not folded into its undo step.
        StripRig r (KSMode::density);
        juce::Component parent;
        r.window.addAndMakeVisible (parent);
        parent.setBounds (r.window.getLocalBounds());
        parent.addAndMakeVisible (r.strip);
        r.pointer.press ({ StripRig::columnX (3), 0.0f });
        ASSERT_EQ (r.history().getDepth(), 1);
        parent.setVisible (false);
        EXPECT_FALSE (r.strip.isGestureOpen());
        EXPECT_EQ (r.history().getDepth(), 0);
    }
    {
        StripRig r (KSMode::bend);
        EXPECT_FALSE (r.strip.isEditable());
        const auto steps = r.history().getNumUndoSteps();
        r.pointer.press ({ StripRig::columnX (3), 0.0f });
        EXPECT_FALSE (r.strip.isGestureOpen());
        EXPECT_EQ (r.history().getDepth(), 0);
        EXPECT_EQ (r.history().getNumUndoSteps(), steps);
        r.pointer.release ({ StripRig::columnX (3), 0.0f });
    }
}

TEST (KSUnitStrip, theVolumeShownIsTheFirstAudibleLaneWithASoundingNoteInAnActiveBlock)
{
    UnitRig r;
    // Step 2 (notes from 200 to 300): lane 0 plays 40, lane 2 plays 90, lane 4 has an empty note.
    setNotes (r.lane (0), { note (150, 100, 60) });
    setNotes (r.lane (2), { note (200, 100, 60) });
    setNotes (r.lane (4), { note (200, 100, 60, false, true) });
    r.setStepVolume (0, 2, 40);
    r.setStepVolume (2, 2, 90);
    r.setStepVolume (4, 2, 120);

    const auto shown = [&r] { return juce::roundToInt (KSUnitStrip::readVolumeAt (r.model(), 2) * 127.0f); };
    EXPECT_EQ (shown(), 40);
    EXPECT_EQ (juce::roundToInt (KSUnitStrip::readVolumeAt (r.model(), 3) * 127.0f), 0) << "no lane sounds at step 3";

    r.lane (0).setMute (true, false);
    EXPECT_EQ (shown(), 90) << "a muted lane does not count";
    r.lane (0).setMute (false, false);

    r.lane (2).setSolo (true, false);
    EXPECT_EQ (shown(), 90) << "with a lane soloed only soloed lanes count";
    r.lane (2).setSolo (false, false);

    r.lane (0).setGategridBlockActive (r.lane (0).getGategridBlockOfStep (2), false, true, false, false);
    EXPECT_EQ (shown(), 90) << "a lane whose block is inactive at the step is passed over";
    r.lane (0).setGategridBlockActive (r.lane (0).getGategridBlockOfStep (2), true, true, false, false);

    // A bypassed volume lane plays its generated velocity, unless the step was set by hand.
    r.lane (0).setBypassVolume (true);
    {
        const KSRecursiveLock::ScopedLockType sl (r.lane (0).getLock());
        r.lane (0).getGeneratedVolumes()[2] = 64;
    }
    EXPECT_EQ (shown(), 64);
    r.model().setManualGlobalVolumeOverride (2, 33, false);
    EXPECT_EQ (shown(), 33);
}

//==============================================================================
namespace
{
/** A stutter strip 321 px wide (columns 10 px wide after the left border) with densities. */
juce::Image paintStutter (UnitRig& r, int height, bool collapsed, std::initializer_list<std::pair<int, int>> densities)
{
    r.model().setGlobalDensityAll (1, false);

    for (const auto& [step, density] : densities)
        r.model().setGlobalDensity (static_cast<std::uint8_t> (step), static_cast<std::uint8_t> (density), false);

    KSUnitStrip strip (r.model(), 0, KSMode::density);
    strip.setBounds (0, 0, 321, height);
    strip.refreshFromSequencer (&r.lane (0));
    strip.setCollapsed (collapsed);
    return kstest::ContactSheet::snapshot (strip);
}

const juce::Colour stutterFill = KSColours::blackStep.overlaidWith (KSColours::stutterBars.withAlpha (static_cast<juce::uint8> (0x80)));
} // namespace

TEST (KSUnitStrip, equalNeighboursMakeOneBarWithOneLabel)
{
    UnitRig r;
    // Steps 0-3 at density 4 (half the height), the rest at 1.
    const auto image = paintStutter (r, 101, false, { { 0, 4 }, { 1, 4 }, { 2, 4 }, { 3, 4 } });

    // Inside the bar the step boundaries (x 11, 21, 31) are covered by the bar.
    for (int x : { 11, 21, 31 })
        EXPECT_FALSE (kstest::near (kstest::pixel (image, x, 90), KSUnitStrip::getStepBoundaryColour(), 6)) << x;

    // One label, centred on the run (x 1-41): its ink lies around x 21 only (below the cap).
    const auto ink = [&image] (int from, int to)
    {
        int n = 0;

        for (int y = 54; y < 100; ++y)
            for (int x = from; x < to; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                    ++n;

        return n;
    };

    EXPECT_GT (ink (14, 29), 0);
    EXPECT_EQ (ink (1, 10), 0);
    EXPECT_EQ (ink (32, 41), 0);
}

TEST (KSUnitStrip, aBarLowerThan5PixelsHasNoCap)
{
    UnitRig r;
    const auto cap = [] (juce::Colour c) { return juce::Colour (c.getRed(), c.getGreen(), c.getBlue(), static_cast<juce::uint8> (0xfa)); };

    struct Case { int height; bool capped; };

    // Density 1 everywhere: bars of an eighth of the bar area (height - 1): 3.75 and 5 px.
    for (const auto& c : { Case { 31, false }, Case { 41, true } })
    {
        const auto image = paintStutter (r, c.height, false, {});
        const auto top = c.height - static_cast<int> ((c.height - 1) / 8.0f);
        const auto capPixels = kstest::countPixels (image, cap (juce::Colour (0xfae9dcffU)).withAlpha (1.0f), { 1, top, 320, 1 }, 8);
        EXPECT_EQ (capPixels > 0, c.capped) << "height " << c.height;
    }
}

TEST (KSUnitStrip, aCollapsedStutterStripDrawsNothingAtDensity1AndAMarkOnTheMiddleLineAbove)
{
    UnitRig r;
    const auto accent = KSColours::stutterControlTitle;

    auto image = paintStutter (r, 21, true, {});
    EXPECT_EQ (kstest::countPixels (image, accent, { 1, 1, 320, 19 }, 4), 0);

    image = paintStutter (r, 21, true, { { 5, 2 } });
    // Thin height round(20 x 0.1) = 2 on the middle line (y 10): under column 5 only.
    EXPECT_GT (kstest::countPixels (image, accent, { 51, 10, 10, 2 }, 4), 10);
    EXPECT_EQ (kstest::countPixels (image, accent, { 1, 1, 49, 19 }, 4), 0);
}

TEST (KSUnitStrip, theBendStripCountsTheBendsOverAStepUpToFour)
{
    UnitRig r;
    KSUnitStrip strip (r.model(), 0, KSMode::bend);
    strip.refreshFromSequencer (&r.lane (0));

    for (int i = 0; i < 5; ++i)
        r.model().appendGlobalBend ({ static_cast<std::uint8_t> (i), static_cast<std::uint8_t> (8 - i), 0, 1 });

    // Step 4 lies under all five bends, step 0 under one, step 8 under none.
    EXPECT_FLOAT_EQ (strip.getValueAt (0), 0.25f);
    EXPECT_FLOAT_EQ (strip.getValueAt (4), 1.0f);
    EXPECT_FLOAT_EQ (strip.getValueAt (8), 0.0f);
    EXPECT_EQ (strip.getTextForValue (strip.getValueAt (4)), "4");
}

//==============================================================================
TEST (KSUnitStripContactSheet, writesTheThreeStripsExpandedAndCollapsed)
{
    kstest::ContactSheet sheet ("KSUnitStrip");
    UnitRig r;
    unitlanetest::fillPictureData (r);

    for (auto mode : { KSMode::volume, KSMode::density, KSMode::bend })
    {
        for (bool collapsed : { false, true })
        {
            KSUnitStrip strip (r.model(), 0, mode);
            strip.setBounds (0, 0, 900, collapsed ? 20 : 80);
            strip.refreshFromSequencer (&r.lane (0));
            strip.setCollapsed (collapsed);
            sheet.add (juce::String (mode == KSMode::volume ? "volume" : mode == KSMode::bend ? "bend" : "stutter")
                           + (collapsed ? ", collapsed" : ", expanded"),
                       strip);
        }
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
