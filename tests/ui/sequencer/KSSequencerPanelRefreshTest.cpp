/*
 * Checks that the page's controls follow the model. Each test changes a lane, its dice or the
 * manager and reads the matching control, usually straight afterwards, because the setters reach
 * the page without the message loop being run. Controls that belong to one lane show the selected
 * lane, which is lane 0 until a test selects another. Some tests also count handler calls or undo
 * steps, since a refresh that wrote back to the model would change what it was only meant to show.
 */
#include "SequencerPanelTestSupport.h"

#include "model/sequencer/KSGlobal.h"

#include <gtest/gtest.h>

using pagetest::NotificationCounter;
using pagetest::PageRig;

TEST (KSSequencerPanelRefresh, aLaneSwitchRefillsEveryControlWithoutRunningAHandler)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& lane = rig.lane (3);
    auto& dice = lane.getDice();

    // Lane 3 is filled while it is not selected, so the values can appear in the controls only
    // through the later switch. Key 9 becomes combo id 10, because a ComboBox reserves id 0 for no
    // selection.
    lane.getScale().setKey (9);
    // Scale types count from 1, so type 3 is entry 2 of factoryScales.
    lane.getScale().setType (3);
    lane.setShuffle (40, false);
    // Two below the sixteenth, because the index between them is the hidden "1/8T".
    lane.setQuantization (KSNoteLengths::sixteenth - 2, false); // "1/8"
    lane.setTuneOffset (-5, false);
    dice.setPitchRangeLocked (true);
    dice.setVolumeRange ({ 20, 90 });
    dice.setRootNotesPercent (33);
    dice.setRootGhostFillPercent (44);
    dice.setNoteLengthPercent (55);
    dice.setStaccatoStepsPercent (66);
    dice.setBendStepsPercent (11);
    dice.setDensityStepsPercent (22);
    rig.model.setGlobalOctaveState (3);

    // Undo steps and the counter are taken after the setup, so only the lane switch itself is
    // measured.
    const auto stepsBefore = rig.undoSteps();
    NotificationCounter counter (page);
    rig.model.setSelectedRiff (3);

    EXPECT_EQ (counter.calls, 0);
    EXPECT_EQ (rig.undoSteps(), stepsBefore);
    EXPECT_EQ (page.rootKeyCombo->getSelectedId(), 10);
    EXPECT_EQ (page.scaleTypeButton->getButtonText(), KSGlobal::factoryScales[2].name);
    EXPECT_EQ (page.shuffleSlider->getValue(), 40.0);
    EXPECT_EQ (page.quantizationComboBox->getText(), "1/8");
    EXPECT_EQ (page.tuneControl->getValueText(), "-5");
    EXPECT_TRUE (page.pitchRangeLockButton->getToggleState());
    EXPECT_EQ (page.volumeRangeStartSlider->getValue(), 20.0);
    EXPECT_EQ (page.volumeRangeEndSlider->getValue(), 90.0);
    EXPECT_EQ (page.rootNotesSlider->getValue(), 33.0);
    EXPECT_EQ (page.fillSlider->getValue(), 44.0);
    EXPECT_EQ (page.noteLengthSlider->getValue(), 55.0);
    EXPECT_EQ (page.articulationSlider->getValue(), 66.0);
    EXPECT_EQ (page.bendAmountSlider->getValue(), 11.0);
    EXPECT_EQ (page.densityAmountSlider->getValue(), 22.0);
    // State 3 shows as 12 and, in a later test, state 0 as -24; both fit (state - 2) * 12
    // semitones.
    EXPECT_EQ (page.globalOctaveSlider->getValue(), 12.0);

    for (int i = 0; i < KSSequencerPanel::numLanes; ++i)
        EXPECT_EQ (page.riffControllers[(size_t) i]->selectorButton.getToggleState(), i == 3) << i;
}

