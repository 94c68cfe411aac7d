/*
 * Turns clicks, slider moves and volume steps in the overlay into changes on the riffs'
 * sequencers. buttonClicked and sliderValueChanged identify the control by its address and hand
 * the new value on through forEachRiff, while dice and remix go through the manager to the
 * selected and linked sequences. The pitch sliders, the scroll and the zoom all end in
 * setVisiblePitchRangeFromUser, which stores the range, shows it and then passes it to the riffs'
 * dice. Edits that belong together run inside one ScopedAction, which lasts until its block ends.
 */
#include "ui/pianoroll/KSRiffViewOverlay.h"

#include "model/KSScopedDiceMode.h"
#include "ui/look/KSLayout.h"
#include "ui/pianoroll/KSUnitLane.h"

namespace
{
    void randomizeGlobalLanes (KSManager& model)
    {
        model.randomizeGlobalVolume();
        model.randomizeGlobalDensity();
        model.randomizeGlobalBends();
    }
} // namespace

//==============================================================================
void KSRiffViewOverlay::triggerGlobalDice (KSSequencer& l)
{
    // A failed generation reports itself; the lane's button blinks either way.
    l.generatePattern (KSMode::all);
    l.blinkDiceButton();
}

// The call is the same as for the plain dice; what makes it a remix is the KSScopedDiceMode that
// buttonClicked holds around the loop. Called outside such a scope, it generates in whatever mode
// is then current.
void KSRiffViewOverlay::triggerRemixDice (KSSequencer& l)
{
    triggerGlobalDice (l);
}

//==============================================================================
void KSRiffViewOverlay::setVisiblePitchRangeFromUser (juce::Range<int> range, bool withScroll)
{
    // The clamped range has to be stored first, because applyVisiblePitchRangeToGeneration takes
    // no argument and reads this member.
    visiblePitchRange = clampRange (range);
    showVisiblePitchRange (false, withScroll);
    applyVisiblePitchRangeToGeneration();
}

void KSRiffViewOverlay::applyVisiblePitchRangeToGeneration()
{
    // The notifications of the first lanes rewrite visiblePitchRange: the range is read once.
    const auto range = clampRange (visiblePitchRange);

    forEachRiff ([range] (KSSequencer& l)
    {
        // Choosing a range by hand also switches the lock on, even if pitchRangeLockButton had
        // turned it off before.
        l.getDice().setPitchRangeLocked (true);
        l.getDice().setPitchRange (range);
    });
}

// Widens (positive delta) or narrows the range by delta semitones at each end, around its middle.
// Both ends are inclusive, hence the + 1 in count.
void KSRiffViewOverlay::zoomVisiblePitchRange (int delta)
{
    const auto range = clampRange (visiblePitchRange);
    const auto lo = range.getStart(), hi = range.getEnd();
    const auto count = hi - lo + 1;
    // With 48 to 71, count is 24, so a delta of -1 gives n = 22 and the range 49 to 70. The limit
    // keeps at least one pitch: a count of 2 with delta -1 would give 0 and becomes 1.
    const auto n = juce::jlimit (1, 128, count + 2 * delta);

    if (n == count)
        return;

    // At an edge of the keyboard the whole growth goes to the other side: 0 to 23 with delta 1
    // asks for 26 pitches from -1, which becomes 0 to 25.
    const auto low = juce::jlimit (0, std::max (0, 128 - n), KSLayout::roundHalfEven ((double) (hi + lo) / 2.0 - (double) (n - 1) / 2.0));
    setVisiblePitchRangeFromUser ({ low, std::max (low, low + n - 1) }, true);
}

