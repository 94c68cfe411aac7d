/*
 * Checks how the panel follows its model: which riff it shows, which pitch range, and which lane
 * feeds which control. The tests change a lane, the selection or the mapping through the model and
 * then read the panel's controls at once, so they rely on notifications that arrive before the
 * setter returns. The riff selector and setRiffIndex change the shown riff, while the visible
 * pitch range is worked out anew when the shown riff's range changes or the panel is shown again.
 * The remaining tests cover the click-through corner, hiding while learning, and destruction
 * before the model.
 */
#include "RiffViewOverlayTestSupport.h"

#include <gtest/gtest.h>

// The piano-roll panel: its fresh state, the range it shows, riff switching, the model's
// notifications, the corner that passes clicks and hiding.

using overlaytest::OverlayRig;

namespace
{
    // Unlocks the six lanes and gives them one range, so that their union is that same range
    // whichever riff is shown. Tests then change or lock single lanes from this known state.
    void setAllPitchRanges (OverlayRig& rig, juce::Range<int> range)
    {
        for (int i = 0; i < 6; ++i)
        {
            rig.lane (i).getDice().setPitchRangeLocked (false);
            rig.lane (i).getDice().setPitchRange (range);
        }
    }
} // namespace

TEST (KSRiffViewOverlay, aFreshPanelShowsRiffOneTheDefaultRangeAndAutoSelect)
{
    OverlayRig rig;
    // This is a second panel on the same model, built without a size or a parent, so it shows what
    // the constructor alone sets up.
    KSRiffViewOverlay panel (rig.model());

    EXPECT_EQ (panel.riffSelector.getText(), "Riff 1");
    // With C3 at 60, the limits 48 and 84 are C2 and C5.
    EXPECT_EQ (panel.pitchRangeReadout.getText(), "C2 - C5");
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (48, 84));
    EXPECT_TRUE (panel.autoSelectRiffButton.getToggleState());
    EXPECT_TRUE (panel.riffView->autoSelectRiff);
    EXPECT_FALSE (panel.riffView->multiRiffEditing);
    EXPECT_EQ (panel.riffView->visiblePitchRange, juce::Range<int> (48, 84));
}

TEST (KSRiffViewOverlay, showsTheLockedRangeOfItsRiffOrElseTheUnionOfTheSix)
{
    OverlayRig rig;
    setAllPitchRanges (rig, { 50, 60 });
    rig.lane (2).getDice().setPitchRange (40, 55);
    rig.lane (4).getDice().setPitchRange (70, 80);

    // Lane 2 gives the lower end, 40, and lane 4 the upper end, 80. The pitches 60 to 70 are in no
    // lane's range but are still shown, because the union is one unbroken span.
    EXPECT_EQ (KSRiffViewOverlay::getPianoRollPitchRange (rig.model(), 0), juce::Range<int> (40, 80));

    rig.lane (3).getDice().setPitchRange (0, 127);
    rig.lane (3).getDice().setPitchRangeLocked (true);
    rig.lane (1).getDice().setPitchRangeLocked (true);
    EXPECT_EQ (KSRiffViewOverlay::getPianoRollPitchRange (rig.model(), 3), juce::Range<int> (0, 127));
    EXPECT_EQ (KSRiffViewOverlay::getPianoRollPitchRange (rig.model(), 1), juce::Range<int> (50, 60));
    EXPECT_EQ (KSRiffViewOverlay::getPianoRollPitchRange (rig.model(), 0), juce::Range<int> (0, 127))
        << "an unlocked riff shows the union, locked lanes' ranges included";
    EXPECT_EQ (KSRiffViewOverlay::getPianoRollPitchRange (rig.model(), 6), juce::Range<int> (0, 127)) << "no such riff: the union";
}

