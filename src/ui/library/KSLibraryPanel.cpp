/*
 * Builds the library page, divides its area among its parts and keeps it in step with the preset
 * manager. Selecting a folder row sets the manager's browser folder; the manager's notifications
 * then rebuild the pack rows, move the selection and show or hide the pack header. Search text and
 * genre tags meet in applyPresetFilter, which hands both to the preset list. Showing or hiding the
 * save form or the pack header must be followed by resized(), because they share the right column
 * with the list and the lanes. Answers from dialogs, popups and timers arrive later and first
 * check that the page still exists.
 */
#include "KSLibraryPanel.h"

#include "model/KSActionManager.h"
#include "model/KSPopupType.h"
#include "model/sequencer/KSGlobal.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <cmath>
#include <utility>

namespace
{
    const juce::Drawable* image (const char* name) { return KSImages::images().at (name).get(); }

    /** p % of x: multiplied in single precision, divided in double, cut toward zero. */
    int percent (int x, float p)
    {
        // A height of 599 at 32 percent is 191.68 and gives 191.
        return static_cast<int> (static_cast<double> (static_cast<float> (x) * p) / 100.0);
    }

    /** The share of the page's height that the Remix All row and the six lanes take. */
    constexpr float lanesPercent = 32.0f;

    /** Lays a tree's rows out now when what they are measured from (size) has changed since
        the last time (measuredAt). JUCE 7's TreeView measures its rows in an asynchronous
        update, so a page resized to twice its size would first be painted with rows of the
        old height and width; setting the root item again is the one synchronous measuring
        the tree offers. The items keep their selection and openness; the row components are
        made anew, and the view keeps its place, scaled as the rows are.
    */
    void measureRowsNow (juce::TreeView& tree, juce::Point<int>& measuredAt, juce::Point<int> size)
    {
        // Setting the root again remakes all row components, so it is done only for a changed size
        // and not on each resized().
        if (measuredAt == size)
            return;

        const auto before = std::exchange (measuredAt, size);
        auto* root = tree.getRootItem();

        if (root == nullptr)
            return;

        auto* view = tree.getViewport();
        const auto y = view->getViewPositionY();
        // When the height goes from 600 to 1200, a view scrolled to 90 moves to 180. The first
        // measuring has no earlier height and keeps the position.
        const auto scale = before.y > 0 ? static_cast<double> (size.y) / before.y : 1.0;
        // The tree ignores a root item it already has, so it has to be taken out before it is set
        // again. The tree does not own the item, and nothing is deleted here.
        tree.setRootItem (nullptr);
        tree.setRootItem (root);
        view->setViewPosition (0, juce::roundToInt (y * scale));
    }
}

