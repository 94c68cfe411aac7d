/*
 * Tests the infinity controller, a small control with an icon, a loop counter and optional arrows,
 * by its layout, its value rules, its mouse handling and its painting. Two helpers set it up in
 * the page's two layouts, and simulated drags and wheel moves then act on it. A recorder listens
 * and turns each notification into a short text, so a test can compare a whole gesture with an
 * expected list, from start through any changes to end. The recorder must be destroyed before the
 * controller it listens to.
 */
#include "SequencerControlTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/sequencer/KSInfinityController.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using seqtest::mouseAt;
using Rect = juce::Rectangle<float>;

// The painting test counts pixels of this colour to tell a tinted icon from one in the accent
// colour.
const juce::Colour inactiveTint { 0xffa2a7c5U };

/** Records the notifications, with the state each reports. */
struct Recorder : KSInfinityController::Listener
{
    explicit Recorder (KSInfinityController& c)
        : controller (c)
    {
        controller.addListener (this);
    }

    // This reaches into the controller, so a recorder has to be declared after it and so be
    // destroyed first.
    ~Recorder() override { controller.removeListener (this); }

    void infinityDragStarted (KSInfinityController* c) override
    {
        EXPECT_EQ (c, &controller);
        events.push_back ("started");
    }

    void infinityStateChanged (KSInfinityController* c, KSInfinityMode mode, int steps, bool active) override
    {
        EXPECT_EQ (c, &controller);
        // The text holds the mode's number, then steps/subdivision, then the active state. For
        // example, "changed 2 4/1 on" is the grow mode with four whole loops, switched on.
        events.push_back ("changed " + std::to_string ((int) mode) + " " + std::to_string (steps) + "/" + std::to_string ((int) c->subdivision)
                          + (active ? " on" : " off"));
    }

    void infinityDragEnded (KSInfinityController*) override { events.push_back ("ended"); }

    // Taking the events also empties the list, so each check sees what happened since the one
    // before.
    std::vector<std::string> take() { return std::exchange (events, {}); }

    KSInfinityController& controller;
    std::vector<std::string> events;
};

/** The page's riff controller, 50 x 60: icon above counter. */
void makeRiff (KSInfinityController& c)
{
    c.layoutStyle = 0;
    c.arrowsShown = false;
    c.counterEnabled = true;
    c.fractionsAllowed = false;
    c.tintColour = inactiveTint;
    c.setTooltip ("Infinity controls. Drag the value up or down to change the loop count.");
    c.setBounds (0, 0, 50, 60);
}

/** The page's gategrid controller, 120 x 40: icon left of counter, fractions. */
void makeGrid (KSInfinityController& c)
{
    c.layoutStyle = 1;
    c.arrowsShown = false;
    c.counterEnabled = true;
    c.fractionsAllowed = true;
    c.tintColour = KSSequencerPanelColours::thirdRowInactiveText;
    // The paddings are percentages of the control's own size: 2 % of 120 px is 2.4 px, and 3 % of
    // 40 px is 1.2 px.
    c.horizontalPaddingPercent = 2.0f;
    c.verticalPaddingPercent = 3.0f;
    c.setTooltip ("Grid infinity controls. Drag the value up or down to change the loop count.");
    c.setBounds (0, 0, 120, 40);
}

// Positions such as 1.4 x 2.4 are not exact as floats, so each side is compared with a small
// tolerance.
void expectRect (Rect actual, Rect expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-4f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-4f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-4f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-4f) << what;
}

juce::Point<float> centreOf (Rect r) { return r.getCentre(); }
} // namespace

