// The sequencer page following the model: the update functions and every listener reaction.
// All writes go into the controls without notification, so no edit handler runs from here.

#include "ui/sequencer/KSSequencerPanel.h"

#include "model/KSUserScales.h"
#include "model/sequencer/KSGlobal.h"

#include <cmath>

namespace
{
    /** The grid infinity's shown subdivision for a stored one: 1, 2 or 4. */
    std::uint8_t normalisedSubdivision (int stored) noexcept
    {
        // The same rule as in infinityStateChanged: below 2 gives 1, 2 stays, 3 and above give 4,
        // so both ways into the controller agree.
        return stored < 2 ? 1 : (stored == 2 ? 2 : 4);
    }

    int octaveValueOf (std::uint8_t state) noexcept
    {
        // Undoes octaveStateOf: states 0 to 4 give -24, -12, 0, 12 and 24, and a state above 4
        // counts as 4. The slider therefore lands on a value that maps back to the same state.
        return juce::jmin<int> (state, 4) * 12 - 24;
    }

    void setTextIfChanged (juce::Button& button, const juce::String& text)
    {
        // Called on many refreshes; a button whose text is the same is left alone and not redrawn.
        if (button.getButtonText() != text)
        {
            button.setButtonText (text);
            button.repaint();
        }
    }

    juce::String complexityText (KSManager::GategridComplexity complexity)
    {
        switch (complexity)
        {
            // medium leaves the switch for the shared return, so a value that matches no
            // enumerator also reads MED. Without a default case a compiler can warn when an
            // enumerator is added.
            case KSManager::GategridComplexity::low:    return "LOW";
            case KSManager::GategridComplexity::high:   return "HIGH";
            case KSManager::GategridComplexity::medium: break;
        }

        return "MED";
    }

    /** The division index nearest the block count; a tie goes to the smaller count. */
    int divisionIndexNearest (int blocks) noexcept
    {
        // The distances to the three choices. 12 blocks lie 4 from both 8 and 16; the strict
        // comparison leaves 16 out and index 1 is returned. 6 blocks lie 2 from both 4 and 8 and
        // give index 0.
        const auto d4 = std::abs (blocks - 4), d8 = std::abs (blocks - 8), d16 = std::abs (blocks - 16);

        if (d16 < d4 && d16 < d8)
            return 2;

        return d8 < d4 ? 1 : 0;
    }

    /** The playback-speed item of a multiplier; item 0 when none is within 0.01. */
    int playbackSpeedIndexOf (double multiplier) noexcept
    {
        // Compared with a margin because a multiplier can be off by a rounding error. Item 0
        // stands both for a match on the first speed and for no match.
        for (size_t i = 0; i < gategridPlaybackSpeeds.size(); ++i)
            if (std::abs (multiplier - gategridPlaybackSpeeds[i]) < 0.01)
                return (int) i;

        return 0;
    }
}

//==============================================================================
void KSSequencerPanel::updateCommonControlsForSequencer (KSSequencer* lane)
{
    // Without a lane the controls keep what they last showed.
    if (lane == nullptr)
        return;

    auto& dice = lane->getDice();

    // Ids start at 1, so key 0 is id 1; comboBoxChanged takes the one off again.
    if (rootKeyCombo != nullptr)
        rootKeyCombo->setSelectedId (lane->getScale().getKey() + 1, juce::dontSendNotification);

    updateScaleButtonText (lane->getScale().getType());
    // These show the combined range of the selected lanes, not the range of this lane alone.
    setPitchRangeSliders();

    if (pitchRangeLockButton != nullptr)
        pitchRangeLockButton->setToggleState (dice.isPitchRangeLocked(), juce::dontSendNotification);

    if (shuffleSlider != nullptr)
        shuffleSlider->setValue (lane->getShuffle(), juce::dontSendNotification);

    if (riffInfinityController != nullptr)
    {
        // The riff infinity state comes from the model here, not from the lane. The fields are
        // written directly, so the controller is redrawn by hand afterwards.
        auto& c = *riffInfinityController;
        c.mode = manager.getRiffInfinityMode();
        c.steps = manager.getRiffInfinitySteps();
        c.active = manager.isRiffInfinityActive();
        c.loop = manager.getRiffInfinityLoop();
        c.repaint();
    }

    // The slider follows the global octave; a lane with a different octave state of its own does
    // not show here.
    setOctaveSliderFromState (manager.getGlobalOctaveState());
    updateSecondaryControlsForSequencer (lane);
}

