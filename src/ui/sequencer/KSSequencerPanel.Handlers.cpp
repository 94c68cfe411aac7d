// The sequencer page's edits: combo boxes, sliders, buttons, the infinity controllers, the
// click outside the scale chooser, the tune, the block playback range and the click actions.
// Everything writes through the model's operations; its notifications refresh the page.

#include "ui/sequencer/KSSequencerPanel.h"

#include "ui/look/KSAnimator.h"

#include <cmath>
#include <utility>

namespace
{
    using ScopedAction = KSActionManager::ScopedAction;

    /** The slider's value with the fraction dropped, as an unsigned 8-bit value. */
    std::uint8_t truncated (const juce::Slider& slider) noexcept
    {
        // 63.9 gives 63. A value of 256 would wrap to 0, so sliders read this way have to stay
        // within 0 to 255.
        return (std::uint8_t) (int) slider.getValue();
    }

    /** The nearest integer, halves to the even neighbour. */
    int nearest (double value) noexcept
    {
        return (int) std::nearbyint (value);
    }

    /** The octave state of an octave slider value: (v + 24) / 12 truncated, at most 4, 0 below -35. */
    std::uint8_t octaveStateOf (int value) noexcept
    {
        if (value < -35)
            return 0;

        // Twelve slider values share a state: 0 to 11 give 2, 12 to 23 give 3, and 24 gives 4.
        // octaveValueOf in the refresh code is the way back.
        return (std::uint8_t) juce::jlimit (0, 4, (value + 24) / 12);
    }

    /** The nearest values of a range's two sliders; when the moved one passed the other, the
        other follows it (without notification).
    */
    std::pair<int, int> keepInOrder (const juce::Slider& moved, juce::Slider& startSlider, juce::Slider& endSlider)
    {
        // Both values are rounded before they are compared, so 48.4 against 47.6 counts as 48 and
        // 48 and nothing moves.
        auto start = nearest (startSlider.getValue());
        auto end = nearest (endSlider.getValue());

        if (start > end)
        {
            // The slider under the hand wins: a start dragged to 60 past an end of 50 gives 60 and
            // 60. The test is by address, so moved has to be one of the two passed in.
            if (&moved == &startSlider)
            {
                end = start;
                // With a notification, sliderValueChanged would run again for the slider that only
                // followed.
                endSlider.setValue (end, juce::dontSendNotification);
            }
            else
            {
                start = end;
                startSlider.setValue (start, juce::dontSendNotification);
            }
        }

        return { start, end };
    }

    bool isInside (juce::Component* component, const juce::Component* container) noexcept
    {
        // A component counts as inside itself; a null component or a null container gives false.
        for (auto* c = component; c != nullptr; c = c->getParentComponent())
            if (c == container)
                return true;

        return false;
    }
}

//==============================================================================
void KSSequencerPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box == rootKeyCombo.get())
    {
        // Item ids are the key plus one, since JUCE keeps id 0 for no selection; id 1 is key 0. A
        // box without a selection changes nothing.
        const auto id = rootKeyCombo->getSelectedId();

        if (id < 1)
            return;

        const auto key = (std::uint8_t) (id - 1);
        const ScopedAction step (manager.getActionManager());
        manager.forEachSelectedAndLinkedSequences ([key] (KSSequencer& lane) { lane.setKey (key); });
    }
    else if (box == quantizationComboBox.get())
    {
        // The box lists only the visible note lengths, so its item index has to go through this
        // table to become a KSNoteLength. No selection reports index -1, which the limit turns
        // into the first entry.
        const auto& visible = getVisibleQuantizationIndices();
        const auto p = juce::jlimit (0, (int) visible.size() - 1, quantizationComboBox->getSelectedItemIndex());
        manager.setGlobalQuantization ((KSNoteLength) visible[(size_t) p]);
    }
}

