/*
 * Drives a whole sequencer page through its controls and callbacks and checks what reaches the
 * model, the six lanes and their dice. PageRig supplies the page together with its model, so a
 * test can edit on one side and read the other, or destroy the page and go on using the model.
 * Most tests count undo steps before and after an action; an action depth of 0 shows that a
 * gesture closed the step it opened. Edits differ in reach: some go to the selected lanes and
 * those linked to them, others to all six. Clicks that are posted need the message loop run before
 * their effect shows.
 */
#include "SequencerPanelTestSupport.h"

#include "LaneRowTestSupport.h"
#include "ScaleChooserTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using pagetest::PageRig;

namespace
{
    /** A slider gesture as the framework reports it: started, values, ended. */
    void drag (KSSequencerPanel& page, juce::Slider& slider, std::initializer_list<double> values)
    {
        // The start and end callbacks are called directly, because setValue alone reports a value
        // without a gesture. The page keeps one undo step open between the two.
        page.sliderDragStarted (&slider);

        // Synchronous notification makes the page handle each value before the next one is set, so
        // the intermediate values really pass through the handler.
        for (auto v : values)
            slider.setValue (v, juce::sendNotificationSync);

        page.sliderDragEnded (&slider);
    }

    void putNotesInEveryLane (PageRig& rig)
    {
        // Each lane gets its own pitch, 60 to 65, so lanes can be told apart when their contents
        // are compared.
        for (int i = 0; i < 6; ++i)
            rig.lane (i).appendNote (0, 2, (std::uint8_t) (60 + i), false, false, true);
    }

    /** Lanes 1 and 3 selected; lane 4 linked to lane 3. */
    void selectOneAndThreeWithFourLinked (PageRig& rig)
    {
        // The mask sets bits 1 and 3. Lane 4 isn't in it and is reached only through its link with
        // lane 3, so edits of this kind must touch lanes 1, 3 and 4 and leave 0, 2 and 5 alone.
        rig.lane (3).setLink (true);
        rig.lane (4).setLink (true);
        rig.model.setSelectedRiffsMask (0b001010);
    }
}

TEST (KSSequencerPanelHandlers, aSliderDragIsOneUndoStepThatUndoReverts)
{
    PageRig rig;
    auto& page = *rig.page;
    for (int i = 0; i < 6; ++i)
        rig.dice (i).setRootNotesPercent (10);
    selectOneAndThreeWithFourLinked (rig);
    // Counted after the setup, so that whatever the preparation recorded doesn't enter the
    // comparison.
    const auto steps = rig.undoSteps();

    // Three values in one gesture: a step for each value would give steps + 3, and one undo would
    // then return to 45 and not to 10.
    drag (page, *page.rootNotesSlider, { 30.0, 45.0, 60.0 });

    EXPECT_EQ (rig.undoSteps(), steps + 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.dice (i).getRootNotesPercent(), (i == 1 || i == 3 || i == 4) ? 60 : 10) << i;

    rig.model.getActionManager().undo();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.dice (i).getRootNotesPercent(), 10) << i;
}

TEST (KSSequencerPanelHandlers, pitchRangePushesTheOtherEndAndLocksAllSixLanesWithoutAStep)
{
    PageRig rig;
    auto& page = *rig.page;
    // Only lane 2 is selected, which shows that the pitch range ignores the selection: the checks
    // below expect the change in all six lanes.
    rig.model.setSelectedRiffsMask (0b000100);

    for (int i = 0; i < 6; ++i)
    {
        rig.dice (i).setPitchRange (48, 72);
        rig.dice (i).setPitchRangeLocked (false);
    }

    const auto steps = rig.undoSteps();
    // The start passes the end, 80 against 72, and takes it along, so the range shrinks to 80-80
    // and doesn't turn round. The change also sets the lock in each lane.
    page.pitchRangeStartSlider->setValue (80.0, juce::sendNotificationSync);

    EXPECT_EQ (page.pitchRangeEndSlider->getValue(), 80.0);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rig.dice (i).getPitchRange(), juce::Range<int> (80, 80)) << i;
        EXPECT_TRUE (rig.dice (i).isPitchRangeLocked()) << i;
    }

    // Set silently, so that only the next line's move of the end is handled. There the end drops
    // to 40, below the start at 50, and pulls the start down with it.
    page.pitchRangeStartSlider->setValue (50.0, juce::dontSendNotification);
    page.pitchRangeEndSlider->setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ (page.pitchRangeStartSlider->getValue(), 40.0);
    EXPECT_EQ (rig.dice (5).getPitchRange(), juce::Range<int> (40, 40));
    EXPECT_EQ (rig.undoSteps(), steps);

    // The lock button: one step over all six.
    page.pitchRangeLockButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (rig.undoSteps(), steps + 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (rig.dice (i).isPitchRangeLocked()) << i;
}

TEST (KSSequencerPanelHandlers, keyActsOnTheSelectedAndLinkedLanes)
{
    PageRig rig;
    auto& page = *rig.page;
    selectOneAndThreeWithFourLinked (rig);
    const auto steps = rig.undoSteps();

    // Combo ids count from 1 and keys from 0, so id 10 is key 9.
    page.rootKeyCombo->setSelectedId (10, juce::sendNotificationSync); // "A"

    EXPECT_EQ (rig.undoSteps(), steps + 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.lane (i).getScale().getKey(), (i == 1 || i == 3 || i == 4) ? 9 : 0) << i;
}

TEST (KSSequencerPanelHandlers, articulationWritesStaccatoAndLegatoAndTheSliderStays)
{
    PageRig rig;
    auto& page = *rig.page;
    selectOneAndThreeWithFourLinked (rig);
    // The slider displays one lane, the selected one, while an edit goes to several. The check
    // makes sure that this lane is among those edited.
    ASSERT_EQ (rig.model.getSelectedRiff(), 1);

    // The two percentages complement each other: 30 gives staccato 30 and legato 100 - 30 = 70.
    page.articulationSlider->setValue (30.0, juce::sendNotificationSync);

    for (int i : { 1, 3, 4 })
    {
        EXPECT_EQ (rig.dice (i).getStaccatoStepsPercent(), 30) << i;
        EXPECT_EQ (rig.dice (i).getLegatoStepsPercent(), 70) << i;
    }
    // Writing two settings must not push the slider to another value by way of a refresh, and the
    // flag for a running edit has to be cleared once the callback is over.
    EXPECT_EQ (page.articulationSlider->getValue(), 30.0);
    EXPECT_FALSE (page.articulationEditInProgress);
}

