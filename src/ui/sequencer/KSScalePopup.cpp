/*
 * Drives the chooser's life: prepareToShow() stashes the lanes and opens a preview, grid clicks
 * replace it, and selectClicked() keeps it or cancelPendingChanges() undoes it. The pendingChanges
 * flag says whether a preview is open, and comparing pendingScaleId with openingScaleId tells
 * whether the lanes need touching at the end. Close, hide and destruction all lead to the same
 * cancel, which does nothing the second time. The layout and drawing code serves both views and
 * goes by customViewShown.
 */
#include "ui/sequencer/KSScalePopup.h"

#include "model/KSManager.h"
#include "model/KSUserScales.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSScaleChooserColours.h"
#include "ui/sequencer/KSScaleChooserParts.h"

namespace colours = KSScaleChooserColours;

namespace
{
    constexpr int fadeMs = 100;

    /** On: toggled on when clicking toggles it, otherwise held down. */
    bool isOn (const juce::Button& button, bool isDown) noexcept
    {
        // The note buttons toggle, so they keep their lit look after the mouse is released; the
        // others are lit only while pressed.
        return button.getClickingTogglesState() ? button.getToggleState() : isDown;
    }
}

//==============================================================================
KSScalePopup::KSScalePopup (KSManager& m, std::function<void()> onClose)
    : manager (m)
{
    // The child components inherit this look from their parent, so the draw methods below serve
    // the buttons and the name field.
    setLookAndFeel (this);

    // The second callback goes through selectButton.onClick, which is assigned further down. It is
    // looked up when the double click comes, so the order in this constructor does no harm.
    scaleGrid = std::make_unique<ScaleGrid> (manager,
                                             [this] (bool isFactoryScale, std::uint16_t id) { previewScale (isFactoryScale, id); },
                                             [this] (std::uint16_t)
                                             {
                                                 // The click has previewed the scale already.
                                                 if (selectButton.onClick)
                                                     selectButton.onClick();
                                             });

    KSScaleChooserParts::setUpViewport (viewport, *scaleGrid);
    addAndMakeVisible (viewport);

    saveCustomScaleButton.onClick = [this] { enterCustomScaleView(); };
    addAndMakeVisible (saveCustomScaleButton);

    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setTextToShowWhenEmpty (nameTooltip, colours::dropdownInactiveTextColour);
    nameEditor.setColour (juce::TextEditor::textColourId, colours::selectedScaleTextColour);
    nameEditor.setColour (juce::CaretComponent::caretColourId, colours::selectedScaleTextColour);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    nameEditor.setTooltip (nameTooltip);
    nameEditor.onReturnKey = [this]
    {
        if (saveButton.isEnabled())
            saveClicked();
    };
    nameEditor.onTextChange = [this] { updateSaveEnabled(); };
    nameEditor.onEscapeKey = [this] { cancelCustomScale(); };
    // Added hidden, like the other parts of the editor; showCustomScaleView() makes them visible.
    addChildComponent (nameEditor);

    saveButton.onClick = [this] { saveClicked(); };
    addChildComponent (saveButton);
    cancelButton.onClick = [this] { cancelCustomScale(); };
    addChildComponent (cancelButton);

    for (int k = 0; k < numNotes; ++k)
    {
        auto& button = noteButtons[(std::size_t) k];
        button.setButtonText (scaleKeyNames[(std::size_t) k]);
        // The ID is how drawButtonBackground() and drawButtonText() tell the twelve note buttons
        // from the rest.
        button.setComponentID (noteButtonId);
        button.setClickingTogglesState (true);
        button.onClick = [this, k] { noteButtonClicked (k); };
        addChildComponent (button);
    }

    removeButton.onClick = [this] { removeClicked(); };
    addAndMakeVisible (removeButton);
    selectButton.onClick = [this, onClose] { selectClicked (onClose); };
    addAndMakeVisible (selectButton);
    closeButton.onClick = [this, onClose]
    {
        // The lanes are put back before the owner hears of it. When it then hides the popup,
        // visibilityChanged() finds no open preview.
        cancelPendingChanges();

        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    dropShadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x66), 5, { 3, 3 }));
    setComponentEffect (&dropShadow);
}

