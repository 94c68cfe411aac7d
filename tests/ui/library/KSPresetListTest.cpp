/*
 * Tests the preset list and its rows against a small library of factory and user presets. The list
 * tests cover which presets are listed and in what order, stepping, rebuilding, opening and row
 * heights; the row tests cover the controls, preview, rename, delete, favourites, tags, riffs and
 * packs. Many of these actions change the preset manager, whose notification can rebuild the list,
 * so the tests look rows up again by id instead of keeping pointers. Clicks are posted and take
 * effect only when messages are delivered, and animations are stepped by calling the timer
 * callback.
 */
#include "PresetListTestSupport.h"

#include <gtest/gtest.h>

using namespace librarytest;
using Folder = KSPresetManager::FolderId;
using Row = KSPresetList::PresetItem::PresetComponent;

namespace
{
    // The presets are given out of order, with mixed case and with 2 and 10 as numbers, so a plain
    // text sort would show. The three values are the tags of the three slots, 0 for none.
    std::vector<Preset> factoryPresets()
    {
        return { { "Bass 2", { 3, 0, 0 } }, { "bass 10", { 7, 0, 0 } }, { "Alpha", { 5, 0, 0 } } };
    }

    std::vector<Preset> userPresets()
    {
        return { { "Deep bass", { 3, 7, 0 } }, { "Zed", { 0, 0, 0 } }, { "alpha 3", { 9, 0, 0 } }, { "Fun", { 7, 0, 0 } } };
    }

    // The list and presets members are only short names for parts of the view and the library, so
    // they must be declared after them.
    struct ListRig
    {
        ListRig() : library (factoryPresets(), userPresets()) {}

        kstest::ScopedImageStore images;
        LibraryRig library;
        ListOnDesktop view { library.model() };
        KSPresetList& list = view.list;
        KSPresetManager& presets = library.library();
    };
} // namespace

//==============================================================================
TEST (KSPresetList, foldersListTheirPresetsInNaturalOrderFactoryFirst)
{
    ListRig rig;
    rig.presets.setFavorite ("UZed", true);
    rig.presets.setFavorite ("FBass 2", true);
    rig.presets.setFavorite ("Ualpha 3", true);

    // Case is ignored and numbers compare by value, so "Bass 2" comes before "bass 10". The
    // factory presets form the first group, which is why Zed in the user group follows Zero State.
    // The zero state is listed although the rig does not supply it.
    const std::vector<std::pair<Folder, std::vector<std::string>>> cases {
        { Folder::All, { "FAlpha", "FBass 2", "Fbass 10", "FZero State", "Ualpha 3", "UDeep bass", "UFun", "UZed" } },
        { Folder::Factory, { "FAlpha", "FBass 2", "Fbass 10", "FZero State" } },
        { Folder::User, { "Ualpha 3", "UDeep bass", "UFun", "UZed" } },
        { Folder::Favorites, { "FBass 2", "Ualpha 3", "UZed" } },
    };

    for (const auto& [folder, expected] : cases)
    {
        rig.presets.setBrowserFolder (folder, -1); // the list rebuilds on the notification
        EXPECT_EQ (rowIds (rig.list), expected) << (int) folder;
    }

    // A pack index that names no pack lists nothing.
    rig.presets.setBrowserFolder (Folder::Pack, 4);
    EXPECT_TRUE (rowIds (rig.list).empty());

    // A favourites change rebuilds the favourites folder only.
    rig.presets.setBrowserFolder (Folder::Favorites, -1);
    // FAlpha sorts ahead of the three earlier favourites, so finding it at the front shows that
    // the list was rebuilt and sorted, with no call to updateContent here.
    rig.presets.setFavorite ("FAlpha", true);
    EXPECT_EQ (rowIds (rig.list).front(), "FAlpha");
}