TEST (KSSequencerPanelHandlers, aFillMoveUnlinksTheFillFirst)
{
    PageRig rig;
    auto& page = *rig.page;
    rig.model.setLinkRootGhostFillRandomizationToMainRandom (true);
    // The button has to follow the model's flag first, otherwise the later check that it went off
    // would prove nothing.
    ASSERT_TRUE (page.fillLinkButton->getToggleState());
    const auto steps = rig.undoSteps();

    // The move clears the link and writes the fill to the six lanes, and both together count as
    // one undo step.
    page.fillSlider->setValue (40.0, juce::sendNotificationSync);

    EXPECT_FALSE (rig.model.getLinkRootGhostFillRandomizationToMainRandom());
    EXPECT_FALSE (page.fillLinkButton->getToggleState());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.dice (i).getRootGhostFillPercent(), 40) << i;
    EXPECT_EQ (rig.undoSteps(), steps + 1);

    // The LINK button writes the flag and opens no step.
    page.fillLinkButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (rig.model.getLinkRootGhostFillRandomizationToMainRandom());
    EXPECT_EQ (rig.undoSteps(), steps + 1);
}

TEST (KSSequencerPanelHandlers, divisionAndRateActOnTheModelWithoutAStep)
{
    PageRig rig;
    auto& page = *rig.page;
    const auto steps = rig.undoSteps();

    // The slider works in indices, 0, 1 and 2 for 4, 8 and 16 blocks. A half rounds up, so 1.5
    // becomes index 2, and the slider itself is moved to the rounded value.
    page.gategridDivisionSlider->setValue (1.5, juce::sendNotificationSync);
    EXPECT_EQ (rig.model.getNumGategridBlocks(), 16);
    EXPECT_EQ (page.gategridDivisionSlider->getValue(), 2.0);

    // The item is looked up by its text, so the test ties each label to its quantization number
    // and doesn't depend on the position in the list.
    for (const auto& [text, quantization] : { std::pair { "1/4", 5 }, { "1/16", 9 }, { "4/1", 0 }, { "1/64", 13 } })
    {
        const auto item = page.quantizationComboBox->getNumItems();
        for (int k = 0; k < item; ++k)
            if (page.quantizationComboBox->getItemText (k) == text)
                page.quantizationComboBox->setSelectedItemIndex (k, juce::sendNotificationSync);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ ((int) rig.lane (i).getQuantization(), quantization) << text << " lane " << i;
    }

    EXPECT_EQ (rig.undoSteps(), steps);
}

TEST (KSSequencerPanelHandlers, octaveSliderDiceAndReset)
{
    PageRig rig;
    auto& page = *rig.page;
    selectOneAndThreeWithFourLinked (rig);
    ASSERT_EQ (rig.model.getSelectedRiff(), 1);
    auto steps = rig.undoSteps();

    // An octave is 12 on the slider, and state 2 is the middle: 12 / 12 + 2 = 3. Lanes outside the
    // selection and its link stay at 2.
    page.globalOctaveSlider->setValue (12.0, juce::sendNotificationSync);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.lane (i).getOctaveState(), (i == 1 || i == 3 || i == 4) ? 3 : 2) << i;
    EXPECT_EQ (rig.model.getGlobalOctaveState(), 3);
    EXPECT_EQ (rig.undoSteps(), ++steps);

    // OCT. draws 0-4 for every lane; the model's state stays; the slider shows the selected lane.
    // A draw that gives every lane the octave it had already changes nothing, and the undo
    // history drops a step equal to the one before it (about one run in 800 draws one).
    std::set<int> drawn;
    std::array<int, 6> before {};
    // The comparison starts from the lanes as the slider edit left them, since the first draw
    // could already repeat them.
    for (int i = 0; i < 6; ++i)
        before[(std::size_t) i] = (int) rig.lane (i).getOctaveState();

    // With five states in six lanes there are 5 to the 6th = 15625 outcomes, so a repeat is rare
    // but possible in 20 clicks. Expecting a step only when the lanes changed keeps the test from
    // failing now and then.
    for (int click = 0; click < 20; ++click)
    {
        page.buttonClicked (page.octaveRandomButton.get());
        std::array<int, 6> after {};
        for (int i = 0; i < 6; ++i)
        {
            const auto state = (int) rig.lane (i).getOctaveState();
            EXPECT_GE (state, 0);
            EXPECT_LE (state, 4);
            drawn.insert (state);
            after[(std::size_t) i] = state;
        }
        if (after != before)
            ++steps;
        before = after;
        // The inverse of the slider's mapping for the selected lane 1: state 0 shows -24, state 2
        // shows 0 and state 4 shows 24.
        EXPECT_EQ (page.globalOctaveSlider->getValue(), rig.lane (1).getOctaveState() * 12.0 - 24.0);
    }
    // Bounds alone would also pass for a button that kept writing one constant; more than one
    // state seen shows that it draws.
    EXPECT_GT (drawn.size(), 1u);
    EXPECT_EQ (rig.model.getGlobalOctaveState(), 3);
    EXPECT_EQ (rig.undoSteps(), steps);

    // The reset covers more than the dice does: besides the six lanes it also returns the model's
    // own octave state and the slider to the middle.
    page.buttonClicked (page.octaveResetButton.get());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.lane (i).getOctaveState(), 2) << i;
    EXPECT_EQ (rig.model.getGlobalOctaveState(), 2);
    EXPECT_EQ (page.globalOctaveSlider->getValue(), 0.0);
}

