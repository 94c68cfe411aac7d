/*
 * Checks what the sequencer page consists of once it is built, and which MIDI learn boxes lie over
 * its controls. The first test looks at parents, visibility and stacking order, without giving the
 * page a size. The second goes from a table of command identifiers to the command list and to the
 * overlay's boxes, and then compares the total number of boxes, so that a missing box and an extra
 * one are both noticed. A control that is added, removed or mapped to another command needs a
 * matching change in that table.
 */
#include "SequencerPanelTestSupport.h"

#include <gtest/gtest.h>

using pagetest::PageRig;

TEST (KSSequencerPanel, buildsEveryControlAndTheSixLaneRows)
{
    PageRig rig;
    auto& page = *rig.page;

    for (int i = 0; i < KSSequencerPanel::numLanes; ++i)
    {
        // Ends the test when a view is missing, because the lines below dereference it.
        ASSERT_NE (page.gategridViews[(size_t) i], nullptr);
        EXPECT_EQ (page.gategridViews[(size_t) i]->getParentComponent(), &page);
        EXPECT_EQ (page.riffControllers[(size_t) i]->getParentComponent(), &page);
        EXPECT_EQ (page.gridControllers[(size_t) i]->getParentComponent(), &page);
        EXPECT_FLOAT_EQ (page.gategridViews[(size_t) i]->blockGap, 1.0f);
    }

    // Shown, hidden and never added.
    EXPECT_TRUE (page.fillControl->isVisible());
    EXPECT_TRUE (page.shiftControl->isVisible());
    EXPECT_FALSE (page.scalePopup->isVisible());
    EXPECT_EQ (page.scalePopup->getParentComponent(), &page);

    // These controls are hidden but remain children of the page, so they exist, can be refreshed
    // from the model and can carry learn boxes. The list names its element type because the
    // pointers have different classes and share only the base.
    for (juce::Component* hidden : std::initializer_list<juce::Component*> {
             page.volumeRangeControl.get(), page.rootNotesControl.get(), page.noteLengthControl.get(),
             page.articulationControl.get(), page.bypassArticulationToggle.get(), page.bendAmountControl.get(),
             page.densityAmountControl.get(), page.eraseButton.get(), page.playbackSpeedToggle.get(),
             page.gategridRangeSlider.get() })
    {
        EXPECT_FALSE (hidden->isVisible());
        EXPECT_EQ (hidden->getParentComponent(), &page);
    }

    // The tune control is built but has no parent, so it is never drawn as part of the page,
    // although its value text can still be read.
    EXPECT_EQ (page.tuneControl->getParentComponent(), nullptr);
    EXPECT_EQ (page.separatorsOverlay->getParentComponent(), &page);
    // In front of the lane rows (the layout then brings the control row's overlapping
    // controls and the scale chooser in front of it).
    EXPECT_GT (page.getIndexOfChildComponent (page.separatorsOverlay.get()), page.getIndexOfChildComponent (page.gridControllers[5].get()));
    // Both start as true, so the check below passes only if the call really reports false for the
    // overlay and for its children. An overlay that took clicks would block the controls behind
    // it.
    bool self = true, children = true;
    page.separatorsOverlay->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

//==============================================================================
// MIDI learn

TEST (KSSequencerPanel, registersEveryLearnBoxOverItsControl)
{
    PageRig rig;
    auto& page = *rig.page;
    auto* riffInf = page.riffInfinityController.get();
    auto* gridInf = page.gategridInfinityController.get();

    // One command as the page should register it: its entry in the command list, whether a note
    // may trigger it, and the components its boxes lie over.
    struct Row
    {
        const char* identifier;
        const char* label;
        bool noteMayTrigger;
        std::vector<juce::Component*> targets;
    };

    // The order of the targets counts, because the vectors are compared element by element: for a
    // shared command the riff's control comes before the gategrid's. One control may also serve
    // several commands, as the mode button does for mono and poly. Hidden controls such as the
    // erase button are listed too, since being invisible does not remove their box.
    const std::vector<Row> rows {
        { "scale-root", "Scale Root", false, { page.rootKeyCombo.get() } },
        { "scale-type", "Scale Type", false, { page.scaleTypeButton.get() } },
        { "shuffle", "Shuffle", false, { page.shuffleSlider.get() } },
        // The three shared infinity commands: a box over each controller.
        { "infinity-mode", "Infinity Mode", false, { riffInf, gridInf } },
        { "infinity-counter", "Infinity Counter", false, { riffInf, gridInf } },
        { "infinity-active", "Infinity Active", true, { riffInf, gridInf } },
        { "infinity-mode-left", "Infinity Mode Left", true, { riffInf } },
        { "infinity-mode-right", "Infinity Mode Right", true, { riffInf } },
        { "mode-pitch-range-start", "Pitch Range Start", false, { page.pitchRangeStartSlider } },
        { "mode-pitch-range-end", "Pitch Range End", false, { page.pitchRangeEndSlider } },
        { "mode-volume-range-start", "Volume Range Start", false, { page.volumeRangeStartSlider } },
        { "mode-volume-range-end", "Volume Range End", false, { page.volumeRangeEndSlider } },
        { "root-notes", "Root Notes", false, { page.rootNotesSlider } },
        { "note-length", "Note Length", false, { page.noteLengthSlider } },
        { "mode-duration-staccato-notes", "Staccato Notes", false, { page.articulationSlider } },
        { "bypass-articulation", "Bypass Articulation", true, { page.bypassArticulationToggle.get() } },
        { "mode-bend-note-amount", "Bend Note Amount", false, { page.bendAmountSlider } },
        { "mode-density-note-amount", "Density Note Amount", false, { page.densityAmountSlider } },
        { "erase-seq", "Erase Sequencer", true, { page.eraseButton.get() } },
        // The riff shift and the gategrid shift share their commands.
        { "shift-left", "Shift Left", true, { &page.shiftControl->leftButton, &page.gategridShiftControl->leftButton } },
        { "shift-right", "Shuft Right", true, { &page.shiftControl->rightButton, &page.gategridShiftControl->rightButton } },
        { "gategrid-random", "Gategrid Randomize", true, { page.gategridRandomButton.get() } },
        { "gategrid-division", "Gategrid Division", false, { page.gategridDivisionSlider.get() } },
        { "gategrid-mono", "Gategrid Mono Mode", true, { page.gategridModeButton.get() } },
        { "gategrid-poly", "Gategrid Poly Mode", true, { page.gategridModeButton.get() } },
        { "gategrid-complexity", "Gategrid Complexity", false, { page.gategridComplexityButton.get() } },
        { "quantization", "Quantization", false, { page.quantizationComboBox.get() } },
        { "gategrid-lock-mode", "Gategrid Lock Mode", true, { page.gategridLockButton.get() } },
        { "reset-locks", "Reset Locks", true, { page.resetLocksButton.get() } },
        { "playback-speed", "Playback Speed", false, { page.playbackSpeedToggle.get() } },
        { "gategrid-infinity-left", "Gategrid Infinity Left", true, { gridInf } },
        { "gategrid-infinity-right", "Gategrid Infinity Right", true, { gridInf } },
        { "export-seq", "Export Sequencer", true, { page.exportAllButton.get() } },
        // The step range: a box over each of its two controls.
        { "step-range-start", "Step Range Start", false, { page.gategridRangeSlider.get(), page.gategridLengthText.get() } },
        { "step-range-end", "Step Range End", false, { page.gategridRangeSlider.get(), page.gategridLengthText.get() } },
        { "octave-transpose", "Octave Transpose", false, { page.globalOctaveSlider.get() } },
    };

    // Adds up targets and not rows, because a shared command has two boxes. The 36 rows give 43
    // boxes, as seven of them have a second target.
    std::size_t pageBoxes = 0;

    for (const auto& row : rows)
    {
        // Goes from the identifier to the id, from there to the row in the command list, and
        // compares the identifier found there with the one it started from. This catches a list
        // whose ids and rows have drifted apart.
        const auto id = findMidiCommandId (row.identifier);
        const auto& command = midiCommandList[findMidiCommandRow (id)];
        EXPECT_STREQ (command.identifier, row.identifier);
        EXPECT_STREQ (command.displayName, row.label) << row.identifier;
        // The table's noteMayTrigger is held against keyMappable: switches and momentary actions
        // such as "erase-seq" expect true, while sliders and choices such as "shuffle" expect
        // false.
        EXPECT_EQ (command.keyMappable, row.noteMayTrigger) << row.identifier;

        std::vector<juce::Component*> targets;
        // Collects the targets in the order in which the rig returns the boxes, so a changed order
        // of registration shows up as a difference as well.
        for (auto* box : rig.boxes (row.identifier))
            targets.push_back (box->getTarget());

        EXPECT_EQ (targets, row.targets) << row.identifier;
        pageBoxes += row.targets.size();
    }

    // Nothing else but the rows' eleven per lane (their own tests check them).
    EXPECT_EQ (rig.boxes ("riff-5-mute").size(), 1u);
    // Lane numbers in the identifiers count from 1, so "riff-5-mute" belongs to the controller at
    // index 4.
    EXPECT_EQ (rig.boxes ("riff-5-mute").front()->getTarget(), &page.riffControllers[4]->muteButton);
    // 43 boxes of the page and 6 * 11 = 66 of the lane rows make 109. A box for a command that is
    // in neither group would pass the loop above and is noticed only here.
    EXPECT_EQ (rig.overlay->getBoxes().size(), pageBoxes + 6u * 11u);

    // Controls without a command, each compared with every box. The total alone would not show a
    // box that had moved from a lane's control to one of these.
    for (auto* unmapped : std::initializer_list<juce::Component*> { page.fillControl.get(), page.fillSlider, page.pitchRangeLockButton.get(),
                                                                     page.linkGategridRandomButton.get(), page.rateLabel.get(),
                                                                     page.separatorsOverlay.get(), page.octaveRandomButton.get() })
        for (auto* box : rig.overlay->getBoxes())
            EXPECT_NE (box->getTarget(), unmapped);
}