TEST (KSSequencerPanelRefresh, rateShowsTheSelectedLanesVisibleQuantizationOnly)
{
    PageRig rig;
    auto& page = *rig.page;

    // The list holds indices into the full set of quantizations. Indices 4, 6, 8, 10 and 12 are
    // missing from it, so a position in the combo box is not a quantization index.
    EXPECT_EQ (getVisibleQuantizationIndices(), (std::vector<int> { 0, 1, 2, 3, 5, 7, 9, 11, 13 }));
    EXPECT_EQ (page.quantizationComboBox->getNumItems(), 9);

    // A hidden quantization is still valid for the lane. The combo box then shows no selection (id
    // 0) instead of a neighbouring value.
    rig.lane (0).setQuantization (8, true); // "1/8T", hidden
    EXPECT_EQ (page.quantizationComboBox->getSelectedId(), 0);
    EXPECT_EQ (toVisibleQuantizationIndex (8), -1);

    rig.lane (0).setQuantization (9, true);
    EXPECT_EQ (page.quantizationComboBox->getText(), "1/16");

    rig.lane (1).setQuantization (2, true); // another lane: nothing changes
    EXPECT_EQ (page.quantizationComboBox->getText(), "1/16");
}

TEST (KSSequencerPanelRefresh, playbackRangeInBlocks)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& lane = rig.lane (0);
    // 32 steps in 8 blocks make 4 steps per block, and both numbers must be set before the range
    // can be read in blocks.
    lane.setStepsCount (32);
    rig.model.setNumGategridBlocks (8);

    KSSequencerRange range;
    range.start = 5;
    range.end = 20;
    lane.setRange (range);

    // Step 5 lies in block 1, as 5 / 4 rounds down to 1. Step 20 belongs to the range and is the
    // first step of block 5, so the end, one past that block, is 6.
    EXPECT_EQ (page.gategridRangeSlider->getMinValue(), 1.0);
    EXPECT_EQ (page.gategridRangeSlider->getMaxValue(), 6.0);
    EXPECT_EQ (page.gategridRangeSlider->getMaximum(), 8.0);
    EXPECT_EQ (page.gategridLengthText->getStepCount(), 8);
    EXPECT_EQ (page.gategridLengthText->getRangeStart(), 1);
    EXPECT_EQ (page.gategridLengthText->getRangeEnd(), 6);
}

TEST (KSSequencerPanelRefresh, pitchRangeIsTheUnionOverTheSelection)
{
    PageRig rig;
    auto& page = *rig.page;

    // Gives all six lanes the same narrow range first, so the results below do not depend on the
    // default ranges.
    for (int i = 0; i < 6; ++i)
        rig.dice (i).setPitchRange (60, 61);

    rig.dice (1).setPitchRange (40, 60);
    rig.dice (4).setPitchRange (50, 90);
    // Bits 1 and 4 select lanes 1 and 4. Their union runs from min (40, 50) = 40 to max (60, 90) =
    // 90.
    rig.model.setSelectedRiffsMask (0b010010);

    EXPECT_EQ (page.getCombinedSelectedPitchRange(), juce::Range<int> (40, 90));
    EXPECT_EQ (page.pitchRangeStartSlider->getValue(), 40.0);
    EXPECT_EQ (page.pitchRangeEndSlider->getValue(), 90.0);

    rig.dice (5).setPitchRange (30, 100); // not selected
    EXPECT_EQ (page.pitchRangeStartSlider->getValue(), 40.0);

    rig.model.setSelectedRiffsMask (0); // none chosen: all six
    EXPECT_EQ (page.getCombinedSelectedPitchRange(), juce::Range<int> (30, 100));
}

