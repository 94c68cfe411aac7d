#include "RiffViewTestSupport.h"

#include "audio/KSPlayhead.h"

#include <gtest/gtest.h>

using riffviewtest::LaneInternals;
using riffviewtest::RiffViewRig;

namespace
{
/** A playhead driven by hand: its own clock, lane 0 playing on a 1022 px view (31 px per
    step, the bar's component starting at x 30).
*/
struct PlayheadRig : RiffViewRig
{
    PlayheadRig()
        : RiffViewRig (1022, 370),
          bar (model(), lane (0), [this] { return view->getStepWidth(); }, [this] { return now; })
    {
        view->addAndMakeVisible (bar);
        bar.setBounds (view->getPlayhead().getBounds());
    }

    void play (double position)
    {
        rig.playhead().playing = true;
        rig.playhead().position = 1000;
        LaneInternals::setPlayPosition (lane (0), position);
    }

    /** One display frame at time t with the lane at position. */
    void frame (double t, double position)
    {
        now = t;
        LaneInternals::setPlayPosition (lane (0), position);
        bar.vblankCallback();
    }

    double now = 0.0;
    KSRiffView::Position bar;
};
} // namespace

TEST (KSRiffViewPlayhead, hiddenWhileNothingPlaysAndAtThePositionAtOnceWhenPlaybackStarts)
{
    PlayheadRig r;
    r.frame (0.0, 5.0);
    EXPECT_EQ (r.bar.getBarX(), -1.0f);

    r.play (5.5);
    r.frame (16.0, 5.5);
    EXPECT_FLOAT_EQ (r.bar.getBarX(), 31.0f * 5.5f);

    // Lanes outside the riff selection are not followed: the first selected one that plays is.
    r.lane (0).setSelected (false);
    riffviewtest::LaneInternals::setPlayPosition (r.lane (1), 25.0);
    r.frame (32.0, 5.6);
    EXPECT_FLOAT_EQ (r.bar.getBarX(), 31.0f * 25.0f);

    for (int i = 0; i < 6; ++i)
        r.lane (i).setSelected (false);

    r.frame (40.0, 5.6);
    EXPECT_EQ (r.bar.getBarX(), -1.0f);

    for (int i = 0; i < 6; ++i)
        r.lane (i).setSelected (true);

    // No transport position: hidden.
    r.rig.playhead().position = -1;
    r.frame (48.0, 5.7);
    EXPECT_EQ (r.bar.getBarX(), -1.0f);
    EXPECT_EQ (r.bar.getDisplayedPosition(), -1.0);

    // A previewed lane plays without the transport.
    r.rig.playhead().position = 0;
    r.rig.playhead().playing = false;
    r.rig.playhead().previewRiff = 0;
    r.frame (64.0, 2.0);
    EXPECT_FLOAT_EQ (r.bar.getBarX(), 62.0f);
}

TEST (KSRiffViewPlayhead, theBarRunsOnAtTheMeasuredSpeedAndJumpsOnALoop)
{
    PlayheadRig r;
    r.play (4.0);
    r.frame (0.0, 4.0);
    r.frame (10.0, 4.1);   // 0.01 steps per millisecond
    EXPECT_NEAR (r.bar.getDisplayedPosition(), 4.1, 1.0e-9);

    // No new position for a while: the bar runs on, but a frame gap counts at most 50 ms.
    r.frame (510.0, 4.1);
    const double predicted = 4.1 + 50.0 * 0.01;
    EXPECT_NEAR (r.bar.getDisplayedPosition(), predicted + (4.1 - predicted) * 0.08, 1.0e-9);

    // Back from the last step to the first: a jump, not a sweep backwards.
    r.frame (520.0, 31.9);
    EXPECT_NEAR (r.bar.getDisplayedPosition(), 31.9, 1.0e-9);
    r.frame (530.0, 0.1);
    EXPECT_NEAR (r.bar.getDisplayedPosition(), 0.1, 1.0e-9);
    EXPECT_FLOAT_EQ (r.bar.getBarX(), 31.0f * 0.1f);
}

TEST (KSRiffViewPlayhead, theBarStaysInThePlaybackRange)
{
    PlayheadRig r;
    r.lane (0).setRange ({ 4, 11 });
    r.play (11.0);
    r.frame (0.0, 11.0);
    r.frame (20.0, 11.8);   // 0.04 steps per millisecond
    r.frame (70.0, 11.9);

    EXPECT_LE (r.bar.getDisplayedPosition(), 12.0);
    EXPECT_FLOAT_EQ (r.bar.getBarX(), 31.0f * 12.0f);

    // The lane reports a position before the range (a wrap within half the range):
    r.frame (80.0, 8.5);
    r.frame (90.0, 4.0);
    r.frame (100.0, 4.0);
    EXPECT_GE (r.bar.getDisplayedPosition(), 4.0);
}

TEST (KSRiffViewPlayhead, onlyTheStripAroundTheBarIsRepainted)
{
    PlayheadRig r;
    r.play (6.0);
    r.frame (0.0, 6.0);
    r.window.clearRepaintedAreas();

    r.frame (16.0, 6.2);   // a jump of 0.2 steps: 6.2 x 31 = 192.2 px, the bar 2 px wide
    ASSERT_FALSE (r.window.getRepaintedAreas().empty());

    for (const auto& area : r.window.getRepaintedAreas())
    {
        EXPECT_GE (area.getX(), 30 + 186 - 4 - 1);
        EXPECT_LE (area.getRight(), 30 + 193 + 2 + 4 + 1);
        EXPECT_EQ (area.getHeight(), 370);
    }

    // Less than a tenth of a pixel: nothing.
    r.window.clearRepaintedAreas();
    const auto x = r.bar.getBarX();
    r.frame (16.0, 6.2);
    EXPECT_FLOAT_EQ (r.bar.getBarX(), x);
    EXPECT_TRUE (r.window.getRepaintedAreas().empty());

    // The roll's picture is not rendered again for the bar.
    juce::Image image (juce::Image::ARGB, 1022, 370, true);
    {
        juce::Graphics g (image);
        r.view->paint (g);
    }
    const auto* picture = r.view->getCachedImage().getPixelData();
    r.frame (32.0, 7.0);
    {
        juce::Graphics g (image);
        r.view->paint (g);
    }
    EXPECT_EQ (r.view->getCachedImage().getPixelData(), picture);
}