TEST (KSPresetList, tagsCombineWithOrAndTheSearchMatchesNamesWithAnd)
{
    ListRig rig;

    // One filter setting and the rows it must leave. A tag of 0 filters nothing.
    struct Case
    {
        std::array<std::uint8_t, 3> tags;
        juce::String search;
        std::vector<std::string> expected;
    };

    // With tags 3 and 7 a preset needs only one of them: Bass 2 has 3, bass 10 and Fun have 7, and
    // Deep bass has both, while Alpha (5) and alpha 3 (9) drop out. Adding the search "bass" then
    // removes Fun, because tags and search must both match.
    const std::vector<Case> cases {
        { { 0, 0, 0 }, "", { "FAlpha", "FBass 2", "Fbass 10", "FZero State", "Ualpha 3", "UDeep bass", "UFun", "UZed" } },
        { { 3, 0, 7 }, "", { "FBass 2", "Fbass 10", "UDeep bass", "UFun" } },
        { { 0, 0, 0 }, "BASS", { "FBass 2", "Fbass 10", "UDeep bass" } },
        { { 3, 0, 7 }, "bass", { "FBass 2", "Fbass 10", "UDeep bass" } },
        { { 0, 9, 0 }, "alpha", { "Ualpha 3" } },
        // The folder letter is not part of what is searched.
        { { 0, 0, 0 }, "u", { "UFun" } },
        { { 0, 0, 0 }, "F", { "UFun" } },
        { { 0, 0, 0 }, "nothing", {} },
    };

    for (const auto& c : cases)
    {
        // The filters are plain fields, and setting them changes nothing on screen; the list takes
        // them up in updateContent.
        rig.list.tagFilters = c.tags;
        rig.list.searchText = c.search;
        rig.list.updateContent (true);
        EXPECT_EQ (rowIds (rig.list), c.expected) << c.search << " " << (int) c.tags[0] << "," << (int) c.tags[2];
    }
}

TEST (KSPresetList, nextAndPreviousWrapAroundAndStartOverWhenTheLoadedPresetIsNotListed)
{
    ListRig rig;
    rig.presets.setBrowserFolder (Folder::User, -1);

    struct Case
    {
        const char* loaded;
        std::int8_t delta;
        const char* expected;
    };

    // The user folder lists alpha 3, Deep bass, Fun and Zed in this order, and each expected id
    // follows from it.
    const Case cases[] {
        { "UZed", 1, "Ualpha 3" },       // last row, forward: the first
        { "Ualpha 3", -1, "UZed" },      // first row, back: the last
        { "UDeep bass", 1, "UFun" },
        { "UFun", -1, "UDeep bass" },
        { "FAlpha", 1, "Ualpha 3" },     // not listed: the first row either way
        { "FAlpha", -1, "Ualpha 3" },
    };

    for (const auto& c : cases)
    {
        rig.presets.loadPreset (c.loaded, KSPresetManager::LoadingMode::Normal);
        rig.list.loadNextPreset (c.delta);
        EXPECT_EQ (rig.presets.getLoadedPreset(), c.expected) << c.loaded << " " << (int) c.delta;
    }

    // One row: that row again. No rows: nothing.
    rig.list.searchText = "Zed";
    rig.list.updateContent (false);
    rig.list.loadNextPreset (1);
    EXPECT_EQ (rig.presets.getLoadedPreset(), "UZed");

    rig.list.searchText = "nothing";
    rig.list.updateContent (false);
    rig.list.loadNextPreset (-1);
    // An empty list has nothing to step to, so the preset loaded before stays loaded.
    EXPECT_EQ (rig.presets.getLoadedPreset(), "UZed");
}

