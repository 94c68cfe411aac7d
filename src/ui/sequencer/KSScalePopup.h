#pragma once

#include "model/sequencer/KSNote.h"
#include "ui/sequencer/ScaleGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class KSManager;

/**
    The key and scale chooser of the sequencer page: the scale grid in a scrolling viewport
    with "SAVE CUSTOM SCALE", "REMOVE", "SELECT" and "CLOSE" below it, and, in its second
    view, the custom-scale editor (twelve note buttons, "SAVE", a name field and "CANCEL").

    Choosing works by preview over all six lanes: prepareToShow() stashes every lane; a click
    on a scale restores the stash and applies that scale (notes fitted to it); "SELECT" (or a
    double click) keeps it as one undo step; "CLOSE", cancelPendingChanges(), hiding or
    destroying the popup put every lane back as it was stashed. A lane's key never changes,
    except that saving a custom scale gives all six lanes the editor's root as their key.

    Threads: message thread only. The processor's callback lock is held around the operations
    on the six lanes alone (stash, restore, apply, the custom previews and the save's
    apply), never around the grid, layout, scrolling or fades, so a block never renders a
    lane half restored and the audio thread is kept out no longer than the lanes need. The
    lanes notify their listeners inside it (they only mark views for repainting).

    The popup is its own look and the look of its buttons and name field; the grid has its
    own. The owner places and sizes it, shows and hides it, and calls getScaleGrid().refresh()
    when the user-scale list changes (KSManager::Listener::userScalesUpdated).
*/
class KSScalePopup : public juce::Component,
                     public juce::LookAndFeel_V4
{
public:
    static constexpr int numLanes = 6;
    static constexpr int numNotes = 12;

    /** The note buttons' texts, pitch class 0 (C) upwards. */
    static constexpr std::array<const char*, numNotes> scaleKeyNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    /** The component ID by which the look knows the note buttons. */
    static constexpr const char* noteButtonId = "customScaleKey";

    /** onClose: the owner's callback that closes the popup, called after "SELECT" applied
        the scale and after "CLOSE" cancelled.
    */
    KSScalePopup (KSManager& manager, std::function<void()> onClose);

    /** Cancels a preview that is still open (the lanes go back), then clears the look. */
    ~KSScalePopup() override;

    /** Opens a preview: the grid view, the grid refreshed and scrolled to the row of the
        selected lane's scale, the six lanes stashed. Call it each time before showing.
    */
    void prepareToShow();

    /** Ends an open preview without keeping it: leaves the custom-scale editor (its notes go
        back), withdraws an audition and restores the six lanes when another scale than the
        opening one was previewed. Nothing when no preview is open.
    */
    void cancelPendingChanges();

    ScaleGrid& getScaleGrid() noexcept                    { return *scaleGrid; }
    juce::Viewport& getViewport() noexcept                { return viewport; }
    juce::TextButton& getSaveCustomScaleButton() noexcept { return saveCustomScaleButton; }
    juce::TextEditor& getNameEditor() noexcept            { return nameEditor; }
    juce::TextButton& getSaveButton() noexcept            { return saveButton; }
    juce::TextButton& getRemoveButton() noexcept          { return removeButton; }
    juce::TextButton& getSelectButton() noexcept          { return selectButton; }
    juce::TextButton& getCloseButton() noexcept           { return closeButton; }
    juce::TextButton& getCancelButton() noexcept          { return cancelButton; }
    juce::TextButton& getNoteButton (int pitchClass) noexcept  { return noteButtons[(std::size_t) pitchClass]; }

    bool hasPendingChanges() const noexcept               { return pendingChanges; }
    bool isCustomScaleViewShown() const noexcept          { return customViewShown; }
    std::uint16_t getOpeningScaleId() const noexcept      { return openingScaleId; }
    std::uint16_t getPendingScaleId() const noexcept      { return pendingScaleId; }
    /** The editor's notes, as semitones above getCustomRoot(). */
    const std::set<std::uint8_t>& getCustomIntervals() const noexcept  { return customIntervals; }
    std::uint8_t getCustomRoot() const noexcept           { return customRoot; }

    /** The texts of the name field's tooltip. */
    static constexpr const char* nameTooltip = "Scale name";
    static constexpr const char* nameExistsTooltip = "A scale with this name already exists.";
    static constexpr const char* saveFailedTooltip = "Could not save the scale. Check the user scales folder is writable.";

    //==============================================================================
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

private:
    //== The chooser
    /** A grid click: the lanes as stashed, then the scale (holding the callback lock). */
    void previewScale (bool isFactoryScale, std::uint16_t scaleId);
    void selectClicked (const std::function<void()>& onClose);
    void removeClicked();
    /** Visible outside the editor on a user scale of the selected lane; opaque then. */
    void updateRemoveButton();
    std::uint16_t getSelectedLaneScaleId() const noexcept;

    // The six lanes; the caller holds the callback lock.
    void stashScaleTargets();
    void restoreScaleTargets();
    void applyScaleToTargets (std::uint16_t scaleId);

    //== The custom-scale editor (KSScalePopup.CustomScale.cpp)
    void showCustomScaleView (bool show);
    void enterCustomScaleView();
    void noteButtonClicked (int pitchClass);
    void updateNoteButtons();
    void updateSaveEnabled();
    /** customIntervals on all six lanes, from the notes they had when the editor opened. */
    void previewCustomScale();
    /** The six lanes' previews; the caller holds the callback lock. */
    void previewCustomScaleOnTargets();
    void cancelCustomScale();
    void saveClicked();
    void withdrawAudition();
    bool isNameTaken (const juce::String& trimmedName) const;
    void layOutCustomScaleView (juce::Rectangle<float> viewportArea);
    void paintNoteNames (juce::Graphics&);

    KSManager& manager;
    std::uint16_t openingScaleId = 0;
    std::uint16_t pendingScaleId = 0;
    std::unique_ptr<ScaleGrid> scaleGrid;
    juce::Viewport viewport;
    juce::TextButton saveCustomScaleButton { "SAVE CUSTOM SCALE" };
    juce::TextEditor nameEditor;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton removeButton { "REMOVE" };
    juce::TextButton selectButton { "SELECT" };
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton cancelButton { "CANCEL" };
    std::array<juce::TextButton, numNotes> noteButtons;
    std::array<KSNoteList, numLanes> laneNoteCopies;
    std::set<std::uint8_t> customIntervals;
    std::uint8_t customRoot = 0;
    bool customViewShown = false;
    bool pendingChanges = false;
    juce::DropShadowEffect dropShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSScalePopup)
};
