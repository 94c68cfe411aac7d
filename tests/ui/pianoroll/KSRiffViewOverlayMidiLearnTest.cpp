/*
 * Checks the boxes that the panel lays over its controls for MIDI learning. A box joins a command
 * to a target control; clicking it in mapping mode stores the command in the mapping's atomic
 * learnTarget, and the tests read the result both there and in the boxes' toggle states. Changes
 * made to the mapping directly must come back to the boxes as a visible or hidden remove button.
 * The placement test goes through all boxes after a layout and compares them with the controls
 * beneath.
 */
#include "RiffViewOverlayTestSupport.h"

#include <gtest/gtest.h>

#include <set>

// The piano-roll panel's own MIDI-learn boxes.

using overlaytest::OverlayRig;

TEST (KSRiffViewOverlayMidiLearn, makesOneBoxPerMappableControlAndNoneForFoldOrShowScale)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    auto& volume = panel.volumeLane->getHeader();
    auto& bend = panel.bendLane->getHeader();
    auto& stutter = panel.stutterLane->getHeader();

    // The table pairs a command with the control its box must cover. The volume lane has a
    // full-range command where the bend and stutter lanes have enable and amount. A new mappable
    // control needs a row here, or the comparison of the counts below fails.
    const std::pair<KSMidiCommandId, juce::Component*> expected[] = {
        { midiCommandIdOf ("overlay-pitch-infinity"), &panel.pitchInfinityButton },
        { midiCommandIdOf ("overlay-pitch-infinity-steps"), &panel.pitchInfinitySteps },
        { midiCommandIdOf ("overlay-volume-infinity"), &panel.volumeInfinityButton },
        { midiCommandIdOf ("overlay-volume-infinity-steps"), &panel.volumeInfinitySteps },
        { midiCommandIdOf ("overlay-bend-infinity"), &panel.bendInfinityButton },
        { midiCommandIdOf ("overlay-bend-infinity-steps"), &panel.bendInfinitySteps },
        { midiCommandIdOf ("overlay-volume-inc"), &panel.volumeOffset.getIncrementButton() },
        { midiCommandIdOf ("overlay-volume-dec"), &panel.volumeOffset.getDecrementButton() },
        { midiCommandIdOf ("overlay-fit-scale"), &panel.scaleFitButton },
        { midiCommandIdOf ("overlay-pitch-range-min"), &panel.lowestPitchContainer },
        { midiCommandIdOf ("overlay-pitch-range-max"), &panel.highestPitchContainer },
        { midiCommandIdOf ("overlay-pitch-scroll"), &panel.pitchScroll },
        { midiCommandIdOf ("overlay-pitch-zoom-in"), &panel.zoomInButton },
        { midiCommandIdOf ("overlay-pitch-zoom-out"), &panel.zoomOutButton },
        { midiCommandIdOf ("overlay-random"), &panel.diceButton },
        { midiCommandIdOf ("overlay-remix"), &panel.remixButton },
        { midiCommandIdOf ("overlay-transpose-up"), &panel.transposeUpButton },
        { midiCommandIdOf ("overlay-shift-right"), &panel.shiftRightButton },
        { midiCommandIdOf ("overlay-shift-left"), &panel.shiftLeftButton },
        { midiCommandIdOf ("overlay-transpose-down"), &panel.transposeDownButton },
        { midiCommandIdOf ("lane-volume-full-range"), &volume.fullRangeButton },
        { midiCommandIdOf ("lane-volume-min"), volume.minSlider.get() },
        { midiCommandIdOf ("lane-volume-max"), volume.maxSlider.get() },
        { midiCommandIdOf ("lane-volume-random"), &volume.randomizeButton },
        { midiCommandIdOf ("lane-volume-reset"), volume.resetButton.get() },
        { midiCommandIdOf ("lane-bend-enable"), bend.enableButton.get() },
        { midiCommandIdOf ("lane-bend-amount"), bend.amountSlider.get() },
        { midiCommandIdOf ("lane-bend-min"), bend.minSlider.get() },
        { midiCommandIdOf ("lane-bend-max"), bend.maxSlider.get() },
        { midiCommandIdOf ("lane-bend-random"), &bend.randomizeButton },
        { midiCommandIdOf ("lane-bend-reset"), bend.resetButton.get() },
        { midiCommandIdOf ("lane-stutter-enable"), stutter.enableButton.get() },
        { midiCommandIdOf ("lane-stutter-amount"), stutter.amountSlider.get() },
        { midiCommandIdOf ("lane-stutter-min"), stutter.minSlider.get() },
        { midiCommandIdOf ("lane-stutter-max"), stutter.maxSlider.get() },
        { midiCommandIdOf ("lane-stutter-random"), &stutter.randomizeButton },
        { midiCommandIdOf ("lane-stutter-reset"), stutter.resetButton.get() },
    };

    // The count finds a box whose command is not in the table; the loop below finds a missing,
    // doubled or misplaced one. Both are needed.
    EXPECT_EQ (panel.getMappingBoxes().size(), std::size (expected));

    for (const auto& [command, control] : expected)
    {
        const auto boxes = panel.getMappingBoxes (command);
        ASSERT_EQ (boxes.size(), 1u) << midiCommandList[findMidiCommandRow (command)].identifier;
        // Some lane controls are held by pointers that may be empty. Without this check a missing
        // control and a box without a target would compare as equal.
        EXPECT_NE (control, nullptr);
        EXPECT_EQ (boxes.front()->getTarget(), control) << midiCommandList[findMidiCommandRow (command)].identifier;
        // The boxes exist from the start but stay hidden, since mapping mode has not been switched
        // on here.
        EXPECT_FALSE (boxes.front()->isVisible());
    }

    EXPECT_TRUE (panel.getMappingBoxes (midiCommandIdOf ("overlay-fold")).empty());
    EXPECT_TRUE (panel.getMappingBoxes (midiCommandIdOf ("overlay-show-scale")).empty());

    // The panel already has its boxes at this point, so a further call must leave their number as
    // it was.
    panel.setupMidiMappingBoxes();
    EXPECT_EQ (panel.getMappingBoxes().size(), std::size (expected)) << "made once";
}