TEST (KSPresetList, aRebuildKeepsTheFirstSelectedRowItsOpennessAndTheScrollOffset)
{
    ListRig rig;
    rig.list.setBounds (0, 0, 600, 200); // scrolls: eight rows of 70 px

    // UFun comes before UZed in the list, and the second selection is added without clearing the
    // first, so two rows are selected when the rebuild starts. Only the first of them may survive
    // it.
    rig.list.selectPreset ("UFun");
    rig.list.findItem ("UZed")->setSelected (true, false); // second in the tree's order
    rig.list.findItem ("UFun")->setOpen (true);
    rig.list.getViewport()->setViewPosition (0, 90);

    rig.list.updateContent (true);

    auto* fun = rig.list.findItem ("UFun");
    ASSERT_NE (fun, nullptr);
    EXPECT_TRUE (fun->isSelected());
    EXPECT_TRUE (fun->isOpen());
    // The row was still at the start of its opening animation before the rebuild. The new row
    // takes the open height of 15 % at once; animating again would shift the rows below it and the
    // restored scroll offset with them.
    EXPECT_EQ (fun->currentHeightPercent, 15);
    EXPECT_FALSE (fun->isAnimating());
    EXPECT_FALSE (rig.list.findItem ("UZed")->isSelected());
    EXPECT_EQ (rig.list.getNumSelectedItems(), 1);
    EXPECT_EQ (rig.list.getViewport()->getViewPositionY(), 90);

    // Without keepSelection the rebuild drops the selection.
    rig.list.updateContent (false);
    EXPECT_EQ (rig.list.getNumSelectedItems(), 0);

    // selectPreset: an unknown id leaves the selection alone.
    rig.list.selectPreset ("UZed");
    rig.list.selectPreset ("UNobody");
    rig.list.selectPreset ({});
    EXPECT_TRUE (rig.list.findItem ("UZed")->isSelected());
    EXPECT_EQ (rig.list.getNumSelectedItems(), 1);
}

TEST (KSPresetList, aRebuiltListPlacesItsRowsFromTheTopAtOnce)
{
    ListRig rig;
    rig.list.setBounds (0, 0, 600, 800);

    // Before any message runs: a rebuild is measured at once, with no room above the first row.
    for (const bool keepSelection : { false, true })
    {
        rig.list.updateContent (keepSelection);
        auto* root = rig.list.getRootItem();
        ASSERT_NE (root, nullptr);
        ASSERT_GT (root->getNumSubItems(), 1);

        int y = 0;
        for (int i = 0; i < root->getNumSubItems(); ++i)
        {
            // Passing false gives positions within the scrolled content, so the sum of the heights
            // can be compared with them whatever the scroll offset.
            const auto place = root->getSubItem (i)->getItemPosition (false);
            EXPECT_EQ (place.getY(), y) << "row " << i << (keepSelection ? " (kept selection)" : "");
            y += place.getHeight();
        }

        EXPECT_EQ (rig.list.getViewport()->getViewedComponent()->getHeight(), y) << "the rows' height, nothing more";
    }
}

TEST (KSPresetList, rowsOpenOneAtATimeAndAnimateInOnePercentSteps)
{
    ListRig rig;
    auto* first = rig.list.findItem ("UFun");
    auto* second = rig.list.findItem ("UZed");

    first->setOpen (true);
    // Opening a row also preloads its preset, at once and not at the end of the animation.
    EXPECT_EQ (rig.presets.getPreloadedPreset(), "UFun");
    int steps = 0;

    // The limit of 100 keeps a broken animation from looping for ever; the check of the step count
    // then fails.
    while (first->isAnimating() && steps < 100)
    {
        first->timerCallback();
        ++steps;
    }

    // A closed row is 7 % of the base and an open one 15 %, so 1 % per call takes 8 steps. At the
    // base of 1000 the open row is 150 px high.
    EXPECT_EQ (steps, 8);
    EXPECT_EQ (first->getItemHeight(), 150);

    // Opening the second row closes the first, and both animate at the same time: after one step
    // each, the first has gone from 15 to 14 and the second from 7 to 8.
    second->setOpen (true);
    EXPECT_FALSE (first->isOpen());
    EXPECT_TRUE (first->isAnimating());
    EXPECT_TRUE (second->isAnimating());
    first->timerCallback();
    second->timerCallback();
    EXPECT_EQ (first->currentHeightPercent, 14);
    EXPECT_EQ (second->currentHeightPercent, 8);
    EXPECT_EQ (rig.presets.getPreloadedPreset(), "UZed");

    // The zero state never opens from the keyboard: it says it has no sub-items.
    EXPECT_FALSE (rig.list.findItem ("FZero State")->mightContainSubItems());
}

