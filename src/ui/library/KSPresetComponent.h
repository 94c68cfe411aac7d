#pragma once

#include "ui/library/KSPresetList.h"
#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/**
    One row of the preset list: a preview (play) button, the preset's name and, per preset
    kind, rename, favourite, delete and open/close buttons; an open row adds the three
    genre-tag slots, whose popup writes the tags to the preset file. Six riff buttons drag a
    single riff ("pR" + riff number + " " + id). A press selects the row, a double click
    loads the preset, the Delete key deletes a user preset (after the question popup), and
    dragging the row (with the other selected rows) starts a drag of "p" + id texts; a drop
    outside the list and beside every target while a pack is shown counts as cancelled.

    The tree makes and deletes rows as they scroll in and out of view and on every rebuild,
    so everything that runs later (the favourite change, popup answers) carries values or a
    SafePointer, never the row. Message thread only.
*/
class KSPresetList::PresetItem::PresetComponent : public juce::Component,
                                                  public KSPresetManager::Listener
{
public:
    //==============================================================================
    /** A riff of the row's preset: paints a tile with the lane's image and name and drags
        "pR" + riff number + " " + preset id; never clicks.
    */
    class RiffButton : public juce::TextButton
    {
    public:
        RiffButton (PresetItem& owner, std::uint8_t riff);

        /** "-" for an empty riff, otherwise "Riff " + the riff number. */
        void setItemName (bool riffIsEmpty);

        /** The drag description of this riff. */
        juce::String getDragDescription() const;

        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool, bool) override;

        bool dragging = false;
        PresetItem* item;
        juce::String name;
        std::uint8_t riffIndex;
    };

    //==============================================================================
    /** A genre-tag slot: shows one tag and reports a click (press and release on it); its
        own menu never opens.
    */
    class TagComboBox : public juce::ComboBox
    {
    public:
        void mouseExit (const juce::MouseEvent&) override   { mouseIsDown = false; }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void showPopup() override {}

        std::function<void()> onClick;
        bool mouseIsDown = false;
    };

    //==============================================================================
    /** The chooser of one tag slot: 68 toggling tag buttons in 8 columns under a "Genre"
        title, with a close button; shown over most of the window.
    */
    class TagPopup : public juce::Component
    {
    public:
        class TagPopupButton : public juce::Button
        {
        public:
            TagPopupButton (const juce::String& buttonText, std::uint8_t tagNumber);
            void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

            std::uint8_t tag;
            juce::String text;
        };

        TagPopup();

        void addButton (const juce::String& text, std::uint8_t tag);
        void paint (juce::Graphics&) override;
        void resized() override;

        std::function<void (std::uint8_t)> onTagSelected;
        std::function<void()> onClose;
        KSDrawableButton closeButton { "close", juce::DrawableButton::ImageFitted };
        std::vector<std::unique_ptr<TagPopupButton>> buttons;
    };

    //==============================================================================
    explicit PresetComponent (PresetItem& owner);
    ~PresetComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void loadedPresetChanged (const juce::String& id) override;
    void previewedPresetChanged (const juce::String& id) override;
    void preloadedPresetUpdated (const juce::String& id) override;

    /** Gives the three tag slots their 68 items (on first use). */
    void ensureTagItems();
    /** Makes the tag popup (on first use) and makes it a child of the list's top-level component. */
    void ensureTagPopupParent();

    /** The rename commit: the editor's text becomes the preset's name (when it is a safe file
        name and not taken). Also what Return and a focus loss run.
    */
    void commitRename();
    /** The edit button's action: shows the rename field with the name selected. */
    void startRename();
    /** Asks (popup 19) and deletes the user preset on Yes. */
    void confirmAndDelete();
    /** A click on tag slot 0-2. */
    void tagSlotClicked (int slot);
    /** A tag chosen in the popup for the slot being edited. */
    void tagChosen (std::uint8_t tag);

    /** The top strip's height (7 % of the list's row base, at most the row's height). */
    int getTopStripHeight() const;
    juce::String getDisplayName() const  { return item->presetId.substring (1); }
    /** The drag's label of a preset id: the name, cut to 29 characters + ".." for ids of 32
        characters or more.
    */
    static juce::String getDragLabel (const juce::String& presetId);

    PresetItem* item;
    KSPresetManager* presetManager;

    std::unique_ptr<KSDrawableButton> playButton;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<KSDrawableButton> editButton;
    std::unique_ptr<KSDrawableButton> loveButton;
    std::unique_ptr<KSDrawableButton> eraseButton;
    std::unique_ptr<KSDrawableButton> arrowButton;
    std::array<std::unique_ptr<TagComboBox>, 3> tagCombos;
    std::unique_ptr<TagPopup> tagPopup;
    std::array<std::uint8_t, 3> tags {};
    int editingTagSlot = -1;
    std::array<std::unique_ptr<RiffButton>, 6> riffButtons;
    bool dragStarted = false;
    std::uint8_t pressCount = 0;

    /** Takes the ids out of the shown pack (when it is still the pack of that index), writes
        the library file and rebuilds the list (which deletes the rows). False when another
        folder or pack is shown.
    */
    static bool removeFromShownPack (KSPresetList& list, const juce::StringArray& ids, std::int16_t packIndex);

private:
    void removeDraggedFromShownPack (const juce::StringArray& ids);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};