void KSSequencerPanel::updateSecondaryControlsForSequencer (KSSequencer* lane)
{
    if (lane == nullptr)
        return;

    const auto& dice = lane->getDice();

    if (rootNotesSlider != nullptr)
        rootNotesSlider->setValue (dice.getRootNotesPercent(), juce::dontSendNotification);

    if (fillSlider != nullptr)
    {
        fillSlider->setValue (dice.getRootGhostFillPercent(), juce::dontSendNotification);
        // fillControl is used without a test of its own, so it has to exist wherever fillSlider
        // does.
        fillControl->repaint();
    }

    if (noteLengthSlider != nullptr)
        noteLengthSlider->setValue (dice.getNoteLengthPercent(), juce::dontSendNotification);

    if (articulationSlider != nullptr)
    {
        // Makes staccatoStepsPercentChanged and legatoStepsPercentChanged leave the slider alone
        // while it is written; the earlier flag comes back at the end of the block.
        const juce::ScopedValueSetter<bool> guard (articulationEditInProgress, true);
        articulationSlider->setValue (dice.getStaccatoStepsPercent(), juce::dontSendNotification);
    }

    // The toggle shows the lane's articulation as stored. Switching a bypassed articulation
    // back on here would rewrite the lane's data without an undo step and undo every use of
    // the toggle and of the "bypass-articulation" command.
    if (bypassArticulationToggle != nullptr)
        bypassArticulationToggle->setToggleState (! dice.isBypassArticulation(), juce::dontSendNotification);

    if (volumeRangeStartSlider != nullptr && volumeRangeEndSlider != nullptr)
    {
        const auto range = dice.getVolumeRange();
        volumeRangeStartSlider->setValue (range.getStart(), juce::dontSendNotification);
        volumeRangeEndSlider->setValue (range.getEnd(), juce::dontSendNotification);
    }

    if (bendAmountSlider != nullptr)
        bendAmountSlider->setValue (dice.getBendStepsPercent(), juce::dontSendNotification);

    if (densityAmountSlider != nullptr)
        densityAmountSlider->setValue (dice.getDensityStepsPercent(), juce::dontSendNotification);

    // Refreshes the stored offset of this lane before the display is updated. updateTuneDisplay
    // shows the selected lane, so for another lane only the array changes.
    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (manager.getSequencer (i) == lane)
            tuneOffsets[i] = lane->getTuneOffset();

    updateTuneDisplay();
}

void KSSequencerPanel::updateTuneDisplay()
{
    if (tuneControl == nullptr)
        return;

    const auto selected = manager.getSelectedRiff();

    // An index past the lanes means there is nothing to show; the old text stays and the array is
    // not read out of bounds.
    if (selected >= numLanes)
        return;

    const auto t = tuneOffsets[selected];
    // A plus sign is added only above zero: 3 shows as +3, 0 as 0, and -2 brings its own sign.
    tuneControl->setValueText (t > 0 ? "+" + juce::String (t) : juce::String (t));
    tuneControl->repaint();
}

