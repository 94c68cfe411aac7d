/*
 * Builds the preset rows from the preset manager's collections and steps through them for the
 * preset bar. A rebuild walks the current folder, keeps the ids that pass the tag and text
 * filters, and swaps a fresh root into the tree. The rows belong to that root, so a row pointer
 * from before a rebuild is dead after it. Folder, favourite and smart list changes arrive as
 * listener calls and lead to a rebuild when they affect the rows shown. Each row animates its own
 * height with a timer.
 */
#include "KSPresetList.h"

#include "model/KSManager.h"
#include "ui/library/KSPresetComponent.h"

#include <algorithm>
#include <cstring>
#include <vector>

//==============================================================================
int KSPresetList::PresetComparator::compareElements (juce::TreeViewItem* first, juce::TreeViewItem* second)
{
    // Natural comparison reads runs of digits as numbers, so "Pad 2" comes before "Pad 10". An
    // item that is not a preset row compares equal to everything.
    const auto* a = dynamic_cast<PresetItem*> (first);
    const auto* b = dynamic_cast<PresetItem*> (second);

    if (a == nullptr || b == nullptr)
        return 0;

    return a->presetId.compareNatural (b->presetId, false);
}

//==============================================================================
KSPresetList::KSPresetList (KSManager& model)
    : juce::TreeView (juce::String())
    , manager (model)
    , presetManager (model.getPresetManager())
{
    setOpaque (true);
    setRootItemVisible (false);
    setOpenCloseButtonsVisible (false);
    setMultiSelectEnabled (true);
    setColour (juce::TreeView::backgroundColourId, KSPresetListColours::presetManagerPanelBackgroundColour);

    auto* view = getViewport();
    view->getVerticalScrollBar().setLookAndFeel (&presetScrollBarLAF());
    view->setScrollBarsShown (true, false, false, false);

    dragScroller = std::make_unique<KSViewportDragScroller> (*view);

    presetManager.getListeners().add (this);
}

KSPresetList::~KSPresetList()
{
    presetManager.getListeners().remove (this);
    // The tree does not own its root, so it has to let go of it before the rows are deleted.
    setRootItem (nullptr);
    root.reset();
    getViewport()->getVerticalScrollBar().setLookAndFeel (nullptr);
}

//==============================================================================
bool KSPresetList::passesFilter (const juce::String& presetId) const
{
    // A filter slot of 0 is unused: with { 3, 0, 7 } a preset needs tag 3 or tag 7, and with three
    // zeros the tags reject nothing. updateContent() applies the same rule through the tag index,
    // so the two must change together.
    const bool anyTag = std::any_of (tagFilters.begin(), tagFilters.end(), [] (auto t) { return t != 0; });

    if (anyTag)
    {
        const bool tagged = std::any_of (tagFilters.begin(), tagFilters.end(), [&] (auto t)
                                         { return t != 0 && presetManager.presetHasTag (presetId, t); });
        if (! tagged)
            return false;
    }

    return passesText (presetId);
}

namespace
{
    /** Case folding for the search: ASCII inline, the rest through the C library. */
    inline juce::juce_wchar foldCase (juce::juce_wchar c) noexcept
    {
        if (c < 128)
            return c >= 'A' && c <= 'Z' ? c + 32 : c;

        return juce::CharacterFunctions::toLowerCase (c);
    }

    /** Whether text holds the already folded needle, ignoring case. */
    bool containsFolded (juce::CharPointer_UTF8 text, const std::vector<juce::juce_wchar>& needle)
    {
        if (needle.empty())
            return true;

        // An ASCII needle is searched byte by byte in the UTF-8 text: the bytes of other
        // characters are all 0x80 or above, so they can never match part of it.
        if (std::all_of (needle.begin(), needle.end(), [] (auto c) { return c < 128; }))
        {
            const auto* bytes = text.getAddress();
            const auto length = std::strlen (bytes);
            const auto foldByte = [] (char b) { return b >= 'A' && b <= 'Z' ? (char) (b + 32) : b; };
            const auto match = std::search (bytes, bytes + length, needle.begin(), needle.end(),
                                            [&] (char b, juce::juce_wchar c) { return (juce::juce_wchar) (unsigned char) foldByte (b) == c; });
            return match != bytes + length;
        }

        // Kept between calls because clear() leaves the capacity in place, so a rebuild over many
        // names does not allocate afresh for each one.
        thread_local std::vector<juce::juce_wchar> folded;
        folded.clear();

        while (! text.isEmpty())
            folded.push_back (foldCase (text.getAndAdvance()));

        return std::search (folded.begin(), folded.end(), needle.begin(), needle.end()) != folded.end();
    }