TEST (KSInfinityController, bothLayoutStylesPlaceTheIconAndTheCounterAsThePageDrawsThem)
{
    KSInfinityController riff, grid, arrows;
    makeRiff (riff);
    makeGrid (grid);
    arrows.setBounds (0, 0, 100, 40);

    auto r = riff.getLayout();
    // Without arrows and padding, the 50 x 60 area is cut into two equal halves, one above the
    // other.
    expectRect (r.icon, { 0, 0, 50, 30 }, "riff icon");
    expectRect (r.counter, { 0, 30, 50, 30 }, "riff counter");
    EXPECT_TRUE (r.left.isEmpty() && r.right.isEmpty());

    // Padding 2.4 across, 1.2 up and down; the icon's x is 1.4 x 2.4, the counter's 1.1 x 60.
    auto g = grid.getLayout();
    expectRect (g.area, { 2.4f, 0, 115.2f, 40 }, "grid area");
    // Icon and counter each take half of the padded width, 115.2 / 2 = 57.6, and the height less
    // both paddings, 40 - 2.4 = 37.6.
    expectRect (g.icon, { 3.36f, 1.2f, 57.6f, 37.6f }, "grid icon");
    expectRect (g.counter, { 66.0f, 1.2f, 57.6f, 37.6f }, "grid counter");

    // Default arrows: 0.28 x the height wide here (below 18 % of the width).
    auto a = arrows.getLayout();
    // The height gives 0.28 x 40 = 11.2 px, below the limit of 18 px from the width. The middle
    // keeps 100 - 22.4 = 77.6 px.
    expectRect (a.left, { 0, 0, 11.2f, 40 }, "left arrow");
    expectRect (a.right, { 88.8f, 0, 11.2f, 40 }, "right arrow");
    expectRect (a.middle, { 11.2f, 0, 77.6f, 40 }, "middle");

    EXPECT_EQ (arrows.getHitZoneAt ({ 5, 20 }), KSInfinityController::leftArrowZone);
    EXPECT_EQ (arrows.getHitZoneAt ({ 95, 20 }), KSInfinityController::rightArrowZone);
    EXPECT_EQ (arrows.getHitZoneAt ({ 50, 5 }), KSInfinityController::iconZone);
    EXPECT_EQ (arrows.getHitZoneAt ({ 50, 30 }), KSInfinityController::noZone); // the counter is off by default
    EXPECT_EQ (riff.getHitZoneAt ({ 25, 45 }), KSInfinityController::counterZone);
    EXPECT_EQ (riff.getHitZoneAt ({ 50, 45 }), KSInfinityController::noZone); // right edge outside
}

TEST (KSInfinityController, eachZoneShowsItsTooltipAndLeavingRestoresTheBaseOne)
{
    KSInfinityController c;
    c.counterEnabled = true;
    c.setBounds (0, 0, 100, 40);
    // The base text is kept apart from the one shown. Moving over a zone replaces the shown text,
    // and leaving brings the base back.
    c.setTooltip ("base");

    const std::pair<juce::Point<float>, juce::String> cases[] {
        { { 5, 20 }, "Decrease the infinity loop count." },
        { { 95, 20 }, "Increase the infinity loop count." },
        { { 50, 5 }, "Toggle the current infinity mode on or off." },
        { { 50, 30 }, "Drag up or down to change the infinity loop count." },
    };

    for (const auto& [point, tip] : cases)
    {
        c.mouseMove (mouseAt (c, point, {}));
        EXPECT_EQ (c.getTooltip(), tip);
    }

    c.mouseExit (mouseAt (c, { 50, 5 }, {}));
    EXPECT_EQ (c.getTooltip(), "base");
    // The zone texts must not overwrite the base, or there would be nothing left to restore.
    EXPECT_EQ (c.getBaseTooltip(), "base");
}