TEST (KSRiffViewOverlay, aRiffSwitchKeepsTheVisibleRangeAndShowingThePanelRecomputesIt)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    setAllPitchRanges (rig, { 40, 80 });
    rig.lane (2).getDice().setPitchRange (60, 72);
    rig.lane (2).getDice().setPitchRangeLocked (true);

    // The notifications above follow the shown riff 0, which is unlocked: the union.
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (40, 80));

    // The selector's ids start at 1 while riff indices start at 0, so id 3 is riff index 2.
    panel.riffSelector.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel.getRiffIndex(), 2);
    EXPECT_EQ (panel.riffView->getSelectedSequencerIndex(), 2);
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (40, 80)) << "a switch keeps the range";
    EXPECT_TRUE (panel.pitchRangeLockButton.getToggleState()) << "the lock shows the new riff's";

    // Showing the panel again is what applies the locked range of riff 2. The readout, both
    // sliders and the piano roll have to change together, as they all display the one range.
    panel.setVisible (false);
    panel.setVisible (true);
    EXPECT_EQ (panel.getVisiblePitchRange(), juce::Range<int> (60, 72));
    EXPECT_EQ (panel.pitchRangeReadout.getText(), "C3 - C4");
    EXPECT_EQ (panel.lowestPitch.valueSlider.getValue(), 60.0);
    EXPECT_EQ (panel.highestPitch.valueSlider.getValue(), 72.0);
    EXPECT_EQ (panel.riffView->visiblePitchRange, juce::Range<int> (60, 72));

    // Valid indices are 0 to 5. Any other leaves the shown riff as it was, and is not limited to
    // the nearest valid one.
    panel.setRiffIndex (6);
    EXPECT_EQ (panel.getRiffIndex(), 2) << "no riff 7";
}

TEST (KSRiffViewOverlay, followsTheShownRiffAndLaneZeroOnly)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    panel.setRiffIndex (3);
    rig.lane (3).setNoteDurationPercent (40);
    EXPECT_EQ (panel.noteDurationSlider.getValue(), 40.0);

    // Lane 0's playback range is the one the control shows, whatever the riff.
    rig.lane (0).setRange ({ 4, 11 });
    // The lane's range names its last step, while the control's end lies one past it: steps 4 to
    // 11 are shown as 4 and 12.
    EXPECT_EQ (panel.playbackRange.getRangeStart(), 4);
    EXPECT_EQ (panel.playbackRange.getRangeEnd(), 12);
}

TEST (KSRiffViewOverlay, anInfinitySwitchedOnShowsItsOwnLoopCountNotTheStepCount)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    // The three infinity groups behave alike, so one loop drives them. The setters are wrapped as
    // functions, while slider and toggle are references to the panel's own controls; the panel
    // must outlive the table.
    struct Group
    {
        const char* name;
        std::function<void (KSSequencer&, std::uint8_t)> setSteps;
        std::function<void (KSSequencer&, bool)> setActive;
        InfinityStepsSlider& slider;
        juce::Button& toggle;
    };
    const Group groups[] = {
        { "pitch", [] (KSSequencer& l, std::uint8_t s) { l.setPitchInfinitySteps (s); },
          [] (KSSequencer& l, bool a) { l.setPitchInfinityActive (a); }, panel.pitchInfinitySteps, panel.pitchInfinityButton },
        { "volume", [] (KSSequencer& l, std::uint8_t s) { l.setVolumeInfinitySteps (s); },
          [] (KSSequencer& l, bool a) { l.setVolumeInfinityActive (a); }, panel.volumeInfinitySteps, panel.volumeInfinityButton },
        { "bend", [] (KSSequencer& l, std::uint8_t s) { l.setBendInfinitySteps (s); },
          [] (KSSequencer& l, bool a) { l.setBendInfinityActive (a); }, panel.bendInfinitySteps, panel.bendInfinityButton },
    };

    for (const auto& group : groups)
    {
        // The loop count is followed while the infinity is still off, so a change made beforehand
        // is already on the slider when it is switched on.
        group.setSteps (rig.lane (0), 5);
        EXPECT_EQ (group.slider.getValue(), 5.0) << group.name;

        // Show a wrong value first, so that the notification has to rewrite it.
        group.slider.setValue (9, juce::dontSendNotification);
        group.setActive (rig.lane (0), true);
        EXPECT_EQ (group.slider.getValue(), 5.0) << group.name << ": the loop count, not the lane's 32 steps";
        EXPECT_TRUE (group.toggle.getToggleState()) << group.name;

        group.setActive (rig.lane (0), false);
        EXPECT_FALSE (group.toggle.getToggleState()) << group.name;
    }
}