    std::vector<juce::juce_wchar> foldedText (const juce::String& text)
    {
        std::vector<juce::juce_wchar> folded;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            folded.push_back (foldCase (p.getAndAdvance()));

        return folded;
    }

    /** The name of an id: what follows its folder letter. */
    juce::CharPointer_UTF8 nameOfId (const juce::String& id) noexcept
    {
        // The returned pointer looks into the id's own storage, so the id must outlive it. An
        // empty id stays at its terminator instead of stepping past it.
        auto name = id.getCharPointer();

        if (! name.isEmpty())
            ++name;

        return name;
    }
} // namespace

bool KSPresetList::passesText (const juce::String& presetId) const
{
    // The name is searched, not the id: its folder letter would let "u" or "f" keep every
    // user or factory preset.
    return searchText.isEmpty() || containsFolded (nameOfId (presetId), foldedText (searchText));
}

void KSPresetList::updateContent (bool keepSelection)
{
    juce::String keptId;
    bool keptOpen = false;

    if (keepSelection && root != nullptr)
    {
        if (auto* selected = dynamic_cast<PresetItem*> (getSelectedItem (0)))
        {
            keptId = selected->presetId;
            keptOpen = selected->isOpen();
        }
    }

    const auto viewY = getViewport()->getViewPositionY();

    auto newRoot = std::make_unique<RootItem>();
    std::vector<PresetItem*> reopen;
    const auto loadedId = presetManager.getLoadedPreset();
    const auto previewedId = presetManager.getPreviewedPreset();

    // The tag filter asks the library's tag index. The collections walked below are ordered
    // as the index is, so the entry after the last one found is usually the next id's: a
    // string comparison instead of a search by natural comparison.
    const bool anyTag = std::any_of (tagFilters.begin(), tagFilters.end(), [] (auto t) { return t != 0; });
    const auto& tagIndex = presetManager.getPresetTagIndex();
    auto nextIndexed = tagIndex.begin();

    const auto passesTags = [&] (const juce::String& id)
    {
        // With ids A, B, C and an index of A, B, C, D, each id equals the guessed entry and needs
        // no search. When the folder jumps from A to C the guess misses, find() takes over, and
        // the next guess is the entry after C.
        auto entry = nextIndexed != tagIndex.end() && nextIndexed->first == id ? nextIndexed : tagIndex.find (id);

        if (entry == tagIndex.end())
        {
            // Not indexed: the library reads the file.
            return std::any_of (tagFilters.begin(), tagFilters.end(), [&] (auto t)
                                { return t != 0 && presetManager.presetHasTag (id, t); });
        }

        nextIndexed = std::next (entry);
        const auto& tags = entry->second;
        return std::any_of (tagFilters.begin(), tagFilters.end(), [&] (auto t)
                            { return t != 0 && std::find (tags.begin(), tags.end(), t) != tags.end(); });
    };

    const auto searched = foldedText (searchText);

    const auto offer = [&] (const juce::String& id, bool knownFavorite, bool knownSmart)
    {
        // With no tag set the index is not searched at all. Both tests come before the item is
        // created, so a rejected id costs no row.
        if ((anyTag && ! passesTags (id)) || ! containsFolded (nameOfId (id), searched))
            return;

        auto* item = new PresetItem (*this, id, knownFavorite, knownSmart, loadedId, previewedId);

        if (keptId.isNotEmpty() && id == keptId)
        {
            item->setSelected (true, false, juce::sendNotification);

            if (keptOpen)
            {
                // Already at the open height, the row later finds target and current equal in
                // itemOpennessChanged() and starts no animation.
                item->currentHeightPercent = item->openHeightPercent;
                reopen.push_back (item);
            }
        }

        // From here on the root owns the item.
        newRoot->addSubItem (item);
    };

    const auto offerAll = [&] (const KSPresetManager::PresetList& ids, bool knownFavorite, bool knownSmart)
    {
        for (const auto& id : ids)
            offer (id, knownFavorite, knownSmart);
    };

    using Folder = KSPresetManager::FolderId;

    switch (presetManager.getBrowserFolder())
    {
        // Factory rows come first, then user rows; the two collections are not merged into one
        // order.
        case Folder::All:
            offerAll (presetManager.getFactoryPresets(), false, false);
            offerAll (presetManager.getUserPresets(), false, false);
            break;
        case Folder::Factory:   offerAll (presetManager.getFactoryPresets(), false, false); break;
        case Folder::User:      offerAll (presetManager.getUserPresets(), false, false); break;
        case Folder::Favorites: offerAll (presetManager.getFavoritePresets(), true, false); break;
        case Folder::Smart:     offerAll (presetManager.getSmartPresets(), false, true); break;
        case Folder::Pack:
        {
            const auto index = (int) presetManager.getBrowserPackIndex();
            const auto& packs = presetManager.getPacks();

            // An index out of range or a null pack leaves the list empty.
            if (index >= 0 && index < (int) packs.size() && packs[(size_t) index] != nullptr)
                offerAll (packs[(size_t) index]->presets, false, false);

            break;
        }
        default:
            break;
    }

    // The old root must still exist here, because setRootItem() detaches the tree from it; the
    // move that follows then deletes the old rows.
    setRootItem (newRoot.get());
    root = std::move (newRoot);

    // Opened once the row is in the tree, so that opening it closes no other row and the
    // tree lays it out at full height at once (the opening preloads the preset again).
    for (auto* item : reopen)
        item->setOpen (true);

    if (getViewport()->getViewedComponent() != nullptr)
        getViewport()->setViewPosition (0, viewY);
}

