/*
 * Works the piano-roll panel's controls as a user would and checks what reaches the six lanes, the
 * model, the roll and the undo history. Sliders and toggles are set with synchronous notification
 * and other handlers are called directly, so a result can be read on the next line without a
 * message loop. Undo is judged in two ways: by the number of steps an action adds, and by the
 * history depth, which must be back at 0 once a gesture has ended. Each test builds its own rig,
 * but the global settings manager is a singleton shared by them, so a test that changes it has to
 * put it back.
 */
#include "RiffViewOverlayTestSupport.h"
#include "RiffViewTestSupport.h"

#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSSequencerSnapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// What the piano-roll panel's controls do to the model.

using overlaytest::OverlayRig;
using overlaytest::undoStepsOf;

namespace
{
    /** Drags the lowest, then the highest pitch control to the values (the sliders show the
        visible range after every change, so this reaches any range).
    */
    void setRange (KSRiffViewOverlay& panel, int low, int high)
    {
        // The low end goes first. If it lies above the current high end, it pushes that end up
        // with it, and the next line then sets the high end. With low not above high, the second
        // change never pushes the low end away again.
        panel.lowestPitch.valueSlider.setValue (low, juce::sendNotificationSync);
        panel.highestPitch.valueSlider.setValue (high, juce::sendNotificationSync);
        // Both ends are notes that belong to the range, so 60 to 60 is one note although
        // juce::Range calls that empty. A failed ASSERT leaves this helper only, and the calling
        // test runs on.
        ASSERT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (low, high));
    }

    // Takes a copy of the notes of the six lanes, so that a state from before an edit can be
    // compared with the one after it.
    std::array<std::vector<KSNote>, 6> notesOfAll (OverlayRig& rig)
    {
        std::array<std::vector<KSNote>, 6> all;

        for (int i = 0; i < 6; ++i)
            all[(size_t) i] = riffviewtest::notesOf (rig.lane (i));

        return all;
    }

    // Listens to the lanes and to the manager at once. The lane number indexes the array
    // unchecked, so it must be 0 to 5; the modes are kept in the order they were announced.
    struct BlinkCounter : KSSequencer::Listener, KSManager::Listener
    {
        void patternGenerated (std::uint8_t lane) override  { ++blinks[lane]; }
        void diceModeChanged (KSDiceMode mode) override     { modes.push_back (mode); }
        std::array<int, 6> blinks {};
        std::vector<KSDiceMode> modes;
    };
} // namespace

TEST (KSRiffViewOverlayActions, aPitchSliderPastTheOtherPushesItAlong)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    setRange (panel, 48, 84);
    // 90 is above the high end of 84, so both ends land on 90 instead of the value being refused.
    panel.lowestPitch.valueSlider.setValue (90, juce::sendNotificationSync);
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (90, 90));
    EXPECT_EQ (panel.highestPitch.valueSlider.getValue(), 90.0);

    panel.highestPitch.valueSlider.setValue (30, juce::sendNotificationSync);
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (30, 30));
    EXPECT_EQ (panel.lowestPitch.valueSlider.getValue(), 30.0);
    // Note 30 is 2 * 12 + 6, an F sharp, and reads as octave 0; in this numbering note 60 is C3.
    EXPECT_EQ (panel.pitchRangeReadout.getText(), "F#0 - F#0");
}