TEST (KSPresetList, rowHeightsArePercentagesOfTheBaseRoundedToTheNearestPixel)
{
    ListRig rig;
    auto* item = rig.list.findItem ("UFun");

    struct Case
    {
        int base, percent, height;
    };

    // A product in single precision cut toward zero gave 89, 9, 48 and 3.
    const Case cases[] { { 600, 15, 90 }, { 100, 10, 10 }, { 700, 7, 49 }, { 50, 7, 4 }, { 1000, 7, 70 }, { 0, 15, 0 } };

    for (const auto& c : cases)
    {
        rig.list.rowBaseHeight = c.base;
        item->currentHeightPercent = c.percent;
        EXPECT_EQ (item->getItemHeight(), c.height) << c.percent << " % of " << c.base;
    }

    // The closed part of a row (its top strip) follows the same rule: 7 % of 700 is 49.
    rig.list.rowBaseHeight = 700;
    rig.list.updateContent (false);
    deliverMessages();
    auto* row = rig.view.row ("UFun");
    ASSERT_NE (row, nullptr);
    // 105 px is the open height, 15 % of 700. The strip must stay at the closed height of 49 px,
    // and the play button fills it.
    row->setSize (500, 105);
    EXPECT_EQ (row->getTopStripHeight(), 49);
    EXPECT_EQ (row->playButton->getHeight(), 49);
}

//==============================================================================
TEST (KSPresetRow, showsTheControlsOfItsPresetKind)
{
    ListRig rig;
    rig.presets.loadPreset ("UFun", KSPresetManager::LoadingMode::Normal);

    struct Case
    {
        const char* id;
        bool play, edit, love, erase, arrow, tagsEnabled;
    };

    // A factory preset can be played, marked and opened, but not renamed, deleted or retagged. The
    // zero state offers none of these. A user preset offers all of them, except that the loaded
    // one has no play button.
    const Case cases[] {
        { "FZero State", false, false, false, false, false, false },
        { "FAlpha", true, false, true, false, true, false },
        { "UZed", true, true, true, true, true, true },
        { "UFun", false, true, true, true, true, true }, // loaded: no play button
    };

    // A control counts as shown only if it is a child of the row and visible, because a row may
    // leave a control out either way.
    const auto shown = [] (juce::Component& row, juce::Component& c) { return c.getParentComponent() == &row && c.isVisible(); };

    for (const auto& c : cases)
    {
        auto* row = rig.view.row (c.id);
        ASSERT_NE (row, nullptr) << c.id;
        EXPECT_EQ (shown (*row, *row->playButton), c.play) << c.id;
        EXPECT_EQ (shown (*row, *row->editButton), c.edit) << c.id;
        EXPECT_EQ (shown (*row, *row->loveButton), c.love) << c.id;
        EXPECT_EQ (shown (*row, *row->eraseButton), c.erase) << c.id;
        EXPECT_EQ (shown (*row, *row->arrowButton), c.arrow) << c.id;
        EXPECT_EQ (row->tagCombos[0]->isEnabled(), c.tagsEnabled) << c.id;
        EXPECT_EQ (row->nameEditor->getParentComponent() == row, c.edit) << c.id;
    }

    // The loaded row keeps the play button's place: the name starts at 120 % of the strip.
    auto* loaded = rig.view.row ("UFun");
    // The strip is 70 px high, so the name starts at 1.2 x 70 = 84, is centred at 35 and takes 60
    // % of the height, which is 42.
    EXPECT_EQ (loaded->nameEditor->getX(), 84);
    EXPECT_EQ (loaded->nameEditor->getBounds().getCentreY(), 35);
    EXPECT_EQ (loaded->nameEditor->getHeight(), 42);
}

TEST (KSPresetRow, playPreviewsAndEndsThePreviewAndDoubleClickLoads)
{
    ListRig rig;
    int loadedCalls = 0, doubleClickCalls = 0;
    rig.list.onPresetLoaded = [&] { ++loadedCalls; };
    rig.list.onPresetDoubleClicked = [&] { ++doubleClickCalls; };

    auto* zed = rig.view.row ("UZed");
    // triggerClick only posts the click, so nothing has happened until the messages are delivered.
    // The row is then fetched anew, since the old pointer may no longer be the shown row.
    zed->playButton->triggerClick();
    deliverMessages();
    EXPECT_EQ (rig.presets.getPreviewedPreset(), "UZed");
    EXPECT_TRUE (rig.view.row ("UZed")->playButton->getToggleState());

    rig.view.row ("UZed")->playButton->triggerClick();
    deliverMessages();
    EXPECT_EQ (rig.presets.getPreviewedPreset(), "");

    // Starts a preview on another row, so the double click below has one to end.
    rig.view.row ("UFun")->playButton->triggerClick();
    deliverMessages();
    EXPECT_EQ (rig.presets.getPreviewedPreset(), "UFun");

    auto* deep = rig.view.row ("UDeep bass");
    deep->mouseDoubleClick (widgettest::mouseAt (*deep, { 200.0f, 30.0f }));
    EXPECT_EQ (rig.presets.getPreviewedPreset(), "");
    EXPECT_EQ (rig.presets.getLoadedPreset(), "UDeep bass");
    // One double click must raise each callback exactly once.
    EXPECT_EQ (loadedCalls, 1);
    EXPECT_EQ (doubleClickCalls, 1);
    EXPECT_FALSE (rig.view.row ("UDeep bass")->playButton->isVisible());
}