TEST (KSSequencerPanelHandlers, blockPlaybackRangeBecomesEachLanesSteps)
{
    PageRig rig;
    auto& page = *rig.page;
    // 32 steps over 8 blocks make 4 steps a block, the factor behind the numbers in the cases
    // below.
    rig.model.setNumGategridBlocks (8);
    for (int i = 0; i < 6; ++i)
        rig.lane (i).setStepsCount (32);

    struct Case { int first, end, start, last; };
    // The end block is exclusive and the last step inclusive: 1 to 6 gives 1 x 4 = 4 and 6 x 4 - 1
    // = 23. An empty range 5 to 5 keeps one block, 20 to 23. Out of range values are limited, so 9
    // to 20 becomes the last block, 28 to 31.
    for (const auto& c : { Case { 1, 6, 4, 23 }, Case { 5, 5, 20, 23 }, Case { -3, 0, 0, 3 }, Case { 9, 20, 28, 31 } })
    {
        const auto steps = rig.undoSteps();
        page.applyGategridBlockPlaybackRange (c.first, c.end);

        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (rig.lane (i).getRange().start, c.start) << c.first << "-" << c.end << " lane " << i;
            EXPECT_EQ (rig.lane (i).getRange().end, c.last) << c.first << "-" << c.end << " lane " << i;
        }

        // One call writes six lanes and may add at most one step; an upper bound also allows for a
        // call that changes nothing.
        EXPECT_LE (rig.undoSteps(), steps + 1);
    }

    // The length text's change reaches it too.
    page.gategridLengthText->onRangeChange (2, 4);
    EXPECT_EQ (rig.lane (0).getRange().start, 8);
    EXPECT_EQ (rig.lane (0).getRange().end, 15);
}

TEST (KSSequencerPanelHandlers, tuneStaysWithinTheLanesLimit)
{
    PageRig rig;
    auto& page = *rig.page;
    // Starts at the upper limit, so the next step up has nowhere to go and must leave both the
    // lane and the text as they are.
    rig.lane (0).setTuneOffset (24, true);
    const auto steps = rig.undoSteps();

    page.tuneControl->onRight();
    EXPECT_EQ (rig.lane (0).getTuneOffset(), 24);
    EXPECT_EQ (page.tuneControl->getValueText(), "+24");

    page.tuneControl->onLeft();
    EXPECT_EQ (rig.lane (0).getTuneOffset(), 23);
    EXPECT_EQ (page.tuneControl->getValueText(), "+23");
    EXPECT_EQ (rig.lane (1).getTuneOffset(), 0);
    EXPECT_GE (rig.undoSteps(), steps + 1);
}

TEST (KSSequencerPanelHandlers, complexityCyclesAndItsNewBlocksAreOneUndoStep)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& model = rig.model;
    model.setNumGategridBlocks (16);
    model.setSelectedRiffsMask (0b000001); // the blocks of lane 0 only
    model.setGategridComplexity (KSManager::GategridComplexity::high);

    // The cycle is set to high beforehand, so the first click wraps round to low and click % 3
    // indexes both tables.
    const std::array expected { KSManager::GategridComplexity::low, KSManager::GategridComplexity::medium,
                                KSManager::GategridComplexity::high };
    const std::array texts { "LOW", "MED", "HIGH" };
    bool changedOnce = false;

    // New blocks are drawn at random, so a click may record no step (nothing changed) or one
    // step whose change lies outside the active flags: click until a step is recorded, then
    // undo it and find the blocks as they were.
    for (int click = 0; click < 12; ++click)
    {
        // Taken anew for each click, because undo has to return to the blocks just before the
        // recorded step, not to those at the start of the test.
        const auto blocksBefore = rig.lane (0).getGategridBlockActiveFlags();
        const auto steps = rig.undoSteps();
        page.gategridComplexityButton->onClick();

        EXPECT_EQ (model.getGategridComplexity(), expected[(size_t) click % 3]);
        EXPECT_EQ (page.gategridComplexityButton->getButtonText(), texts[(size_t) click % 3]);

        const auto added = rig.undoSteps() - steps;
        ASSERT_LE (added, 1u) << click;

        if (rig.lane (0).getGategridBlockActiveFlags() != blocksBefore)
        {
            EXPECT_EQ (added, 1u) << "a change of the blocks is undoable, click " << click;
        }

        if (added == 1u)
        {
            changedOnce = true;
            // Read before the undo, since the setting isn't part of what undo restores: the blocks
            // go back while the complexity keeps the value the click gave it.
            const auto complexity = model.getGategridComplexity();
            model.getActionManager().undo();
            EXPECT_EQ (rig.lane (0).getGategridBlockActiveFlags(), blocksBefore);
            EXPECT_EQ (model.getGategridComplexity(), complexity) << "the setting stays";
            break;
        }
    }

    // Without this the loop could end with no step recorded, and the undo check would have been
    // skipped unnoticed.
    EXPECT_TRUE (changedOnce);
}

TEST (KSSequencerPanelHandlers, modeButtonFlipsThePlayMode)
{
    PageRig rig;
    auto& page = *rig.page;
    rig.model.setGategridPlayMode (KSManager::GategridMode::mono);
    const auto steps = rig.undoSteps();

    // triggerClick only posts the click, so the handler runs when the messages are delivered on
    // the next line. Checking straight away would still see mono.
    page.gategridModeButton->triggerClick();
    pagetest::deliverMessages();

    EXPECT_EQ (rig.model.getGategridMode(), KSManager::GategridMode::poly);
    EXPECT_EQ (page.gategridModeButton->getButtonText(), "POLY");
    EXPECT_TRUE (page.gategridModeButton->getToggleState());
    EXPECT_EQ (rig.undoSteps(), steps);
}