TEST (KSRiffViewOverlayActions, zoomStepsOneNoteAtEachEndInsideTheKeyboard)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    struct Case
    {
        int low, high, delta, expectedLow, expectedHigh;
    };
    // A positive delta widens by one note at each end, a negative one narrows. 0-10 would become
    // -1 to 11 and is shifted up to 0-12; 120-127 would become 119 to 128 and is shifted down to
    // 118-127. Narrowing 60-61 would cross the ends, so it collapses to the centre: 60.5 gives 60
    // and 61.5 gives 62.
    const Case cases[] = {
        { 60, 60, -1, 60, 60 },   // one note: zooming in does nothing
        { 0, 127, 1, 0, 127 },    // the whole keyboard: zooming out does nothing
        { 0, 10, 1, 0, 12 },      // near 0 the low end stays and the range grows upwards
        { 60, 72, -1, 61, 71 },
        { 120, 127, 1, 118, 127 },
        { 60, 61, -1, 60, 60 },   // two notes in: one, the centre 60.5 rounded to even
        { 61, 62, -1, 62, 62 },
    };

    for (const auto& c : cases)
    {
        setRange (panel, c.low, c.high);
        panel.zoomVisiblePitchRange (c.delta);
        EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (c.expectedLow, c.expectedHigh))
            << c.low << "-" << c.high << " by " << c.delta;
        // The zoom must reach the dice range of the lanes as well as the view; the last lane
        // stands for the six.
        EXPECT_EQ (rig.lane (5).getDice().getPitchRange(), juce::Range<int> (c.expectedLow, c.expectedHigh));
    }

    // The buttons zoom at the press: "+" in, "-" out.
    setRange (panel, 60, 72);
    // One call of either callback is one zoom step: 60-72 goes in to 61-71 and back out again.
    panel.zoomInButton.onClick();
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (61, 71));
    panel.zoomOutButton.onRepeat();
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (60, 72));
}

TEST (KSRiffViewOverlayActions, theScrollMovesTheRangeAndIsDisabledForTheWholeKeyboard)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    setRange (panel, 48, 84);
    EXPECT_TRUE (panel.pitchScroll.isEnabled());
    // The scroll value is the low end, so its maximum is 127 minus the width: 127 - (84 - 48) =
    // 91.
    EXPECT_EQ (panel.pitchScroll.getMaximum(), 91.0);

    panel.pitchScroll.setValue (91, juce::sendNotificationSync);
    // Scrolling keeps the width of 36, which puts the high end exactly on 127.
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (91, 127));
    EXPECT_EQ (panel.riffView->visiblePitchRange, juce::Range<int> (91, 127));

    setRange (panel, 0, 127);
    // The width is now 127, which leaves 127 - 127 = 0 notes to scroll by.
    EXPECT_FALSE (panel.pitchScroll.isEnabled());
    EXPECT_EQ (panel.pitchScroll.getValue(), 0.0);
}

TEST (KSRiffViewOverlayActions, aRangeChangeLocksSixRiffsAndUnlockingShowsTheUnion)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    setRange (panel, 50, 70);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (rig.lane (i).getDice().isPitchRangeLocked()) << i;
        EXPECT_EQ (rig.lane (i).getDice().getPitchRange(), juce::Range<int> (50, 70)) << i;
    }

    EXPECT_TRUE (panel.pitchRangeLockButton.getToggleState());

    // Written straight to the lane, past the panel, to give one riff a range that differs from the
    // other five.
    rig.lane (3).getDice().setPitchRange (20, 30);
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (50, 70)) << "riff 1 is locked: its own range";

    // The synchronous notification runs the button's handler inside the lambda, so the step it
    // adds is counted. Six lanes are unlocked in that one step.
    EXPECT_EQ (undoStepsOf (rig.history(), [&] { panel.pitchRangeLockButton.setToggleState (false, juce::sendNotificationSync); }), 1);

    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (rig.lane (i).getDice().isPitchRangeLocked()) << i;

    // Five lanes hold 50-70 and lane 3 holds 20-30; the union runs from the smallest low to the
    // largest high, 20-70.
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (20, 70));
    EXPECT_EQ (panel.lowestPitch.valueSlider.getValue(), 20.0);
}

TEST (KSRiffViewOverlayActions, aDurationDragIsOneUndoStepAndSetsSixRiffs)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    auto& slider = panel.noteDurationSlider;

    // Link has to be on beforehand, or finding it off after the drag would prove nothing.
    for (int i = 0; i < 6; ++i)
        rig.lane (i).setNoteDurationLinked (true);

    const auto steps = undoStepsOf (rig.history(), [&]
    {
        // The start opens a step that stays open until the end callback, so the four values in
        // between count as one change and only the last, 60, remains.
        slider.onDragStart();

        for (int v : { 10, 25, 40, 60 })
            slider.setValue (v, juce::sendNotificationSync);

        slider.onDragEnd();
    });

    EXPECT_EQ (steps, 1);
    EXPECT_EQ (rig.history().getDepth(), 0);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rig.lane (i).getNoteDurationPercent(), 60) << i;
        EXPECT_FALSE (rig.lane (i).isNoteDurationLinked()) << i << ": a manual change turns Link off";
    }

    EXPECT_FALSE (panel.noteDurationLinkButton.getToggleState());

    // A drag whose release is lost (the panel hidden) closes its step all the same.
    slider.onDragStart();
    slider.setValue (20, juce::sendNotificationSync);
    EXPECT_EQ (rig.history().getDepth(), 1);
    // Hiding the panel has to end the drag itself, since the slider's end callback may come late
    // or not at all.
    panel.setVisible (false);
    EXPECT_EQ (rig.history().getDepth(), 0);
    // The step is already closed here; a second close would upset the depth count for the edits
    // that follow.
    slider.onDragEnd();
    EXPECT_EQ (rig.history().getDepth(), 0) << "the late release closes nothing more";
}