TEST (KSSequencerPanelRefresh, scaleButtonNamesUserScalesUntilTheyAreRemoved)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& scales = KSUserScales::getInstance();
    // Ends the test if the id is not granted, because everything after it refers to the scale by
    // that number.
    ASSERT_EQ (scales.addUserScale ("Seventy", { 0, 3, 7 }, 70), 70);

    rig.lane (0).getScale().setType (70);
    EXPECT_EQ (page.scaleTypeButton->getButtonText(), "Seventy");

    // Gone from the list while the lane still names it: the next refresh shows no name.
    scales.removeUserScale (70);
    page.userScalesUpdated();
    EXPECT_EQ (rig.lane (0).getScale().getType(), 70);
    EXPECT_EQ (page.scaleTypeButton->getButtonText(), "");

    // An id above 255: the notification carries only its low byte; the name is still right.
    ASSERT_EQ (scales.addUserScale ("Three Hundred", { 0, 4, 7 }, 300), 300);
    // 300 has the low byte 44, so a name looked up from the notification would be wrong; it has to
    // come from the type stored in the lane's scale.
    rig.lane (0).getScale().setType (300);
    EXPECT_EQ (page.scaleTypeButton->getButtonText(), "Three Hundred");

    // The id passed in decides the text here, although the lane still has type 300.
    page.updateScaleButtonText (1);
    EXPECT_EQ (page.scaleTypeButton->getButtonText(), KSGlobal::factoryScales[0].name);
}

TEST (KSSequencerPanelRefresh, articulationFollowsStaccatoAndLegato)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& dice = rig.dice (0);

    // Legato is the other end of the same slider and is shown as 100 minus its value: 30 gives 70,
    // and 120 would give -20 and is held at 0.
    dice.setLegatoStepsPercent (30);
    EXPECT_EQ (page.articulationSlider->getValue(), 70.0);
    dice.setLegatoStepsPercent (120);
    EXPECT_EQ (page.articulationSlider->getValue(), 0.0);
    dice.setStaccatoStepsPercent (25);
    EXPECT_EQ (page.articulationSlider->getValue(), 25.0);

    {
        // While the flag is set, the page leaves the slider alone, so a change coming back from
        // the model cannot move it during an edit. The setter restores the flag at the end of the
        // block, and that alone does not refresh the slider: it still shows 25 and not 80.
        const juce::ScopedValueSetter<bool> guard (page.articulationEditInProgress, true);
        dice.setStaccatoStepsPercent (80);
    }
    EXPECT_EQ (page.articulationSlider->getValue(), 25.0);

    rig.dice (1).setStaccatoStepsPercent (90); // not the selected lane
    EXPECT_EQ (page.articulationSlider->getValue(), 25.0);
}

TEST (KSSequencerPanelRefresh, tuneTexts)
{
    PageRig rig;
    auto& page = *rig.page;

    // Positive offsets carry a plus sign and zero has none. The last offset, -5, stays on show for
    // the check after the loop.
    for (const auto& [offset, text] : { std::pair { 7, "+7" }, { 0, "0" }, { -5, "-5" } })
    {
        rig.lane (0).setTuneOffset (offset, true);
        EXPECT_EQ (page.tuneControl->getValueText(), text);
    }

    rig.lane (2).setTuneOffset (12, true); // not selected: the cache only
    EXPECT_EQ (page.tuneOffsets[2], 12);
    EXPECT_EQ (page.tuneControl->getValueText(), "-5");
}

TEST (KSSequencerPanelRefresh, divisionModeAndComplexityFollowTheModel)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& model = rig.model;

    // Triplet-like counts share a text with a smaller one: 6 shows as "4" and 12 as "8".
    // Neighbouring entries have different texts, so a slider that failed to follow would be
    // noticed.
    for (const auto& [blocks, text] : { std::pair { 6, "4" }, { 12, "8" }, { 16, "16" }, { 4, "4" }, { 8, "8" } })
    {
        model.setNumGategridBlocks ((std::uint8_t) blocks);
        EXPECT_EQ (page.gategridDivisionSlider->getTextFromValue (page.gategridDivisionSlider->getValue()), text) << blocks;
    }

    model.setGategridPlayMode (KSManager::GategridMode::mono);
    EXPECT_EQ (page.gategridModeButton->getButtonText(), "MONO");
    EXPECT_FALSE (page.gategridModeButton->getToggleState());
    model.setGategridPlayMode (KSManager::GategridMode::poly);
    EXPECT_EQ (page.gategridModeButton->getButtonText(), "POLY");
    EXPECT_TRUE (page.gategridModeButton->getToggleState());

    model.setGategridComplexity (KSManager::GategridComplexity::high);
    EXPECT_EQ (page.gategridComplexityButton->getButtonText(), "HIGH");
    model.setGategridComplexity (KSManager::GategridComplexity::low);
    EXPECT_EQ (page.gategridComplexityButton->getButtonText(), "LOW");
}