TEST (KSSequencerPanelHandlers, eraseRule)
{
    struct Case
    {
        bool allMode;
        std::uint8_t mask;
        std::vector<bool> erased;
    };

    // In all mode the mask is ignored. Otherwise the mask picks the lanes, 0b001010 being lanes 1
    // and 3, and an empty mask counts as every lane.
    for (const auto& c : { Case { true, 0b000100, { true, true, true, true, true, true } },
                           Case { false, 0b001010, { false, true, false, true, false, false } },
                           Case { false, 0, { true, true, true, true, true, true } } })
    {
        // A fresh rig for each case, because erased notes and the recorded step would otherwise
        // carry over into the next one.
        PageRig rig;
        putNotesInEveryLane (rig);
        rig.model.setSelectedRiffsMask (c.mask);
        rig.model.setAllMode (c.allMode, true); // forced: the flag alone, the selection stays
        // Confirms that switching the mode didn't widen the selection; otherwise the first case
        // would erase six lanes because of the mask and say nothing about the mode.
        ASSERT_EQ (rig.model.getSelectedRiffsMask(), c.mask);
        const auto steps = rig.undoSteps();

        rig.page->eraseButton->onClick();

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (rig.lane (i).getNotes().empty(), c.erased[(size_t) i]) << "mask " << (int) c.mask << " lane " << i;
        // However many lanes are emptied, the erase is a single step.
        EXPECT_EQ (rig.undoSteps(), steps + 1);
    }
}

TEST (KSSequencerPanelHandlers, bypassToggleSetsTheSelectedAndLinkedLanesAndStays)
{
    PageRig rig;
    auto& page = *rig.page;
    // Lanes 1 and 2 are linked and only lane 1 is selected, so lane 2 can change only through the
    // link and lane 0 must stay as it is.
    rig.lane (1).setLink (true);
    rig.lane (2).setLink (true);
    rig.model.setSelectedRiffsMask (0b000010);
    rig.model.setSelectedRiff (1);
    const auto steps = rig.undoSteps();

    // The toggle shows the opposite of the setting: off means that articulation is bypassed. The
    // state is set silently and onClick called by hand, which is the order a real click produces.
    page.bypassArticulationToggle->setToggleState (false, juce::dontSendNotification);
    page.bypassArticulationToggle->onClick();

    EXPECT_TRUE (rig.dice (1).isBypassArticulation());
    EXPECT_TRUE (rig.dice (2).isBypassArticulation());
    EXPECT_FALSE (rig.dice (0).isBypassArticulation());
    // The handler's refresh must not flip the toggle back, so its state is checked again after the
    // lanes were written.
    EXPECT_FALSE (page.bypassArticulationToggle->getToggleState());
    EXPECT_EQ (rig.undoSteps(), steps + 1);

    page.bypassArticulationToggle->setToggleState (true, juce::dontSendNotification);
    page.bypassArticulationToggle->onClick();
    EXPECT_FALSE (rig.dice (1).isBypassArticulation());
    EXPECT_FALSE (rig.dice (2).isBypassArticulation());
}

TEST (KSSequencerPanelHandlers, gategridButtonsAndTheirSteps)
{
    PageRig rig;
    auto& page = *rig.page;
    rig.model.setNumGategridBlocks (8);
    // A lock in one lane is enough to see the reset work; the step count is taken afterwards, so
    // this setup isn't part of it.
    rig.lane (2).setGategridBlockLocked (3, true);
    auto steps = rig.undoSteps();

    page.resetLocksButton->setToggleState (false, juce::dontSendNotification);
    page.buttonClicked (page.resetLocksButton.get());
    EXPECT_FALSE (rig.lane (2).getGategridBlockLocks()[3]);
    EXPECT_EQ (rig.undoSteps(), ++steps);

    // Lock mode is a state of the page that it passes on to its lane views. No lane data changes,
    // so no step is recorded.
    page.gategridLockButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (page.gategridLockMode);
    for (auto& view : page.gategridViews)
        EXPECT_TRUE (view->blockLockMode);
    EXPECT_EQ (rig.undoSteps(), steps);

    page.linkGategridRandomButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (rig.model.getLinkGategridRandomizationToMainRandom());
    EXPECT_EQ (rig.undoSteps(), steps);

    // Segment 2 stands for the multiplier 1.0. An index of -1, no segment selected, must leave it
    // there.
    page.playbackSpeedToggle->onSelectionChange (2);
    EXPECT_DOUBLE_EQ (rig.model.getGlobalPlaybackSpeedMultiplier(), 1.0);
    page.playbackSpeedToggle->onSelectionChange (-1);
    EXPECT_DOUBLE_EQ (rig.model.getGlobalPlaybackSpeedMultiplier(), 1.0);
}

TEST (KSSequencerPanelHandlers, infinityGesturesAndSteps)
{
    PageRig rig;
    auto& page = *rig.page;
    auto steps = rig.undoSteps();

    // The riff controller's gesture is one step for all its changes.
    auto* riff = page.riffInfinityController.get();
    // The two state changes lie between one start and one end. Calls for this controller must
    // reach the riff's settings and not the grid's, so the sender is passed each time.
    page.infinityDragStarted (riff);
    page.infinityStateChanged (riff, KSInfinityMode::infinity, 5, true);
    page.infinityStateChanged (riff, KSInfinityMode::infinity, 6, true);
    page.infinityDragEnded (riff);
    EXPECT_EQ (rig.model.getRiffInfinitySteps(), 6);
    EXPECT_TRUE (rig.model.isRiffInfinityActive());
    EXPECT_EQ (rig.undoSteps(), steps + 1);
    EXPECT_EQ (rig.model.getActionManager().getDepth(), 0);

    // The grid controller's subdivision is normalised and written first.
    auto* grid = page.gategridInfinityController.get();
    // 3 isn't kept as a subdivision and becomes 4. Both the controller's own field and the model
    // have to show the corrected value, or display and playback would disagree.
    grid->subdivision = 3;
    page.infinityDragStarted (grid);
    page.infinityStateChanged (grid, KSInfinityMode::infinity, 2, false);
    page.infinityDragEnded (grid);
    EXPECT_EQ (grid->subdivision, 4);
    EXPECT_EQ (rig.model.getGategridInfinitySubdivision(), 4);
    EXPECT_EQ (rig.model.getGategridInfinitySteps(), 2);
    EXPECT_EQ (rig.model.getActionManager().getDepth(), 0);
}