void KSSequencerPanel::sliderValueChanged (juce::Slider* slider)
{
    if (slider == nullptr)
        return;

    const auto onEachSelected = [this] (const std::function<void (KSSequencer&)>& action, bool ownStep) {
        if (ownStep)
        {
            const ScopedAction step (manager.getActionManager());
            manager.forEachSelectedAndLinkedSequences (action);
        }
        else
        {
            manager.forEachSelectedAndLinkedSequences (action);
        }
    };

    if (slider == shuffleSlider.get())
    {
        const auto amount = truncated (*slider);
        // Passes false, so no step is opened here; during a drag the one opened by
        // sliderDragStarted is around it.
        onEachSelected ([amount] (KSSequencer& lane) { lane.setShuffle (amount, true); }, false);
    }
    else if (slider == pitchRangeStartSlider || slider == pitchRangeEndSlider)
    {
        // The pitch range goes to every lane, unlike the dice settings below, which reach only the
        // selected and linked ones. Setting it by hand also locks it there.
        const auto range = keepInOrder (*slider, *pitchRangeStartSlider, *pitchRangeEndSlider);
        const auto start = range.first;
        const auto last = juce::jmax (range.first, range.second);
        manager.forEachSequence ([start, last] (KSSequencer& lane) {
            lane.getDice().setPitchRangeLocked (true);
            lane.getDice().setPitchRange (start, last);
        });
    }
    else if (slider == volumeRangeStartSlider || slider == volumeRangeEndSlider)
    {
        const auto [lo, hi] = keepInOrder (*slider, *volumeRangeStartSlider, *volumeRangeEndSlider);
        const juce::Range<int> volumeRange (lo, juce::jmax (lo, hi));
        onEachSelected ([volumeRange] (KSSequencer& lane) { lane.getDice().setVolumeRange (volumeRange); }, true);
    }
    else if (slider == rootNotesSlider)
    {
        const auto v = truncated (*slider);
        onEachSelected ([v] (KSSequencer& lane) { lane.getDice().setRootNotesPercent (v); }, true);
    }
    else if (slider == fillSlider)
    {
        // Moving the fill by hand takes it out of the dice's randomisation first.
        if (manager.getLinkRootGhostFillRandomizationToMainRandom())
            manager.setLinkRootGhostFillRandomizationToMainRandom (false);

        const auto v = truncated (*slider);
        onEachSelected ([v] (KSSequencer& lane) {
            lane.getDice().setRootGhostFillPercent (v);
            lane.refreshOstrel4RootGhostFill();
        }, true);
    }
    else if (slider == noteLengthSlider)
    {
        const auto v = truncated (*slider);
        onEachSelected ([v] (KSSequencer& lane) { lane.getDice().setNoteLengthPercent (v); }, true);
    }
    else if (slider == articulationSlider)
    {
        const auto a = truncated (*slider);
        // One slider drives two opposite percentages: 30 stores 30 staccato and 70 legato. The
        // limit keeps a value above 100 from going negative and wrapping in the eight-bit type.
        const auto legato = (std::uint8_t) juce::jmax (0, 100 - (int) a);
        const ScopedAction step (manager.getActionManager());
        // The two writes below come one after the other, and their notifications could put a value
        // back into the slider being moved. While this flag is set, staccatoStepsPercentChanged
        // and legatoStepsPercentChanged leave the slider alone; the old flag returns when the
        // block ends.
        const juce::ScopedValueSetter<bool> guard (articulationEditInProgress, true);
        manager.forEachSelectedAndLinkedSequences ([a, legato] (KSSequencer& lane) {
            lane.getDice().setStaccatoStepsPercent (a);
            lane.getDice().setLegatoStepsPercent (legato);
        });
    }
    else if (slider == bendAmountSlider)
    {
        const auto v = truncated (*slider);
        onEachSelected ([v] (KSSequencer& lane) { lane.getDice().setBendStepsPercent (v); }, true);
    }
    else if (slider == densityAmountSlider)
    {
        const auto v = truncated (*slider);
        onEachSelected ([v] (KSSequencer& lane) { lane.getDice().setDensityStepsPercent (v); }, true);
    }
    else if (slider == gategridDivisionSlider.get())
    {
        // The slider position is an index into the table of block counts, not a block count;
        // updateGategridControls sets it the same way.
        const auto index = gategridDivisionIndexOf (slider->getValue());
        manager.setNumGategridBlocks ((std::uint8_t) gategridDivisionValues[(size_t) index]);
    }
    else if (slider == gategridRangeSlider.get())
    {
        applyGategridBlockPlaybackRange (nearest (slider->getMinValue()), nearest (slider->getMaxValue()));
    }
    else if (slider == globalOctaveSlider.get())
    {
        const auto state = octaveStateOf (nearest (slider->getValue()));
        const ScopedAction step (manager.getActionManager());
        manager.forEachSelectedAndLinkedSequences ([state] (KSSequencer& lane) { lane.setOctaveState (state, true, true); });
        manager.setGlobalOctaveState (state);
    }
}

void KSSequencerPanel::sliderDragStarted (juce::Slider*)
{
    // Kept open until sliderDragEnded, so the many sliderValueChanged calls of one drag fall into
    // a single undo step. Open and close have to stay paired.
    sliderDragStep.open();
}

void KSSequencerPanel::sliderDragEnded (juce::Slider*)
{
    sliderDragStep.close();
}