TEST (KSRiffViewOverlayActions, transposeMovesTheSelectedNoteOnlyElseSixRiffs)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    for (int i = 0; i < 6; ++i)
        riffviewtest::setNotes (rig.lane (i), { riffviewtest::note (0, 200, 60), riffviewtest::note (400, 200, 64) });

    // The lane comes first, then the index of the note in it: this selects the note at pitch 64 in
    // lane 0.
    panel.riffView->setSelectedNote (0, 1);
    const auto before = notesOfAll (rig);
    panel.buttonClicked (&panel.transposeUpButton);
    auto after = notesOfAll (rig);
    EXPECT_EQ (after[0][0].pitch, 60);
    EXPECT_GT (after[0][1].pitch, 64) << "the selected note moved";

    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ (after[i], before[i]) << i;

    // While a note is selected, transpose would act on it alone, so the selection must go before
    // the six lanes can be tested.
    panel.riffView->clearSelectedNote();
    const auto beforeAll = notesOfAll (rig);
    EXPECT_EQ (undoStepsOf (rig.history(), [&] { panel.buttonClicked (&panel.transposeDownButton); }), 1);
    after = notesOfAll (rig);

    for (size_t i = 0; i < 6; ++i)
        EXPECT_LT (after[i][0].pitch, beforeAll[i][0].pitch) << i;
}

TEST (KSRiffViewOverlayActions, eachEditOfTheLanesIsOneUndoStep)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    struct Case
    {
        const char* name;
        std::function<void()> action;
    };
    const Case cases[] = {
        { "transpose up", [&] { panel.buttonClicked (&panel.transposeUpButton); } },
        { "shift right", [&] { panel.buttonClicked (&panel.shiftRightButton); } },
        { "shift left", [&] { panel.buttonClicked (&panel.shiftLeftButton); } },
        { "Link", [&] { panel.noteDurationLinkButton.setToggleState (true, juce::sendNotificationSync); } },
        { "playback range", [&] { panel.playbackRange.onRangeChange (2, 10); } },
        { "FIT", [&] { panel.buttonClicked (&panel.scaleFitButton); } },
        { "Rst.", [&] { panel.buttonClicked (&panel.noteLockResetButton); } },
    };

    // The seven cases use ends 20 to 26, so the value written to lane 5 is new each time.
    std::uint8_t end = 20;

    for (const auto& c : cases)
    {
        // A change outside the history first, so that every step starts from a new state.
        rig.lane (5).setRange ({ 0, end++ });
        EXPECT_EQ (undoStepsOf (rig.history(), c.action), 1) << c.name;
        EXPECT_EQ (rig.history().getDepth(), 0) << c.name;
    }
}

TEST (KSRiffViewOverlayActions, fitToScaleIsUndoneInAllSixRiffs)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    for (int i = 0; i < 6; ++i)
    {
        rig.lane (i).setKey (0);
        riffviewtest::setNotes (rig.lane (i), { riffviewtest::note (0, 200, 61), riffviewtest::note (400, 200, 66) });
    }

    const auto before = notesOfAll (rig);
    panel.buttonClicked (&panel.scaleFitButton);
    // Without this check the comparison after the undo would also pass if the fit had moved
    // nothing.
    ASSERT_NE (notesOfAll (rig), before) << "the notes outside the scale moved";

    rig.history().undo();
    EXPECT_EQ (notesOfAll (rig), before);
}