// A drag whose end never comes keeps no step open past the moment the gesture is lost: the
// next gesture (another control's, or one of the same kind) is a step of its own, and the page
// hidden mid-drag closes the step.
TEST (KSSequencerPanelHandlers, aDragWhoseEndNeverComesLeavesTheNextGestureItsOwnStep)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& history = rig.model.getActionManager();
    selectOneAndThreeWithFourLinked (rig);
    const auto steps = rig.undoSteps();

    page.sliderDragStarted (page.rootNotesSlider);
    page.rootNotesSlider->setValue (30.0, juce::sendNotificationSync);
    // No sliderDragEnded: the riff infinity gesture starts.
    auto* riff = page.riffInfinityController.get();
    // Starting the second gesture closes the step the slider left open. If it joined that step
    // instead, the count would rise by 1 and not by 2.
    page.infinityDragStarted (riff);
    page.infinityStateChanged (riff, KSInfinityMode::infinity, 5, true);
    page.infinityDragEnded (riff);
    EXPECT_EQ (history.getDepth(), 0);
    EXPECT_EQ (rig.undoSteps(), steps + 2);

    // Undoing the infinity gesture leaves the slider's edit.
    history.undo();
    // Only the infinity step was undone. Had the two gestures shared a step, the slider's 30 would
    // be gone as well.
    EXPECT_EQ (rig.dice (1).getRootNotesPercent(), 30);

    page.sliderDragStarted (page.rootNotesSlider);
    page.rootNotesSlider->setValue (45.0, juce::sendNotificationSync);
    // Hiding the page ends the open step at once, without waiting for the slider's end callback.
    page.setVisible (false);
    EXPECT_EQ (history.getDepth(), 0) << "hidden mid-drag";
    page.setVisible (true);
    page.sliderDragEnded (page.rootNotesSlider); // a late end closes nothing more
    EXPECT_EQ (history.getDepth(), 0);
}

TEST (KSSequencerPanelHandlers, exportAllByClickAndByDrag)
{
    PageRig rig;
    rowtest::RecordingExportPlatform platform;
    auto& page = *rig.page;
    putNotesInEveryLane (rig);
    // The recorder stands in for the file dialog and the drag: answer is the file the dialog
    // returns. Its folder is created before the export, which has to write into it.
    platform.answer = platform.temporaryFolder.getFile().getChildFile ("all.mid");
    platform.temporaryFolder.getFile().createDirectory();

    page.exportAllButton->clickAction();
    ASSERT_EQ (platform.dialogs.size(), 1u);
    EXPECT_EQ (platform.dialogs[0].title, "Export all riffs as MIDI");
    EXPECT_TRUE (platform.dialogs[0].proposed.getFileName().startsWith ("ostrel_all_riffs_"));
    EXPECT_TRUE (platform.answer.existsAsFile());

    // A drag writes its own file and hands over the path, without asking for a name; that is why
    // the dialog count below is still 1.
    page.exportAllButton->dragAction (*page.exportAllButton);
    ASSERT_EQ (platform.drags.size(), 1u);
    EXPECT_TRUE (juce::File (platform.drags[0][0]).existsAsFile());
    EXPECT_EQ (platform.dialogs.size(), 1u);
}

//==============================================================================
// The click outside the open scale chooser

TEST (KSSequencerPanelHandlers, aPressOutsideTheOpenChooserCancelsAndClosesIt)
{
    PageRig rig;
    auto& page = *rig.page;
    putNotesInEveryLane (rig);
    const auto before = choosertest::captureLanes (rig.model);
    const auto steps = rig.undoSteps();

    // Opening already puts the chooser into its pending state, before a scale has been picked, so
    // closing it must go through cancel or confirm.
    page.scaleTypeButton->setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (page.scalePopup->isVisible());
    ASSERT_TRUE (page.scalePopup->hasPendingChanges());

    // A preview of another scale, as a click in the grid makes it.
    page.scalePopup->getScaleGrid().getFactoryButton (4).triggerClick();
    pagetest::deliverMessages();
    // The preview must really have altered the lanes; without this check, finding them unchanged
    // after the cancel would prove nothing.
    ASSERT_FALSE (choosertest::captureLanes (rig.model) == before);

    // Presses on the button and in the chooser leave it open.
    page.mouseDown (widgettest::mouseAt (*page.scaleTypeButton, { 2.0f, 2.0f }));
    page.mouseDown (widgettest::mouseAt (page.scalePopup->getCloseButton(), { 1.0f, 1.0f }));
    pagetest::deliverMessages();
    EXPECT_TRUE (page.scaleTypeButton->getToggleState());
    EXPECT_TRUE (page.scalePopup->hasPendingChanges());

    // A press on another component: the preview goes at once, CLOSE is clicked when the
    // message loop runs, and through it the scale button.
    page.mouseDown (widgettest::mouseAt (*page.gategridViews[2], { 3.0f, 3.0f }));
    // Two stages: the lanes are restored within the press itself, while the button is still on
    // because the closing click is only posted.
    EXPECT_TRUE (choosertest::captureLanes (rig.model) == before);
    EXPECT_TRUE (page.scaleTypeButton->getToggleState());

    // The close passes through one click that leads to another, so a single delivery may not be
    // enough. The limit of 10 keeps a failure from looping for ever.
    for (int i = 0; i < 10 && page.scaleTypeButton->getToggleState(); ++i)
        pagetest::deliverMessages();

    EXPECT_FALSE (page.scaleTypeButton->getToggleState());
    EXPECT_FALSE (page.scalePopup->hasPendingChanges());
    EXPECT_TRUE (choosertest::captureLanes (rig.model) == before);
    // Preview and cancel together leave no trace in the undo history.
    EXPECT_EQ (rig.undoSteps(), steps);

    // A press on the page itself reaches it twice (the page pressed, the desktop's
    // listener): one close, and the chooser stays closed.
    page.scaleTypeButton->setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (page.scalePopup->hasPendingChanges());
    const auto onPage = widgettest::mouseAt (page, { 1.0f, 1.0f });
    page.mouseDown (onPage);
    page.mouseDown (onPage);

    // No early exit this time: a second posted close could switch the button on again, and running
    // the ten rounds to the end gives that the chance to show.
    for (int i = 0; i < 10; ++i)
        pagetest::deliverMessages();

    EXPECT_FALSE (page.scaleTypeButton->getToggleState());
    EXPECT_FALSE (page.scalePopup->hasPendingChanges());

    // Closed: a press anywhere does nothing.
    page.mouseDown (widgettest::mouseAt (*page.gategridViews[2], { 3.0f, 3.0f }));
    pagetest::deliverMessages();
    EXPECT_FALSE (page.scaleTypeButton->getToggleState());
}