//==============================================================================
void KSRiffViewOverlay::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &lowestPitch.valueSlider || slider == &highestPitch.valueSlider)
    {
        // Both values are read whichever slider moved, since the range needs both ends and they
        // may have crossed.
        auto lo = static_cast<int> (lowestPitch.valueSlider.getValue());
        auto hi = static_cast<int> (highestPitch.valueSlider.getValue());

        if (hi < lo)
        {
            if (slider == &lowestPitch.valueSlider)
            {
                // The slider being moved wins and pushes the other along: lowest moved to 72 with
                // highest at 60 gives 72 to 72. Without dontSendNotification this would call
                // sliderValueChanged again from inside itself.
                highestPitch.valueSlider.setValue (lo, juce::dontSendNotification);
                hi = lo;
            }
            else
            {
                lowestPitch.valueSlider.setValue (hi, juce::dontSendNotification);
                lo = hi;
            }
        }

        setVisiblePitchRangeFromUser ({ lo, hi }, true);
    }
    else if (slider == &pitchScroll)
    {
        // Scrolling keeps the distance between the ends. For 48 to 71 the span is 23, so low stops
        // at 104 and the top at 127.
        const auto span = visiblePitchRange.getEnd() - visiblePitchRange.getStart();
        const auto low = juce::jlimit (0, std::max (0, 127 - span), static_cast<int> (pitchScroll.getValue()));
        setVisiblePitchRangeFromUser ({ low, std::max (low, low + span) }, false);
    }
    else
    {
        // The value is limited before it is used, so the narrowing to eight bits cannot wrap: 0
        // becomes 1 and 20 becomes 16.
        const auto steps = static_cast<std::uint8_t> (juce::jlimit (1, 16, static_cast<int> (slider->getValue())));

        if (slider == &pitchInfinitySteps)
            forEachRiff ([steps] (KSSequencer& l) { l.setPitchInfinitySteps (steps); });
        else if (slider == &volumeInfinitySteps)
            forEachRiff ([steps] (KSSequencer& l) { l.setVolumeInfinitySteps (steps); });
        else if (slider == &bendInfinitySteps)
            forEachRiff ([steps] (KSSequencer& l) { l.setBendInfinitySteps (steps); });
    }
}