TEST (KSRiffViewOverlayMidiLearn, aClickedBoxIsTheOneTargetAndASecondClickEndsLearning)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    panel.setMidiMappingMode (true);

    auto* a = panel.getMappingBoxes (midiCommandIdOf ("overlay-random")).front();
    auto* b = panel.getMappingBoxes (midiCommandIdOf ("lane-bend-min")).front();

    panel.mappingBoxClicked (*a);
    EXPECT_TRUE (a->getToggleState());
    // The click has to reach the mapping as well as the box: learnTarget holds the command that is
    // being learned, and noMidiCommand when there is none.
    EXPECT_EQ (rig.mapping().learnTarget.load(), midiCommandIdOf ("overlay-random"));

    // A press on the box itself goes the same way.
    b->mouseDown (widgettest::mouseAt (*b, b->getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier));
    // The release carries no button modifier, and the press and release together count as one
    // click. Were both to toggle the box, it would end up off again.
    b->mouseUp (widgettest::mouseAt (*b, b->getLocalBounds().getCentre().toFloat(), {}));
    EXPECT_FALSE (a->getToggleState());
    EXPECT_TRUE (b->getToggleState());
    EXPECT_EQ (rig.mapping().learnTarget.load(), midiCommandIdOf ("lane-bend-min"));

    // Going through all boxes shows that b is the only one switched on, not merely that a was
    // switched off.
    for (auto* box : panel.getMappingBoxes())
        EXPECT_EQ (box->getToggleState(), box == b);

    // Clicking the box that is already the target is the way to cancel: it leaves no target, and
    // does not start learning again.
    panel.mappingBoxClicked (*b);
    EXPECT_FALSE (b->getToggleState());
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);

    // Learning is started once more so that switching the mode off has something to end. The
    // target, the toggle and the box's visibility all have to be reset by that one call.
    panel.mappingBoxClicked (*a);
    panel.setMidiMappingMode (false);
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand) << "mode off ends learning";
    EXPECT_FALSE (a->getToggleState());
    EXPECT_FALSE (a->isVisible());
}