//==============================================================================
// The small controls and the formatters

TEST (KSSequencerPanelControls, textsOfTheFormattersAndSliders)
{
    EXPECT_EQ (KSSequencerPanel::pitchText (0), "C-2");
    // Twelve notes make an octave and numbering starts at -2: 60 / 12 - 2 = 3, so 60 is C3. 127 is
    // 10 octaves and 7 semitones, G8, and larger notes are limited to it.
    EXPECT_EQ (KSSequencerPanel::pitchText (60), "C3");
    EXPECT_EQ (KSSequencerPanel::pitchText (61), "C#3");
    EXPECT_EQ (KSSequencerPanel::pitchText (127), "G8");
    EXPECT_EQ (KSSequencerPanel::pitchText (200), "G8");
    EXPECT_EQ (KSSequencerPanel::percentText (0), "0%");
    EXPECT_EQ (KSSequencerPanel::percentText (100), "100%");
    // Percentages aren't limited: a negative value is printed as it is.
    EXPECT_EQ (KSSequencerPanel::percentText (-3), "-3%");

    GategridDivisionSlider division;
    // Values are rounded to an index with halves going up and then limited to 0-2: 0.5 gives index
    // 1, "8", and 9.0 gives index 2, "16".
    for (const auto& [value, text] : { std::pair { 1.49, "8" }, { 1.5, "16" }, { -3.0, "4" }, { 0.5, "8" }, { 9.0, "16" } })
        EXPECT_EQ (division.getTextFromValue (value), text) << value;

    OctaveValueSlider octave;
    // Halves go to the even number here, unlike in the division slider: 0.5 becomes 0 and 1.5
    // becomes 2. The plus sign is written for positive values only.
    for (const auto& [value, text] : { std::pair { -24.0, "-24" }, { 0.0, "0" }, { 12.0, "+12" }, { 0.5, "0" }, { 1.5, "+2" } })
        EXPECT_EQ (octave.getTextFromValue (value), text) << value;
}

TEST (KSSequencerPanelControls, octaveWheelMovesOneOctavePerEvent)
{
    kstest::HeadlessDesktopComponent window (200, 200);
    OctaveValueSlider octave;
    octave.setSliderStyle (juce::Slider::LinearVertical);
    octave.setRange (-24.0, 24.0, 12.0);
    window.addAndMakeVisible (octave);
    octave.setBounds (0, 0, 40, 120);

    int notified = 0;
    octave.onValueChange = [&] { ++notified; };

    const auto wheel = [&] (float dx, float dy) {
        juce::MouseWheelDetails d {};
        d.deltaX = dx;
        d.deltaY = dy;
        octave.mouseWheelMove (widgettest::mouseAt (octave, { 20.0f, 60.0f }, {}), d);
    };

    // At the top of the range an upward event, however strong, must not leave the range or wrap
    // round.
    octave.setValue (24.0, juce::dontSendNotification);
    wheel (0.0f, 5.0f);
    EXPECT_EQ (octave.getValue(), 24.0);

    octave.setValue (0.0, juce::dontSendNotification);
    // Only the direction counts: a delta as small as 0.01 moves a full 12. The single notification
    // also shows that the event at the limit above sent none.
    wheel (0.0f, -0.01f);
    EXPECT_EQ (octave.getValue(), -12.0);
    EXPECT_EQ (notified, 1);

    wheel (0.0f, 0.02f);
    EXPECT_EQ (octave.getValue(), 0.0);

    wheel (0.3f, 0.0f); // sideways only: the ordinary slider handling
    // Only a bound is checked, as the ordinary handling decides whether a sideways event moves the
    // value at all.
    EXPECT_LE (std::abs (octave.getValue()), 12.0);
}

TEST (KSSequencerPanelControls, rangeSliderAnswersOnlyAtItsThumbs)
{
    GategridRangeSlider slider;
    slider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    slider.setRange (0.0, 8.0, 1.0);
    slider.setMinAndMaxValues (2.0, 6.0, juce::dontSendNotification);
    slider.setBounds (0, 0, 200, 30);

    // r = 3, pad = 14, boxes 3.6 + ... : thumbs at x 50 and 150, track y 19.
    const auto ty = 30 - 8 - 3;
    // The thumbs can be caught from their outer sides too, x 40 and x 160, whereas the stretch
    // between them and the space above are left to whatever lies behind the slider.
    EXPECT_TRUE (slider.hitTest (40, ty));   // just left of the minimum thumb
    EXPECT_TRUE (slider.hitTest (152, ty));  // on the maximum thumb
    EXPECT_TRUE (slider.hitTest (160, ty));  // beyond it, on the outer side
    EXPECT_FALSE (slider.hitTest (100, ty)); // between the thumbs
    EXPECT_FALSE (slider.hitTest (150, 2));  // above the thumbs

    // With no width there is no room for thumbs, and the test must answer false without depending
    // on a division by the width.
    slider.setBounds (0, 0, 0, 30);
    EXPECT_FALSE (slider.hitTest (0, 0));
}