void KSSequencerPanel::updateGategridControls()
{
    const auto n = (int) manager.getNumGategridBlocks();
    auto* lane = getSelectedLane();

    // The slider holds a division index, so a block count that is none of the three is shown as
    // the nearest.
    if (gategridDivisionSlider != nullptr)
        gategridDivisionSlider->setValue (divisionIndexNearest (n), juce::dontSendNotification);

    if (gategridModeButton != nullptr)
    {
        const auto mono = manager.getGategridMode() == KSManager::GategridMode::mono;
        gategridModeButton->setToggleState (! mono, juce::dontSendNotification);
        setTextIfChanged (*gategridModeButton, mono ? "MONO" : "POLY");
    }

    setComplexityText();
    setGridSubdivisionFromModel (manager.getGategridInfinitySubdivision());

    if (lane != nullptr)
        setQuantizationFrom (lane->getQuantization());

    // The whole span, kept when there is no lane or nothing to divide.
    int first = 0, end = n;

    if (lane != nullptr && n > 0 && lane->getStepsCount() > 0)
    {
        // Steps per block, as a fraction where the counts do not divide evenly. The test above
        // keeps both counts above zero, so the divisions below are by a positive number.
        const auto k = (double) lane->getStepsCount() / (double) n;
        const auto& range = lane->getRange();
        // The block in which the first step lies. With 32 steps in 8 blocks, k is 4, and a range
        // of steps 4 to 9 begins in floor (4 / 4) = block 1.
        first = juce::jmin (n - 1, (int) std::floor ((double) range.start / k));
        // range.end is the last step itself, so one is added to get the exclusive end; rounding up
        // counts a partly covered block. Steps 4 to 9 give ceil (10 / 4) = 3, so blocks 1 and 2
        // are shown.
        const auto e = (int) std::ceil ((double) (range.end + 1) / k);
        // Keeps at least one block and stops at the block count.
        end = e < first + 1 ? first + 1 : juce::jmin (n, e);
    }

    if (gategridRangeSlider != nullptr)
    {
        // A slider cannot hold an empty range; the model never has fewer than one block.
        gategridRangeSlider->setRange (0.0, (double) juce::jmax (1, n), 1.0);
        // Comes after setRange, because a JUCE slider holds its values within the range it has at
        // that moment; the other way round a larger block count would be cut to the old one.
        gategridRangeSlider->setMinAndMaxValues (first, end, juce::dontSendNotification);
    }

    if (gategridLengthText != nullptr)
    {
        // Read before the writes and compared with the getters afterwards, so the text is redrawn
        // only when what it holds has really changed.
        const auto oldStart = gategridLengthText->getRangeStart(), oldEnd = gategridLengthText->getRangeEnd();
        const auto oldCount = gategridLengthText->getStepCount();
        gategridLengthText->setStepCount (juce::jmax (n, 1));
        gategridLengthText->setRange (first, end);

        if (oldStart != gategridLengthText->getRangeStart() || oldEnd != gategridLengthText->getRangeEnd()
            || oldCount != gategridLengthText->getStepCount())
            gategridLengthText->repaint();
    }
}

void KSSequencerPanel::updateScaleButtonText (std::uint16_t scaleTypeId)
{
    if (scaleTypeButton == nullptr)
        return;

    juce::String name;

    // Factory ids are one above their table index: id 1 is entry 0. Other ids are looked up among
    // the user scales, and one found in neither leaves the button with an empty name.
    if (scaleTypeId >= 1 && scaleTypeId <= KSGlobal::factoryScales.size())
        name = KSGlobal::factoryScales[(size_t) scaleTypeId - 1].name;
    else if (const auto scale = KSUserScales::getInstance().findScale (scaleTypeId))
        name = scale->name;

    setTextIfChanged (*scaleTypeButton, name);
}

juce::Range<int> KSSequencerPanel::getCombinedSelectedPitchRange() const
{
    // A mask of 0 means no lane is chosen, and then every lane counts. Otherwise bit i stands for
    // lane i: mask 5 takes lanes 0 and 2.
    const auto mask = manager.getSelectedRiffsMask();
    bool any = false;
    int start = 0, end = 0;

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        auto* lane = manager.getSequencer (i);

        if (lane == nullptr || (mask != 0 && (mask & (1u << i)) == 0))
            continue;

        const auto range = lane->getDice().getPitchRange();

        // The first lane sets the range outright; starting from 0 and 0 would pull the start down
        // to 0. Later lanes can only widen it: 48 to 60 and 55 to 72 give 48 to 72.
        if (! any)
        {
            start = range.getStart();
            end = range.getEnd();
            any = true;
        }
        else
        {
            start = juce::jmin (start, range.getStart());
            end = juce::jmax (end, range.getEnd());
        }
    }

    // No lane at all: a fixed range, so the sliders still get a valid one.
    if (! any)
        return { 48, 84 };

    return { start, juce::jmax (start, end) };
}

//==============================================================================
void KSSequencerPanel::setPitchRangeSliders()
{
    if (pitchRangeStartSlider == nullptr || pitchRangeEndSlider == nullptr)
        return;

    const auto range = getCombinedSelectedPitchRange();
    pitchRangeStartSlider->setValue (range.getStart(), juce::dontSendNotification);
    pitchRangeEndSlider->setValue (range.getEnd(), juce::dontSendNotification);
    pitchRangeControl->repaint();
}

void KSSequencerPanel::setQuantizationFrom (KSNoteLength quantization)
{
    if (quantizationComboBox == nullptr)
        return;

    // A hidden triplet value selects nothing (id 0).
    const auto index = toVisibleQuantizationIndex (quantization);
    quantizationComboBox->setSelectedId (index >= 0 ? index + 1 : 0, juce::dontSendNotification);
}

