/*
 * Checks how a lane header's value fields, switch and buttons reach the dice of the lanes and the
 * undo history. HeaderRig adds a header in the wanted mode to the lanes, model and window of
 * UnitRig, and the tests act on the header's own child controls. A field change is synchronous and
 * can be checked right away, while a button's triggerClick is posted and needs the message loop to
 * run first. The mask of selected lanes decides which lanes a write reaches, so it is set before a
 * control that writes the dice is touched.
 */
#include "PianoRollControlsTestSupport.h"
#include "UnitLaneTestSupport.h"

#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

// The header of a modulation lane: MIN, MAX, AMT., FULL RANGE and the switch write the dice
// and bypass flags of the selected and linked lanes without an undo step; RAND. and reset
// make one step each; the title click and the collapsed layout.

using unitlanetest::Pointer;
using unitlanetest::UnitRig;

namespace
{
struct HeaderRig : UnitRig
{
    // The header belongs to the derived rig, so it is built after UnitRig's model and window and
    // destroyed before them.
    explicit HeaderRig (KSMode mode, int width = 80, int height = 80)
        : header (0, model(), mode, "TITLE")
    {
        window.addAndMakeVisible (header);
        header.setBounds (0, 0, width, height);
    }

    /** Moves a value field as a drag does: one notifying change per value. */
    static void dragTo (KSUnitSlider& s, std::initializer_list<int> values)
    {
        // Synchronous notification runs the header's handler before setValue returns, so the next
        // value starts from whatever the previous one pushed.
        for (auto v : values)
            s.valueSlider.setValue (v, juce::sendNotificationSync);
    }

    KSUnitController header;
};
} // namespace

