#pragma once

#include "presets/KSPresetManager.h"
#include "ui/library/KSPresetListLooks.h"
#include "ui/library/KSViewportDragScroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

class KSManager;

/**
    The scrolling list of the presets in the library browser's current folder (all, factory,
    user, favourites, smart list or one pack), filtered by up to three genre tags (a preset
    passes when it carries any of them) and a search text (matched against the preset's name,
    ignoring case; both filters must pass), in natural name order. The library page owns the
    one list; the header's preset bar steps through its rows (loadNextPreset).

    Rows open like an accordion (one open row at a time, its height animated in 1 % steps every
    5 ms) and the list scrolls by dragging with momentum (KSViewportDragScroller). A rebuild
    (updateContent) re-creates every row item; the tree makes row components only for rows in
    view. The tag filter answers from the preset library's tag index, so a rebuild reads no
    preset file whose tags the library already holds.

    Message thread only.
*/
class KSPresetList : public juce::TreeView,
                     public KSPresetManager::Listener
{
public:
    class PresetItem;

    /** The invisible root: owns every row. It has no height: the tree places the first row
        at the root's height above the top, measured when it last laid the root out, which is
        none for a new root, so a root of JUCE's default 20 px would put the first row of every
        rebuilt list 20 px low until the tree lays it out again.
    */
    class RootItem : public juce::TreeViewItem
    {
    public:
        bool mightContainSubItems() override  { return true; }
        int getItemHeight() const override    { return 0; }
    };

    /** The rows' order: JUCE's natural comparison of the ids, case ignored (the library's). */
    struct PresetComparator
    {
        static int compareElements (juce::TreeViewItem* first, juce::TreeViewItem* second);
    };

    explicit KSPresetList (KSManager& model);
    ~KSPresetList() override;

    /** Rebuilds every row from the current browser folder and filter; with keepSelection the
        first selected row is selected again (and open again at full height, if it was).
        Keeps the vertical scroll position.
    */
    void updateContent (bool keepSelection);

    /** Selects the row of that id alone and scrolls it into view; nothing when none has it. */
    void selectPreset (const juce::String& presetId);

    /** Loads the preset delta rows after the loaded one, wrapping around; the first row when
        the loaded preset is not listed; nothing on an empty list.
    */
    void loadNextPreset (std::int8_t delta);

    /** Whether an id passes the current tag and text filter. */
    bool passesFilter (const juce::String& presetId) const;
    /** Whether an id's name holds the search text, ignoring case (always, without one). */
    bool passesText (const juce::String& presetId) const;

    /** The row of an id, or null. */
    PresetItem* findItem (const juce::String& presetId) const;

    // juce::TreeView
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void itemDragMove (const juce::DragAndDropTarget::SourceDetails&) override {}

    // KSPresetManager::Listener
    void presetsFolderChanged() override;
    void favoritePresetsUpdated() override;
    void smartPresetsUpdated() override;

    /** Called by a row after it has loaded its preset (double click); set by the library page. */
    std::function<void()> onPresetLoaded;
    /** Called after a double click on a row has ended any preview and loaded its preset, after
        onPresetLoaded.
    */
    std::function<void()> onPresetDoubleClicked;

    /** The height (pixels) of which every row's height is a percentage; the library page sets it. */
    int rowBaseHeight = 0;

    /** A row's height closed and open, in per cent of rowBaseHeight. */
    static constexpr int closedRowPercent = 7, openRowPercent = 15;

    /** percent % of rowBaseHeight, rounded to the nearest pixel (halves up). */
    int rowHeightOf (int percent) const noexcept
    {
        return static_cast<int> (std::lround (static_cast<double> (rowBaseHeight) * percent / 100.0));
    }

    KSManager& manager;
    KSPresetManager& presetManager;

    KSPresetTagComboLAF tagComboLAF;

    juce::String searchText;
    std::array<std::uint8_t, 3> tagFilters {};

    std::unique_ptr<KSViewportDragScroller> dragScroller;

    /** An openness state that matches no row: restoring it only lays the rows out again. */
    juce::XmlElement layoutRefreshState { "X" };

private:
    std::unique_ptr<RootItem> root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPresetList)
};

/** One row of the list: a preset id, its flags and the row's height animation. */
class KSPresetList::PresetItem : public juce::TreeViewItem,
                                 private juce::Timer
{
public:
    class PresetComponent;

    /** A row for an id; the favourite and smart flags are looked up unless known. */
    PresetItem (KSPresetList& owner, const juce::String& id, bool knownFavorite, bool knownSmart);

    /** The same with the loaded and previewed ids given (a rebuild reads them once). */
    PresetItem (KSPresetList& owner, const juce::String& id, bool knownFavorite, bool knownSmart,
                const juce::String& loadedId, const juce::String& previewedId);
    ~PresetItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override       { return presetId; }
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemWidth() const override;
    int getItemHeight() const override;
    bool canBeSelected() const override                { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void itemDoubleClicked (const juce::MouseEvent&) override {}

    /** One step of the height animation (the timer's callback; public so tests step it). */
    void timerCallback() override;
    bool isAnimating() const                           { return isTimerRunning(); }

    KSPresetList* list;
    KSPresetManager* presetManager;

    juce::String presetId;
    bool isFactory = false, isZeroState = false, isLoaded = false, isPreviewed = false,
         isFavorite = false, isSmart = false;

    /** Set by the row component; called with false when the row closes. */
    std::function<void (bool)> onOpennessChanged;

    int closedHeightPercent = closedRowPercent;
    int openHeightPercent = openRowPercent;
    int heightStepPercent = 1;
    int currentHeightPercent = closedRowPercent;
    int targetHeightPercent = closedRowPercent;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
};