void KSSequencerPanel::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;

    // JUCE flips a toggling button before it reports the click, so this is the state after the
    // press.
    const auto on = button->getToggleState();

    if (button == scaleTypeButton.get())
    {
        if (scalePopup == nullptr)
            return;

        // A click on the scale button lets mouseDown post one more CLOSE. Left set, the flag would
        // keep presses outside the chooser from closing it after the first time.
        closeClickPosted = false;

        if (on)
        {
            scalePopup->prepareToShow();
            scalePopup->toFront (false);
            KSAnimator::fadeIn (scalePopup.get(), 100, false);
        }
        else
        {
            scalePopup->cancelPendingChanges();
            KSAnimator::fadeOut (scalePopup.get(), 100, false);
        }
    }
    else if (button == gategridLockButton.get())
    {
        gategridLockMode = on;
        gategridLockButton->setToggleState (on, juce::dontSendNotification);

        for (auto& view : gategridViews)
        {
            if (view != nullptr)
            {
                view->blockLockMode = on;
                view->repaint();
            }
        }
    }
    else if (button == resetLocksButton.get())
    {
        const ScopedAction step (manager.getActionManager());
        manager.forEachSequence ([] (KSSequencer& lane) { lane.clearGategridLocks(); });
    }
    else if (button == pitchRangeLockButton.get())
    {
        const ScopedAction step (manager.getActionManager());
        manager.forEachSequence ([on] (KSSequencer& lane) { lane.getDice().setPitchRangeLocked (on); });
    }
    else if (button == linkGategridRandomButton.get())
    {
        manager.setLinkGategridRandomizationToMainRandom (on);
    }
    else if (button == fillLinkButton)
    {
        manager.setLinkRootGhostFillRandomizationToMainRandom (on);
    }
    else if (button == octaveRandomButton.get())
    {
        const ScopedAction step (manager.getActionManager());
        auto& random = juce::Random::getSystemRandom();
        manager.forEachSequence ([&random] (KSSequencer& lane) { lane.setOctaveState ((std::uint8_t) random.nextInt (5), true, true); });

        // The lanes may now differ and one slider cannot show them all, so it shows the selected
        // lane's state. The global state is left as it was.
        if (auto* lane = getSelectedLane())
            setOctaveSliderFromState (lane->getOctaveState());
    }
    else if (button == octaveResetButton.get())
    {
        const ScopedAction step (manager.getActionManager());
        // State 2 is the middle one, slider value 2 * 12 - 24 = 0.
        manager.forEachSequence ([] (KSSequencer& lane) { lane.setOctaveState (2, true, true); });
        manager.setGlobalOctaveState (2);
    }
}

void KSSequencerPanel::mouseDown (const juce::MouseEvent& e)
{
    if (scalePopup == nullptr || scaleTypeButton == nullptr || ! scaleTypeButton->getToggleState())
        return;

    auto* pressed = e.originalComponent != nullptr ? e.originalComponent : e.eventComponent;

    // A press on the scale button is left to its own click, which already toggles the chooser;
    // closing it here as well would toggle it twice.
    if (isInside (pressed, scaleTypeButton.get()) || isInside (pressed, scalePopup.get()))
        return;

    // The page hears a press on itself twice (as the component pressed and as the desktop's
    // listener): one posted CLOSE per opening, or the second would open the chooser again.
    if (closeClickPosted)
        return;

    // As if the user pressed CLOSE: the click is posted, so the press that is being
    // delivered finishes first.
    closeClickPosted = true;
    scalePopup->cancelPendingChanges();
    scalePopup->getCloseButton().triggerClick();
}

//==============================================================================
void KSSequencerPanel::infinityDragStarted (KSInfinityController* controller)
{
    // Only the riff controller's drag keeps a step open; the grid controller's changes get their
    // steps one by one in infinityStateChanged.
    if (controller != nullptr && controller == riffInfinityController.get())
        infinityDragStep.open();
}

void KSSequencerPanel::infinityDragEnded (KSInfinityController* controller)
{
    if (controller != nullptr && controller == riffInfinityController.get())
        infinityDragStep.close();
}

void KSSequencerPanel::infinityStateChanged (KSInfinityController* controller, KSInfinityMode mode, int steps, bool active)
{
    if (controller == nullptr)
        return;

    if (controller == riffInfinityController.get())
    {
        const ScopedAction step (manager.getActionManager());
        manager.setRiffInfinityState (mode, (std::uint8_t) steps, active);
    }
    else if (controller == gategridInfinityController.get())
    {
        const ScopedAction step (manager.getActionManager());
        const auto shown = (int) controller->subdivision;
        const auto subdivision = (std::uint8_t) (shown < 2 ? 1 : (shown == 2 ? 2 : 4));
        controller->subdivision = subdivision;
        controller->repaint();
        // The subdivision has to reach the model before the state: gategridInfinityChanged does
        // not receive it and reads it from the model, so the other order would redraw the old one.
        manager.setGategridInfinitySubdivision (subdivision);
        manager.setGategridInfinityState (mode, (std::uint8_t) steps, active);
    }
}