//==============================================================================
KSLibraryPanel::KSLibraryPanel (KSManager& model)
    : manager (model), presetManager (model.getPresetManager())
{
    // Holds because paint() fills the whole area with an opaque colour; if that fill went, stale
    // pixels would show through.
    setOpaque (true);
    // The hidden root. getItemHeight recognises it by comparing with this pointer and gives it no
    // height.
    rootItem = std::make_unique<BrowserPresetItem> (this, 16, juce::String(), nullptr, nullptr, true);

    remixAllButton = std::make_unique<RemixAllButton>();
    remixAllButton->onClick = [this] { remixAll(); };
    addAndMakeVisible (*remixAllButton);

    closeButton = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
    closeButton->setImages (image ("close"), nullptr, image ("closedown"));
    closeButton->imageMarginPercent = 40;
    addAndMakeVisible (*closeButton);

    presetList = std::make_unique<KSPresetList> (model);
    // Loading a preset closes the page by way of the close button, so whatever is attached to that
    // button runs just as it does for a click by the user.
    presetList->onPresetLoaded = [this] {
        presetManager.previewPreset ({});
        closeButton->triggerClick();
    };
    addChildComponent (*presetList);

    packHeader = std::make_unique<PackHeader> (*this);
    addChildComponent (*packHeader);

    folderTree = std::make_unique<juce::TreeView>();
    folderTree->setRootItemVisible (false);
    folderTree->setOpenCloseButtonsVisible (true);
    folderTree->setDefaultOpenness (true);
    // No indent from the tree: paintItem adds the margins itself, including the extra one for
    // packs.
    folderTree->setIndentSize (0);
    folderTree->setColour (juce::TreeView::backgroundColourId, KSLibraryColours::presetManagerPanelBackgroundColour);
    folderTree->setColour (juce::TreeView::selectedItemBackgroundColourId, KSColours::presetManagerDarkBackground);
    folderTree->getViewport()->setScrollBarsShown (true, false, false, false);
    folderTree->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, KSColours::controlBackground);

    // The order of these first four rows is fixed: rowOfBrowserFolder uses the folder number 0 to
    // 3 as the row's index, and showFavouritesIcon takes row 3. A new row belongs after them.
    rootItem->addSubItem (new BrowserPresetItem (this, 0, "All", nullptr, nullptr, false));
    rootItem->addSubItem (new BrowserPresetItem (this, 1, "Factory Presets", nullptr, nullptr, false));
    rootItem->addSubItem (new BrowserPresetItem (this, 2, "User Presets", nullptr, nullptr, false));
    rootItem->addSubItem (new BrowserPresetItem (this, 3, "Favorites", image ("loveInactive"), image ("loveActive"), false));
    // A borrowed pointer; the root item owns the row from addSubItem on. Its children are replaced
    // by packsUpdated, but the row itself stays.
    packsItem = new BrowserPresetItem (this, 17, "Packs", image ("pack"), nullptr, true);
    rootItem->addSubItem (packsItem);
    folderTree->setRootItem (rootItem.get());

    concertina = std::make_unique<juce::ConcertinaPanel>();
    // The last argument leaves the ownership of the tree with folderTree.
    concertina->addPanel (0, folderTree.get(), false);
    addAndMakeVisible (*concertina);

    // The bar keeps a reference to progressValue, so the member has to outlive it.
    progressBar = std::make_unique<juce::ProgressBar> (progressValue);
    addChildComponent (*progressBar);

    juce::Component::SafePointer<KSLibraryPanel> safe (this);
    // The job callbacks can come from a pool thread, and components may be touched only on the
    // message thread. The visibility change is therefore posted, and the page is checked for
    // existence when the message is handled.
    const auto post = [safe] (bool show) {
        juce::MessageManager::callAsync ([safe, show] {
            if (safe != nullptr)
                safe->progressBar->setVisible (show);
        });
    };
    presetManager.onPackJobProgress = [post] { post (true); };
    presetManager.onPackJobFinished = [post] { post (false); };

    searchBox = std::make_unique<KSSearchBox>();
    searchBox->onSearchTextChanged = [this] (juce::String) { applyPresetFilter(); };
    addAndMakeVisible (*searchBox);

    genreFilterButton = std::make_unique<GenreFilterButton>();
    genreFilterButton->onClick = [this] { toggleGenreFilterPopup(); };
    addAndMakeVisible (*genreFilterButton);

    genreFilterPopup = std::make_unique<KSPresetGenreFilterPopup>();
    genreFilterPopup->setVisible (false);
    // The popup reports three tag slots, where 0 marks an unused one. The page keeps its own copy
    // in tagFilter, which outlasts the popup being closed.
    genreFilterPopup->onSelectionChanged = [this] (const std::array<std::uint8_t, 3>& tags) {
        tagFilter = tags;
        updateGenreFilterButtonText();
        applyPresetFilter();
    };
    genreFilterPopup->onClose = [this] { closeGenreFilterPopup(); };
    addChildComponent (*genreFilterPopup);

    updateGenreFilterButtonText();

    savePresetPanel = std::make_unique<KSSavePresetPanel> (model, presetList.get());
    addAndMakeVisible (*savePresetPanel);
    savePresetPanel->closeButton->onClick = [this] { setSavePresetPanelVisible (false); };
    savePresetPanel->onPresetSaved = [this] {
        // The form is closed before the outside is told, so onPresetSaved finds the page in its
        // normal layout.
        setSavePresetPanelVisible (false);

        if (onPresetSaved)
            onPresetSaved();
    };

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        riffLanes[i] = std::make_unique<RiffLane> (i, *this);
        addAndMakeVisible (*riffLanes[i]);
    }

    // Registered last: the notifications use the list, the header, the tree and the lanes without
    // checking most of them for null.
    presetManager.getListeners().add (this);
    manager.addListener (this);
}

