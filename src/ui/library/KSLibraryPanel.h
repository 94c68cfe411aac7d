#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "presets/KSPresetManager.h"
#include "ui/look/KSFileChooser.h"
#include "ui/library/KSLibraryButtons.h"
#include "ui/library/KSPresetList.h"
#include "ui/library/KSSavePresetPanel.h"
#include "ui/library/KSSearchBox.h"
#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

/**
    The library page, the editor's sliding extra panel of the preset library: a top strip
    (genre filter button, search box, close button), the folder tree on the left, and on the
    right the save form (while open), the pack header (while a pack folder is shown) and the
    preset list. Below the list, "Remix All" and the six library riff lanes, which take
    dropped presets and riffs and give each sequencer lane solo, mute, remix, lock and clear.

    Every lane change made here is one undo step per lane and goes through the lane's own
    operations, so every view of the lane is told. Delayed and posted calls hold safe
    pointers: they do nothing once the page is gone. Message thread, except the two pack-job
    callbacks, which only post.
*/
class KSLibraryPanel : public juce::Component,
                       public juce::DragAndDropContainer,
                       public KSPresetManager::Listener,
                       public juce::Timer,
                       public KSManager::Listener
{
public:
    enum ContentType
    {
        presets = 0
    };

    class BrowserPresetItem;
    class PackHeader;
    class RiffLane;

    explicit KSLibraryPanel (KSManager& model);
    ~KSLibraryPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void packsUpdated() override;
    void packPresetsUpdated (std::int16_t packIndex) override;
    void presetsFolderChanged() override;
    void favoritePresetsUpdated() override;
    void smartPresetsUpdated() override;
    void timerCallback() override {}

    void prepareToShow (ContentType type);
    /** Shows the library's packs, folder, favourites and presets, and the lanes' solo, mute,
        lock and riff names again (after notifications were dropped); what the user is typing
        or has filtered stays.
    */
    void showModelState();
    void setSavePresetPanelVisible (bool show);
    void applyPresetFilter();
    void updateGenreFilterButtonText();
    /** Opens the pack import dialog (the import row's button); a chosen local pack file is
        imported in the background.
    */
    void importPack();
    /** Opens the save dialog for a pack file and exports the pack to the chosen file.
        asker: the pack row that asked; the answer does nothing once it is gone.
    */
    void exportPack (std::int16_t packIndex, juce::Component* asker);
    /** Asks whether to delete a pack (popup 18): Yes removes it with its presets, No only the
        pack, Cancel nothing; the pack rows are rebuilt after a removal.
    */
    void deletePack (std::int16_t packIndex, juce::Component* asker);
    /** The name proposed for a pack's file: the name made a legal file name, "Pack" when
        nothing of it is left.
    */
    static juce::String proposedPackFileName (const juce::String& packName);

    /** Remixes every lane whose riff lock is not set, lane i 33 x i ms after the call. */
    void remixAll();
    /** One lane's remix in one undo step, then its flash. */
    void remixLaneWithFlash (std::uint8_t lane);

    /** Where the page places the lanes and "Remix All": below the preset list. */
    juce::Rectangle<int> lanesArea;

    /** How many closed preset rows the list keeps room for, whatever else is open. */
    static constexpr int minimumVisibleRows = 4;

    std::function<void()> onPresetSaved;
    KSManager& manager;
    KSPresetManager& presetManager;
    std::unique_ptr<BrowserPresetItem> rootItem;
    /** The sizes the two trees last measured their rows at (row height or base, width). */
    juce::Point<int> folderRowsMeasuredAt, presetRowsMeasuredAt;
    std::unique_ptr<RemixAllButton> remixAllButton;
    std::unique_ptr<KSDrawableButton> closeButton;
    std::unique_ptr<juce::TreeView> folderTree;
    std::unique_ptr<juce::ConcertinaPanel> concertina;
    std::unique_ptr<KSPresetList> presetList;
    std::unique_ptr<PackHeader> packHeader;
    std::unique_ptr<KSSavePresetPanel> savePresetPanel;
    double progressValue = 0.0;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<KSSearchBox> searchBox;
    std::unique_ptr<juce::Button> genreFilterButton;
    std::unique_ptr<KSPresetGenreFilterPopup> genreFilterPopup;
    std::array<std::uint8_t, 3> tagFilter {};
    std::array<std::unique_ptr<RiffLane>, 6> riffLanes;
    /** The one file dialog of the page (a pack import or export, a pack picture). */
    std::unique_ptr<KSFileChooser> fileChooser { KSFileChooser::createNative() };
    juce::File lastImageFolder { juce::File::getSpecialLocation (juce::File::userPicturesDirectory) };
    juce::File lastPackFolder { juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) };
    BrowserPresetItem* packsItem = nullptr;

    /** The folder row of the browser folder ("Create New Pack +" for a pack folder without a pack). */
    BrowserPresetItem* rowOfBrowserFolder() const;