TEST (KSSequencerPanelControls, divisionDragOf32PixelsCoversTheWholeRange)
{
    PageRig rig;
    auto& division = *rig.page->gategridDivisionSlider;
    division.setBounds (0, 0, 30, 60);
    division.setValue (0.0, juce::dontSendNotification);
    const juce::Point<float> press { 15.0f, 40.0f };

    division.mouseDown (widgettest::mouseAt (division, press));
    // Two steps of the index over 32 px are 16 px each, so 16 px upwards lead from 0 to 1. The
    // model follows during the drag, before the button is released.
    division.mouseDrag (widgettest::mouseAt (division, press.translated (0.0f, -16.0f), juce::ModifierKeys::leftButtonModifier, 1, true, press));
    EXPECT_EQ (division.getValue(), 1.0);
    EXPECT_EQ (rig.model.getNumGategridBlocks(), 8);
    // 40 px would be index 2.5, which is held at the top of the range, 2.
    division.mouseDrag (widgettest::mouseAt (division, press.translated (0.0f, -40.0f), juce::ModifierKeys::leftButtonModifier, 1, true, press));
    EXPECT_EQ (division.getValue(), 2.0);
    division.mouseUp (widgettest::mouseAt (division, press.translated (0.0f, -40.0f), {}, 1, true, press));

    EXPECT_EQ (rig.model.getNumGategridBlocks(), 16);
    EXPECT_EQ (rig.model.getActionManager().getDepth(), 0);
}

TEST (KSSequencerPanelHandlers, refreshesTakeNoLockWhileAnotherThreadHoldsTheCallbackLock)
{
    PageRig rig;
    auto& page = *rig.page;
    std::atomic<bool> held { false }, done { false };

    std::thread audio ([&] {
        const juce::ScopedLock sl (rig.processor.processor.getCallbackLock());
        held = true;

        // Waits for done, but at most 500 x 10 ms = 5 s, so that the thread ends and join returns
        // even if a refresh were to block on the lock.
        for (int i = 0; i < 500 && ! done; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    });

    // The refreshes must not begin before the other thread owns the lock, or they would run
    // without any contention.
    while (! held)
        std::this_thread::yield();

    page.updateCommonControlsForSequencer (page.getSelectedLane());
    page.updateGategridControls();
    page.selectedRiffChanged (0);
    page.selectionChanged (0);
    page.globalPlaybackSpeedChanged (1.0);
    page.userScalesUpdated();
    // Still held: none of it waited for the lock.
    EXPECT_TRUE (held);
    // Setting done releases the other thread from its waiting loop; join on the next line depends
    // on that.
    const auto finishedWhileHeld = ! done.exchange (true);
    audio.join();
    EXPECT_TRUE (finishedWhileHeld);
}

TEST (KSSequencerPanel, destroyedWithAPreviewOpenLeavesTheLanesAsTheyWere)
{
    PageRig rig;
    for (int i = 0; i < 6; ++i)
        rig.lane (i).appendNote ((std::uint8_t) i, 2, (std::uint8_t) (61 + i), false, false, true);
    const auto before = choosertest::captureLanes (rig.model);
    const auto listeners = rig.model.getNumListeners();

    rig.page->scaleTypeButton->setToggleState (true, juce::sendNotificationSync);
    rig.page->scalePopup->getScaleGrid().getFactoryButton (6).triggerClick();
    pagetest::deliverMessages();
    // Ensures that there is a preview to take back when the page is destroyed.
    ASSERT_FALSE (choosertest::captureLanes (rig.model) == before);

    // Only the page goes. The model lives on in the rig, so the lanes can be compared after the
    // page's destructor has withdrawn the preview.
    rig.page.reset();
    pagetest::deliverMessages();

    EXPECT_TRUE (choosertest::captureLanes (rig.model) == before);
    // The page and its parts must have removed themselves as listeners, or the model would later
    // call into destroyed objects.
    EXPECT_LT (rig.model.getNumListeners(), listeners);
}

TEST (KSSequencerPanelHandlers, shuffleStepsOnlyWithItsGesture)
{
    PageRig rig;
    auto& page = *rig.page;
    selectOneAndThreeWithFourLinked (rig);
    const auto steps = rig.undoSteps();

    // A value without a start and end callback reaches the lanes but records no step; for this
    // slider the step belongs to the gesture.
    page.shuffleSlider->setValue (40.0, juce::sendNotificationSync);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.lane (i).getShuffle(), (i == 1 || i == 3 || i == 4) ? 40 : 0) << i;
    EXPECT_EQ (rig.undoSteps(), steps);

    // A double click returns to 0 inside the gesture's step.
    page.shuffleSlider->mouseDoubleClick (widgettest::mouseAt (*page.shuffleSlider, { 1.0f, 1.0f }, {}, 2));
    EXPECT_EQ (rig.lane (3).getShuffle(), 0);
    EXPECT_EQ (rig.undoSteps(), steps + 1);
    EXPECT_EQ (rig.model.getActionManager().getDepth(), 0);
}

TEST (KSSequencerPanelHandlers, clickActionsAreOneUndoStepEach)
{
    PageRig rig;
    auto& page = *rig.page;
    putNotesInEveryLane (rig);
    rig.model.setNumGategridBlocks (8);
    // Only lane 0 is selected, which lets lane 1 serve as the untouched comparison further down.
    rig.model.setSelectedRiffsMask (0b000001);

    const std::vector<std::pair<const char*, std::function<void()>>> actions {
        { "riff shift left", page.shiftControl->onLeft },
        { "riff shift right", page.shiftControl->onRight },
        { "gategrid shift left", page.gategridShiftControl->onLeft },
        { "gategrid shift right", page.gategridShiftControl->onRight },
        { "gategrid dice", page.gategridRandomButton->onClick },
    };

    // Each closes what it opened; an action that changed nothing leaves no step (the
    // history drops a snapshot equal to the last).
    for (const auto& [name, action] : actions)
    {
        const auto steps = rig.undoSteps();
        action();
        // An upper bound, since the dice may draw the blocks that are there already. The depth is
        // checked in either case, because an action without effect must close its step too.
        EXPECT_LE (rig.undoSteps(), steps + 1) << name;
        EXPECT_EQ (rig.model.getActionManager().getDepth(), 0) << name;
    }

    // The riff shift moves the selected lane's notes one step, one step that undo reverts.
    const auto notesBefore = rig.lane (0).getNotes();
    const auto otherLane = rig.lane (1).getNotes();
    const auto steps = rig.undoSteps();
    page.shiftControl->onRight();
    // Repeated on its own with exact counts: the loop above would also pass for a button that did
    // nothing.
    EXPECT_FALSE (rig.lane (0).getNotes() == notesBefore);
    EXPECT_TRUE (rig.lane (1).getNotes() == otherLane);
    EXPECT_EQ (rig.undoSteps(), steps + 1);
    rig.model.getActionManager().undo();
    EXPECT_TRUE (rig.lane (0).getNotes() == notesBefore);
}