KSLibraryPanel::~KSLibraryPanel()
{
    // Unregistered first, so that no notification reaches a page whose parts are already being
    // deleted.
    presetManager.getListeners().remove (this);
    manager.removeListener (this);
    // An import may be calling these on a pool thread right now: emptying them waits for
    // that call, and none comes after.
    presetManager.onPackJobProgress = nullptr;
    presetManager.onPackJobFinished = nullptr;

    riffLanes = {};
    // The form was given a pointer to the preset list, so it goes before the list. Likewise the
    // concertina goes before the tree it shows, and the tree before the root item it points to.
    savePresetPanel.reset();
    genreFilterPopup.reset();
    genreFilterButton.reset();
    searchBox.reset();
    progressBar.reset();
    packHeader.reset();
    presetList.reset();
    concertina.reset();
    folderTree.reset();
    closeButton.reset();
    remixAllButton.reset();
    rootItem.reset();
}

//==============================================================================
void KSLibraryPanel::resized()
{
    const int W = getWidth(), H = getHeight();

    // The top bar is a tenth of the height. A page of 1000 by 600 gives a bar of 60 and a search
    // box of 400 by 24 at (300, 18).
    const int T = juce::jmin (H, percent (H, 10.0f));
    const int sw = percent (W, 40.0f), sh = percent (H, 4.0f);
    const juce::Rectangle<int> search ((W - sw) / 2, (T - sh) / 2, sw, sh);
    searchBox->setBounds (search);

    const float e = static_cast<float> (H) * 0.5f / 100.0f;
    {
        // Each value rounded to the nearest integer, halves to the even neighbour.
        const auto even = [] (float v) { return static_cast<int> (std::nearbyint (v)); };
        const auto fw = static_cast<float> (W);
        // On the same page the button lands at (170, 21) with a size of 110 by 18: to the left of
        // the search box and 3 lower at the top, 3 higher at the bottom.
        genreFilterButton->setBounds (even (static_cast<float> (search.getX()) - fw * 13.0f / 100.0f),
                                      even (static_cast<float> (search.getY()) + e),
                                      even (juce::jmax (0.0f, fw * 11.0f / 100.0f)),
                                      even (juce::jmax (0.0f, static_cast<float> (search.getHeight()) - 2.0f * e)));
    }
    // Hangs from the genre button, so it is placed after the button has its new bounds.
    placeGenreFilterPopup();

    // The left column is 30 percent of the width. The progress bar lies in the last percent of the
    // top bar above it: y 55 and height 4 on a page 600 high.
    const int L = juce::jmin (W, percent (W, 30.0f));
    const int b = juce::jmin (T, percent (H, 1.0f)), q = percent (H, 0.3f);
    progressBar->setBounds (0, T - b + q, juce::jmax (0, L), juce::jmax (0, b - 2 * q));

    const int s = juce::jmin (W - L, T);
    closeButton->setBounds (W - s, 0, s, T);

    // The concertina holds just this one panel, so it gets no header and the tree fills the whole
    // height.
    concertina->setPanelHeaderSize (folderTree.get(), 0);
    concertina->setBounds (0, T, L, H - T);
    concertina->setPanelSize (folderTree.get(), H - T, false);
    // The rows' height is a share of the page's, and they fill the tree's width.
    measureRowsNow (*folderTree, folderRowsMeasuredAt, { folderTree->getWidth(), getHeight() });

    // A width of 1000 gives a gap of 1 and margins of 3, so the right column starts at 304 and is
    // 693 wide.
    const int g = juce::jmin (W - L, juce::jmax (1, percent (W, 0.1f)));
    const int m = percent (W, 0.3f);
    const int x = L + m + g, w = juce::jmax (0, W - L - g - 2 * m);
    int y = T, R = H - T;
    // The rows are based on the full height of the column, before the form, header and lanes are
    // taken off. Opening one of those changes the list's height but not this base, so
    // measureRowsNow has nothing to redo.
    presetList->rowBaseHeight = R;

    // Remix All and the six lanes take the foot of the right column. The list keeps room for
    // a few closed rows: with the save form and the pack header both open, the lanes give up
    // the height it lacks.
    const int saveHeight = savePresetPanel->isVisible() ? percent (H, 23.0f) : 0;
    const int headerHeight = packHeader->isVisible() ? percent (H, 25.0f) : 0;
    const int fullLanesHeight = percent (H, lanesPercent);
    const int listMinimum = minimumVisibleRows * presetList->rowHeightOf (KSPresetList::closedRowPercent);
    // At a height of 600 the column has 540, the form wants 138, the header 150 and the lanes 192.
    // If the list's minimum were 100, the lanes would get 540 - 138 - 150 - 100 = 152. The result
    // stays between 0 and R.
    const int lanesHeight = juce::jmax (0, juce::jmin (R, fullLanesHeight, R - saveHeight - headerHeight - listMinimum));
    lanesArea = { x, H - lanesHeight, w, lanesHeight };
    R -= lanesHeight;

    if (savePresetPanel->isVisible())
    {
        // Limited to what is left, so R cannot become negative; the header below does the same.
        const int h = juce::jmin (R, saveHeight);
        savePresetPanel->setBounds (x, y, w, h);
        y += h;
        R -= h;
    }

    if (packHeader->isVisible())
    {
        const int h = juce::jmin (R, headerHeight);
        packHeader->setBounds (x, y, w, h);
        y += h;
        R -= h;
    }

    presetList->setBounds (x, y, w, R);
    presetList->getViewport()->setScrollBarThickness (juce::jmax (1, (2 * presetList->getWidth()) / 100));
    // Comes after the bounds are set, because the new width is one of the two values compared.
    measureRowsNow (*presetList, presetRowsMeasuredAt, { presetList->getWidth(), presetList->rowBaseHeight });

    // The lanes: a row for Remix All, then three rows of two lanes. In a shortened area the
    // Remix All row takes a quarter of it and the lanes lie in two rows of three, 1-3 above
    // 4-6, so that each keeps most of its usual height.
    const bool shortened = lanesHeight < fullLanesHeight;
    auto area = lanesArea;
    const int gap = juce::jmax (1, percent (H, 0.5f));
    // In the example a full area of 192 gives Remix All a row of 30, and a shortened one of 152
    // gives it 38.
    const int topHeight = shortened ? lanesHeight / 4 : percent (H, 5.0f);
    auto top = area.removeFromTop (juce::jmin (area.getHeight(), topHeight));
    area.removeFromTop (juce::jmin (area.getHeight(), gap));
    remixAllButton->setBounds (top.withWidth (juce::jmin (top.getWidth(), percent (W, 16.0f))).withTrimmedTop (gap).withTrimmedBottom (0));

    const int columns = shortened ? 3 : 2, rows = 6 / columns;
    // Full: two columns of 345 by 51. Shortened to 152: three columns of 229 by 54. The gaps are
    // taken off before dividing, and the remainder of the division stays empty at the right and
    // the foot.
    const int laneW = juce::jmax (0, (area.getWidth() - (columns - 1) * gap) / columns);
    const int laneH = juce::jmax (0, (area.getHeight() - (rows - 1) * gap) / rows);

    for (int i = 0; i < 6; ++i)
    {
        // The usual layout fills column by column, the shortened one row by row: lane index 2 is
        // the last of the first column in one and the last of the first row in the other.
        const int column = shortened ? i % 3 : i / 3, row = shortened ? i / 3 : i % 3;
        riffLanes[(size_t) i]->setBounds (area.getX() + column * (laneW + gap), area.getY() + row * (laneH + gap), laneW, laneH);
    }
}