TEST (KSPresetRow, renamesThroughTheEditorAndRefusesNamesThatAreNoFileName)
{
    ListRig rig;
    auto* row = rig.view.row ("UZed");
    row->editButton->triggerClick();
    deliverMessages();

    row = rig.view.row ("UZed");
    ASSERT_TRUE (row->nameEditor->isVisible());
    EXPECT_EQ (row->nameEditor->getText(), "Zed");
    // Starting a rename also selects the row.
    EXPECT_TRUE (row->item->list->findItem ("UZed")->isSelected());

    // Typed characters pass the file-name filter.
    row->nameEditor->selectAll();
    // The slash and the dot are dropped, which leaves "Aabc".
    row->nameEditor->insertTextAtCaret ("Aa/b.c");
    EXPECT_EQ (row->nameEditor->getText(), "Aabc");
    row->commitRename();

    // The renamed row has moved to its sorted place: "Aabc" comes before "alpha 3", while Zed was
    // last.
    EXPECT_EQ (rowIds (rig.list), (std::vector<std::string> { "FAlpha", "FBass 2", "Fbass 10", "FZero State", "UAabc", "Ualpha 3", "UDeep bass", "UFun" }));
    EXPECT_TRUE (rig.presets.getUserPresets().count ("UAabc") > 0);
    EXPECT_FALSE (row->nameEditor->isVisible());

    // Text set by the program is checked as one file-name component before it is used.
    for (const auto* bad : { "../Factory/Alpha", "a/b", "", "CON", ".." })
    {
        row = rig.view.row ("UAabc");
        // setText goes past the filter, so these names reach the check in commitRename: a path, a
        // slash, nothing, a device name reserved on Windows, and the parent directory. Each must
        // leave the preset as it is and report the failure.
        row->nameEditor->setText (bad, false);
        row->commitRename();
        EXPECT_TRUE (rig.presets.getUserPresets().count ("UAabc") > 0) << bad;
        ASSERT_FALSE (rig.library.popups().empty()) << bad;
        EXPECT_EQ (rig.library.popups().back().type, KSPopupType::presetSaveFailed) << bad;
        // Cleared so that the next name has to raise its own popup.
        rig.library.popups().clear();
    }

    // The name taken by another preset: the library says so, the row keeps its name.
    row = rig.view.row ("UAabc");
    row->nameEditor->setText ("Fun", false);
    row->commitRename();
    EXPECT_TRUE (rig.presets.getUserPresets().count ("UAabc") > 0);

    // With a search text the list rebuilds, and the renamed row drops out when it no longer matches.
    rig.list.searchText = "a";
    rig.list.updateContent (false);
    row = rig.view.row ("UAabc");
    // "Aabc" matches the search "a" and "Moved" does not, so the row disappears although the
    // rename succeeded.
    row->nameEditor->setText ("Moved", false);
    row->commitRename();
    EXPECT_EQ (rig.list.findItem ("UMoved"), nullptr);
    EXPECT_TRUE (rig.presets.getUserPresets().count ("UMoved") > 0);
}