TEST (KSSequencerPanelRefresh, playbackSpeedItemByNearestMultiplier)
{
    PageRig rig;
    auto& page = *rig.page;

    // The item index does not rise with the speed: 1.5 is item 0 and 0.5 is item 1. A speed of
    // 1.004 still finds item 2, so no exact match is needed.
    for (const auto& [speed, item] : { std::pair { 0.5, 1 }, { 1.5, 0 }, { 1.004, 2 }, { 2.0, 3 } })
    {
        rig.model.setGlobalPlaybackSpeedMultiplier (speed);
        EXPECT_EQ (page.playbackSpeedToggle->getSelectedIndex(), item) << speed;
        // The toggle must jump to the item without an animation when the change comes from the
        // model.
        EXPECT_FALSE (page.playbackSpeedToggle->isSliding());
    }
}

TEST (KSSequencerPanelRefresh, infinityControllersAndLinksFollowTheModel)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& model = rig.model;

    model.setRiffInfinityState (KSInfinityMode::infinity, 6, true);
    EXPECT_EQ (page.riffInfinityController->steps, 6);
    EXPECT_TRUE (page.riffInfinityController->active);

    // The stored value is not always the one shown: 3 appears as 4, while 2 stays 2.
    model.setGategridInfinitySubdivision (3);
    EXPECT_EQ (page.gategridInfinityController->subdivision, 4);
    model.setGategridInfinitySubdivision (2);
    EXPECT_EQ (page.gategridInfinityController->subdivision, 2);
    model.setGategridInfinityState (KSInfinityMode::infinity, 3, true);
    EXPECT_EQ (page.gategridInfinityController->steps, 3);
    EXPECT_TRUE (page.gategridInfinityController->active);

    model.setLinkGategridRandomizationToMainRandom (true);
    EXPECT_TRUE (page.linkGategridRandomButton->getToggleState());
    model.setLinkRootGhostFillRandomizationToMainRandom (true);
    EXPECT_TRUE (page.fillLinkButton->getToggleState());

    model.setGlobalOctaveState (0);
    EXPECT_EQ (page.globalOctaveSlider->getValue(), -24.0);
}

TEST (KSSequencerPanelRefresh, theArticulationBypassIsShownAndLeftAsStored)
{
    PageRig rig;
    auto& page = *rig.page;
    auto& dice = rig.dice (0);
    // Read before the flag is changed, so the last check covers both the flag and the two lane
    // switches.
    const auto steps = rig.undoSteps();

    dice.setBypassArticulation (true);
    EXPECT_TRUE (dice.isBypassArticulation());
    EXPECT_FALSE (page.bypassArticulationToggle->getToggleState());

    // A refresh (here a lane switch and back) shows it and writes nothing.
    rig.model.setSelectedRiff (1);
    // The toggle shows the opposite of the stored flag: lane 1, which was not touched, reads as
    // on, and lane 0, stored as bypassed, reads as off.
    EXPECT_TRUE (page.bypassArticulationToggle->getToggleState());
    rig.model.setSelectedRiff (0);
    EXPECT_TRUE (dice.isBypassArticulation());
    EXPECT_FALSE (page.bypassArticulationToggle->getToggleState());
    EXPECT_EQ (rig.undoSteps(), steps);
}