KSPresetList::PresetItem* KSPresetList::findItem (const juce::String& presetId) const
{
    if (root == nullptr)
        return nullptr;

    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<PresetItem*> (root->getSubItem (i)); item != nullptr && item->presetId == presetId)
            return item;

    return nullptr;
}

void KSPresetList::selectPreset (const juce::String& presetId)
{
    if (presetId.isEmpty() || root == nullptr)
        return;

    if (auto* item = findItem (presetId))
    {
        item->setSelected (true, true, juce::sendNotification);
        scrollToKeepItemVisible (item);
    }
}

void KSPresetList::loadNextPreset (std::int8_t delta)
{
    // The arrows can be used before anything has filled the list, so missing rows are built here
    // first. If the folder or filter still yields none, the check of n below ends the call without
    // loading.
    if (root == nullptr || root->getNumSubItems() == 0)
        updateContent (true);

    if (root == nullptr)
        return;

    const int n = root->getNumSubItems();

    if (n == 0)
        return;

    const auto loaded = presetManager.getLoadedPreset();
    // The unchecked cast relies on updateContent() adding nothing but PresetItem rows. The id is
    // returned by value, so it stays valid even if loading leads to a rebuild that deletes the
    // row.
    const auto idAt = [this] (int i) { return static_cast<PresetItem*> (root->getSubItem (i))->presetId; };

    for (int i = 0; i < n; ++i)
    {
        if (idAt (i) == loaded)
        {
            // In C++ the remainder of a negative number is not positive: from row 0 of 5 with
            // delta -1, j is -1 and becomes 4, the last row. From row 4 with delta 1 it is 0.
            auto j = (i + (int) delta) % n;

            if (j < 0)
                j += n;

            presetManager.loadPreset (idAt (j), KSPresetManager::LoadingMode::Normal);
            return;
        }
    }

    presetManager.loadPreset (idAt (0), KSPresetManager::LoadingMode::Normal);
}

//==============================================================================
void KSPresetList::presetsFolderChanged()
{
    // The old folder's selection is dropped and the loaded preset's row selected instead, provided
    // the new folder and the filter show it.
    updateContent (false);
    selectPreset (presetManager.getLoadedPreset());
}