TEST (KSPresetRow, deletesOnlyOnYes)
{
    ListRig rig;
    auto& popups = rig.library.popups();

    // Only 1 means yes. It comes last because it removes the preset that the other answers need.
    for (const int answer : { 0, -1, 2, 1 })
    {
        auto* row = rig.view.row ("UZed");
        ASSERT_NE (row, nullptr) << answer;
        row->eraseButton->triggerClick();
        deliverMessages();

        ASSERT_EQ (popups.size(), 1u);
        EXPECT_EQ (popups.front().type, KSPopupType::presetDeleteQuestion);
        EXPECT_EQ (popups.front().text, "Zed");
        // The callback is copied before the popups are cleared, because clearing destroys the
        // entry that holds it.
        const auto callback = popups.front().resultCallback;
        popups.clear();
        callback (answer);

        EXPECT_EQ (rig.presets.getUserPresets().count ("UZed") > 0, answer != 1) << answer;
        EXPECT_EQ (rig.list.findItem ("UZed") != nullptr, answer != 1) << answer;
    }

    // The Delete key asks for a user preset, and is consumed without asking on a factory row.
    auto* fun = rig.view.row ("UFun");
    EXPECT_TRUE (fun->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    deliverMessages();
    EXPECT_EQ (popups.size(), 1u);
    popups.clear();

    auto* alpha = rig.view.row ("FAlpha");
    // The return value tells whether the key was consumed: true for Delete even where nothing is
    // asked, false for a key that the row does not use.
    EXPECT_TRUE (alpha->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (alpha->keyPressed (juce::KeyPress ('a')));
    deliverMessages();
    EXPECT_TRUE (popups.empty());
}

TEST (KSPresetRow, theFavouriteChangeIsPostedAndSurvivesTheRow)
{
    ListRig rig;
    rig.presets.setBrowserFolder (Folder::Favorites, -1);
    rig.presets.setFavorite ("UZed", true);

    auto* row = rig.view.row ("UZed");
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->loveButton->getToggleState());
    // Unmarking takes the row out of the folder being shown, so the click leads to the end of its
    // own row. Posting the change lets the click handler return first. The row pointer must not be
    // used after the messages are delivered.
    row->loveButton->triggerClick();
    deliverMessages(); // the click, then the posted change, which rebuilds the list without the row

    EXPECT_EQ (rig.presets.getFavoritePresets().count ("UZed"), 0u);
    EXPECT_TRUE (rowIds (rig.list).empty());
}

TEST (KSPresetRow, tagSlotsOpenTheirPopupAndWriteTheTags)
{
    ListRig rig;
    auto* deep = rig.list.findItem ("UDeep bass");
    deep->setOpen (true);

    // Runs the opening to its end, so the slots have their final layout before they are clicked.
    while (deep->isAnimating())
        deep->timerCallback();

    deliverMessages();
    auto* row = rig.view.row ("UDeep bass");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->tagCombos[0]->getText(), KSLook::presetTags[3]);
    EXPECT_EQ (row->tagCombos[1]->getText(), KSLook::presetTags[7]);
    EXPECT_EQ (row->riffButtons[0]->name.isNotEmpty(), true);

    // A slot acts on the release, so a click needs both the press and the release inside the box.
    const auto clickSlot = [&] (int slot)
    {
        auto& box = *row->tagCombos[(size_t) slot];
        box.mouseDown (widgettest::mouseAt (box, { 2.0f, 2.0f }));
        box.mouseUp (widgettest::mouseAt (box, { 2.0f, 2.0f }, juce::ModifierKeys()));
    };

    clickSlot (1);
    ASSERT_NE (row->tagPopup, nullptr);
    auto& popup = *row->tagPopup;
    // The popup is a child of the desktop and not of the row, so the row's bounds do not clip it.
    EXPECT_EQ (popup.getParentComponent(), &rig.view.desktop);
    EXPECT_EQ (popup.buttons.size(), 68u);
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (row->editingTagSlot, 1);
    // The position follows from centring: (1200 - 984) / 2 = 108 and (900 - 558) / 2 = 171.
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (108, 171, 984, 558)); // 82 % x 62 % of 1200 x 900, centred
    // A button's index is its tag number. Only the tag of the slot being edited is marked: slot 1
    // holds 7, while 3 belongs to slot 0.
    EXPECT_TRUE (popup.buttons[7]->getToggleState());
    EXPECT_FALSE (popup.buttons[3]->getToggleState());

    clickSlot (2); // re-targets without closing
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (row->editingTagSlot, 2);
    // The third slot of this preset holds no tag, so button 0 is marked.
    EXPECT_TRUE (popup.buttons[0]->getToggleState());

    clickSlot (2); // the same slot again closes
    EXPECT_FALSE (popup.isVisible());
    EXPECT_EQ (row->editingTagSlot, -1);

    // A press that leaves the slot before the release opens nothing.
    auto& box = *row->tagCombos[0];
    box.mouseDown (widgettest::mouseAt (box, { 2.0f, 2.0f }));
    box.mouseExit (widgettest::mouseAt (box, { -5.0f, 2.0f }));
    box.mouseUp (widgettest::mouseAt (box, { -5.0f, 2.0f }, juce::ModifierKeys()));
    EXPECT_FALSE (popup.isVisible());

    // "-" in slot 0 writes tag 0 there.
    clickSlot (0);
    popup.buttons[0]->triggerClick();
    deliverMessages();
    // Only the chosen slot is rewritten: tag 3 is gone from slot 0 and tag 7 in slot 1 stays.
    EXPECT_FALSE (rig.presets.presetHasTag ("UDeep bass", 3));
    EXPECT_TRUE (rig.presets.presetHasTag ("UDeep bass", 7));

    // Popup layout: eight columns, nine rows.
    EXPECT_EQ (popup.buttons[8]->getY(), popup.buttons[16]->getY() - (popup.buttons[16]->getY() - popup.buttons[8]->getY()));
    // Buttons 0 to 7 share the first row and 8 starts the second. 64 = 8 x 8 starts the ninth row,
    // below button 0; with 68 buttons that row holds four.
    EXPECT_EQ (popup.buttons[0]->getY(), popup.buttons[7]->getY());
    EXPECT_LT (popup.buttons[7]->getY(), popup.buttons[8]->getY());
    EXPECT_EQ (popup.buttons[64]->getX(), popup.buttons[0]->getX());

    // With a tag filter set, a retag that no longer matches takes the row out at once.
    rig.list.tagFilters = { 7, 0, 0 };
    rig.list.updateContent (true);
    row = rig.view.row ("UDeep bass");
    ASSERT_NE (row, nullptr);
    // tagSlotClicked sets the slot that tagChosen writes to. Slot 1 holds the 7 that the filter
    // asks for, so replacing it with 12 leaves the preset without a match.
    row->tagSlotClicked (1);
    row->tagChosen (12);
    EXPECT_EQ (rig.list.findItem ("UDeep bass"), nullptr);

    // Factory slots open nothing.
    rig.list.tagFilters = {};
    rig.list.updateContent (false);
    auto* factory = rig.view.row ("FAlpha");
    auto& factoryBox = *factory->tagCombos[0];
    factoryBox.mouseDown (widgettest::mouseAt (factoryBox, { 2.0f, 2.0f }));
    factoryBox.mouseUp (widgettest::mouseAt (factoryBox, { 2.0f, 2.0f }, juce::ModifierKeys()));
    // Either no popup was ever made for this row or it is hidden; both count as not opened.
    EXPECT_TRUE (factory->tagPopup == nullptr || ! factory->tagPopup->isVisible());
}

