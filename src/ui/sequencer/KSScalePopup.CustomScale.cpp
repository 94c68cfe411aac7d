/*
 * Runs the editor in which a scale is put together note by note, from opening it to saving or
 * cancelling. enterCustomScaleView() takes root and intervals from the selected lane and copies
 * every lane's notes; each note click changes customIntervals and previews the set again from
 * those copies. Cancelling hands the copies back to the lanes, while saving goes back to the
 * popup's own stash and applies the stored scale as one undo step. The intervals count from
 * customRoot, so they are converted wherever a button or a lane with another key is involved.
 */
#include "ui/sequencer/KSScalePopup.h"

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/KSUserScales.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/sequencer/KSScaleChooserColours.h"

// The custom-scale editor: the chooser's second view, in which the user switches the twelve
// notes of one octave on and off, hears them previewed on the six lanes and saves them as a
// user scale.

namespace colours = KSScaleChooserColours;

namespace
{
    constexpr int auditionBaseNote = 60;

    /** (a - b) mod 12 for pitch classes. */
    std::uint8_t interval (int a, int b) noexcept
    {
        // The remainder of a negative number is negative in C++, hence the added 12: for a = 0 and
        // b = 9, -9 becomes 3.
        return static_cast<std::uint8_t> (((a - b) % 12 + 12) % 12);
    }
}

//==============================================================================
void KSScalePopup::showCustomScaleView (bool show)
{
    // Set before anything else, because updateRemoveButton(), resized() and paint() all choose by
    // this flag.
    customViewShown = show;

    viewport.setVisible (! show);
    saveCustomScaleButton.setVisible (! show);
    selectButton.setVisible (! show);
    closeButton.setVisible (! show);

    nameEditor.setVisible (show);
    saveButton.setVisible (show);
    cancelButton.setVisible (show);

    for (auto& button : noteButtons)
        button.setVisible (show);

    updateRemoveButton();
    resized();
    repaint();
}

void KSScalePopup::updateNoteButtons()
{
    // Button k is lit when its distance from the root is in the set: root 2 with { 0, 4, 7 }
    // lights 2, 6 and 9 (D, F# and A). No notification is sent, so this does not run
    // noteButtonClicked().
    for (int k = 0; k < numNotes; ++k)
        noteButtons[(std::size_t) k].setToggleState (customIntervals.count (interval (k, customRoot)) != 0,
                                                     juce::dontSendNotification);
}

void KSScalePopup::enterCustomScaleView()
{
    // Without a selected lane the root and intervals of the last session stay.
    if (const auto* lane = manager.getSequencer (manager.getSelectedRiff()))
    {
        customRoot = lane->getScale().getKey();
        // The scale shown: the previewed one while a preview is on the lanes.
        customIntervals = lane->getScale().getNotes();
    }

    // Keeps the rule that noteButtonClicked() relies on: the set holds at least one note, here the
    // root.
    if (customIntervals.empty())
        customIntervals = { 0 };

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());

        for (std::uint8_t i = 0; i < numLanes; ++i)
        {
            if (const auto* lane = manager.getSequencer (i))
            {
                const KSRecursiveLock::ScopedLockType sl (lane->getLock());
                // These copies are the starting point of every custom preview and what cancelling
                // returns to. They may already be fitted to a scale previewed in the grid, so they
                // are not the same as the popup's stash.
                laneNoteCopies[i] = lane->getNotes();
            }
        }
    }

    updateNoteButtons();
    // Cleared without a notification, so onTextChange does not run; updateSaveEnabled() is called
    // below instead.
    nameEditor.setText ({}, juce::dontSendNotification);
    showCustomScaleView (true);
    updateSaveEnabled();
}

void KSScalePopup::noteButtonClicked (int pitchClass)
{
    // The button has toggled itself before onClick runs, so its state is the one the user wants,
    // not the one before the click.
    auto& button = noteButtons[(std::size_t) pitchClass];
    const auto d = interval (pitchClass, customRoot);

    if (button.getToggleState())
    {
        customIntervals.insert (d);
    }
    else
    {
        // A scale keeps at least one note.
        if (customIntervals.size() < 2)
        {
            // The click has already switched the button off, so it is switched on again to match
            // the set, which stays as it was. With { 0 } and root 0, a click on C ends here
            // without a new preview.
            button.setToggleState (true, juce::dontSendNotification);
            return;
        }

        customIntervals.erase (d);
    }

    previewCustomScale();

    // A note switched on is heard once while nothing else plays.
    const auto& playhead = manager.getPlayhead();

    if (button.getToggleState() && ! playhead.isEffectivelyPlaying()
        && playhead.previewRiff.load() == KSPlayhead::previewNone)
    {
        // D# (pitch class 3) is requested as note 63. The lane index is capped at 5, the last of
        // the six.
        manager.getMidiManager().requestScaleAudition (static_cast<std::uint8_t> (auditionBaseNote + pitchClass),
                                                       std::min<std::uint8_t> (manager.getSelectedRiff(), numLanes - 1));
    }
    else
    {
        // Also reached when a note is switched off, so that an audition requested by an earlier
        // click does not linger.
        withdrawAudition();
    }

    updateSaveEnabled();
    repaint();
}