TEST (KSSequencerPanel, aCloseStillPostedWhenThePageGoesDoesNothing)
{
    PageRig rig;
    putNotesInEveryLane (rig);
    const auto before = choosertest::captureLanes (rig.model);

    rig.page->scaleTypeButton->setToggleState (true, juce::sendNotificationSync);
    rig.page->scalePopup->getScaleGrid().getFactoryButton (5).triggerClick();
    pagetest::deliverMessages();
    // This press restores the lanes and posts the close. The messages are deliberately not
    // delivered before the page is destroyed, so the close is still waiting at that point.
    rig.page->mouseDown (widgettest::mouseAt (*rig.page->gategridViews[0], { 2.0f, 2.0f }));

    rig.page.reset();

    // Now the posted close comes up with its page gone. It has to notice that and do nothing;
    // touching the page would be a use after free.
    for (int i = 0; i < 5; ++i)
        pagetest::deliverMessages();

    EXPECT_TRUE (choosertest::captureLanes (rig.model) == before);
}

//==============================================================================
// Undo and redo of the page's edits of settings that the lanes' snapshots leave out.

TEST (KSSequencerPanelHandlers, aLengthDragOrABypassClickIsUndoneAndRedone)
{
    struct Case
    {
        // Each case carries the edit to make, a way to read the setting back as a number, and its
        // values before and after, so the same undo and redo sequence serves settings of different
        // types.
        const char* name;
        std::function<void (KSSequencerPanel&)> edit;
        std::function<int (KSDice&)> setting;
        int before, after;
    };

    const Case cases[] {
        { "LENGTH drag", [] (KSSequencerPanel& page) { drag (page, *page.noteLengthSlider, { 30.0, 60.0 }); },
          [] (KSDice& d) { return (int) d.getNoteLengthPercent(); }, 10, 60 },
        { "articulation bypass",
          [] (KSSequencerPanel& page)
          {
              // Toggle off means bypass on, which is why the expected values go from 0 to 1.
              page.bypassArticulationToggle->setToggleState (false, juce::dontSendNotification);
              page.bypassArticulationToggle->onClick();
          },
          [] (KSDice& d) { return (int) d.isBypassArticulation(); }, 0, 1 },
    };

    for (const auto& c : cases)
    {
        PageRig rig;
        auto& history = rig.model.getActionManager();
        // Gives the length a known value of 10 before the edit. In the second case it plays no
        // part, as that one reads only the bypass.
        for (int i = 0; i < 6; ++i)
            rig.dice (i).setNoteLengthPercent (10);
        selectOneAndThreeWithFourLinked (rig);

        c.edit (*rig.page);
        // Checks the six lanes at once: the new value is expected only after an edit or a redo,
        // and only in the lanes 1, 3 and 4 that the selection and the link reach.
        const auto expect = [&] (const char* when, bool edited)
        {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (c.setting (rig.dice (i)), edited && (i == 1 || i == 3 || i == 4) ? c.after : c.before)
                    << c.name << ", " << when << ", lane " << i;
        };

        expect ("edited", true);
        history.undo();
        expect ("undone", false);
        history.redo();
        expect ("redone", true);
    }
}

TEST (KSSequencerPanelHandlers, aTuneStepIsUndoneAndRedoneAndTheTextFollows)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& history = rig.model.getActionManager();
    // One below the limit of 24, so the step up is accepted and there is a change to undo.
    rig.lane (0).setTuneOffset (23, true);

    page.tuneControl->onRight();
    ASSERT_EQ (rig.lane (0).getTuneOffset(), 24);

    history.undo();
    EXPECT_EQ (rig.lane (0).getTuneOffset(), 23);
    // Undo goes through the model and not through the control, so the text can be right only if
    // the page refreshes it from the restored lane.
    EXPECT_EQ (page.tuneControl->getValueText(), "+23");

    history.redo();
    EXPECT_EQ (rig.lane (0).getTuneOffset(), 24);
    EXPECT_EQ (page.tuneControl->getValueText(), "+24");
}

TEST (KSSequencerPanel, aDragStillRunningWhenThePageGoesLeavesNoStepOpen)
{
    struct Case
    {
        const char* name;
        std::function<void (KSSequencerPanel&)> start;
    };

    const Case cases[] {
        { "slider", [] (KSSequencerPanel& page) { page.sliderDragStarted (page.rootNotesSlider); } },
        { "riff infinity", [] (KSSequencerPanel& page) { page.infinityDragStarted (page.riffInfinityController.get()); } },
    };

    for (const auto& c : cases)
    {
        PageRig rig;
        auto& history = rig.model.getActionManager();

        // Two starts whose ends never came: one step, and the page closes it as it goes.
        c.start (*rig.page);
        // The second start must not stack on the first. A depth of 2 would need two ends, and one
        // close by the page would leave the history open.
        c.start (*rig.page);
        EXPECT_EQ (history.getDepth(), 1) << c.name;

        // The page's destructor has to end the gesture, because nobody is left to report its end;
        // the history belongs to the model and outlives the page.
        rig.page.reset();
        EXPECT_EQ (history.getDepth(), 0) << c.name;

        // Later edits are steps of their own again, not part of the drag's.
        for (int value : { 30, 40 })
        {
            // The scoped action opens a step and closes it at the end of each pass, so 30 and 40
            // are two steps. Were the drag's step still open, both would merge into it, and the
            // first undo below would not stop at 30.
            const KSActionManager::ScopedAction step (history);
            rig.lane (0).setShuffle ((std::uint8_t) value, true);
        }
        history.undo();
        EXPECT_EQ (rig.lane (0).getShuffle(), 30) << c.name;
        history.undo();
        EXPECT_EQ (rig.lane (0).getShuffle(), 0) << c.name;
    }
}