private:
    void toggleGenreFilterPopup();
    void closeGenreFilterPopup();
    void resetSaveForm();
    void placeGenreFilterPopup();
    void selectBrowserFolderRow (bool deselectOthers);
    /** The favourites row's icon: lit while there is a favourite. */
    void showFavouritesIcon();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSLibraryPanel)
};

//==============================================================================
/**
    A row of the folder tree. kind: 0 "All", 1 "Factory Presets", 2 "User Presets",
    3 "Favorites", 5 a pack, 16 the hidden root, 17 "Packs", 18 "Create New Pack +", 19 the
    import row. Choosing a row sets the library's browser folder (a pack row: folder 5 and its
    place under "Packs", which is its pack's index; "Create New Pack +": folder 5 without a
    pack). A pack row carries a PackComponent (a drop target for preset rows, with export and
    erase buttons), the import row an ImportButton; the tree owns them.
*/
class KSLibraryPanel::BrowserPresetItem : public juce::TreeViewItem
{
public:
    class PackComponent;
    class ImportButton;

    BrowserPresetItem (KSLibraryPanel* page, int kind, juce::String text,
                       const juce::Drawable* off, const juce::Drawable* on, bool subItems);

    bool mightContainSubItems() override  { return hasSubItems; }
    bool canBeSelected() const override   { return ! hasSubItems && kind != 19; }
    int getItemHeight() const override;
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;
    void itemDoubleClicked (const juce::MouseEvent&) override {}
    void paintOpenCloseButton (juce::Graphics&, const juce::Rectangle<float>&, juce::Colour, bool) override {}
    std::unique_ptr<juce::Component> createItemComponent() override;

    /** The text as the row shows it: more than 27 characters are cut to 26 and "..". */
    static juce::String displayText (const juce::String& text);

    KSLibraryPanel* owner;
    int kind;
    juce::String text;
    const juce::Drawable* offImage;
    const juce::Drawable* onImage;
    bool hasSubItems;
    /** Set while a drag that the pack row accepts is over it. */
    bool dropHover = false;
};

/**
    What a pack row shows over its text: the export and erase buttons at its right end; it is
    also the row's drop target ("pack", the id the preset rows look for), taking an array of
    "p" + preset id texts, except onto the pack being shown.
*/
class KSLibraryPanel::BrowserPresetItem::PackComponent : public juce::Component,
                                                         public juce::DragAndDropTarget
{
public:
    PackComponent (BrowserPresetItem& row, KSPresetManager& presetManager);

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The row's place under "Packs": its pack's index. */
    int getPackIndex() const  { return row.getIndexInParent(); }

    /** The buttons in a row of that width and height: erase ends half the height before the
        row's end, export directly left of it, each at most as wide as the row is high.
    */
    static juce::Rectangle<float> eraseArea (float width, float height);
    static juce::Rectangle<float> exportArea (float width, float height);
    static float buttonsLeft (float width, float height);

    BrowserPresetItem& row;
    KSPresetManager* presetManager;
    std::unique_ptr<KSDrawableButton> exportButton, eraseButton;

private:
    void setDropHover (bool hover);
};

/** The import row: "Import Pack +", which opens the pack import dialog. */
class KSLibraryPanel::BrowserPresetItem::ImportButton : public juce::Button
{
public:
    explicit ImportButton (KSLibraryPanel* page);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void clicked() override;

    KSLibraryPanel* owner;
};

//==============================================================================
/** The look of the pack header's editors: a rounded field in the editor's background colour
    (corner size a hundredth of the editor's parent's height), no outline.
*/
class TextEditorLAF : public juce::LookAndFeel_V4
{
public:
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
};

/** A copy of an image of the store with its greys and whites in the pack header's muted
    text colour; null when the store holds no such image.
*/
std::unique_ptr<juce::Drawable> makePackHeaderPlusDrawable (const juce::String& imageName);