void KSScalePopup::withdrawAudition()
{
    manager.getMidiManager().stopScaleAudition();
}

//==============================================================================
void KSScalePopup::previewCustomScaleOnTargets()
{
    // With root 2 and intervals { 0, 4, 7 }, a lane in key 0 gets { 2, 6, 9 } and a lane in key 2
    // gets { 0, 4, 7 }: the same notes for both. Each pass starts from laneNoteCopies, so notes
    // moved by one preview are not moved further by the next.
    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        auto* lane = manager.getSequencer (i);

        if (lane == nullptr)
            continue;

        // The same sounding pitch classes on every lane, counted from each lane's own key.
        std::set<std::uint8_t> laneSet;

        for (auto x : customIntervals)
            laneSet.insert (interval (x + customRoot, lane->getScale().getKey()));

        lane->previewCustomScale (laneNoteCopies[i], &laneSet);
    }
}

void KSScalePopup::previewCustomScale()
{
    // The lock is taken here and not in the loop's own method, because saveClicked() runs that
    // loop inside a lock it already holds.
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
    previewCustomScaleOnTargets();
}

void KSScalePopup::cancelCustomScale()
{
    // cancelPendingChanges() calls this whichever view is shown. Outside the editor the copies may
    // be stale or empty and must not reach the lanes.
    if (! customViewShown)
        return;

    withdrawAudition();

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());

        // A null set ends the custom preview and gives the lane back the notes it had when the
        // editor opened. A scale chosen in the grid before that is still previewed afterwards, and
        // pendingScaleId still names it.
        for (std::uint8_t i = 0; i < numLanes; ++i)
            if (auto* lane = manager.getSequencer (i))
                lane->previewCustomScale (laneNoteCopies[i], nullptr);
    }

    showCustomScaleView (false);
}

//==============================================================================
bool KSScalePopup::isNameTaken (const juce::String& trimmedName) const
{
    // Case is ignored in both lists, so "major" clashes with "Major". The caller trims the name
    // first.
    for (const auto& scale : KSGlobal::factoryScales)
        if (scale.name.equalsIgnoreCase (trimmedName))
            return true;

    for (const auto& scale : KSUserScales::getInstance().getScales())
        if (scale.name.equalsIgnoreCase (trimmedName))
            return true;

    return false;
}

void KSScalePopup::updateSaveEnabled()
{
    // Trimmed here as in saveClicked(), so the name checked is the name saved, and one made of
    // spaces counts as empty.
    const auto name = nameEditor.getText().trim();
    const auto taken = name.isNotEmpty() && isNameTaken (name);

    saveButton.setEnabled (name.isNotEmpty() && ! taken && ! customIntervals.empty());
    nameEditor.setTooltip (taken ? nameExistsTooltip : nameTooltip);

    // Also clears the mark of a failed save.
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

void KSScalePopup::saveClicked()
{
    if (! customViewShown || ! saveButton.isEnabled())
        return;

    // Stored before any lane is touched: if that fails (id 0), the editor stays open with its
    // preview and the user can try again.
    const auto id = manager.saveUserScale (nameEditor.getText().trim(), customIntervals);

    if (id == 0)
    {
        // The red outline and this tooltip last until the next change of name or notes, when
        // updateSaveEnabled() resets them.
        nameEditor.setTooltip (saveFailedTooltip);
        nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::red);
        nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::red);
        nameEditor.repaint();
        return;
    }

    withdrawAudition();

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());

        // Restored before the step opens: one undo returns to the lanes as the popup found them.
        restoreScaleTargets();

        {
            const KSActionManager::ScopedAction action (manager.getActionManager());
            // The key goes first, so that the scale is applied and the notes are fitted in the new
            // key. The preview loop then finds every lane's key equal to customRoot, passes the
            // intervals on unchanged and starts from the notes copied when the editor opened.
            manager.forEachSequence ([root = customRoot] (KSSequencer& lane) { lane.setKey (root); });
            applyScaleToTargets (id);
            previewCustomScaleOnTargets();
        }

        // The saved scale becomes the opening one: a later cancel keeps it.
        stashScaleTargets();
    }

    // With both ids equal, "SELECT" adds no second undo step and cancelPendingChanges() does not
    // restore the lanes.
    openingScaleId = pendingScaleId = id;

    showCustomScaleView (false);
    // The order matters: refresh() takes in the new scale, resized() gives the grid its new
    // height, and only then can the viewport scroll to the bottom, where the user scales are.
    scaleGrid->refresh();
    resized();
    viewport.setViewPosition (0, scaleGrid->getHeight());
    updateRemoveButton();
}