void KSLibraryPanel::paint (juce::Graphics& g)
{
    g.fillAll (KSLibraryColours::presetManagerTopBackgroundColour);
    const auto c = concertina->getBoundsInParent();
    g.setColour (KSLibraryColours::presetManagerPanelBackgroundColour);
    g.fillRect (c.getX(), c.getY(), c.getWidth(), juce::jmax (0, getHeight() - 1 - c.getY()));
}

void KSLibraryPanel::placeGenreFilterPopup()
{
    if (genreFilterPopup == nullptr)
        return;

    const auto button = genreFilterButton->getBounds();
    // On a page of 1000 by 600 with the button at (170, 21), the popup opens at (110, 51) with a
    // size of 818 by 360.
    genreFilterPopup->setBounds (button.getX() - percent (getWidth(), 6.0f), button.getBottom() + (2 * getHeight()) / 100,
                                 percent (getWidth(), 81.8f), percent (getHeight(), 60.0f));
}

//==============================================================================
void KSLibraryPanel::updateGenreFilterButtonText()
{
    auto* button = dynamic_cast<GenreFilterButton*> (genreFilterButton.get());

    if (button == nullptr)
        return;

    // The tags {0, 4, 0} count as one and show that tag's name; two set tags show "2 genres". A
    // number beyond the name table gives an empty label instead of an access out of range.
    const auto n = std::count_if (tagFilter.begin(), tagFilter.end(), [] (std::uint8_t t) { return t != 0; });

    if (n == 0)
        button->text = "Genre/Style";
    else if (n == 1)
    {
        const auto tag = *std::find_if (tagFilter.begin(), tagFilter.end(), [] (std::uint8_t t) { return t != 0; });
        button->text = tag < KSLook::presetTags.size() ? KSLook::presetTags[tag] : juce::String();
    }
    else
        button->text = juce::String ((int) n) + " genres";

    button->filterActive = n != 0;
    button->repaint();
}