TEST (KSInfinityController, theStepRulesKeepStepsWithinOneToSixteenAndOfferTheFractionsBelowOne)
{
    struct Case
    {
        bool fractions;
        int steps, subdivision, direction;
        int expectedSteps, expectedSubdivision;
        bool changed;
    };

    // Values outside 1 to 16 are first brought into range, and that alone counts as a change: 20
    // going down gives 16, not 19. Without fractions a subdivision of 2 goes back to 1. With them
    // the way down is 1, 1/2, 1/4 and ends there, while an unlisted subdivision such as 3 is left
    // alone when stepping down.
    const Case cases[] {
        { false, 4, 1, 1, 5, 1, true },    { false, 16, 1, 1, 16, 1, false }, { false, 20, 1, 1, 16, 1, true },
        { false, -3, 1, 1, 1, 1, true },   { false, 4, 1, -1, 3, 1, true },   { false, 1, 1, -1, 1, 1, false },
        { false, 0, 1, -1, 1, 1, true },   { false, 20, 1, -1, 16, 1, true }, { false, 3, 2, 1, 4, 1, true },
        { true, 1, 1, -1, 1, 2, true },    { true, 1, 2, -1, 1, 4, true },    { true, 1, 4, -1, 1, 4, false },
        { true, 1, 4, 1, 1, 2, true },     { true, 1, 2, 1, 1, 1, true },     { true, 1, 1, 1, 2, 1, true },
        { true, 2, 1, -1, 1, 1, true },    { true, 1, 3, -1, 1, 3, false },
    };

    for (const auto& k : cases)
    {
        // A new controller for each case keeps one result from becoming the next one's starting
        // value.
        KSInfinityController c;
        c.fractionsAllowed = k.fractions;
        c.steps = k.steps;
        c.subdivision = (std::uint8_t) k.subdivision;

        // The return value says whether anything changed, which is how a step against the limit
        // can be told from a real one.
        EXPECT_EQ (c.changeStepValue (k.direction), k.changed) << k.fractions << " " << k.steps << "/" << k.subdivision << " " << k.direction;
        EXPECT_EQ (c.steps, k.expectedSteps) << k.fractions << " " << k.steps << "/" << k.subdivision << " " << k.direction;
        EXPECT_EQ ((int) c.subdivision, k.expectedSubdivision) << k.fractions << " " << k.steps << "/" << k.subdivision << " " << k.direction;
    }
}

TEST (KSInfinityController, atSixteenADragUpSendsNothingAndOneNotchDownGivesFifteen)
{
    KSInfinityController c;
    makeRiff (c);
    c.steps = 16;
    Recorder recorder (c);
    const juce::Point<float> counter { 25, 45 };

    // At the riff size a threshold is 7.2 px, so 30 px would be four steps up. At the limit none
    // is reported, but the gesture still starts and ends.
    seqtest::drag (c, counter, { counter.translated (0, -30) });
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "ended" }));
    EXPECT_EQ (c.steps, 16);

    // The wheel's direction decides and its size does not: even -0.05 is one full step down.
    seqtest::wheel (c, counter, -0.05f);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "changed 0 15/1 off", "ended" }));
    EXPECT_EQ (c.getStepsText(), "15");
}

TEST (KSInfinityController, theGategridWheelsDownThroughOneHalfAndAQuarterAndBackUp)
{
    KSInfinityController c;
    makeGrid (c);
    c.steps = 2;
    Recorder recorder (c);
    const auto counter = centreOf (c.getLayout().counter);

    // A delta of -3 still moves one notch, from 1/2 to 1/4, and the next one down stays at the
    // lowest fraction.
    const std::pair<float, const char*> notches[] { { -1.0f, "1" }, { -1.0f, "1/2" }, { -3.0f, "1/4" }, { -1.0f, "1/4" }, { 0.5f, "1/2" } };

    for (auto [delta, text] : notches)
    {
        seqtest::wheel (c, counter, delta);
        EXPECT_EQ (c.getStepsText(), text) << delta;
    }

    // Each wheel event is a gesture of its own. The fourth found the value at its limit, so it has
    // a start and an end with no change between them.
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "changed 0 1/1 off", "ended", "started", "changed 0 1/2 off", "ended",
                                                            "started", "changed 0 1/4 off", "ended", "started", "ended", "started",
                                                            "changed 0 1/2 off", "ended" }));
}

TEST (KSInfinityController, aWheelOffTheCounterOrWithoutVerticalAmountGoesToTheParent)
{
    // The parent counts the wheel events that reach it, which shows that the controller passes on
    // what it does not use.
    struct Parent : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    Parent parent;
    KSInfinityController c;
    makeRiff (c);
    parent.addAndMakeVisible (c);
    Recorder recorder (c);

    seqtest::wheel (c, { 25, 10 }, 1.0f);       // over the icon
    seqtest::wheel (c, { 25, 45 }, 0.0f, 1.0f); // sideways only
    // With the counter off, the same point belongs to no zone, so a wheel that would have changed
    // the value now goes to the parent.
    c.counterEnabled = false;
    seqtest::wheel (c, { 25, 45 }, 1.0f);

    EXPECT_EQ (parent.wheels, 3);
    EXPECT_TRUE (recorder.take().empty());
    EXPECT_EQ (c.steps, 4);
}