TEST (KSUnitController, minAndMaxPushEachOtherAndWriteTheSelectedAndLinkedLanesDiceWithoutAnUndoStep)
{
    HeaderRig r (KSMode::density);
    // Lane 1 selected; lanes 1 and 3 linked: those two are written, the rest keep 1..8.
    r.lane (1).setLink (true);
    r.lane (3).setLink (true);
    // Bit i of the mask stands for lane i, so 0b10 selects lane 1. Lane 3 is not selected and gets
    // its values through the link alone.
    r.model().setSelectedRiffsMask (0b10);

    for (int i = 0; i < 6; ++i)
        r.lane (i).getDice().setDensityRange ({ 1, 8 });

    r.header.setRange (2, 4);
    const auto steps = r.history().getNumUndoSteps();

    std::vector<int> maxShown;

    for (int v : { 3, 4, 5, 6 })
    {
        HeaderRig::dragTo (*r.header.minSlider, { v });
        maxShown.push_back (juce::roundToInt (r.header.maxSlider->valueSlider.getValue()));
    }

    // MAX starts at 4 and moves when MIN passes it: MIN 3 and 4 leave it at 4, then 5 and 6 carry
    // it along. The range may shrink to a single value, here 6..6.
    EXPECT_EQ (maxShown, (std::vector<int> { 4, 4, 5, 6 }));
    EXPECT_EQ (r.header.getRangeMin(), 6);
    EXPECT_EQ (r.header.getRangeMax(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (r.lane (i).getDice().getDensityRange(), (i == 1 || i == 3 ? juce::Range<int> (6, 6) : juce::Range<int> (1, 8))) << "lane " << i;

    // MAX below MIN drags MIN down with it.
    HeaderRig::dragTo (*r.header.maxSlider, { 3 });
    EXPECT_EQ (juce::roundToInt (r.header.minSlider->valueSlider.getValue()), 3);
    EXPECT_EQ (r.lane (3).getDice().getDensityRange(), juce::Range<int> (3, 3));

    // The amount goes to the same lanes; none of this is an undo step.
    HeaderRig::dragTo (*r.header.amountSlider, { 70 });
    EXPECT_EQ (r.lane (1).getDice().getDensityStepsPercent(), 70);
    EXPECT_NE (r.lane (0).getDice().getDensityStepsPercent(), 70);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);
}

TEST (KSUnitController, aDragUpOnAValueFieldRaisesItFromWhereItWasAndWritesTheDice)
{
    HeaderRig r (KSMode::density);
    r.model().setSelectedRiffsMask (0b1);
    r.header.setRange (2, 8);
    auto& field = r.header.minSlider->valueSlider;
    const auto centre = r.window.getLocalPoint (&field, field.getLocalBounds().getCentre().toFloat());

    rolltest::PeerMouse mouse (r.window);
    mouse.press (centre);
    // The press does not jump the value to the pointer.
    EXPECT_EQ (juce::roundToInt (field.getValue()), 2);
    // The framework's drag: the whole range (1-8) over 250 px, from the value at the press,
    // so 80 px up is 2.24 steps.
    mouse.dragTo (centre.translated (0.0f, -80.0f));
    mouse.release (centre.translated (0.0f, -80.0f));

    // 2 + 2.24 makes 4.24, which ends as 4 in a field of whole numbers. MAX was 8 and is not
    // pushed, so the dice get 4..8.
    EXPECT_EQ (r.header.getRangeMin(), 4);
    EXPECT_EQ (r.lane (0).getDice().getDensityRange(), juce::Range<int> (4, 8));
}

// An empty mask stands for all lanes here, not for none. The switch and the flag have opposite
// senses: switched on means bypass false. The flag differs by mode, so the table pairs each mode
// with the getter to ask.
TEST (KSUnitController, theSwitchWritesTheModesBypassOfEveryLaneWhenNoneIsSelected)
{
    struct Case { KSMode mode; bool (KSSequencer::*bypassed)() const noexcept; };

    for (const auto& c : { Case { KSMode::volume, &KSSequencer::isBypassVolume }, Case { KSMode::density, &KSSequencer::isBypassDensity },
                           Case { KSMode::bend, &KSSequencer::isBypassBend } })
    {
        HeaderRig r (c.mode);
        r.model().setSelectedRiffsMask (0);
        r.header.setEnabledState (false);
        r.header.enableButton->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        ASSERT_TRUE (r.header.enableButton->getToggleState());

        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE ((r.lane (i).*c.bypassed)()) << "lane " << i;
    }
}

TEST (KSUnitController, fullRangeAlwaysWrites0To127)
{
    HeaderRig r (KSMode::volume);
    r.model().setSelectedRiffsMask (0b1);

    // Even when the range is 0..127 already: the write clears the dice's full-range flag.
    r.lane (0).getDice().setVolumeRange ({ 0, 127 });
    r.lane (0).getDice().setVolumeRangeUseFull (true, false);
    r.header.setRange (30, 40);
    const auto steps = r.history().getNumUndoSteps();

    r.header.fullRangeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (r.lane (0).getDice().getVolumeRange(), juce::Range<int> (0, 127));
    EXPECT_FALSE (r.lane (0).getDice().isVolumeRangeUseFull());
    EXPECT_EQ (r.header.getRangeMin(), 0);
    EXPECT_EQ (juce::roundToInt (r.header.maxSlider->valueSlider.getValue()), 127);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);
}

// No refresh has filled the header from a lane yet, so MAX shows its control's own upper end, 12.
// A MIN drag writes both ends of the range, which means this starting value lands in the dice: MIN
// 2 gives 2..12. Had MAX started at 0, the drag would have pushed it to 2 and stored 2..2.
TEST (KSUnitController, theBendHeaderStartsAtTheEndOfItsMaxControlSoAMinDragBeforeARefreshWrites0To12)
{
    HeaderRig r (KSMode::bend);
    r.model().setSelectedRiffsMask (0b1);
    EXPECT_EQ (r.header.getRangeMax(), 12);

    HeaderRig::dragTo (*r.header.minSlider, { 2 });
    EXPECT_EQ (r.lane (0).getDice().getBendRange(), juce::Range<int> (2, 12));
}