/**
    The header above the preset list while a pack folder is shown: the pack's picture with a
    drop shadow and its name, author and description, each edited in place behind its edit
    button. With no pack (the "Create New Pack +" row) it is the form of a new pack: an empty
    name, the user's full name as author, and the picture chosen for it waits until the pack
    is made. Commits go through the preset library: a rename or a new pack takes the name
    trimmed and compared exactly (popup 4 when another pack has it); author and description
    are stored as typed. Escape puts the stored value back. Message thread.
*/
class KSLibraryPanel::PackHeader : public juce::Component,
                                   public KSPresetManager::Listener
{
public:
    class BackgroundImage;

    explicit PackHeader (KSLibraryPanel& page);
    ~PackHeader() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void presetsFolderChanged() override;
    void packImageUpdated (std::int16_t packIndex) override;

    /** The add-image button shows exactly while there is no picture; the remove button then hides. */
    void refreshImageButtons();

    /** The shown pack, or null (no valid pack: the new-pack form). */
    KSPresetManager::Pack* currentPack() const;

    void chooseImage();
    void removeImage();
    void openEditor (juce::TextEditor&);
    void commitName();
    void commitAuthor();
    void commitDescription();
    /** Hides the editor and gives it the stored value back. */
    void cancelEditor (juce::TextEditor&);

    KSLibraryPanel* owner;
    KSPresetManager* presetManager;
    std::unique_ptr<BackgroundImage> background;
    std::unique_ptr<juce::ImageComponent> packImage;
    std::unique_ptr<juce::Drawable> plusDrawable, plusDownDrawable;
    std::unique_ptr<KSDrawableButton> addImageButton;
    std::unique_ptr<KSDrawableButton> removeImageButton;
    std::unique_ptr<TextEditorLAF> editorLook;
    std::unique_ptr<KSDrawableButton> nameEditButton;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<KSDrawableButton> authorEditButton;
    std::unique_ptr<juce::TextEditor> authorEditor;
    std::unique_ptr<KSDrawableButton> descriptionEditButton;
    std::unique_ptr<juce::TextEditor> descriptionEditor;
    int labelHeight = 0;

private:
    /** The values the editors show when nothing was typed: the pack's, or the new-pack form's. */
    juce::String storedValue (const juce::TextEditor&) const;
    void showImage (const juce::Image&);
};

/** Paints the header's plate and the pack picture's shadow (never the picture itself). */
class KSLibraryPanel::PackHeader::BackgroundImage : public juce::ImageComponent
{
public:
    explicit BackgroundImage (PackHeader& header);

    void paint (juce::Graphics&) override;

    PackHeader* header;
    juce::DropShadow shadow { juce::Colours::black.withAlpha ((juce::uint8) 0x66), 21, {} };
};

//==============================================================================
/**
    One library riff lane: a drop target for a riff of a preset ("pR" + riff + " " + id), for
    whole presets (an array of "p" + id; the first is loaded) and for another lane ("rd" +
    lane: its notes are copied); a drag source of "rd" + its lane; and the lane's strip of
    solo, mute, remix, lock and clear. File drags are refused. Each drop is one undo step.
*/
class KSLibraryPanel::RiffLane : public juce::Component,
                                 public juce::DragAndDropTarget,
                                 public juce::FileDragAndDropTarget,
                                 public KSSequencer::Listener,
                                 public KSPresetManager::Listener
{
public:
    RiffLane (std::uint8_t laneIndex, KSLibraryPanel& page);
    ~RiffLane() override;

    void setHighlited (const SourceDetails& details, bool shouldHighlight);

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails& details) override  { setHighlited (details, true); }
    void itemDragExit (const SourceDetails& details) override   { setHighlited (details, false); }
    void itemDropped (const SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override  { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    void soloChanged (std::uint8_t lane, bool solo) override;
    void muteChanged (std::uint8_t lane, bool mute) override;
    void riffLockChanged (std::uint8_t lane, bool locked) override;
    void loadedRiffChanged (std::uint8_t, const juce::String&) override  { repaint(); }
    /** The buttons show the lane's solo, mute and lock again; the riff name is repainted. */
    void showModelState();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Loads riff riffNumber (1-6) of a preset into this lane, in one undo step. A file that
        cannot be read whole leaves the lane as it was and queues popup 6. */
    void loadRiff (int riffNumber, const juce::String& presetId);
    /** Copies another lane's notes and riff name here, in one undo step. */
    void copyFromLane (int sourceLane);

    void solo();
    void mute();
    void remix();
    void lock();
    void clear();

    KSSequencer& lane() const  { return *model->getSequencer (laneIndex); }

    std::uint8_t laneIndex;
    bool highlighted = false;
    KSLibraryPanel* owner;
    KSManager* model;
    std::unique_ptr<RiffLaneButton> soloButton, muteButton, remixButton, lockButton, clearButton, remixFlash;
    bool dragging = false;
};