KSScalePopup::~KSScalePopup()
{
    cancelPendingChanges();
    // The effect and the look are held by plain pointer, and dropShadow is a member that is
    // destroyed before the Component base, so both are detached here.
    setComponentEffect (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
std::uint16_t KSScalePopup::getSelectedLaneScaleId() const noexcept
{
    return KSScaleChooserParts::getSelectedLaneScaleId (manager);
}

void KSScalePopup::stashScaleTargets()
{
    KSScaleChooserParts::stashLanes (manager);
}

void KSScalePopup::restoreScaleTargets()
{
    KSScaleChooserParts::restoreLanes (manager);
}

void KSScalePopup::applyScaleToTargets (std::uint16_t scaleId)
{
    KSScaleChooserParts::applyScale (manager, scaleId);
}

//==============================================================================
void KSScalePopup::prepareToShow()
{
    showCustomScaleView (false);
    nameEditor.clear();
    updateSaveEnabled();

    // The grid's height follows the number of user scales.
    scaleGrid->refresh();
    // Sized after the refresh and before the scrolling: the viewport limits its position by the
    // grid's height, and a row of user scales could otherwise lie out of reach.
    resized();
    viewport.setViewPosition (0, scaleGrid->getSelectedButtonY());

    // Equal ids mean that nothing has been previewed yet, so closing now would leave the lanes
    // alone.
    openingScaleId = pendingScaleId = getSelectedLaneScaleId();

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        stashScaleTargets();
    }

    // From here on, closing, hiding or destroying the popup runs the cancel.
    pendingChanges = true;
    updateRemoveButton();
}

void KSScalePopup::previewScale (bool isFactoryScale, std::uint16_t scaleId)
{
    pendingScaleId = scaleId;

    {
        // Every preview starts from the lanes as they were stashed, never from the last one.
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        restoreScaleTargets();
        applyScaleToTargets (scaleId);
    }

    // The lock has been released by now, so the fades do not hold up the audio thread.
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (isFactoryScale)
    {
        if (removeButton.isShowing())
            animator.fadeOut (&removeButton, fadeMs);

        // JUCE fades out a proxy image of the button, so the button itself can go at once. The
        // line also covers a button that is not showing and gets no fade.
        removeButton.setVisible (false);
    }
    else
    {
        // fadeIn() makes the button visible itself, so no setVisible() is needed.
        animator.fadeIn (&removeButton, fadeMs);
    }
}

void KSScalePopup::selectClicked (const std::function<void()>& onClose)
{
    // Previewing scale 7 and then going back to the opening scale 3 makes the ids equal, and no
    // undo step is added.
    if (pendingScaleId != openingScaleId)
    {
        // Restored before the step opens, so that the step's snapshot holds the lanes as
        // they were when the popup opened and one undo returns there.
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        restoreScaleTargets();
        // Declared after the lock and therefore destroyed before it: the undo step closes while
        // the lanes are still held.
        const KSActionManager::ScopedAction action (manager.getActionManager());
        applyScaleToTargets (pendingScaleId);
    }

    // Cleared before onClose(), because an owner that hides the popup triggers
    // visibilityChanged(), whose cancel would otherwise take the chosen scale back.
    pendingChanges = false;

    if (onClose)
        onClose();
}

void KSScalePopup::cancelPendingChanges()
{
    if (! pendingChanges)
        return;

    // The editor is left first. Its cancel writes the notes from when it opened, which may belong
    // to a previewed scale; the restore below has to come after it to have the last word.
    cancelCustomScale();
    // Called here as well, because cancelCustomScale() returns early when the editor is not shown.
    withdrawAudition();

    if (pendingScaleId != openingScaleId)
    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        restoreScaleTargets();
    }

    pendingChanges = false;
}

void KSScalePopup::removeClicked()
{
    // Kept as a local so that the removal and the check of each lane's stash go by the same id.
    const auto removedId = pendingScaleId;
    manager.removeUserScale (removedId);

    // A lane whose stash names the removed scale is on "Chromatic" now (the removal moved
    // it there, and a preview never changes the key): its stash follows, so that a later
    // restore gives it that scale instead of keeping whatever was previewed last.
    if (pendingChanges)
    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());

        manager.forEachSequence ([removedId] (KSSequencer& lane)
        {
            // A lane whose stash names another scale keeps that stash, so cancelling still takes
            // it back to where it was when the popup opened.
            if (lane.getStashedScaleType() == removedId)
                lane.stashKeyAndScale();
        });
    }

    // The owner refreshed the grid when the list changed; its height follows here.
    resized();
    updateRemoveButton();
}

void KSScalePopup::updateRemoveButton()
{
    // Reads the scale on the lane, which during a preview is the previewed one, and not the scale
    // the popup opened with.
    const bool userScale = getSelectedLaneScaleId() >= KSUserScales::firstUserScaleId;
    // A fade still running would go on changing the alpha set below, so it is stopped first,
    // without jumping to its end.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&removeButton, false);
    removeButton.setVisible (! customViewShown && userScale);
    removeButton.setAlpha (userScale ? 1.0f : 0.0f);
}