TEST (KSInfinityController, aDragOfThreeThresholdsInOneEventAppliesThreeStepsInOneGesture)
{
    KSInfinityController c;
    makeRiff (c);
    EXPECT_NEAR (c.getDragThreshold(), 7.2f, 1.0e-5f);
    Recorder recorder (c);
    const juce::Point<float> counter { 25, 45 };

    // The move of 22 px holds three thresholds, 3 x 7.2 = 21.6, so one event has to report three
    // single steps and not one jump from 4 to 7.
    seqtest::drag (c, counter, { counter.translated (0, -22.0f) });
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "changed 0 5/1 off", "changed 0 6/1 off", "changed 0 7/1 off", "ended" }));

    // Small movements add up; down lowers.
    seqtest::drag (c, counter, { counter.translated (0, 4.0f), counter.translated (0, 8.0f) });
    // The first 4 px are below the threshold and change nothing by themselves. Together with the
    // next 4 they pass 7.2, which gives a single step from 7 to 6.
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "changed 0 6/1 off", "ended" }));

    // A lower control has a smaller threshold, so the distance must be asked for and not taken as
    // a constant.
    KSInfinityController low;
    low.setBounds (0, 0, 50, 20);
    EXPECT_EQ (low.getDragThreshold(), 3.0f);
}

TEST (KSInfinityController, clicksToggleOnTheIconStepOnTheArrowsAndOnlyWhenReleasedOnTheSameZone)
{
    KSInfinityController c;
    c.counterEnabled = true;
    c.mode = KSInfinityMode::grow;
    c.setBounds (0, 0, 100, 40);
    Recorder recorder (c);
    const juce::Point<float> icon { 50, 5 }, counter { 50, 30 }, left { 5, 20 }, right { 95, 20 };

    // An empty list of moves makes this a press and a release at the same point, which is a click.
    seqtest::drag (c, icon, {});
    EXPECT_TRUE (c.active);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "changed 2 4/1 on", "ended" }));

    // Pressed on the icon, released on the counter: no toggle, but the gesture ends.
    seqtest::drag (c, icon, { counter });
    EXPECT_TRUE (c.active);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "ended" }));

    seqtest::drag (c, left, {});
    seqtest::drag (c, right, {});
    seqtest::drag (c, right, {});
    // The clicks go from 4 down to 3, then up to 4 and 5, while the active state and the mode stay
    // as they were.
    EXPECT_EQ (c.steps, 5);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "changed 2 3/1 on", "ended", "started", "changed 2 4/1 on", "ended",
                                                            "started", "changed 2 5/1 on", "ended" }));

    // Both ends are arrows, but different ones. The zone pressed and the zone released must match,
    // so neither step is applied.
    seqtest::drag (c, left, { right });
    EXPECT_EQ (c.steps, 5);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "started", "ended" }));

    // A press on no zone tells nobody anything.
    c.counterEnabled = false;
    // With the counter on, 30 px would have given four steps. Here the press hits no zone, so not
    // even a start is sent and no zone is remembered as pressed.
    seqtest::drag (c, counter, { counter.translated (0, -30) });
    EXPECT_TRUE (recorder.take().empty());
    EXPECT_EQ (c.getPressedZone(), KSInfinityController::noZone);
}

TEST (KSInfinityController, whileActiveItShowsTheLoopsThatRemain)
{
    KSInfinityController c;
    makeRiff (c);
    c.active = true;
    c.steps = 4;

    // The remaining count is steps minus loop, and at least 1: loop 3 of 4 leaves 1, and loop 5
    // also shows 1 and not -1. The plain step text does not follow the loop.
    for (auto [loop, remaining] : { std::pair { 0, "4" }, { 1, "3" }, { 3, "1" }, { 5, "1" } })
    {
        c.loop = loop;
        EXPECT_EQ (c.getStepsText(), "4");
        EXPECT_EQ (c.getRemainingLoopsText(), juce::String (remaining)) << loop;
    }

    c.steps = 20; // drawn as it is
    c.loop = 0;
    EXPECT_EQ (c.getStepsText(), "20");
    EXPECT_EQ (c.getRemainingLoopsText(), "20");

    KSInfinityController grid;
    makeGrid (grid);
    grid.active = true;
    grid.steps = 1;
    // A fraction is a single step, so there is nothing to count down and the remaining text is the
    // fraction itself.
    grid.subdivision = 4;
    EXPECT_EQ (grid.getRemainingLoopsText(), "1/4");
}

