#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "presets/KSPresetManager.h"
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
    void presetsFolderChanged() override;
    void favoritePresetsUpdated() override;
    void smartPresetsUpdated() override;
    void timerCallback() override {}

    void prepareToShow (ContentType type);
    void setSavePresetPanelVisible (bool show);
    void applyPresetFilter();
    void updateGenreFilterButtonText();
    /** Opens the pack import dialog (the import row's button). */
    void importPack();

    /** Remixes every lane whose riff lock is not set, lane i 33 x i ms after the call. */
    void remixAll();
    /** One lane's remix in one undo step, then its flash. */
    void remixLaneWithFlash (std::uint8_t lane);

    /** Where the page places the lanes and "Remix All": below the preset list. */
    juce::Rectangle<int> lanesArea;

    std::function<void()> onPresetSaved;
    KSManager& manager;
    KSPresetManager& presetManager;
    std::unique_ptr<BrowserPresetItem> rootItem;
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
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::File lastImageFolder { juce::File::getSpecialLocation (juce::File::userPicturesDirectory) };
    juce::File lastPackFolder { juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) };
    BrowserPresetItem* packsItem = nullptr;

    /** The folder row of the browser folder (none for a pack folder without a pack). */
    BrowserPresetItem* rowOfBrowserFolder() const;

private:
    void toggleGenreFilterPopup();
    void closeGenreFilterPopup();
    void resetSaveForm();
    void placeGenreFilterPopup();
    void selectBrowserFolderRow (bool deselectOthers);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSLibraryPanel)
};

//==============================================================================
/**
    A row of the folder tree: a kind (0 all, 1 factory, 2 user, 3 favourites, 5 a pack, 16 the
    root, 17 "Packs", 18 "Create New Pack +", 19 the import row), its text and colour and an
    off / on drawable. Choosing a folder row sets the library's browser folder.
*/
class KSLibraryPanel::BrowserPresetItem : public juce::TreeViewItem
{
public:
    BrowserPresetItem (KSLibraryPanel* page, int kind, juce::String text, juce::Colour colour,
                       const juce::Drawable* off, const juce::Drawable* on, bool subItems);

    bool mightContainSubItems() override  { return hasSubItems; }
    bool canBeSelected() const override   { return kind != 17 && kind != 19 && kind != 16; }
    int getItemHeight() const override;
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;
    void paintOpenCloseButton (juce::Graphics&, const juce::Rectangle<float>&, juce::Colour, bool) override {}

    KSLibraryPanel* owner;
    int kind;
    juce::String text;
    juce::Colour colour;
    const juce::Drawable* offImage;
    const juce::Drawable* onImage;
    bool hasSubItems;
};

//==============================================================================
/** The place of the pack header above the list while a pack folder is shown. */
class KSLibraryPanel::PackHeader : public juce::Component
{
public:
    explicit PackHeader (KSLibraryPanel& page) : owner (page) {}

    void paint (juce::Graphics&) override;
    void presetsFolderChanged() { repaint(); }

    KSLibraryPanel& owner;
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