// The step is opened and closed around the button's action whether or not the action changes
// anything. The count therefore rises by one in all eight cases, and the depth is back at 0
// afterwards.
TEST (KSUnitController, randAndResetAreOneUndoStepEachAlsoWhenABypassedVolumeMakesThemDoNothing)
{
    struct Case { KSMode mode; bool reset; bool bypassed; };

    for (const auto& c : { Case { KSMode::volume, false, false }, Case { KSMode::volume, true, false }, Case { KSMode::volume, false, true },
                           Case { KSMode::volume, true, true }, Case { KSMode::density, false, false }, Case { KSMode::density, true, false },
                           Case { KSMode::bend, false, false }, Case { KSMode::bend, true, false } })
    {
        const auto name = juce::String ((int) c.mode) + (c.reset ? " reset" : " rand") + (c.bypassed ? " bypassed" : "");
        HeaderRig r (c.mode);
        // Gives the buttons something to change in whichever mode is tested: density 3 throughout,
        // one bend, and a hand-set volume of 20 at step 4.
        r.model().setGlobalDensityAll (3, false);
        r.model().appendGlobalBend ({ 1, 2, 0, 1 });
        r.model().setManualGlobalVolumeOverride (4, 20, false);
        r.lane (0).setBypassVolume (c.bypassed);

        // The present differs from the newest entry, so an opened step is kept.
        r.history().startAction();
        r.history().endAction();
        r.lane (2).setShuffle (40, false);
        const auto steps = r.history().getNumUndoSteps();

        auto& button = c.reset ? static_cast<juce::Button&> (*r.header.resetButton) : r.header.randomizeButton;
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (r.history().getNumUndoSteps(), steps + 1) << name;
        EXPECT_EQ (r.history().getDepth(), 0) << name;

        if (c.mode == KSMode::volume && c.bypassed)
        {
            // RAND. leaves everything; reset only clears the hand-set volumes.
            EXPECT_EQ (r.volumeOf (1, 4), 20) << name;
            EXPECT_EQ (r.overrideOf (1, 4), ! c.reset) << name;
        }
        else if (c.reset)
        {
            // A reset leads back to fixed values: volume 100, density 1 and no bends at all. RAND.
            // without a bypass passes through neither branch, since its result can't be foretold;
            // the step count and depth above are its check.
            if (c.mode == KSMode::volume)
                EXPECT_EQ (r.volumeOf (1, 4), 100) << name;
            else if (c.mode == KSMode::density)
                EXPECT_EQ (r.densityOf (1, 9), 1) << name;
            else
                EXPECT_TRUE (r.model().getGlobalBends().empty()) << name;
        }
    }
}

// A click counts at its release, and mouseUp has to decide from the event: its component, button
// modifiers, drag flag and position. The last case uses the same point as the first but names the
// header as the component, so the position alone must not be enough.
TEST (KSUnitController, onlyAPlainClickReleasedOnTheTitleCallsTheOwner)
{
    HeaderRig r (KSMode::density);
    int calls = 0;
    r.header.onTitleClicked = [&calls] { ++calls; };

    const auto inside = r.header.title.getLocalBounds().getCentre().toFloat();
    const auto outside = inside.translated (0.0f, 500.0f);

    struct Case { const char* name; juce::Component* target; juce::ModifierKeys mods; juce::Point<float> releaseAt; bool dragged; int calls; };

    const Case cases[] {
        { "plain click", &r.header.title, juce::ModifierKeys::leftButtonModifier, inside, false, 1 },
        { "released outside", &r.header.title, juce::ModifierKeys::leftButtonModifier, outside, false, 0 },
        { "right click", &r.header.title, juce::ModifierKeys::rightButtonModifier, inside, false, 0 },
        { "control click", &r.header.title, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier), inside, false, 0 },
        { "dragged", &r.header.title, juce::ModifierKeys::leftButtonModifier, inside, true, 0 },
        { "on the header, not the title", &r.header, juce::ModifierKeys::leftButtonModifier, inside, false, 0 },
    };

    for (const auto& c : cases)
    {
        calls = 0;
        const auto up = widgettest::mouseAt (*c.target, c.releaseAt, c.mods, 1, c.dragged, inside);
        r.header.mouseUp (up);
        EXPECT_EQ (calls, c.calls) << c.name;
    }
}