void KSSequencerPanel::showPlaybackSpeed()
{
    if (playbackSpeedToggle != nullptr)
        playbackSpeedToggle->setSelectedItem (playbackSpeedIndexOf (manager.getGlobalPlaybackSpeedMultiplier()));
}

void KSSequencerPanel::showGategridInfinityState()
{
    if (gategridInfinityController == nullptr)
        return;

    auto& c = *gategridInfinityController;
    c.mode = manager.getGategridInfinityMode();
    c.steps = manager.getGategridInfinitySteps();
    c.active = manager.isGategridInfinityActive();
    c.loop = manager.getGategridInfinityLoop();
    c.subdivision = normalisedSubdivision (manager.getGategridInfinitySubdivision());
    c.repaint();
}

void KSSequencerPanel::setGridSubdivisionFromModel (std::uint8_t subdivision)
{
    if (gategridInfinityController == nullptr)
        return;

    gategridInfinityController->subdivision = normalisedSubdivision (subdivision);
    gategridInfinityController->repaint();
}

void KSSequencerPanel::setComplexityText()
{
    if (gategridComplexityButton != nullptr)
        setTextIfChanged (*gategridComplexityButton, complexityText (manager.getGategridComplexity()));
}

void KSSequencerPanel::setOctaveSliderFromState (std::uint8_t state)
{
    if (globalOctaveSlider != nullptr)
        globalOctaveSlider->setValue (octaveValueOf (state), juce::dontSendNotification);
}

//==============================================================================
// KSManager::Listener

void KSSequencerPanel::showModelState()
{
    // Every control of the selected lane and the gategrid's.
    selectedRiffChanged (manager.getSelectedRiff());
    showGategridInfinityState();

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        // Read without a null test, so the model has to hold a sequencer for each index below
        // numLanes.
        const auto& lane = *manager.getSequencer (i);

        // The rows' selection handlers read the selection from the model, not their argument.
        if (auto& row = riffControllers[i])
        {
            // The rows' own listener functions are called with the present values, as if each had
            // just changed.
            row->soloChanged (i, lane.isSoloed());
            row->muteChanged (i, lane.isMuted());
            row->selectionChanged (0);
            row->selectorButton.selectionChanged (0);
            row->selectorButton.activeStateChanged (lane.isActive());
        }

        if (auto& row = gridControllers[i])
        {
            row->octaveStateChanged (i, lane.getOctaveState());
            row->riffLockChanged (i, lane.isLocked());
            row->playbackSpeedChanged (i, lane.getPlaybackSpeedMultiplier());
            row->selectionChanged (0);
        }

        if (auto& view = gategridViews[i])
        {
            view->stepsCountChanged (i, lane.getStepsCount());
            view->rangeChanged (i, lane.getRange());
            view->gategridStateChanged (i);
            view->stepPatternUpdated();
            view->notePatternUpdated();
        }
    }
}

void KSSequencerPanel::selectedRiffChanged (std::uint8_t lane)
{
    // Turns one selector on and the others off, without a click being reported.
    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (riffControllers[i] != nullptr)
            riffControllers[i]->selectorButton.setToggleState (i == lane, juce::dontSendNotification);

    // The lane is fetched from the model and not by the argument, so the model's selection has to
    // be changed before this is called.
    updateCommonControlsForSequencer (getSelectedLane());
    updateGategridControls();
    showPlaybackSpeed();
    setGategridBlockGaps();
}

void KSSequencerPanel::selectionChanged (std::uint8_t)
{
    // The pitch range shown is the union over the selected lanes, so it changes with the
    // selection.
    setPitchRangeSliders();
}

void KSSequencerPanel::userScalesUpdated()
{
    if (scalePopup != nullptr)
        scalePopup->getScaleGrid().refresh();

    // The selected lane may use a scale that was just renamed or removed, so its name is looked up
    // again.
    if (auto* lane = getSelectedLane())
        updateScaleButtonText (lane->getScale().getType());
}

void KSSequencerPanel::gategridDivisionChanged (std::uint8_t)
{
    // A new block count also changes which blocks the lane's range covers, so the whole group is
    // updated.
    updateGategridControls();
}

void KSSequencerPanel::gategridModeChanged (KSManager::GategridMode)
{
    updateGategridControls();
}

void KSSequencerPanel::gategridComplexityChanged (KSManager::GategridComplexity)
{
    setComplexityText();
}