TEST (KSRiffViewOverlayMidiLearn, boxesCoverTheirShowingControlsThroughEveryLayout)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    panel.setMidiMappingMode (true);

    // The layout gives the two pitch controls no room (the readout, the scroll and the zoom
    // show the range): there is nothing for their boxes to cover.
    const auto unplaced = std::set<juce::Component*> { &panel.lowestPitchContainer, &panel.highestPitchContainer };

    // The same check runs after each layout; the text passed in tells which size failed.
    const auto expectOverTheirControls = [&] (const char* when)
    {
        for (auto* box : panel.getMappingBoxes())
        {
            auto* target = box->getTarget();
            ASSERT_NE (target, nullptr);
            // The controls sit inside containers and lane headers, so their own bounds have other
            // origins. They are converted to the panel's coordinates before they are compared with
            // the box.
            EXPECT_EQ (box->getBounds(), rig.boundsInPanel (*target)) << when;
            EXPECT_EQ (box->isVisible(), unplaced.count (target) == 0) << when;
            // Two empty rectangles can be equal, so the bounds check alone would accept a control
            // that got no room. Only the two pitch containers may be empty.
            EXPECT_FALSE (box->getBounds().isEmpty() && unplaced.count (target) == 0) << when;
        }
    };

    expectOverTheirControls ("1024 x 768");
    rig.resizeEditor (2048, 1536);
    expectOverTheirControls ("2048 x 1536");

    // A hidden control, or one inside a hidden component, hides its box.
    panel.scaleFitButton.setVisible (false);
    panel.bendInfinityContainer.setVisible (false);
    // The boxes are read after a fresh layout. Hiding the one bend container must take both of its
    // boxes away, the button's and the steps', though neither control was hidden itself.
    panel.resized();
    EXPECT_FALSE (panel.getMappingBoxes (midiCommandIdOf ("overlay-fit-scale")).front()->isVisible());
    EXPECT_FALSE (panel.getMappingBoxes (midiCommandIdOf ("overlay-bend-infinity")).front()->isVisible());
    EXPECT_FALSE (panel.getMappingBoxes (midiCommandIdOf ("overlay-bend-infinity-steps")).front()->isVisible());
    // The pitch infinity box is the counterpart: its control was left alone, so its box has to
    // stay.
    EXPECT_TRUE (panel.getMappingBoxes (midiCommandIdOf ("overlay-pitch-infinity")).front()->isVisible());
}

TEST (KSRiffViewOverlayMidiLearn, theRemoveButtonShowsWhileTheCommandIsMapped)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    panel.setMidiMappingMode (true);
    const auto zoom = midiCommandIdOf ("overlay-pitch-zoom-in");
    auto* box = panel.getMappingBoxes (zoom).front();
    EXPECT_FALSE (box->removeButton.isVisible());

    ASSERT_TRUE (rig.mapping().setKeyForCommandId (zoom, 40));
    EXPECT_TRUE (box->removeButton.isVisible());
    // Middle C, key 60, is C3 in this numbering. Key 40 is 3 x 12 + 4, so it is the note E in
    // octave 3 - 2 = 1.
    EXPECT_EQ (box->getAssignmentText(), "E1");

    rig.mapping().removeMappingForCommandId (zoom);
    EXPECT_FALSE (box->removeButton.isVisible());

    // A whole-map change turns every box off and leaves the target alone.
    panel.mappingBoxClicked (*box);
    // The box was left as the learn target above and now gets a controller in place of a key, so
    // clear has both a remove button and a toggle state to reset.
    rig.mapping().setCCForCommandId (zoom, 20);
    EXPECT_TRUE (box->removeButton.isVisible());
    rig.mapping().clear();
    EXPECT_FALSE (box->removeButton.isVisible());
    EXPECT_FALSE (box->getToggleState());
}