//==============================================================================
void KSScalePopup::layOutCustomScaleView (juce::Rectangle<float> viewportArea)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The name field: its font and indents follow its size.
    const auto editorHeight = (float) nameEditor.getHeight();
    // Reads the height the field has now, so resized() has to lay out the button row before it
    // calls this.
    nameEditor.applyFontToAllText (KSFonts::nexaBold (editorHeight * 40.0f / 100.0f, 0.1f));
    const auto leftIndent = KSLayout::roundHalfEven ((double) nameEditor.getWidth() * 3.0 / 100.0);

    if (nameEditor.getLeftIndent() != leftIndent || nameEditor.getTopIndent() != 0)
        nameEditor.setIndents (leftIndent, 0);

    // One octave of a keyboard: seven naturals in a row, the five sharps above them, each
    // on the line between its neighbours.
    const juce::Rectangle<float> area (viewportArea.getX() + w * 18.0f / 100.0f,
                                       viewportArea.getY() + h * 10.0f / 100.0f,
                                       juce::jmax (0.0f, viewportArea.getWidth() - 2.0f * (w * 18.0f / 100.0f)),
                                       juce::jmax (0.0f, viewportArea.getHeight() - 2.0f * (h * 10.0f / 100.0f)));
    const auto keyboard = area.withSizeKeepingCentre (area.getWidth() * 0.8f, area.getHeight() * 0.8f);
    const auto kh = keyboard.getHeight();
    const auto whiteWidth = keyboard.getWidth() / 7.0f;
    // With whiteWidth = 100 a button is 55 wide: C spans 22.5 to 77.5 and C#, centred on the line
    // at 100, spans 72.5 to 127.5. They overlap sideways only, as the sharps sit higher.
    const auto b = 0.55f * whiteWidth;
    int naturals = 0;

    for (int k = 0; k < numNotes; ++k)
    {
        auto& button = noteButtons[(std::size_t) k];

        if (juce::String (scaleKeyNames[(std::size_t) k]).containsChar ('#'))
        {
            button.setBounds (KSLayout::toPixels ({ keyboard.getX() + (float) naturals * whiteWidth - b / 2.0f,
                                                    keyboard.getY() + 0.08f * kh, b, b }));
        }
        else
        {
            button.setBounds (KSLayout::toPixels ({ keyboard.getX() + ((float) naturals + 0.5f) * whiteWidth - b / 2.0f,
                                                    keyboard.getY() + 0.44f * kh, b, 0.46f * 0.85f * kh }));
            // Only naturals advance the count, so a sharp finds the number of naturals to its
            // left: 1 for C#, 4 for F#. E and F follow each other with no sharp between.
            ++naturals;
        }
    }
}

void KSScalePopup::paintNoteNames (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setFont (KSFonts::nexaBold (h * 4.5f / 100.0f * 0.8f * 0.9f, 0.1f));

    const auto side = w / 100.0f * 0.8f;
    const auto boxHeight = h * 5.0f / 100.0f * 0.8f;

    for (const auto& button : noteButtons)
    {
        // Names are placed from the buttons' bounds and so follow the layout. In a popup 500 high
        // the text box is 20 high and 8 away from its button, above a sharp and below a natural.
        const auto bounds = button.getBounds().toFloat();
        const bool sharp = button.getButtonText().containsChar ('#');
        const auto y = sharp ? bounds.getY() - h * 7.0f / 100.0f * 0.8f
                             : bounds.getBottom() + h * 2.0f / 100.0f * 0.8f;

        g.setColour (button.getToggleState() ? colours::customScaleActiveColour : colours::selectedScaleTextColour);
        g.drawText (button.getButtonText(), juce::Rectangle<float> (bounds.getX() - side, y, bounds.getWidth() + 2.0f * side, boxHeight),
                    juce::Justification::centred, true);
    }
}