TEST (KSRiffViewOverlayActions, aPlaybackRangeEndNotAboveItsStartGivesOneStep)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    struct Case
    {
        int first, end, expectedStart, expectedEnd;
    };
    // The callback's end is exclusive and the stored end is the last step played, so 2..10 is
    // stored as 2 to 9. The start is limited to 0..31 first, and the end is then never less than
    // the start: 5..3 gives 5 to 5.
    const Case cases[] = {
        { 2, 10, 2, 9 },
        { 5, 3, 5, 5 },
        { 7, 7, 7, 7 },
        { -4, 8, 0, 7 },
        { 40, 50, 31, 31 },   // past a 32-step riff: its last step
    };

    for (const auto& c : cases)
    {
        panel.playbackRange.onRangeChange (c.first, c.end);

        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (rig.lane (i).getRange().start, c.expectedStart) << c.first << ".." << c.end;
            EXPECT_EQ (rig.lane (i).getRange().end, c.expectedEnd) << c.first << ".." << c.end;
        }
    }
}

TEST (KSRiffViewOverlayActions, aHeldVolumeButtonIsOneUndoStepAndBypassStopsIt)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    // Bypass blocks the volume buttons, so it has to be off for the holds below to change
    // anything.
    rig.lane (0).setBypassVolume (false);
    rig.model().setGlobalVolumeAll (100, true);

    const auto hold = [&] (int delta, int repeats)
    {
        // Start and stop bracket the repeats, which makes a hold of any length a single undo step.
        panel.incDecDragStarted (&panel.volumeOffset);

        for (int i = 0; i < repeats; ++i)
            panel.incDecValueChanged (&panel.volumeOffset, delta);

        panel.incDecDragStopped (&panel.volumeOffset);
    };

    EXPECT_EQ (undoStepsOf (rig.history(), [&] { hold (1, 5); }), 1);
    EXPECT_EQ (rig.history().getDepth(), 0);
    EXPECT_EQ (rig.model().getGlobalVolume (0), 105);
    EXPECT_EQ (rig.model().getGlobalVolume (127), 105);

    // 105 + 40 would be 145, so the value stops at 127. The undo below returns to 105, the value
    // before the hold, not to the last repeat.
    hold (1, 40);
    EXPECT_EQ (rig.model().getGlobalVolume (7), 127) << "limited to 127";

    rig.history().undo();
    EXPECT_EQ (rig.model().getGlobalVolume (7), 105) << "the whole hold comes back at once";

    rig.lane (0).setBypassVolume (true);
    // A bypassed hold must leave no empty step behind, as an undo would then appear to do nothing.
    EXPECT_EQ (undoStepsOf (rig.history(), [&] { hold (-1, 3); }), 0);
    EXPECT_EQ (rig.model().getGlobalVolume (7), 105);

    // A panel hidden while a button is held closes the step.
    rig.lane (0).setBypassVolume (false);
    panel.incDecDragStarted (&panel.volumeOffset);
    EXPECT_EQ (rig.history().getDepth(), 1);
    panel.setVisible (false);
    EXPECT_EQ (rig.history().getDepth(), 0);
}