void KSLibraryPanel::toggleGenreFilterPopup()
{
    if (genreFilterButton == nullptr || genreFilterPopup == nullptr)
        return;

    if (genreFilterPopup->isVisible())
    {
        closeGenreFilterPopup();
        return;
    }

    genreFilterButton->setToggleState (true, juce::dontSendNotification);
    // The popup gets the page's tags before showSelection, so it opens with the filter that is in
    // force.
    genreFilterPopup->selectedTags = tagFilter;
    genreFilterPopup->showSelection();
    placeGenreFilterPopup();
    genreFilterPopup->setVisible (true);
    genreFilterPopup->toFront (false);
}

void KSLibraryPanel::closeGenreFilterPopup()
{
    // Only the popup and the button's toggle state change. tagFilter stays, so the list remains
    // filtered after closing.
    if (genreFilterButton != nullptr)
        genreFilterButton->setToggleState (false, juce::dontSendNotification);

    if (genreFilterPopup != nullptr)
        genreFilterPopup->setVisible (false);
}

void KSLibraryPanel::applyPresetFilter()
{
    if (savePresetPanel->isVisible())
    {
        // Hides the form directly instead of calling setSavePresetPanelVisible, which would also
        // close the genre popup while the user is still choosing tags in it.
        presetManager.previewPreset ({});
        savePresetPanel->setVisible (false);
        resized();
    }

    presetList->searchText = searchBox->editor->getText();
    presetList->tagFilters = tagFilter;

    // A list that is not shown yet only stores the two values; prepareToShow fills it later.
    if (presetList->isVisible())
        presetList->updateContent (true);
}

void KSLibraryPanel::resetSaveForm()
{
    savePresetPanel->activeTagSelector = -1;
    savePresetPanel->tagPopup->setVisible (false);
    savePresetPanel->updateTagSelectors();
}