//==============================================================================
void KSRiffViewOverlay::buttonClicked (juce::Button* button)
{
    auto& history = manager.getActionManager();
    const auto on = button->getToggleState();

    if (button == &autoSelectRiffButton)
    {
        if (riffView != nullptr)
            riffView->autoSelectRiff = on;
    }
    else if (button == &noteLockButton)
    {
        if (riffView != nullptr)
            riffView->noteLockMode = on;
    }
    else if (button == &scaleFoldButton)
    {
        if (riffView != nullptr)
            riffView->setScaleFoldEnabled (on);
    }
    else if (button == &pitchRangeLockButton)
    {
        const KSActionManager::ScopedAction action (history);
        forEachRiff ([on] (KSSequencer& l) { l.getDice().setPitchRangeLocked (on); });
    }
    else if (button == &pitchInfinityButton)
    {
        forEachRiff ([on] (KSSequencer& l) { l.setPitchInfinityActive (on); });
    }
    else if (button == &volumeInfinityButton)
    {
        forEachRiff ([on] (KSSequencer& l) { l.setVolumeInfinityActive (on); });
    }
    else if (button == &bendInfinityButton)
    {
        forEachRiff ([on] (KSSequencer& l) { l.setBendInfinityActive (on); });
    }
    else if (button == &transposeUpButton || button == &transposeDownButton)
    {
        const auto delta = button == &transposeUpButton ? 1 : -1;

        // If the view reports that it moved a selected note, the click is used up. The return
        // comes before the action below is opened, so the riffs as a whole are not transposed as
        // well.
        if (riffView != nullptr && riffView->moveSelectedNotePitch (delta))
            return;

        const KSActionManager::ScopedAction action (history);
        forEachRiff ([delta] (KSSequencer& l) { l.transpose (static_cast<std::int8_t> (delta)); });

        if (riffView != nullptr)
            riffView->redrawAll();
    }
    else if (button == &shiftRightButton || button == &shiftLeftButton)
    {
        const auto direction = static_cast<std::int8_t> (button == &shiftRightButton ? 1 : -1);
        const KSActionManager::ScopedAction action (history);
        forEachRiff ([direction] (KSSequencer& l) { l.shift (direction); });

        if (riffView != nullptr)
            riffView->redrawAll();
    }
    else if (button == &scaleFitButton)
    {
        // Fitting moves six riffs' notes: one undo step brings them back.
        {
            const KSActionManager::ScopedAction action (history);
            forEachRiff ([] (KSSequencer& l) { l.fitToScale(); });
        }
        // The inner block has ended by now, so the undo step is closed before the overlay reads
        // the fitted state back.
        refreshStateFromSequencer (false);
    }
    else if (button == &noteLockResetButton)
    {
        const KSActionManager::ScopedAction action (history);
        forEachRiff ([] (KSSequencer& l) { l.resetNoteLocks(); });
        // Switching the button off silently does not run the noteLockButton branch above, so the
        // view's noteLockMode has to be cleared separately below.
        noteLockButton.setToggleState (false, juce::dontSendNotification);

        if (riffView != nullptr)
            riffView->noteLockMode = false;
    }
    else if (button == &diceButton)
    {
        // Covers the generated patterns and the global lanes together. The lanes belong to the
        // manager, so they are randomized once after the loop and not once per sequence.
        const KSActionManager::ScopedAction action (history);
        manager.forEachSelectedAndLinkedSequences ([] (KSSequencer& l) { triggerGlobalDice (l); });
        randomizeGlobalLanes (manager);
    }
    else if (button == &remixButton)
    {
        const KSActionManager::ScopedAction action (history);
        // Must exist before the loop starts, and stays in force while the global lanes are
        // randomized. Being declared after the action, it is destroyed before the action ends.
        const KSScopedDiceMode remixing (manager, KSDiceMode::remix);
        manager.forEachSelectedAndLinkedSequences ([] (KSSequencer& l) { triggerRemixDice (l); });
        randomizeGlobalLanes (manager);
    }
    else
    {
        // A bend-shape button: that bit of every riff's shape set follows it.
        for (int i = 0; i < 13; ++i)
        {
            if (bendShapeSelector.getButton (i) != button)
                continue;

            forEachRiff ([i, on] (KSSequencer& l)
            {
                // Each riff's own set is read, changed in one bit and written back, so riffs with
                // different selections keep their differences. Button 3 switched on sets bit 3 and
                // leaves the other bits alone.
                auto shapes = l.getDice().getSelectedBendShapes();
                shapes.set (static_cast<std::size_t> (i), on);
                l.getDice().setSelectedBendShapes (shapes);
            });
            return;
        }
    }
}

//==============================================================================
// The volume offset: one undo step from the press to the release of a button, however long
// it is held; each repeat nests its own change inside.

void KSRiffViewOverlay::incDecDragStarted (KSIncDecButtons*)
{
    auto* first = lane (0);

    if (first != nullptr && ! first->isBypassVolume())
        volumeGestureStep.open();
}

void KSRiffViewOverlay::incDecDragStopped (KSIncDecButtons*)
{
    // Also reached after a press that opened no step because the first lane was missing or
    // bypassed, so closing must not depend on an earlier open().
    endVolumeGesture();
}

void KSRiffViewOverlay::endVolumeGesture()
{
    volumeGestureStep.close();
}

void KSRiffViewOverlay::incDecValueChanged (KSIncDecButtons*, int delta)
{
    auto* first = lane (0);

    // The same test as at the start of the press, made again for each change, so a bypass that
    // comes on while the button is held stops the nudging. A delta of 0 leaves no empty action
    // behind.
    if (first == nullptr || first->isBypassVolume() || delta == 0)
        return;

    const KSActionManager::ScopedAction action (manager.getActionManager());
    manager.nudgeGlobalVolume (delta);
}