void KSPresetList::favoritePresetsUpdated()
{
    // Elsewhere a favourite change adds or removes no rows, so no rebuild is needed.
    if (presetManager.getBrowserFolder() == KSPresetManager::FolderId::Favorites)
        updateContent (true);
}

void KSPresetList::smartPresetsUpdated()
{
    if (presetManager.getBrowserFolder() == KSPresetManager::FolderId::Smart)
        updateContent (true);
}

//==============================================================================
KSPresetList::PresetItem::PresetItem (KSPresetList& owner, const juce::String& id, bool knownFavorite, bool knownSmart)
    : PresetItem (owner, id, knownFavorite, knownSmart, owner.presetManager.getLoadedPreset(), owner.presetManager.getPreviewedPreset())
{
}

KSPresetList::PresetItem::PresetItem (KSPresetList& owner, const juce::String& id, bool knownFavorite, bool knownSmart,
                                      const juce::String& loadedId, const juce::String& previewedId)
    : list (&owner)
    , presetManager (&owner.presetManager)
    , presetId (id)
{
    isFactory = KSPresetManager::isFactoryId (id);
    isZeroState = id == KSPresetManager::zeroStateId;
    isLoaded = id == loadedId;
    isPreviewed = id == previewedId;
    isFavorite = knownFavorite || presetManager->getFavoritePresets().count (id) > 0;
    isSmart = knownSmart || presetManager->getSmartPresets().count (id) > 0;
}

KSPresetList::PresetItem::~PresetItem()
{
    stopTimer();
}

bool KSPresetList::PresetItem::mightContainSubItems()
{
    // A row is given no sub-items; true only tells the tree that it can be opened, which here
    // means growing taller. The zero state's row answers false.
    return ! isZeroState;
}

void KSPresetList::PresetItem::itemOpennessChanged (bool isNowOpen)
{
    if (isNowOpen)
    {
        presetManager->preloadPreset (presetId);

        // A row outside the current root closes no others, which is why a rebuild replaces root
        // before it opens any row.
        if (auto* parent = getParentItem(); parent != nullptr && parent == list->root.get())
        {
            for (int i = 0; i < parent->getNumSubItems(); ++i)
            {
                auto* other = parent->getSubItem (i);

                if (other != this && other->isOpen())
                    other->setOpen (false); // announces itemOpennessChanged (false) to that row
            }
        }
    }
    else if (onOpennessChanged)
    {
        onOpennessChanged (false);
    }

    // Closed to open goes from 7 to 15, eight steps of 5 ms. A row reversed midway carries on from
    // its current height.
    targetHeightPercent = isNowOpen ? openHeightPercent : closedHeightPercent;

    if (targetHeightPercent != currentHeightPercent)
        startTimer (5);
}

void KSPresetList::PresetItem::timerCallback()
{
    // The step must divide the distance exactly, as the timer stops only on equality: with a step
    // of 3, going from 7 to 15 would run 10, 13, 16, 13, 16 and so on without end.
    if (currentHeightPercent < targetHeightPercent)
        currentHeightPercent += heightStepPercent;
    else if (currentHeightPercent > targetHeightPercent)
        currentHeightPercent -= heightStepPercent;

    // A new height shows only once the tree lays its rows out again, so each step asks for that;
    // passing false leaves the selection alone.
    if (auto* view = getOwnerView())
        view->restoreOpennessState (list->layoutRefreshState, false);

    if (currentHeightPercent == targetHeightPercent)
        stopTimer();
}

int KSPresetList::PresetItem::getItemWidth() const
{
    return list->getWidth();
}

int KSPresetList::PresetItem::getItemHeight() const
{
    // With a rowBaseHeight of 600 a closed row is 42 pixels high and an open one 90; while it is
    // 0, rows have no height.
    return list->rowHeightOf (currentHeightPercent);
}

std::unique_ptr<juce::Component> KSPresetList::PresetItem::createItemComponent()
{
    return std::make_unique<PresetComponent> (*this);
}