TEST (KSInfinityController, theActiveIconIsInTheAccentAndTheInactiveOneInTheTint)
{
    // The image store is declared first, so it outlives the controller that is painted with it.
    kstest::ScopedImageStore images;
    KSInfinityController c;
    makeRiff (c);
    // Twice the riff size gives the icon and the digits enough solid pixels for the counts below.
    c.setBounds (0, 0, 100, 120);

    auto image = seqtest::paint (c);
    const auto tinted = kstest::countPixels (image, inactiveTint, {}, 4);
    EXPECT_GT (tinted, 30);
    EXPECT_EQ (kstest::countPixels (image, KSColours::activeAccent, {}, 4), 0);
    // Kept as the baseline: the active state must draw more in this colour, since it adds the
    // remaining count to the step value.
    const auto inactiveText = kstest::countPixels (image, juce::Colour (0xffc9ccdbU), {}, 4);
    EXPECT_GT (inactiveText, 10);

    c.active = true;
    // With loop 1 of 4 the remaining count is 3, so it differs from the step value beside it.
    c.loop = 1;
    image = seqtest::paint (c);
    EXPECT_GT (kstest::countPixels (image, KSColours::activeAccent, {}, 4), 30);
    EXPECT_EQ (kstest::countPixels (image, inactiveTint, {}, 4), 0);
    EXPECT_GT (kstest::countPixels (image, juce::Colour (0xffc9ccdbU), {}, 4), inactiveText); // the smaller count too

    // Without a tint the artwork keeps its own colours.
    c.active = false;
    // A fully transparent tint means that no tint is applied, not that the icon disappears. The
    // last check therefore asks for painted pixels of whatever colour.
    c.tintColour = juce::Colours::transparentBlack;
    image = seqtest::paint (c);
    EXPECT_EQ (kstest::countPixels (image, inactiveTint, {}, 4), 0);
    EXPECT_GT (kstest::countPainted (image), 30);
}

TEST (KSInfinityController, contactSheet)
{
    kstest::ScopedImageStore images;
    kstest::ContactSheet sheet ("KSInfinityController");

    struct Case
    {
        const char* caption;
        bool grid;
        KSInfinityMode mode;
        int steps, subdivision;
        bool active;
        int loop;
    };

    // The loops left in the captions are steps minus loop: 4 - 1 = 3, 12 - 2 = 10 and 8 - 3 = 5.
    // Anyone changing a row must adapt its caption by hand.
    const Case cases[] {
        { "riff (style 0), infinity, 4", false, KSInfinityMode::infinity, 4, 1, false, 0 },
        { "riff, active, 4 with 3 left", false, KSInfinityMode::infinity, 4, 1, true, 1 },
        { "riff, disintegration, 16", false, KSInfinityMode::disintegration, 16, 1, false, 0 },
        { "riff, grow, active, 12 with 10 left", false, KSInfinityMode::grow, 12, 1, true, 2 },
        { "grid (style 1), 8", true, KSInfinityMode::infinity, 8, 1, false, 0 },
        { "grid, active, 8 with 5 left", true, KSInfinityMode::infinity, 8, 1, true, 3 },
        { "grid, 1/2", true, KSInfinityMode::infinity, 1, 2, false, 0 },
        { "grid, active, 1/4", true, KSInfinityMode::grow, 1, 4, true, 0 },
    };

    for (const auto& k : cases)
    {
        KSInfinityController c;
        k.grid ? makeGrid (c) : makeRiff (c);
        c.mode = k.mode;
        c.steps = k.steps;
        c.subdivision = (std::uint8_t) k.subdivision;
        c.active = k.active;
        c.loop = k.loop;
        // The controller lives for one pass of the loop, so its picture has to be taken by this
        // call.
        sheet.add (k.caption, c);
    }

    // The arrows are on by default, so this one is set up without either helper.
    KSInfinityController arrows;
    arrows.counterEnabled = true;
    arrows.tintColour = inactiveTint;
    arrows.setBounds (0, 0, 90, 60);
    sheet.add ("with arrows (not used by the page)", arrows);

    EXPECT_TRUE (sheet.write().existsAsFile());
}