void KSLibraryPanel::setSavePresetPanelVisible (bool show)
{
    presetManager.previewPreset ({});

    if (show)
    {
        prepareToShow (presets);
        // The folder is set before the form becomes visible: a folder change arrives in
        // presetsFolderChanged, which hides the form again. In the other order the form could
        // vanish as soon as it was opened.
        presetManager.setBrowserFolder (KSPresetManager::FolderId::User, -1);
        savePresetPanel->setVisible (true);
        savePresetPanel->prepareToShow();
    }
    else
    {
        // Neither this branch nor the calls after it set the browser folder, so
        // presetsFolderChanged can call this method without going round in circles.
        resetSaveForm();
        savePresetPanel->setVisible (false);
    }

    closeGenreFilterPopup();
    resized();
}

void KSLibraryPanel::prepareToShow (ContentType type)
{
    closeGenreFilterPopup();
    resetSaveForm();
    // The manager refreshes its content first; the pack rows and the preset list below are built
    // from it.
    presetManager.updateContent();
    packsUpdated();
    concertina->setPanelSize (folderTree.get(), concertina->getHeight(), true);
    presetList->updateContent (false);
    presetList->selectPreset (presetManager.getLoadedPreset());
    presetList->setVisible (true);
    packHeader->setVisible (presetManager.getBrowserFolder() == KSPresetManager::FolderId::Pack);
    genreFilterButton->setVisible (true);

    if (type == presets)
        packHeader->presetsFolderChanged();

    // Selects the row silently, since it only follows a folder the manager already has.
    selectBrowserFolderRow (false);
    presetList->updateContent (false);
    presetList->selectPreset (presetManager.getLoadedPreset());
    resized();
}

KSLibraryPanel::BrowserPresetItem* KSLibraryPanel::rowOfBrowserFolder() const
{
    const auto folder = static_cast<int> (presetManager.getBrowserFolder());

    if (folder == 5)
    {
        const auto index = presetManager.getBrowserPackIndex();

        const auto count = static_cast<int> (presetManager.getPacks().size());

        // No pack: the pack folder's own row, "Create New Pack +", after the pack rows.
        return static_cast<BrowserPresetItem*> (packsItem->getSubItem (index < 0 || index >= count ? count : index));
    }

    // Folders 0 to 3 are the top rows in the order the constructor added them. Folder 4 has no
    // row, and callers have to expect null.
    return folder < 4 ? static_cast<BrowserPresetItem*> (rootItem->getSubItem (folder)) : nullptr;
}

void KSLibraryPanel::selectBrowserFolderRow (bool deselectOthers)
{
    // The rows that lose their selection report it, but itemSelectionChanged ignores that, so the
    // folder stays.
    if (deselectOthers)
        folderTree->clearSelectedItems();

    if (auto* row = rowOfBrowserFolder(); row != nullptr && row->canBeSelected())
        row->setSelected (true, false, juce::dontSendNotification);
}

//==============================================================================
void KSLibraryPanel::packsUpdated()
{
    // Deletes all the old rows; no pointer to one may be kept across this call.
    packsItem->clearSubItems();
    const auto& packs = presetManager.getPacks();
    const bool packFolder = presetManager.getBrowserFolder() == KSPresetManager::FolderId::Pack;
    const auto packIndex = presetManager.getBrowserPackIndex();
    const auto count = static_cast<std::uint16_t> (packs.size());

    for (std::uint16_t i = 0; i < count; ++i)
    {
        auto* row = new BrowserPresetItem (this, 5, packs[i]->name, nullptr, nullptr, false);
        // Added before it is selected: itemSelectionChanged reads the row's parent and its index
        // there.
        packsItem->addSubItem (row);

        // The folder and pack already match, so the notification does not set the folder again; it
        // only refreshes the pack header's buttons.
        if (packFolder && packIndex == static_cast<int> (i))
            row->setSelected (true, true, juce::sendNotification);
    }

    // This row and the import row follow the packs, so that a pack row's index stays equal to its
    // pack's index.
    auto* create = new BrowserPresetItem (this, 18, "Create New Pack +", nullptr, nullptr, false);
    packsItem->addSubItem (create);

    if (packFolder && packIndex < 0)
        create->setSelected (true, true, juce::sendNotification);

    // Has no text of its own, because ImportButton paints the caption.
    packsItem->addSubItem (new BrowserPresetItem (this, 19, {}, nullptr, nullptr, false));
}