void KSSequencerPanel::gategridInfinityChanged (KSInfinityMode mode, std::uint8_t steps, bool active)
{
    if (gategridInfinityController == nullptr)
        return;

    auto& c = *gategridInfinityController;
    c.mode = mode;
    c.repaint();
    c.steps = steps;
    c.repaint();
    // The notification does not carry the subdivision, so it is taken from the model, where
    // infinityStateChanged stores it beforehand.
    setGridSubdivisionFromModel (manager.getGategridInfinitySubdivision());
    c.active = active;
    c.repaint();
}

void KSSequencerPanel::gategridInfinityLoopChanged (std::uint8_t loop)
{
    if (gategridInfinityController != nullptr)
    {
        gategridInfinityController->loop = loop;
        gategridInfinityController->repaint();
    }
}

void KSSequencerPanel::gategridInfinitySubdivisionChanged (std::uint8_t subdivision)
{
    setGridSubdivisionFromModel (subdivision);
}

void KSSequencerPanel::riffInfinityChanged (KSInfinityMode mode, std::uint8_t steps, bool active)
{
    if (riffInfinityController == nullptr)
        return;

    auto& c = *riffInfinityController;
    c.mode = mode;
    c.steps = steps;
    c.active = active;
    c.repaint();
}

void KSSequencerPanel::riffInfinityLoopChanged (std::uint8_t loop)
{
    if (riffInfinityController != nullptr)
    {
        riffInfinityController->loop = loop;
        riffInfinityController->repaint();
    }
}

void KSSequencerPanel::globalOctaveChanged (std::uint8_t octave)
{
    setOctaveSliderFromState (octave);
}

void KSSequencerPanel::globalPlaybackSpeedChanged (double)
{
    showPlaybackSpeed();
    setGategridBlockGaps();
}

void KSSequencerPanel::linkGategridRandomizationToMainRandomChanged (bool linked)
{
    if (linkGategridRandomButton != nullptr)
        linkGategridRandomButton->setToggleState (linked, juce::dontSendNotification);
}

void KSSequencerPanel::linkRootGhostFillRandomizationToMainRandomChanged (bool linked)
{
    if (fillLinkButton != nullptr)
        fillLinkButton->setToggleState (linked, juce::dontSendNotification);
}

//==============================================================================
// KSSequencer::Listener

void KSSequencerPanel::playingStateChanged (std::uint8_t lane, bool)
{
    // Nothing is copied; the controller is just redrawn when the selected lane starts or stops.
    if (isSelectedLane (lane) && riffInfinityController != nullptr)
        riffInfinityController->repaint();
}

void KSSequencerPanel::rangeChanged (std::uint8_t lane, const KSSequencerRange&)
{
    if (isSelectedLane (lane))
        updateGategridControls();
}

void KSSequencerPanel::quantizationChanged (std::uint8_t lane, KSNoteLength quantization)
{
    if (isSelectedLane (lane))
        setQuantizationFrom (quantization);
}

void KSSequencerPanel::shuffleChanged (std::uint8_t lane, std::uint8_t shuffle)
{
    if (isSelectedLane (lane) && shuffleSlider != nullptr)
        shuffleSlider->setValue (shuffle, juce::dontSendNotification);
}

void KSSequencerPanel::infinityModeChanged (std::uint8_t lane, KSInfinityMode mode)
{
    // The one riff infinity controller stands for the selected lane, so the other lanes' changes
    // are dropped here and in the three functions below.
    if (isSelectedLane (lane) && riffInfinityController != nullptr)
    {
        riffInfinityController->mode = mode;
        riffInfinityController->repaint();
    }
}

void KSSequencerPanel::infinityStepsChanged (std::uint8_t lane, std::uint8_t steps)
{
    if (isSelectedLane (lane) && riffInfinityController != nullptr)
    {
        riffInfinityController->steps = steps;
        riffInfinityController->repaint();
    }
}

void KSSequencerPanel::infinityActiveChanged (std::uint8_t lane, bool active)
{
    if (isSelectedLane (lane) && riffInfinityController != nullptr)
    {
        riffInfinityController->active = active;
        riffInfinityController->repaint();
    }
}

void KSSequencerPanel::infinityLoopChanged (std::uint8_t lane, std::uint8_t loop)
{
    if (isSelectedLane (lane) && riffInfinityController != nullptr)
    {
        riffInfinityController->loop = loop;
        riffInfinityController->repaint();
    }
}

// Nothing to do: the octave slider follows the global state through globalOctaveChanged.
void KSSequencerPanel::octaveStateChanged (std::uint8_t, std::uint8_t)
{
}