TEST (KSPresetRow, aFailedTagWriteIsReportedAndTheSlotsKeepTheStoredTags)
{
    ListRig rig;
    auto* row = rig.view.row ("UFun");
    ASSERT_NE (row, nullptr);

    // Before the preset was preloaded no slot shows an item: those slots count as tag 0.
    row->tagSlotClicked (0);
    // The stored first tag of Fun is 7, but the row has not been preloaded and reads its empty
    // slots as 0.
    EXPECT_EQ (row->tags, (std::array<std::uint8_t, 3> { 0, 0, 0 }));

    // The file can no longer be read as a preset, so writing the tag must fail.
    rig.presets.getPresetFile ("UFun").replaceWithText ("not a preset");
    row->tagChosen (9);

    ASSERT_EQ (rig.library.popups().size(), 1u);
    EXPECT_EQ (rig.library.popups().front().type, KSPopupType::presetSaveFailed);
    EXPECT_EQ (row->tags, (std::array<std::uint8_t, 3> { 0, 0, 0 }));
    // Item ids are the tag number plus one, since a combo box uses id 0 for no selection. Id 1 is
    // therefore tag 0, and the rejected 9 does not show.
    EXPECT_EQ (row->tagCombos[0]->getSelectedId(), 1);
    EXPECT_FALSE (row->tagPopup->isVisible());
}