//==============================================================================
void KSSequencerPanel::adjustTune (int delta)
{
    auto* lane = getSelectedLane();

    if (lane == nullptr)
        return;

    const ScopedAction step (manager.getActionManager());
    // The change is relative to the stored offset, and below the offset is read back instead of
    // being computed, so the display shows what the lane really holds.
    lane->setTuneOffset (lane->getTuneOffset() + delta, true);

    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (manager.getSequencer (i) == lane)
            tuneOffsets[i] = lane->getTuneOffset();

    updateTuneDisplay();
}

void KSSequencerPanel::applyGategridBlockPlaybackRange (int firstBlock, int endBlock)
{
    const auto n = (int) manager.getNumGategridBlocks();

    if (n == 0)
        return;

    const auto first = juce::jlimit (0, n - 1, firstBlock);
    // The end is exclusive and at least one block is kept. With 8 blocks, first 2 and end 0 give 2
    // to 3, first 6 and end 20 give 6 to 8.
    const auto end = endBlock <= 0 ? first + 1 : juce::jlimit (first + 1, juce::jmax (first + 1, n), endBlock);

    const ScopedAction step (manager.getActionManager());
    manager.forEachSequence ([first, end] (KSSequencer& lane) {
        const auto count = (int) lane.getStepsCount();
        const auto blocks = (int) lane.getNumGategridBlocks();

        if (blocks <= 0)
            return;

        // Steps per block, which need not be whole: 12 steps in 8 blocks give 1.5. Without steps
        // it is 0 and the lane keeps its range.
        const auto k = (float) count / (float) blocks;

        if (! (k > 0.0f))
            return;

        // The start rounds down and the end up, so partly covered steps are included. With 1.5
        // steps per block, block 1 alone (first 1, end 2) runs from floor 1.5 = 1 to ceil 3.0 = 3,
        // which is steps 1 and 2. A start past the lane's end is held on its last step.
        const auto startStep = juce::jlimit (0, juce::jmax (0, count - 1), (int) std::floor ((float) first * k));
        const auto e = (int) std::ceil ((float) end * k);
        // KSSequencerRange takes the last step itself, not the one after it, hence the minus one.
        const auto lastStep = startStep < e ? juce::jmin (count, e) - 1 : startStep;

        KSSequencerRange range;
        range.start = (std::uint8_t) startStep;
        range.end = (std::uint8_t) juce::jmax (startStep, lastStep);
        lane.setRange (range);
    });
}

//==============================================================================
void KSSequencerPanel::exportAllByClick()
{
    auto& model = manager;
    KS::exportByClick (model, *this, "Export all riffs as MIDI", KS::allRiffsExportFileName (juce::Time::getCurrentTime()),
                       [&model] (const juce::File& file) { return model.exportAllRiffsToMidiFile (file, true); }, fileChooser);
}

void KSSequencerPanel::exportAllByDrag (juce::Component& source)
{
    auto& model = manager;
    KS::exportByDrag (model, source, KS::allRiffsExportFileName (juce::Time::getCurrentTime()),
                      [&model] (const juce::File& file) { return model.exportAllRiffsToMidiFile (file, true); });
}

void KSSequencerPanel::eraseLanes()
{
    const ScopedAction step (manager.getActionManager());
    const auto erase = [] (KSSequencer& lane) { lane.erase(); };

    // All mode, or nothing chosen: every lane.
    if (! manager.isAllMode() && manager.getSelectedRiffsMask() != 0)
        manager.forEachSelectedAndLinkedSequences (erase);
    else
        manager.forEachSequence (erase);
}

void KSSequencerPanel::cycleComplexity()
{
    // Steps through the enum values 0, 1, 2 and back to 0, so a value above 2 would not be
    // reached.
    const auto next = ((int) manager.getGategridComplexity() + 1) % 3;
    manager.setGategridComplexity ((KSManager::GategridComplexity) next);

    {
        // The new blocks are one undo step, so the blocks they replace can be brought back;
        // the complexity itself is the model's setting, which the history does not keep.
        const ScopedAction step (manager.getActionManager());
        manager.randomizeGategridBlocksForSelected();
    }

    updateGategridControls();
}

void KSSequencerPanel::setPlayModeFromButton()
{
    // Toggled on means poly, the same sense in which updateGategridControls sets the button.
    manager.setGategridPlayMode (gategridModeButton->getToggleState() ? KSManager::GategridMode::poly
                                                                       : KSManager::GategridMode::mono);
    updateGategridControls();
}