TEST (KSUnitController, collapsedTheTitleFillsTheHeightWithItsExpandedFontHeightAndOnlyItAndTheSwitchShow)
{
    HeaderRig r (KSMode::volume, 80, 80);
    // Four rows in the 72 x 72 inside the margin of 4: title, FULL RANGE, MIN | MAX, RAND. |
    // reset (the framework widens each cell to whole pixels, so neighbours touch).
    const auto& h = r.header;
    EXPECT_EQ (h.title.getX(), 4);
    EXPECT_EQ (h.title.getY(), 4);
    EXPECT_EQ (h.title.getWidth(), 72);
    EXPECT_EQ (h.fullRangeButton.getWidth(), 72);
    EXPECT_LE (h.title.getBottom(), h.fullRangeButton.getY());
    EXPECT_LE (h.fullRangeButton.getBottom(), h.minSlider->getY());
    EXPECT_EQ (h.minSlider->getY(), h.maxSlider->getY());
    EXPECT_LE (h.minSlider->getRight(), h.maxSlider->getX());
    EXPECT_GE (h.minSlider->getWidth(), 35);
    EXPECT_LE (h.minSlider->getBottom(), h.randomizeButton.getY());
    EXPECT_GE (h.randomizeButton.getHeight(), 17);
    EXPECT_EQ (h.randomizeButton.getY(), h.resetButton->getY());
    EXPECT_EQ (h.resetButton->getX(), h.maxSlider->getX());
    EXPECT_LE (h.resetButton->getBottom(), 76);
    // The switch: a square of 0.6 of the title's height at its right end.
    const auto side = static_cast<int> (static_cast<float> (h.title.getHeight()) * 0.6f);
    EXPECT_EQ (h.enableButton->getWidth(), side);
    EXPECT_EQ (h.enableButton->getRight(), h.title.getRight() - static_cast<int> (static_cast<float> (h.title.getHeight()) * 0.2f));

    // Has to be read before the collapse, since the title's height changes then while the font
    // keeps this one.
    const auto expandedTitleHeight = r.header.title.getHeight();
    ASSERT_GT (expandedTitleHeight, 10);
    EXPECT_EQ (r.header.headerLabelLook.fontBaseHeight, expandedTitleHeight);

    // The header has to be told its expanded height because its own bounds shrink to 14 px: the
    // title font follows the expanded layout, not the thin row, so the text keeps its size.
    // setBounds comes last, so the layout sees both settings.
    r.header.setExpandedHeight (80);
    r.header.setCollapsed (true);
    r.header.setBounds (0, 0, 80, 14);

    EXPECT_EQ (r.header.headerLabelLook.fontBaseHeight, expandedTitleHeight);
    // Collapsed, the side margins of 4 stay but the vertical ones go, so the title gets the full
    // 14 px. The switch shrinks with it to 8 px, cut from 8.4.
    EXPECT_EQ (r.header.title.getBounds(), juce::Rectangle<int> (4, 0, 72, 14));
    EXPECT_EQ (r.header.enableButton->getWidth(), static_cast<int> (14 * 0.6f));
    EXPECT_EQ (r.header.title.getTooltip(), "Expand lane");
    EXPECT_TRUE (r.header.enableButton->isVisible());

    for (auto* hidden : std::initializer_list<juce::Component*> { &r.header.fullRangeButton, r.header.minSlider.get(), r.header.maxSlider.get(),
                                                                  &r.header.randomizeButton, r.header.resetButton.get() })
        EXPECT_FALSE (hidden->isVisible());

    r.header.setCollapsed (false);
    EXPECT_TRUE (r.header.resetButton->isVisible());
    EXPECT_EQ (r.header.title.getTooltip(), "Collapse lane");
}