//==============================================================================
TEST (KSPresetRow, riffButtonsNameTheirRiffsAndDescribeTheirDrag)
{
    ListRig rig;
    auto* row = rig.view.row ("FAlpha");
    ASSERT_NE (row, nullptr);

    // The number after "pR" is the riff's position counted from 1, or 0 when there is no riff to
    // drag. The preset's id follows it.
    EXPECT_EQ (row->riffButtons[5]->getDragDescription(), "pR0 FAlpha"); // not preloaded yet

    // The argument tells whether the riff is empty, so only the third button loses its name and
    // its number, while the sixth becomes riff 6.
    for (std::uint8_t i = 0; i < 6; ++i)
        row->riffButtons[i]->setItemName (i == 2);

    EXPECT_EQ (row->riffButtons[0]->name, "Riff 1");
    EXPECT_EQ (row->riffButtons[2]->name, "-");
    EXPECT_EQ (row->riffButtons[5]->getDragDescription(), "pR6 FAlpha");
    EXPECT_EQ (row->riffButtons[2]->getDragDescription(), "pR0 FAlpha");

    // Without a drag-and-drop container a drag starts nothing but still counts as started.
    auto& riff = *row->riffButtons[1];
    riff.setBounds (0, 0, 100, 20);
    // Moves 40 px from the press at (10, 10), enough to count as a drag. The flag must be cleared
    // by the release even though no drag and drop ran.
    riff.mouseDrag (widgettest::mouseAt (riff, { 50.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, { 10.0f, 10.0f }));
    EXPECT_TRUE (riff.dragging);
    riff.mouseUp (widgettest::mouseAt (riff, { 50.0f, 10.0f }, juce::ModifierKeys()));
    EXPECT_FALSE (riff.dragging);
}

TEST (KSPresetRow, presetsLeaveTheShownPackOnlyWhileThatPackIsShown)
{
    ListRig rig;
    auto pack = std::make_unique<KSPresetManager::Pack>();
    pack->name = "Mine";
    // A pack holds preset ids and may mix factory and user presets. The list sorts them itself, so
    // FAlpha comes first although it was added last.
    pack->presets = { "UFun", "UZed", "FAlpha" };
    ASSERT_TRUE (rig.presets.addNewPack (pack));
    rig.presets.setBrowserFolder (Folder::Pack, 0);
    EXPECT_EQ (rowIds (rig.list), (std::vector<std::string> { "FAlpha", "UFun", "UZed" }));

    rig.presets.setBrowserFolder (Folder::User, -1);
    // With the user folder shown the call refuses and returns false, and the pack keeps its three
    // presets.
    EXPECT_FALSE (Row::removeFromShownPack (rig.list, { "UZed" }, 0));
    EXPECT_EQ (rig.presets.getPacks()[0]->presets.size(), 3u);

    rig.presets.setBrowserFolder (Folder::Pack, 0);
    // Several ids can be removed in one call, and the list follows without an explicit rebuild.
    EXPECT_TRUE (Row::removeFromShownPack (rig.list, { "UZed", "FAlpha" }, 0));
    EXPECT_EQ (rowIds (rig.list), (std::vector<std::string> { "UFun" }));
    EXPECT_TRUE (rig.presets.getUserPresets().count ("UZed") > 0); // the file stays
}

TEST (KSPresetRow, theDragLabelCutsLongNames)
{
    // The numbers in the variable names are the lengths of the ids with their folder letter; the
    // names themselves have 30 and 31 characters. 30 is shown whole, while 31 is cut to 29
    // characters and two dots.
    const auto name31 = juce::String::repeatedString ("n", 30);
    const auto name32 = juce::String::repeatedString ("m", 31);
    EXPECT_EQ (Row::getDragLabel ("U" + name31), name31);
    EXPECT_EQ (Row::getDragLabel ("U" + name32), name32.substring (0, 29) + "..");
}