void KSScalePopup::visibilityChanged()
{
    // Called on showing as well as on hiding; only a popup that is no longer on screen gives up
    // its preview.
    if (! isShowing())
        cancelPendingChanges();
}

//==============================================================================
void KSScalePopup::resized()
{
    // Also called directly when the view or the number of user scales changes, not only on a new
    // size. Only the row of the current view is laid out; the buttons of the other one keep their
    // old bounds.
    const auto layout = KSScaleChooserParts::layOutGrid (*this, viewport, *scaleGrid);
    auto grid = KSScaleChooserParts::makeButtonRowGrid (*scaleGrid);

    using Track = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;

    if (customViewShown)
    {
        grid.templateColumns = { Track (Fr (1)), Track (Fr (2)), Track (Fr (1)) };
        grid.items = { juce::GridItem (saveButton), juce::GridItem (nameEditor), juce::GridItem (cancelButton) };
    }
    else
    {
        // Five shares: in a row 500 wide with three gaps of 5, 485 are left, so "SAVE CUSTOM
        // SCALE" gets 194 and the other three 97 each.
        grid.templateColumns = { Track (Fr (2)), Track (Fr (1)), Track (Fr (1)), Track (Fr (1)) };
        grid.items = { juce::GridItem (saveCustomScaleButton), juce::GridItem (removeButton),
                       juce::GridItem (selectButton), juce::GridItem (closeButton) };
    }

    grid.performLayout (layout.buttonRow);

    // Has to follow performLayout(), since it derives the name field's font and indent from the
    // size given there.
    layOutCustomScaleView (layout.viewportArea);
}

void KSScalePopup::paint (juce::Graphics& g)
{
    KSScaleChooserParts::paintFrame (g, getWidth(), getHeight());

    if (customViewShown)
        paintNoteNames (g);
}

//==============================================================================
void KSScalePopup::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const auto on = isOn (button, shouldDrawButtonAsDown);

    if (button.getComponentID() == noteButtonId)
    {
        const bool sharp = button.getButtonText().containsChar ('#');
        // Off, the sharps have a colour of their own, so the keyboard stays readable; on, both
        // kinds share one.
        g.setColour (on ? colours::customScaleActiveColour
                        : sharp ? colours::customScaleSharpOffColour : colours::selectedScaleBackgroundColour);

        if (sharp)
            g.fillEllipse (bounds);
        else
            g.fillRoundedRectangle (bounds, bounds.getWidth() / 2.0f);

        return;
    }

    // The order decides: "SELECT" is tested first and looks the same pressed or hovered, while
    // "SAVE" and "CANCEL" are tested after both states and so react to the mouse.
    const auto colour = &button == &selectButton                          ? colours::selectButtonBackgroundColour
                        : on                                             ? colours::selectedScaleBackgroundColour
                        : shouldDrawButtonAsHighlighted                  ? colours::dropdownHoverColour
                        : &button == &saveButton || &button == &cancelButton ? colours::selectButtonBackgroundColour
                                                                         : colours::scaleOptionBackgroundColour;

    g.setColour (colour);
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 7.0f / 100.0f);
}

void KSScalePopup::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    // The note names stand outside their buttons, where a button cannot draw; paintNoteNames()
    // draws them on the popup.
    if (button.getComponentID() == noteButtonId)
        return;

    auto colour = isOn (button, shouldDrawButtonAsDown) ? colours::selectedScaleTextColour : colours::dropdownInactiveTextColour;

    if (&button == &selectButton)
        colour = colours::selectButtonTextColour;
    else if (&button == &saveButton)
        colour = juce::Colours::white;

    // A disabled "SAVE" swaps its white for another full colour; any other disabled button keeps
    // its colour at an alpha of 0x66, or 40 %.
    if (! button.isEnabled())
        colour = &button == &saveButton ? colours::selectedScaleTextColour : colour.withAlpha ((juce::uint8) 0x66);

    g.setColour (colour);
    g.setFont (KSFonts::nexaBold ((float) button.getHeight() * 30.0f / 100.0f, 0.1f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 2, 1.0f);
}

void KSScalePopup::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colours::nameEditorBackgroundColour);
    // The corner radius is the same 7 % of the height as the buttons have, so the field matches
    // its neighbours in the row.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) height * 7.0f / 100.0f);
}