void KSLibraryPanel::presetsFolderChanged()
{
    // Any change of folder closes the save form. The layout made in there still uses the header's
    // old visibility, which is why resized() runs again at the end.
    setSavePresetPanelVisible (false);
    selectBrowserFolderRow (true);
    packHeader->setVisible (presetManager.getBrowserFolder() == KSPresetManager::FolderId::Pack);
    resized();
}

void KSLibraryPanel::favoritePresetsUpdated()
{
    showFavouritesIcon();
    presetList->updateContent (true);
}

void KSLibraryPanel::showFavouritesIcon()
{
    auto* favourites = static_cast<BrowserPresetItem*> (rootItem->getSubItem (3));
    // Changes the icon of the unselected row, so the heart shows whether there are favourites; a
    // selected row paints onImage, which is always "loveActive".
    favourites->offImage = image (presetManager.getFavoritePresets().empty() ? "loveInactive" : "loveActive");
    folderTree->repaint();
}

void KSLibraryPanel::showModelState()
{
    // The lists as the library holds them, without rescanning the folders; lists the page
    // has not shown yet are filled when it opens. The save form, the search text, the genre
    // filter and the pack header's editors are the user's and stay as they are.
    if (presetList->isVisible())
    {
        packsUpdated();
        selectBrowserFolderRow (true);
        packHeader->setVisible (presetManager.getBrowserFolder() == KSPresetManager::FolderId::Pack);
        // A row the user opened stays open while it is the loaded preset's.
        presetList->updateContent (true);
        const auto loaded = presetManager.getLoadedPreset();

        if (const auto* selected = dynamic_cast<KSPresetList::PresetItem*> (presetList->getSelectedItem (0));
            selected == nullptr || selected->presetId != loaded)
            presetList->selectPreset (loaded);
    }

    showFavouritesIcon();

    for (auto& lane : riffLanes)
        if (lane != nullptr)
            lane->showModelState();

    resized();
}

void KSLibraryPanel::smartPresetsUpdated()
{
    presetList->updateContent (true);
}

void KSLibraryPanel::packPresetsUpdated (std::int16_t)
{
    // The pack number is not looked at: while the pack folder is shown, a change in any pack
    // refills the list.
    if (presetManager.getBrowserFolder() == KSPresetManager::FolderId::Pack)
        presetList->updateContent (false);
}

void KSLibraryPanel::importPack()
{
    KSFileChooser::Request request;
    request.title = "Import pack..";
    request.initialFileOrDirectory = lastPackFolder;
    request.filePatterns = juce::String ("*.") + KSGlobal::packFileExtension;
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    juce::Component::SafePointer<KSLibraryPanel> safe (this);
    fileChooser->launch (request, [safe] (const juce::URL& result) {
        // Cancelled, not on this machine, missing or a folder: nothing happens.
        if (safe == nullptr || result.isEmpty() || ! result.isLocalFile() || ! result.getLocalFile().existsAsFile())
            return;

        // Remembered as the starting folder for the next import and for the name proposed by
        // exportPack.
        safe->lastPackFolder = result.getLocalFile().getParentDirectory();
        safe->presetManager.importPack (result);
    });
}

// Takes out the characters a file name may not hold, then leading dots and outer spaces:
// "..Drums/Bass" becomes "DrumsBass". A name with nothing left, such as "...", becomes "Pack".
juce::String KSLibraryPanel::proposedPackFileName (const juce::String& packName)
{
    // A pack's name comes from a pack file too: it never becomes a path of its own.
    const auto name = juce::File::createLegalFileName (packName).trim().trimCharactersAtStart (".").trim();
    return name.isEmpty() ? juce::String ("Pack") : name;
}