TEST (KSRiffViewOverlayActions, diceAndRemixGenerateTheSelectedAndLinkedRiffs)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    BlinkCounter counter;
    rig.model().addListener (&counter);

    for (int i = 0; i < 6; ++i)
        rig.lane (i).addListener (&counter);

    struct Case
    {
        const char* name;
        juce::Button* button;
    };

    for (const auto& c : { Case { "dice", &panel.diceButton }, Case { "remix", &panel.remixButton } })
    {
        // An empty mask means no riff is selected, and the generators then fall back to all six.
        rig.model().setSelectedRiffsMask (0);
        counter.blinks = {};
        EXPECT_EQ (undoStepsOf (rig.history(), [&] { panel.buttonClicked (c.button); }), 1) << c.name;
        EXPECT_EQ (counter.blinks, (std::array<int, 6> { 1, 1, 1, 1, 1, 1 })) << c.name << ": nothing selected, all six";

        // Lane numbers start at 0, so this is riff 2. Linking lanes 1, 3 and 4 makes the expected
        // counts 0, 1, 0, 1, 1, 0.
        rig.model().setSelectedRiff (1);
        rig.lane (1).setLink (true);
        rig.lane (3).setLink (true);
        rig.lane (4).setLink (true);
        counter.blinks = {};
        panel.buttonClicked (c.button);
        EXPECT_EQ (counter.blinks, (std::array<int, 6> { 0, 1, 0, 1, 1, 0 })) << c.name << ": riff 2 and its links";

        // The remix pass uses the same rig, so the links of the dice pass must not stay on.
        for (int i = 0; i < 6; ++i)
            rig.lane (i).setLink (false);
    }

    // The remix ran in remix mode and left the mode as it found it.
    ASSERT_GE (counter.modes.size(), 2u);
    // The last two announcements are the switch to remix and the switch back; the size check above
    // keeps this index valid.
    EXPECT_EQ (counter.modes[counter.modes.size() - 2], KSDiceMode::remix);
    EXPECT_EQ (counter.modes.back(), KSDiceMode::random);
    EXPECT_EQ (rig.model().getDiceMode(), KSDiceMode::random);

    // The counter is declared after the rig and so destroyed before it. It has to be taken off the
    // lanes and the model first, or they would keep a pointer to a dead object.
    for (int i = 0; i < 6; ++i)
        rig.lane (i).removeListener (&counter);

    rig.model().removeListener (&counter);
}

TEST (KSRiffViewOverlayActions, aLegacyDicePressIsUndoneAndRedoneWhole)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    // The engine setting lives in the singleton and outlasts this rig, which is why the test ends
    // by selecting the preset-based engine again.
    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setRandomizationEngine (KSGlobalSettingsManager::RandomizationEngine::legacy).wasOk());

    const auto lanes = [&rig]
    {
        std::vector<KSSequencerSnapshot> all;
        for (int i = 0; i < 6; ++i)
            all.push_back (captureSequencerSnapshot (rig.lane (i)));
        return all;
    };

    for (int i = 0; i < 6; ++i)
    {
        // Each lane has two generators, its own and its dice's. Fixed seeds, different for each
        // lane, make the six presses repeatable.
        rig.lane (i).getRandom().setSeed (300 + i);
        rig.lane (i).getDice().getRandom().setSeed (400 + i);
    }

    // Each press regenerates the six riffs and the global lanes; its undo and redo give every
    // lane back whole, the step records past the riff's steps count included.
    for (int press = 0; press < 6; ++press)
    {
        // Taken anew for each press: the redo leaves the lanes in the state after the press, so
        // the next one starts from there and not from the same notes.
        const auto before = lanes();
        panel.buttonClicked (&panel.diceButton);
        const auto after = lanes();

        rig.history().undo();
        EXPECT_TRUE (lanes() == before) << "press " << press << " undone";
        rig.history().redo();
        EXPECT_TRUE (lanes() == after) << "press " << press << " redone";
    }

    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setRandomizationEngine (KSGlobalSettingsManager::RandomizationEngine::presetBased).wasOk());
}

TEST (KSRiffViewOverlayActions, infinityBendShapeAndLockControlsWriteAllSixRiffs)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    panel.volumeInfinityButton.setToggleState (true, juce::sendNotificationSync);
    panel.bendInfinitySteps.setValue (7, juce::sendNotificationSync);

    auto* shape = panel.bendShapeSelector.getButton (4);
    // The state is inverted rather than set to a fixed value, because a JUCE button sends no
    // notification when its toggle state doesn't change.
    const auto wasOn = shape->getToggleState();
    shape->setToggleState (! wasOn, juce::sendNotificationSync);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (rig.lane (i).getVolumeInfinity().active) << i;
        EXPECT_EQ (rig.lane (i).getBendInfinity().steps, 7) << i;
        // The selector's button index is also the bit index in the dice's set of bend shapes.
        EXPECT_EQ (rig.lane (i).getDice().getSelectedBendShapes().test (4), ! wasOn) << i;
    }

    panel.noteLockButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel.riffView->noteLockMode);
    // The reset also leaves lock mode, and the button and the roll's flag have to go off together.
    panel.buttonClicked (&panel.noteLockResetButton);
    EXPECT_FALSE (panel.noteLockButton.getToggleState());
    EXPECT_FALSE (panel.riffView->noteLockMode);

    panel.scaleFoldButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel.riffView->isScaleFoldEnabled());
}