TEST (KSRiffViewOverlay, theModulationLanesShowTheFirstLaneTheirHeadersWrite)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    // The header's minimum is read afresh at every call, so the same lambda serves before and
    // after each change.
    const auto shownMin = [&panel] { return panel.volumeLane->getHeader().minSlider->valueSlider.getValue(); };

    // The lanes get the minimums 10 to 15, a different one each, so the number shown tells which
    // lane it came from.
    for (int i = 0; i < 6; ++i)
        rig.lane (i).getDice().setVolumeRange ({ 10 + i, 100 });

    EXPECT_EQ (shownMin(), 10.0) << "nothing selected: lane 0";

    // Bits 2 and 3 are set, counted from the lowest, so lane 2 is the first selected one and its
    // minimum of 12 appears.
    rig.model().setSelectedRiffsMask (0b001100);
    EXPECT_EQ (panel.getModulationSourceLane(), &rig.lane (2));
    EXPECT_EQ (shownMin(), 12.0) << "the selection changed: the first selected lane";

    // The lane shown before the selection must no longer have an effect, or its notification would
    // overwrite the values of lane 2.
    rig.lane (0).getDice().setVolumeRange ({ 30, 100 });
    EXPECT_EQ (shownMin(), 12.0) << "lane 0 is not the one shown";
    rig.lane (2).getDice().setVolumeRange ({ 33, 100 });
    EXPECT_EQ (shownMin(), 33.0);

    // The button shows the opposite of the lane's flag: a bypassed volume is a button that is off.
    rig.lane (2).setBypassVolume (true);
    EXPECT_FALSE (panel.volumeLane->getHeader().enableButton->getToggleState()) << "a bypass of the shown lane, not followed otherwise";
}

TEST (KSRiffViewOverlay, theResizerCornerOfTheEditorPassesClicks)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    // 32 px at 1024 x 768, the editor's bottom-right square, in the panel's coordinates.
    const auto corner = juce::Rectangle<int> (1024 - 32, 768 - 32, 32, 32) - panel.getPosition();
    EXPECT_FALSE (panel.hitTest (corner.getCentreX(), corner.getCentreY()));
    EXPECT_FALSE (panel.hitTest (corner.getX(), corner.getY()));
    // One pixel further left belongs to the panel again, which fixes the edge of the corner
    // exactly.
    EXPECT_TRUE (panel.hitTest (corner.getX() - 1, corner.getCentreY()));
    EXPECT_TRUE (panel.hitTest (10, 10));

    rig.resizeEditor (2048, 1536);
    // The corner grows with the editor: twice the size makes it 64 px. The panel's position is
    // subtracted because hitTest takes coordinates relative to the panel.
    const auto big = juce::Rectangle<int> (2048 - 64, 1536 - 64, 64, 64) - panel.getPosition();
    EXPECT_FALSE (panel.hitTest (big.getX(), big.getY()));
    EXPECT_TRUE (panel.hitTest (big.getX() - 1, big.getY()));

    // Without a parent its own corner.
    KSRiffViewOverlay alone (rig.model());
    alone.setSize (1024, 768);
    // At 1024 x 768 the corner starts at 992, 736, so 1010, 750 is inside it and 980, 750 is to
    // its left.
    EXPECT_FALSE (alone.hitTest (1010, 750));
    EXPECT_TRUE (alone.hitTest (980, 750));
}

TEST (KSRiffViewOverlay, hidingInMidiMappingModeEndsLearning)
{
    OverlayRig rig;
    auto& panel = *rig.panel;

    panel.setMidiMappingMode (true);
    auto* box = panel.getMappingBoxes (midiCommandIdOf ("overlay-random")).front();
    // Learning has to be in progress before the panel is hidden. Otherwise the last checks would
    // hold without hiding having done anything.
    panel.mappingBoxClicked (*box);
    ASSERT_EQ (rig.mapping().learnTarget.load(), midiCommandIdOf ("overlay-random"));

    // Hiding ends the mode itself, not just the current target. A target left behind would let the
    // next MIDI message be assigned with no panel on show to tell the user.
    panel.setVisible (false);
    EXPECT_FALSE (panel.isInMidiMappingMode());
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);
    EXPECT_FALSE (box->getToggleState());
    EXPECT_FALSE (box->isVisible());
}

TEST (KSRiffViewOverlay, leavesEveryListenerListWhenDestroyed)
{
    OverlayRig rig;
    // The shown riff is changed first, so the panel is destroyed while it follows a lane other
    // than the one it started with, and has to leave that one's list too.
    rig.panel->setRiffIndex (4);
    rig.panel.reset();

    // Notifications after the panel has gone reach nothing.
    for (int i = 0; i < 6; ++i)
    {
        rig.lane (i).setPitchInfinityActive (true);
        rig.lane (i).getDice().setPitchRange (30, 90);
        rig.lane (i).setBypassVolume (true);
    }

    rig.model().setSelectedRiffsMask (0b10);
    rig.mapping().setKeyForCommandId (midiCommandIdOf ("overlay-random"), 10);
    // There is nothing left to compare: the test passes by getting here, since a listener left
    // registered would be called after its destruction.
    SUCCEED();
}