void KSLibraryPanel::exportPack (std::int16_t packIndex, juce::Component* asker)
{
    const auto& packs = presetManager.getPacks();

    // Checked before the name is read; an index that names no pack opens no dialog.
    if (packIndex < 0 || static_cast<std::size_t> (packIndex) >= packs.size())
        return;

    const auto name = packs[static_cast<std::size_t> (packIndex)]->name;
    KSFileChooser::Request request;
    request.title = "Export pack " + name + "..";
    request.initialFileOrDirectory = lastPackFolder.getChildFile (proposedPackFileName (name));
    request.filePatterns = juce::String ("*.") + KSGlobal::packFileExtension;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting;

    juce::Component::SafePointer<KSLibraryPanel> safe (this);
    juce::Component::SafePointer<juce::Component> row (asker);
    fileChooser->launch (request, [safe, row, packIndex] (const juce::URL& result) {
        // The pack rows are rebuilt whenever the packs change: a gone row's index may now
        // name another pack.
        if (safe == nullptr || row == nullptr || result.isEmpty() || ! result.isLocalFile())
            return;

        const auto file = result.getLocalFile();

        if (file == juce::File())
            return;

        if (file.existsAsFile())
            safe->lastPackFolder = file.getParentDirectory();

        safe->presetManager.exportPack (packIndex, file, {});
    });
}

void KSLibraryPanel::deletePack (std::int16_t packIndex, juce::Component* asker)
{
    const auto& packs = presetManager.getPacks();

    if (packIndex < 0 || static_cast<std::size_t> (packIndex) >= packs.size())
        return;

    juce::Component::SafePointer<KSLibraryPanel> safe (this);
    juce::Component::SafePointer<juce::Component> row (asker);
    manager.getPopupController().addPopupMessage (KSPopupType::packDeleteQuestion, packs[static_cast<std::size_t> (packIndex)]->name,
                                                  [safe, row, packIndex] (int answer) {
                                                      // A negative answer leaves the pack alone. Otherwise
                                                      // the pack is removed, with 0 passing false and any
                                                      // other answer passing true to removePack.
                                                      if (safe == nullptr || row == nullptr || answer < 0)
                                                          return;

                                                      safe->presetManager.removePack (packIndex, answer != 0);
                                                      safe->packsUpdated();
                                                  });
}

//==============================================================================
void KSLibraryPanel::remixAll()
{
    juce::Component::SafePointer<KSLibraryPanel> safe (this);

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        auto* lane = manager.getSequencer (i);

        // The lock is looked at now, at the click, and not again when the lane's turn comes.
        if (lane == nullptr || lane->isLocked())
            continue;

        // The lanes start 33 ms apart, from 0 ms for the first to 165 ms for the last. The delay
        // depends on the lane's index, so a locked lane leaves its pause in the sequence.
        juce::Timer::callAfterDelay (33 * i, [safe, i] {
            if (safe != nullptr)
                safe->remixLaneWithFlash (i);
        });
    }
}

void KSLibraryPanel::remixLaneWithFlash (std::uint8_t index)
{
    // Fetched anew, because this runs from a timer after remixAll has returned.
    auto* lane = manager.getSequencer (index);

    if (lane == nullptr)
        return;

    {
        // Spans the remix and the discarding of deferred volume writes, and ends with this block,
        // before the flash. Each lane makes its own action.
        const KSActionManager::ScopedAction step (manager.getActionManager());
        lane->remixWithOwnDice();
        manager.discardDeferredVolumeWrites (index);
    }

    auto& flash = *riffLanes[index]->remixFlash;
    // Made opaque and visible first, because the fade starts from how the component looks at that
    // moment.
    flash.setAlpha (1.0f);
    flash.setVisible (true);

    // The animator fades a snapshot and hides the component itself right away. When the page is
    // not on screen there is no fade, and the line below does the hiding.
    if (flash.isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (&flash, 100);

    flash.setVisible (false);
}