void KSSequencerPanel::tuneOffsetChanged (std::uint8_t lane, std::int32_t offset)
{
    if (lane >= numLanes)
        return;

    // Stored for a lane that is not selected too, and before the display is updated, which reads
    // this array.
    tuneOffsets[lane] = offset;

    if (isSelectedLane (lane))
        updateTuneDisplay();
}

// Nothing to do: the toggle shows the global speed, which comes through
// globalPlaybackSpeedChanged.
void KSSequencerPanel::playbackSpeedChanged (std::uint8_t, double)
{
}

//==============================================================================
// KSDice::Listener

void KSSequencerPanel::pitchRangeLockChanged (std::uint8_t lane, bool locked)
{
    if (isSelectedLane (lane) && pitchRangeLockButton != nullptr)
        pitchRangeLockButton->setToggleState (locked, juce::dontSendNotification);
}

void KSSequencerPanel::pitchRangeChanged (std::uint8_t, const juce::Range<int>&)
{
    // No test for the selected lane: the sliders show a combined range, which a change in another
    // lane can move as well.
    setPitchRangeSliders();
}

void KSSequencerPanel::volumeRangeChanged (std::uint8_t lane, const juce::Range<int>& range)
{
    if (! isSelectedLane (lane) || volumeRangeStartSlider == nullptr || volumeRangeEndSlider == nullptr)
        return;

    volumeRangeStartSlider->setValue (range.getStart(), juce::dontSendNotification);
    volumeRangeEndSlider->setValue (range.getEnd(), juce::dontSendNotification);
}

void KSSequencerPanel::rootNotesPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    if (isSelectedLane (lane) && rootNotesSlider != nullptr)
        rootNotesSlider->setValue (percent, juce::dontSendNotification);
}

void KSSequencerPanel::rootGhostFillPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    if (isSelectedLane (lane) && fillSlider != nullptr)
    {
        fillSlider->setValue (percent, juce::dontSendNotification);
        fillControl->repaint();
    }
}

void KSSequencerPanel::noteLengthPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    if (isSelectedLane (lane) && noteLengthSlider != nullptr)
        noteLengthSlider->setValue (percent, juce::dontSendNotification);
}

void KSSequencerPanel::staccatoStepsPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    // Skipped while sliderValueChanged writes both percentages, so the slider being moved is not
    // set from here.
    if (isSelectedLane (lane) && ! articulationEditInProgress && articulationSlider != nullptr)
        articulationSlider->setValue (percent, juce::dontSendNotification);
}

void KSSequencerPanel::legatoStepsPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    // The slider counts staccato, so legato is turned round: 70 sets it to 30.
    if (isSelectedLane (lane) && ! articulationEditInProgress && articulationSlider != nullptr)
        articulationSlider->setValue (juce::jmax (0, 100 - (int) percent), juce::dontSendNotification);
}

void KSSequencerPanel::bypassArticulationChanged (std::uint8_t lane, bool bypassed)
{
    // Shown as it is: the toggle and the "bypass-articulation" command are what set it.
    if (isSelectedLane (lane) && bypassArticulationToggle != nullptr)
        bypassArticulationToggle->setToggleState (! bypassed, juce::dontSendNotification);
}

void KSSequencerPanel::densityStepsPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    if (isSelectedLane (lane) && densityAmountSlider != nullptr)
        densityAmountSlider->setValue (percent, juce::dontSendNotification);
}

void KSSequencerPanel::bendStepsPercentChanged (std::uint8_t lane, std::uint8_t percent)
{
    if (isSelectedLane (lane) && bendAmountSlider != nullptr)
        bendAmountSlider->setValue (percent, juce::dontSendNotification);
}

//==============================================================================
// KSScale::Listener

void KSSequencerPanel::scaleKeyChanged (std::uint8_t lane, std::uint8_t key)
{
    if (isSelectedLane (lane) && rootKeyCombo != nullptr)
        rootKeyCombo->setSelectedId (key + 1, juce::dontSendNotification);
}

void KSSequencerPanel::scaleTypeChanged (std::uint8_t lane, std::uint8_t)
{
    // The notification carries the id in eight bits; user scale ids go up to 65535, so the
    // name comes from the lane's own id.
    if (! isSelectedLane (lane))
        return;

    // An id of 300 would arrive in eight bits as 44 and name another scale.
    if (auto* sequencer = manager.getSequencer (lane))
        updateScaleButtonText (sequencer->getScale().getType());
}
